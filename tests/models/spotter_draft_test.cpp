/*
 * Checks how a spotter report draft becomes JSON in two forms and comes back. The request body
 * from toJson leaves out keys whose conditions fail, while the row from toStored keeps unset
 * fields as null, so that fromStored can rebuild an equal draft. Draft cases start from one small
 * draft, change some fields and compare keys, order or values. Two kinds of unreadable row are
 * kept apart: an unusable value gives an empty optional, a value of the wrong JSON type gives an
 * error text through ovReadWhole. The SpotterRecords tests hold the smaller records to similar
 * reading rules.
 */
#include "models/spotter_draft.h"

#include <gtest/gtest.h>

#include "core/json_reader.h"
#include "support/print.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Dereferences the parse result unchecked, so the argument must be valid ISO 8601 text.
OvInstant at(const char* iso) { return *ovParseIso8601(std::string_view(iso)); }

// Fills just the three fields without which fromStored gives nothing back. The middle of the key
// is occurredAt in microseconds since the epoch: 1714582800 s is 17:00:00Z on that day.
OvSpotterDraft baseDraft() {
  OvSpotterDraft d;
  d.eventType = OvEventType::hail;
  d.occurredAt = at("2024-05-01T17:00:00Z");
  d.submissionKey = "m-1714582800000000-1";
  return d;
}

