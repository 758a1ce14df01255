// Raster tiles over a loopback tile server: which tiles are requested, native zoom limits,
// bounds, errors, the request hook, the cache, reloads and layer identity.
#include <gtest/gtest.h>

#include <QTest>
#include <set>

#include "map_test_support.h"
#include "mapkit/map_painter.h"
#include "mapkit/map_view.h"
#include "mapkit/raster_tile_layer.h"

using namespace mapkit;

namespace {

using TileSet = std::set<std::tuple<int, int, int>>;

TileSet tilesOf(const QStringList& paths) {
  TileSet out;
  for (const QString& p : paths) {
    const QStringList parts = p.section('?', 0, 0).split('/');
    if (parts.size() < 5) continue;
    out.insert({parts[2].toInt(), parts[3].toInt(), parts[4].section('.', 0, 0).toInt()});
  }
  return out;
}

class Tiles : public ::testing::Test {
 protected:
  void SetUp() override {
    controller.setZoomRange(2, 19);
    view = std::make_unique<MapView>(&controller);
    view->resize(512, 512);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }));
  }
  TileLayerOptions options() {
    TileLayerOptions o;
    o.urlTemplate = server.base() + "/tiles/{z}/{x}/{y}.png?v={v}";
    o.urlOptions = {{"v", "1"}};
    o.panBuffer = 0;
    o.keepBuffer = 0;
    o.fadeInMs = 0;
    return o;
  }
  std::shared_ptr<RasterTileLayer> add(TileLayerOptions o, QString key = "tiles") {
    auto layer = std::make_shared<RasterTileLayer>(key, std::move(o), fetcher, &cache);
    view->setLayers({layer});
    return layer;
  }
  bool settle(const RasterTileLayer& l) {
    return QTest::qWaitFor([&] { return l.isSettled() && l.loadingCount() == 0; }, 10000);
  }

  maptest::TileServer server;
  std::shared_ptr<maptest::NetworkFetcher> fetcher = std::make_shared<maptest::NetworkFetcher>();
  TileCache cache{64 << 20};
  MapController controller{LatLng{0, 0}, 3};
  std::unique_ptr<MapView> view;
};

}  // namespace

TEST_F(Tiles, RequestsExactlyTheVisibleTilesAndThoseAPanReveals) {
  auto layer = add(options());
  ASSERT_TRUE(settle(*layer));
  // 512 px centred on (0, 0) at zoom 3 shows the middle 2 × 2 tiles.
  EXPECT_EQ(tilesOf(server.paths), (TileSet{{3, 3, 3}, {3, 4, 3}, {3, 3, 4}, {3, 4, 4}}));
  EXPECT_TRUE(server.paths.front().endsWith("?v=1"));
  // Moving a whole tile east brings one new column.
  server.paths.clear();
  controller.moveTo(controller.camera().unproject({256 + 256, 256}));
  ASSERT_TRUE(settle(*layer));
  EXPECT_EQ(tilesOf(server.paths), (TileSet{{3, 5, 3}, {3, 5, 4}}));
  EXPECT_EQ(layer->tileCount(), 4);  // no keep buffer: the west column went
}

TEST_F(Tiles, PanBufferLoadsAheadAndWrapsAroundTheWorld) {
  TileLayerOptions o = options();
  o.panBuffer = 1;
  controller.moveTo({0, 179}, 3);
  auto layer = add(o);
  ASSERT_TRUE(settle(*layer));
  const TileSet got = tilesOf(server.paths);
  // Around the antimeridian x wraps from 7 to 0.
  EXPECT_TRUE(got.count({3, 0, 3}) && got.count({3, 7, 3}));
  for (auto [z, x, y] : got) EXPECT_TRUE(x >= 0 && x < 8 && y >= 0 && y < 8);
}

