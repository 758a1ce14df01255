// The basemap: its source, the themes per brightness with their caches and failure rule,
// the generated road overlay, and our two style documents.
#include "theme/basemap.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/endpoints.h"
#include "theme/colors.h"

using namespace mapkit;
using nlohmann::json;

namespace {

// Runs the event loop until the future finishes, for at most 10 s. A timeout and a future that
// ends without a result both give nullptr, but only the timeout also records a test failure, so a
// test that expects nullptr still tells a failed load from a hung one.
BasemapTheme wait(QFuture<BasemapTheme> f) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.isFinished(); }, 10000));
  return f.isFinished() && f.resultCount() > 0 ? f.resultAt(0) : nullptr;
}

// The basemap's themes, load count and asset paths are static state, so each test resets them on
// both sides. Counts such as assetLoads() can then be asserted as absolute numbers, whatever ran
// before. The palette is global too and goes back to dark.
class BasemapTest : public ::testing::Test {
 protected:
  void SetUp() override { Basemap::resetForTests(); }
  void TearDown() override {
    Basemap::resetForTests();
    OvColors::setCurrent(OvPalette::dark);
  }
};

// The pointer belongs to the theme and is valid only while the theme lives; nullptr means that no
// layer has the id.
const StyleLayer* layerById(const Theme& t, const std::string& id) {
  for (const auto& l : t.layers())
    if (l->id == id) return l.get();
  return nullptr;
}

}  // namespace

TEST_F(BasemapTest, SourceSet) {
  const BasemapSource s = Basemap::providers();
  EXPECT_EQ(s.id, "ovbase");
  EXPECT_TRUE(s.urlTemplate.endsWith("/orvanta-basemap/{z}/{x}/{y}.mvt"))
      << s.urlTemplate.toStdString();
  // The address must come from the endpoints in force, not from a constant of its own.
  EXPECT_TRUE(s.urlTemplate.startsWith(OvEndpoints::current().basemap));
  EXPECT_EQ(s.minZoom, 1);
  EXPECT_EQ(s.maxZoom, 13);
  EXPECT_EQ(s.tileOffset, 0);
  EXPECT_TRUE(s.vector);
  const auto o = s.layerOptions();
  EXPECT_EQ(o.sourceId, "ovbase");
  // The tile zoom is clamped to the source's range: 17.4 lies above 13 and asks for 13, 0.2 lies
  // below 1 and asks for 1.
  EXPECT_EQ(VectorTileLayer::tileZoomAt(17.4, o.minNativeZoom, o.maxNativeZoom), 13);
  EXPECT_EQ(VectorTileLayer::tileZoomAt(0.2, o.minNativeZoom, o.maxNativeZoom), 1);
}

TEST_F(BasemapTest, GeneratedRoadStyleGoldenValues) {
  // The comparison ignores the order of keys within an object, but the order of the layers array
  // counts, because it is the drawing order: minor roads first, highways last.
  const json dark = Basemap::roadStyle(OvBrightness::dark);
  const json expected = json::parse(R"({
    "id": "ov-roads-dark", "version": 8,
    "layers": [
      {"id": "ov_roads_minor_road", "type": "line", "source": "ovbase", "source-layer": "roads",
       "minzoom": 12, "filter": ["==", "kind", "minor_road"],
       "paint": {"line-color": "#d8d8d8", "line-opacity": 0.25,
                 "line-width": ["interpolate", ["linear"], ["zoom"], 12, 0.5, 16, 1.5]}},
      {"id": "ov_roads_major_road", "type": "line", "source": "ovbase", "source-layer": "roads",
       "minzoom": 8, "filter": ["==", "kind", "major_road"],
       "paint": {"line-color": "#d8d8d8", "line-opacity": 0.35,
                 "line-width": ["interpolate", ["linear"], ["zoom"], 8, 0.5, 12, 1, 16, 2]}},
      {"id": "ov_roads_highway", "type": "line", "source": "ovbase", "source-layer": "roads",
       "minzoom": 5, "filter": ["==", "kind", "highway"],
       "paint": {"line-color": "#d8d8d8", "line-opacity": 0.5,
                 "line-width": ["interpolate", ["linear"], ["zoom"], 5, 0.6, 9, 1, 13, 2]}}
    ]})");
  EXPECT_EQ(dark, expected) << dark.dump(1);
  // The layers name the source "ovbase" only by id, the same id that providers() gives, and the
  // document brings no source definition of its own.
  EXPECT_FALSE(dark.contains("sources"));
  const json light = Basemap::roadStyle(OvBrightness::light);
  EXPECT_EQ(light["id"], "ov-roads-light");
  // Of the paint, only the colour is checked for light; the zoom stops and opacities are pinned by
  // the dark document above.
  for (const auto& l : light["layers"]) EXPECT_EQ(l["paint"]["line-color"], "#3c3c3c");
}

