// The weather answer's records and texts, feels-like, and the conditions console
// against the loopback fake on fake time.
#include "models/weather.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "core/endpoints.h"
#include "core/json_reader.h"
#include "core/prefs.h"
#include "data/settings.h"
#include "fixture_server.h"
#include "state/conditions_console.h"
#include "support/fake_clock.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

OvInstant at(const char* text) { return *ovParseIso8601(std::string_view(text)); }

// Builds a minimal answer around the given current block. The labels matter because feelsLike
// picks its unit conversion by them. The block must be a JSON object: fromWeather gives nothing
// for a list, and the result is dereferenced unchecked.
OvConditions conditions(json current, const char* temperatureLabel = "°F",
                        const char* windLabel = "mph") {
  json answer = {{"current", std::move(current)}};
  answer["units"]["fields"]["temperature"]["label"] = temperatureLabel;
  answer["units"]["fields"]["dewpoint"]["label"] = temperatureLabel;
  answer["units"]["fields"]["wind_speed"]["label"] = windLabel;
  return *OvConditions::fromWeather(answer);
}

TEST(WeatherTest, FeelsLikeTable) {
  struct Case {
    json current;
    const char* windLabel;
    double expected;
  };
  // One point for each humidity correction of the heat index: very dry air lowers the value, very
  // damp air raises it.
  const double low = ovHeatIndexF(95, 10);
  const double high = ovHeatIndexF(84, 90);
  // The rows sit on both sides of the limits. At 79.9 °F humidity has no effect yet, and wind
  // chill starts above 3 mph, so 3 leaves 40 as it is and 3.1 does not. At 51 °F wind no longer
  // counts. A wind label that is not understood, "knots", falls back to the plain temperature.
  const std::vector<Case> cases = {
      {{{"temperature", 95}, {"relative_humidity", 10}}, "mph", low},
      {{{"temperature", 84}, {"relative_humidity", 90}}, "mph", high},
      {{{"temperature", 79.9}, {"relative_humidity", 90}, {"wind_speed", 20}}, "mph", 79.9},
      {{{"temperature", 40}, {"wind_speed", 3}}, "mph", 40},
      {{{"temperature", 40}, {"wind_speed", 3.1}}, "mph", ovWindChillF(40, 3.1)},
      {{{"temperature", 40}, {"wind_speed", 20}}, "knots", 40},
      {{{"temperature", 51}, {"wind_speed", 20}}, "mph", 51},
  };
  for (const Case& c : cases) {
    const auto feels = conditions(c.current, "°F", c.windLabel).feelsLike();
    ASSERT_TRUE(feels) << c.current.dump();
    EXPECT_NEAR(*feels, c.expected, 1e-9) << c.current.dump();
  }
  // The branches change the regression's value.
  const auto plain = [](double t, double rh) {
    // The regression without its corrections, so that subtracting it from the real result leaves
    // the correction alone.
    return -42.379 + 2.04901523 * t + 10.14333127 * rh - 0.22475541 * t * rh - 0.00683783 * t * t -
           0.05481717 * rh * rh + 0.00122874 * t * t * rh + 0.00085282 * t * rh * rh -
           0.00000199 * t * t * rh * rh;
  };
  // Dry case: (13 - 10) / 4 times the root of (17 - |95 - 95|) / 17 gives 0.75 °F less.
  EXPECT_NEAR(plain(95, 10) - low, (3.0 / 4) * std::sqrt(17.0 / 17), 1e-9);
  // Damp case: (90 - 85) / 10 times (87 - 84) / 5 gives 0.5 * 0.6, or 0.3 °F more.
  EXPECT_NEAR(high - plain(84, 90), 0.5 * 0.6, 1e-9);

  // Celsius round trip: 2 °C and 30 km/h is a wind chill.
  const auto metric = conditions({{"temperature", 2}, {"wind_speed", 30}}, "°C", "km/h");
  // The formula works in °F and mph, so 2 °C goes in as 35.6 and the result is turned back into
  // °C.
  const double chill = (ovWindChillF(35.6, 30 / 1.609344) - 32) * 5 / 9;
  EXPECT_NEAR(*metric.feelsLike(), chill, 1e-9);
  EXPECT_TRUE(metric.feelsDifferent());
  EXPECT_EQ(metric.feelsLikeShort(), "Feels " + QString::number(std::lround(chill)) + "°");
  // An unknown temperature label yields no value at all, since the number cannot be placed on a
  // scale; an unknown wind label merely drops the wind.
  EXPECT_FALSE(conditions({{"temperature", 20}}, "degC").feelsLike());
  EXPECT_FALSE(conditions({{"temperature", 60}, {"wind_speed", 5}}).feelsDifferent());
  // The short text is left out when the felt temperature does not differ from the measured one.
  EXPECT_FALSE(conditions({{"temperature", 60}}).feelsLikeShort());
}

