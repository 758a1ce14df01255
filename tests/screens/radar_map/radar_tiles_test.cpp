// The radar map's raster tile layers on an offscreen map over a loopback tile server: radar
// zooms, the app's name on every request, reloads without fading, failed tiles, observation
// bounds, and the loop's frame layers counting their own downloads.
#include "screens/radar_map/layers/radar_tiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QTest>

#include "core/app_identity.h"
#include "fixture_server.h"
#include "mapkit/map_view.h"
#include "state/radar_loop.h"
#include "support/fake_clock.h"

using namespace std::chrono_literals;

namespace {

// Encodes a plain 256 by 256 tile in memory. The buffer writes through its pointer into `bytes`,
// so the whole PNG is there once save() returns.
QByteArray png(QColor colour) {
  QImage image(256, 256, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A map view of 512 by 512 that draws tiles from a local server. `view` is declared after the
// controller it points to, so it is destroyed first.
class RadarTilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    // The responder runs for each request and looks at `failing` then, so a test can make one scan
    // fail halfway through by adding its `s` value.
    server.setResponder([this](const FixtureRequest& r) -> std::optional<FixtureResponse> {
      if (!r.path.endsWith(".png")) return std::nullopt;
      // Two ways to get a 500: a scan named in `failing`, or the product "broken" in the path.
      if (failing.contains(r.queryValue("s")) || r.path.contains("/broken/")) {
        FixtureResponse bad = FixtureResponse::json("nope", 500);
        return bad;
      }
      FixtureResponse ok;
      ok.contentType = "image/png";
      ok.body = r.path.contains("/notimage/") ? QByteArray("GIF? no") : red;
      return ok;
    });
    controller.setZoomRange(2, 19);
    view = std::make_unique<mapkit::MapView>(&controller);
    view->resize(512, 512);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }));
  }
  // The braces stay in the url for the layer to fill in. The product becomes the first path
  // segment, which the responder and the path checks go by.
  QString url(const QString& product = "n0q") const {
    return server.baseUrl() + "/" + product + "/{z}/{x}/{y}.png?s={s}";
  }
  // The list is never cleared between steps, so counts add up over a whole test.
  QList<FixtureRequest> tileRequests() const {
    QList<FixtureRequest> out;
    for (const FixtureRequest& r : server.requests())
      if (r.path.endsWith(".png")) out << r;
    return out;
  }
  // qWaitFor runs the event loop, which the downloads need, and gives up after 10 s.
  bool settled(const mapkit::RasterTileLayer& l) {
    return QTest::qWaitFor([&] { return l.isSettled() && l.loadingCount() == 0; }, 10000);
  }
  // Paints the map over white and reads its middle pixel, so the tile over the camera's position
  // decides the colour.
  QColor centre() {
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view->paintMap(painter);
    return image.pixelColor(256, 256);
  }

  FixtureServer server;
  QSet<QString> failing;
  QByteArray red = png(QColor(220, 30, 30));
  mapkit::MapController controller{mapkit::LatLng{35.2, -97.4}, 15};
  std::unique_ptr<mapkit::MapView> view;
};

}  // namespace

// The camera stands at zoom 15 and the tiles come from zoom 12, so each is drawn 2^3 = 8 times as
// wide as at its own zoom.
TEST_F(RadarTilesTest, DeepZoomsScaleZoom12TilesAndEveryRequestNamesTheApp) {
  const QColor empty = centre();
  auto layer = LiveRadarTiles(url(), {{"s", "1000"}}, "n0q");
  view->setLayers({layer});
  ASSERT_TRUE(settled(*layer));
  EXPECT_EQ(layer->tileZoom(), 12);
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(tileRequests().isEmpty());
  for (const FixtureRequest& r : tileRequests()) {
    EXPECT_TRUE(r.path.startsWith("/n0q/12/")) << r.path.toStdString();
    EXPECT_EQ(r.header("user-agent"), QByteArray(kOvAppIdentifier));
    EXPECT_EQ(r.queryValue("s"), "1000");
  }
  EXPECT_EQ(layer->opacity(), kRadarOpacity);
  // Settled tiles may still be fading in, so the picture is polled rather than read once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return centre() != empty; })) << "drawn once faded in";
}

