/*
 * Converts the records of spotter reporting to and from JSON. A draft has two written forms: the
 * request body, which leaves out what is absent and tidies typed text, and the outbox row, which
 * keeps each member so that fromStored can rebuild the draft. The queue time ties them together,
 * as it survives storage, decides expiry and adds the sending stamps to the body. Readers of
 * server answers fill plain structs, mostly with strict readers, while many flags go through a
 * tolerant test that takes anything but JSON true as false.
 */
#include "models/spotter_draft.h"

#include <QTimeZone>
#include <chrono>

#include "core/json_reader.h"
#include "core/text_trim.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The JSON library expects UTF-8 in its strings, and toStdString converts the UTF-16 of a QString
// to it.
std::string utf8(const QString& text) { return text.toStdString(); }

std::string isoText(OvInstant at) { return utf8(ovIso8601Utc(at)); }

// Flags that hold only for JSON true and never fail on another type.
bool isTrue(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}
// The same for an optional flag: null or missing is absent.
std::optional<bool> trueOrAbsent(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->is_boolean() && it->get<bool>();
}

// A point needs both halves: a latitude without a longitude gives none, not a point with a zero in
// it.
std::optional<LatLng> readPoint(const json& object, const char* latKey, const char* lonKey) {
  const auto lat = ovStrictDouble(object, latKey);
  const auto lon = ovStrictDouble(object, lonKey);
  if (!lat || !lon) return std::nullopt;
  return LatLng{*lat, *lon};
}

// Serves types the JSON library converts by itself. Texts and instants need a conversion first,
// and the plain overloads below win over this template for them.
template <typename T>
ordered_json orNull(const std::optional<T>& value) {
  if (!value) return nullptr;
  return ordered_json(*value);
}
ordered_json orNull(const std::optional<QString>& value) {
  if (!value) return nullptr;
  return utf8(*value);
}
ordered_json orNull(const std::optional<OvInstant>& value) {
  if (!value) return nullptr;
  return isoText(*value);
}