TEST(WeatherTest, Texts) {
  const auto c = conditions({{"temperature", 20.4}}, "°C");
  EXPECT_EQ(c.temperatureShort(), "20°");
  EXPECT_EQ(c.temperatureLong(), "20 °C");
  // Halves round away from zero, so -0.5 becomes -1; 12.5 becomes 13 further down.
  EXPECT_EQ(conditions({{"temperature", -0.5}}).temperatureShort(), "-1°");

  const auto windy = conditions({{"wind_speed", 10.4},
                                 {"wind_gust", 18.6},
                                 {"dewpoint", 71.6},
                                 {"wind_direction_cardinal", "NNW"}});
  // Each number is rounded on its own: 10.4 to 10, the gust 18.6 to 19, the dew point 71.6 to 72.
  EXPECT_EQ(windy.windLine(), "10 G19 mph · dp 72°");
  EXPECT_EQ(windy.windLineLong(), "NNW 10 G19 mph · dp 72°");
  // A gust equal to the wind adds nothing and is left out.
  EXPECT_EQ(conditions({{"wind_speed", 12}, {"wind_gust", 12}}).windLine(), "12 mph");
  // The direction belongs to the wind speed, so without a speed it is dropped too.
  EXPECT_EQ(conditions({{"dewpoint", 50}, {"wind_direction_cardinal", "N"}}).windLineLong(),
            "dp 50°");
  EXPECT_FALSE(conditions(json::object()).windLine());
  EXPECT_EQ(ovShortValue(12.5, QString("mph")), "13 mph");
  EXPECT_EQ(ovShortValue(12.5, std::nullopt), "13");

  OvConditions::OvStation station;
  station.stationId = "metar:KOKC";
  // Without a name the label is the id after its source prefix. A name that is set but empty still
  // wins, as the next check shows.
  EXPECT_EQ(station.label(), "KOKC");
  station.name = "";
  EXPECT_EQ(station.label(), "");
}

