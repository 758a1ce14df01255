// The recorded world's tiles, drawn on request: radar from the recorded Level II where each
// radar observed it, the basemap from the atlas packages for any tile to zoom 13, observation
// fields from the recorded stations.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QImage>
#include <cmath>

#include "core/http.h"
#include "data/obs_field.h"
#include "mapkit/geo.h"
#include "mapkit/vector_tile.h"
#include "support/recorded_world.h"

namespace {

class WorldTiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    QStringList warnings;
    ASSERT_GT(ovLoadRecordedWorld(server, &warnings), 0);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
  }

  OvHttpResponse get(const QString& path) {
    OvHttp http(server.baseUrl());
    return QCoro::waitFor(http.get(path));
  }

  // The path of the tile holding a point at zoom z.
  static QString tileAt(const QString& prefix, int z, double lat, double lon, const char* ext) {
    const QPointF u = mapkit::mercator::toUnit({lat, lon});
    const double n = std::exp2(z);
    return QStringLiteral("%1/%2/%3/%4.%5")
        .arg(prefix)
        .arg(z)
        .arg(int(u.x() * n))
        .arg(int(u.y() * n))
        .arg(QLatin1String(ext));
  }

  FixtureServer server;
};

// Drawn pixels of a 256 by 256 radar tile; -1 for anything else.
int echoes(const QByteArray& png) {
  const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
  if (image.size() != QSize(256, 256)) return -1;
  int drawn = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
  return drawn;
}

TEST_F(WorldTiles, RadarShowsTheRecordedEchoesWhereTheRadarsSawThemAndNothingElse) {
  struct Case {
    const char* what;
    const char* path;
    bool drawn;
  };
  // KLOT's recorded chunks hold a sector south-east of the radar (41.60 N, 88.08 W); TORD's
  // volume echoes around O'Hare; KTLX's clear-air volume a little clutter near the radar.
  const Case cases[] = {
      {"mosaic over Chicago at zoom 7", "/n0q/7/32/47.png", true},
      {"mosaic south-east of it", "/n0q/7/33/48.png", true},
      {"mosaic over Chicago at zoom 12", "/n0q/12/1050/1522.png", true},
      {"KLOT at zoom 8 (its own tile)", "/n0b/klot/8/65/95.png", true},
      {"KLOT south-east of the radar", "/n0b/klot/8/66/96.png", true},
      {"KLOT north-west of the radar, outside the recorded sector", "/n0b/klot/8/64/94.png", false},
      {"TORD", "/tr0/tord/9/131/190.png", true},
      {"KTLX", "/n0b/ktlx/8/58/101.png", true},
      {"a catalogue radar without a recording", "/n0b/kdmx/7/30/47.png", false},
      // Where the old made-up cells were: southwest Iowa, Alabama, Washington.
      {"mosaic over Iowa", "/n0q/7/30/47.png", false},
      {"mosaic over Alabama", "/n0q/7/33/52.png", false},
      {"mosaic over Washington", "/n0q/6/10/22.png", false},
      {"the whole world at zoom 0", "/n0q/0/0/0.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OvHttpResponse r = get(QString::fromLatin1(c.path));
    ASSERT_EQ(r.status, 200);
    const int drawn = echoes(r.body);
    ASSERT_GE(drawn, 0) << "a 256 by 256 PNG";
    if (c.drawn)
      EXPECT_GT(drawn, 0);
    else
      EXPECT_EQ(drawn, 0);
  }
  // Every frame of a loop shows the same recorded scan.
  EXPECT_EQ(get("/n0q/7/32/47.png?s=1001").body, get("/n0q/7/32/47.png?s=1000").body);
}

TEST_F(WorldTiles, RadarAnswersNotFoundOutsideTheCatalogueAndTheZooms) {
  for (const char* path : {
           "/n0q/13/2100/3044.png",    // tiles exist to zoom 12
           "/n0q/7/128/47.png",        // past the zoom's grid
           "/n0q/7/32/47.jpg",         //
           "/n0q/7/32/-1.png",         //
           "/n0x/7/32/47.png",         // no such product
           "/n0b/kxyz/8/65/95.png",    // no such radar
           "/n0b/tord/9/131/190.png",  // a terminal radar under a NEXRAD product
           "/tr0/klot/8/65/95.png",    // and the other way round
       }) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(QString::fromLatin1(path)).status, 404);
  }
}

