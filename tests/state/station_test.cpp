// Stations and buoys: the record, its texts and colours, and the feed against the loopback
// backend.
#include "core/json_reader.h"
#include "support/feed_test_util.h"
#include "models/map_station.h"
#include "state/station_feed.h"
#include "theme/colors.h"
#include "theme/record_colors.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Checks how a stations answer becomes records, texts and colours, and which answers a StationFeed
// asks for, applies or drops. page() builds an answer with one station in Fahrenheit, which the
// feed tests serve from the fixture's server. A feed test enables a feed, loads a box at a zoom,
// and compares the list, the flags, the query sent or the number of notifications. Where loads
// overlap, the first answer is delayed and both loads are waited for, so a late answer has had its
// chance to do harm.
QByteArray page(const char* name, double temperature) {
  return QByteArray(R"({"stations":[{"station_id":"metar:)") + name +
         R"(","lat":41.53,"lon":-93.65,"temperature":)" + QByteArray::number(temperature) +
         R"(}],"units":{"fields":{"temperature":{"unit":"F","label":"°F"},
           "wind_speed":{"unit":"mph"}}}})";
}

TEST(StationRecord, ReadsFieldsAndDefaults) {
  // The third entry is a bare 7 and is skipped, so two stations are left and the page still reads.
  const auto p = OvStationsPage::fromJson(json::parse(R"({"stations":[
      {"station_id":"metar:KDSM","name":"Des Moines Intl","lat":41.53,"lon":-93.65,
       "age_seconds":89.5,"temperature":"warm","wind_direction":200,"raw":"KDSM 141754Z",
       "station_type":"metar","observed_at":"2024-05-21T17:54:00Z"},
      {"station_id":"KAMW","name":"   ","age_seconds":89.4}, 7],
      "truncated":1})"));
  ASSERT_EQ(p.stations.size(), 2u);
  const OvStation& s = p.stations[0];
  // The part up to the colon is cut from the id; "KAMW" has no such part and stays whole.
  EXPECT_EQ(s.shortId(), "KDSM");
  EXPECT_EQ(s.label(), "Des Moines Intl");
  // 89.5 s rounds up to 90, the first age shown as "1m". The other station's 89.4 s rounds to 89
  // and still reads "now".
  EXPECT_EQ(s.ageSeconds, 90);
  EXPECT_EQ(stationAge(s.ageSeconds), "1m");
  // A word in place of the temperature only leaves the reading empty, unlike the fields in the
  // next test, which fail the page.
  EXPECT_FALSE(s.temperature);
  EXPECT_EQ(s.windDirection, 200);
  EXPECT_EQ(s.raw, "KDSM 141754Z");
  // No position sits at 0, 0; a blank name falls back to the short id.
  EXPECT_EQ(p.stations[1].position, (LatLng{0, 0}));
  EXPECT_EQ(p.stations[1].label(), "KAMW");
  EXPECT_EQ(stationAge(p.stations[1].ageSeconds), "now");
  // Only a literal true counts; no units gives the defaults.
  EXPECT_FALSE(p.truncated);
  EXPECT_EQ(p.temperatureUnit, "C");
  EXPECT_EQ(p.temperatureLabel, "°");
  EXPECT_FALSE(p.windSpeedUnit);
}

TEST(StationRecord, WrongTypesFailTheWholePage) {
  for (const char* body : {R"({"stations":[{"name":5}]})", R"({"stations":{}})",
                           R"({"stations":[{"age_seconds":"3"}]})", R"({"units":[]})",
                           R"({"units":{"fields":{"temperature":{"unit":1}}}})",
                           R"({"stations":[{"station_type":true}]})"}) {
    // The whole read comes back empty, so one bad field in one station costs all the stations of
    // that answer.
    const auto read = ovReadWhole([&] { return OvStationsPage::fromJson(json::parse(body)); });
    EXPECT_FALSE(read) << body;
  }
}