TEST(WeatherTest, ReadsTheAnswer) {
  const json answer = json::parse(R"({
    "location":{"timezone":"America/Chicago"},
    "units":{"fields":{"temperature":{"label":"°F"},"pressure":{"unit":"mb"},"wind_speed":5}},
    "current":{"temperature":71.6,"observed_at":"2024-06-01T11:53:00Z","precip_1h":null,
               "station":{"station_id":"metar:KOKC","distance_m":1234.9,"source":"metar"}},
    "hourly":[{"time":"2024-06-01T07:00:00-05:00","temperature":70,"is_day":true},
              {"time":"bad"},5,{"time":null},
              {"time":"2024-06-01T08:00:00-05:00"},{"time":"2024-06-01T09:00:00-05:00"}],
    "daily":[{"date":"2024-05-31","hours":5},{"date":"2024-06-01","hours":24.7},
             {"date":"2024-06-02","high":90,"low":70},{"date":"x"}]})");
  const OvWeather w = OvWeather::fromJson(answer, at("2024-06-01T12:00:00Z"));
  ASSERT_TRUE(w.conditions);
  // One label out of three entries: pressure has no label and wind_speed is not an object, and
  // both are passed over.
  EXPECT_EQ(w.conditions->unitLabels.size(), 1);
  EXPECT_EQ(w.conditions->station->distanceM, 1234);
  EXPECT_EQ(w.conditions->observedAt, at("2024-06-01T11:53:00Z"));
  // Of six entries three stay; the unreadable time, the bare 5 and the null time are skipped
  // without failing the answer.
  ASSERT_EQ(w.hourly.size(), 3u);
  EXPECT_EQ(w.offset(), -5h);
  // local() shifts the instant by the offset so that its UTC fields read as the place's wall
  // clock: 12:00Z at -5 h becomes 07:00Z. Do not compare it with real instants.
  EXPECT_EQ(w.hourly[0].local(), at("2024-06-01T07:00:00Z"));
  ASSERT_EQ(w.daily.size(), 3u);
  EXPECT_EQ(w.daily[1].hours, 24);
  EXPECT_EQ(w.daily[0].day(), "Fri");

  // 13:30 UTC: from the 13:00 UTC step on.
  EXPECT_EQ(w.hoursFrom(at("2024-06-01T13:30:00Z")).size(), 2u);
  // The step already begun is taken, so 13:30 belongs to 13:00 and not to 14:00.
  EXPECT_EQ(w.hourAt(at("2024-06-01T13:30:00Z"))->time, at("2024-06-01T13:00:00Z"));
  // 02:00 UTC at -5 h is still the evening before.
  EXPECT_EQ(w.daysFrom(at("2024-06-01T02:00:00Z")).size(), 3u);
  EXPECT_EQ(w.dayAt(at("2024-06-02T12:00:00Z"))->date, QDate(2024, 6, 2));

  EXPECT_EQ(ovOffsetOfTimeText("2024-06-01T07:00:00-05:00"), -5h);
  // The offset is read with or without a colon: 5 * 60 + 30 is 330 minutes. Text without an offset
  // counts as UTC.
  EXPECT_EQ(ovOffsetOfTimeText("2024-06-01T07:00:00+0530"), 330min);
  EXPECT_EQ(ovOffsetOfTimeText("2024-06-01T07:00:00Z"), 0min);
  EXPECT_EQ(ovOffsetOfTimeText("2024-06-01T07:00:00"), 0min);

  EXPECT_FALSE(OvConditions::fromWeather(json::parse(R"({"current":[]})")));
  // A wrong type in a section or value throws, unlike the single odd unit entry above, which is
  // passed over.
  for (const char* bad :
       {R"({"units":5,"current":{}})", R"({"location":"x"})", R"({"current":{"temperature":"7"}})",
        R"({"current":{"station":{"distance_m":"x"}}})"}) {
    EXPECT_THROW(OvWeather::fromJson(json::parse(bad), {}), OvFormatError) << bad;
  }
  // A time of the wrong type throws, while one that is null or unreadable text just drops the
  // step.
  EXPECT_THROW(OvHourStep::fromJson(json::parse(R"({"time":5})")), OvFormatError);
  EXPECT_THROW(OvDayBucket::fromJson(json::parse(R"({"date":"2024-06-01","high":"9"})")),
               OvFormatError);
}

TEST(WeatherTest, HourLabelFollowsTheUserClock) {
  const OvHourStep step =
      *OvHourStep::fromJson(json::parse(R"({"time":"2024-06-01T19:00:00-05:00"})"));
  // The mirrors are static and outlive a test, so they are reset before the first label and again
  // at the end, lest the 24-hour choice leak into later tests.
  OvSettings::resetMirrors();
  // The hour is that of the place, 19:00 at -05:00, whatever zone the test machine uses.
  EXPECT_EQ(step.label(OvSettings::displayClock24()), "7 PM");
  QTemporaryDir dir;
  OvIniPrefs prefs(dir.filePath("orvanta.ini"));
  OvSettings settings(&prefs);
  QCoro::waitFor(settings.setClock24(true));
  EXPECT_EQ(step.label(OvSettings::displayClock24()), "19");
  OvSettings::resetMirrors();
}

TEST(WeatherTest, AgeAndStaleness) {
  const auto c = conditions({{"temperature", 70}, {"observed_at", "2024-06-01T11:00:00Z"}});
  // Age runs from observed_at. Exactly one hour is still fresh, one second more is stale, and
  // without observed_at there is no age.
  EXPECT_EQ(c.ageAt(at("2024-06-01T12:00:00Z")), 1h);
  EXPECT_FALSE(c.staleAt(at("2024-06-01T12:00:00Z")));
  EXPECT_TRUE(c.staleAt(at("2024-06-01T12:00:01Z")));
  EXPECT_FALSE(conditions({{"temperature", 70}}).ageAt(at("2024-06-01T12:00:00Z")));
}

// ---------------------------------------------------------------------------------------

class FakePlaces : public OvNotifier {
 public:
  // Public so that a test can change the list silently; set() is the way that also tells the
  // listeners.
  std::vector<OvConditionsPlace> places;
  void set(std::vector<OvConditionsPlace> p) {
    places = std::move(p);
    notifyListeners();
  }
};

