// Local storm reports: the record and its texts (in a fixed time zone), and the feed.
#include "models/lsr.h"

#include <time.h>

#include "core/json_reader.h"
#include "data/settings.h"
#include "support/feed_test_util.h"
#include "state/lsr_feed.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Builds the smallest body the tests share: the five keys the parser insists on, plus a category
// and an office. It has no magnitude, city, county, state or source, so each test adds or erases
// just the key it is about and the rest stays valid.
json report(long long id) {
  return {{"id", id},
          {"valid_at", "2013-07-23T22:30:00Z"},
          {"event", "TSTM WND GST"},
          {"category", "wind"},
          {"office", "DMX"},
          {"lat", 41.59},
          {"lon", -93.62}};
}

std::optional<OvLsrReport> read(const json& j) { return OvLsrReport::fromJson(j); }

// Runs a block in a fixed zone, restoring the old one after.
struct FixedZone {
  // The C library reads TZ into its own state, so tzset must follow each change of the variable,
  // here and in the destructor. The zone belongs to the whole process, so the object has to
  // outlive every local-time check in its test.
  explicit FixedZone(const char* zone) : old(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~FixedZone() {
    // A null array means TZ was not set at all, which differs from set but empty; the first is
    // undone by unsetting the variable, the second by putting the empty value back.
    if (old.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", old);
    tzset();
  }
  QByteArray old;
};

TEST(LsrRecord, RequiredKeysAndSlugs) {
  auto r = read(report(7));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->category, LsrCategory::wind);
  EXPECT_EQ(r->magnitudeMethod, LsrMethod::unstated);
  for (const char* key : {"id", "valid_at", "event", "lat", "lon"}) {
    json j = report(1);
    j.erase(key);
    EXPECT_FALSE(read(j)) << key;
  }
  json j = report(1);
  j["valid_at"] = "yesterday";
  EXPECT_FALSE(read(j));
  j = report(1);
  // Slugs match by exact case, so "Hail" falls to other. The fraction of the id is cut, not
  // rounded: 12.9 gives 12. Text is trimmed, while an empty county and a numeric state both read
  // as absent.
  j["category"] = "Hail";
  j["magnitude_method"] = "unknown";
  j["id"] = 12.9;
  j["city"] = "  Ames ";
  j["county"] = "";
  j["state"] = 5;
  r = read(j);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->category, LsrCategory::other);
  EXPECT_EQ(r->magnitudeMethod, LsrMethod::unstated);
  EXPECT_EQ(r->id, 12);
  EXPECT_EQ(r->city, "Ames");
  EXPECT_FALSE(r->county);
  EXPECT_FALSE(r->state);
  EXPECT_EQ(toString(LsrCategory::hail), "LsrCategory.hail");
  EXPECT_EQ(toString(LsrMethod::unstated), "LsrMethod.unstated");
  EXPECT_EQ(color(LsrCategory::tornado), QColor(255, 91, 91));
  EXPECT_EQ(lsrInfo(LsrCategory::hail).icon, 58882);
  // Unlike the numeric state above, a number under one of these keys throws instead of reading as
  // absent.
  for (const char* key : {"category", "office", "magnitude_method"}) {
    json bad = report(1);
    bad[key] = 3;
    EXPECT_THROW(read(bad), OvFormatError) << key;
  }
}

TEST(LsrRecord, Texts) {
  struct Case {
    json extra;
    const char* magnitude;
  };
  // A whole value drops its decimals (60.0 becomes "60"), and a number without a method says so. A
  // trace puts a comma before the method, and only the boolean true counts: the string "true"
  // yields no magnitude text.
  const std::vector<Case> magnitudes = {
      {{{"magnitude", 1.75}, {"magnitude_unit", "in"}, {"magnitude_method", "estimated"}},
       "1.75 in estimated"},
      {{{"magnitude", 60.0}, {"magnitude_unit", "mph"}, {"magnitude_method", "measured"}},
       "60 mph measured"},
      {{{"magnitude", 2}}, "2 method not stated"},
      {{{"magnitude_trace", true}, {"magnitude_unit", "in"}, {"magnitude_method", "measured"}},
       "trace in, measured"},
      {{{"magnitude_trace", "true"}}, ""},
  };
  for (const Case& c : magnitudes) {
    json j = report(1);
    j.update(c.extra);
    const auto r = read(j);
    EXPECT_EQ(r->magnitudeText(), c.magnitude) << c.extra.dump();
    // With no magnitude text the headline is the event alone, with no trailing space.
    EXPECT_EQ(r->headline(),
              *c.magnitude ? "TSTM WND GST " + QString(c.magnitude) : "TSTM WND GST");
  }

  struct Place {
    json extra;
    const char* place;
    const char* provenance;
  };
  const std::vector<Place> places = {
      {{{"city", "2 N Ames"}, {"county", "Story"}, {"state", "IA"}, {"source", "Trained Spotter"}},
       "2 N Ames · Story, IA",
       "Trained Spotter via DMX"},
      {{{"state", "IA"}}, "IA", "DMX"},
      {{{"office", ""}}, "Location not stated", "Source not stated"},
      {{{"office", ""}, {"source", "Public"}}, "Location not stated", "Public"},
  };
  for (const Place& p : places) {
    json j = report(1);
    j.update(p.extra);
    const auto r = read(j);
    EXPECT_EQ(r->place(), p.place);
    EXPECT_EQ(r->provenance(), p.provenance);
  }
}

