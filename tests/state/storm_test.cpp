// Storm cells: the scan record, the colour ramp and the status sentence, and the feed
// against the loopback backend.
#include "models/storm.h"

#include "core/json_reader.h"
#include "support/feed_test_util.h"
#include "state/storm_feed.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The null geometry leaves position to lat and lon, which put the cell inside the box from 40 to
// 42 north and 96 to 94 west that the feed tests load.
json cell(long long id, double severe, double tor = 0, bool alerted = false) {
  return {{"type", "Feature"},
          {"geometry", nullptr},
          {"properties",
           {{"kind", "cell"},
            {"storm_id", id},
            {"prob_severe", severe},
            {"prob_tor", tor},
            {"alerted", alerted},
            {"lat", 41},
            {"lon", -95}}}};
}

// The default age of 60 seconds is well below the 900 at which the feed still counts as current,
// so only tests that pass an age touch staleness.
QByteArray scanBody(std::vector<json> features, double age = 60) {
  return QByteArray::fromStdString(
      json{{"features", features}, {"feed_age_seconds", age}, {"lead_minutes", 30}}.dump());
}

TEST(StormRecord, SortsFeaturesByKindAndSkipsTheRest) {
  // One body mixes usable features with a "hook" kind and a bare 17; those two are dropped without
  // failing the scan.
  const auto scan = OvStormScan::fromJson(json::parse(R"({"features":[
    {"geometry":{"type":"Polygon","coordinates":[[[-95.5,41.0],[-95.4,41.1],["x",41.2],[-95.3,41.0]],
                                                 [[-95.45,41.02],[-95.44,41.03],[-95.43,41.02]]]},
     "properties":{"kind":"cell","storm_id":812345.9,"prob_tor":22,"tier":{"name":"Tornado possible"},
                   "alerted":"yes","first_seen":"2024-05-21T20:10:00Z"}},
    {"geometry":null,"properties":{"kind":"cell"}},
    {"geometry":{"type":"LineString","coordinates":[[-95.3,41.0],[-95.1,41.2]]},
     "properties":{"kind":"cone","storm_id":1,"ticks":[{"lat":41.1,"lon":-95.2,"minutes":15},
                   {"lat":41.2,"lon":-95.1},3]}},
    {"properties":{"kind":"hook"}}, 17],
    "feed_age_seconds":120,"feed_valid_time":"2024-05-21T20:30:00Z"})"));
  // Fatal checks on both sizes, since the lines below index into the vectors.
  ASSERT_EQ(scan.cells.size(), 2u);
  ASSERT_EQ(scan.cones.size(), 1u);
  EXPECT_TRUE(scan.tracks.empty() && scan.couplets.empty());
  const OvStormCell& a = scan.cells[0];
  // The fraction of 812345.9 is cut off, not rounded up to 812346.
  EXPECT_EQ(a.stormId, 812345);
  // Only the outer ring; the pair holding a text is skipped; no lat/lon: the first point.
  ASSERT_EQ(a.outline.size(), 3u);
  EXPECT_EQ(a.position, (LatLng{41.0, -95.5}));
  EXPECT_EQ(a.tierName, "Tornado possible");
  // A text in "alerted" reads as false, whereas a text in "storm_id" fails the whole scan in the
  // next test.
  EXPECT_FALSE(a.alerted);
  EXPECT_TRUE(a.firstSeen);
  EXPECT_EQ(a.color(), torColor(22));
  // A cell with nothing but its kind is still kept, with -1 as its id and 0, 0 as its position.
  EXPECT_EQ(scan.cells[1].stormId, -1);
  EXPECT_EQ(scan.cells[1].position, (LatLng{0, 0}));
  EXPECT_EQ(scan.cones[0].points.size(), 2u);
  // Of the three ticks, one lacks minutes and one is a plain number, so a single tick is left.
  EXPECT_EQ(scan.cones[0].ticks.size(), 1u);
  EXPECT_EQ(scan.feedAgeSeconds, 120);
}