QByteArray answerFor(const char* current) {
  return QByteArray(R"({"units":{"fields":{"temperature":{"label":"°F"}}},"current":)") + current +
         "}";
}

// Runs a real console against a loopback server and a fake clock, so ages and the refresh period
// move by clock.advance while replies arrive through the real event loop.
class ConditionsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server must listen before its base URL is read, and the endpoints must point to it
    // before the console asks for weather.
    ASSERT_TRUE(server.listen());
    OvEndpoints endpoints;
    endpoints.api = server.baseUrl();
    OvEndpoints::setCurrent(endpoints);
    // The console gets the places twice: as a notifier that says when the list changed, and as a
    // function that reads the present list.
    console = std::make_unique<ConditionsConsole>(
        &places, [this] { return places.places; }, clock, nullptr, OvHttpTimeouts{5s, 5s});
    console->addListener(console.get(), [this] { ++notified; });
  }
  // The console goes first, then the process-wide settings return to their defaults. The units
  // source may capture a local of the finished test, so it must not stay installed.
  void TearDown() override {
    console.reset();
    OvEndpoints::setCurrent(OvEndpoints());
    OvApi::setUnitsCodeSource({});
  }

  // Waits in a nested event loop, so network replies are handled while the test stands still.
  void run(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }

  FixtureServer server;
  FakePlaces places;
  OvFakeClock clock{at("2024-06-01T12:00:00Z")};
  // Declared after the server, places and clock it uses, so it is destroyed before them.
  std::unique_ptr<ConditionsConsole> console;
  int notified = 0;
};

TEST_F(ConditionsConsoleTest, RefreshKeepsDropsAndPrunes) {
  server.setResponse("/weather",
                     FixtureResponse::json(
                         answerFor(R"({"temperature":70,"observed_at":"2024-06-01T11:50:00Z"})")));
  places.places = {{1, {35, -97}}, {2, {36, -96}}, {3, {37, -95}}};
  run(console->refresh());
  // Three places mean three requests but a single notification for the refresh.
  EXPECT_EQ(notified, 1);
  ASSERT_TRUE(console->conditionsFor(1));
  EXPECT_EQ(console->conditionsFor(1)->temperature, 70);
  EXPECT_EQ(server.requestsTo("/weather").size(), 3);

  // Wind only is kept, a failure keeps the entry, neither temperature nor wind drops it.
  places.places = {{1, {35, -97}}};
  // With one place left each refresh takes exactly one reply, so the four replies match the four
  // refreshes below.
  server.setSequence(
      "GET", "/weather",
      {FixtureResponse::json(answerFor(R"({"wind_speed":5})")), FixtureResponse::json("{}", 500),
       FixtureResponse::json(answerFor(R"({"sky":"Clear"})")),
       FixtureResponse::json(answerFor(R"({"temperature":71})"))});
  run(console->refresh());
  ASSERT_TRUE(console->conditionsFor(1));
  EXPECT_EQ(console->conditionsFor(1)->windSpeed, 5);
  EXPECT_FALSE(console->conditionsFor(1)->temperature);
  EXPECT_FALSE(console->conditionsFor(2));  // pruned: no longer a place
  run(console->refresh());
  ASSERT_TRUE(console->conditionsFor(1));
  run(console->refresh());
  EXPECT_FALSE(console->conditionsFor(1));
  run(console->refresh());
  ASSERT_TRUE(console->conditionsFor(1));

  // Removing a place prunes at once, without a timer and without a request.
  const int before = notified;
  server.clearRequests();
  places.set({{2, {36, -96}}});
  EXPECT_FALSE(console->conditionsFor(1));
  EXPECT_EQ(notified, before + 1);
  EXPECT_TRUE(server.requests().isEmpty());

  // No place: the map empties and listeners still hear of it.
  places.places.clear();
  // Clearing the vector directly tells nobody, so the one further notification comes from the
  // refresh itself.
  run(console->refresh());
  EXPECT_EQ(notified, before + 2);
}

TEST_F(ConditionsConsoleTest, ObservationsOlderThanTwoHoursAreHidden) {
  server.setResponse("/weather",
                     FixtureResponse::json(
                         answerFor(R"({"temperature":70,"observed_at":"2024-06-01T12:00:00Z"})")));
  places.places = {{1, {35, -97}}};
  run(console->refresh());
  // Age is checked when the entry is read: at 14:00:00 it still shows and a second later it is
  // hidden, with no refresh between.
  clock.advance(2h);
  EXPECT_TRUE(console->conditionsFor(1));
  clock.advance(1s);
  EXPECT_FALSE(console->conditionsFor(1));
}