TEST_F(WorldTiles, BasemapHasLandAndBordersWhereverTheMapGoes) {
  struct Case {
    const char* what;
    double lat, lon;
    int z;
    bool borders;  // state or county lines cross the tile
  };
  const Case cases[] = {
      {"Chicago", 41.88, -87.63, 7, true},
      {"Chicago", 41.88, -87.63, 10, false},
      {"Indianapolis", 39.77, -86.16, 7, true},
      {"Indianapolis", 39.77, -86.16, 10, true},
      {"Orlando", 28.54, -81.38, 7, true},
      {"Orlando", 28.54, -81.38, 10, true},
      {"Norman", 35.22, -97.44, 13, false},
      {"North America", 40, -100, 3, true},
      {"Indiana's west border", 40.4, -87.53, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at zoom " + std::to_string(c.z));
    const OvHttpResponse r = get(tileAt("/orvanta-basemap", c.z, c.lat, c.lon, "mvt"));
    ASSERT_EQ(r.status, 200);
    const mapkit::MvtDecodeResult decoded = mapkit::decodeMvt(r.body);
    ASSERT_TRUE(decoded.tile) << decoded.error.toStdString();
    EXPECT_TRUE(decoded.warnings.isEmpty());
    const mapkit::MvtLayer* earth = decoded.tile->layer("earth");
    ASSERT_TRUE(earth);
    ASSERT_FALSE(earth->features.empty());
    EXPECT_EQ(earth->features[0].type, mapkit::MvtGeomType::Polygon);
    // State lines from zoom 3, county lines from 7.
    const mapkit::MvtLayer* borders = decoded.tile->layer("boundaries");
    EXPECT_EQ(borders && !borders->features.empty(), c.borders);
  }

  // Chicago's name at zoom 7; open sea has no land; past zoom 13 the map enlarges 13.
  const mapkit::MvtDecodeResult chicago =
      mapkit::decodeMvt(get(tileAt("/orvanta-basemap", 7, 41.88, -87.63, "mvt")).body);
  ASSERT_TRUE(chicago.tile && chicago.tile->layer("places"));
  const mapkit::MvtLayer& places = *chicago.tile->layer("places");
  bool named = false;
  for (const mapkit::MvtFeature& f : places.features)
    if (const mapkit::MvtValue* name = places.property(f, "name"))
      named |= name->string == "Chicago";
  EXPECT_TRUE(named);
  const OvHttpResponse sea = get(tileAt("/orvanta-basemap", 7, 30, -150, "mvt"));
  ASSERT_EQ(sea.status, 200);
  const mapkit::MvtDecodeResult open = mapkit::decodeMvt(sea.body);
  ASSERT_TRUE(open.tile);
  EXPECT_FALSE(open.tile->layer("earth"));
  EXPECT_EQ(get(tileAt("/orvanta-basemap", 14, 35.22, -97.44, "mvt")).status, 404);
}

// Whether `c` lies on the ramp of `stops` (on a segment between two stops, within rounding).
bool onRamp(QRgb c, const std::vector<ObsFieldStop>& stops) {
  const auto near = [](double a, double b) { return std::abs(a - b) <= 1.5; };
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const QRgb a = stops[i].color, b = stops[std::min(i + 1, stops.size() - 1)].color;
    // The fraction along the segment from its widest channel, then every channel checked.
    const int spans[3] = {qRed(b) - qRed(a), qGreen(b) - qGreen(a), qBlue(b) - qBlue(a)};
    const int widest = int(std::max_element(spans, spans + 3, [](int x, int y) {
                         return std::abs(x) < std::abs(y);
                       }) - spans);
    const int from[3] = {qRed(a), qGreen(a), qBlue(a)}, at[3] = {qRed(c), qGreen(c), qBlue(c)};
    const double t = spans[widest] ? double(at[widest] - from[widest]) / spans[widest] : 0;
    if (t < -0.01 || t > 1.01) continue;
    if (near(at[0], from[0] + t * spans[0]) && near(at[1], from[1] + t * spans[1]) &&
        near(at[2], from[2] + t * spans[2]))
      return true;
  }
  return false;
}

