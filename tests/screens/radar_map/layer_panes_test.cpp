// The layer panes (observation fields, wind, radar sites, spotters, places, outlook, storm
// cells) and the alert type menu over the real radar console and the recorded backend, with
// preferences in a temporary INI file; with grabs of the panes in the layers dialog.
#include "screens/radar_map/widgets/layer_panes.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "core/prefs.h"
#include "core/spawn.h"
#include "data/obs_field.h"
#include "fixture_server.h"
#include "models/alert_catalogue.h"
#include "screens/radar_map/layer_catalogue.h"
#include "screens/radar_map/widgets/alert_type_menu.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/side_list.h"
#include "state/radar_console.h"
#include "state/spotter_feeds.h"
#include "state/storm_feed.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "support/storm_scan.h"
#include "theme/colors.h"
#include "theme/reduced_motion.h"
#include "theme/significance.h"
#include "theme/theme.h"
#include "widgets/navigator.h"

using nlohmann::json;

namespace {

// Handling one queued event can post another, so the queue is run several times to let chained
// updates reach the widgets. This does not wait for an answer still on its way from the server,
// which is why the tests use QTest::qWaitFor for those.
void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Gives every stop the same colour, since the tests using it look at values and captions. The
// bounds stay optional so that a case can leave out one end of the measured range.
ObsFieldEntry entry(const char* unit, std::vector<double> stops, std::optional<double> min,
                    std::optional<double> max) {
  ObsFieldEntry e;
  e.unit = QString::fromLatin1(unit);
  for (double v : stops) e.stops.push_back({v, 0xFF336699});
  e.min = min;
  e.max = max;
  return e;
}

OvAlert alert(long long id, const char* event, const char* code, const char* sig) {
  OvAlert a;
  a.id = id;
  a.event = QString::fromLatin1(event);
  a.phenomena = QString::fromLatin1(code);
  a.significance = QString::fromLatin1(sig);
  return a;
}

// Twelve alerts in view: 9 warnings and watches over four hazards, three advisories.
std::vector<OvAlert> twelve() {
  // The later counts rest on this mix: 4 tornado warnings, 1 tornado watch, 2 severe thunderstorm
  // warnings, 2 flash flood warnings and 3 wind advisories. A changed number here alters the
  // expected totals in the alert type tests.
  std::vector<OvAlert> out;
  long long id = 1;
  for (int i = 0; i < 4; ++i) out.push_back(alert(id++, "Tornado Warning", "TO", "W"));
  out.push_back(alert(id++, "Tornado Watch", "TO", "A"));
  for (int i = 0; i < 2; ++i) out.push_back(alert(id++, "Severe Thunderstorm Warning", "SV", "W"));
  for (int i = 0; i < 2; ++i) out.push_back(alert(id++, "Flash Flood Warning", "FF", "W"));
  for (int i = 0; i < 3; ++i) out.push_back(alert(id++, "Wind Advisory", "WI", "Y"));
  return out;
}

// Gives each test a fresh console with its own preferences file, fixture server and hand-driven
// clock. The theme, preferences instance, endpoints and reduced motion are process-wide settings.
// TearDown puts the last three back so that one test does not leak into the next.
class PanesTest : public ::testing::Test {
 protected:
  // The preferences instance and the endpoints are set before the console is built, so whatever it
  // reads or requests from its first moment comes from the temporary file and the local server.
  // The manifest is kept as parsed JSON so that a test can serve an edited copy, or bring the
  // original back after an outage.
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));
    ASSERT_TRUE(dir.isValid());
    ini = std::make_unique<OvIniPrefs>(dir.filePath("prefs.ini"));
    OvPrefs::setInstance(ini.get());
    ASSERT_TRUE(server.listen());
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    manifest = json::parse(readFixture("obsfield/manifest.json").toStdString());
    console = std::make_unique<RadarConsole>(clock);
    console->go(OvDestination::radarMap);
  }
  // The window goes first because its panes hold a plain pointer to the console. The preferences
  // instance is cleared while the INI object still exists, since that object is destroyed only
  // with the fixture's members.
  void TearDown() override {
    window.reset();
    OvReducedMotion::setEnabled(false);
    if (!console->disposed()) console->dispose();
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
  }
  // Changes only what the server will answer. The console sees it at its next fetch, so callers
  // follow this with a refresh.
  void serveManifest(const json& m) {
    server.setResponse("/obsfield/manifest.json",
                       FixtureResponse::json(QByteArray::fromStdString(m.dump())));
  }
  // Switching the temperature layer on is what gets the manifest requested, so this leaves that
  // layer on. The check before the toggle matters because toggling a layer that is already on
  // would switch it off.
  void readManifest() {
    if (!console->temperatureOn()) console->toggleTemperature();
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->obsFields()->manifestAnswered(); }, 5000));
    settle();
  }
  void show(QWidget* content, int width, int height) {
    window = std::make_unique<OvNavigator>(content, clock);
    window->resize(width, height);
    window->show();
    settle();
  }
  // Opens the layers dialog on the pane named by the key, making a window if the test has none. It
  // returns null when no route opened or the top route holds something else, so callers assert the
  // result before using it. It can be called again on the same window after the dialog was closed.
  LayersDialog* openDialog(std::optional<QString> key) {
    if (!window) show(new QWidget, 1100, 760);
    QWidget* context = window->top() ? window->top()->content() : window.get();
    // The task is spawned, not run to its end, because the dialog must still be open when its
    // content is read below.
    ovSpawn(context, openLayersDialog(window.get(), console.get(), std::move(key)));
    settle();
    OvRoute* route = window->top();
    if (!route) return nullptr;
    route->settle();
    settle();
    return qobject_cast<LayersDialog*>(route->content());
  }

  // Members are destroyed in reverse order, so the window goes before the console, and the console
  // before the server and clock it works with. Keep this order when adding members.
  QTemporaryDir dir;
  std::unique_ptr<OvIniPrefs> ini;
  OvFakeClock clock;
  FixtureServer server;
  json manifest;
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<OvNavigator> window;
};

}  // namespace

