// Other spotters: positions and reports, their texts, the trusted photo rule, and both feeds.
#include "core/endpoints.h"
#include "core/json_reader.h"
#include "support/feed_test_util.h"
#include "models/other_spotters.h"
#include "state/spotter_feeds.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Checks how other spotters' positions and reports are read from JSON, which texts they give, and
// how their two feeds treat good, failing, damaged and late answers. position() and report() build
// small valid entries, and the tests then add, spoil or remove single fields. Ages are measured
// against this fixed moment, so the texts do not depend on the real time. The feed tests queue
// answers on the fixture's server, enable a feed and wait for its loads; the answers of a sequence
// are used in the order of the requests.
const OvInstant kSeenNow = *ovParseIso8601(std::string_view("2024-05-21T21:00:00Z"));

// The handle is needed too: an entry with only a position and a time is rejected in the first
// check of the position test.
json position(const std::string& handle) {
  return {{"lat", 41.1}, {"lon", -95.2}, {"last_seen", "2024-05-21T20:55:00Z"}, {"handle", handle}};
}

// No spotter position, radar state or scores here, so the report test can check what stands in for
// them.
json report(const std::string& ref) {
  return {{"ref", ref},
          {"event_type", "hail"},
          {"occurred_at", "2024-05-21T20:30:00Z"},
          {"event_lat", 41.1},
          {"event_lon", -95.2}};
}

TEST(SpotterPhoto, OnlyHttpsOnThePhotoHostsDefaultPort) {
  // The second row is accepted in a tidied form: the host comes back in lower case and the
  // explicit 443, the default port of https, is dropped. An address without a scheme, an empty one
  // and a value that is no string all give nothing.
  const std::vector<std::pair<json, std::optional<QString>>> cases = {
      {"https://photos.orvanta.app/r/abc.jpg", "https://photos.orvanta.app/r/abc.jpg"},
      {"https://PHOTOS.orvanta.app:443/r/abc.jpg", "https://photos.orvanta.app/r/abc.jpg"},
      {"http://photos.orvanta.app/r/abc.jpg", std::nullopt},
      {"https://photos.evil.example/r/abc.jpg", std::nullopt},
      {"https://photos.orvanta.app:8443/r/abc.jpg", std::nullopt},
      {"ftp://photos.orvanta.app/r/abc.jpg", std::nullopt},
      {"//photos.orvanta.app/r/abc.jpg", std::nullopt},
      {"", std::nullopt},
      {42, std::nullopt},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(trustedSpotterPhoto(value), expected) << value.dump();
}

TEST(SpotterPosition, EntriesAndTexts) {
  EXPECT_FALSE(OvSpotterPosition::fromJson(
      json{{"lat", 1}, {"lon", 2}, {"last_seen", "2024-05-21T20:55:00Z"}}));
  json bad = position("a");
  // A number written as a string is not converted; the entry is rejected without an exception.
  bad["lat"] = "41.1";
  EXPECT_FALSE(OvSpotterPosition::fromJson(bad));
  bad = position("a");
  bad["last_seen"] = 5;
  EXPECT_FALSE(OvSpotterPosition::fromJson(bad));

  json j = position("storm_chaser");
  // A blank callsign counts as none, and a refused photo address costs only the photo, not the
  // entry.
  j["callsign"] = "   ";
  j["photo_url"] = "http://photos.orvanta.app/a.jpg";
  auto p = OvSpotterPosition::fromJson(j);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->callsign);
  EXPECT_FALSE(p->photoUrl);
  EXPECT_EQ(p->who(), "storm_chaser");
  // The blanks around the callsign are trimmed before it is joined to the handle.
  j["callsign"] = " KD0ABC ";
  EXPECT_EQ(OvSpotterPosition::fromJson(j)->who(), "storm_chaser · KD0ABC");

  // Two words split at "_" or "-" give their first letters, and a single word gives its first two.
  // With no letters at all the first two characters are taken as they are, and an empty handle
  // gives "?".
  const std::vector<std::pair<const char*, const char*>> initials = {
      {"storm_chaser", "SC"}, {"iowa-skywarn", "IS"},
      {"chaser", "CH"},       {"x", "X"},
      {"--!!", "--"},         {"", "?"}};
  for (auto [handle, text] : initials) {
    p->handle = QString::fromUtf8(handle);
    EXPECT_EQ(p->initials(), text) << handle;
  }

  // Times are told in steps of five minutes: 420 s is 7 min and reads as 5, 750 s is 12.5 min and
  // reads as 10. A time 600 s in the future falls in the newest group.
  const std::vector<std::pair<std::chrono::seconds, const char*>> seen = {
      {269s, "Seen in the last 5 min"},
      {420s, "Seen about 5 min ago"},
      {750s, "Seen about 10 min ago"},
      {-600s, "Seen in the last 5 min"}};
  for (auto [ago, text] : seen) {
    p->lastSeen = kSeenNow - ago;
    EXPECT_EQ(p->seenText(kSeenNow), text);
  }
}