TEST(LsrRecord, LocalWhenInAFixedZone) {
  FixedZone zone("America/Chicago");
  OvSettings::resetMirrors();
  const auto r = read(report(1));  // 22:30Z = 5:30 PM CDT on 23 July
  // Whether the date is shown depends on the local day, not the UTC one. 03:00Z on the 24th is
  // still 10 PM on the 23rd in Chicago, so the time stands alone; 06:00Z is 1 AM on the 24th, so
  // "Jul 23" is added.
  const OvInstant sameDay = *ovParseIso8601(std::string_view("2013-07-24T03:00:00Z"));
  const OvInstant nextDay = *ovParseIso8601(std::string_view("2013-07-24T06:00:00Z"));
  EXPECT_EQ(r->localWhen(sameDay, OvSettings::displayClock24()), "5:30 PM");
  EXPECT_EQ(r->localWhen(nextDay, OvSettings::displayClock24()), "Jul 23, 5:30 PM");
}

class LsrFeedTest : public FeedTest {};

TEST_F(LsrFeedTest, CapsKeepsAndDrops) {
  // The bare 5 at the end is skipped without spoiling the list. All 300 reports are held but only
  // the first 250 are drawn, ids 0 to 249, and byId searches the full list, so it finds 299.
  json many = json::array();
  for (int i = 0; i < 300; ++i) many.push_back(report(i));
  many.push_back(5);
  server.setSequence(
      "GET", "/lsr/reports",
      {FixtureResponse::json(QByteArray::fromStdString(many.dump())),
       FixtureResponse::json("{}", 502), FixtureResponse::json(R"([{"office":1}])")});
  LsrFeed feed(api.get());
  // A feed that is off sends nothing, so this call uses up none of the three queued answers.
  wait(feed.load({-200, -95, 200, 95}));
  EXPECT_TRUE(server.requests().isEmpty());
  feed.setEnabled(true);
  wait(feed.load({-200, -95, 200, 95}));
  EXPECT_EQ(server.requests().constLast().rawQuery,
            "hours=6&bbox=-180.0000%2C-90.0000%2C180.0000%2C90.0000");
  ASSERT_EQ(feed.reports().size(), 300u);
  ASSERT_EQ(feed.drawn().size(), 250u);
  EXPECT_EQ(feed.drawn().back().id, 249);
  ASSERT_NE(feed.byId(299), nullptr);
  EXPECT_EQ(feed.byId(std::nullopt), nullptr);

  NotifyCount notes(feed);
  wait(feed.load({-96, 40, -94, 42}));  // a failure keeps the list, and says so to listeners
  EXPECT_EQ(feed.reports().size(), 300u);
  EXPECT_EQ(notes.count, 1);
  // A numeric office spoils the whole answer, where the bare 5 was merely skipped; otherwise the
  // list would now be empty.
  wait(feed.load({-96, 40, -94, 42}));  // a damaged answer: nothing changes, no one told
  EXPECT_EQ(feed.reports().size(), 300u);
  EXPECT_EQ(notes.count, 1);
}

TEST_F(LsrFeedTest, DisablingDropsTheAnswerInFlight) {
  auto slow = FixtureResponse::json(QByteArray::fromStdString(json::array({report(1)}).dump()));
  slow.delay = 200ms;
  server.setResponse("/lsr/reports", slow);
  LsrFeed feed(api.get());
  feed.setEnabled(true);
  auto inFlight = feed.load({-96, 40, -94, 42});
  // The answer is delayed by 200 ms, so the feed is switched off while the request is still open.
  // The wait then runs the task to its end before the list is checked.
  feed.setEnabled(false);
  wait(std::move(inFlight));
  EXPECT_TRUE(feed.reports().empty());
}

}  // namespace