// ---- observation fields ----

TEST(LayerPaneTexts, SpeedsAndFieldRamps) {
  // Metres per second keep one decimal, even for a whole number (20 gives 20.0), while mph is
  // rounded to a whole number.
  EXPECT_EQ(speedText(9.34, "m/s"), "9.3 m/s");
  EXPECT_EQ(speedText(21.4, "mph"), "21 mph");
  EXPECT_EQ(speedText(20, "m/s"), "20.0 m/s");

  // An unset caption means a ramp that shows without a caption. With ramp false no ramp is
  // expected at all, and the caption is not compared.
  struct Case {
    const char* name;
    const char* layer;
    std::optional<ObsFieldEntry> entry;
    std::optional<QString> caption;  // of a ramp that shows
    bool ramp = true;
  };
  // Measured values are rounded for the caption: 40.6 and 72.2 become 41 and 72, and a gust of
  // 31.26 becomes 31.3. The pressure captions match the stop at index size / 2, which is 1013 of
  // five stops and 1040 of two. Rainfall treats a missing maximum like 0, while gust then has no
  // caption. A ramp needs at least two stops.
  const Case cases[] = {
      {"temperature", "temperature", entry("F", {-20, 40, 100}, 40.6, 72.2),
       QStringLiteral("across the map: 41 to 72\u00b0F")},
      {"temperature without maximum", "temperature", entry("F", {-20, 100}, 40.6, std::nullopt),
       std::nullopt},
      {"pressure of five", "pressure", entry("hPa", {980, 1000, 1013, 1025, 1040}, {}, {}),
       QStringLiteral("1013 hPa avg")},
      {"pressure of two", "pressure", entry("hPa", {980, 1040}, {}, {}),
       QStringLiteral("1040 hPa avg")},
      {"rain without maximum", "rainfall", entry("mm", {0.25, 50}, 0.25, std::nullopt),
       QStringLiteral("no rain on the map")},
      {"rain of maximum 0", "rainfall", entry("mm", {0.25, 50}, 0, 0),
       QStringLiteral("no rain on the map")},
      {"gust without maximum", "gust", entry("m/s", {4.5, 40}, 4.5, std::nullopt), std::nullopt},
      {"gust", "gust", entry("m/s", {4.5, 40}, 4.5, 31.26), QStringLiteral("peak 31.3 m/s")},
      {"one stop", "temperature", entry("F", {50}, 40, 60), std::nullopt, false},
      {"no entry", "gust", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<RampLook> r = ObsFieldPane::rampOf(QString::fromLatin1(c.layer), c.entry);
    // Asserted, not expected, so a mismatch ends the test here with the case's name. The result is
    // read below only when it holds a ramp.
    ASSERT_EQ(r.has_value(), c.ramp) << c.name;
    if (r) {
      EXPECT_EQ(r->caption, c.caption) << c.name;
    }
  }
  // The labels at the ramp's ends come from the first and last stops, not from the measured range:
  // this entry has neither minimum nor maximum and still gets both. The plus sign marks the top as
  // open-ended.
  const std::optional<RampLook> gust =
      ObsFieldPane::rampOf("gust", entry("m/s", {4.5, 40}, {}, {}));
  EXPECT_EQ(gust->low, "4.5 m/s");
  EXPECT_EQ(gust->high, "40.0 m/s+");
  // The sentence needs both bounds. 991.2 and 1022.8 are rounded to 991 and 1023, and with the
  // minimum missing there is no sentence at all.
  EXPECT_EQ(ObsFieldPane::onMapNowOf(entry("hPa", {980, 1040}, 991.2, 1022.8)),
            "On the map now: 991 hPa to 1023 hPa");
  EXPECT_EQ(ObsFieldPane::onMapNowOf(entry("hPa", {980, 1040}, std::nullopt, 1022.8)),
            std::nullopt);
  // The ramp's span is 1 when its ends are equal.
  const std::vector<std::pair<double, QColor>> flat{{5, Qt::red}, {5, Qt::blue}};
  EXPECT_EQ(RampKey::_positions(flat), (std::vector<double>{0, 0}));
  const std::vector<std::pair<double, QColor>> wind{{0, Qt::red}, {5, Qt::red}, {20, Qt::blue}};
  // A position is the distance from the first stop divided by the span: 0/20, 5/20 and 20/20 give
  // 0, 0.25 and 1. In the equal-ended case above, the same formula gives 0/1 for both stops and
  // avoids a division by zero.
  EXPECT_EQ(RampKey::_positions(wind), (std::vector<double>{0, 0.25, 1}));
}

// Follows one pane through no data, data with the layer off, an outage and recovery. The test
// never refreshes the pane itself, so each change seen here came from the pane listening to the
// console.
TEST_F(PanesTest, FieldPaneKeyAndStatusFollowTheFeed) {
  ObsFieldPane pane(console.get(), QStringLiteral("pressure"));
  EXPECT_TRUE(pane.rampKey()->isHidden()) << "no manifest yet";
  EXPECT_TRUE(pane.note()->isHidden()) << "layer off";
  // This switches on temperature, not pressure. The manifest carries the entries of several
  // fields, which is how the pressure pane gets its key while its own layer is still off.
  readManifest();
  // Off, with an entry: the key but no status line.
  EXPECT_FALSE(pane.rampKey()->isHidden());
  EXPECT_TRUE(pane.note()->isHidden());
  EXPECT_TRUE(pane.rampKey()->ramp().caption->endsWith(" avg"));
  EXPECT_FALSE(pane.onMapNow()->isHidden());

  // Down, then recovered: amber, then the note colour.
  console->togglePressure();
  server.setResponse("/obsfield/manifest.json", FixtureResponse::json("{}", 500));
  // The fake clock moves only when told to, so 200 seconds pass for the console without the test
  // waiting.
  clock.advance(std::chrono::seconds(200));
  ovRunTask(console->obsFields()->refresh());
  settle();
  // Confirms that the feed itself counts as down before the pane is judged, so a failure below
  // points to the pane and not to the setup.
  ASSERT_TRUE(console->obsFields()->downOf("pressure"));
  EXPECT_FALSE(pane.note()->isHidden());
  EXPECT_EQ(pane.note()->color(), OvSignificance::watchInk());
  serveManifest(manifest);
  clock.advance(std::chrono::seconds(200));
  ovRunTask(console->obsFields()->refresh());
  settle();
  ASSERT_FALSE(console->obsFields()->downOf("pressure"));
  EXPECT_NE(pane.note()->color(), OvSignificance::watchInk());
}

TEST_F(PanesTest, ChipsOfAnOffLayerTurnItOnAndChangeNothingElse) {
  // Rainfall: the chip of the current window.
  ObsFieldPane rain(console.get(), QStringLiteral("rainfall"));
  // Clicking the chip already selected must still switch the layer on, and must leave the window
  // at rain_1h. The second chip then changes the window. Chips are fetched from the pane again for
  // each later use, so no pointer is kept across a refresh.
  ASSERT_EQ(rain.chips()->chips().size(), 2u);
  auto* pastHour = static_cast<PaneChip*>(rain.chips()->chips()[0]);
  EXPECT_TRUE(pastHour->selected());
  pastHour->click();
  EXPECT_TRUE(console->obsFields()->isOn("rainfall"));
  EXPECT_EQ(console->obsFields()->rainWindow(), "rain_1h");
  static_cast<PaneChip*>(rain.chips()->chips()[1])->click();
  EXPECT_EQ(console->obsFields()->rainWindow(), "rain_24h");
  EXPECT_TRUE(static_cast<PaneChip*>(rain.chips()->chips()[1])->selected()) << "refreshed in place";

  // Wind: the chip of the current style.
  WindPane wind(console.get());
  // Chip 0 is flow and chip 1 is barbs. The row of sources belongs to barbs, so it appears only
  // after the second click.
  ASSERT_FALSE(console->windOn());
  EXPECT_TRUE(wind.sourceRow()->isHidden()) << "no sources in flow";
  static_cast<PaneChip*>(wind.styleChips()->chips()[0])->click();
  EXPECT_TRUE(console->windOn());
  EXPECT_EQ(console->windStyle(), WindStyle::flow);
  static_cast<PaneChip*>(wind.styleChips()->chips()[1])->click();
  EXPECT_EQ(console->windStyle(), WindStyle::barbs);
  EXPECT_FALSE(wind.sourceRow()->isHidden());
  EXPECT_EQ(static_cast<PaneChip*>(wind.sourceChips()->chips()[1])->label(), "Grid");
}

TEST_F(PanesTest, WindKeyCaptionAndStatus) {
  readManifest();
  WindPane pane(console.get());
  // Flow in the reader's unit: with automatic units, the stations' own (the world's answer
  // km/h), once their probe has landed; barbs in knots. The recorded wind peaks at 21.69 m/s.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return console->obsFields()->readerSpeedUnit().has_value(); }, 5000));
  settle();
  // The figures are conversions from m/s. 72 km/h and 39 kt both fit a scale ending at 20 m/s (20
  // × 3.6 = 72, 20 × 1.944 = 38.9). The peak of 21.69 m/s gives 78.1 km/h and 42.2 kt, rounded to
  // 78 and 42. The strongest wind may therefore exceed the end of the scale.
  EXPECT_EQ(pane.rampKey()->ramp().high, "72 km/h+");
  EXPECT_EQ(pane.rampKey()->ramp().caption, "strongest 78 km/h");
  EXPECT_EQ(pane.rampKey()->ramp().stops.size(), 8u);
  // No settling follows, so the pane has to update within the call that changes the style.
  console->setWindStyle(WindStyle::barbs);
  EXPECT_EQ(pane.rampKey()->ramp().high, "39 kt+");
  EXPECT_EQ(pane.rampKey()->ramp().caption, "strongest 42 kt");
  EXPECT_TRUE(pane.explanation()->text().contains("Barbs in knots."));

  // Without a wind entry: no "strongest".
  json m = manifest;
  m.erase("wind");
  serveManifest(m);
  clock.advance(std::chrono::seconds(200));
  ovRunTask(console->obsFields()->refresh());
  settle();
  EXPECT_EQ(pane.rampKey()->ramp().caption, std::nullopt);
}

TEST_F(PanesTest, StationBarbStatusAndReducedMotion) {
  // More than a thousand stations, so that the count needs its thousands separator. They fill
  // columns of 40: latitude runs from 38 to 43.85, and integer division moves longitude 0.3
  // degrees per column from -100 to -91. All 1,234 therefore lie within the bounds loaded below. A
  // wider spacing could push some out and change the count.
  json list = json::array();
  for (int i = 0; i < 1234; ++i)
    list.push_back({{"station_id", "metar:K" + std::to_string(i)},
                    {"lat", 38 + (i % 40) * 0.15},
                    {"lon", -100 + (i / 40) * 0.3},
                    {"wind_speed", 5 + i % 20},
                    {"wind_direction", (i * 37) % 360},
                    {"age_seconds", 600},
                    {"source", "metar"}});
  const json body = {{"stations", list},
                     {"units", {{"fields", {{"wind_speed", {{"unit", "kt"}}}}}}}};
  server.setResponse("/stations", FixtureResponse::json(QByteArray::fromStdString(body.dump())));
  console->stations()->setEnabled(true);
  // The load runs to its end before the pane is built, so the pane's first status text already has
  // the stations to count.
  ovRunTask(console->stations()->load(LatLngBounds{-100, 38, -90, 45}, 9));
  console->setWindStyle(WindStyle::barbs);
  ASSERT_TRUE(console->windOn());
  WindPane pane(console.get());
  EXPECT_EQ(pane.status()->text(), "Barbs at 1,234 reporting stations, thinned so none overlap.");

  // This setting is process-wide, and TearDown turns it off again. Its sentence is added to the
  // end of the status for flow and left out for barbs.
  OvReducedMotion::setEnabled(true);
  EXPECT_FALSE(pane.status()->text().contains(WindPane::kReducedMotion)) << "barbs";
  console->setWindStyle(WindStyle::flow);
  EXPECT_TRUE(pane.status()->text().endsWith(WindPane::kReducedMotion)) << "flow";
}

// The storm cells of the wide side list and the narrow sheet, and the spotters' pane: before the
// first answer since the layer went on they say they are checking, in place of "none" only;
// after it the feeds' own texts, which a pan keeps until its answer comes.
TEST_F(PanesTest, StormAndSpotterNotesWaitForTheirFirstAnswer) {
  const LatLngBounds box{-96, 40, -94, 42};
  // The console gets a view before the layers are switched on, because switching them on sends
  // requests.
  console->onCameraChanged({LatLng{41.8, -93.6}, 7, QSizeF(1000, 800)});
  ConsoleList wide(console.get(), {}, false, true);
  ConsoleList narrow(console.get(), {}, true, false);
  SpotterPositionsPane pane(console.get());
  // The storm part's notes, one per line, the same in both lists.
  const auto stormNotes = [&] {
    wide.refresh();
    narrow.refresh();
    EXPECT_EQ(wide.notes(), narrow.notes());
    return wide.notes().join('\n').toStdString();
  };
  const auto spotterText = [&] {
    pane.refresh();
    return pane.text()->text().toStdString();
  };
  const auto serve = [&](FixtureResponse storms, FixtureResponse spotters) {
    server.setResponse("/storms/active/geojson", std::move(storms));
    server.setResponse("/spotter/positions", std::move(spotters));
  };
  // Runs both loads to their end against whatever the server is set to answer, so the texts can be
  // read right afterwards.
  const auto answered = [&] {
    ovRunTask(console->storms()->load(box));
    ovRunTask(console->spotterPositions()->load(box));
  };
  // Both layers' requests held open; waits until the server has them.
  const auto held = [&](const std::function<void()>& ask) {
    const auto storms = server.requestsTo("/storms/active/geojson").size();
    const auto spotters = server.requestsTo("/spotter/positions").size();
    serve(FixtureResponse::stalled(), FixtureResponse::stalled());
    ask();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return server.requestsTo("/storms/active/geojson").size() > storms &&
                 server.requestsTo("/spotter/positions").size() > spotters;
        },
        5000));
  };
  const std::string noCells = "No storm cells in this view. ProbSevere scan age unknown.";
  const std::string noSpotters =
      "No certified spotters sharing a position in view. Sharing is opt-in.";

  held([&] {
    console->toggleStorms();
    console->toggleSpotterPositions();
  });
  EXPECT_EQ(stormNotes(), "Checking for storm cells in this view…");
  EXPECT_EQ(spotterText(), "Checking for spotters sharing a position in view…");

  serve(FixtureResponse::json(ovStormScanBody(0)), FixtureResponse::json("[]"));
  answered();
  EXPECT_EQ(stormNotes(), noCells);
  EXPECT_EQ(spotterText(), noSpotters);

  // A pan: the last answer's texts stand while the new view's requests are out.
  held([&] {
    // Spawned because these requests are held open: running them to their end would block the
    // test.
    ovSpawn(console.get(), console->storms()->load({-97, 41, -95, 43}));
    ovSpawn(console.get(), console->spotterPositions()->load({-97, 41, -95, 43}));
  });
  EXPECT_EQ(stormNotes(), noCells);
  EXPECT_EQ(spotterText(), noSpotters);

  serve(FixtureResponse::json("{}", 503), FixtureResponse::json("{}", 503));
  answered();
  EXPECT_EQ(stormNotes(), "Could not reach the storm-cell service. Retrying on the next refresh.");
  EXPECT_EQ(spotterText(), "Spotter positions unreachable. Retrying on the next refresh.");

  // Off and on with cells held: the held cells are listed, no "Checking" over them. Switching
  // the spotters off empties their list, so on again they check anew.
  serve(FixtureResponse::json(ovStormScanBody(2)),
        FixtureResponse::json(R"([{"lat":41.1,"lon":-95.2,"last_seen":"2024-05-21T20:55:00Z",)"
                              R"("handle":"a"}])"));
  answered();
  EXPECT_EQ(spotterText(),
            "1 certified spotter sharing a position in view, updated in the last 30 min.");
  // Each layer goes off and then on, so both end switched on with a new request out. The cells
  // survive this and need no note, while the spotters start again from nothing.
  held([&] {
    console->toggleStorms();
    console->toggleSpotterPositions();
    console->toggleStorms();
    console->toggleSpotterPositions();
  });
  EXPECT_EQ(stormNotes(), "");
  EXPECT_EQ(wide.stormRows().size(), 2);
  EXPECT_EQ(narrow.stormRows().size(), 2);
  EXPECT_EQ(spotterText(), "Checking for spotters sharing a position in view…");
  serve(FixtureResponse::json(ovStormScanBody(0)), FixtureResponse::json("[]"));
  answered();
  EXPECT_EQ(stormNotes(), noCells);
  EXPECT_EQ(spotterText(), noSpotters);
}