TEST(SpotterReport, EntriesAndTexts) {
  auto r = OvSpotterReport::fromJson(report("r1"));
  ASSERT_TRUE(r);
  // Without a position of the spotter, the place of the event is used.
  EXPECT_EQ(r->spotterPoint, r->eventPoint);
  EXPECT_EQ(r->radarState, "pending");
  EXPECT_EQ(r->headline(), "Hail");
  EXPECT_EQ(r->who(), "unattributed");
  EXPECT_EQ(r->confidence(), "Not yet scored (radar not in yet)");
  EXPECT_FALSE(r->range());
  // A report missing one of these keys gives no record, while an optional field of the wrong type,
  // in the loop after this, throws OvFormatError.
  for (const char* key : {"ref", "event_type", "occurred_at", "event_lat"}) {
    json j = report("r");
    j.erase(key);
    EXPECT_FALSE(OvSpotterReport::fromJson(j)) << key;
  }
  for (const char* key : {"magnitude_unit", "remarks", "observer_handle", "relay_org_name"}) {
    json j = report("r");
    j[key] = 5;
    EXPECT_THROW(OvSpotterReport::fromJson(j), OvFormatError) << key;
  }
  json on = report("r");
  // Only a boolean will do here; the word "yes" is an error like the wrong types above.
  on["on_ground"] = "yes";
  EXPECT_THROW(OvSpotterReport::fromJson(on), OvFormatError);

  json j = report("r2");
  // Several numbers lie on a half to show the rounding: 2.25 km reads 2.3, 44.5 degrees reads 45
  // and a trust of 74.5 reads 75.
  j.update({{"magnitude_value", 1.75},
            {"magnitude_unit", "in"},
            {"magnitude_method", "measured"},
            {"observer_handle", "storm_chaser"},
            {"observer_callsign", "KD0ABC"},
            {"relay_org_name", "Story County EM"},
            {"distance_km", 2.25},
            {"bearing_deg", 44.5},
            {"reporter_trust", 74.5},
            {"plausibility", 80},
            {"radar_state", "corroborated"},
            {"spotter_lat", 41.0}});
  r = OvSpotterReport::fromJson(j);
  EXPECT_EQ(r->magnitudeText(), " 1.75in measured");
  EXPECT_EQ(r->headline(), "Hail 1.75in measured");
  // With an organisation relaying, the callsign names the observer and the handle is not shown.
  EXPECT_EQ(r->who(), "Story County EM relaying KD0ABC");
  EXPECT_EQ(r->range(), "2.3 km at 45° from the spotter");
  EXPECT_EQ(r->confidence(), "Reporter 75 · Evidence 80 (radar agrees)");
  EXPECT_EQ(r->band(), SpotterBand::high);
  // Only the latitude was sent, so the longitude is taken from the event: 41.0 with -95.2.
  EXPECT_EQ(r->spotterPoint, (LatLng{41.0, -95.2}));
  r->magnitudeValue = 60.0;
  r->magnitudeUnit = "mph";
  // Without a method the magnitude reads "estimated", and 60.0 is written without decimals. The
  // leading blank lets the text follow straight on the event's label in headline().
  r->magnitudeMethod.reset();
  EXPECT_EQ(r->magnitudeText(), " 60mph estimated");

  // The rows fit the lower of the two scores deciding: 75 gives high, 50 medium and 49 low. A
  // missing trust gives low even next to a plausibility of 90.
  const std::vector<std::tuple<std::optional<long long>, std::optional<long long>, SpotterBand>>
      bands = {{75, 80, SpotterBand::high},
               {75, 50, SpotterBand::medium},
               {50, 49, SpotterBand::low},
               {std::nullopt, 90, SpotterBand::low}};
  for (auto [t, p, band] : bands) {
    r->reporterTrust = t;
    r->plausibility = p;
    EXPECT_EQ(r->band(), band);
  }
  EXPECT_EQ(color(SpotterBand::medium), QColor(240, 170, 40));

  // The minutes are rounded, so 30 s already counts as one while 29 s is still "just now". 5400 s
  // is 90 min, written as 1h 30m.
  const std::vector<std::pair<std::chrono::seconds, const char*>> ages = {
      {29s, "just now"}, {30s, "1 min ago"}, {5400s, "1h 30m ago"}};
  for (auto [ago, text] : ages) {
    r->occurredAt = kSeenNow - ago;
    EXPECT_EQ(r->age(kSeenNow), text);
  }
}

TEST(SpotterReport, LabelsAndGlyphs) {
  // An unknown slug gets its underscores turned into blanks, no capital letter, and the same dot
  // as "other".
  const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
      {"high_wind", "Wind gust", "≡"},
      {"other", "Report", "•"},
      {"funnel_cloud", "Funnel cloud", "▽"},
      {"flood", "Flooding", "≈"},
      {"freezing_rain", "Freezing rain", "✳"},
      {"dust_devil_x", "dust devil x", "•"},
      {"hail", "Hail", "●"}};
  for (auto [slug, label, glyph] : cases) {
    EXPECT_EQ(spotterEventLabel(slug), QString::fromUtf8(label));
    EXPECT_EQ(spotterEventGlyph(slug), QString::fromUtf8(glyph));
  }
}