TEST_F(Tiles, DeepZoomRequestsTilesOfTheHighestNativeZoom) {
  TileLayerOptions o = options();
  o.maxNativeZoom = 12;
  controller.moveTo({35.2201, -97.4389}, 15);
  auto layer = add(o);
  ASSERT_TRUE(settle(*layer));
  TileSet expected;
  for (QPointF corner :
       {QPointF(0, 0), QPointF(511.9, 0), QPointF(0, 511.9), QPointF(511.9, 511.9)}) {
    const LatLng p = controller.camera().unproject(corner);
    const double n = 4096;
    const double lat = p.latitude * M_PI / 180;
    const int x = int(std::floor((p.longitude + 180) / 360 * n));
    const int y = int(std::floor((1 - std::asinh(std::tan(lat)) / M_PI) / 2 * n));
    expected.insert({12, x, y});
  }
  EXPECT_EQ(tilesOf(server.paths), expected);
  EXPECT_EQ(layer->tileZoom(), 12);
  // The zoom-12 tile is drawn eight times enlarged: a pixel in the view comes from it.
  const QImage shot = view->grab().toImage();
  EXPECT_NE(shot.pixelColor(256, 256), view->background());
}

TEST_F(Tiles, TilesOutsideTheBoundsAreNeverRequested) {
  TileLayerOptions o = options();
  o.bounds = GeoBox{-125, 24, -66, 50};
  controller.moveTo({50, 10}, 5);  // Europe
  auto layer = add(o);
  QTest::qWait(0);
  EXPECT_TRUE(layer->isSettled());
  EXPECT_EQ(fetcher->started, 0);
  controller.moveTo({45, -125}, 5);  // half the view over the bounds
  ASSERT_TRUE(settle(*layer));
  EXPECT_GT(fetcher->started, 0);
  for (auto [z, x, y] : tilesOf(server.paths))
    EXPECT_TRUE(tileGeoBox(z, x, y).overlaps(*o.bounds)) << z << "/" << x << "/" << y;
}

TEST_F(Tiles, FailingTilesCallTheErrorCallbackAndSettle) {
  server.handler = [](const QString& path) -> maptest::TileServer::Reply {
    if (path.startsWith("/tiles/3/3/3")) return {404, "gone"};
    if (path.startsWith("/tiles/3/4/3")) return {200, "not a png at all"};
    return {200, maptest::tilePng(3, 0, 0)};
  };
  std::vector<TileError> errors;
  std::map<TileEvent, int> events;
  TileLayerOptions o = options();
  o.onTileError = [&](const TileError& e) { errors.push_back(e); };
  o.onTileEvent = [&](const TileId&, TileEvent e) { ++events[e]; };
  auto layer = add(o);
  ASSERT_TRUE(settle(*layer));
  ASSERT_EQ(errors.size(), 2u);
  std::sort(errors.begin(), errors.end(), [](auto& a, auto& b) { return a.tile.x < b.tile.x; });
  EXPECT_EQ(errors[0].tile, (TileId{3, 3, 3}));
  EXPECT_EQ(errors[0].message, "HTTP 404");
  EXPECT_TRUE(errors[0].url.endsWith("/tiles/3/3/3.png?v=1"));
  EXPECT_EQ(errors[1].tile, (TileId{3, 4, 3}));
  EXPECT_EQ(errors[1].message, "tile image could not be decoded");
  EXPECT_EQ(events[TileEvent::Requested], 4);
  EXPECT_EQ(events[TileEvent::Loaded], 2);
  EXPECT_EQ(events[TileEvent::Failed], 2);
  // A failed tile is not asked for again on every camera change.
  const int before = fetcher->started;
  controller.moveTo(controller.camera().centre());
  QTest::qWait(0);
  EXPECT_EQ(fetcher->started, before);
  view->setLayers({});
}

TEST_F(Tiles, WithoutAFetcherEveryTileFailsCleanly) {
  std::vector<TileError> errors;
  TileLayerOptions o = options();
  o.onTileError = [&](const TileError& e) { errors.push_back(e); };
  auto layer = std::make_shared<RasterTileLayer>("none", o, nullptr, &cache);
  view->setLayers({layer});
  EXPECT_EQ(errors.size(), 4u);
  EXPECT_TRUE(layer->isSettled());
  view->setLayers({});
}

TEST_F(Tiles, CachedTilesNeedNoRequest) {
  auto first = add(options(), "a");
  ASSERT_TRUE(settle(*first));
  EXPECT_EQ(fetcher->started, 4);
  auto second = add(options(), "b");
  EXPECT_TRUE(second->isSettled());
  EXPECT_EQ(fetcher->started, 4);
  EXPECT_EQ(cache.count(), 4);
}