TEST_F(BasemapTest, DarkRoadOverlayDrawsHighwaysFromZoomFive) {
  const BasemapTheme roads = wait(Basemap::roadThemeFuture(OvBrightness::dark));
  ASSERT_TRUE(roads);
  EXPECT_EQ(roads->id(), "ov-roads-dark");
  ASSERT_EQ(roads->layers().size(), 3u);
  EXPECT_EQ(roads->layers()[2]->id, "ov_roads_highway");  // drawn on top
  const StyleLayer& hw = *roads->layers()[2];
  // minzoom is inclusive: with 5 the layer is hidden at 4.9 and shown at exactly 5.
  EXPECT_FALSE(hw.showsAt(4.9));
  EXPECT_TRUE(hw.showsAt(5));
  // A hand-made feature, enough for the filter to read. Tags are pairs of indexes into the layer's
  // keys and values, so {0, 0} means keys[0] = values[0], that is kind = "highway". A second
  // property would need another pair.
  MvtLayer layer;
  layer.keys = {"kind"};
  MvtValue kind;
  kind.string = "highway";
  layer.values = {kind};
  MvtFeature f;
  f.tags = {0, 0};
  f.type = MvtGeomType::LineString;
  // Evaluates one paint property for this feature. The context takes pointers to the locals above,
  // so they must outlive each call.
  auto at = [&](const char* prop, double zoom) {
    return hw.paintProperty(prop)->eval({zoom, &layer, &f});
  };
  EXPECT_TRUE(hw.filter->eval({5, &layer, &f}).truthy());
  EXPECT_EQ(at("line-color", 5).color, QColor("#d8d8d8"));
  EXPECT_DOUBLE_EQ(at("line-opacity", 5).number, 0.5);
  EXPECT_DOUBLE_EQ(at("line-width", 5).number, 0.6);
  EXPECT_DOUBLE_EQ(at("line-width", 9).number, 1);
  EXPECT_DOUBLE_EQ(at("line-width", 13).number, 2);
  // Past the last stop the width holds: the stops are 5 to 0.6, 9 to 1 and 13 to 2, so 17 still
  // gives 2 and is not extrapolated.
  EXPECT_DOUBLE_EQ(at("line-width", 17).number, 2);
}

TEST_F(BasemapTest, SimultaneousGroundRequestsLoadTheAssetOnce) {
  OvColors::setCurrent(OvPalette::dark);
  // The three requests are made back to back with no event loop in between, so the later ones have
  // to join the load begun by the first.
  auto a = Basemap::groundTheme();
  auto b = Basemap::groundTheme();
  auto fa = Basemap::groundThemeFuture(OvBrightness::dark);
  // Checked before waiting, so a second load cannot hide behind a cache that was filled in the
  // meantime.
  EXPECT_EQ(Basemap::assetLoads(), 1);
  const BasemapTheme ground = wait(fa);
  ASSERT_TRUE(ground);
  EXPECT_EQ(ground->id(), "protomaps-black-dark-ground");
  EXPECT_EQ(wait(Basemap::groundThemeFuture(OvBrightness::dark)), ground);  // the same cut
  // Ground and labels split the document by layer kind: symbol layers go to the labels, the others
  // to the ground. Weather can then be drawn between the two.
  for (const auto& l : ground->layers()) EXPECT_NE(l->kind, StyleLayerKind::Symbol);
  const BasemapTheme labels = wait(Basemap::labelThemeFuture(OvBrightness::dark));
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->id(), "protomaps-black-dark-labels");
  EXPECT_FALSE(labels->layers().empty());
  for (const auto& l : labels->layers()) EXPECT_EQ(l->kind, StyleLayerKind::Symbol);
  const BasemapTheme full = wait(Basemap::themeFuture(OvBrightness::dark));
  // Together with the kind checks above, the equal sum shows that no layer is lost or doubled by
  // the split.
  EXPECT_EQ(full->layers().size(), ground->layers().size() + labels->layers().size());
  EXPECT_EQ(Basemap::assetLoads(), 1);
}