// While the map's refresh fails, the cells it had stay listed under one flagged note, in the
// wide list and the narrow sheet, for Cells and for Both; the next good refresh takes the
// note away. A storm request that failed itself keeps its own note, as a failing refresh does
// not change.
TEST_F(PanesTest, HeldStormCellsSayTheyAreNotUpdating) {
  // The responder reads this flag at each request, so a step can break or mend the alerts request
  // alone. Returning nullopt leaves a request to the answers set with setResponse, which is how
  // storm requests keep working while the map's refresh fails.
  bool down = false;
  server.setResponder([&](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (r.path != QLatin1String("/alerts/in-bounds") || !down) return std::nullopt;
    return FixtureResponse::json("{}", 503);
  });
  server.setResponse("/storms/active/geojson", FixtureResponse::json(ovStormScanBody(2)));
  console->onCameraChanged({LatLng{41.8, -93.6}, 7, QSizeF(1000, 800)});
  console->selectSource(ListSource::cells);
  ConsoleList wide(console.get(), {}, false, true);
  ConsoleList narrow(console.get(), {}, true, false);
  const QString held =
      QStringLiteral("Storm cells are not updating; these are from the last refresh.");
  const QString unreachable =
      QStringLiteral("Could not reach the storm-cell service. Retrying on the next refresh.");
  // The steps run in order on one console, and each starts from the state the last one left, so
  // they cannot be reordered or run alone. Here rows is the number of cells expected in each list,
  // and note says whether the not-updating line is due.
  const struct {
    const char* what;
    std::function<void()> act;
    int rows;
    bool note;
  } steps[] = {
      {"answered", [&] { ovRunTask(console->refresh()); }, 2, false},
      {"the map's refresh failing",
       [&] {
         down = true;
         ovRunTask(console->refresh());
       },
       2, true},
      {"both lists, still failing", [&] { console->selectSource(ListSource::both); }, 2, true},
      {"a good refresh",
       [&] {
         down = false;
         ovRunTask(console->refresh());
       },
       2, false},
      {"the storm request failing",
       [&] {
         server.setResponse("/storms/active/geojson", FixtureResponse::json("{}", 503));
         ovRunTask(console->loadStorms());
       },
       0, false},
      {"and the map's refresh too",
       [&] {
         down = true;
         ovRunTask(console->refresh());
       },
       0, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // The cells may land after the step's own task has ended, so steps that expect rows wait for
    // the feed to hold two. Steps that expect none go straight on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->storms()->count() == 2 || step.rows == 0; }));
    for (ConsoleList* list : {&wide, &narrow}) {
      list->refresh();
      EXPECT_EQ(list->stormRows().size(), step.rows);
      const QStringList notes = list->notes();
      // Counted, not just looked for, because a second copy of the line would also be wrong. The
      // other note is tied to the rows: it must appear exactly when no cells are listed.
      EXPECT_EQ(notes.count(held), step.note ? 1 : 0) << notes.join('|').toStdString();
      EXPECT_EQ(notes.contains(unreachable), step.rows == 0);
      // Checks the amber colour on whichever visible labels carry the line. Whether the line is
      // there at all was settled by the count above.
      for (const QLabel* label : list->findChildren<QLabel*>()) {
        if (label->text() == held && !label->isHidden()) {
          EXPECT_EQ(label->palette().color(QPalette::WindowText), OvSignificance::watchInk());
        }
      }
    }
  }
}

TEST_F(PanesTest, SitesSpottersAndPlacesPanes) {
  RadarSitesPane sites(console.get());
  EXPECT_TRUE(sites.note()->isHidden());
  // The pane is not refreshed by hand, so its note has to appear in answer to the layer's change.
  console->toggleRadarSites();
  EXPECT_FALSE(sites.note()->isHidden());

  SpotterPositionsPane spotters(console.get());
  EXPECT_EQ(spotters.text()->text(), SpotterPositionsPane::kOffText);

  show(new QWidget, 1100, 760);
  LayersDialog* dialog = openDialog(QStringLiteral("places"));
  ASSERT_TRUE(dialog);
  auto* places = dynamic_cast<PlacesPane*>(dialog->paneBody());
  ASSERT_TRUE(places);
  EXPECT_EQ(places->link()->label(), "Manage places");
  // The click closes the dialog that owns this pane, so neither pointer may be used after it. The
  // check below accepts an empty navigator as well as a top route that is not the layers dialog.
  places->link()->click();
  settle();
  EXPECT_EQ(console->destination(), OvDestination::locations);
  EXPECT_FALSE(window->top() && qobject_cast<LayersDialog*>(window->top()->content()))
      << "the dialog closed first";
}

TEST_F(PanesTest, EveryPaneIsItsEntrysBuilder) {
  // Builds each pane directly from its catalogue entry. They are made without a parent, so the
  // unique_ptr owns and deletes each one before the next is built. The entry and its builder are
  // asserted first, as a key missing from the catalogue would otherwise be dereferenced.
  for (const char* key : {"temperature", "pressure", "gust", "wind", "rainfall", "radarSites",
                          "spotterPositions", "places", "outlook", "storms", "polygons"}) {
    const MapLayer* layer = mapLayer(QString::fromLatin1(key));
    ASSERT_TRUE(layer && layer->settingsPane) << key;
    std::unique_ptr<QWidget> pane(layer->settingsPane(nullptr, console.get()));
    EXPECT_TRUE(pane) << key;
  }
}

TEST_F(PanesTest, WindPaneGrab) {
  readManifest();
  console->setWindStyle(WindStyle::barbs);
  LayersDialog* dialog = openDialog(QStringLiteral("wind"));
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dynamic_cast<WindPane*>(dialog->paneBody()));
  // Lets real time pass so that the window can finish drawing. The picture is written to the build
  // directory for people to look at, and no check reads it.
  QTest::qWait(250);
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/pane-wind-barbs.png"));
}

