#pragma once
// The records of storm-spotter reporting: the report draft as filed or queued, the server's
// acknowledgement, the spotter's standing with its organisations, the editable profile, and
// the hits of the directory and of an organisation roster. Plain values, no I/O.
//
// Readers throw OvFormatError when a key holds a value of the wrong JSON type; wrap a read
// in ovReadWhole() to refuse that one record.

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/instant.h"
#include "core/geodesy.h"
#include "models/event_type.h"

struct OvSpotterDraft {
  OvEventType eventType = OvEventType::other;
  OvInstant occurredAt{};
  QString submissionKey;
  std::optional<double> magnitudeValue;
  std::optional<bool> magnitudeMeasured;
  std::optional<bool> onGround;
  std::optional<bool> damageObserved;
  std::optional<QString> remarks;
  std::optional<LatLng> spotterPoint;
  std::optional<double> spotterAccuracyM;
  std::optional<LatLng> eventPoint;
  std::optional<double> bearingDeg;
  std::optional<double> distanceKm;
  std::optional<OvInstant> queuedAt;
  std::optional<QString> photoPath;
  bool photoLiveCapture = false;
  std::optional<OvInstant> photoCapturedAt;
  std::optional<LatLng> photoPoint;
  std::optional<double> photoAccuracyM;
  std::optional<double> photoHeadingDeg;
  std::optional<QString> locationMethod;  // "map_pin", "device_gps" or "relayed"
  std::optional<long long> relayOrgId;
  std::optional<long long> observerUserId;
  std::optional<QString> observerName;
  std::optional<QString> observerCallsign;
  std::optional<QString> observerPhone;
  std::optional<QString> observerEmail;

  friend bool operator==(const OvSpotterDraft&, const OvSpotterDraft&) = default;

  // The body of the report request; `now` stamps "device_sent_at" of a queued report.
  nlohmann::ordered_json toJson(OvInstant now) const;
  // The outbox row: all 30 keys, absent values as null, texts as typed.
  nlohmann::ordered_json toStored() const;
  // None when the row lacks a known kind, a readable time or a key.
  static std::optional<OvSpotterDraft> fromStored(const nlohmann::json& row);

  OvSpotterDraft copyWith(std::optional<OvInstant> queuedAt) const;
  // Queued more than a day before `now`; a draft never queued never expires.
  bool expired(OvInstant now) const;
};

// The server's acknowledgement of a filed report.
struct OvFiledReport {
  QString ref;
  QString visibility = QStringLiteral("public");

  bool isPublic() const { return visibility == QLatin1String("public"); }
  static OvFiledReport fromJson(const nlohmann::json& answer);
};

struct OvSpotterOrg {
  long long id = 0;
  QString name;
  QString role;

  friend bool operator==(const OvSpotterOrg&, const OvSpotterOrg&) = default;
  static OvSpotterOrg fromJson(const nlohmann::json& item);
};

// The signed-in user's standing as a spotter.
struct OvSpotterStanding {
  std::optional<QString> handle;
  bool canSubmit = false;
  bool canRelay = false;
  bool profileComplete = false;
  std::vector<OvSpotterOrg> orgs;
  bool certified = false;
  std::optional<QString> callsign;
  std::optional<QString> denyReason;
  bool shareLocation = false;

  bool certificationBlocked() const;
  bool certificationExpired() const;
  static OvSpotterStanding fromJson(const nlohmann::json& answer);
};

struct OvSpotterProfile {
  std::optional<QString> handle;
  std::optional<QString> fullName;
  std::optional<QString> contactEmail;
  std::optional<QString> contactPhone;
  std::optional<QString> callsign;
  bool callsignVerified = false;
  bool showCallsign = false;
  bool discoverable = false;
  bool shareLocation = false;
  std::optional<QString> trainingNotes;
  std::optional<OvInstant> handleChangeAllowedAt;  // the handle is locked until then
  bool editable = true;

  friend bool operator==(const OvSpotterProfile&, const OvSpotterProfile&) = default;
  static OvSpotterProfile fromJson(const nlohmann::json& answer);
  // The body of the profile save; the callsign goes through its own verification call.
  nlohmann::ordered_json toPatch() const;
};

struct OvDirectoryEntry {
  long long userId = 0;
  std::optional<QString> handle;
  std::optional<QString> callsign;

  // None without a "user_id".
  static std::optional<OvDirectoryEntry> fromJson(const nlohmann::json& item);
};

struct OvRosterEntry {
  long long userId = 0;
  std::optional<QString> handle;
  std::optional<QString> fullName;
  std::optional<QString> callsign;
  std::optional<QString> team;

  static std::optional<OvRosterEntry> fromJson(const nlohmann::json& item);
};
