#pragma once
// SavedLocation: one place the user watches, as the saved places store keeps it.

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/geodesy.h"

// The id of the device pseudo-place.
inline constexpr qint64 kOvDevicePlaceId = -2147483647;

struct SavedLocation {
  // The search result's id; minus the account id for a place first seen on the account.
  qint64 id = -1;
  QString name;
  QString displayName;
  LatLng position{0, 0};
  QString kind = QStringLiteral("city");
  std::optional<QString> state;
  bool primary = false;
  int alertRadiusMi = 8;
  // Nothing until the place is stored on the account.
  std::optional<qint64> remoteId;

  // A value not given keeps the old one (so a remote id cannot be cleared).
  SavedLocation copyWith(std::optional<QString> name_ = std::nullopt,
                         std::optional<bool> primary_ = std::nullopt,
                         std::optional<int> alertRadiusMi_ = std::nullopt,
                         std::optional<qint64> remoteId_ = std::nullopt) const;

  // "Name, ST", or the name alone when the state is unknown or already in it.
  QString chipLabel() const;

  // The pseudo-place of the position this device reports; never stored.
  static SavedLocation device(LatLng point);

  // All ten keys in their order, a missing value as null.
  nlohmann::ordered_json toJson() const;
  // Nothing when "id", "lat" or "lon" holds a value that is not a number: such an element
  // cannot be told apart from another place. Other unreadable members take their defaults
  // and clear `complete`.
  static std::optional<SavedLocation> fromJson(const nlohmann::json& object,
                                               bool* complete = nullptr);

  friend bool operator==(const SavedLocation&, const SavedLocation&) = default;
};
