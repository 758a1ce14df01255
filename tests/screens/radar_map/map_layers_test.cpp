// The map's data layers: lightning, storms, stations and barbs, wind flow, outlook, reports,
// spotters and places, drawn by the real map painter from feeds filled over loopback (and the
// lightning feed through the test broker), with a grab of each saved in the build folder.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <nlohmann/json.hpp>
#include <random>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "data/api.h"
#include "data/spotter_photos.h"
#include "fixture_server.h"
#include "mapkit/map_painter.h"
#include "platform/app_lifecycle.h"
#include "screens/radar_map/console_map.h"
#include "screens/radar_map/layers/lightning_layer.h"
#include "screens/radar_map/layers/outlook_layer.h"
#include "screens/radar_map/layers/places_layer.h"
#include "screens/radar_map/layers/report_layers.h"
#include "screens/radar_map/layers/station_layer.h"
#include "screens/radar_map/layers/storm_layers.h"
#include "screens/radar_map/layers/wind_barb_layer.h"
#include "screens/radar_map/layers/wind_layer.h"
#include "screens/radar_map/widgets/spotter_position_card.h"
#include "state/lsr_feed.h"
#include "state/radar_console.h"
#include "state/spotter_feeds.h"
#include "state/station_feed.h"
#include "state/storm_feed.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/goldens.h"
#include "support/lightning_broker.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/test_broker.h"
#include "support/test_publisher.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "theme/record_colors.h"
#include "theme/reduced_motion.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "theme/theme.h"
#include "widgets/tap_box.h"

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// Lies inside LayerFeeds::box(), so geometry placed near it falls within the bounds the feeds are
// loaded for.
const LatLng kCentre{41.1, -95.2};

// The size is in logical pixels and also becomes the size of the picture that draw() makes, so the
// default is an 800 by 500 image.
mapkit::Camera cameraAt(LatLng centre = kCentre, double zoom = 9, QSizeF size = {800, 500}) {
  return mapkit::Camera(centre, zoom, size);
}

// A point `dx`, `dy` pixels from the centre of `camera`.
LatLng offsetBy(const mapkit::Camera& camera, double dx, double dy) {
  // Lets the tests state distances in screen pixels, which is how taps and grouping are measured,
  // while the feeds still get coordinates. With the default size, an offset of 47, 0 is the point
  // under pixel 447, 250.
  const QPointF c(camera.size().width() / 2, camera.size().height() / 2);
  return camera.unproject(c + QPointF(dx, dy));
}

// Draws `layers` over a plain background with the real map painter and keeps the picture.
QImage draw(std::vector<mapkit::LayerPtr> layers, const mapkit::Camera& camera,
            const QString& grabName = {}) {
  mapkit::MapPainter painter;
  painter.setBackground(OvColors::well());
  painter.setCamera(camera);
  painter.setLayers(std::move(layers));
  // One image pixel for each camera pixel, so tests can read a pixel at the same coordinates they
  // projected.
  QImage image(camera.size().toSize(), QImage::Format_ARGB32_Premultiplied);
  painter.paint(image);
  // Without a name no file is written, so helper pictures that only serve a comparison leave
  // nothing in the build folder.
  if (!grabName.isEmpty())
    image.save(QStringLiteral(ORVANTA_BINARY_DIR "/map-layer-") + grabName +
               QStringLiteral(".png"));
  return image;
}

// How many pixels of `image` differ from the background.
int inked(const QImage& image) {
  // The alpha byte is masked off, so only a change of colour counts. The tests use the result as a
  // lower limit that proves something was drawn, not as an exact measure.
  const QRgb bg = OvColors::well().rgb();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != (bg & 0xFFFFFF)) ++n;
  return n;
}

// Unlike the JSON helper, this sets the content type and the raw body freely, which the photo test
// needs for images and broken answers.
FixtureResponse served(int status, QByteArray body, const char* type) {
  FixtureResponse r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = type;
  return r;
}

// The kind is written into the properties last, so it replaces any kind passed in with them.
json feature(const char* kind, json geometry, json props = json::object()) {
  props["kind"] = kind;
  return {{"type", "Feature"}, {"geometry", std::move(geometry)}, {"properties", std::move(props)}};
}

// GeoJSON puts longitude first, the reverse of LatLng. Starting from an explicit array keeps an
// empty list as [] instead of null, which the couplet without points relies on.
json lineOf(std::vector<LatLng> points, const char* type = "LineString") {
  json coords = json::array();
  for (LatLng p : points) coords.push_back({p.longitude, p.latitude});
  return {{"type", type}, {"coordinates", coords}};
}

// Nine points, the last equal to the first: a % 8 brings a = 8 back to angle 0, so the ring closes
// exactly and without rounding error. The factor 1.3 makes up for the shorter degree of longitude
// near 41 north, so a radius of 0.06 spans 0.078 in longitude and looks nearly round.
json ringOf(LatLng c, double r) {
  json coords = json::array();
  for (int a = 0; a <= 8; ++a) {
    const double t = (a % 8) / 8.0 * 2 * M_PI;
    coords.push_back({c.longitude + r * 1.3 * std::cos(t), c.latitude + r * std::sin(t)});
  }
  return {{"type", "Polygon"}, {"coordinates", json::array({coords})}};
}

// Feeds filled from answers served on loopback.
class LayerFeeds : public ::testing::Test {
 protected:
  // The server has to listen before its base URL is handed to the API. A test then goes one way:
  // serve() sets the answer, ovRunTask() runs the feed's load, and the layers are built from the
  // filled feed. The preferences live in memory, so nothing is carried over to another run.
  void SetUp() override {
    OvPrefs::setInstance(&prefs);
    ASSERT_TRUE(server.listen());
    api = std::make_unique<OvApi>(server.baseUrl());
  }
  // Clears the process-wide pointer while the member it points to still exists.
  void TearDown() override { OvPrefs::setInstance(nullptr); }
  // Replaces the answer at this path, so it must be called before the load that is meant to see
  // it.
  void serve(const QString& path, const json& body) {
    server.setResponse(path, FixtureResponse::json(QByteArray::fromStdString(body.dump())));
  }
  // The values run west, south, east, north.
  static LatLngBounds box() { return LatLngBounds{-96, 40.5, -94.5, 41.7}; }

  OvMemoryPrefs prefs;
  FixtureServer server;
  std::unique_ptr<OvApi> api;
};

}  // namespace

// ---- lightning ----

