/*
 * Keeps the tiles a camera needs, loads the absent ones and draws them, with tiles of nearby zooms
 * standing in meanwhile. A camera change runs updateTiles, which calls request for what is absent;
 * request tries the cache, then joins a process-wide table of loads keyed by address, so layers
 * wanting one tile share its fetch and decode. The outcome returns through settle, which stores
 * the tile or records the failure and runs updateTiles again. The table has no lock, so join,
 * leave and finish must run on one thread; the decode alone goes to a worker.
 */
#include "mapkit/vector_tile_layer.h"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace mapkit {

Q_LOGGING_CATEGORY(lcVectorTiles, "orvanta.mapkit.vectortiles")

namespace {

// The tile, or the error and whether it may pass (no answer or a server error: worth asking
// again later; a refusal or a body that cannot be read is not).
using Done = std::function<void(const TileDataPtr&, const QString&, bool)>;

// Requests under way, by cache key, shared by every layer that wants the tile.
struct Pending {
  // Fetcher and cache come from the layer that asked first; layers that join later are served
  // through the same two.
  TileFetcher* fetcher = nullptr;
  quint64 request = 0;
  // Set once the body has arrived. From then on leave keeps the entry even without waiters, so the
  // decode runs to its end and a good result still reaches the cache.
  bool decoding = false;
  TileCache* cache = nullptr;
  std::vector<std::pair<quint64, Done>> waiters;
};

QHash<QString, std::shared_ptr<Pending>>& pendingTiles() {
  static QHash<QString, std::shared_ptr<Pending>> pending;
  return pending;
}

quint64 nextWaiter() {
  static quint64 next = 0;
  return ++next;
}

void finish(const QString& key, const std::shared_ptr<Pending>& p, const TileDataPtr& data,
            const QString& error, bool mayPass = false) {
  auto& all = pendingTiles();
  // After leave has dropped p, another join may have put a new entry under this key, and that one
  // must stay.
  if (all.value(key) == p) all.remove(key);
  if (data && p->cache) p->cache->insert(key, data);
  // A callback can join or leave again by way of settle and updateTiles, so the list is moved out
  // before the loop. As the entry is already gone, a join made from a callback starts a fresh
  // request instead of waiting on a finished one.
  const auto waiters = std::move(p->waiters);
  for (const auto& [id, done] : waiters) done(data, error, mayPass);
}

// Returns the id that leave needs to withdraw this waiter. If the key is already under way, the
// url, fetcher and cache passed here go unused.
quint64 join(const QString& key, const QString& url, TileFetcher* fetcher, TileCache* cache,
             Done done) {
  const quint64 waiter = nextWaiter();
  auto& all = pendingTiles();
  if (auto p = all.value(key)) {
    p->waiters.emplace_back(waiter, std::move(done));
    return waiter;
  }
  auto p = std::make_shared<Pending>();
  p->fetcher = fetcher;
  p->cache = cache;
  p->waiters.emplace_back(waiter, std::move(done));
  all.insert(key, p);
  p->request = fetcher->fetch(QUrl(url), [key, p](const TileResponse& r) {
    p->request = 0;
    if (!r.ok()) {
      finish(key, p, nullptr, r.error, r.status == 0 || r.status >= 500);
      return;
    }
    p->decoding = true;
    auto* watcher = new QFutureWatcher<MvtDecodeResult>();
    QObject::connect(
        watcher, &QFutureWatcher<MvtDecodeResult>::finished, watcher, [watcher, key, p] {
          const MvtDecodeResult result = watcher->result();
          watcher->deleteLater();
          for (const QString& w : result.warnings) qCDebug(lcVectorTiles) << "tile" << key << w;
          if (!result.tile) {
            qCWarning(lcVectorTiles) << "tile" << key << "dropped:" << result.error;
            finish(key, p, nullptr, result.error);
            return;
          }
          finish(key, p, std::make_shared<VectorTileData>(std::move(*result.tile)), {});
        });
    // Started after the connect, so the finished signal cannot be missed. The body is captured by
    // value because r is just a reference, while the worker may run after this callback has
    // returned.
    watcher->setFuture(QtConcurrent::run([body = r.body] { return decodeMvt(body); }));
  });
  return waiter;
}

// The default wait: a one-shot QTimer, stopped when the handle goes.
std::shared_ptr<void> startQtTimer(std::chrono::milliseconds wait, std::function<void()> fire) {
  auto* timer = new QTimer;
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, std::move(fire));
  timer->start(wait);
  // The handle can be dropped from inside the timeout itself, as retryDue does, so the timer is
  // deleted later rather than under its own running slot.
  return std::shared_ptr<QTimer>(timer, [](QTimer* t) {
    t->stop();
    t->deleteLater();
  });
}