// ---- outlook and storms ----

TEST_F(PanesTest, OutlookMenuFollowsTheCatalogue) {
  // Built before the catalogue is loaded, to see the waiting state: no rows, a status line and no
  // note. The same menu must then fill itself once the catalogue arrives.
  OutlookMenu menu(console.get());
  EXPECT_TRUE(menu.rows().empty());
  EXPECT_FALSE(menu.status()->isHidden());
  EXPECT_EQ(menu.status()->text(), "Checking which outlooks are published\u2026");
  EXPECT_TRUE(menu.note()->isHidden());

  // The recorded catalogue holds only the categorical day 1: one row, no gap.
  ovRunTask(console->outlooks()->loadCatalog());
  settle();
  ASSERT_EQ(menu.rows().size(), 1u);
  EXPECT_TRUE(menu.gap()->isHidden());
  ASSERT_EQ(menu.rows()[0]->outlookChips().size(), 1u);
  _OutlookChip* day1 = menu.rows()[0]->outlookChips()[0];
  EXPECT_EQ(day1->label(), "Day 1");
  EXPECT_FALSE(day1->selected()) << "layer off: nothing selected, even the remembered product";

  // The click switches the layer on at once, but the areas come from the server, hence the wait.
  // Afterwards the chip is fetched from the menu again and the earlier pointer is left alone,
  // since the menu may have rebuilt its rows.
  day1->click();
  ASSERT_TRUE(console->outlookOn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->outlooks()->areas().empty(); }, 5000));
  settle();
  EXPECT_TRUE(menu.rows()[0]->outlookChips()[0]->selected());
  EXPECT_FALSE(menu.legend()->labels().isEmpty());
  // Counted after the first load has landed, so that only a request caused by the second click
  // could raise the number.
  const int asked = int(server.requestsTo("/outlooks/day1-categorical/geojson").size());
  menu.rows()[0]->outlookChips()[0]->click();
  settle();
  EXPECT_EQ(int(server.requestsTo("/outlooks/day1-categorical/geojson").size()), asked)
      << "the shown product's chip changes nothing";
}