// A map asks for its three cuts in one go, before the document has been read: each
// one finishes.
TEST_F(BasemapTest, TheThreeCutsAskedTogetherAllFinish) {
  for (OvBrightness b : {OvBrightness::dark, OvBrightness::light}) {
    // All three futures are taken before the first wait, since waiting in between would let the
    // load finish and the later requests would meet a ready document.
    const auto ground = Basemap::groundThemeFuture(b);
    const auto labels = Basemap::labelThemeFuture(b);
    const auto roads = Basemap::roadThemeFuture(b);
    EXPECT_TRUE(wait(ground));
    EXPECT_TRUE(wait(labels));
    EXPECT_TRUE(wait(roads));
  }
}

TEST_F(BasemapTest, PaletteSwitchLoadsEachBrightnessOnce) {
  OvColors::setCurrent(OvPalette::dark);
  auto dark = Basemap::themeFuture(OvBrightness::dark);
  ASSERT_TRUE(wait(dark));
  OvColors::setCurrent(OvPalette::light);
  // The brightness is read from the current palette, so this asks for light only because the
  // palette was switched on the line above.
  auto light = Basemap::labelThemeFuture(OvColors::current().brightness);
  const BasemapTheme lightLabels = wait(light);
  ASSERT_TRUE(lightLabels);
  EXPECT_EQ(lightLabels->id(), "protomaps-white-light-labels");
  OvColors::setCurrent(OvPalette::dark);
  // Back on dark, the request must give the very theme of the first one. The old future is already
  // finished, so waiting on it again just returns its stored result.
  EXPECT_EQ(wait(Basemap::themeFuture(OvColors::current().brightness)), wait(dark));
  // One load for each brightness; the return to dark adds none.
  EXPECT_EQ(Basemap::assetLoads(), 2);
}

TEST_F(BasemapTest, ABrokenAssetKeepsFailingForItsBrightness) {
  QTemporaryDir dir;
  // Three ways to fail: no file, JSON cut off in the middle, and valid JSON whose top level is an
  // array. A null QByteArray stands for the missing file, which is why isNull() is asked below and
  // not isEmpty().
  const struct {
    const char* name;
    QByteArray body;  // null: no file at all
  } cases[] = {{"missing", QByteArray()},
               {"not-json", "{ \"version\": 8, "},
               {"not-an-object", "[1, 2, 3]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The failure is kept per brightness, so without this reset the second case would get the
    // first one's failure and its own file would go unread.
    Basemap::resetForTests();
    const QString path = dir.filePath(c.name);
    if (!c.body.isNull()) {
      // The file lives only in this block, so its destructor flushes and closes it before the
      // basemap reads the path.
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.body);
    }
    Basemap::setAssetPathForTests(OvBrightness::light, path);
    EXPECT_EQ(wait(Basemap::themeFuture(OvBrightness::light)), nullptr);
    EXPECT_EQ(wait(Basemap::groundThemeFuture(OvBrightness::light)), nullptr);
    EXPECT_EQ(wait(Basemap::labelThemeFuture(OvBrightness::light)), nullptr);
    // The road style is generated, yet its theme fails along with the asset, so a map of this
    // brightness gets no cut at all.
    EXPECT_EQ(wait(Basemap::roadThemeFuture(OvBrightness::light)), nullptr);
    EXPECT_EQ(wait(Basemap::themeFuture(OvBrightness::light)), nullptr);
    EXPECT_EQ(Basemap::assetLoads(), 1);  // the failure is kept, not retried
    // Must follow the count above, as loading the dark asset raises it to 2.
    EXPECT_TRUE(wait(Basemap::themeFuture(OvBrightness::dark)));  // the other one is fine
  }
}

