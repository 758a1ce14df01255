// Convective outlooks: summaries, areas, colours and polygons, and the feed with its
// catalogue, note and status, against the loopback backend serving a real day-1 outlook.
#include "models/outlook.h"

#include "core/json_reader.h"
#include "support/feed_test_util.h"
#include "fixture_folder.h"
#include "state/outlook_feed.h"
#include "support/fake_clock.h"
#include "support/recorded_world.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// An absent key and a key of the wrong type are treated differently: the first falls back to a
// default, the second makes the whole record fail to read.
TEST(OutlookRecord, SummaryDefaultsAndLabels) {
  const auto empty = OvOutlookSummary::fromJson(json::object());
  EXPECT_EQ(empty.product, "");
  EXPECT_EQ(empty.day, 1);
  EXPECT_EQ(empty.hazard, "categorical");
  EXPECT_EQ(empty.label, "Outlook");
  EXPECT_EQ(empty.chipLabel(), "Day 1");
  EXPECT_EQ(empty.issuedLabel(), "issuance unknown");

  auto s = OvOutlookSummary::fromJson(json{{"product", "day2-hail"},
                                           {"hazard", "hail"},
                                           {"issued_at", "2024-05-03T07:05:00Z"},
                                           {"forecaster", "Smith"}});
  // With no label in the JSON the product id stands in for it. The plain "Outlook" of the empty
  // case above appears when the product is missing too.
  EXPECT_EQ(s.label, "day2-hail");
  EXPECT_EQ(s.chipLabel(), "Hail");
  EXPECT_EQ(s.issuedLabel(), "issued 07:05Z by Smith");
  // The time is converted to UTC before it is formatted: 02:00 at -05:00 is 07:00Z. Without a
  // forecaster the " by" part is left out.
  s = OvOutlookSummary::fromJson(json{{"issued_at", "2024-05-03T02:00:00-05:00"}});
  EXPECT_EQ(s.issuedLabel(), "issued 07:00Z");
  // An empty hazard has no first character: the chip falls back to the label.
  s = OvOutlookSummary::fromJson(json{{"hazard", ""}, {"label", "Day 2 hail"}});
  EXPECT_EQ(s.chipLabel(), "Day 2 hail");

  for (const char* body : {R"({"day":"1"})", R"({"hazard":7})", R"({"forecaster":[]})"})
    EXPECT_FALSE(ovReadWhole([&] { return OvOutlookSummary::fromJson(json::parse(body)); }));
  // The same strictness holds one level up. In the third body a single feature with a text rank
  // fails the whole outlook instead of being skipped.
  for (const char* body :
       {R"({"outlook":[]})", R"({"features":{}})", R"({"features":[{"properties":{"rank":"3"}}]})"})
    EXPECT_FALSE(ovReadWhole([&] { return OvOutlook::fromJson(json::parse(body)); })) << body;
}

TEST(OutlookRecord, ColoursNamesAndPolygons) {
  // Six hex digits of either case are needed and the '#' is optional: 1a, 2B and 3c give 26, 43
  // and 60. "+12345" and " 12345" are six characters long too, and a number parser that accepts a
  // sign or leading space would let them through.
  const std::vector<std::pair<json, std::optional<QColor>>> colours = {
      {"#1a2B3c", QColor(26, 43, 60)}, {"1a2b3c", QColor(26, 43, 60)}, {"#12345", std::nullopt},
      {"#+12345", std::nullopt},       {" 12345", std::nullopt},       {"#1a2b3g", std::nullopt},
      {123456, std::nullopt}};
  for (const auto& [v, c] : colours) EXPECT_EQ(outlookColor(v), c) << v.dump();

  OvOutlookArea a;
  a.level = "MDT";
  EXPECT_EQ(a.name(), "Moderate");
  // A level without a known name is shown as its own code, so a new level still gets a readable
  // area name.
  a.level = "XYZ";
  EXPECT_EQ(a.name(), "XYZ");

  // The first ring of each polygon is its outline and the rest are holes, and a ring needs three
  // points. The first polygon has a two-point outline and is dropped whole. The second keeps its
  // outline, loses the two-point hole and keeps the three-point one, although that ring is not
  // closed.
  const auto polygons = outlookPolygons(json::parse(R"({"type":"MultiPolygon","coordinates":[
      [[[-95,41],[-94,41]]],
      [[[-95,41],[-94,41],[-94,42],[-95,41]],[[-94.5,41.2],[-94.4,41.2]],
       [[-94.6,41.1],[-94.5,41.1],[-94.5,41.3]]]]})"));
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].outer.size(), 4u);
  // GeoJSON puts longitude first and LatLng puts latitude first, so [-95,41] has to come out
  // swapped.
  EXPECT_EQ(polygons[0].outer[0], (LatLng{41, -95}));
  EXPECT_EQ(polygons[0].holes.size(), 1u);
  EXPECT_TRUE(
      outlookPolygons(json::parse(R"({"type":"LineString","coordinates":[[1,2],[3,4],[5,6]]})"))
          .empty());

  const auto& pattern = outlookProductPattern();
  for (const char* ok : {"day2-categorical", "day3-tornado"})
    EXPECT_TRUE(pattern.match(ok).hasMatch()) << ok;
  // The newline case guards the end of the pattern: in Qt's regular expressions a plain $ also
  // matches just before a final newline, so "day1-hail\n" would slip through.
  for (const char* no : {"day4-categorical", "Day1-categorical", "day1-", "day1-hail\n"})
    EXPECT_FALSE(pattern.match(no).hasMatch()) << no;
}