// A layer no longer wants the tile; the request stops when nobody does.
void leave(const QString& key, quint64 waiter) {
  auto& all = pendingTiles();
  auto p = all.value(key);
  if (!p) return;
  std::erase_if(p->waiters, [waiter](const auto& w) { return w.first == waiter; });
  if (p->waiters.empty() && !p->decoding) {
    all.remove(key);
    if (p->request && p->fetcher) p->fetcher->cancel(p->request);
  }
}

}  // namespace

VectorTileLayer::VectorTileLayer(QString key, VectorTileLayerOptions options,
                                 std::shared_ptr<const Theme> theme,
                                 std::shared_ptr<TileFetcher> fetcher, TileCache* cache)
    : Layer(std::move(key)),
      _options(std::move(options)),
      _theme(std::move(theme)),
      _fetcher(std::move(fetcher)),
      _cache(cache) {
  setBand(Band::Below);
}

VectorTileLayer::~VectorTileLayer() {
  // Expires the weak pointers held by callbacks first: finish may already have moved a waiter out
  // of reach of leave, and it must then do nothing.
  _alive.reset();
  for (Tile& t : _tiles) release(t);
}

int VectorTileLayer::tileZoomAt(double zoom, int minNative, int maxNative) {
  // The small addend lets a zoom a rounding error below a whole number, such as 11.9999999999,
  // count as 12. With a range of 0 to 14, zoom 15.7 gives 14. The inner max keeps the clamp's
  // bounds in order if the range is reversed.
  return std::clamp(int(std::floor(zoom + 1e-9)), minNative, std::max(minNative, maxNative));
}

std::chrono::milliseconds VectorTileLayer::retryWait(int failures) {
  using namespace std::chrono_literals;
  std::chrono::milliseconds wait = 15s;
  // One failure waits 15 s, two 30 s, three 60 s, and four or more 120 s.
  for (int i = 1; i < failures && wait < 120s; ++i) wait *= 2;
  return std::min<std::chrono::milliseconds>(wait, 120s);
}

void VectorTileLayer::setTheme(std::shared_ptr<const Theme> theme) {
  _theme = std::move(theme);
  markDirty();
}

// A failed tile waiting for its retry is not loading, so it counts as settled.
bool VectorTileLayer::isSettled() const {
  for (const Tile& t : _tiles)
    if (t.loading) return false;
  return true;
}

void VectorTileLayer::adopt(Layer& newer) {
  Layer::adopt(newer);
  auto& n = static_cast<VectorTileLayer&>(newer);
  // Compared before _options is overwritten. With the same source the loaded tiles survive, so a
  // change of theme alone fetches nothing again.
  const bool newSource = n._options.urlTemplate != _options.urlTemplate ||
                         n._options.urlOptions != _options.urlOptions;
  _options = n._options;
  _theme = n._theme;
  if (n._fetcher) _fetcher = n._fetcher;
  if (newSource) {
    for (Tile& t : _tiles) release(t);
    _tiles.clear();
  }
  if (host()) updateTiles(_camera);
  markDirty();
}

void VectorTileLayer::detached() {
  for (Tile& t : _tiles) release(t);
  _tiles.clear();
}

// Withdraws the tile's waiter and stops its retry timer, but leaves it in _tiles; callers erase it
// afterwards. Erasing without this would leave the waiter registered in the shared table.
void VectorTileLayer::release(Tile& tile) {
  if (tile.loading) leave(tile.key, tile.waiter);
  tile.loading = false;
  tile.retry.reset();
}

