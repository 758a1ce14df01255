// The radar console's layer switches against the loopback backend: the remembered layer set
// in table order and its restoring, the extra steps of the switches, the wind-station rule,
// the wind choices, the manifest-gated getters and the pane texts.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "data/level2/sites.h"
#include "data/saved_locations.h"
#include "fixture_server.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/run_task.h"
#include "support/saved_places.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

mapkit::Camera iowa(double zoom = 9) { return {LatLng{42, -93.5}, zoom, QSizeF(1000, 800)}; }

OvStation stationAt(const char* id, double lat, double lon, bool buoy = false) {
  OvStation s;
  s.stationId = QString::fromLatin1(id);
  s.position = LatLng{lat, lon};
  if (buoy) s.waveHeight = 1.5;
  return s;
}

class RadarLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // A real file stands behind the preferences here, so a second console can read back what the
    // first one has written.
    ini = std::make_unique<OvIniPrefs>(dir.filePath("prefs.ini"));
    OvPrefs::setInstance(ini.get());
    ASSERT_TRUE(server.listen());
    server.setResponse("/alerts/in-bounds",
                       FixtureResponse::json(R"({"type":"FeatureCollection","features":[]})"));
    server.setResponse("/obsfield/manifest.json",
                       FixtureResponse::json(readFixture("obsfield/manifest.json")));
    console = make();
  }
  void TearDown() override {
    // The second console is null in tests that never make one. Both are disposed while the clock,
    // the server and the preferences still exist; the objects themselves are destroyed later with
    // the fixture.
    for (auto& c : {console.get(), second.get()})
      if (c && !c->disposed()) c->dispose();
    OvPrefs::setInstance(nullptr);
  }
  std::unique_ptr<RadarConsole> make() {
    auto c = std::make_unique<RadarConsole>(clock, server.baseUrl());
    // Every console starts with a view, so feeds that ask for a box can load as soon as a switch
    // turns them on.
    c->onCameraChanged(iowa());
    return c;
  }
  QStringList saved() {
    QTest::qWait(0);
    return ini->getStringList(QStringLiteral("ov.map.layers")).value_or(QStringList{"<none>"});
  }
  bool manifestRead(RadarConsole& c) {
    return QTest::qWaitFor([&] { return c.obsFields()->manifestAnswered(); }, 5000);
  }

  QTemporaryDir dir;
  std::unique_ptr<OvIniPrefs> ini;
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<RadarConsole> second;
};

}  // namespace

TEST_F(RadarLayersTest, EverySwitchRewritesTheSetInTableOrderAndANewConsoleRestoresIt) {
  RadarConsole& c = *console;
  // The switches are flipped in an order that differs from the table, so a set saved in the order
  // of the clicks would fail the comparison below.
  const std::vector<std::pair<std::function<void()>, QString>> switches = {
      {[&] { c.togglePressure(); }, "pressure"},
      {[&] { c.toggleWind(); }, "wind"},
      {[&] { c.togglePlaces(); }, "places"},
      {[&] { c.toggleLightning(); }, "lightning"},
      {[&] { c.toggleSpotterPositions(); }, "spotterPositions"},
      {[&] { c.toggleGust(); }, "gust"},
      {[&] { c.toggleStations(); }, "stations"},
      {[&] { c.toggleLsr(); }, "lsr"},
      {[&] { c.toggleRainfall(); }, "rainfall"},
      {[&] { c.toggleBuoys(); }, "buoys"},
      {[&] { c.toggleRadarSites(); }, "radarSites"},
      {[&] { c.toggleOutlook(); }, "outlook"},
      {[&] { c.toggleSpotterReports(); }, "spotters"},
      {[&] { c.toggleStorms(); }, "storms"},
      {[&] { c.toggleTemperature(); }, "temperature"},
  };
  const QStringList order = {"radar",   "borders", "lightning", "stations", "buoys",
                             "storms",  "outlook", "spotters",  "lsr",      "spotterPositions",
                             "radarSites", "places", "temperature", "rainfall", "gust",
                             "pressure", "wind"};
  QSet<QString> on = {"radar", "borders"};
  for (const auto& [flip, name] : switches) {
    int notified = 0;
    // The listener refers to a counter that lives for one pass of the loop, so it is disconnected
    // before the next switch. At least one notification is asked for, not exactly one, because a
    // switch may take extra steps that notify too.
    auto once = c.addListener(&c, [&] { ++notified; });
    flip();
    QObject::disconnect(once);
    EXPECT_GE(notified, 1) << name.toStdString();
    on.insert(name);
    QStringList expected;
    for (const QString& n : order)
      if (on.contains(n)) expected << n;
    EXPECT_EQ(saved(), expected) << name.toStdString();
  }
  // Radar and borders are on from the start, so flipping them removes their names. What remains is
  // the table order without its first two entries.
  c.toggleRadar();
  c.toggleBorders();
  QStringList all = order;
  all.removeAll("radar");
  all.removeAll("borders");
  EXPECT_EQ(saved(), all);

  second = make();
  ovRunTask(second->open());
  // Off has to be restored as well: both layers are on by default, and their absence from the
  // stored set is what turns them off here.
  EXPECT_FALSE(second->radarOn() || second->bordersOn());
  EXPECT_TRUE(second->lightningWanted() && second->placesOn() && second->radarSitesOn());
  EXPECT_TRUE(second->stations()->enabled() && second->buoys()->enabled() &&
              second->storms()->enabled() && second->outlooks()->enabled() &&
              second->spotterReports()->enabled() && second->lsr()->enabled() &&
              second->spotterPositions()->enabled());
  EXPECT_TRUE(second->temperatureOn() && second->rainfallOn());
  EXPECT_TRUE(second->obsFields()->isOn("gust") && second->obsFields()->isOn("pressure"));
  EXPECT_TRUE(second->obsFields()->windEnabled());
}