TEST(StormRecord, WrongTypesFailTheScan) {
  // Each body is valid JSON with one value of the wrong type, so the failure comes from fromJson
  // and not from the parser. An array as "properties" fails the scan, although a feature that is
  // itself a number is skipped.
  for (const char* body : {R"({"features":{}})", R"({"feed_age_seconds":"old"})",
                           R"({"lead_minutes":"30"})", R"({"features":[{"properties":[]}]})",
                           R"({"features":[{"properties":{"kind":"cell","tier":"high"}}]})",
                           R"({"features":[{"properties":{"kind":"cell","tier":{"name":3}}}]})",
                           R"({"features":[{"properties":{"kind":"cell","storm_id":"7"}}]})",
                           R"({"features":[{"properties":{"kind":"cone","ticks":{}}}]})"}) {
    EXPECT_FALSE(ovReadWhole([&] { return OvStormScan::fromJson(json::parse(body)); })) << body;
  }
}

TEST(StormTexts, RampAndAges) {
  // Missing, negative and NaN probabilities all get the base blue, and the ramp is flat from 70
  // up, as 70 and 99 share a colour.
  const std::vector<std::pair<std::optional<double>, QColor>> ramp = {
      {std::nullopt, QColor(30, 179, 255)}, {-5, QColor(30, 179, 255)},
      {15, QColor(121, 240, 255)},          {99, QColor(255, 110, 232)},
      {70, QColor(255, 110, 232)},          {30, QColor(255, 212, 0)},
      {std::nan(""), QColor(30, 179, 255)}};
  for (const auto& [p, c] : ramp) EXPECT_EQ(torColor(p), c) << p.value_or(-1);
  EXPECT_EQ(severeCasingOn(QColor(1, 2, 3)), QColor(1, 2, 3, 184));

  // Ages round down: 90 s is 1.5 minutes and reads 1, 3599 s reads 59 min, and 7199 s is still 1
  // h. Anything under 90 s is "just now".
  const std::vector<std::pair<std::optional<double>, const char*>> ages = {
      {std::nullopt, "age unknown"}, {89.9, "just now"}, {90, "1 min ago"},
      {3599, "59 min ago"},          {3600, "1 h ago"},  {7199, "1 h ago"}};
  for (const auto& [s, text] : ages) EXPECT_EQ(stormScanAge(s), text);
}

class StormFeedTest : public FeedTest {};