TEST_F(Tiles, CacheKeepsItsByteBudget) {
  TileCache small(3 * (256 * 256 * 4 + 64));
  for (int i = 0; i < 5; ++i) {
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    small.insert(QString::number(i), std::make_shared<RasterTileData>(img));
  }
  EXPECT_EQ(small.count(), 3);
  EXPECT_LE(small.bytes(), small.budget());
  EXPECT_FALSE(small.find("0"));
  EXPECT_TRUE(small.find("2"));
  // Using an entry keeps it: "3" is now the oldest and goes first.
  small.insert("5", std::make_shared<RasterTileData>(QImage(256, 256, QImage::Format_RGB32)));
  EXPECT_TRUE(small.find("2"));
  EXPECT_FALSE(small.find("3"));
}

TEST_F(Tiles, SameKeyKeepsTheLayerAndReloadsChangedOptionsWithoutFading) {
  TileLayerOptions o = options();
  o.fadeInMs = 100;
  auto layer = add(o, "radar/KTLX");
  ASSERT_TRUE(settle(*layer));
  EXPECT_EQ(fetcher->started, 4);

  // A rebuild with an equal layer under the same key keeps the old object and its tiles.
  view->setLayers({std::make_shared<RasterTileLayer>("radar/KTLX", o, fetcher, &cache)});
  EXPECT_EQ(view->layer("radar/KTLX"), layer.get());
  EXPECT_EQ(fetcher->started, 4);

  // New options under the same key reload in place, shown at once when they arrive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !layer->wantsFrames(); }));
  o.urlOptions = {{"v", "2"}};
  view->setLayers({std::make_shared<RasterTileLayer>("radar/KTLX", o, fetcher, &cache)});
  EXPECT_EQ(view->layer("radar/KTLX"), layer.get());
  ASSERT_TRUE(settle(*layer));
  EXPECT_EQ(fetcher->started, 8);
  EXPECT_TRUE(fetcher->urls.back().endsWith("?v=2"));
  EXPECT_FALSE(layer->wantsFrames());
  EXPECT_EQ(layer->tileCount(), 4);

  // A new key is a new layer.
  view->setLayers({std::make_shared<RasterTileLayer>("radar/KFWS", options(), fetcher, &cache)});
  EXPECT_EQ(view->layer("radar/KTLX"), nullptr);
  EXPECT_NE(view->layer("radar/KFWS"), nullptr);
}

