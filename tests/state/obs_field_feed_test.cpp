// The observation-field feed against the loopback fake on fake time: manifest refresh, one
// wind grid per cycle parsed off the UI thread, the one-time units probe, failures, notes.
#include "state/obs_field_feed.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>
#include <QThread>
#include <atomic>

#include "core/prefs.h"
#include "data/api.h"
#include "data/settings.h"
#include "fixture_folder.h"
#include "fixture_server.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString kManifest = "/obsfield/manifest.json";
const QString kWind = "/obsfield/wind.json";
const QString kStations = "/stations";
// The fixture manifest's generated_at.
const OvInstant kGenerated = *ovParseIso8601(std::string_view("2024-05-21T21:04:12Z"));

// One station and a units block, the part the feed's probe is after. It names units for
// temperature, wind speed and pressure, and none for rainfall.
const char* kUnitsPage = R"({"stations":[{"station_id":"KSLN"}],"units":{"fields":{
  "temperature":{"unit":"F","label":"°F"},"wind_speed":{"unit":"kt"},
  "pressure_altimeter":{"unit":"inHg"}}}})";

// Members are destroyed in reverse order, so the feed goes before the clock and the client it was
// given, and the client before its server. The clock starts 30 s after the manifest was generated,
// which makes the first age "just now".
struct ObsFieldFeedTest : ::testing::Test {
  FixtureServer server;
  std::unique_ptr<OvApi> api;
  OvFakeClock clock{kGenerated + 30s};
  std::unique_ptr<ObsFieldFeed> feed;
  int notified = 0;

  void SetUp() override {
    OvSettings::resetMirrors();
    ASSERT_TRUE(server.listen());
    server.setResponse(kManifest, FixtureResponse::json(readFixture("obsfield/manifest.json")));
    server.setResponse(kWind, FixtureResponse::json(readFixture("obsfield/wind.json")));
    server.setResponse(kStations, FixtureResponse::json(kUnitsPage));
    api = std::make_unique<OvApi>(server.baseUrl(), OvHttpTimeouts{5s, 5s});
    feed = std::make_unique<ObsFieldFeed>(*api, &clock);
    feed->addListener(feed.get(), [this] { ++notified; });
  }
  // The unit mirrors and the parse hook are static and outlive a test. The hook captures locals of
  // the test body by reference, so it must be cleared before another test parses a grid.
  void TearDown() override {
    OvSettings::resetMirrors();
    OvApi::setWindParseHook({});
  }

  // The settings object lives only for this call and is never handed to the feed. The choice
  // reaches the feed through the static mirrors, which keep it after the object is gone.
  void units(OvUnitSystem system) {
    OvMemoryPrefs prefs;
    OvSettings settings(&prefs);
    // From another value first, so the mirror is published whatever it held.
    QCoro::waitFor(
        settings.setUnits(system == OvUnitSystem::us ? OvUnitSystem::uk : OvUnitSystem::us));
    QCoro::waitFor(settings.setUnits(system));
  }
  void wait(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }
  int count(const QString& path) const { return int(server.requestsTo(path).size()); }
  void serveManifest(json m) {
    server.setResponse(kManifest, FixtureResponse::json(QByteArray::fromStdString(m.dump())));
  }
  // Parses a fresh copy on each call, so a test can edit its manifest without touching another's.
  json fixtureManifest() const {
    return json::parse(readFixture("obsfield/manifest.json").toStdString());
  }
};