void VectorTileLayer::cameraChanged(const Camera& camera) {
  _camera = camera;
  updateTiles(camera);
}

void VectorTileLayer::updateTiles(const Camera& camera) {
  if (!camera.hasSize() || camera.zoom() < _options.minZoom || camera.zoom() > _options.maxZoom) {
    // Tiles already held are kept, so returning to the zoom range can show them at once; paint
    // draws nothing while this is -1.
    _tileZoom = -1;
    return;
  }
  const int z = tileZoomAt(camera.zoom(), _options.minNativeZoom, _options.maxNativeZoom);
  _tileZoom = z;
  const TileRange wanted = tilesCovering(camera, z);
  const TileRange keep = wanted.grown(_options.keepBuffer);
  // Drop tiles of other zooms once the wanted ones are in; drop far ones at once.
  bool allIn = true;
  for (int y = wanted.y0; y <= wanted.y1; ++y)
    for (int x = wanted.x0; x <= wanted.x1; ++x) {
      const TileId id{z, wrapTileX(x, z), y};
      if (_options.bounds && !tileGeoBox(id.z, id.x, id.y).overlaps(*_options.bounds)) continue;
      auto it = _tiles.find(id);
      if (it == _tiles.end()) it = _tiles.insert(id, Tile{});
      // A failed tile is asked for again once its wait is over, while it is wanted here.
      if (!it->data && !it->loading && (!it->failed || it->due)) request(id, *it);
      // A failed tile counts as in. Otherwise one that is refused for good would keep the tiles of
      // other zooms from being dropped.
      if (!it->data && !it->failed) allIn = false;
    }
  for (auto it = _tiles.begin(); it != _tiles.end();) {
    bool drop = false;
    if (it.key().z == z) {
      bool near = false;
      // The range counts columns unwrapped while the keys hold wrapped ones, so each column is
      // wrapped before comparing; a plain x0 to x1 test would lose tiles across the world's edge.
      for (int x = keep.x0; x <= keep.x1 && !near; ++x)
        near = wrapTileX(x, z) == it.key().x && it.key().y >= keep.y0 && it.key().y <= keep.y1;
      drop = !near;
    } else {
      drop = allIn || std::abs(it.key().z - z) > 2;
    }
    if (drop) {
      release(*it);
      it = _tiles.erase(it);
    } else {
      ++it;
    }
  }
}

void VectorTileLayer::request(const TileId& id, Tile& tile) {
  const QString url = expandTileUrl(_options.urlTemplate, id, _options.urlOptions);
  // The address serves as key for the cache, the shared table and settle's check. The failure
  // count is left alone here, so repeated outages lengthen the wait.
  tile.key = url;
  tile.failed = false;
  tile.due = false;
  tile.retry.reset();
  if (_cache)
    if (auto hit = std::dynamic_pointer_cast<const VectorTileData>(_cache->find(url))) {
      tile.data = hit;
      return;
    }
  if (!_fetcher) {
    tile.failed = true;
    return;
  }
  // Set before joining, since settle clears it. The callback captures the id and address rather
  // than the Tile, because a reference into _tiles may not outlast later inserts and erases.
  tile.loading = true;
  std::weak_ptr<int> alive = _alive;
  tile.waiter =
      join(url, url, _fetcher.get(), _cache,
           [this, alive, id, url](const TileDataPtr& d, const QString& error, bool mayPass) {
             if (alive.expired()) return;
             settle(id, url, d, error, mayPass);
           });
}