TEST(LightningLayer, PopsGlowsWhiteThenFades) {
  // The scale climbs from 0.4 to 1.5 at 315 ms, falls to 0.95 at 630 ms and ends at 1. The fall is
  // a straight line: at 400 ms it is 1.5 - 0.55 * 85 / 315, about 1.352. The rows at 359 and 361
  // ms sit on either side of the moment the intensity reaches 0.6, where white gives way to the
  // accent colours.
  const struct {
    qint64 ms;
    double scale;
    bool white;
  } pops[] = {{0, 0.4, true},       {200, 1.0978, true},  {315, 1.5, true},   {359, 1.4232, true},
              {361, 1.4197, false}, {400, 1.3517, false}, {630, 0.95, false}, {900, 1.0, false}};
  for (const auto& row : pops) {
    const FlashPop pop = flashPop(row.ms);
    EXPECT_NEAR(pop.scale, row.scale, 2e-3) << row.ms;
    EXPECT_EQ(pop.intensity > 0.6, row.white) << row.ms;
  }
  // Long after arrival the glow has to be exactly zero, not merely small.
  EXPECT_EQ(flashPop(5000).intensity, 0);

  const qint64 ttl = 600'000;
  // Opacity is one minus the age over the ttl, with a floor of 0.18: half the ttl gives 0.5, while
  // 599 s of 600 would give under 0.002 and is lifted to 0.18.
  EXPECT_NEAR(*flashOpacity(300'000, ttl), 0.5, 1e-9);
  EXPECT_NEAR(*flashOpacity(599'000, ttl), 0.18, 1e-9);
  EXPECT_NEAR(*flashOpacity(600'000, ttl), 0.18, 1e-9);  // at the ttl: still drawn
  // Past the ttl the answer is empty and not zero, which tells the caller to leave the flash out
  // altogether.
  EXPECT_FALSE(flashOpacity(601'000, ttl));
  // A negative age is held at full opacity; the plain formula would go above 1.
  EXPECT_EQ(*flashOpacity(-5'000, ttl), 1.0);  // stamped a little ahead
}

// Bolts of every size and opacity, settled and popping, some overlapping, look as they did
// when each flash's glow and bolt were two draws.
TEST(LightningLayer, BoltsLookAsTheirGlowAndBoltDrawnApart) {
  ovApplyTheme(ovTheme(OvPalette::dark));
  std::vector<BoltMark> marks;
  const double sizes[] = {11, 13.3, 14, 17.75, 22, 26};
  const double opacities[] = {1.0, 0.83, 0.6, 0.41, 0.18};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) {
      const QPointF at(30 + 45 * i, 30 + 45 * j);
      // The marks carry no flash, since the painter works from the numbers in the mark alone.
      // Scale 1 with intensity 0 is a bolt whose pop is over.
      marks.push_back({nullptr, at, sizes[i], 1, opacities[j], 0, false});
      // A weaker neighbour under the next one, overlapping it.
      if (j == 2) marks.push_back({nullptr, at + QPointF(9, 6), sizes[5 - i], 1, 0.5, 0, false});
    }
  // Popping: white at first, then the accent colours while the glyph still grows and shrinks.
  const qint64 arrivals[] = {0, 120, 300, 400, 700};
  // The first three arrivals are still above the 0.6 intensity and so white; those at 400 and 700
  // ms are in accent colours. White is derived from the intensity here by the same limit that the
  // pop test checks.
  for (int k = 0; k < 5; ++k) {
    const FlashPop pop = flashPop(arrivals[k]);
    marks.push_back({nullptr, QPointF(310, 30 + 45 * k), 20, pop.scale, 0.9, pop.intensity,
                     pop.intensity > 0.6});
  }
  QImage image(340, 250, QImage::Format_ARGB32_Premultiplied);
  image.fill(OvColors::well());
  _BoltPainter painter;
  {
    // The inner block ends the painter before the image is compared; a QPainter still active on an
    // image must not overlap with reading it.
    QPainter p(&image);
    painter.paint(p, marks);
  }
  compareWithGolden(image, QStringLiteral("lightning-bolts.png"), 4, 0);
  // Drawn again, from the kept images: the same picture.
  QImage again(image.size(), image.format());
  again.fill(OvColors::well());
  {
    QPainter p(&again);
    painter.paint(p, marks);
  }
  // Exact equality, with no tolerance: a bolt taken from the painter's kept images must not differ
  // by a single level from its first drawing.
  EXPECT_EQ(again, image);
}

class LightningLayerTest : public ::testing::Test {
 protected:
  // The broker has to be running before the endpoint is made from it, because the lightning feeds
  // find the broker through that endpoint.
  void SetUp() override {
    OvPrefs::setInstance(&prefs);
    ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
    endpoint.emplace(broker);
  }
  void TearDown() override { OvPrefs::setInstance(nullptr); }
  // The feed on `box`, subscribed, holding the flashes of `payload` (`count` of them).
  void fill(LightningFeed& feed, const GeoBounds& box, const QByteArray& payload, int count) {
    // Two kinds of time meet here. The connection and the messages run on real sockets and are
    // waited for, while the delay after a change of bounds runs on the fake clock and passes only
    // when advanced. The batch is published once the subscription stands. A failed ASSERT returns
    // from this helper only, and the calling test goes on.
    feed.setEnabled(true);
    feed.setBounds(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.connected(); }, 20000));
    clock.advance(LightningFeed::kDebounce);
    ASSERT_TRUE(waitLightningSubscribed(feed));
    OvTestPublisher publisher(broker);
    publisher.publish(topicUnder(feed.topics().constFirst()), payload);
    // The count is what the feed holds, which can be more than is drawn: the ordering test expects
    // four here and only three marks later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.flashCount() == count; }, 5000))
        << feed.flashCount();
  }
  // The values run west, south, east, north, 0.2 degrees each way from the centre.
  static GeoBounds boxAround(LatLng c) {
    return GeoBounds{c.longitude - 0.2, c.latitude - 0.2, c.longitude + 0.2, c.latitude + 0.2};
  }

  OvMemoryPrefs prefs;
  OvTestBroker broker;
  // Optional because it can only be made once the broker has started. Being declared after the
  // broker, it is destroyed before it.
  std::optional<OvBrokerEndpoint> endpoint;
  OvFakeClock clock;
};

TEST_F(LightningLayerTest, OrdersByEnergyFadesByAgeAndTapsTheNearest) {
  LightningFeed feed(600, 600s, clock);
  const mapkit::Camera camera = cameraAt(kCentre, 9, {600, 400});
  const OvInstant now = clock.now();
  const LatLng a = offsetBy(camera, 8, 0), b = offsetBy(camera, -12, 0);
  const LatLng old = offsetBy(camera, 100, 60), older = offsetBy(camera, -120, 60);
  // The batch is not in energy order and includes a flash one second past the 600 s ttl, so
  // neither the sorting nor the cut can pass by luck.
  fill(feed, boxAround(kCentre),
       flashBatch({flashAt(now - 10s, b.latitude, b.longitude, R"(,"energy_j":2e-12)"),
                   flashAt(now - 10s, a.latitude, a.longitude),
                   flashAt(now - 300s, old.latitude, old.longitude, R"(,"energy_j":1e-13)"),
                   flashAt(now - 601s, older.latitude, older.longitude)}),
       4);

  // Just arrived: white, popping; the strongest drawn last, the one past the ttl not at all.
  std::vector<BoltMark> marks = boltMarks(feed, camera, clock.now());
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_FALSE(marks[0].flash->energyJ);  // no energy: the weakest, 14 px
  EXPECT_EQ(marks[0].size, 14);
  EXPECT_EQ(*marks[2].flash->energyJ, 2e-12);
  EXPECT_TRUE(marks[0].white);
  // The pop runs from the flash's arrival, not from its own time: these flashes are at least 10 s
  // old and still start at 0.4.
  EXPECT_NEAR(marks[0].scale, 0.4, 1e-9);
  clock.advance(400ms);
  marks = boltMarks(feed, camera, clock.now());
  EXPECT_FALSE(marks[0].white);
  EXPECT_NEAR(marks[0].scale, 1.35, 0.01);
  // Now 1.4 s after arrival, beyond the whole pop, so each scale has to be exactly 1.
  clock.advance(1s);
  marks = boltMarks(feed, camera, clock.now());
  for (const BoltMark& m : marks) EXPECT_EQ(m.scale, 1.0);
  // Positions travel with four decimals: find each flash by its own stored point.
  const auto stored = [&](LatLng p) {
    // Matches within 0.0001 degrees, which covers the rounding to four decimals, and returns a
    // copy. A default flash comes back if none matches.
    for (const OvFlash& f : feed.flashes())
      if (std::abs(f.position.latitude - p.latitude) < 1e-4 &&
          std::abs(f.position.longitude - p.longitude) < 1e-4)
        return f;
    return OvFlash{};
  };
  const auto opacityOf = [&](LatLng p) {
    // An opacity of -1 means no mark was found, a value that no expected opacity can match.
    for (const BoltMark& m : marks)
      if (m.flash->key == stored(p).key) return m.opacity;
    return -1.0;
  };
  // The flash was 300 s old, and the clock has since moved by 0.4 s and 1 s: 1 - 301.4 / 600 is
  // about 0.498.
  EXPECT_NEAR(opacityOf(old), 1 - 301.4 / 600, 1e-3);

  // Taps: about 8 and 12 px from two flashes picks the 8 px one; at a flash's radius, none.
  const QPointF centre(300, 200);
  EXPECT_EQ(flashAt(feed, camera, centre)->key, stored(a).key);
  const QPointF bPoint = camera.project(stored(b).position);
  // The radius of a tap is 0.8 of the drawn size but at least 15 px. The strongest bolt is 26 px,
  // so its radius is 20.8. The tap goes to the left, away from the other flash, so that one cannot
  // answer in its place.
  const QPointF far = bPoint + QPointF(-std::max(15.0, 0.8 * 26), 0);
  EXPECT_FALSE(flashAt(feed, camera, far));
  // The radius itself is outside: a hundredth of a pixel closer and the tap hits.
  EXPECT_TRUE(flashAt(feed, camera, far + QPointF(0.01, 0)));

  // A grab with the glow in accent colours.
  auto layer = std::make_shared<LightningLayer>(&feed, clock);
  const QImage image = draw({layer}, camera, QStringLiteral("lightning"));
  EXPECT_GT(inked(image), 200);
  EXPECT_TRUE(layer->isAnimated());
}

TEST_F(LightningLayerTest, AFlashInsideAnAlertIsTheOnlyThingATapSelects) {
  FixtureServer server;
  ASSERT_TRUE(server.listen());
  RadarConsole console(clock, server.baseUrl());
  mapkit::MapController controller;
  ConsoleMap map(&console, &controller, nullptr, kCentre, 9, {}, {}, false);
  map.resize(600, 400);
  map.show();
  // The camera is read only once the map is ready, since the flash's position is worked out in
  // pixels from it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, 5000));
  const mapkit::Camera camera = controller.camera();
  const LatLng spot = offsetBy(camera, 10, 0);
  // Filled through the console's own feed, because that is the one the map's tap handler looks at.
  fill(*console.lightning(), boxAround(kCentre),
       flashBatch({flashAt(clock.now() - 5s, spot.latitude, spot.longitude)}), 1);
  OvAlert alert;
  alert.id = 7;
  alert.significance = QStringLiteral("W");
  // A rectangle around the map's centre, large enough to hold both the tapped point and the flash
  // 10 px to its right.
  alert.rings = {{{kCentre.latitude - 0.3, kCentre.longitude - 0.4},
                  {kCentre.latitude - 0.3, kCentre.longitude + 0.4},
                  {kCentre.latitude + 0.3, kCentre.longitude + 0.4},
                  {kCentre.latitude + 0.3, kCentre.longitude - 0.4}}};
  console.setAlerts({alert});
  // Shows that the alert would be picked at this point. Without this check, the empty selection
  // below could just mean that the tap missed the alert.
  ASSERT_EQ(console.picksAt(camera, {300, 200}).size(), 1u);
  map._onTap({300, 200});
  ASSERT_TRUE(console.strike());
  // The tolerance covers the four decimals in which positions travel.
  EXPECT_NEAR(console.strike()->position.longitude, spot.longitude, 1e-4);
  EXPECT_FALSE(console.selected());
  EXPECT_TRUE(console.picks().empty());
  console.dispose();
}

// ---- storms ----

TEST_F(LayerFeeds, StormLayersDrawEachShapeByItsRules) {
  StormFeed feed(api.get());
  feed.setEnabled(true);
  // An empty scan: six empty layers.
  std::vector<mapkit::LayerPtr> empty = StormLayers(feed, std::nullopt).layers();
  ASSERT_EQ(empty.size(), 6u);
  const StormLayers none(feed, std::nullopt);
  EXPECT_TRUE(none.cones()->polygons().empty());
  EXPECT_TRUE(none.cells()->polygons().empty());
  EXPECT_TRUE(none.couplets()->circles().empty());

  const LatLng c = kCentre, d{41.0, -95.5}, e{41.25, -94.9};
  // The three cells probe the severe limit: 70 is on it, 69.9 just below, and the third has no
  // probability at all. That third one also has an outline of just two points, too few to enclose
  // an area.
  json cell1 = {{"storm_id", 1},
                {"lat", c.latitude},
                {"lon", c.longitude},
                {"prob_tor", 57},
                {"prob_severe", 70}};
  json cell2 = {{"storm_id", 2}, {"lat", d.latitude}, {"lon", d.longitude}, {"prob_severe", 69.9}};
  json thin = {{"storm_id", 3}, {"lat", e.latitude}, {"lon", e.longitude}};
  // Besides the ordinary shapes, the collection holds a forecast of a single point that still has
  // ticks and a couplet with no points. Each must be dealt with by itself and without spoiling the
  // features around it.
  serve(QStringLiteral("/storms/active/geojson"),
        {{"type", "FeatureCollection"},
         {"features",
          json::array(
              {feature("cell", ringOf(c, 0.06), cell1), feature("cell", ringOf(d, 0.05), cell2),
               feature("cell", lineOf({e, {e.latitude + 0.02, e.longitude}}, "LineString"), thin),
               feature("cone", lineOf({c, {41.2, -94.8}, {41.25, -94.9}, c}, "LineString"),
                       {{"prob_tor", 57}}),
               feature("track", lineOf({{40.9, -95.6}, c}), {{"prob_tor", 57}}),
               feature("forecast-track", lineOf({{41.2, -94.95}}),
                       {{"prob_tor", 57},
                        {"ticks", json::array({{{"lat", 41.15}, {"lon", -95.05}, {"minutes", 15}},
                                               {{"lat", 41.2}, {"lon", -94.95}, {"minutes", 30}}})}}),
               feature("forecast-track", lineOf({d, {41.1, -95.3}}), {{"prob_tor", 4}}),
               feature("couplet", lineOf({{41.11, -95.18}, {41.2, -95.0}}, "LineString"),
                       {{"alerted", true}}),
               feature("couplet", lineOf({}, "LineString"))})}});
  ovRunTask(feed.load(box()));
  // The two-point cell is still part of the scan; it is the drawing that leaves it out.
  ASSERT_EQ(feed.scan().cells.size(), 3u) << feed.note().toStdString();

  // The second argument is the selected storm, here cell 1, which is what gives it the halo.
  const StormLayers layers(feed, 1);
  const auto cellLayer = layers.cells();  // held: the layer is made on each call
  const auto& cells = cellLayer->polygons();
  // Cell 1 (selected, severe 70): halo, casing, cell; cell 2 (69.9): casing, cell; the
  // two-point outline: nothing.
  ASSERT_EQ(cells.size(), 5u);
  // The widths build on the cell's own line. At 2.4 for the severe cell, the casing adds 2.6 to
  // make 5.0 and the halo adds 5.0 to make 7.4. The other cell has a line of 1.4 and so a casing
  // of 4.0. They come widest first, so that each lies under the next.
  EXPECT_EQ(cells[0].border.width, 7.4);
  EXPECT_EQ(cells[0].border.color.rgba(), 0xB8FFFFFF);
  EXPECT_EQ(cells[1].border.width, 5.0);
  EXPECT_EQ(cells[2].border.width, 2.4);
  EXPECT_NEAR(cells[2].fill.alphaF(), 0.3, 0.01);
  EXPECT_EQ(cells[3].border.width, 4.0);
  EXPECT_EQ(cells[4].border.width, 1.4);
  // Below the severe limit the fill drops from 0.3 to 0.12, even though 69.9 would round to 70.
  EXPECT_NEAR(cells[4].fill.alphaF(), 0.12, 0.01);
  EXPECT_EQ(cells[4].border.color.rgb(), torColor(0).rgb());  // no probability: the 0 % colour
  // The two-point cell is not hit either.
  const mapkit::Camera camera = cameraAt(kCentre, 8.5);
  RadarConsole console(OvClock::system(), server.baseUrl());
  EXPECT_TRUE(console.picksAt(camera, camera.project(e)).empty());
  console.dispose();

  // The one-point forecast draws its ticks only; a couplet with points circles its first.
  EXPECT_EQ(layers.forecasts()->polylines().size(), 1u);
  EXPECT_EQ(layers.forecasts()->polylines()[0].stroke.style, mapkit::LineStyle::Dotted);
  // Both ticks come from the forecast whose line is too short to draw, so ticks must not depend on
  // the line.
  EXPECT_EQ(layers.ticks()->circles().size(), 2u);
  EXPECT_EQ(layers.ticks()->circles()[0].radius, 2.6);
  ASSERT_EQ(layers.couplets()->circles().size(), 1u);
  EXPECT_EQ(layers.couplets()->circles()[0].centre, (LatLng{41.11, -95.18}));
  EXPECT_EQ(layers.couplets()->circles()[0].border.color, OvSignificance::warningInk());
  // The cone was served as a closed LineString and still comes out as a polygon.
  EXPECT_EQ(layers.cones()->polygons().size(), 1u);
  EXPECT_EQ(layers.tracks()->polylines().size(), 1u);
  EXPECT_GT(inked(draw(layers.layers(), camera, QStringLiteral("storms"))), 1000);
}

// ---- stations and barbs ----

TEST(StationLayer, GroupsByScreenDistanceAndShowsMeanAndCount) {
  const mapkit::Camera camera = cameraAt();
  // The offsets are pixels from the camera's centre, so the tables below read directly as screen
  // distances.
  const auto at = [&](const char* id, double dx, double dy, std::optional<double> t,
                      std::optional<double> water = std::nullopt) {
    OvStation s;
    s.stationId = QString::fromLatin1(id);
    s.position = offsetBy(camera, dx, dy);
    s.temperature = t;
    s.waterTemperature = water;
    return s;
  };
  // Two stations join when they are less than 48 px apart across and less than 28 px apart down,
  // and each direction is judged by itself: 47, 27 still joins although the straight distance is
  // about 54, while 48, 0 and 0, 28 do not.
  const struct {
    double dx, dy;
    size_t groups;
  } apart[] = {{47, 0, 1}, {0, 27, 1}, {47, 27, 1}, {48, 0, 2}, {0, 28, 2}};
  for (const auto& row : apart) {
    const auto groups =
        groupStations({at("a", 0, 0, 10), at("b", row.dx, row.dy, 12)}, camera, false);
    EXPECT_EQ(groups.size(), row.groups) << row.dx << " " << row.dy;
  }
  // The mean of 10 and 11 is 10.5 and shows as 11. The station without a temperature counts as a
  // member but must not pull the mean down as a zero would.
  const auto three = groupStations(
      {at("a", 0, 0, 10), at("b", 5, 5, 11), at("c", 10, 0, std::nullopt)}, camera, false);
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(stationBubbleText(three[0].value), "11");
  EXPECT_EQ(three[0].stations.size(), 3u);
  EXPECT_EQ(three[0].first.stationId, "a");
  EXPECT_EQ(stationBubbleText(std::nullopt), QStringLiteral("–"));
  // Halves round away from zero, so -2.5 becomes -3 and not -2.
  EXPECT_EQ(stationBubbleText(-2.5), "-3");
  // A buoy without water temperature shows its air; a land station never its water.
  EXPECT_EQ(*stationValue(at("b", 0, 0, 21, std::nullopt), true), 21);
  EXPECT_EQ(*stationValue(at("b", 0, 0, 21, 25), true), 25);
  EXPECT_EQ(*stationValue(at("l", 0, 0, 21, 25), false), 21);
  // NaN has to be treated as no value; let through, it would turn the mean of its whole group into
  // NaN.
  EXPECT_FALSE(stationValue(at("n", 0, 0, std::nan("")), false));
  // Ink by relative luminance.
  EXPECT_EQ(stationBubbleInk(QColor(216, 201, 74)).rgba(), 0xFF10131C);
  EXPECT_EQ(stationBubbleInk(QColor(74, 144, 217)), QColor(Qt::white));
  EXPECT_EQ(stationTempColor(std::nullopt, "C"), OvColors::neutral500());
}

TEST_F(LayerFeeds, StationBubblesTapTheGroupAndOutlineTheSelection) {
  StationFeed feed(api.get(), false);
  feed.setEnabled(true);
  const mapkit::Camera camera = cameraAt(kCentre, 9, {600, 400});
  json stations = json::array();
  const auto add = [&](const char* id, double dx, double dy, json t) {
    const LatLng p = offsetBy(camera, dx, dy);
    stations.push_back({{"station_id", id},
                        {"lat", p.latitude},
                        {"lon", p.longitude},
                        {"temperature", t},
                        {"source", "metar"}});
  };
  // A, B and C lie within 48 px across and 28 px down of each other and form one group; D, E and F
  // stand alone, which makes the four groups expected below.
  add("metar:A", 0, 0, 10);
  add("metar:B", 20, 10, 11);
  add("metar:C", 30, -5, nullptr);
  add("metar:D", -150, 80, 31);
  add("metar:E", 150, -90, nullptr);
  add("metar:F", 200, 100, -12);
  serve(QStringLiteral("/stations"),
        {{"stations", stations}, {"units", {{"fields", {{"temperature", {{"unit", "C"}}}}}}}});
  ovRunTask(feed.load(LatLngBounds{-96, 40.5, -94.5, 41.7}, 9));
  // The stations without a temperature are kept by the feed.
  ASSERT_EQ(feed.stations().size(), 6u);

  std::optional<QString> tapped;
  StationLayer layer(
      feed, [&](const StationGroup& g) { tapped = g.first.stationId; }, QStringLiteral("metar:B"),
      QStringLiteral("stations"));
  // No painter is involved yet, so the layer is given the camera by hand; its groups are made for
  // a camera.
  layer.cameraChanged(camera);
  ASSERT_EQ(layer.groups().size(), 4u);
  EXPECT_TRUE(layer.tap({303, 201}, camera));
  // The action receives the whole group, whose first station is A, even though B is the selected
  // one.
  EXPECT_EQ(tapped, "metar:A");
  // The nearest station on screen is about 94 px from this point.
  EXPECT_FALSE(layer.tap({500, 30}, camera));
  // The painter takes shared layers while the one above lives on the stack, so a second layer is
  // made for the picture. It has no tap action, which drawing does not need.
  auto shared = std::make_shared<StationLayer>(feed, nullptr, QStringLiteral("metar:B"),
                                               QStringLiteral("stations"));
  EXPECT_GT(inked(draw({shared}, camera, QStringLiteral("stations"))), 1500);
}

TEST(WindBarbLayer, TapsOnlyDrawnBarbsAndNeedsAGridForGridBarbs) {
  const mapkit::Camera camera = cameraAt(kCentre, 9, {600, 400});
  std::vector<OvStation> stations;
  std::vector<BarbPoint> points;
  const auto add = [&](double dx, double dy, double kt, long long priority) {
    OvStation s;
    s.stationId = QStringLiteral("metar:K%1").arg(stations.size());
    s.position = offsetBy(camera, dx, dy);
    // Knots to metres per second, so 25 kt is stored as about 12.9.
    const double ms = kt * 0.514444;
    // The last value is the station's index in the list. It is taken before the station is
    // appended, so the two stay in step, and barbStationAt() can lead from a barb back to its
    // station.
    points.push_back(
        BarbPoint{s.position.latitude, s.position.longitude, 0, -ms, priority, stations.size()});
    stations.push_back(s);
  };
  add(0, 0, 25, 1);      // drawn
  add(20, 0, 15, 2);     // within 44 px of the first: thinned
  add(-150, 60, 55, 1);  // drawn, a pennant
  const QPointF foot(300, 200);
  // A tap 17 px beside the barb's foot still counts as a hit.
  const auto hit = barbStationAt(points, stations, camera, foot + QPointF(-17, 0));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->stationId, "metar:K0");
  EXPECT_FALSE(barbStationAt(points, stations, camera, foot + QPointF(20 + 17.5, 0)));
  const QImage image =
      draw({std::make_shared<WindBarbLayer>(points)}, camera, QStringLiteral("barbs"));
  EXPECT_GT(inked(image), 150);

  // The flow works in the map's own pixels, so its view has to carry over the camera's size, zoom
  // and pixel origin unchanged.
  const WindView view = windViewOf(camera);
  EXPECT_EQ(view.width, 600);
  EXPECT_EQ(view.zoom, 9);
  EXPECT_EQ(view.originX, camera.pixelOrigin().x());
}

// ---- wind flow ----

TEST(WindLayer, FollowsTheLifecycleAndReducedMotion) {
  const QByteArray text = readFixture(QStringLiteral("obsfield/wind.json"));
  ASSERT_FALSE(text.isEmpty());
  std::optional<WindGrid> parsed = parseWindGrid(text);
  ASSERT_TRUE(parsed);
  const WindGridPtr grid = std::make_shared<const WindGrid>(std::move(*parsed));
  OvAppLifecycle lifecycle;
  mapkit::MapPainter painter;
  const mapkit::Camera camera = cameraAt(LatLng{39, -97}, 5, {1280, 720});
  painter.setCamera(camera);
  // The lifecycle is passed by pointer and must outlive the layer's use of it; with a null one, as
  // further down, the flow runs without watching any.
  auto layer = std::make_shared<WindLayer>(grid, &lifecycle, QStringLiteral("wind/flow"), 7);
  painter.setLayers({layer});
  // The number of particles depends on the size of the map: 2000 here, 150 on the 200 by 200 map
  // below.
  EXPECT_EQ(layer->particles().count(), 2000);
  EXPECT_TRUE(layer->running());
  EXPECT_TRUE(painter.wantsFrames());
  // The frame times are made up, so the number of steps does not depend on how fast the machine
  // is. These are 126 frames over two seconds.
  for (qint64 t = 1000; t <= 3000; t += 16) painter.tick(t);
  // A step at most every 33 ms: every third frame of a 16 ms clock.
  EXPECT_GT(layer->steps(), 35);
  // With 16 ms frames, 32 ms is still too soon and the step falls on 48 ms, which gives about 42
  // steps. The upper limit is what a step exactly every 33 ms would give: 60 + 1.
  EXPECT_LE(layer->steps(), 2000 / 33 + 1);
  QImage flow(1280, 720, QImage::Format_ARGB32_Premultiplied);
  painter.paint(flow);
  flow.save(QStringLiteral(ORVANTA_BINARY_DIR "/map-layer-wind-flow.png"));
  EXPECT_GT(inked(flow), 2000);

  // Hidden: the clock stops; shown: it starts again and its first step is short.
  lifecycle.setState(OvAppLifecycleState::hidden);
  EXPECT_FALSE(layer->running());
  EXPECT_FALSE(painter.wantsFrames());
  // Remembered because the counter runs on across the pause and is not reset.
  const int before = layer->steps();
  lifecycle.setState(OvAppLifecycleState::resumed);
  EXPECT_TRUE(layer->running());
  // The frame clock jumps from 3 s to 60 s. If the pause counted as elapsed time, the first step
  // would throw the particles 57 s ahead; lastDt() has to stay within 0.1 s.
  for (qint64 t = 60000; t <= 60100; t += 16) painter.tick(t);
  EXPECT_GT(layer->steps(), before);
  EXPECT_LE(layer->lastDt(), 0.1);

  // Reduced motion: no frames, still arrows at 1.3 px.
  OvReducedMotion::setEnabled(true);
  // The switch acts on the layer already held by the painter, so nothing has to be rebuilt when
  // the setting changes.
  EXPECT_TRUE(layer->still());
  EXPECT_FALSE(layer->running());
  EXPECT_FALSE(painter.wantsFrames());
  int segments = 0;
  // The segments are filed by band and level, so an empty drawing shows only in the sum over both.
  for (int b = 0; b < WindSegments::kBands; ++b)
    for (int l = 0; l < WindSegments::kLevels; ++l) segments += layer->segments().count(b, l);
  EXPECT_GT(segments, 0);
  QImage still(1280, 720, QImage::Format_ARGB32_Premultiplied);
  painter.paint(still);
  still.save(QStringLiteral(ORVANTA_BINARY_DIR "/map-layer-wind-still.png"));
  // The setting is shared by the whole process and has to be off again before other tests run.
  OvReducedMotion::setEnabled(false);
  EXPECT_TRUE(layer->running());

  // A small map keeps 150 particles; no grid, no frames.
  mapkit::MapPainter small;
  small.setCamera(cameraAt(LatLng{39, -97}, 5, {200, 200}));
  auto smallLayer = std::make_shared<WindLayer>(grid, nullptr);
  small.setLayers({smallLayer});
  EXPECT_EQ(smallLayer->particles().count(), 150);
  auto none = std::make_shared<WindLayer>(nullptr, nullptr);
  small.setLayers({none});
  // Without a grid there is nothing to move, so the layer must not ask for frames.
  EXPECT_FALSE(none->running());
}

// The trails' own rasteriser against the raster engine drawing the same segments: random
// lengths and angles at sub-pixel places, some crossing the edges, some of no length. (The
// engine drops the partial end row of a line within 1.7 degrees of upright; ours keeps it, so
// those are left out.)
TEST(WindLayer, TrailsMatchThePaintEngine) {
  // A fixed seed, so a failure shows up again with the same segments.
  std::mt19937 random(44);
  // The picture is 320 by 220, while the starts range from -20 to 340 across and, after the factor
  // 0.7, from -14 to 238 down. Some segments therefore begin outside and cross an edge.
  std::uniform_real_distribution<float> along(-20.f, 340.f), step(-30.f, 30.f);
  std::uniform_int_distribution<int> band(0, WindSegments::kBands - 1), level(0, 3), kind(0, 9);
  WindSegments segments;
  for (int i = 0; i < 3000; ++i) {
    const float x = along(random), y = along(random) * 0.7f;
    // Mostly short steps as trails have, a few long ones, a few of no length.
    const float k = kind(random) < 7 ? 0.1f : kind(random) < 9 ? 1.f : 0.f;
    const float dx = step(random) * k, dy = step(random) * k;
    // 0.03 is the sine of about 1.7 degrees, the angle named above. Segments of no length have no
    // direction and pass through.
    if (k > 0 && std::abs(dx) < 0.03f * std::hypot(dx, dy)) continue;
    segments.add(band(random), level(random), x, y, x + dx, y + dy);
  }
  for (const qreal dpr : {1.0, 2.0}) {
    for (const bool light : {false, true}) {
      // The image grows with the ratio while the segments stay in logical units, so at 2.0 the
      // same picture covers 640 by 440 pixels.
      QImage engine(QSize(320, 220) * dpr, QImage::Format_ARGB32_Premultiplied);
      engine.setDevicePixelRatio(dpr);
      engine.fill(Qt::transparent);
      {
        QPainter p(&engine);
        p.setRenderHint(QPainter::Antialiasing);
        paintWindSegments(p, segments, false, light);
      }
      QImage own(engine.size(), QImage::Format_ARGB32_Premultiplied);
      own.setDevicePixelRatio(dpr);
      // Starts from opaque red, unlike the transparent engine image, so any pixel the rasteriser
      // fails to clear shows up as a large difference.
      own.fill(Qt::red);
      WindTrails().paint(own, segments, light);
      // Cleared first: no red survives.
      int worst = 0, far = 0, ink = 0;
      for (int y = 0; y < own.height(); ++y) {
        // Both images have the same premultiplied format and size, so their rows can be compared
        // word by word.
        const auto* a = reinterpret_cast<const QRgb*>(engine.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(own.constScanLine(y));
        for (int x = 0; x < own.width(); ++x) {
          // The largest difference over the four channels, so an error in one channel is not
          // averaged away.
          const int d = std::max(
              {std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
               std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
          worst = std::max(worst, d);
          // Adds one for each pixel more than two levels off; the limit below allows these on
          // under one in a hundred inked pixels.
          far += d > 2;
          ink += qAlpha(b[x]) > 0;
        }
      }
      // Near the image's edges and on near-level lines the engine's own clipping and
      // fixed-point steps put it a few levels off; elsewhere one or two at most.
      EXPECT_LE(worst, 6) << "dpr " << dpr << " light " << light;
      EXPECT_LT(far, ink / 100) << "dpr " << dpr << " light " << light;
      // Guards against two empty pictures agreeing: at ratio 1 at least 17,600 of the 70,400
      // pixels must carry ink.
      EXPECT_GT(ink, own.width() * own.height() / 4);
    }
  }
}

// Trails kept from step to step against trails drawn afresh from the same segments: what a
// segment keeps while it stays put must never outlive a move, a respawn or a pan.
TEST(WindLayer, KeptTrailsMatchFreshOnes) {
  std::optional<WindGrid> parsed = parseWindGrid(readFixture(QStringLiteral("obsfield/wind.json")));
  ASSERT_TRUE(parsed);
  const auto grid = std::make_shared<const WindGrid>(std::move(*parsed));
  const mapkit::Camera camera = cameraAt(LatLng{39, -97}, 5, {640, 420});
  WindParticles particles(5);
  particles.setGrid(grid);
  WindView view = windViewOf(camera);
  particles.setView(view);
  WindSegments segments;
  // One instance lives through all 90 steps, so whatever it keeps about a segment has the chance
  // to go stale. The fresh instance further down has nothing to remember.
  WindTrails kept;
  QImage image(640, 420, QImage::Format_ARGB32_Premultiplied);
  for (int step = 1; step <= 90; ++step) {
    if (step == 60) {
      // Half a pixel is part of the pan on purpose of the check: the segments land at new
      // sub-pixel places, so shapes kept from before the pan cannot simply be shifted.
      view.originX += 3.5;
      particles.setView(view);
    }
    // Each seventh step is a long one of 0.1 s, which moves the particles three times as far as
    // the usual thirtieth of a second.
    particles.step(step % 7 ? 1.0 / 30 : 0.1);
    particles.paintInto(segments);
    // Painted on each step even though only some are compared, because what is kept builds up from
    // one painting to the next.
    kept.paint(image, segments, false);
    // The pictures are compared at steps 15, 30, 45, 60, 75 and 90, so one comparison falls right
    // after the pan.
    if (step % 15 != 0 && step != 60) continue;
    QImage fresh(image.size(), QImage::Format_ARGB32_Premultiplied);
    WindTrails().paint(fresh, segments, false);
    // Must match to the last bit: kept and fresh trails come from the same rasteriser, so there is
    // no rounding to excuse a difference.
    ASSERT_EQ(image, fresh) << "step " << step;
  }
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y)) > 0;
  // Makes sure the equal pictures were not empty ones.
  EXPECT_GT(ink, 2000);
}

// ---- outlook ----

TEST(OutlookLayer, FillsOutlinesAndHatchesWithTheFallbacks) {
  OvOutlookArea fillOnly;
  fillOnly.fill = QColor(0x11, 0x22, 0x33);
  OvOutlookArea neither;
  // An area without a stroke colour is outlined in its fill colour; with neither colour given,
  // both fall back to the same grey.
  EXPECT_EQ(OutlookLayer::strokeOf(fillOnly), QColor(0x11, 0x22, 0x33));
  EXPECT_EQ(OutlookLayer::fillOf(neither).rgba(), 0xFF7A8B96);
  EXPECT_EQ(OutlookLayer::strokeOf(neither).rgba(), 0xFF7A8B96);

  const mapkit::Camera camera = cameraAt(LatLng{38, -97}, 5, {400, 300});
  const auto square = [&](double x0, double y0, double x1, double y1) {
    // Built from pixel corners, so the expected places below can be read as picture coordinates.
    // The first point is not repeated at the end.
    return std::vector<LatLng>{camera.unproject({x0, y0}), camera.unproject({x1, y0}),
                               camera.unproject({x1, y1}), camera.unproject({x0, y1})};
  };
  OvOutlookArea significant;
  significant.fill = QColor(0xE6, 0x73, 0x73);
  significant.significant = true;
  // The outer square runs from 40 to 200 and its hole from 90 to 150, so 120, 120 is in the middle
  // of the hole.
  significant.polygons = {{square(40, 40, 200, 200), {square(90, 90, 150, 150)}}};
  const QImage hatched = draw({std::make_shared<OutlookLayer>(std::vector{significant})}, camera,
                              QStringLiteral("outlook-hatched"));
  // The hole stays clear, the area gets no fill: the background shows between the lines.
  EXPECT_EQ(hatched.pixel(120, 120), OvColors::well().rgb());
  int clear = 0;
  // Row 60 from x = 50 to 79 lies inside the area and above the hole. Over these 30 pixels there
  // must be both bare background and dark hatch lines; a solid fill would leave no clear pixel.
  for (int x = 50; x < 80; ++x) clear += hatched.pixel(x, 60) == OvColors::well().rgb();
  EXPECT_GT(clear, 5);
  int dark = 0;
  for (int x = 50; x < 80; ++x) dark += qRed(hatched.pixel(x, 60)) < 40;
  EXPECT_GT(dark, 3);

  // A box touching the left edge from outside is not drawn.
  OvOutlookArea outside = neither;
  // Its right side lies exactly on x = 0, so touching the view does not count as overlapping it.
  outside.polygons = {{square(-100, 50, 0, 150), {}}};
  EXPECT_EQ(inked(draw({std::make_shared<OutlookLayer>(std::vector{outside})}, camera)), 0);
  OvOutlookArea plain = fillOnly;
  // The same box reaching 60 px into the view is drawn, which shows that the empty picture above
  // is due to the position and not to the missing colours.
  plain.polygons = {{square(-100, 50, 60, 150), {}}};
  const QImage filled = draw({std::make_shared<OutlookLayer>(std::vector{plain})}, camera);
  EXPECT_NE(filled.pixel(30, 100), OvColors::well().rgb());
}

// ---- reports and spotters ----

TEST_F(LayerFeeds, ReportLayersRaysBandsCapsAndTaps) {
  SpotterReportFeed reports(api.get());
  reports.setEnabled(true);
  json items = json::array();
  // Trust and plausibility are left out of the answer when null, so the feed meets a missing field
  // and not a null one. The coordinates are the same for each report, and only the stated distance
  // differs.
  const auto report = [&](const char* ref, double km, json trust, json plausible) {
    json r = {{"ref", ref},
              {"event_type", "hail"},
              {"occurred_at", "2024-05-01T11:50:00Z"},
              {"event_lat", 41.1},
              {"event_lon", -95.2},
              {"spotter_lat", 41.12},
              {"spotter_lon", -95.22},
              {"distance_km", km}};
    if (!trust.is_null()) r["reporter_trust"] = trust;
    if (!plausible.is_null()) r["plausibility"] = plausible;
    items.push_back(r);
  };
  report("near", 0.2, 80, 74);
  report("far", 0.25, 80, nullptr);
  serve(QStringLiteral("/spotter/reports"), items);
  ovRunTask(reports.load(box()));
  ASSERT_EQ(reports.reports().size(), 2u);
  EXPECT_EQ(reports.reports()[0].band(), SpotterBand::medium);
  // A trust of 80 is not enough by itself: without a plausibility the report falls to the low
  // band.
  EXPECT_EQ(reports.reports()[1].band(), SpotterBand::low);
  std::optional<QString> chosen;
  const SpotterReportLayers layers(
      reports, [&](const OvSpotterReport& r) { chosen = r.ref; }, QStringLiteral("far"));
  // The two reports share their end points, so the stated distance decides: 0.25 km gets a ray and
  // an origin, 0.2 km does not.
  ASSERT_EQ(layers.rays()->polylines().size(), 1u);
  // The ray starts at the spotter and leads to the event, not the other way round.
  EXPECT_EQ(layers.rays()->polylines()[0].points.front(), (LatLng{41.12, -95.22}));
  EXPECT_EQ(layers.origins()->circles().size(), 1u);
  auto markers = layers.markers();
  ASSERT_EQ(markers->markers().size(), 2u);
  const mapkit::Camera camera = cameraAt(kCentre, 11, {400, 300});
  // The tap is 9 px off in both directions, so the marker answers over an area and not just at its
  // point.
  EXPECT_TRUE(markers->tap(camera.project({41.1, -95.2}) + QPointF(9, 9), camera));
  EXPECT_EQ(chosen, "far");  // the topmost of the two at one point

  LsrFeed lsr(api.get());
  lsr.setEnabled(true);
  json many = json::array();
  // The reports are spread over a grid of 20 latitudes by 13 longitudes; i / 20 is a whole-number
  // division and runs from 0 to 12.
  for (int i = 0; i < 260; ++i)
    many.push_back({{"id", i + 1},
                    {"valid_at", "2024-05-01T11:00:00Z"},
                    {"event", "HAIL"},
                    {"category", "hail"},
                    {"office", "DMX"},
                    {"lat", 41.0 + (i % 20) * 0.01},
                    {"lon", -95.4 + (i / 20) * 0.02}});
  serve(QStringLiteral("/lsr/reports"), many);
  ovRunTask(lsr.load(box()));
  ASSERT_EQ(lsr.reports().size(), 260u);
  const LsrLayers storm(lsr, nullptr, 5);
  // The cap is applied when the markers are made: the feed still holds all 260 reports.
  EXPECT_EQ(storm.markers()->markers().size(), 250u);
  EXPECT_TRUE(storm.markers()->markers()[0].label.startsWith("NWS storm report: "));
  // With no action passed in, the marker's own action stays empty, so it does not swallow taps.
  EXPECT_FALSE(storm.markers()->markers()[0].onTap);
  std::vector<mapkit::LayerPtr> all = layers.layers();
  all.push_back(LsrLayers(lsr, nullptr, 5).markers());
  EXPECT_GT(
      inked(draw(all, cameraAt(LatLng{41.1, -95.2}, 9, {600, 400}), QStringLiteral("reports"))),
      2000);
}

TEST_F(LayerFeeds, SpotterPhotosLoadOrFallBackToInitials) {
  // A JPEG, a 404, garbage and an image declaring more than 4,096 px.
  QImage photo(40, 40, QImage::Format_RGB32);
  photo.fill(QColor(200, 60, 60));
  QByteArray jpeg;
  QBuffer out(&jpeg);
  out.open(QIODevice::WriteOnly);
  photo.save(&out, "JPEG");
  // One pixel over the limit in width and only two high, so the file is small and must be turned
  // down for its dimensions, not for its length.
  QImage huge(4097, 2, QImage::Format_RGB32);
  huge.fill(Qt::white);
  QByteArray hugePng;
  QBuffer out2(&hugePng);
  out2.open(QIODevice::WriteOnly);
  huge.save(&out2, "PNG");
  server.setResponse(QStringLiteral("/a.jpg"), served(200, jpeg, "image/jpeg"));
  server.setResponse(QStringLiteral("/b.jpg"), served(404, "no", "text/plain"));
  server.setResponse(QStringLiteral("/c.jpg"), served(200, "garbage", "image/jpeg"));
  server.setResponse(QStringLiteral("/d.png"), served(200, hugePng, "image/png"));
  server.setResponse(
      QStringLiteral("/e.jpg"),
      served(200, QByteArray(OvSpotterPhotos::kMaxBytes + 10, 'x'), "image/jpeg"));
  // The capture starts before the requests, so no failure message is missed.
  OvLogCapture log;
  OvSpotterPhotos photos;
  const QString base = server.baseUrl();
  for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.png", "/e.jpg"})
    photos.request(base + QLatin1String(name));
  // The five downloads run side by side and may end in any order, so the wait is for none of them
  // to be pending.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.png", "/e.jpg"})
          if (photos.pending(base + QLatin1String(name))) return false;
        return true;
      },
      10000));
  ASSERT_TRUE(photos.photo(base + "/a.jpg"));
  EXPECT_EQ(photos.photo(base + "/a.jpg")->size(), QSize(40, 40));
  for (const char* name : {"/b.jpg", "/c.jpg", "/d.png", "/e.jpg"}) {
    // A failed photo is both absent and marked as failed, which lets a caller tell it from one
    // still loading.
    EXPECT_FALSE(photos.photo(base + QLatin1String(name))) << name;
    EXPECT_TRUE(photos.failed(base + QLatin1String(name))) << name;
  }
  EXPECT_FALSE(log.matching(QStringLiteral("Spotter photo failed: HTTP 404")).isEmpty());
  EXPECT_FALSE(log.matching(QStringLiteral("Spotter photo failed: image of 4097 x 2 is too large"))
                   .isEmpty());
  // Asked again: nothing more is fetched.
  const int served = int(server.requests().size());
  photos.request(base + "/a.jpg");
  photos.request(base + "/b.jpg");
  QTest::qWait(50);
  EXPECT_EQ(int(server.requests().size()), served);

  // The badge: the photo in the circle, or the initials.
  OvSpotterPosition withPhoto;
  withPhoto.handle = QStringLiteral("storm_chaser");
  withPhoto.position = kCentre;
  withPhoto.photoUrl = base + "/a.jpg";
  OvSpotterPosition failed = withPhoto;
  failed.photoUrl = base + "/b.jpg";
  failed.position = LatLng{41.1, -95.17};
  OvSpotterPosition dot = withPhoto;
  dot.photoUrl.reset();
  dot.position = LatLng{41.1, -95.23};
  QImage badge(34, 34, QImage::Format_ARGB32_Premultiplied);
  badge.fill(Qt::black);
  {
    QPainter p(&badge);
    // The centre pixel must show the photo's red. JPEG does not keep colours exactly, so the
    // checks are limits and not equalities.
    paintSpotterPositionMark(p, withPhoto, false, photos.photo(base + "/a.jpg"));
  }
  EXPECT_GT(qRed(badge.pixel(17, 17)), 150);
  EXPECT_LT(qGreen(badge.pixel(17, 17)), 100);
  badge.fill(Qt::black);
  {
    QPainter p(&badge);
    // A null photo is how a failed or unfinished download reaches the painter.
    paintSpotterPositionMark(p, failed, false, nullptr);
  }
  EXPECT_LT(qRed(badge.pixel(17, 17)), 100);  // the well and the green initials
  EXPECT_TRUE(sameSpotterPosition(withPhoto, OvSpotterPosition(withPhoto)));
  EXPECT_FALSE(sameSpotterPosition(withPhoto, failed));

  // The card: who, when, and a close that clears the selection.
  bool closed = false;
  OvFakeClock clock;
  // Three minutes before the fake clock's present, which the card words as the last 5 min. The
  // card gets the same clock, so the text cannot drift with real time.
  withPhoto.lastSeen = clock.now() - 3min;
  SpotterPositionCard card(
      withPhoto, [&] { closed = true; }, 314, &photos, clock);
  card.resize(card.sizeHint());
  EXPECT_EQ(card.width(), 314);
  EXPECT_EQ(card.whoLabel()->text(), "storm_chaser");
  EXPECT_EQ(card.seenLabel()->text(), "Seen in the last 5 min");
  card.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/map-layer-spotter-card.png"));
  // The card does not clear the selection itself; it runs the action it was given.
  card.closeButton()->click();
  EXPECT_TRUE(closed);
}

// ---- layers handed in again ----

// The radar map keeps the layers it builds and may hand the same one in again after the live
// layer under its key adopted it: the live one keeps the data (and the tap action) and draws
// as a layer made from that data alone, for each of the radar map's kinds that adopt.
TEST_F(LayerFeeds, ALayerHandedInAgainLeavesTheLiveOneItsData) {
  const mapkit::Camera camera = cameraAt(kCentre, 9, {600, 400});
  // The first feed is never loaded and stands for the empty layer, while the second is filled
  // below.
  StationFeed before(api.get(), false), after(api.get(), false);
  json stations = json::array();
  for (int i = 0; i < 3; ++i) {
    // The stations are 150 px apart across, so each stays a group of its own and the count is
    // three.
    const LatLng p = offsetBy(camera, -150 + 150 * i, 40 * i - 40);
    stations.push_back({{"station_id", QStringLiteral("metar:K%1").arg(i).toStdString()},
                        {"lat", p.latitude},
                        {"lon", p.longitude},
                        {"temperature", 10 + 5 * i},
                        {"source", "metar"}});
  }
  serve(QStringLiteral("/stations"),
        {{"stations", stations}, {"units", {{"fields", {{"temperature", {{"unit", "C"}}}}}}}});
  after.setEnabled(true);
  ovRunTask(after.load(box(), 9));
  ASSERT_EQ(after.stations().size(), 3u);
  std::optional<QString> tapped;
  // Both feeds give a layer with the same key, which is what lets the painter match the new layer
  // with the live one.
  const auto station = [&](const StationFeed& feed) {
    return std::make_shared<StationLayer>(
        feed, [&](const StationGroup& g) { tapped = g.first.stationId; }, std::nullopt,
        QStringLiteral("stations"));
  };
  std::vector<BarbPoint> barbs;
  for (int i = 0; i < 3; ++i) {
    const LatLng p = offsetBy(camera, -150 + 150 * i, 0);
    barbs.push_back(BarbPoint{p.latitude, p.longitude, 0, -13, 1, std::nullopt});
  }
  OvOutlookArea area;
  area.fill = QColor(0xE6, 0x73, 0x73);
  area.polygons = {
      {{offsetBy(camera, -100, -80), offsetBy(camera, 100, -80), offsetBy(camera, 0, 80)}, {}}};
  SavedLocation place;
  place.id = 1;
  place.name = QStringLiteral("Ames");
  place.position = offsetBy(camera, 60, 60);

  // Each row makes its layer empty or filled and counts what it holds, so one loop can put the
  // different kinds through the same steps.
  const struct {
    const char* kind;
    std::function<mapkit::LayerPtr(bool filled)> make;
    std::function<size_t(mapkit::Layer&)> count;
  } kinds[] = {
      {"stations", [&](bool filled) { return station(filled ? after : before); },
       [&](mapkit::Layer& l) { return static_cast<StationLayer&>(l).groups().size(); }},
      {"station barbs",
       [&](bool filled) {
         return std::make_shared<WindBarbLayer>(filled ? barbs : std::vector<BarbPoint>{});
       },
       [](mapkit::Layer& l) { return static_cast<WindBarbLayer&>(l).points().size(); }},
      {"outlook",
       [&](bool filled) {
         return std::make_shared<OutlookLayer>(filled ? std::vector{area}
                                                      : std::vector<OvOutlookArea>{});
       },
       [](mapkit::Layer& l) { return static_cast<OutlookLayer&>(l).areas().size(); }},
      {"places",
       [&](bool filled) {
         return std::make_shared<PlacesLayer>(filled ? std::vector{place}
                                                     : std::vector<SavedLocation>{});
       },
       [](mapkit::Layer& l) { return static_cast<PlacesLayer&>(l).markers().size(); }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    mapkit::MapPainter painter;
    painter.setBackground(OvColors::well());
    painter.setCamera(camera);
    const mapkit::LayerPtr live = k.make(false), newer = k.make(true);
    // The empty layer goes live first. The next call lets it adopt the filled one, and the two
    // after that hand in the same object again. If adopting had moved the data out of that object,
    // a repeat would pass its emptied state on to the live layer.
    painter.setLayers({live});
    painter.setLayers({newer});
    painter.setLayers({newer});
    painter.setLayers({newer});
    // The painter must still hold the first object, otherwise the test would only show that layers
    // get replaced.
    ASSERT_EQ(painter.layer(live->key()), live.get());
    // Made new and never adopted from, so it gives the picture and the count the live layer has to
    // match.
    const mapkit::LayerPtr alone = k.make(true);
    const QImage expected = draw({alone}, camera);
    // Rules out a match between two empty layers.
    EXPECT_GT(k.count(*alone), 0u);
    EXPECT_EQ(k.count(*live), k.count(*alone));
    QImage image(camera.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    painter.paint(image);
    EXPECT_GT(inked(image), 100);
    EXPECT_EQ(image, expected);
  }
  // The stations' tap action stayed with them.
  const mapkit::LayerPtr live = station(before), newer = station(after);
  mapkit::MapPainter painter;
  painter.setCamera(camera);
  // The tap action refers to the same variable in both layers, so this checks that an action is
  // still there after the second handover.
  for (const auto& l : {live, newer, newer}) painter.setLayers({l});
  // The middle station, at the centre of the view, whose id ends in 1.
  EXPECT_TRUE(painter.tap(camera.project(after.stations()[1].position)));
  EXPECT_EQ(tapped, "metar:K1");

  // The flow keeps the grid it adopted, lightning the feed.
  std::optional<WindGrid> parsed = parseWindGrid(readFixture(QStringLiteral("obsfield/wind.json")));
  ASSERT_TRUE(parsed);
  const WindGridPtr grid = std::make_shared<const WindGrid>(std::move(*parsed));
  LightningFeed feed;
  // Both live layers start without their source, so a grid or feed found in them afterwards can
  // only have come from the layers handed in later.
  const auto flow = std::make_shared<WindLayer>(nullptr, nullptr);
  const auto newerFlow = std::make_shared<WindLayer>(grid, nullptr);
  const auto bolts = std::make_shared<LightningLayer>(nullptr);
  const auto newerBolts = std::make_shared<LightningLayer>(&feed);
  mapkit::MapPainter held;
  held.setCamera(camera);
  held.setLayers({flow, bolts});
  // The first pass adopts and the second repeats the same objects, as in the loop above.
  for (int i = 0; i < 2; ++i) held.setLayers({newerFlow, newerBolts});
  ASSERT_EQ(held.layer(flow->key()), flow.get());
  ASSERT_EQ(held.layer(bolts->key()), bolts.get());
  EXPECT_EQ(flow->grid(), grid);
  EXPECT_EQ(bolts->feed(), &feed);
}

// ---- places ----

TEST(PlacesLayer, PinsSavedPlacesWithElidedNamesAndTakesNoTaps) {
  SavedLocation home;
  home.id = 1;
  home.name = QStringLiteral("Norman");
  home.position = LatLng{35.22, -97.44};
  SavedLocation far = home;
  far.id = 2;
  far.name = QStringLiteral("A very long place name that runs well past the label's width");
  far.position = LatLng{35.4, -97.2};
  const PlacePin pin(far.name);
  EXPECT_TRUE(pin.shownName().endsWith(QChar(0x2026)));
  // Measured in the serif label font, since the limit is a width in pixels and not a number of
  // letters.
  EXPECT_LE(QFontMetricsF(OvTextStyle{{OvText::kSerif}, 14, 600, 0, 1.3, QColor(), false}.font())
                .horizontalAdvance(pin.shownName()),
            150.5);
  EXPECT_EQ(PlacePin(home.name).shownName(), "Norman");
  // The tip is on the place.
  const QRectF tip = _pin().boundingRect();
  // The pin's lowest point, shifted to where it is drawn, has to meet the lower half of the
  // marker's box at its edge within 0.6 px; otherwise the tip would point beside the place.
  EXPECT_NEAR(tip.bottom() + PlacePin::kPinAt.y(), PlacePin::kBox.height() / 2 - 0.5, 0.6);

  auto layer = std::make_shared<PlacesLayer>(std::vector{home, far});
  ASSERT_EQ(layer->markers().size(), 2u);
  EXPECT_EQ(layer->markers()[0].label, "Saved place: Norman");
  const mapkit::Camera camera = cameraAt(LatLng{35.3, -97.3}, 9, {600, 400});
  // Even a tap right on the place is let through, so what lies beneath a pin can still be reached.
  EXPECT_FALSE(layer->takesTapAt(camera.project(home.position), camera));
  EXPECT_GT(inked(draw({layer}, camera, QStringLiteral("places"))), 1000);
  // An empty list gives a valid layer without markers.
  EXPECT_EQ(PlacesLayer({}).markers().size(), 0u);
}