TEST_F(RadarLayersTest, UnknownRememberedNamesAreIgnoredAndAnAbsentSetKeepsTheDefaults) {
  // The unknown name in the middle is skipped without spoiling the names around it, so places,
  // listed after it, still comes on.
  ini->setStringList(QStringLiteral("ov.map.layers"), {"radar", "lasers", "places"});
  ovRunTask(console->open());
  EXPECT_TRUE(console->radarOn() && console->placesOn());
  EXPECT_FALSE(console->bordersOn());

  // Removing the key differs from storing an empty list: with no set at all the defaults return,
  // radar and borders on and the rest off.
  ini->remove(QStringLiteral("ov.map.layers"));
  second = make();
  ovRunTask(second->open());
  EXPECT_TRUE(second->radarOn() && second->bordersOn());
  EXPECT_FALSE(second->placesOn() || second->stations()->enabled());
}

TEST_F(RadarLayersTest, StationBarbsComeFromTheStationsLayerOrTheirOwnFeed) {
  RadarConsole& c = *console;
  c.setWindStyle(WindStyle::barbs);  // stations are the default source
  ASSERT_TRUE(manifestRead(c));
  EXPECT_TRUE(c.obsFields()->windEnabled()) << "a wind choice turns the wind layer on";
  ASSERT_TRUE(c.barbsFromStations());
  EXPECT_TRUE(c.windStations()->enabled()) << "stations off: the wind-station feed serves";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo("/stations").isEmpty(); }, 5000));
  EXPECT_EQ(c.barbStationFeed(), c.windStations());

  // The stations layer already holds the data the barbs need, so the separate wind-station feed
  // stops while that layer is on and takes over again when it goes off.
  c.toggleStations();
  EXPECT_FALSE(c.windStations()->enabled());
  EXPECT_EQ(c.barbStationFeed(), c.stations());
  c.toggleStations();
  EXPECT_TRUE(c.windStations()->enabled());

  // Grid barbs with the wind off: the wind comes on, is saved, both choices remembered.
  c.toggleWind();
  ASSERT_FALSE(c.obsFields()->windEnabled());
  c.setBarbSource(BarbSource::grid);
  EXPECT_TRUE(c.obsFields()->windEnabled());
  // Grid barbs are not drawn from stations, so the wind-station feed that served until now has no
  // further use.
  EXPECT_FALSE(c.windStations()->enabled());
  EXPECT_TRUE(saved().contains("wind"));
  EXPECT_EQ(ini->getString(QStringLiteral("ov.map.wind.style")), "barbs");
  EXPECT_EQ(ini->getString(QStringLiteral("ov.map.wind.barbs")), "grid");
}

