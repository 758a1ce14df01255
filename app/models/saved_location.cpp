/*
 * Turns a watched place into its JSON record and back, and builds changed copies, the short label
 * and the device pseudo-place. Reading runs in three passes: it refuses an element whose key
 * numbers are unreadable, then, if the caller asked, judges the remaining members, then fills the
 * struct with defaults where a value is absent. The judging pass only reports and never changes
 * what is read.
 */
#include "models/saved_location.h"

#include <limits>

#include "core/json_reader.h"

using nlohmann::json;

namespace {
// A member that is present but not a number.
bool unreadableNumber(const json& object, const char* key) {
  const auto it = object.find(key);
  // Missing and null are not faults here, so the caller's default applies instead of a refusal.
  if (it == object.end() || it->is_null()) return false;
  return !it->is_number() || !ovLenientInt(object, key).has_value();
}
}  // namespace

SavedLocation SavedLocation::copyWith(std::optional<QString> name_, std::optional<bool> primary_,
                                      std::optional<int> alertRadiusMi_,
                                      std::optional<qint64> remoteId_) const {
  // Starting from a whole copy carries over the members without a parameter, such as the id, the
  // position and the kind.
  SavedLocation c = *this;
  if (name_) c.name = *name_;
  if (primary_) c.primary = *primary_;
  if (alertRadiusMi_) c.alertRadiusMi = *alertRadiusMi_;
  if (remoteId_) c.remoteId = remoteId_;
  return c;
}

QString SavedLocation::chipLabel() const {
  // A case-sensitive substring match: "Norman" with state "OK" becomes "Norman, OK", while
  // "Norman, OK" is returned unchanged.
  if (!state || state->isEmpty() || name.contains(*state)) return name;
  return name + QStringLiteral(", ") + *state;
}

SavedLocation SavedLocation::device(LatLng point) {
  SavedLocation d;
  d.id = kOvDevicePlaceId;
  d.name = QStringLiteral("Where I am");
  d.displayName = QStringLiteral("The position this device is reporting");
  d.position = point;
  d.kind = QStringLiteral("device");
  return d;
}

nlohmann::ordered_json SavedLocation::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = id;
  j["name"] = name.toStdString();
  j["display_name"] = displayName.toStdString();
  j["lat"] = position.latitude;
  j["lon"] = position.longitude;
  j["kind"] = kind.toStdString();
  // Both arms must have one type, hence the explicit wrapping; a default-constructed ordered_json
  // is null.
  j["state"] = state ? nlohmann::ordered_json(state->toStdString()) : nlohmann::ordered_json();
  j["primary"] = primary;
  j["alert_radius_mi"] = alertRadiusMi;
  j["remote_id"] = remoteId ? nlohmann::ordered_json(*remoteId) : nlohmann::ordered_json();
  return j;
}

std::optional<SavedLocation> SavedLocation::fromJson(const json& object, bool* complete) {
  // Set before the first return, so a refused element leaves it true: look at the result before
  // this flag.
  if (complete) *complete = true;
  if (!object.is_object()) return std::nullopt;
  for (const char* key : {"id", "lat", "lon"})
    if (unreadableNumber(object, key)) return std::nullopt;
  if (complete) {
    // Takes the JSON type test as a member pointer; a missing or null member is not wrong.
    const auto wrong = [&](const char* key, bool (json::*is)() const noexcept) {
      const auto it = object.find(key);
      return it != object.end() && !it->is_null() && !((*it).*is)();
    };
    *complete = !wrong("name", &json::is_string) && !wrong("display_name", &json::is_string) &&
                !wrong("kind", &json::is_string) && !wrong("state", &json::is_string) &&
                !wrong("primary", &json::is_boolean) &&
                !unreadableNumber(object, "alert_radius_mi") &&
                !unreadableNumber(object, "remote_id");
  }
  SavedLocation p;
  p.id = ovLenientInt(object, "id").value_or(-1);
  p.name = ovLenientString(object, "name").value_or(QString());
  // Falls back to the name just read, so the name has to be set first.
  p.displayName = ovLenientString(object, "display_name").value_or(p.name);
  p.position = LatLng{ovLenientDouble(object, "lat").value_or(0),
                      ovLenientDouble(object, "lon").value_or(0)};
  p.kind = ovLenientString(object, "kind").value_or(QStringLiteral("city"));
  p.state = ovLenientString(object, "state");
  p.primary = ovLenientBool(object, "primary").value_or(false);
  const auto radius = ovLenientInt(object, "alert_radius_mi");
  // Checked before narrowing to int: 3000000000 does not fit and gives the default of 8.
  p.alertRadiusMi = radius && *radius >= std::numeric_limits<int>::min() &&
                            *radius <= std::numeric_limits<int>::max()
                        ? int(*radius)
                        : 8;
  p.remoteId = ovLenientInt(object, "remote_id");
  return p;
}