class OutlookFeedTest : public FeedTest {
 protected:
  void SetUp() override {
    FeedTest::SetUp();
    // The recorded backend: its day-1 outlook is converted from a real SPC outlook.
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
  }
  OvFakeClock clock;
};

TEST_F(OutlookFeedTest, LoadsTheRealDayOneOutlook) {
  OutlookFeed feed(api.get(), clock);
  EXPECT_EQ(feed.note(), "Loading the SPC outlook\u2026");
  EXPECT_EQ(feed.status(), "Checking which outlooks are published\u2026");
  // A new feed is switched off and therefore not due. Enabling it makes it due at once, because
  // nothing has been fetched yet.
  EXPECT_FALSE(feed.due());
  feed.setEnabled(true);
  EXPECT_TRUE(feed.due());
  wait(feed.refresh());
  // The catalogue may still be on its way when refresh() ends, so the test polls for it before it
  // checks the status.
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.catalogueLoaded(); }));
  ASSERT_FALSE(feed.areas().empty());
  EXPECT_FALSE(feed.status());
  const auto legend = feed.legend();
  EXPECT_GE(legend.front().rank, legend.back().rank);
  for (const auto& area : feed.areas()) {
    EXPECT_TRUE(area.fill && area.stroke) << area.level.toStdString();
    EXPECT_FALSE(area.polygons.empty());
  }
  EXPECT_TRUE(feed.note().startsWith(feed.summary()->label + ", issued "));
  EXPECT_TRUE(feed.note().endsWith("."));
  // Not due again within 300 s; due after.
  EXPECT_FALSE(feed.due());
  // The limit itself counts as due: exactly 300 s after the fetch is enough.
  clock.advance(300s);
  EXPECT_TRUE(feed.due());

  // A failed reload keeps the areas and says the outlook may be old.
  server.setResponse("/outlooks/day1-categorical/geojson", FixtureResponse::json("{}", 500));
  wait(feed.load());
  EXPECT_TRUE(feed.unreachable());
  EXPECT_FALSE(feed.areas().empty());
  EXPECT_TRUE(
      feed.note().endsWith(". Could not refresh it, so this may not be the current issuance."));
  // One catalogue request in total: the failed reload asked for the outlook again but not for the
  // list.
  EXPECT_EQ(server.requestsTo("/outlooks").size(), 1);

  // Disabling clears the areas and the fetch time.
  feed.setEnabled(false);
  EXPECT_TRUE(feed.areas().empty());
  EXPECT_FALSE(feed.fetchedAt());
  feed.setEnabled(true);
  EXPECT_TRUE(feed.due());
  // Switching off and on does not wipe the failure. With no areas left to show, the status now
  // reports it, where the note did so while the old areas were still held.
  EXPECT_EQ(feed.status(), "Could not load this outlook. Retrying shortly.");
}

TEST_F(OutlookFeedTest, CatalogueChoosesAProduct) {
  // This catalogue has no day-1 product, so the feed cannot stay on day 1 and has to move to one
  // that is published.
  server.setResponse("/outlooks", FixtureResponse::json(
                                      R"({"outlooks":[{"product":"day2-categorical","day":2},
                                                      {"product":"day2-tornado","day":2}]})"));
  server.setResponse("/outlooks/day2-categorical/geojson",
                     FixtureResponse::json(R"({"outlook":{"product":"day2-categorical",
                       "label":"Day 2","empty_label":"No severe risk"},"features":[]})"));
  OutlookFeed feed(api.get(), clock);
  feed.setEnabled(true);
  wait(feed.load());
  // Both conditions are needed: the product can change before its outlook has arrived, and the
  // note below is built from the loaded outlook.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return feed.product() == "day2-categorical" && feed.fetchedAt(); }));
  EXPECT_EQ(feed.product(), "day2-categorical");
  EXPECT_EQ(feed.note(), "Day 2, issuance unknown. No severe risk.");
  EXPECT_EQ(server.requests().constLast().rawPath, "/outlooks/day2-categorical/geojson");

  NotifyCount notes(feed);
  feed.setProduct("day2-categorical");
  EXPECT_EQ(notes.count, 0);
  feed.setProduct("day2-tornado");
  EXPECT_EQ(notes.count, 1);
  // The summary already answers for the new product although its outlook is not loaded. The fetch
  // time is cleared, since it belonged to the previous product.
  EXPECT_EQ(feed.summary()->product, "day2-tornado");
  EXPECT_FALSE(feed.fetchedAt());
}

TEST_F(OutlookFeedTest, EmptyOrFailedCatalogue) {
  // An answer without an outlook list and a 404 both count as a finished catalogue; just the
  // status text tells them apart.
  for (bool fail : {false, true}) {
    server.setResponse("/outlooks",
                       fail ? FixtureResponse::json("{}", 404) : FixtureResponse::json("{}"));
    OutlookFeed feed(api.get(), clock);
    feed.setEnabled(true);
    wait(feed.load());
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.catalogueLoaded(); }));
    EXPECT_EQ(feed.status(), fail ? "Outlook service unreachable."
                                  : "This API build does not publish outlooks yet.");
    EXPECT_FALSE(feed.areas().empty()) << "outlooks still load for the selected product";
  }
}

}  // namespace
