/*
 * Builds the basemap's themes and hands them out as shared futures, cached per brightness and cut.
 * themeFuture() reads a style asset, has it parsed on a worker and turns the document into a theme
 * back on the application's thread; the ground, label and road futures hang off that one through
 * after(). Style errors are logged and travel on as a null theme. The caches have no lock, so
 * calls belong on one thread. The coroutine versions pick a brightness and await the matching
 * future.
 */
#include "theme/basemap.h"

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QHash>
#include <QLoggingCategory>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "core/endpoints.h"
#include "core/json_parse.h"
#include "theme/colors.h"

Q_LOGGING_CATEGORY(lcBasemap, "orvanta.basemap")

namespace {

using mapkit::StyleLayerKind;

// One table per cut, each keyed by keyOf(). A cut's future is cached apart from the full theme it
// was made from.
struct Caches {
  QHash<int, QFuture<BasemapTheme>> full, ground, labels, roads;
  QHash<int, QString> assetOverrides;
  int assetLoads = 0;
};

Caches& caches() {
  static Caches c;
  return c;
}

int keyOf(OvBrightness b) { return b == OvBrightness::light ? 1 : 0; }

OvBrightness currentBrightness() { return OvColors::current().brightness; }

// Wraps a value in a future that is already finished, so a failure known at once reaches callers
// the same way as a loaded theme.
QFuture<BasemapTheme> ready(BasemapTheme theme) {
  QPromise<BasemapTheme> p;
  p.start();
  p.addResult(std::move(theme));
  p.finish();
  return p.future();
}

// Runs `make` on the interface thread once `source` has its theme; a failed source fails
// the result too. Watched, not continued: a future keeps only its last continuation, and
// the three cuts all hang off the one full theme.
template <class Make>
QFuture<BasemapTheme> after(QFuture<BasemapTheme> source, Make make) {
  // QPromise is move-only, while the lambda that holds it must be copyable for the connection
  // below, hence the shared pointer.
  auto promise = std::make_shared<QPromise<BasemapTheme>>();
  promise->start();
  QFuture<BasemapTheme> result = promise->future();
  const auto finish = [promise, make](const QFuture<BasemapTheme>& done) {
    // A source that finished without a result counts as null, and null is passed on without
    // calling make.
    BasemapTheme theme = done.resultCount() > 0 ? done.resultAt(0) : nullptr;
    if (theme) {
      try {
        theme = make(theme);
      } catch (const mapkit::StyleError& e) {
        qCWarning(lcBasemap) << "basemap cut failed:" << e.what();
        theme = nullptr;
      }
    }
    promise->addResult(std::move(theme));
    promise->finish();
  };
  // A source that is already done is cut on the spot, so the caller gets a finished future and
  // need not wait for the event loop.
  if (source.isFinished()) {
    finish(source);
    return result;
  }
  auto* watcher = new QFutureWatcher<BasemapTheme>(QCoreApplication::instance());
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, finish] {
    finish(watcher->future());
    watcher->deleteLater();
  });
  // Set only after the connection is made, so the finished signal cannot be missed.
  watcher->setFuture(source);
  return result;
}

}  // namespace

mapkit::VectorTileLayerOptions BasemapSource::layerOptions() const {
  mapkit::VectorTileLayerOptions o;
  o.urlTemplate = urlTemplate;
  o.sourceId = id;
  o.minNativeZoom = minZoom;
  o.maxNativeZoom = maxZoom;
  return o;
}

BasemapSource Basemap::providers() {
  BasemapSource s;
  s.id = QStringLiteral("ovbase");
  s.urlTemplate =
      OvEndpoints::current().basemap + QStringLiteral("/orvanta-basemap/{z}/{x}/{y}.mvt");
  return s;
}

QString Basemap::brightnessName(OvBrightness b) {
  return b == OvBrightness::light ? QStringLiteral("light") : QStringLiteral("dark");
}

QString Basemap::assetPath(OvBrightness b) {
  return b == OvBrightness::light ? QStringLiteral(":/assets/basemap/protomaps-white.style.json")
                                  : QStringLiteral(":/assets/basemap/protomaps-black.style.json");
}

