// Level II on the map. The UI thread's share: one composite result (two 1 Mpx code rasters
// combined into the reused buffer and uploaded as the mosaic's texture), and one paint of the
// radar sites layer with 200 marks at zoom 8. End to end over loopback: a chunk notice
// published on the broker until the drawn sweep's texture is replaced, one radar or two.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "data/level2/feed.h"
#include "data/level2/sweep_raster.h"
#include "fixture_server.h"
#include "level2_replay.h"
#include "mapkit/camera.h"
#include "screens/radar_map/layers/radar_site_layer.h"
#include "state/level2_watch.h"
#include "state/radar_console.h"
#include "state/sweep_texture.h"
#include "state/sweep_texture_holder.h"
#include "support/fake_clock.h"
#include "support/recorded_world.h"
#include "support/test_broker.h"
#include "support/test_publisher.h"
#include "widget_bench_main.h"

namespace {

// A 1024 × 1024 reflectivity code raster over northern Illinois with a ring of echoes.
SweepRaster codeRaster(const char* site, double lat, double lon) {
  SweepRaster r;
  r.width = r.height = 1024;
  r.north = 43.0;
  r.south = 40.5;
  r.west = -89.5;
  r.east = -86.5;
  r.moment = "REF";
  r.site = site;
  r.holdsCodes = true;
  r.scale = 2;
  r.offset = 66;
  r.lat = lat;
  r.lon = lon;
  r.pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(r.width) * r.height * 2);
  auto* codes = reinterpret_cast<std::uint16_t*>(r.pixels->data());
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const double d = std::hypot(x - 512.0, y - 512.0);
      codes[y * r.width + x] = d < 480 ? std::uint16_t(2 + int(d) % 140) : 0;
    }
  return r;
}

void BM_CompositeResult(benchmark::State& state) {
  const std::vector<SweepRaster> rasters{codeRaster("TORD", 41.8, -87.9),
                                         codeRaster("KLOT", 41.6, -88.1)};
  RasterBytes buffer;
  SweepTextureHolder mosaic;
  for (auto _ : state) {
    std::optional<SweepRaster> combined =
        combineSweepRasters(rasters, buffer, SweepCombine::strongest);
    if (!combined) state.SkipWithError("nothing combined");
    auto upload = mosaic.replaceWith(std::move(*combined));
    ovBenchRun(std::move(upload));
    benchmark::DoNotOptimize(mosaic.texture());
  }
}
BENCHMARK(BM_CompositeResult)->Unit(benchmark::kMillisecond);

void BM_SiteLayerPaint(benchmark::State& state) {
  RadarConsole console;
  // 200 radars on a grid over the middle of the country, one in ten a terminal radar.
  RadarCatalog catalog = console.catalog();
  for (int i = 0; i < 200; ++i) {
    RadarSite s;
    s.id = QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0'));
    s.name = QStringLiteral("Site %1").arg(i);
    s.lat = 39.0 + (i / 20) * 0.12;
    s.lon = -92.0 + (i % 20) * 0.18;
    s.network = i % 10 == 0 ? QStringLiteral("TWDR") : QStringLiteral("NEXRAD");
    s.state = QStringLiteral("MO");
    catalog.sites.push_back(s);
  }
  console.setCatalog(catalog);
  RadarSiteLayer layer(&console, {});
  const mapkit::Camera camera({39.6, -90.3}, 8, QSizeF(1280, 860));
  layer.cameraChanged(camera);
  QImage image(1280, 860, QImage::Format_ARGB32_Premultiplied);
  // Cold: the marks were just rebuilt (a new tier, a feed or the drawn radar changed) and
  // each mark's image is made anew, from shapes and labels kept by their look; warm: the
  // marks' images are kept from the last paint.
  const bool cold = state.range(0) == 1;
  for (auto _ : state) {
    if (cold) {
      std::vector<mapkit::Marker> markers = layer.markers();
      layer.setMarkers(std::move(markers));
    }
    image.fill(Qt::transparent);
    QPainter p(&image);
    layer.paint(p, camera);
  }
  state.counters["marks"] = double(layer.markers().size());
}
BENCHMARK(BM_SiteLayerPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- notice to texture

struct EdgeChunk {
  QString fileName;  // "<volume>-YYYYMMDD-HHMMSS-NNN-K"
  QString chunkName;
  QChar kind;
  int volume = 0;
  QByteArray bytes;
};

// The chunk files of a recorded set, in chunk number order.
QList<Level2Replay::Chunk> readChunks(const QString& folder, QString* stamp) {
  QList<Level2Replay::Chunk> out;
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    Level2Replay::Chunk c;
    c.number = name.section('-', 2, 2).toInt();
    c.kind = name.back();
    c.bytes = file.readAll();
    *stamp = name.section('-', 0, 1);
    out.append(c);
  }
  return out;
}