TEST_F(BasemapTest, OurStyleDocuments) {
  for (OvBrightness b : {OvBrightness::light, OvBrightness::dark}) {
    // Reads the document straight from its path, past the theme caches, so that the parser's
    // warnings can be looked at.
    QFile f(Basemap::assetPath(b));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const json doc = json::parse(f.readAll().toStdString());
    EXPECT_EQ(doc["version"], 8);
    const Theme theme = readStyle(doc);
    EXPECT_TRUE(theme.warnings.isEmpty()) << theme.warnings.join("; ").toStdString();
    // The source layers that a style may draw from. A layer naming another one fails here instead
    // of silently drawing nothing.
    const std::set<std::string> schema{"earth",      "water",  "landuse",  "roads",
                                       "boundaries", "places", "buildings"};
    for (const auto& l : theme.layers()) {
      SCOPED_TRACE(l->id);
      EXPECT_NE(l->kind, StyleLayerKind::Unsupported);
      // A background layer fills the view and has no source, so the source checks below do not
      // apply to it.
      if (l->kind == StyleLayerKind::Background) continue;
      EXPECT_EQ(l->source, "ovbase");
      EXPECT_TRUE(schema.count(l->sourceLayer));
      // Texts only in symbol layers, which the label theme keeps.
      EXPECT_EQ(l->layoutProperty("text-field") != nullptr, l->kind == StyleLayerKind::Symbol);
    }
    for (const char* id : {"earth", "water", "roads_highway", "boundaries_country",
                           "places_locality", "places_region"})
      EXPECT_TRUE(layerById(theme, id)) << id;
  }
}

// ---- the basemap on a map, from the recorded world's tiles over the loopback fixture server

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include "fixture_folder.h"
#include "fixture_server.h"
#include "mapkit/map_view.h"
#include "mapkit/shape_layers.h"
#include "support/recorded_world.h"
#include "theme/fonts.h"

namespace {

// Fetches tiles over real HTTP and counts the requests. Replies under way are kept by id, so that
// a tile no longer wanted can be cancelled.
class LoopbackFetcher : public TileFetcher {
 public:
  quint64 fetch(const QUrl& url, Done done) override {
    ++requests;
    QNetworkReply* reply = _nam.get(QNetworkRequest(url));
    const quint64 id = _next++;
    _replies.insert(id, reply);
    // The reply is also the context object, so the connection ends with it. The id is dropped
    // before done runs, which makes a cancel() from inside the callback find nothing to do.
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, id, reply, done] {
      _replies.remove(id);
      reply->deleteLater();
      TileResponse r;
      if (reply->error() != QNetworkReply::NoError)
        r.error = reply->errorString();
      else
        r.body = reply->readAll();
      done(r);
    });
    return id;
  }
  void cancel(quint64 id) override {
    // An id that is unknown, finished or already cancelled gives a null pointer, so a late or
    // repeated cancel does nothing.
    if (auto r = _replies.take(id)) {
      // abort() emits finished, so the signal has to be disconnected first; otherwise a cancelled
      // tile would still reach done, as an error.
      r->disconnect();
      r->abort();
      r->deleteLater();
    }
  }
  // Counts each request when it starts, including those cancelled later.
  int requests = 0;

 private:
  QNetworkAccessManager _nam;
  quint64 _next = 1;
  QHash<quint64, QPointer<QNetworkReply>> _replies;
};

struct Shot {
  OvBrightness brightness;
  double zoom;
  LatLng centre;
};

}  // namespace