QFuture<BasemapTheme> Basemap::themeFuture(OvBrightness b) {
  Caches& c = caches();
  if (auto it = c.full.constFind(keyOf(b)); it != c.full.cend()) return *it;
  // The override is looked up only on a cache miss.
  const QString path = c.assetOverrides.value(keyOf(b), assetPath(b));
  // Counted before the file is opened, so an asset that cannot be read counts as well.
  ++c.assetLoads;
  QFile file(path);
  QFuture<BasemapTheme> future;
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcBasemap) << "style asset" << path << "cannot be read:" << file.errorString();
    future = ready(nullptr);
  } else {
    const QByteArray text = file.readAll();
    const QString name = brightnessName(b);
    // The document is decoded on a worker; the reading into a theme is on this thread.
    future = QtConcurrent::run([text]() -> std::shared_ptr<const nlohmann::json> {
               auto doc = ovParseJsonOrDiscarded(text);
               // Anything but an object becomes null here, and the next step logs it with the
               // asset's path.
               if (!doc.is_object()) return nullptr;
               return std::make_shared<const nlohmann::json>(std::move(doc));
             })
                 .then(QCoreApplication::instance(),
                       [path, name](std::shared_ptr<const nlohmann::json> doc) -> BasemapTheme {
                         if (!doc) {
                           qCWarning(lcBasemap) << "style asset" << path << "is not a JSON object";
                           return nullptr;
                         }
                         try {
                           const mapkit::Theme read = mapkit::readStyle(*doc);
                           for (const QString& w : read.warnings) qCWarning(lcBasemap) << path << w;
                           // The brightness is appended to the document's id, so "base" would
                           // become "base-dark" and the two themes stay distinct even if both
                           // documents share an id. The type check keeps get() from throwing on an
                           // id that is not a string.
                           const std::string id = doc->contains("id") && (*doc)["id"].is_string()
                                                      ? (*doc)["id"].get<std::string>()
                                                      : "";
                           return std::make_shared<const mapkit::Theme>(
                               read.copy(QString::fromStdString(id) + '-' + name));
                         } catch (const mapkit::StyleError& e) {
                           qCWarning(lcBasemap) << "style asset" << path << e.what();
                           return nullptr;
                         }
                       });
  }
  // Stored while the worker may still be busy, so calls made meanwhile share this read. A failed
  // read is stored too and is not tried again.
  c.full.insert(keyOf(b), future);
  return future;
}

QFuture<BasemapTheme> Basemap::groundThemeFuture(OvBrightness b) {
  Caches& c = caches();
  if (auto it = c.ground.constFind(keyOf(b)); it != c.ground.cend()) return *it;
  auto f = after(themeFuture(b), [](const BasemapTheme& t) {
    auto kinds = mapkit::allStyleLayerKinds();
    // Symbol layers are the one kind that labelThemeFuture() keeps, so the two cuts share no layer
    // and can be drawn with other layers between them.
    kinds.erase(StyleLayerKind::Symbol);
    return std::make_shared<const mapkit::Theme>(t->copy(t->id() + "-ground", kinds));
  });
  c.ground.insert(keyOf(b), f);
  return f;
}

QFuture<BasemapTheme> Basemap::labelThemeFuture(OvBrightness b) {
  Caches& c = caches();
  if (auto it = c.labels.constFind(keyOf(b)); it != c.labels.cend()) return *it;
  auto f = after(themeFuture(b), [](const BasemapTheme& t) {
    return std::make_shared<const mapkit::Theme>(
        t->copy(t->id() + "-labels", {StyleLayerKind::Symbol}));
  });
  c.labels.insert(keyOf(b), f);
  return f;
}

QFuture<BasemapTheme> Basemap::roadThemeFuture(OvBrightness b) {
  Caches& c = caches();
  if (auto it = c.roads.constFind(keyOf(b)); it != c.roads.cend()) return *it;
  // Waits for the full theme (its value is not used) so a broken asset fails this too.
  auto f = after(themeFuture(b), [b](const BasemapTheme&) {
    return std::make_shared<const mapkit::Theme>(mapkit::readStyle(roadStyle(b)));
  });
  c.roads.insert(keyOf(b), f);
  return f;
}

QCoro::Task<BasemapTheme> Basemap::theme(std::optional<OvBrightness> brightness) {
  auto f = themeFuture(brightness.value_or(currentBrightness()));
  co_return co_await f;
}

QCoro::Task<BasemapTheme> Basemap::groundTheme() {
  auto f = groundThemeFuture(currentBrightness());
  co_return co_await f;
}