// Volume `volume` of a chunk set: the recorded one as it is, later ones with every time inside
// moved on by `shift` per volume, named as the edge names them.
QList<EdgeChunk> volumeOf(const QList<Level2Replay::Chunk>& chunks, const QString& stamp,
                          int recordedVolume, int volume, std::chrono::milliseconds shift) {
  const int later = volume - recordedVolume;
  const QDateTime start = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"))
                              .addMSecs(later * shift.count());
  QList<EdgeChunk> out;
  for (const Level2Replay::Chunk& c : chunks) {
    EdgeChunk e;
    e.kind = c.kind;
    e.volume = volume;
    e.chunkName = start.toString(QStringLiteral("yyyyMMdd-HHmmss")) + '-' +
                  QStringLiteral("%1").arg(c.number, 3, 10, QLatin1Char('0')) + '-' + c.kind;
    e.fileName = QString::number(volume) + '-' + e.chunkName;
    e.bytes = later == 0 ? c.bytes : level2ShiftChunk(c.bytes, later * shift.count(), volume);
    out.append(e);
  }
  return out;
}

void serve(FixtureServer& edge, const QString& site, const QList<EdgeChunk>& chunks) {
  for (const EdgeChunk& c : chunks) {
    FixtureResponse r;
    r.body = c.bytes;
    r.contentType = "application/octet-stream";
    edge.setResponse("/nexrad/" + site + '/' + c.fileName, r);
  }
}

// The site's listing holds these chunks.
void list(FixtureServer& edge, const QString& site, const QList<EdgeChunk>& chunks) {
  nlohmann::json entries = nlohmann::json::array();
  for (const EdgeChunk& c : chunks)
    entries.push_back({{"type", "file"},
                       {"name", c.fileName.toStdString()},
                       {"size", c.bytes.size()},
                       {"mtime", "Tue, 11 Aug 2026 23:00:00 GMT"}});
  edge.setResponse("/nexrad/" + site + '/',
                   FixtureResponse::json(QByteArray::fromStdString(entries.dump())));
}

QByteArray noticeOf(const FixtureServer& edge, const QString& site, const EdgeChunk& c) {
  const nlohmann::json notice = {
      {"site", site.toStdString()},
      {"url", (edge.baseUrl() + "/nexrad/" + site + '/' + c.fileName).toStdString()},
      {"chunk", c.chunkName.toStdString()},
      {"type", QString(c.kind).toStdString()},
      {"bytes", c.bytes.size()},
      {"volume", c.volume}};
  return QByteArray::fromStdString(notice.dump());
}

nlohmann::json nexradSite(const char* id, double lat, double lon) {
  return {{"id", id},   {"name", id},          {"lat", lat},
          {"lon", lon}, {"network", "NEXRAD"}, {"state", "IL"}};
}