TEST_F(RadarLayersTest, StationBarbsAreCachedOnTheListAndUnit) {
  RadarConsole& c = *console;
  server.setResponse("/stations", FixtureResponse::json(R"({"stations":[
      {"station_id":"metar:KDSM","lat":41.53,"lon":-93.65,"wind_speed":10,"wind_direction":200},
      {"station_id":"metar:KAMW","lat":42.0,"lon":-93.6,"wind_speed":5,"wind_direction":90}],
      "units":{"wind_speed":"kt","temperature":"F"}})"));
  c.toggleStations();
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.stations()->stations().size() == 2; }, 5000));
  // stationBarbs() returns a reference, so addresses can be compared: while the list and the unit
  // stay the same, a repeated call must hand back the same vector with the same number of barbs.
  const std::vector<BarbPoint>* first = &c.stationBarbs();
  const std::size_t made = first->size();
  EXPECT_EQ(&c.stationBarbs(), first);
  EXPECT_EQ(c.stationBarbs().size(), made);
  if (c.stations()->windSpeedUnit()) {
    EXPECT_EQ(made, 2u);
  } else {
    EXPECT_EQ(made, 0u) << "no unit, no barbs";
  }
}

TEST_F(RadarLayersTest, SwitchesClearTheirSelections) {
  RadarConsole& c = *console;
  c.toggleLsr();
  c.setLsrId(7);
  c.setSpotterPosition(OvSpotterPosition{});
  c.toggleLsr();
  EXPECT_FALSE(c.lsrId() || c.spotterPosition()) << "lsr off clears the spotter position too";

  // Switching the storms on also moves the list to the cells. Switching them off returns it to the
  // hazards and drops the selected storm, so the list does not point at a layer that is gone.
  c.toggleStorms();
  EXPECT_EQ(c.source(), ListSource::cells);
  c.setStormId(3);
  c.toggleStorms();
  EXPECT_FALSE(c.stormId());
  EXPECT_EQ(c.source(), ListSource::hazards);

  c.toggleStations();
  // A marine station belongs to the buoy layer. It outlives the stations switch and is cleared
  // when the buoys, flipped on and off below, go away.
  c.setStation(stationAt("buoy:41001", 35, -72, true));
  c.toggleStations();
  EXPECT_TRUE(c.station()) << "a marine station stays when stations go";
  c.toggleBuoys();
  c.toggleBuoys();
  EXPECT_FALSE(c.station());

  c.setHovered(4);
  c.setDetailOpen(true);
  // Hover and detail both refer to an alert outline, so they are cleared once the outlines are no
  // longer drawn.
  c.toggleBorders();
  EXPECT_FALSE(c.hovered() || c.detailOpen());

  c.setStrike(OvFlash{});
  c.toggleLightning();
  EXPECT_FALSE(c.strike());
  EXPECT_TRUE(c.lightningOn());
  // Wanted and on are separate: the pause stops the layer but keeps the choice, so that the layer
  // can come back without being switched on again.
  c.pause();
  EXPECT_FALSE(c.lightningOn()) << "paused: wanted but not on";
  EXPECT_TRUE(c.lightningWanted());
}