void VectorTileLayer::settle(const TileId& id, const QString& key, const TileDataPtr& data,
                             const QString& error, bool mayPass) {
  auto it = _tiles.find(id);
  // The tile may have been dropped meanwhile, or dropped and requested again under another
  // address; a late answer is then ignored.
  if (it == _tiles.end() || it->key != key) return;
  it->loading = false;
  if (data) {
    it->data = std::dynamic_pointer_cast<const VectorTileData>(data);
    it->failures = 0;
  } else {
    // Without mayPass no timer starts, so the tile stays failed for as long as it remains in
    // _tiles.
    it->failed = true;
    if (mayPass) {
      // A blank left by an outage fills in once the server is back.
      ++it->failures;
      std::weak_ptr<int> alive = _alive;
      auto fire = [this, alive, id, key] {
        if (!alive.expired()) retryDue(id, key);
      };
      const auto wait = retryWait(it->failures);
      it->retry = _options.startTimer ? _options.startTimer(wait, std::move(fire))
                                      : startQtTimer(wait, std::move(fire));
    }
    if (_options.onTileError) _options.onTileError(TileError{id, key, error});
  }
  // An arrival or a failure may complete the wanted set, which lets updateTiles drop the tiles of
  // other zooms.
  if (host()) updateTiles(_camera);
  markDirty();
}

void VectorTileLayer::retryDue(const TileId& id, const QString& key) {
  auto it = _tiles.find(id);
  if (it == _tiles.end() || it->key != key || !it->failed) return;
  it->retry.reset();
  // This just marks the tile; updateTiles makes the request if the tile is wanted. Otherwise the
  // mark stays until the tile is wanted again or dropped.
  it->due = true;
  if (host()) updateTiles(_camera);
}

bool VectorTileLayer::movesWithMap() const {
  if (!_theme) return true;
  for (const auto& l : _theme->layers())
    if (l->kind == StyleLayerKind::Symbol && l->visible) return false;
  return true;
}

void VectorTileLayer::paint(QPainter& painter, const Camera& camera) {
  if (!_theme || _tileZoom < 0) return;
  const double zoom = camera.zoom();
  paintStyleBackground(painter, *_theme, QRectF(QPointF(0, 0), camera.size()), zoom);
  const std::string source = _options.sourceId.toStdString();
  const TileRange range = tilesCovering(camera, _tileZoom);
  for (int y = range.y0; y <= range.y1; ++y)
    for (int x = range.x0; x <= range.x1; ++x) {
      // The screen position uses the unwrapped x and the lookup the wrapped one, so a tile seen on
      // both sides of the world's edge is drawn at each place from one copy.
      const QRectF rect = tileScreenRect(camera, _tileZoom, x, y);
      const TileId id{_tileZoom, wrapTileX(x, _tileZoom), y};
      const auto it = _tiles.constFind(id);
      if (it != _tiles.cend() && it->data) {
        paintVectorTile(painter, *_theme, it->data->tile, {rect, zoom, source}, &_labels);
        continue;
      }
      // Until the tile arrives, an ancestor or the descendants from the last zoom stand in,
      // without their labels.
      bool covered = false;
      // The nearest ancestor wins. For tile 5/6 (x/y) at zoom 13, the first one tried is 2/3 at
      // zoom 12.
      for (int up = 1; up <= 3 && !covered && _tileZoom - up >= 0; ++up) {
        const int pz = _tileZoom - up;
        const TileId pid{pz, id.x >> up, id.y >> up};
        const auto p = _tiles.constFind(pid);
        if (p == _tiles.cend() || !p->data) continue;
        // An ancestor covers more than this tile, so it is clipped to the tile's rectangle to keep
        // it off the neighbours.
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        // x is unwrapped (it may be negative): the shift rounds down, as the grid does.
        paintVectorTile(painter, *_theme, p->data->tile,
                        {tileScreenRect(camera, pz, x >> up, pid.y), zoom, source}, nullptr);
        painter.restore();
        covered = true;
      }
      if (covered) continue;
      // Column 5 has the children 10 and 11. Those that are loaded are drawn, and the background
      // shows where one is absent.
      const int cz = _tileZoom + 1;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const TileId cid{cz, id.x * 2 + dx, id.y * 2 + dy};
          const auto c = _tiles.constFind(cid);
          if (c == _tiles.cend() || !c->data) continue;
          paintVectorTile(painter, *_theme, c->data->tile,
                          {tileScreenRect(camera, cz, x * 2 + dx, id.y * 2 + dy), zoom, source},
                          nullptr);
        }
    }
  // Runs after the last tile, so labels from different tiles compete for room together and no
  // later tile paints over them.
  _labels.placeAndDraw(painter);
}

}  // namespace mapkit