// TORD's recorded volume and the next volumes made from it; one notice for each next chunk.
// Arg: the radars watched (1: TORD alone, its own sweep texture; 2: TORD and KLOT, the
// composite's texture). Counters: the median and the worst time from a notice published to
// the texture replaced, over the chunks that touch the drawn sweep.
void BM_NoticeToTexture(benchmark::State& state) {
  const int watches = int(state.range(0));
  constexpr int kVolumes = 6;  // next volumes published, chunk by chunk
  constexpr int kRecorded = 185;
  OvFakeClock clock;
  OvTestBroker broker;
  FixtureServer edge;
  if (!broker.start() || !edge.listen()) {
    state.SkipWithError("no broker or no edge");
    return;
  }
  ovLoadRecordedWorld(edge);
  ovPointEndpointsAt(edge);
  const nlohmann::json sites = {
      {"sites", {nexradSite("TORD", 41.7972, -87.8581), nexradSite("KLOT", 41.6044, -88.0847)}}};
  edge.setResponse("/sites.json", FixtureResponse::json(QByteArray::fromStdString(sites.dump())));

  QString tordStamp, klotStamp;
  const auto tordChunks = readChunks(
      QStringLiteral(ORVANTA_FIXTURES "/nexrad/chunks/TORD_20260811_225858_v185"), &tordStamp);
  const auto klotChunks = readChunks(
      QStringLiteral(ORVANTA_FIXTURES "/nexrad/chunks/KLOT_20210729_123848_v230"), &klotStamp);
  const QList<EdgeChunk> tordRecorded = volumeOf(tordChunks, tordStamp, kRecorded, kRecorded, {});
  serve(edge, "TORD", tordRecorded);
  list(edge, "TORD", tordRecorded);
  const QList<EdgeChunk> klot = volumeOf(klotChunks, klotStamp, 230, 230, {});
  serve(edge, "KLOT", klot);
  list(edge, "KLOT", klot);
  QList<EdgeChunk> next;
  for (int v = 1; v <= kVolumes; ++v)
    next += volumeOf(tordChunks, tordStamp, kRecorded, kRecorded + v, std::chrono::minutes(6));
  serve(edge, "TORD", next);

  auto console = std::make_unique<RadarConsole>(clock, edge.baseUrl());
  console->setRadarBase(edge.baseUrl());
  console->setLevel2Base(edge.baseUrl());
  console->setLevel2Broker(broker.url());
  console->setLevel2SignedIn(true);
  ovBenchRun(console->loadCatalog());
  console->onCameraChanged(mapkit::Camera{{41.7, -88.0}, 8.8, QSizeF(1280, 860)});
  clock.advance(RadarConsole::kCameraQuiet);
  console->setChosenSites(watches == 1 ? std::vector<QString>{"TORD"}
                                       : std::vector<QString>{"TORD", "KLOT"});
  ovBenchRun(console->setLevel2Product(Level2Product{"REF", 1, "Reflectivity", {}}));
  if (int(console->level2Watches().size()) != watches) {
    state.SkipWithError("the console did not watch the radars");
    return;
  }
  const std::shared_ptr<Level2Watch> tord = console->level2Watches().front();
  SweepTextureHolder* holder = watches == 1 ? tord->texture.data() : console->level2Mosaic();
  const auto drawn = [&] { return holder->texture() && !holder->texture()->image().isNull(); };
  // The recorded volume in, drawn, and everything quiet.
  const auto quiet = [&] {
    int stable = 0;
    long long last = -1;
    return QTest::qWaitFor(
        [&] {
          long long now = 0;
          bool busy = console->composing();
          for (const auto& w : console->level2Watches()) {
            now = now * 1000 + w->feed->ingested();
            busy = busy || w->rendering;
          }
          stable = now == last && !busy ? stable + 1 : 0;
          last = now;
          return stable >= 10;
        },
        60000);
  };
  if (!QTest::qWaitFor(drawn, 90000) || !quiet()) {
    state.SkipWithError("the recorded volume was never drawn");
    return;
  }
  if (!QTest::qWaitFor([&] { return tord->feed->subscribed(); }, 10000)) {
    state.SkipWithError("the feed never subscribed");
    return;
  }

  OvTestPublisher publisher(broker);
  const QString topic = QStringLiteral("orvanta/nexrad/v1/chunk/TORD/");
  std::vector<double> samples;
  int lost = 0;
  QEventLoop loop;
  QElapsedTimer sent;
  bool replaced = false;
  int before = 0;
  QObject probe;
  holder->addListener(&probe, [&] {
    if (!drawn() || replaced || !sent.isValid()) return;
    samples.push_back(double(sent.nsecsElapsed()) / 1e6);
    replaced = true;
    loop.quit();
  });
  // A chunk that touches no drawn sweep ends once it is in and nothing renders.
  tord->feed->addListener(&probe, [&] {
    if (tord->feed->ingested() + tord->feed->failures() > before && !tord->rendering) loop.quit();
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    ++lost;
    loop.quit();
  });
  for (auto _ : state) {
    for (const EdgeChunk& c : next) {
      before = tord->feed->ingested() + tord->feed->failures();
      replaced = false;
      limit.start(10000);
      sent.start();
      publisher.publish(topic + c.fileName, noticeOf(edge, "TORD", c));
      loop.exec();
      limit.stop();
      sent.invalidate();
    }
  }
  // The feeds and the decode pool go here, not inside the next row.
  std::vector<QPointer<QObject>> going;
  for (const auto& w : console->level2Watches()) going.emplace_back(w->feed.data());
  going.emplace_back(console->decodePool().get());
  console->dispose();
  static_cast<void>(QTest::qWaitFor(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::all_of(going.begin(), going.end(), [](const auto& o) { return o.isNull(); });
      },
      10000));
  if (samples.empty()) {
    state.SkipWithError("no texture was replaced");
    return;
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2];
  state.counters["worst_ms"] = samples.back();
  state.counters["replaced"] = double(samples.size());
  state.counters["notices"] = double(next.size());
  state.counters["lost"] = lost;
  OvEndpoints::setCurrent(OvEndpoints());
}
BENCHMARK(BM_NoticeToTexture)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