TEST_F(StormFeedTest, NoteRankingAndLead) {
  StormFeed feed(api.get());
  NotifyCount notes(feed);
  // A lead of 25 is refused: the value stays at 30 and no change is signalled, while 45 is taken
  // and signalled once.
  feed.setLead(25);
  EXPECT_EQ(feed.leadMinutes(), 30);
  EXPECT_EQ(notes.count, 0);
  feed.setLead(45);
  EXPECT_EQ(feed.leadMinutes(), 45);
  EXPECT_EQ(notes.count, 1);
  // Back to 30, because the query and the notes checked below are written for a 30-minute lead.
  feed.setLead(30);
  feed.setEnabled(true);

  server.setResponse("/storms/active/geojson", FixtureResponse::json(scanBody({cell(1, 80)})));
  wait(feed.load({-96, 40, -94, 42}));
  EXPECT_EQ(feed.note(),
            "1 cells. None over the tornado threshold. 1 over 70% for severe wind or hail. "
            "Cones are 30-minute uncertainty.");
  // The box goes out with four decimals, and lead carries the feed's current setting.
  EXPECT_EQ(server.requests().constLast().rawQuery,
            "west=-96.0000&south=40.0000&east=-94.0000&north=42.0000&lead=30&couplet_lead=25&"
            "track_minutes=60&detail_min_prob_tor=10");

  // A couplet without id or geometry still counts as a tracked rotation.
  json couplet = {{"properties", {{"kind", "couplet"}}}};
  server.setResponse(
      "/storms/active/geojson",
      FixtureResponse::json(scanBody({cell(1, 80), cell(2, 90, 40, true), couplet})));
  wait(feed.load({-96, 40, -94, 42}));
  // Both cells exceed 70 for severe, yet the note says one: cell 2 is already counted for the
  // tornado and is not counted again.
  EXPECT_EQ(feed.note(),
            "2 cells, 1 with a tornado likely. 1 over 70% for severe wind or hail. 1 tracked "
            "rotation. Cones are 30-minute uncertainty.");
  ASSERT_NE(feed.byId(2), nullptr);
  EXPECT_EQ(feed.byId(std::nullopt), nullptr);

  // 901 s is stale and 900 s is not, though both print as 15 min.
  server.setResponse("/storms/active/geojson", FixtureResponse::json(scanBody({}, 901)));
  wait(feed.load({-96, 40, -94, 42}));
  EXPECT_TRUE(feed.stale());
  EXPECT_EQ(feed.note(),
            "ProbSevere feed is stale. Last scan 15 min ago. What is drawn is not current.");
  server.setResponse("/storms/active/geojson", FixtureResponse::json(scanBody({}, 900)));
  wait(feed.load({-96, 40, -94, 42}));
  EXPECT_EQ(feed.note(), "No storm cells in this view. ProbSevere scan 15 min ago.");

  // 121 cells rank to 120, the alerted cell at 0 % first.
  std::vector<json> many;
  for (int i = 0; i < 120; ++i) many.push_back(cell(i, 100, 100));
  // Added last, so its place at the front cannot come from the input order.
  many.push_back(cell(999, 0, 0, true));
  server.setResponse("/storms/active/geojson", FixtureResponse::json(scanBody(many)));
  wait(feed.load({-96, 40, -94, 42}));
  const auto ranked = feed.ranked();
  // Must stop the test on a wrong size, as front() on an empty vector is undefined.
  ASSERT_EQ(ranked.size(), 120u);
  EXPECT_EQ(ranked.front().stormId, 999);
}

TEST_F(StormFeedTest, FailuresAndOverlaps) {
  auto slow = FixtureResponse::json(scanBody({cell(1, 10)}));
  slow.delay = 300ms;
  // The four loads below take these answers in turn, so adding or reordering a load shifts every
  // later expectation.
  server.setSequence(
      "GET", "/storms/active/geojson",
      {slow, FixtureResponse::json(scanBody({cell(2, 20)})), FixtureResponse::json("{}", 500),
       FixtureResponse::json(R"({"features":{}})")});
  StormFeed feed(api.get());
  feed.setEnabled(true);
  // Kept unawaited so that the second load overlaps it.
  auto first = feed.load({-96, 40, -94, 42});
  // The slow answer has to go to the first load; without this wait the second request could arrive
  // first and take it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }));
  wait(feed.load({-96, 40, -94, 42}));
  // The first load ends last, and its late answer must not replace cell 2 from the newer one.
  wait(std::move(first));
  ASSERT_EQ(feed.count(), 1);
  EXPECT_EQ(feed.scan().cells[0].stormId, 2);

  // Connected only now, so the count starts at the failing load and leaves out the two before it.
  NotifyCount notes(feed);
  // A server error raises the unreachable flag and signals once but keeps the cells of the last
  // good scan.
  wait(feed.load({-96, 40, -94, 42}));  // 500
  EXPECT_TRUE(feed.unreachable());
  EXPECT_EQ(feed.count(), 1);
  EXPECT_EQ(feed.note(), "Storm-cell service unreachable. Retrying on the next refresh.");
  EXPECT_EQ(notes.count, 1);
  wait(feed.load({-96, 40, -94, 42}));  // damaged: nothing changes, no one told
  EXPECT_EQ(notes.count, 1);
  EXPECT_TRUE(feed.unreachable());
  EXPECT_EQ(feed.count(), 1);
}

}  // namespace