TEST_F(RadarTilesTest, ANewScanUnderTheSameKeyReloadsWithoutFadingAndAFailureLeavesNothing) {
  const QColor empty = centre();
  auto layer = LiveRadarTiles(url(), {{"s", "1000"}}, "n0q");
  view->setLayers({layer});
  ASSERT_TRUE(settled(*layer));
  const int first = int(tileRequests().size());

  // The view keeps its old layer object because the key is the same, and that layer takes over the
  // new scan. Waiting on `layer` below therefore still waits for the right downloads.
  view->setLayers({LiveRadarTiles(url(), {{"s", "1001"}}, "n0q")});
  EXPECT_EQ(view->layers().front(), layer) << "one layer across rebuilds";
  ASSERT_TRUE(settled(*layer));
  // The camera has not moved, so the second scan asks for as many tiles as the first.
  EXPECT_EQ(int(tileRequests().size()), 2 * first);
  EXPECT_EQ(tileRequests().last().queryValue("s"), "1001");

  failing.insert("1002");
  view->setLayers({LiveRadarTiles(url(), {{"s", "1002"}}, "n0q")});
  ASSERT_TRUE(settled(*layer));
  EXPECT_EQ(centre(), empty) << "the old picture is gone";
}

TEST_F(RadarTilesTest, ObservationTilesOutsideTheirBoundsAreNeverRequested) {
  // Longitude 10 is 76 degrees east of the box's edge at -66. A zoom 5 tile spans 360 / 32 = 11.25
  // degrees, so no tile in view touches the box.
  controller.moveTo(mapkit::LatLng{50, 10}, 5);  // Europe
  const mapkit::GeoBox us{-126, 24, -66, 50};
  auto field = ObsFieldTiles(server.baseUrl() + "/obsfield/temperature/{z}/{x}/{y}.png?t={t}",
                             {{"t", "c1"}}, 0.6, us, 7, 3, "obsfield/temperature");
  view->setLayers({field});
  // Nothing can be waited for when nothing should happen, so a request gets 50 ms to show itself.
  QTest::qWait(50);
  EXPECT_TRUE(tileRequests().isEmpty());
  EXPECT_EQ(field->opacity(), 0.6);

  controller.moveTo(mapkit::LatLng{38, -95}, 5);
  ASSERT_TRUE(settled(*field));
  EXPECT_FALSE(tileRequests().isEmpty());
  for (const FixtureRequest& r : tileRequests()) EXPECT_TRUE(r.path.startsWith("/obsfield/temperature/5/"));
}

// Frame 1 uses the "broken" product, so its tiles all answer 500, while frames 0 and 2 load.
TEST_F(RadarTilesTest, LoopFramesLoadWhileHiddenAndCountTheirOwnDownloads) {
  OvFakeClock clock;
  RadarLoop loop(clock);
  std::vector<RadarFrame> frames;
  for (int i = 0; i < 3; ++i)
    frames.push_back(RadarFrame{QStringLiteral("n0q@%1").arg(i), OvInstant(std::chrono::minutes(5 * i)),
                                url(i == 1 ? "broken" : "n0q"), {{"s", QString::number(i)}}});
  loop.configure(frames);
  EXPECT_TRUE(radarLoopLayers(loop).empty()) << "closed";
  loop.setOpen(true);
  // Frames are mounted as the clock runs, and three intervals are enough for all three.
  clock.advance(RadarLoop::kMountEvery * 3);
  auto layers = radarLoopLayers(loop);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0]->key(), "radar-loop/n0q@0");
  // The newest frame is the one shown. The others are mounted at opacity 0 and must still
  // download.
  EXPECT_EQ(layers[0]->opacity(), 0.0);
  EXPECT_EQ(layers[2]->opacity(), kRadarOpacity);
  view->setLayers(layers);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loop.status().loaded == 3; }, 10000))
      << "failed tiles count as settled";
  const int asked = int(tileRequests().size());
  for (const RadarFrameLayer& l : loop.mounted()) {
    // All frames cover the same view, so each accounts for a third: with 4 tiles a frame, 12
    // requests. A retry of a failed tile or a shared counter would break the sum.
    EXPECT_EQ(l.tiles->requested * 3, asked) << "one download per tile";
    EXPECT_EQ(l.tiles->settled, l.tiles->requested);
  }
  loop.seek(0);
  // The layers are asked for again because the opacities follow the loop's position.
  layers = radarLoopLayers(loop);
  EXPECT_EQ(layers[0]->opacity(), kRadarOpacity);
  EXPECT_EQ(layers[2]->opacity(), 0.0);
  loop.dispose();
}