TEST(StationTexts, CompassAgeAndColour) {
  // Sixteen points of 22.5 degrees each, centred on their bearing, so north ends at 11.25, which
  // already belongs to NNE. 191.25 is 180 + 11.25 and gives SSW, and 348.75 is 360 - 11.25 and
  // gives N. Bearings outside the circle wrap round: -10 is 350 and 370 is 10.
  const std::vector<std::pair<double, const char*>> compass = {
      {-10, "N"}, {370, "N"}, {191.25, "SSW"}, {11.25, "NNE"}, {348.75, "N"}, {90, "E"}};
  for (auto [deg, word] : compass) EXPECT_EQ(stationCardinal(deg), word) << deg;
  EXPECT_EQ(stationCardinal(std::nullopt), "");

  // From 90 s on the age is cut down to whole units, not rounded: 3599 s is 59m and 86399 s is
  // 23h. A negative age reads "now".
  const std::vector<std::pair<long long, const char*>> ages = {
      {-5, "now"},  {89, "now"},    {90, "1m"},   {3599, "59m"},
      {3600, "1h"}, {86399, "23h"}, {86400, "1d"}};
  for (auto [s, text] : ages) EXPECT_EQ(stationAge(s), text) << s;
  EXPECT_EQ(stationAge(std::nullopt), "");

  struct Case {
    std::optional<double> v;
    const char* unit;
    QColor colour;
  };
  // The value is converted before a colour is picked: 68 F is 20 C and gives the same green. An
  // unknown unit still gives a colour instead of the neutral grey.
  const std::vector<Case> colours = {
      {20, "C", QColor(140, 184, 90)},   {68, "F", QColor(140, 184, 90)},
      {-40, "C", QColor(179, 157, 219)}, {320, "K", QColor(217, 43, 43)},
      {4, "C", QColor(74, 144, 217)},    {-25, "X", QColor(179, 157, 219)},
  };
  // Each case in the list has a value, so it can be dereferenced for the message; the missing one
  // is checked separately below.
  for (const Case& c : colours) EXPECT_EQ(stationTempColor(c.v, c.unit), c.colour) << *c.v;
  EXPECT_EQ(stationTempColor(std::nullopt, "C"), OvColors::neutral500());
  EXPECT_EQ(stationTempColor(std::nan(""), "C"), OvColors::neutral500());
}

class StationFeedTest : public FeedTest {};

TEST_F(StationFeedTest, QueriesByKindAndZoom) {
  // The source is set on the class, not on one object, and would carry over into other tests; the
  // last line of this test takes it away again.
  OvApi::setUnitsCodeSource([] { return QStringLiteral("us"); });
  server.setResponse("/stations", FixtureResponse::json(page("KDSM", 68)));
  StationFeed land(api.get(), false);
  StationFeed buoys(api.get(), true);
  const LatLngBounds box{-95, 40, -65, 44};  // exactly 30 degrees wide

  wait(land.load(box, 9));
  EXPECT_TRUE(server.requests().isEmpty()) << "a disabled feed asks nothing";
  land.setEnabled(true);
  buoys.setEnabled(true);

  // Below zoom 8 the land feed asks only for metar sources. 7.99 and 8 lie on either side of that
  // limit, so the next load sends no sources at all.
  wait(land.load(box, 7.99));
  EXPECT_EQ(server.requests().constLast().rawQuery,
            "bbox=-95.0000%2C40.0000%2C-65.0000%2C44.0000&units=us&limit=400&detail=full&"
            "sources=metar");
  EXPECT_TRUE(land.metarOnly());
  ASSERT_EQ(land.stations().size(), 1u);
  EXPECT_EQ(land.temperatureUnit(), "F");
  EXPECT_EQ(land.temperatureLabel(), "°F");
  EXPECT_EQ(land.windSpeedUnit(), "mph");

  wait(land.load(box, 8));
  EXPECT_EQ(server.requests().constLast().queryValue("sources"), "");
  EXPECT_FALSE(land.metarOnly());

  // Zoom 5 is below 8 too, but buoys are not narrowed to metar; they are asked for by reports_sea
  // instead.
  wait(buoys.load(box, 5));
  EXPECT_EQ(server.requests().constLast().rawQuery,
            "bbox=-95.0000%2C40.0000%2C-65.0000%2C44.0000&units=us&limit=400&detail=minimal&"
            "reports_sea=true");
  EXPECT_FALSE(buoys.metarOnly());
  OvApi::setUnitsCodeSource({});
}

TEST_F(StationFeedTest, WideBoxesAreNeverAskedFor) {
  server.setResponse("/stations", FixtureResponse::json(page("KDSM", 68)));
  StationFeed feed(api.get(), false);
  feed.setEnabled(true);
  // Fills the list first, so that the boxes below have something to clear.
  wait(feed.load({-95, 40, -90, 44}, 9));
  ASSERT_EQ(feed.stations().size(), 1u);
  const int asked = server.requests().size();
  // One box is 30.01 degrees wide and the other 30.01 high, so each side is checked by itself.
  // Exactly 30 is still asked for, as the query test shows.
  for (const LatLngBounds box :
       {LatLngBounds{-95, 40, -64.99, 44}, LatLngBounds{-95, 10, -90, 40.01}}) {
    NotifyCount notes(feed);
    wait(feed.load(box, 9));
    EXPECT_TRUE(feed.zoomedOut());
    EXPECT_TRUE(feed.stations().empty());
    // One notification per load, also for the second box, which finds the list already empty.
    EXPECT_EQ(notes.count, 1);
  }
  EXPECT_EQ(server.requests().size(), asked);
  wait(feed.load({-95, 40, -90, 44}, 9));
  EXPECT_FALSE(feed.zoomedOut());
}