TEST_F(PanesTest, OutlookRowsAndLegendNames) {
  // Three products over two hazards make two rows: both categorical days share the first, and
  // tornado has the second. The gap shows only with more than one row. The tornado chip reads
  // Tornado although the catalogue's label is Day 1 tornado, so the menu does not simply copy that
  // label.
  const json catalogue = {{"outlooks",
                           {{{"product", "day1-categorical"},
                             {"day", 1},
                             {"hazard", "categorical"},
                             {"label", "Day 1"}},
                            {{"product", "day2-categorical"},
                             {"day", 2},
                             {"hazard", "categorical"},
                             {"label", "Day 2"}},
                            {{"product", "day1-tornado"},
                             {"day", 1},
                             {"hazard", "tornado"},
                             {"label", "Day 1 tornado"}}}}};
  server.setResponse("/outlooks",
                     FixtureResponse::json(QByteArray::fromStdString(catalogue.dump())));
  OutlookMenu menu(console.get());
  ovRunTask(console->outlooks()->loadCatalog());
  settle();
  ASSERT_EQ(menu.rows().size(), 2u);
  EXPECT_FALSE(menu.gap()->isHidden());
  EXPECT_EQ(menu.rows()[1]->outlookChips()[0]->label(), "Tornado");

  // The areas are built bare to show the fallbacks. Without a label the name comes from the level,
  // SLGT giving Slight, while an unknown level such as ZZZ is shown as it is. Without colours,
  // both fill and outline fall back to kNoColour.
  OvOutlookArea slight;
  slight.level = "SLGT";
  OvOutlookArea odd;
  odd.level = "ZZZ";
  OvOutlookArea sig;
  sig.level = "SIGN";
  sig.significant = true;
  sig.fill = QColor(Qt::red);
  EXPECT_EQ(slight.label.value_or(slight.name()), "Slight");
  EXPECT_EQ(odd.name(), "ZZZ");
  EXPECT_EQ(_Swatch::_fill(odd), QColor::fromRgba(_Swatch::kNoColour));
  EXPECT_EQ(_Swatch::_outline(odd), QColor::fromRgba(_Swatch::kNoColour));
  // A significant area is hatched whatever its colours.
  _Swatch hatched(sig);
  const QImage shot = hatched.grab().toImage();
  // The pixel would be plain red if only the fill were painted, so it has to lie on a hatch line.
  // A change to the swatch's size or hatching may call for another pixel.
  EXPECT_NE(shot.pixelColor(8, 7), QColor(Qt::red));
}