// A walk-up detail worth sending: trimmed, and none when blank.
std::optional<QString> filled(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = ovTrim(*text);
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

QString localZoneName() {
  // Qt returns an empty id when the system zone cannot be determined.
  const QByteArray id = QTimeZone::systemTimeZoneId();
  return id.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

}  // namespace

ordered_json OvSpotterDraft::toJson(OvInstant now) const {
  ordered_json body = ordered_json::object();
  body["submission_key"] = utf8(submissionKey);
  body["event_type"] = std::string(slugOf(eventType));
  body["occurred_at"] = isoText(occurredAt);
  body["source"] = "mobile";
  // An explicit method wins. Without one, a known spotter position means "device_gps" and its
  // absence "map_pin".
  body["location_method"] =
      locationMethod ? utf8(*locationMethod) : std::string(spotterPoint ? "device_gps" : "map_pin");
  body["reporter_tz"] = utf8(localZoneName());
  // The method accompanies a value only, and an unanswered one is sent as "estimated".
  if (magnitudeValue) {
    body["magnitude_value"] = *magnitudeValue;
    body["magnitude_method"] = magnitudeMeasured.value_or(false) ? "measured" : "estimated";
  }
  // An explicit false is sent here, unlike damage below, where false and unanswered are both left
  // out.
  if (onGround) body["on_ground"] = *onGround;
  if (damageObserved.value_or(false)) body["damage_observed"] = true;
  if (remarks) {
    const QString trimmed = ovTrim(*remarks);
    if (!trimmed.isEmpty()) body["remarks"] = utf8(trimmed);
  }
  if (spotterPoint) {
    body["spotter_lat"] = spotterPoint->latitude;
    body["spotter_lon"] = spotterPoint->longitude;
  }
  if (spotterAccuracyM) body["spotter_accuracy_m"] = *spotterAccuracyM;
  if (eventPoint) {
    body["event_lat"] = eventPoint->latitude;
    body["event_lon"] = eventPoint->longitude;
  }
  if (bearingDeg) body["bearing_deg"] = *bearingDeg;
  if (distanceKm) body["distance_km"] = *distanceKm;
  // Observer details belong to a relayed report, so without an organisation they are dropped even
  // if filled in.
  if (relayOrgId) {
    body["relay_org_id"] = *relayOrgId;
    // A known user id replaces the typed details: the name, callsign, phone and email are then not
    // sent.
    if (observerUserId) {
      body["observer_user_id"] = *observerUserId;
    } else {
      if (auto name = filled(observerName)) body["observer_name"] = utf8(*name);
      // Trimmed by filled, then upper-cased, so " kd5abc " is sent as "KD5ABC"; the draft itself
      // keeps the typed form.
      if (auto callsign = filled(observerCallsign)) {
        body["observer_callsign"] = utf8(callsign->toUpper());
      }
      if (auto phone = filled(observerPhone)) body["observer_phone"] = utf8(*phone);
      if (auto email = filled(observerEmail)) body["observer_email"] = utf8(*email);
    }
  }
  // Both stamps go together: when the report was queued and when this body was made. A report sent
  // directly carries neither.
  if (queuedAt) {
    body["queued_at"] = isoText(*queuedAt);
    body["device_sent_at"] = isoText(now);
  }
  // The photo members are not part of this body; toStored keeps them.
  return body;
}

ordered_json OvSpotterDraft::toStored() const {
  // Keys here must match those in fromStored, or a queued draft loses the member when it is read
  // back.
  ordered_json row = ordered_json::object();
  row["event_type"] = std::string(slugOf(eventType));
  row["occurred_at"] = isoText(occurredAt);
  row["submission_key"] = utf8(submissionKey);
  row["magnitude_value"] = orNull(magnitudeValue);
  row["magnitude_measured"] = orNull(magnitudeMeasured);
  row["on_ground"] = orNull(onGround);
  row["damage_observed"] = orNull(damageObserved);
  row["remarks"] = orNull(remarks);
  // A point is split over two keys that are both set or both null, which is the pair readPoint
  // expects.
  row["spotter_lat"] = spotterPoint ? ordered_json(spotterPoint->latitude) : nullptr;
  row["spotter_lon"] = spotterPoint ? ordered_json(spotterPoint->longitude) : nullptr;
  row["spotter_accuracy_m"] = orNull(spotterAccuracyM);
  row["event_lat"] = eventPoint ? ordered_json(eventPoint->latitude) : nullptr;
  row["event_lon"] = eventPoint ? ordered_json(eventPoint->longitude) : nullptr;
  row["bearing_deg"] = orNull(bearingDeg);
  row["distance_km"] = orNull(distanceKm);
  row["queued_at"] = orNull(queuedAt);
  row["photo_path"] = orNull(photoPath);
  row["photo_live_capture"] = photoLiveCapture;
  row["photo_captured_at"] = orNull(photoCapturedAt);
  row["photo_lat"] = photoPoint ? ordered_json(photoPoint->latitude) : nullptr;
  row["photo_lon"] = photoPoint ? ordered_json(photoPoint->longitude) : nullptr;
  row["photo_accuracy_m"] = orNull(photoAccuracyM);
  row["photo_heading_deg"] = orNull(photoHeadingDeg);
  row["location_method"] = orNull(locationMethod);
  row["relay_org_id"] = orNull(relayOrgId);
  row["observer_user_id"] = orNull(observerUserId);
  row["observer_name"] = orNull(observerName);
  row["observer_callsign"] = orNull(observerCallsign);
  row["observer_phone"] = orNull(observerPhone);
  row["observer_email"] = orNull(observerEmail);
  return row;
}

std::optional<OvSpotterDraft> OvSpotterDraft::fromStored(const json& row) {
  if (!row.is_object()) return std::nullopt;
  // Kind, time and key come first because a row without them is refused; the members read after
  // them may be absent.
  const auto slugText = ovStrictString(row, "event_type");
  if (!slugText) return std::nullopt;
  const auto kind = ovEventTypeFromSlug(*slugText);
  if (!kind) return std::nullopt;
  const auto occurred = ovStrictInstant(row, "occurred_at");
  if (!occurred) return std::nullopt;
  const auto key = ovStrictString(row, "submission_key");
  // An empty key is refused like a missing one.
  if (!key || key->isEmpty()) return std::nullopt;

  OvSpotterDraft d;
  d.eventType = *kind;
  d.occurredAt = *occurred;
  d.submissionKey = *key;
  d.magnitudeValue = ovStrictDouble(row, "magnitude_value");
  // A value of another type reads as false here instead of throwing, while "on_ground" below goes
  // through the strict reader.
  d.magnitudeMeasured = trueOrAbsent(row, "magnitude_measured");
  d.onGround = ovStrictBool(row, "on_ground");
  d.damageObserved = trueOrAbsent(row, "damage_observed");
  d.remarks = ovStrictString(row, "remarks");
  d.spotterPoint = readPoint(row, "spotter_lat", "spotter_lon");
  d.spotterAccuracyM = ovStrictDouble(row, "spotter_accuracy_m");
  d.eventPoint = readPoint(row, "event_lat", "event_lon");
  d.bearingDeg = ovStrictDouble(row, "bearing_deg");
  d.distanceKm = ovStrictDouble(row, "distance_km");
  d.queuedAt = ovStrictInstant(row, "queued_at");
  d.photoPath = ovStrictString(row, "photo_path");
  d.photoLiveCapture = isTrue(row, "photo_live_capture");
  d.photoCapturedAt = ovStrictInstant(row, "photo_captured_at");
  d.photoPoint = readPoint(row, "photo_lat", "photo_lon");
  d.photoAccuracyM = ovStrictDouble(row, "photo_accuracy_m");
  d.photoHeadingDeg = ovStrictDouble(row, "photo_heading_deg");
  d.locationMethod = ovStrictString(row, "location_method");
  d.relayOrgId = ovStrictInt(row, "relay_org_id");
  d.observerUserId = ovStrictInt(row, "observer_user_id");
  d.observerName = ovStrictString(row, "observer_name");
  d.observerCallsign = ovStrictString(row, "observer_callsign");
  d.observerPhone = ovStrictString(row, "observer_phone");
  d.observerEmail = ovStrictString(row, "observer_email");
  return d;
}

OvSpotterDraft OvSpotterDraft::copyWith(std::optional<OvInstant> newQueuedAt) const {
  OvSpotterDraft copy = *this;
  // Assigned even when none is given, so passing nothing clears the queue time; the copy then
  // never expires and toJson omits its queue stamps.
  copy.queuedAt = newQueuedAt;
  return copy;
}

bool OvSpotterDraft::expired(OvInstant now) const {
  // Strictly more than 24 hours: a draft queued at noon is still valid at noon the next day and
  // expired just after. A queue time later than now does not count as expired.
  return queuedAt && now - *queuedAt > std::chrono::hours(24);
}

OvFiledReport OvFiledReport::fromJson(const json& answer) {
  OvFiledReport r;
  r.ref = ovStrictString(answer, "ref").value_or(QString());
  // An answer without a visibility counts as public, so isPublic() is then true.
  r.visibility = ovStrictString(answer, "visibility").value_or(QStringLiteral("public"));
  return r;
}

OvSpotterOrg OvSpotterOrg::fromJson(const json& item) {
  OvSpotterOrg o;
  // An organisation without an id is kept with id 0, unlike directory and roster entries, which
  // are refused.
  o.id = ovStrictInt(item, "id").value_or(0);
  o.name = ovStrictString(item, "name").value_or(QString());
  o.role = ovStrictString(item, "role").value_or(QString());
  return o;
}

bool OvSpotterStanding::certificationBlocked() const {
  // Covers a certificate that was never given as well as one that ran out; certificationExpired()
  // picks out the second, so test that one first to tell them apart.
  return denyReason && (*denyReason == QLatin1String("certification_required") ||
                        *denyReason == QLatin1String("certification_expired"));
}

bool OvSpotterStanding::certificationExpired() const {
  return denyReason && *denyReason == QLatin1String("certification_expired");
}

OvSpotterStanding OvSpotterStanding::fromJson(const json& answer) {
  OvSpotterStanding s;
  s.handle = ovStrictString(answer, "handle");
  // A permission that is missing or not a boolean reads as false, so an incomplete answer grants
  // nothing.
  s.canSubmit = isTrue(answer, "can_submit");
  s.canRelay = isTrue(answer, "can_relay");
  s.profileComplete = isTrue(answer, "profile_complete");
  s.certified = isTrue(answer, "certified");
  s.shareLocation = isTrue(answer, "share_location");
  // The mapper hands back an optional, but no organisation is refused at this point, so the result
  // is simply wrapped.
  s.orgs = ovMapObjects(ovStrictList(answer, "orgs"), [](const json& item) {
    return std::optional<OvSpotterOrg>(OvSpotterOrg::fromJson(item));
  });
  s.callsign = ovStrictString(answer, "callsign");
  s.denyReason = ovStrictString(answer, "deny_reason");
  return s;
}

OvSpotterProfile OvSpotterProfile::fromJson(const json& answer) {
  OvSpotterProfile p;
  p.handle = ovStrictString(answer, "handle");
  p.fullName = ovStrictString(answer, "full_name");
  p.contactEmail = ovStrictString(answer, "contact_email");
  p.contactPhone = ovStrictString(answer, "contact_phone");
  p.callsign = ovStrictString(answer, "callsign");
  p.trainingNotes = ovStrictString(answer, "training_notes");
  p.callsignVerified = isTrue(answer, "callsign_verified");
  p.showCallsign = isTrue(answer, "show_callsign");
  p.discoverable = isTrue(answer, "discoverable");
  p.shareLocation = isTrue(answer, "share_location");
  p.handleChangeAllowedAt = ovStrictInstant(answer, "handle_change_allowed_at");
  // The default is reversed for this flag: only an explicit false makes the profile read-only, and
  // a missing, null or non-boolean value leaves it editable. isTrue would turn those cases into
  // false.
  const auto editable = answer.find("editable");
  p.editable = !(editable != answer.end() && editable->is_boolean() && !editable->get<bool>());
  return p;
}

ordered_json OvSpotterProfile::toPatch() const {
  ordered_json body = ordered_json::object();
  // The presence of a change date alone keeps the handle out of the body; the date is not compared
  // with the clock.
  if (!handleChangeAllowedAt) body["handle"] = orNull(handle);
  // Absent texts are sent as null rather than left out, so a cleared field reaches the server as
  // cleared.
  body["full_name"] = orNull(fullName);
  body["contact_email"] = orNull(contactEmail);
  body["contact_phone"] = orNull(contactPhone);
  body["show_callsign"] = showCallsign;
  body["discoverable"] = discoverable;
  body["share_location"] = shareLocation;
  body["training_notes"] = orNull(trainingNotes);
  return body;
}

std::optional<OvDirectoryEntry> OvDirectoryEntry::fromJson(const json& item) {
  // The user id is what identifies a hit, so an entry without one is dropped, while a missing
  // handle or callsign is accepted.
  const auto id = ovStrictInt(item, "user_id");
  if (!id) return std::nullopt;
  OvDirectoryEntry e;
  e.userId = *id;
  e.handle = ovStrictString(item, "handle");
  e.callsign = ovStrictString(item, "callsign");
  return e;
}

std::optional<OvRosterEntry> OvRosterEntry::fromJson(const json& item) {
  // Same rule as for the directory: no user id, no entry. The names, callsign and team may each be
  // absent.
  const auto id = ovStrictInt(item, "user_id");
  if (!id) return std::nullopt;
  OvRosterEntry e;
  e.userId = *id;
  e.handle = ovStrictString(item, "handle");
  e.fullName = ovStrictString(item, "full_name");
  e.callsign = ovStrictString(item, "callsign");
  e.team = ovStrictString(item, "team");
  return e;
}