TEST_F(ObsFieldFeedTest, OneGridPerCycleParsedOffTheUiThreadAndOneUnitsProbe) {
  // Starts as true so that a hook that never ran fails the check below. Both values are atomic
  // because the hook writes them from another thread.
  std::atomic<bool> parsedOnUiThread = true;
  std::atomic<int> parses = 0;
  QThread* ui = QThread::currentThread();
  OvApi::setWindParseHook([&] {
    parsedOnUiThread = QThread::currentThread() == ui;
    ++parses;
  });

  feed->setWindEnabled(true);
  EXPECT_EQ(feed->windNote(), "Loading the wind map.");
  wait(feed->load());
  ASSERT_TRUE(feed->windGrid());
  EXPECT_EQ(parses, 1);
  EXPECT_FALSE(parsedOnUiThread);
  EXPECT_EQ(feed->windGrid()->nx(), 61);
  EXPECT_EQ(feed->windCycle(), "20240521T2100Z");
  ASSERT_EQ(count(kWind), 1);
  EXPECT_EQ(server.requestsTo(kWind)[0].rawQuery, "t=20240521T2100Z");
  EXPECT_TRUE(feed->manifestAnswered());
  EXPECT_FALSE(feed->windDown());

  // Automatic units: one station for the probe box, then the server's units are known.
  ASSERT_EQ(count(kStations), 1);
  const FixtureRequest probe = server.requestsTo(kStations)[0];
  EXPECT_EQ(probe.queryValue("bbox"), "-98.0000,38.0000,-97.0000,39.0000");
  EXPECT_EQ(probe.queryValue("detail"), "minimal");
  EXPECT_EQ(probe.queryValue("limit"), "1");
  EXPECT_TRUE(feed->unitsResolved());
  EXPECT_EQ(feed->serverTemperatureUnit(), "F");
  EXPECT_EQ(feed->serverSpeedUnit(), "kt");
  EXPECT_EQ(feed->serverPressureUnit(), "inHg");
  // Gusts take the unit the server gave for wind_speed. Rainfall reads "in" although the units
  // page does not mention it.
  EXPECT_EQ(feed->legendEntryOf("gust")->unit, "kt");
  EXPECT_EQ(feed->legendEntryOf("rainfall")->unit, "in");

  // The same cycle again: the manifest is fetched, the grid and units are not.
  const WindGridPtr held = feed->windGrid();
  wait(feed->load());
  EXPECT_EQ(count(kManifest), 2);
  EXPECT_EQ(count(kWind), 1);
  EXPECT_EQ(count(kStations), 1);
  // Compares the pointers, so a grid parsed again would fail here even with equal contents.
  EXPECT_EQ(feed->windGrid(), held);

  // A new cycle brings a new grid.
  json next = fixtureManifest();
  // Only the cycle changes and the wind body stays the same, so the cycle string alone decides
  // that a new grid is fetched.
  next["cycle"] = "20240521T2200Z";
  serveManifest(next);
  wait(feed->load());
  EXPECT_EQ(count(kWind), 2);
  EXPECT_EQ(server.requestsTo(kWind)[1].rawQuery, "t=20240521T2200Z");
  EXPECT_EQ(feed->windCycle(), "20240521T2200Z");
}

TEST_F(ObsFieldFeedTest, ChosenUnitsAskNoServerUnits) {
  units(OvUnitSystem::us);
  // Some layer must be on, because load does nothing while all are off.
  feed->setOn("temperature", true);
  wait(feed->load());
  EXPECT_EQ(count(kStations), 0);
  EXPECT_FALSE(feed->unitsResolved());
  const auto legend = feed->legendEntryOf("temperature");
  EXPECT_EQ(legend->unit, "F");
  // The feed converts the manifest's Celsius stops itself: -20 × 9 / 5 + 32 = -4.
  EXPECT_DOUBLE_EQ(legend->stops.front().value, -4);  // -20 °C
  EXPECT_EQ(feed->legendEntryOf("pressure")->unit, "inHg");
  EXPECT_EQ(feed->readerSpeedUnit(), "mph");
  units(OvUnitSystem::metric);
  EXPECT_EQ(feed->readerSpeedUnit(), "km/h");
  EXPECT_EQ(feed->legendEntryOf("gust")->unit, "km/h");
  // Automatic before the server is asked: unchanged.
  units(OvUnitSystem::automatic);
  // With automatic units and no answer from the server about its own, the legend keeps the
  // manifest's Celsius.
  EXPECT_EQ(feed->legendEntryOf("temperature")->unit, "C");
}