TEST_F(ConditionsConsoleTest, StartStopAndTimer) {
  server.setResponse("/weather", FixtureResponse::json(answerFor(R"({"temperature":70})")));
  places.places = {{1, {35, -97}}};
  run(console->start());
  EXPECT_TRUE(console->isRunning());
  EXPECT_EQ(server.requests().size(), 1);

  // A second start within 60 s neither refreshes nor adds a timer.
  clock.advance(59s);
  run(console->start());
  EXPECT_EQ(server.requests().size(), 1);
  clock.advance(1s);
  // Now 60 s have passed since the first refresh, which is enough for a new one.
  run(console->start());
  EXPECT_EQ(server.requests().size(), 2);

  // The 300 s tick refreshes (once: one timer).
  clock.advance(ConditionsConsole::kPeriod - 60s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 3; }, 5000));
  // Gives a second timer, if there were one, time to send its request before the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(server.requests().size(), 3);

  // Kept running: stop() is ignored; dispose() stops anyway.
  console->setKeepRunning(true);
  console->stop();
  EXPECT_TRUE(console->isRunning());
  console->dispose();
  EXPECT_FALSE(console->isRunning());
  EXPECT_FALSE(console->keepRunning());
  clock.advance(ConditionsConsole::kPeriod);
  // After dispose a start asks for nothing, so the count stays at three.
  run(console->start());
  EXPECT_EQ(server.requests().size(), 3);
}

// Places appears before Home goes: Home's stop must not end the refresh Places holds.
TEST_F(ConditionsConsoleTest, TheLastHolderStopsTheRefresh) {
  server.setResponse("/weather", FixtureResponse::json(answerFor(R"({"temperature":70})")));
  places.places = {{1, {35, -97}}};
  run(console->start());
  // Starts are counted as holders: the first stop leaves one, and the second ends the refresh.
  run(console->start());
  console->stop();
  EXPECT_TRUE(console->isRunning());
  clock.advance(ConditionsConsole::kPeriod);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 5000));
  console->stop();
  EXPECT_FALSE(console->isRunning());
  // The count must not fall below zero, or the next start would fail to set the console running.
  console->stop();  // one stop too many changes nothing
  run(console->start());
  EXPECT_TRUE(console->isRunning());
}

TEST_F(ConditionsConsoleTest, UnitsChangeAsksAgainWithTheNewUnits) {
  server.setResponse("/weather", FixtureResponse::json(answerFor(R"({"temperature":70})")));
  places.places = {{1, {35, -97}}};
  QString units = "us";
  // The source reads the local by reference, so changing it alters what the next request sends.
  OvApi::setUnitsCodeSource([&] { return units; });
  run(console->start());
  EXPECT_EQ(server.requests().constLast().queryValue("units"), "us");
  units = "metric";
  run(console->refresh());
  EXPECT_EQ(server.requests().constLast().queryValue("units"), "metric");
  EXPECT_EQ(server.requests().constLast().queryValue("hours"), "1");
}

TEST_F(ConditionsConsoleTest, SupersededAndStoppedRefreshesDropTheirAnswers) {
  FixtureResponse slow = FixtureResponse::json(answerFor(R"({"temperature":70})"));
  slow.delay = 200ms;
  server.setResponse("/weather", slow);
  places.places = {{1, {35, -97}}};
  // Waits out the first slow answer, so an entry and a settled notification count exist before the
  // interrupted refresh.
  run(console->start());
  const int after = notified;
  ASSERT_TRUE(console->conditionsFor(1));

  server.setResponse("/weather", slow);
  bool done = false;
  // The pointers are parameters, not captures: parameters are copied into the coroutine frame,
  // whereas captures would die with the temporary lambda while the refresh still waits.
  auto pending = [](ConditionsConsole* c, bool* d) -> QCoro::Task<void> {
    co_await c->refresh();
    *d = true;
  }(console.get(), &done);
  // The 200 ms delay keeps the request open here. The refresh still runs to its end, but its
  // answer must not reach the listeners.
  console->stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_EQ(notified, after);  // dropped silently
}

}  // namespace