TEST_F(PanesTest, OutlookPaneGrab) {
  ovRunTask(console->outlooks()->loadCatalog());
  // The areas are waited for before the dialog opens, so that the legend in the picture is already
  // filled.
  console->setOutlook(QStringLiteral("day1-categorical"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->outlooks()->areas().empty(); }, 5000));
  LayersDialog* dialog = openDialog(QStringLiteral("outlook"));
  ASSERT_TRUE(dialog);
  auto* menu = dynamic_cast<OutlookMenu*>(dialog->paneBody());
  ASSERT_TRUE(menu);
  EXPECT_GE(menu->legend()->labels().size(), 2);
  QTest::qWait(250);
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/pane-outlook.png"));
}

TEST_F(PanesTest, LeadChipsReloadOnlyOnAChange) {
  console->onCameraChanged({LatLng{41.8, -93.6}, 7, QSizeF(1000, 800)});
  if (!console->storms()->enabled()) console->toggleStorms();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !server.requestsTo("/storms/active/geojson").isEmpty(); }, 5000));
  settle();
  // The controls read the storm feed but change the lead through the callback, so a click takes
  // the same path through the console as in the real dialog.
  StormControls pane(console->storms(), [this](int m) { console->setStormLead(m); });
  ASSERT_EQ(pane.leadChips().size(), 5u);
  EXPECT_TRUE(pane.leadChips()[2]->selected()) << "30 at start";
  // Clears the record so that the counts below start from zero. Clicking the selected chip must
  // then leave it empty, and clicking another must add exactly one request. The second look after
  // settling would catch a duplicate that came late.
  server.clearRequests();
  pane.leadChips()[2]->click();
  settle();
  EXPECT_TRUE(server.requestsTo("/storms/active/geojson").isEmpty());
  pane.leadChips()[1]->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return server.requestsTo("/storms/active/geojson").size() == 1; }, 5000));
  settle();
  EXPECT_EQ(server.requestsTo("/storms/active/geojson").size(), 1);
  EXPECT_TRUE(pane.leadChips()[1]->selected());
  EXPECT_FALSE(pane.leadChips()[2]->selected());
}