TEST_F(ObsFieldFeedTest, NotesAndAges) {
  EXPECT_EQ(feed->noteOf("rainfall"), "Loading the rainfall map.");
  // Dewpoint has no wording of its own and speaks of the temperature map.
  EXPECT_EQ(feed->noteOf("dewpoint"), "Loading the temperature map.");
  units(OvUnitSystem::uk);
  feed->setOn("rainfall", true);
  wait(feed->load());
  EXPECT_EQ(feed->ageText(), "just now");
  // Ages under 90 s read "just now". From there minutes are rounded to the nearest, halves up: 90
  // s is 1.5 and gives 2, 150 s is 2.5 and gives 3.
  clock.setNow(kGenerated + 89s);
  EXPECT_EQ(feed->ageText(), "just now");
  clock.setNow(kGenerated + 90s);
  EXPECT_EQ(feed->ageText(), "2 min ago");
  clock.setNow(kGenerated + 150s);
  EXPECT_EQ(feed->ageText(), "3 min ago");

  EXPECT_EQ(feed->noteOf("rainfall"),
            "Gauge totals for the past hour, from 1,288 reporting gauges, 3 min ago. Dry ground "
            "is left unpainted rather than coloured.");
  // A window that is not offered is ignored, and the one-hour choice stays.
  feed->setRainWindow("rain_6h");
  EXPECT_EQ(feed->rainWindow(), "rain_1h");
  const int before = notified;
  // The new window needs no load. Rainfall now resolves to another entry of the manifest already
  // held, so the gauge count in the note changes with it.
  feed->setRainWindow("rain_24h");
  EXPECT_EQ(notified, before + 1);
  EXPECT_EQ(feed->entryOf("rainfall")->key, "rain_24h");
  EXPECT_EQ(feed->noteOf("rainfall"),
            "Gauge totals for the past 24 hours, from 10,442 reporting gauges, 3 min ago. Dry "
            "ground is left unpainted rather than coloured.");
  // The manifest's threshold is 4.5 m/s, about 10.07 mph, shown as 10. Automatic units further
  // down show the 4.5 m/s unconverted, since no server units have been fetched.
  EXPECT_EQ(feed->noteOf("gust"),
            "Latest reported gusts from 2,967 stations, 3 min ago. Anything under 10 mph is left "
            "unpainted.");
  EXPECT_EQ(feed->noteOf("pressure"),
            "Sea level pressure from 1,876 stations, 3 min ago. Stations far out of line with "
            "their neighbours are left out.");
  EXPECT_EQ(feed->noteOf("temperature"),
            "Interpolated from 4,213 reporting stations, 3 min ago. Smoothed, and it knows "
            "nothing about terrain, so mountains read warm.");
  units(OvUnitSystem::automatic);
  EXPECT_TRUE(feed->noteOf("gust").contains("Anything under 4.5 m/s"));

  // The wind layer comes on after the manifest: its grid arrives on the next load.
  feed->setWindEnabled(true);
  // Set back to 60 s after generation, under the 90 s limit, so the wind note reads "just now".
  clock.setNow(kGenerated + 60s);
  wait(feed->load());
  EXPECT_EQ(feed->windNote(),
            "Sustained wind from 3,874 reporting stations, just now. Left blank where too few "
            "stations report to say, which includes most water.");

  // A field that has no station yet, and one that is missing.
  json waiting = fixtureManifest();
  // Zero stations means the field is listed but still empty: it counts as published and not down,
  // and its note says it is waiting. An erased field is neither published nor waiting, and reports
  // as down.
  waiting["fields"]["pressure"]["stations"] = 0;
  waiting["fields"].erase("gust");
  serveManifest(waiting);
  wait(feed->load());
  EXPECT_EQ(feed->noteOf("pressure"), "Waiting for the first pressure map to be published.");
  EXPECT_EQ(feed->noteOf("gust"), "Gust map unavailable. Retrying shortly.");
  EXPECT_TRUE(feed->downOf("gust"));
  EXPECT_FALSE(feed->downOf("pressure"));
  EXPECT_FALSE(feed->published("gust"));
  EXPECT_TRUE(feed->published("pressure"));
  EXPECT_TRUE(feed->published("dewpoint"));
}