// Needs ordered_json: it keeps insertion order, whereas plain json sorts its keys and would hide a
// change in the order they are written.
std::vector<std::string> keysOf(const nlohmann::ordered_json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace

TEST(SpotterDraft, BodyOfAPlainReportHoldsOnlyTheAlwaysKeys) {
  const auto body = baseDraft().toJson(at("2024-05-01T17:05:00Z"));
  // Comparing the whole list pins presence, absence and order at once. A send time was passed, yet
  // device_sent_at is absent because the draft was not queued.
  EXPECT_EQ(keysOf(body), (std::vector<std::string>{"submission_key", "event_type", "occurred_at",
                                                    "source", "location_method", "reporter_tz"}));
  EXPECT_EQ(body["event_type"], "hail");
  EXPECT_EQ(body["occurred_at"], "2024-05-01T17:00:00.000Z");
  EXPECT_EQ(body["source"], "mobile");
  EXPECT_EQ(body["location_method"], "map_pin");
  // The zone depends on the machine running the test, so no fixed value can be expected.
  EXPECT_FALSE(body["reporter_tz"].get<std::string>().empty());
}

TEST(SpotterDraft, BodyKeysFollowTheirConditions) {
  auto d = baseDraft();
  d.magnitudeValue = 1.75;
  // Both flags are set to false, but they differ in the body: on_ground is sent as false, while
  // damage_observed appears once it is true.
  d.onGround = false;
  d.damageObserved = false;
  d.remarks = "  Hail on the porch.\n ";
  d.spotterPoint = LatLng{35.2, -97.4};
  d.eventPoint = LatLng{35.25, -97.41};
  d.bearingDeg = 350;
  d.distanceKm = 5.6;
  d.queuedAt = at("2024-05-01T12:00:00.123456Z");
  const auto body = d.toJson(at("2024-05-01T12:05:00Z"));
  EXPECT_EQ(body["location_method"], "device_gps");
  EXPECT_EQ(body["magnitude_value"], 1.75);
  EXPECT_EQ(body["magnitude_method"], "estimated");
  EXPECT_EQ(body["on_ground"], false);
  EXPECT_FALSE(body.contains("damage_observed"));
  EXPECT_EQ(body["remarks"], "Hail on the porch.");
  // A fraction with microseconds prints six digits; a whole second, as in device_sent_at below,
  // prints three.
  EXPECT_EQ(body["queued_at"], "2024-05-01T12:00:00.123456Z");
  EXPECT_EQ(body["device_sent_at"], "2024-05-01T12:05:00.000Z");
  const auto keys = keysOf(body);
  // Skips the six keys that the plain report already has, leaving the conditional ones in their
  // written order.
  EXPECT_EQ(
      std::vector<std::string>(keys.begin() + 6, keys.end()),
      (std::vector<std::string>{"magnitude_value", "magnitude_method", "on_ground", "remarks",
                                "spotter_lat", "spotter_lon", "event_lat", "event_lon",
                                "bearing_deg", "distance_km", "queued_at", "device_sent_at"}));
  // The stored row keeps the remarks as typed.
  EXPECT_EQ(d.toStored()["remarks"], "  Hail on the porch.\n ");

  d.magnitudeMeasured = true;
  d.damageObserved = true;
  // The no-break space and the byte order mark are trimmed like ordinary blanks, so nothing is
  // left and the key is dropped.
  d.remarks = " \u00a0\ufeff\n";
  // An explicit method wins over the device_gps derived earlier, although the spotter point is
  // still set.
  d.locationMethod = "relayed";
  const auto body2 = d.toJson(at("2024-05-01T12:05:00Z"));
  EXPECT_EQ(body2["magnitude_method"], "measured");
  EXPECT_EQ(body2["damage_observed"], true);
  EXPECT_FALSE(body2.contains("remarks"));
  EXPECT_EQ(body2["location_method"], "relayed");
}

TEST(SpotterDraft, ObserverDetailsGoOnlyWithARelay) {
  auto d = baseDraft();
  d.observerName = "Ann Lee";
  d.observerCallsign = " kd5abc ";
  EXPECT_FALSE(d.toJson(OvInstant{}).contains("observer_name"));  // own report

  d.relayOrgId = 12;
  // With a relay the typed details are cleaned first: a blank name disappears, and " kd5abc " is
  // trimmed and put in capitals.
  d.observerName = "   ";
  d.observerPhone = " 405-555-0100 ";
  auto body = d.toJson(OvInstant{});
  EXPECT_EQ(body["relay_org_id"], 12);
  EXPECT_FALSE(body.contains("observer_name"));
  EXPECT_EQ(body["observer_callsign"], "KD5ABC");
  EXPECT_EQ(body["observer_phone"], "405-555-0100");
  EXPECT_FALSE(body.contains("observer_email"));

  // A known user id replaces the typed details, so callsign and phone vanish from the body
  // although the draft still holds them.
  d.observerUserId = 99;
  body = d.toJson(OvInstant{});
  EXPECT_EQ(body["observer_user_id"], 99);
  for (const char* key : {"observer_name", "observer_callsign", "observer_phone", "observer_email"})
    EXPECT_FALSE(body.contains(key)) << key;
}

TEST(SpotterDraft, StoredRowRoundTrips) {
  auto d = baseDraft();
  // The stored name is "blizzard_conditions"; the shorter "blizzard" is refused in the next test.
  d.eventType = OvEventType::blizzard;
  d.magnitudeValue = 2;
  d.magnitudeMeasured = false;
  d.onGround = true;
  // The blanks here and in the callsign must survive. Trimming on the way into the row would make
  // the draft read back unequal.
  d.remarks = " padded ";
  d.spotterPoint = LatLng{35.5, -97.25};
  d.spotterAccuracyM = 8;
  // A single microsecond shows that the text form loses no precision.
  d.queuedAt = at("2024-05-01T12:00:00.000001Z");
  d.photoPath = "/tmp/p.jpg";
  d.photoLiveCapture = true;
  d.photoCapturedAt = at("2024-05-01T11:59:00Z");
  d.photoPoint = LatLng{35.5, -97.26};
  d.photoHeadingDeg = 270.5;
  d.locationMethod = "relayed";
  d.relayOrgId = 4;
  d.observerCallsign = " kd5abc ";
  const auto row = d.toStored();
  // Counts null entries too, so a key added to or removed from the row must change this number.
  EXPECT_EQ(row.size(), 30u);
  EXPECT_EQ(keysOf(row).front(), "event_type");
  EXPECT_EQ(keysOf(row).back(), "observer_email");
  EXPECT_EQ(row["event_type"], "blizzard_conditions");
  EXPECT_TRUE(row["observer_email"].is_null());
  // Through text, as the outbox keeps it.
  const auto back = OvSpotterDraft::fromStored(ovParseJson(row.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
  const auto plain = OvSpotterDraft::fromStored(ovParseJson(baseDraft().toStored().dump()));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, baseDraft());
}

TEST(SpotterDraft, StoredRowsThatCannotBeRead) {
  const json good = json::parse(baseDraft().toStored().dump());
  struct Case {
    const char* key;
    json value;
  };
  // These values give an empty optional without a format error. Event names match by exact case,
  // and an empty submission key counts as a missing one.
  for (const auto& c : std::vector<Case>{{"event_type", "blizzard"},
                                         {"event_type", nullptr},
                                         {"event_type", "Hail"},
                                         {"occurred_at", "yesterday"},
                                         {"occurred_at", nullptr},
                                         {"submission_key", ""},
                                         {"submission_key", nullptr}}) {
    json row = good;
    row[c.key] = c.value;
    EXPECT_FALSE(OvSpotterDraft::fromStored(row)) << c.key << " " << c.value.dump();
  }
  json missing = good;
  missing.erase("submission_key");
  EXPECT_FALSE(OvSpotterDraft::fromStored(missing));
  EXPECT_FALSE(OvSpotterDraft::fromStored(json::array()));
}

TEST(SpotterDraft, StoredRowLeniencyAndFormatErrors) {
  json row = json::parse(baseDraft().toStored().dump());
  row["spotter_lat"] = 35.1;  // longitude stays null
  // Fractions are cut, not rounded: 7.9 reads as 7.
  row["relay_org_id"] = 7.9;
  row["magnitude_measured"] = "yes";
  // A bad optional time is read as unset, whereas a bad occurred_at refuses the whole row.
  row["queued_at"] = "not a time";
  row["photo_live_capture"] = 1;
  auto d = OvSpotterDraft::fromStored(row);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->spotterPoint);
  EXPECT_EQ(d->relayOrgId, 7);
  EXPECT_EQ(d->magnitudeMeasured, false);
  EXPECT_FALSE(d->queuedAt);
  EXPECT_FALSE(d->photoLiveCapture);

  struct Case {
    const char* key;
    json value;
  };
  // Here the JSON type itself is wrong and reading fails. Note that on_ground refuses the text
  // "true", while magnitude_measured above takes "yes" as false.
  for (const auto& c : std::vector<Case>{{"remarks", 5},
                                         {"magnitude_value", "2"},
                                         {"on_ground", "true"},
                                         {"spotter_lon", "-97"},
                                         {"observer_user_id", true},
                                         {"event_type", 4}}) {
    json bad = json::parse(baseDraft().toStored().dump());
    bad[c.key] = c.value;
    QString error;
    EXPECT_FALSE(ovReadWhole([&] { return OvSpotterDraft::fromStored(bad); }, &error)) << c.key;
    // The message has to name the key, so that an unreadable row can be traced to its field.
    EXPECT_TRUE(error.contains(c.key)) << error.toStdString();
  }
}

TEST(SpotterDraft, ExpiresAfterADayInTheOutbox) {
  const auto now = at("2024-05-02T12:00:00Z");
  auto d = baseDraft();
  // A draft without queuedAt does not expire. With one, exactly 24 h is still kept and one second
  // more is too old.
  EXPECT_FALSE(d.expired(now));
  EXPECT_FALSE(d.copyWith(now - 24h).expired(now));
  EXPECT_TRUE(d.copyWith(now - 24h - 1s).expired(now));
  const auto stamped = d.copyWith(now);
  EXPECT_EQ(stamped.queuedAt, now);
  // Passing nullopt clears the stamp; it does not mean "leave unchanged".
  EXPECT_EQ(stamped.copyWith(std::nullopt), d);
}

TEST(SpotterRecords, StandingAndOrganisations) {
  // Flags count as set for a literal true, so "yes" and 1 read as false. The bare 7 among the
  // organisations is skipped, and a missing id becomes 0.
  const auto s = OvSpotterStanding::fromJson(json::parse(R"({
    "handle": "stormy", "can_submit": true, "can_relay": "yes", "certified": 1,
    "orgs": [7, {"id": 7.9, "name": "A"}, {"name": "B", "role": "lead"}],
    "deny_reason": "certification_expired"})"));
  EXPECT_EQ(s.handle, "stormy");
  EXPECT_TRUE(s.canSubmit);
  EXPECT_FALSE(s.canRelay);
  EXPECT_FALSE(s.certified);
  ASSERT_EQ(s.orgs.size(), 2u);
  EXPECT_EQ(s.orgs[0], (OvSpotterOrg{7, "A", ""}));
  EXPECT_EQ(s.orgs[1], (OvSpotterOrg{0, "B", "lead"}));
  EXPECT_TRUE(s.certificationBlocked());
  EXPECT_TRUE(s.certificationExpired());

  const auto empty = OvSpotterStanding::fromJson(json::object());
  EXPECT_TRUE(empty.orgs.empty());
  EXPECT_FALSE(empty.certificationBlocked());
  auto required = OvSpotterStanding::fromJson(json{{"deny_reason", "certification_required"}});
  EXPECT_TRUE(required.certificationBlocked());
  EXPECT_FALSE(required.certificationExpired());

  // Unlike a stray list entry, a wrong type for the list itself or for a text field fails the
  // whole read.
  for (const char* bad : {R"({"orgs": {}})", R"({"handle": 3})", R"({"orgs": [{"name": 1}]})"}) {
    EXPECT_FALSE(ovReadWhole([&] { return OvSpotterStanding::fromJson(json::parse(bad)); })) << bad;
  }
}

TEST(SpotterRecords, FiledReportDefaults) {
  const auto r = OvFiledReport::fromJson(json::object());
  EXPECT_EQ(r.ref, "");
  EXPECT_EQ(r.visibility, "public");
  EXPECT_FALSE(OvFiledReport::fromJson(json{{"ref", "r1"}, {"visibility", "pending"}}).isPublic());
}

TEST(SpotterRecords, ProfileReadAndPatch) {
  // This flag leans the other way from can_submit: missing, null or odd values leave the profile
  // editable.
  for (const char* text :
       {"{}", R"({"editable": null})", R"({"editable": true})", R"({"editable": "no"})"}) {
    EXPECT_TRUE(OvSpotterProfile::fromJson(json::parse(text)).editable) << text;
  }
  auto p = OvSpotterProfile::fromJson(json::parse(R"({
    "handle": "stormy", "full_name": "Ann Lee", "callsign": "KD5ABC", "editable": false,
    "show_callsign": true, "handle_change_allowed_at": "soon"})"));
  EXPECT_FALSE(p.editable);
  EXPECT_FALSE(p.handleChangeAllowedAt);
  auto patch = p.toPatch();
  // The callsign was read but is not part of the patch, while the unset contact_email goes out as
  // null.
  EXPECT_EQ(keysOf(patch),
            (std::vector<std::string>{"handle", "full_name", "contact_email", "contact_phone",
                                      "show_callsign", "discoverable", "share_location",
                                      "training_notes"}));
  EXPECT_TRUE(patch["contact_email"].is_null());
  EXPECT_EQ(patch["show_callsign"], true);

  p = OvSpotterProfile::fromJson(json{{"handle_change_allowed_at", "2030-01-01T00:00:00Z"}});
  EXPECT_EQ(p.handleChangeAllowedAt, at("2030-01-01T00:00:00Z"));
  // This profile has no handle, and the patch omits that key instead of sending null.
  EXPECT_FALSE(p.toPatch().contains("handle"));
}

TEST(SpotterRecords, DirectoryAndRosterNeedAUserId) {
  EXPECT_FALSE(OvDirectoryEntry::fromJson(json{{"handle", "x"}}));
  EXPECT_FALSE(OvDirectoryEntry::fromJson(json{{"user_id", nullptr}}));
  const auto e = OvDirectoryEntry::fromJson(json{{"user_id", 41.6}, {"callsign", "KD5ABC"}});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->userId, 41);
  EXPECT_EQ(e->callsign, "KD5ABC");
  // Entries that are no objects, or that the reader refuses for want of a user id, are skipped.
  // The pointer leads into a temporary document that lives until the end of this statement.
  const auto list = ovMapObjects(&*json::parse(R"({"l": [{"user_id": 1, "team": "North"},
      {"handle": "none"}, 3]})")
                                       .find("l"),
                                 OvRosterEntry::fromJson);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].team, "North");
}