TEST_F(BasemapTest, UnitedStatesScreenshotsWithWeatherBetweenGroundAndLabels) {
  // The labels need the fonts before any text is measured and placed.
  ovLoadFonts();
  FixtureServer server;
  ASSERT_TRUE(server.listen());
  ASSERT_GT(ovLoadRecordedWorld(server), 0);
  BasemapSource source = Basemap::providers();
  // Only the address is replaced; the id and the zoom range stay those of the real source.
  source.urlTemplate = server.baseUrl() + "/orvanta-basemap/{z}/{x}/{y}.mvt";
  auto fetcher = std::make_shared<LoopbackFetcher>();
  // One fetcher and one cache serve all layers and all shots. The cache is declared outside the
  // loop because the layers hold its address and must be gone before it is.
  TileCache cache(64 << 20);
  for (const Shot& shot :
       {Shot{OvBrightness::light, 4, {38.5, -96.5}}, Shot{OvBrightness::dark, 4, {38.5, -96.5}},
        Shot{OvBrightness::light, 8, {35.4, -97.5}}, Shot{OvBrightness::dark, 8, {35.4, -97.5}}}) {
    SCOPED_TRACE(shot.zoom);
    const auto options = source.layerOptions();
    auto ground = std::make_shared<VectorTileLayer>(
        "ground", options, wait(Basemap::groundThemeFuture(shot.brightness)), fetcher, &cache);
    auto roads = std::make_shared<VectorTileLayer>(
        "roads", options, wait(Basemap::roadThemeFuture(shot.brightness)), fetcher, &cache);
    auto labels = std::make_shared<VectorTileLayer>(
        "labels", options, wait(Basemap::labelThemeFuture(shot.brightness)), fetcher, &cache);
    ASSERT_TRUE(ground->theme() && roads->theme() && labels->theme());
    ground->setBand(Band::Below);
    // Roads and weather share a band, and the roads come after the weather in the list given to
    // setLayers, so they stay visible over the box.
    roads->setBand(Band::Weather);
    labels->setBand(Band::Above);
    // A stand-in for the weather: a translucent box over the middle of the view.
    const double d = shot.zoom > 6 ? 0.6 : 6;
    mapkit::Polygon box;
    // The box is 2d high and 4d wide in degrees. At zoom 4, d is 6 and it spans latitudes 32.5 to
    // 44.5 and longitudes -108.5 to -84.5; at zoom 8, d is 0.6 and it spans 34.8 to 36 and -98.7
    // to -96.3.
    box.outer = {{shot.centre.latitude - d, shot.centre.longitude - 2 * d},
                 {shot.centre.latitude + d, shot.centre.longitude - 2 * d},
                 {shot.centre.latitude + d, shot.centre.longitude + 2 * d},
                 {shot.centre.latitude - d, shot.centre.longitude + 2 * d}};
    box.fill = QColor(40, 200, 90, 150);
    box.border.color = QColor(20, 140, 60);
    auto weather = std::make_shared<PolygonLayer>(std::vector<mapkit::Polygon>{box}, "weather");
    weather->setBand(Band::Weather);

    // Declared before the view, which holds its address, so it is destroyed after it.
    MapController controller(shot.centre, shot.zoom);
    MapView view(&controller);
    view.resize(1024, 640);
    view.setLayers({ground, weather, roads, labels});
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }));
    // The tile count guards against a ground layer that reports itself settled while it has no
    // tiles yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return ground->tileCount() > 0 && ground->isSettled() && labels->isSettled() &&
                 roads->isSettled();
        },
        15000));
    const QImage image = view.grab().toImage();
    EXPECT_GT(labels->placedLabels().size(), 3u);
    // The picture is for looking at; no reference image is compared. The zoom is printed without
    // decimals, so 4 ends the name in z4.
    image.save(QStringLiteral(ORVANTA_BINARY_DIR "/basemap-%1-z%2.png")
                   .arg(Basemap::brightnessName(shot.brightness))
                   .arg(shot.zoom));
  }
  // Three layers over one source share each tile's request.
  EXPECT_LT(fetcher->requests, 200);
}