TEST_F(ObsFieldFeedTest, FailuresKeepWhatWasHeld) {
  feed->setOn("gust", true);
  feed->setWindEnabled(true);
  // Fails before any manifest has been held, so there is nothing to fall back on and every layer
  // that is on reports as down.
  server.setResponse(kManifest, FixtureResponse::json("{}", 503));
  wait(feed->load());
  EXPECT_TRUE(feed->manifestFailed());
  EXPECT_TRUE(feed->windFailed());
  EXPECT_TRUE(feed->windDown());
  // A failed fetch does not mean that wind was withdrawn, so it still counts as published. Only a
  // manifest that arrives without a wind entry changes that.
  EXPECT_TRUE(feed->published("wind"));
  EXPECT_TRUE(feed->downOf("temperature"));
  EXPECT_EQ(feed->noteOf("gust"), "Gust map unavailable. Retrying shortly.");
  EXPECT_EQ(feed->windNote(), "Wind map unavailable. Retrying shortly.");
  EXPECT_FALSE(feed->fetchedAt());
  // No fetch time was recorded, so the next refresh tries again without waiting out the interval.
  EXPECT_TRUE(feed->due());

  // Recovers; then a failed wind call keeps the grid drawn.
  server.setResponse(kManifest, FixtureResponse::json(readFixture("obsfield/manifest.json")));
  wait(feed->load());
  ASSERT_TRUE(feed->windGrid());
  EXPECT_FALSE(feed->windFailed());
  const WindGridPtr held = feed->windGrid();
  json next = fixtureManifest();
  // Without a new cycle the load would reuse the held grid and never make the wind call that is
  // meant to fail.
  next["cycle"] = "later";
  serveManifest(next);
  // Valid JSON, but with no usable grid inside.
  server.setResponse(kWind, FixtureResponse::json("[{}]"));
  wait(feed->load());
  EXPECT_TRUE(feed->windFailed());
  EXPECT_EQ(feed->windGrid(), held);
  // Failed and down are separate: down also needs that no grid is held. The old grid stays drawn
  // and the note goes on describing it.
  EXPECT_FALSE(feed->windDown());
  EXPECT_TRUE(feed->windNote().startsWith("Sustained wind"));

  // A wind document with a wrongly typed header ends that load only.
  json bad = json::parse(readFixture("obsfield/wind.json").toStdString());
  // A string where the header needs a number. The manifest served with it is good, so its new
  // cycle is taken and listeners hear of that once.
  bad[0]["header"]["dx"] = "1.0";
  server.setResponse(kWind, FixtureResponse::json(QByteArray::fromStdString(bad.dump())));
  next["cycle"] = "later still";
  serveManifest(next);
  OvLogCapture log;
  int before = notified;
  wait(feed->load());
  EXPECT_EQ(notified, before + 1);  // the manifest only
  EXPECT_TRUE(feed->windFailed());
  EXPECT_EQ(feed->windGrid(), held);

  // A manifest with a wrongly typed number: nothing changes, nobody is told.
  json typed = fixtureManifest();
  typed["min_zoom"] = "3";
  serveManifest(typed);
  before = notified;
  const auto fetched = feed->fetchedAt();
  // Moves the clock so that a fetch time wrongly renewed by the rejected manifest would differ
  // from the one saved above.
  clock.advance(200s);
  wait(feed->load());
  EXPECT_EQ(notified, before);
  // The fixture's own cycle would show here if any of the rejected manifest had been taken. Unlike
  // the 503, this does not set manifestFailed; the log line is the trace it leaves.
  EXPECT_EQ(feed->manifest().cycle, "later still");
  EXPECT_EQ(feed->fetchedAt(), fetched);
  EXPECT_FALSE(feed->manifestFailed());
  EXPECT_FALSE(log.matching("Observation field manifest failed: ").isEmpty());
}

TEST_F(ObsFieldFeedTest, ManifestWithoutWind) {
  json m = fixtureManifest();
  m.erase("wind");
  serveManifest(m);
  feed->setWindEnabled(true);
  wait(feed->load());
  // The manifest did arrive, so the note says wind is not being published, not that it is
  // unavailable and will be retried. With no wind entry the grid is not even asked for.
  EXPECT_EQ(feed->windNote(), "Wind flow is not being published right now.");
  EXPECT_TRUE(feed->windDown());
  EXPECT_FALSE(feed->published("wind"));
  EXPECT_EQ(count(kWind), 0);
}