TEST_F(Tiles, NewTilesFadeInOnTheFrameClock) {
  TileLayerOptions o = options();
  o.fadeInMs = 100;
  auto layer = add(o);
  ASSERT_TRUE(QTest::qWaitFor([&] { return layer->wantsFrames(); }));
  EXPECT_TRUE(view->frameClock().isRunning());
  ASSERT_TRUE(QTest::qWaitFor([&] { return settle(*layer) && !layer->wantsFrames(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->frameClock().isRunning(); }));
}

// The frame on which a fade ends is drawn: 200 ms after its fade began a tile shows exactly
// as the same tile drawn without a fade, not as the last part-transparent frame.
TEST_F(Tiles, AFadedTileEndsAsTheSameTileDrawnWithoutAFade) {
  qint64 now = 1000;
  view->frameClock().setTimeSource([&] { return now; });
  TileLayerOptions o = options();
  o.fadeInMs = 100;
  auto layer = add(o);
  ASSERT_TRUE(settle(*layer));
  ASSERT_TRUE(layer->wantsFrames());
  MapPainter& painter = view->mapPainter();
  const auto draw = [&](MapPainter& p) {
    QImage image(512, 512, QImage::Format_RGB32);
    p.paint(image);
    return image;
  };
  MapPainter plain;
  plain.setBackground(painter.background());
  plain.setCamera(controller.camera());
  o.fadeInMs = 0;
  plain.setLayers({std::make_shared<RasterTileLayer>("tiles", o, fetcher, &cache)});
  const QImage expected = draw(plain);
  // Drawn once at this zoom (and once more filtered, on the next frame) before the fade moves.
  draw(painter);
  emit view->frameClock().frame(now);

  now += 50;
  emit view->frameClock().frame(now);
  EXPECT_NE(draw(painter), expected) << "half way through the fade";
  now += 150;
  emit view->frameClock().frame(now);
  EXPECT_FALSE(layer->wantsFrames());
  EXPECT_EQ(draw(painter), expected);
}

TEST_F(Tiles, ObsoleteRequestsAreCancelledOnlyWhenAsked) {
  // A server that never answers keeps every request open.
  server.handler = [](const QString&) { return maptest::TileServer::Reply{0, {}}; };
  std::map<TileEvent, int> events;
  TileLayerOptions o = options();
  o.onTileEvent = [&](const TileId&, TileEvent e) { ++events[e]; };
  o.abortObsolete = false;
  auto keep = add(o, "keep");
  EXPECT_EQ(keep->loadingCount(), 4);
  controller.moveTo({60, 100}, 6);  // every tile leaves the view
  EXPECT_EQ(fetcher->cancelled, 0);
  EXPECT_EQ(events[TileEvent::Cancelled], 0);

  o.abortObsolete = true;
  auto abort = add(o, "abort");
  const int open = abort->loadingCount();
  EXPECT_GT(open, 0);
  controller.moveTo({-60, -100}, 6);
  EXPECT_EQ(fetcher->cancelled, open);
  EXPECT_EQ(events[TileEvent::Cancelled], open);
  view->setLayers({});
}

// A layer never holds a tile it has not asked for: one that joins a hidden map asks for
// every tile it builds there at once, and so again once the map is shown at another size.
TEST_F(Tiles, ATileIsNeverBuiltWithoutItsRequest) {
  MapController hidden{LatLng{0, 0}, 3};
  MapView offscreen(&hidden);
  std::map<TileEvent, int> events;
  TileLayerOptions o = options();
  o.keepBuffer = 4;
  o.onTileEvent = [&](const TileId&, TileEvent e) { ++events[e]; };
  auto layer = std::make_shared<RasterTileLayer>("late", o, fetcher, &cache);
  offscreen.setLayers({layer});
  EXPECT_EQ(events[TileEvent::Requested], layer->tileCount());
  EXPECT_EQ(fetcher->started, layer->tileCount());
  offscreen.resize(1024, 1024);
  offscreen.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return hidden.isReady(); }));
  EXPECT_EQ(layer->tileCount(), 16);
  EXPECT_EQ(events[TileEvent::Requested], layer->tileCount()) << "every built tile is asked for";
  ASSERT_TRUE(settle(*layer));
  EXPECT_EQ(events[TileEvent::Loaded], 16);
}

// Each request ends with exactly one event, also when a reload overtakes a tile whose body
// is still being decoded.
TEST_F(Tiles, EveryRequestEndsOnce) {
  std::map<TileEvent, int> events;
  TileLayerOptions o = options();
  o.onTileEvent = [&](const TileId&, TileEvent e) { ++events[e]; };
  o.abortObsolete = false;
  auto layer = add(o, "counted");
  for (int v = 2; v < 6; ++v) {
    QTest::qWait(v);
    o.urlOptions = {{"v", QString::number(v)}};
    view->setLayers({std::make_shared<RasterTileLayer>("counted", o, fetcher, &cache)});
  }
  ASSERT_TRUE(settle(*layer));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return events[TileEvent::Loaded] + events[TileEvent::Failed] + events[TileEvent::Cancelled] ==
           events[TileEvent::Requested];
  }));
  QTest::qWait(100);
  EXPECT_EQ(events[TileEvent::Loaded] + events[TileEvent::Failed] + events[TileEvent::Cancelled],
            events[TileEvent::Requested]);
}

TEST(TileGrid, ExpandsAddressTemplates) {
  EXPECT_EQ(expandTileUrl("https://t/{z}/{x}/{y}.png?s={s}&v={v}", {4, 3, 6}, {{"s", "1000"}}),
            "https://t/4/3/6.png?s=1000&v={v}");
  EXPECT_EQ(tileZoomFor(15, 0, 12), 12);
  EXPECT_EQ(tileZoomFor(4.2, 0, 12), 4);
  EXPECT_EQ(tileZoomFor(1, 3, 12), 3);
}

TEST(ColorMatrix, AppliesToStraightColours) {
  QImage img(1, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgba(100, 50, 0, 128));
  // Swap red and blue, halve alpha.
  const ColorMatrix m{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0};
  const QRgb out = applyColorMatrix(img, m).pixel(0, 0);
  EXPECT_EQ(qRed(out), 0);
  EXPECT_EQ(qGreen(out), 50);
  EXPECT_EQ(qBlue(out), 100);
  EXPECT_EQ(qAlpha(out), 64);
}