class SpotterFeedTest : public FeedTest {};

TEST_F(SpotterFeedTest, PositionsCountAllDrawFiveHundredAndEmptyOnFailure) {
  json list = json::array();
  // 501 good entries and one without a position: the bad one is skipped without losing the rest,
  // the note counts all 501, and drawn() stops at 500.
  for (int i = 0; i < 501; ++i) list.push_back(position("s" + std::to_string(i)));
  list.push_back(json{{"handle", "no position"}});
  server.setSequence("GET", "/spotter/positions",
                     {FixtureResponse::json(QByteArray::fromStdString(list.dump())),
                      FixtureResponse::json("{}", 503)});
  SpotterPositionFeed feed(api.get());
  EXPECT_EQ(feed.note(), "Checking for spotters sharing a position in view…") << "no answer yet";
  feed.setEnabled(true);
  // The box reaches past the edges of the world and is cut to 180 and 90 degrees before it is
  // sent. The %2C in the query is an encoded comma.
  wait(feed.load({-200, -95, 200, 95}));
  EXPECT_EQ(server.requests().constLast().rawQuery,
            "bbox=-180.0000%2C-90.0000%2C180.0000%2C90.0000");
  EXPECT_EQ(feed.positions().size(), 501u);
  EXPECT_EQ(feed.drawn().size(), 500u);
  EXPECT_EQ(feed.note(),
            "501 certified spotters sharing a position in view, updated in the last 30 min.");
  // The second answer is a 503. Positions are emptied on a failure, whereas the report feed below
  // keeps its list.
  wait(feed.load({-96, 40, -94, 42}));
  EXPECT_TRUE(feed.unreachable());
  EXPECT_TRUE(feed.positions().empty());
  EXPECT_EQ(feed.note(), "Spotter positions unreachable. Retrying on the next refresh.");
  // Switching off also clears the failure, so a feed that is off does not count as unreachable.
  feed.setEnabled(false);
  EXPECT_FALSE(feed.unreachable());
}

TEST_F(SpotterFeedTest, SwitchingOffDropsTheLateAnswer) {
  auto slow = FixtureResponse::json(QByteArray::fromStdString(json::array({position("a")}).dump()));
  // The delay leaves time to switch the feed off before the answer is there.
  slow.delay = 200ms;
  server.setResponse("/spotter/positions", slow);
  SpotterPositionFeed feed(api.get());
  feed.setEnabled(true);
  auto inFlight = feed.load({-96, 40, -94, 42});
  feed.setEnabled(false);
  // The load is waited for although its result is unwanted; without that the check would run
  // before the late answer could do any harm.
  wait(std::move(inFlight));
  EXPECT_TRUE(feed.positions().empty());
}

TEST_F(SpotterFeedTest, ReportsKeepTheirListOnFailure) {
  json list = json::array();
  for (int i = 0; i < 301; ++i) list.push_back(report("r" + std::to_string(i)));
  auto slow = FixtureResponse::json(QByteArray::fromStdString(json::array({report("old")}).dump()));
  slow.delay = 300ms;
  // One answer for each of the five loads below: the full list, a server error, a damaged entry, a
  // slow old list and an empty one.
  server.setSequence(
      "GET", "/spotter/reports",
      {FixtureResponse::json(QByteArray::fromStdString(list.dump())),
       FixtureResponse::json("{}", 500), FixtureResponse::json(R"([{"ref":"x","remarks":7}])"),
       slow, FixtureResponse::json(R"([])")});
  SpotterReportFeed feed(api.get());
  feed.setEnabled(true);
  wait(feed.load({-96, 40, -94, 42}));
  EXPECT_EQ(server.requests().constLast().rawQuery,
            "hours=2&bbox=-96.0000%2C40.0000%2C-94.0000%2C42.0000");
  EXPECT_EQ(feed.drawn().size(), 300u);
  // r300 is the last of the 301 entries, so a lookup in just the first 300 would miss it.
  ASSERT_NE(feed.byRef(QStringLiteral("r300")), nullptr);
  EXPECT_EQ(feed.byRef(std::nullopt), nullptr);
  // Counts from here on, so the notifications of the first load are left out.
  NotifyCount notes(feed);
  wait(feed.load({-96, 40, -94, 42}));
  EXPECT_EQ(feed.reports().size(), 301u);
  // The server error keeps the list but is told to the listeners once.
  EXPECT_EQ(notes.count, 1);
  wait(feed.load({-96, 40, -94, 42}));  // a damaged answer: nothing changes, no one told
  EXPECT_EQ(feed.reports().size(), 301u);
  EXPECT_EQ(notes.count, 1);
  // Two overlapping loads: only the newer answer applies.
  auto first = feed.load({-96, 40, -94, 42});
  // The slow answer is fourth in the sequence, so the newer load may start only once the fourth
  // request has reached the server; otherwise the two could swap answers.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 4; }));
  wait(feed.load({-96, 40, -94, 42}));
  // The older answer, holding the report "old", comes in after the empty one. It has to be
  // dropped, so the list stays empty.
  wait(std::move(first));
  EXPECT_TRUE(feed.reports().empty());
}

}  // namespace