QCoro::Task<BasemapTheme> Basemap::labelTheme() {
  auto f = labelThemeFuture(currentBrightness());
  co_return co_await f;
}

QCoro::Task<BasemapTheme> Basemap::roadTheme() {
  auto f = roadThemeFuture(currentBrightness());
  co_return co_await f;
}

// Builds a style document with one line layer per road kind. Layers draw in array order, so minor
// roads come first and highways end up on top.
nlohmann::json Basemap::roadStyle(OvBrightness b) {
  using nlohmann::json;
  struct Kind {
    const char* kind;
    int minzoom;
    double opacity;
    std::vector<std::pair<double, double>> widths;
  };
  // Each widths entry pairs a zoom with a line width, in rising zoom order, and the first stop
  // sits at the kind's minzoom. Between stops the width is linear: a highway at zoom 11 is halfway
  // from 1 at zoom 9 to 2 at zoom 13, so 1.5.
  static const Kind kinds[] = {
      {"minor_road", 12, 0.25, {{12, 0.5}, {16, 1.5}}},
      {"major_road", 8, 0.35, {{8, 0.5}, {12, 1}, {16, 2}}},
      {"highway", 5, 0.5, {{5, 0.6}, {9, 1}, {13, 2}}},
  };
  json layers = json::array();
  for (const Kind& k : kinds) {
    // The stops follow the three leading items as a flat list; for minor roads the tail is 12,
    // 0.5, 16, 1.5.
    json width = json::array({"interpolate", json::array({"linear"}), json::array({"zoom"})});
    for (const auto& [z, w] : k.widths) {
      width.push_back(z);
      width.push_back(w);
    }
    layers.push_back({{"id", std::string("ov_roads_") + k.kind},
                      {"type", "line"},
                      {"source", "ovbase"},
                      {"source-layer", "roads"},
                      {"minzoom", k.minzoom},
                      {"filter", json::array({"==", "kind", k.kind})},
                      {"paint",
                       {{"line-color", b == OvBrightness::light ? "#3c3c3c" : "#d8d8d8"},
                        {"line-opacity", k.opacity},
                        {"line-width", width}}}});
  }
  return {
      {"id", "ov-roads-" + brightnessName(b).toStdString()}, {"version", 8}, {"layers", layers}};
}

int Basemap::assetLoads() { return caches().assetLoads; }

// Has no effect on a brightness whose full theme is already cached. resetForTests() drops the
// overrides too, so reset first and set the path afterwards.
void Basemap::setAssetPathForTests(OvBrightness b, const QString& path) {
  caches().assetOverrides.insert(keyOf(b), path);
}

void Basemap::resetForTests() { caches() = Caches{}; }

BasemapThemeFollower::BasemapThemeFollower(QObject* owner, std::function<void()> arrived)
    : _owner(owner), _arrived(std::move(arrived)) {}

const BasemapTheme& BasemapThemeFollower::current() {
  const OvBrightness brightness = OvColors::current().brightness;
  // Repeated calls for the same brightness return what is held, null included. Once the owner is
  // gone no new read is started.
  if (_for == brightness || !_owner) return _theme;
  // Recorded before the outcome is known, so calls made while the theme loads, or after it failed,
  // do not add more watchers.
  _for = brightness;
  // The old brightness's theme is let go at once, so it is not returned while the new one loads.
  _theme = nullptr;
  const QFuture<BasemapTheme> future = Basemap::themeFuture(brightness);
  if (future.isFinished()) {
    if (future.resultCount() > 0) _theme = future.resultAt(0);
    return _theme;
  }
  // The owner is both the watcher's parent and the connection's context, so destroying it ends the
  // watch.
  auto* watcher = new QFutureWatcher<BasemapTheme>(_owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, _owner, [this, watcher, brightness] {
    watcher->deleteLater();
    // The palette may have changed during the load: a dark theme that arrives after a switch to
    // light is dropped.
    if (_for != brightness || watcher->future().resultCount() < 1) return;
    _theme = watcher->future().resultAt(0);
    // Called on this late path only; a theme that was ready at once is simply returned. A failed
    // load arrives here as a null result and is announced too.
    if (_arrived) _arrived();
  });
  watcher->setFuture(future);
  return _theme;
}