TEST_F(RadarLayersTest, FieldsTheManifestDoesNotPublishAreNotOn) {
  RadarConsole& c = *console;
  // The field is taken out of an otherwise complete manifest, and the answer is replaced before
  // any switch is flipped, so the console reads the manifest without it.
  json manifest = json::parse(readFixture("obsfield/manifest.json").toStdString());
  manifest["fields"].erase("pressure");
  server.setResponse("/obsfield/manifest.json",
                     FixtureResponse::json(QByteArray::fromStdString(manifest.dump())));
  c.togglePressure();
  c.toggleTemperature();
  ASSERT_TRUE(manifestRead(c));
  // The switch was flipped, yet the getter says no: it joins the user's choice with what the
  // manifest publishes. Temperature, flipped in the same way but still published, is on.
  EXPECT_FALSE(c.pressureOn());
  EXPECT_FALSE(c.layerShown("pressure"));
  EXPECT_TRUE(c.temperatureOn());
  ASSERT_TRUE(c.obsFieldBounds());
  EXPECT_EQ(c.obsFieldBounds()->west, -126.0);
  EXPECT_EQ(c.obsFieldBounds()->north, 50.0);
  // The underlay has a box of its own, which reaches down to 85 degrees south, so the two boxes
  // are not interchangeable.
  ASSERT_TRUE(c.obsFieldUnderlayBounds());
  EXPECT_EQ(c.obsFieldUnderlayBounds()->south, -85.0);

  // Picking a rain window also turns the rainfall layer on, and both the layer and the window are
  // remembered. The outlook choice below works in the same way.
  c.setRainWindow(QStringLiteral("rain_24h"));
  EXPECT_TRUE(c.rainfallOn());
  EXPECT_TRUE(saved().contains("rainfall"));
  EXPECT_EQ(ini->getString(QStringLiteral("ov.map.rain")), "rain_24h");

  c.setOutlook(QStringLiteral("day2-categorical"));
  EXPECT_TRUE(c.outlookOn());
  EXPECT_EQ(ini->getString(QStringLiteral("ov.map.outlook")), "day2-categorical");
  EXPECT_TRUE(saved().contains("outlook"));
}

TEST_F(RadarLayersTest, PlacesAndRadarSitesNotes) {
  RadarConsole& c = *console;
  EXPECT_EQ(c.placesNote(), "The places you have saved, each drawn as a pin with its name.");
  SavedLocations none(nullptr, ini.get());
  // An attached list without entries gives a different note from having no list attached, which is
  // the general text checked above.
  c.attachPlaces(&none);
  c.togglePlaces();
  EXPECT_EQ(c.placesNote(), "No places saved yet. Add one on the Places screen.");
  SavedLocation device = ovNormanPlace();
  // The device's own position is stored among the places but does not count as a saved one: two
  // are planted, and one is counted and drawn.
  device.id = kOvDevicePlaceId;
  device.primary = false;
  ASSERT_TRUE(ovPlantPlaces(*ini, {ovNormanPlace(), device}));
  SavedLocations places(nullptr, ini.get());
  ovRunTask(places.load());
  c.attachPlaces(&places);
  EXPECT_EQ(c.placesNote(), "1 saved place on the map.");
  EXPECT_EQ(c.savedPlaces().size(), 1u);
  // The list is a local of this test and the console lives on until TearDown, so it is detached
  // before it goes out of scope.
  c.attachPlaces(nullptr);

  EXPECT_EQ(c.radarSitesNote(), "Loading the radar network.");
  RadarCatalog many = c.catalog();
  for (int i = 0; i < 200; ++i)
    many.sites.push_back(RadarSite{QStringLiteral("S%1").arg(i),
                                   {},
                                   35,
                                   -97,
                                   i < 40 ? QStringLiteral("TWDR") : QStringLiteral("NEXRAD"),
                                   {}});
  c.setCatalog(many);
  // At zoom 5 the 40 TWDR sites are held back: 200 - 40 leaves 160 drawn. At zoom 7 all 200 are
  // counted.
  c.setZoom(5);
  EXPECT_EQ(c.radarSitesNote(),
            "160 radars drawn, 40 terminal radars hidden until you zoom in. Live feed status "
            "could not be read yet; the radars are all still selectable.");
  // The two directory times lie 29 minutes apart, so a 12-minute window cannot hold both. Their
  // age is measured against the fake clock, which keeps the result independent of the day the test
  // runs.
  c.level2Sites().absorb(
      json::array({{{"type", "directory"}, {"name", "S050"}, {"mtime", "Wed, 01 May 2024 11:59:00 GMT"}},
                   {{"type", "directory"}, {"name", "S060"}, {"mtime", "Wed, 01 May 2024 11:30:00 GMT"}}}),
      clock.now());
  c.setZoom(7);
  const QString note = c.radarSitesNote();
  EXPECT_TRUE(note.startsWith("200 radars drawn. ")) << note.toStdString();
  EXPECT_TRUE(note.contains(" feeding Level II in the last 12 min, ")) << note.toStdString();
}