// ---- alert types ----

TEST_F(PanesTest, AlertTypeStatusLines) {
  console->setAlerts(twelve());
  AlertTypeMenu menu(console.get());
  EXPECT_EQ(menu.statusLabel()->text(), "All 73 alert types. 12 in view.");
  EXPECT_TRUE(menu.showAll()->isHidden());

  AlertTypeFilter& filter = *console->typeFilter();
  filter.setKinds({AlertKind::warning, AlertKind::watch});
  // The key is worked out from an alert, not spelled out. If it came back as "other", the filter
  // would hide the wrong hazard and the counts below would mean something else.
  const QString flashFlood = ovHazardKeyOf({"Flash Flood Warning", "FF", "W"});
  ASSERT_NE(flashFlood, "other");
  // Three hidden keys leave 70 of 73 types, and the size check proves the three are distinct. Of
  // the 12 alerts, the kinds drop 3 advisories, and the hidden hazards drop 2 severe thunderstorm
  // and 2 flash flood warnings, which leaves the 5 for tornadoes.
  filter.setHazards({"severe-thunderstorm", flashFlood, ovHazardKeys().last()}, false);
  ASSERT_EQ(filter.hidden().size(), 3);
  EXPECT_EQ(menu.statusLabel()->text(),
            "Warnings and watches, 70 of 73 types. Showing 5 of 12 alerts in view.");
  EXPECT_FALSE(menu.showAll()->isHidden());

  // With no kind selected this line takes the place of the type and alert counts, although three
  // hazards are still hidden.
  filter.setKinds({});
  EXPECT_EQ(menu.statusLabel()->text(),
            "No warning, watch, advisory or statement selected, so nothing is drawn.");
  const AlertTypeCounts none = AlertTypeMenu::_counts(*console);
  EXPECT_EQ(none.total, 12);
  EXPECT_TRUE(none.byKey.isEmpty()) << "kinds off count toward the total only";
  EXPECT_EQ(menu.categoryRow("convective")->ink(), OvColors::neutral400());

  static_cast<QAbstractButton*>(menu.showAll())->click();
  // One click has to undo both parts of the filter, as the kinds are empty and three hazards are
  // hidden at this point.
  EXPECT_TRUE(filter.wide());
}