TEST_F(ObsFieldFeedTest, RefreshWhenDueProbeOnceAndIdle) {
  // Nothing on: load and refresh do nothing, probe fetches once.
  wait(feed->refresh());
  wait(feed->load());
  EXPECT_EQ(count(kManifest), 0);
  // Unlike load and refresh, probe fetches with every layer off, but only while no manifest has
  // been answered, so the second call sends nothing.
  wait(feed->probe());
  wait(feed->probe());
  EXPECT_EQ(count(kManifest), 1);

  // The probe's manifest counts as fetched: due 150 s later.
  feed->setOn("pressure", true);
  EXPECT_FALSE(feed->due());
  clock.advance(149s);
  // Refresh respects the 150 s interval: nothing at 149 s, a fetch at 150 s, then nothing again
  // straight after. Load has no such check and fetches each time a layer is on.
  wait(feed->refresh());
  EXPECT_EQ(count(kManifest), 1);
  clock.advance(1s);
  EXPECT_TRUE(feed->due());
  wait(feed->refresh());
  EXPECT_EQ(count(kManifest), 2);
  wait(feed->refresh());
  EXPECT_EQ(count(kManifest), 2);

  // The last layer off: the fetch time is cleared, the manifest kept.
  int before = notified;
  // Switching on a layer that is already on changes nothing, so listeners are not told.
  feed->setOn("pressure", true);
  EXPECT_EQ(notified, before);
  feed->setOn("pressure", false);
  EXPECT_EQ(notified, before + 1);
  // Clearing the fetch time makes the next layer switched on due at once, while the kept manifest
  // still gives it something to show. Wind goes through the same switch as the other layers.
  EXPECT_FALSE(feed->fetchedAt());
  EXPECT_EQ(feed->manifest().cycle, "20240521T2100Z");
  feed->setOn("wind", true);
  EXPECT_TRUE(feed->isOn("wind"));
  EXPECT_TRUE(feed->due());
}

TEST_F(ObsFieldFeedTest, DisposedFeedIgnoresLateAnswers) {
  FixtureResponse slow = FixtureResponse::json(readFixture("obsfield/manifest.json"));
  slow.delay = 200ms;
  server.setResponse(kManifest, slow);
  feed->setOn("temperature", true);
  auto task = feed->load();
  // Waits until the server has seen the request. Disposal then falls between the request and its
  // answer, which is held back for 200 ms.
  ASSERT_TRUE(QTest::qWaitFor([&] { return count(kManifest) == 1; }));
  feed->dispose();
  // Runs the task to its end, so the checks cover the moment the late answer would have been
  // stored and announced.
  wait(std::move(task));
  EXPECT_FALSE(feed->manifestAnswered());
  EXPECT_EQ(notified, 1);  // setOn only
  EXPECT_TRUE(feed->disposed());
}

// The recorded bodies a person starts the app against: a current manifest and its grid.
TEST(ObsFieldFixtureBackend, ServesAManifestAndItsWindGrid) {
  FixtureServer server;
  // Stops here if the folder yields no bodies, since the checks below would then fail for a less
  // obvious reason.
  ASSERT_GT(
      loadFixtureFolder(server, QStringLiteral(ORVANTA_SOURCE_DIR) + "/tools/fixture-backend/data",
                        nullptr),
      0);
  ASSERT_TRUE(server.listen());
  OvApi api(server.baseUrl(), OvHttpTimeouts{5s, 5s});
  ObsFieldFeed feed(api);
  feed.setWindEnabled(true);
  QCoro::waitFor(feed.load());
  ASSERT_TRUE(feed.windGrid());
  EXPECT_EQ(feed.windGrid()->nx(), 61);
  // No fake clock is passed in, so this needs the served manifest to be dated five minutes, to the
  // nearest minute, before the time on the feed's default clock.
  EXPECT_EQ(feed.ageText(), "5 min ago");
  EXPECT_TRUE(feed.windNote().startsWith("Sustained wind from 3,874 reporting stations"));
}

}  // namespace