TEST_F(StationFeedTest, ZoomingOutDropsTheAnswerInFlight) {
  auto slow = FixtureResponse::json(page("KDSM", 68));
  slow.delay = 300ms;
  server.setResponse("/stations", slow);
  StationFeed feed(api.get(), false);
  feed.setEnabled(true);
  auto inFlight = feed.load({-95, 40, -90, 44}, 9);
  // Makes sure the request has reached the server before the view changes; otherwise there might
  // be no answer in flight to drop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }));
  // 70 degrees wide, so nothing is sent, but the earlier load still has to lose its claim on the
  // list.
  wait(feed.load({-130, 20, -60, 50}, 4));
  wait(std::move(inFlight));
  EXPECT_TRUE(feed.zoomedOut());
  EXPECT_TRUE(feed.stations().empty());
}

TEST_F(StationFeedTest, OnlyTheNewerOfTwoLoadsApplies) {
  auto slow = FixtureResponse::json(page("KOLD", 50));
  slow.delay = 300ms;
  server.setSequence("GET", "/stations", {slow, FixtureResponse::json(page("KNEW", 60))});
  StationFeed feed(api.get(), false);
  feed.setEnabled(true);
  auto first = feed.load({-95, 40, -90, 44}, 9);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }));
  auto second = feed.load({-96, 40, -91, 44}, 9);
  wait(std::move(second));
  // The newer load has ended by now, so the KOLD answer comes last and would replace KNEW if the
  // order of arrival decided.
  wait(std::move(first));
  ASSERT_EQ(feed.stations().size(), 1u);
  EXPECT_EQ(feed.stations()[0].shortId(), "KNEW");
}

TEST_F(StationFeedTest, FailuresKeepTheLastGoodList) {
  server.setSequence("GET", "/stations",
                     {FixtureResponse::json(page("KDSM", 68)), FixtureResponse::json("{}", 503),
                      FixtureResponse::json(R"({"stations":[{"name":5}]})"),
                      FixtureResponse::json(page("KAMW", 70))});
  StationFeed feed(api.get(), false);
  feed.setEnabled(true);
  const LatLngBounds box{-95, 40, -90, 44};
  wait(feed.load(box, 9));
  // Both kinds of failure set unreachable and notify once, and the units stay with the stations
  // they belong to.
  for (int i = 0; i < 2; ++i) {  // a server error, then a damaged answer
    NotifyCount notes(feed);
    wait(feed.load(box, 9));
    EXPECT_TRUE(feed.unreachable());
    ASSERT_EQ(feed.stations().size(), 1u);
    EXPECT_EQ(feed.stations()[0].shortId(), "KDSM");
    EXPECT_EQ(feed.temperatureUnit(), "F");
    EXPECT_EQ(notes.count, 1);
  }
  // The fourth answer is good again: it clears the flag and replaces the old list.
  wait(feed.load(box, 9));
  EXPECT_FALSE(feed.unreachable());
  EXPECT_EQ(feed.stations()[0].shortId(), "KAMW");
}

TEST_F(StationFeedTest, SwitchingOffOrDisposingDropsTheAnswer) {
  auto slow = FixtureResponse::json(page("KDSM", 68));
  slow.delay = 200ms;
  server.setResponse("/stations", slow);
  for (bool dispose : {false, true}) {
    StationFeed feed(api.get(), false);
    feed.setEnabled(true);
    // Created after the feed is enabled, so enabling is not counted.
    NotifyCount notes(feed);
    auto inFlight = feed.load({-95, 40, -90, 44}, 9);
    if (dispose)
      feed.dispose();
    else
      feed.setEnabled(false);
    // The load runs on after the feed is switched off or disposed, so it has to end before feed
    // goes out of scope.
    wait(std::move(inFlight));
    EXPECT_TRUE(feed.stations().empty());
    // Switching off notifies once by itself and the late answer adds nothing; a disposed feed
    // stays silent.
    EXPECT_EQ(notes.count, dispose ? 0 : 1);
  }
}

}  // namespace