TEST_F(PanesTest, AlertTypeRowsAndCategories) {
  console->setAlerts(twelve());
  AlertTypeMenu menu(console.get());
  AlertTypeFilter& filter = *console->typeFilter();
  _Row* convective = menu.categoryRow("convective");
  ASSERT_TRUE(convective);
  // The category adds up its hazards: 5 tornado alerts and 2 severe thunderstorm warnings. The
  // flash flood warnings are not among them.
  EXPECT_EQ(convective->count(), 7);
  EXPECT_EQ(convective->box()->state(), Qt::Checked);

  // The label opens and closes only.
  convective->click();
  EXPECT_EQ(menu.openCategories(), (std::set<QString>{"convective"}));
  EXPECT_TRUE(filter.wide());
  // Fetched after its category has been opened. Its count takes in the 4 warnings and the 1 watch,
  // while the tooltip lists the kinds the hazard can be issued as.
  _Row* tornado = menu.hazardRow("tornado");
  ASSERT_TRUE(tornado);
  EXPECT_EQ(tornado->count(), 5);
  EXPECT_EQ(tornado->toolTip(), "Tornado: issued as warnings, watches");

  // Hiding the tornado keeps its count; its category turns mixed.
  tornado->click();
  EXPECT_TRUE(filter.hidden().contains("tornado"));
  EXPECT_EQ(tornado->count(), 5);
  EXPECT_EQ(tornado->box()->state(), Qt::Unchecked);
  EXPECT_EQ(convective->box()->state(), Qt::PartiallyChecked);

  // Mixed box shows all; ticked box hides all.
  convective->box()->click();
  EXPECT_TRUE(filter.hidden().isEmpty());
  convective->box()->click();
  EXPECT_EQ(filter.hidden().size(), ovHazardCategories()[0].keys.size());
  EXPECT_EQ(convective->box()->state(), Qt::Unchecked);
  convective->click();
  EXPECT_TRUE(menu.openCategories().empty());

  // Group rows of the many-group category change the filter from their label.
  filter.reset();
  menu.categoryRow("other")->click();
  _Row* flood = menu.groupRow("flood");
  ASSERT_TRUE(flood);
  flood->click();
  EXPECT_FALSE(filter.hidden().isEmpty());
  flood->click();
  EXPECT_TRUE(filter.hidden().isEmpty());

  // A hazard key outside the catalogue counts in the totals only.
  std::vector<OvAlert> odd = twelve();
  odd.push_back(alert(99, "Mystery Statement", "", ""));
  console->setAlerts(odd);
  EXPECT_EQ(AlertTypeMenu::_counts(*console).total, 13);
}

TEST_F(PanesTest, ReopenedDialogHasEveryCategoryClosedAndKeepsTheFilter) {
  console->setAlerts(twelve());
  // The open categories belong to the menu and end with the dialog, while the filter belongs to
  // the console and outlives it. Reopening on the same console shows the two apart.
  LayersDialog* dialog = openDialog(QStringLiteral("polygons"));
  ASSERT_TRUE(dialog);
  auto* menu = dynamic_cast<AlertTypeMenu*>(dialog->paneBody());
  ASSERT_TRUE(menu);
  menu->categoryRow("convective")->click();
  menu->categoryRow("other")->click();
  settle();
  QTest::qWait(200);
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/pane-alert-types.png"));
  menu->hazardRow("tornado")->click();
  // Closing the route ends the first dialog and its menu, so both pointers are set anew below
  // before they are used again.
  window->top()->close();
  settle();

  dialog = openDialog(QStringLiteral("polygons"));
  ASSERT_TRUE(dialog);
  menu = dynamic_cast<AlertTypeMenu*>(dialog->paneBody());
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->openCategories().empty());
  EXPECT_TRUE(console->typeFilter()->hidden().contains("tornado"));
  // The new menu draws its boxes from the kept filter: with the tornado alone hidden, its category
  // is mixed even though it was never opened here.
  EXPECT_EQ(menu->categoryRow("convective")->box()->state(), Qt::PartiallyChecked);
}
