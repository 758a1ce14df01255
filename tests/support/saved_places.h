#pragma once
// Saved places as a user would have left them in the preference file, for tests that start
// the real program or a store on a fresh file.
#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/prefs.h"
#include "data/saved_locations.h"
#include "models/saved_location.h"

// A primary place as a search result saves it.
inline SavedLocation ovPrimaryPlace(long long id, const QString& name, const QString& displayName,
                                    LatLng position, const QString& state) {
  SavedLocation place;
  place.id = id;
  place.name = name;
  place.displayName = displayName;
  place.position = position;
  place.state = state;
  place.primary = true;
  return place;
}

// Norman, Oklahoma: the recorded world's home place.
inline SavedLocation ovNormanPlace() {
  return ovPrimaryPlace(4543762, QStringLiteral("Norman"), QStringLiteral("Norman, Oklahoma"),
                        LatLng{35.22, -97.44}, QStringLiteral("OK"));
}

// Red Oak, Iowa: under the recorded world's Iowa alerts and its Tornado Warning.
inline SavedLocation ovRedOakPlace() {
  return ovPrimaryPlace(4872593, QStringLiteral("Red Oak"), QStringLiteral("Red Oak, Iowa"),
                        LatLng{41.0097, -95.2255}, QStringLiteral("IA"));
}

// Writes the list the store reads at its load; false when the file could not be written.
[[nodiscard]] inline bool ovPlantPlaces(OvPrefs& prefs, const std::vector<SavedLocation>& places) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SavedLocation& p : places) list.push_back(p.toJson());
  return prefs.setString(SavedLocations::kKey, QString::fromStdString(list.dump()));
}