TEST_F(WorldTiles, ObservationFieldsAreDrawnNearTheStationsThatCarryThem) {
  const OvHttpResponse answer = get("/obsfield/manifest.json");
  ASSERT_EQ(answer.status, 200);
  const std::optional<ObsFieldManifest> manifest =
      ObsFieldManifest::fromJson(nlohmann::json::parse(answer.body.toStdString()));
  ASSERT_TRUE(manifest);
  const ObsFieldEntry* temperature = manifest->field("temperature");
  ASSERT_TRUE(temperature);
  // Its counts are the stations the tiles come from: all twelve report a temperature, none rain.
  EXPECT_EQ(temperature->stations, 12);
  EXPECT_EQ(manifest->field("rain_1h")->stations, 0);

  struct Case {
    const char* what;
    const char* path;
    const ObsFieldEntry* entry;  // none: transparent
  };
  const Case cases[] = {
      {"Red Oak and four stations", "/obsfield/temperature/5/7/11.png", temperature},
      {"Red Oak at the deepest zoom", "/obsfield/temperature/7/30/47.png", temperature},
      {"the underlay over Iowa", "/obsfield/temperature-world/4/3/5.png", temperature},
      {"the Fort Lauderdale stations", "/obsfield/pressure/6/17/27.png",
       manifest->field("pressure")},
      {"far from any station", "/obsfield/temperature/5/5/12.png", nullptr},
      {"a field no station carries", "/obsfield/rain_1h/5/7/11.png", nullptr},
      {"the underlay far from any", "/obsfield/temperature-world/3/4/2.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OvHttpResponse r = get(QString::fromLatin1(c.path) + "?t=" + manifest->cycle);
    ASSERT_EQ(r.status, 200);
    const QImage tile = QImage::fromData(r.body, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(tile.size(), QSize(256, 256));
    int drawn = 0, offRamp = 0, seeThrough = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const QRgb p = tile.pixel(x, y);
        if (qAlpha(p) == 0) continue;
        ++drawn;
        seeThrough += qAlpha(p) != 255;  // the app applies the opacity
        offRamp += c.entry && !onRamp(p, c.entry->stops);
      }
    if (!c.entry) {
      EXPECT_EQ(drawn, 0);
      continue;
    }
    EXPECT_GT(drawn, 500);
    EXPECT_LT(drawn, 256 * 256) << "transparent beyond the stations' reach";
    EXPECT_EQ(seeThrough, 0);
    EXPECT_EQ(offRamp, 0);
  }
  // Iowa's afternoon reads 21 to 28 degrees: between the 20 and 30 degree stops' colours.
  const QImage iowa = QImage::fromData(get("/obsfield/temperature/5/7/11.png").body, "PNG");
  int outside = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const QRgb p = iowa.pixel(x, y);
      outside += qAlpha(p) && (qRed(p) <= 220 || qRed(p) >= 235);
    }
  EXPECT_EQ(outside, 0);
}

TEST_F(WorldTiles, ObservationFieldsAnswerNotFoundOutsideTheManifest) {
  for (const char* path : {
           "/obsfield/humidity/5/7/11.png",          // no such field
           "/obsfield/rainfall/5/7/11.png",          // a layer key, not a field key
           "/obsfield/temperature/8/60/94.png",      // beyond the native zooms
           "/obsfield/temperature/2/0/1.png",        //
           "/obsfield/temperature-world/6/15/23.png",  // beyond the underlay's
           "/obsfield/temperature/5/7/11.jpg",       //
       }) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(QString::fromLatin1(path)).status, 404);
  }
}

}  // namespace
