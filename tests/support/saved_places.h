#pragma once
// Saved places as a user would have left them in the preference file, for tests that start
// the real program or a store on a fresh file.
#include <nlohmann/json.hpp>

#include <QString>
#include <vector>

#include "core/prefs.h"
#include "data/saved_locations.h"
#include "models/saved_location.h"

// Norman, Oklahoma: the recorded world's home place, the primary one.
inline SavedLocation ovNormanPlace() {
  SavedLocation norman;
  norman.id = 4543762;
  norman.name = QStringLiteral("Norman");
  norman.displayName = QStringLiteral("Norman, Oklahoma");
  norman.position = LatLng{35.22, -97.44};
  norman.state = QStringLiteral("OK");
  norman.primary = true;
  return norman;
}

// Writes the list the store reads at its load; false when the file could not be written.
[[nodiscard]] inline bool ovPlantPlaces(OvPrefs& prefs, const std::vector<SavedLocation>& places) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SavedLocation& p : places) list.push_back(p.toJson());
  return prefs.setString(SavedLocations::kKey, QString::fromStdString(list.dump()));
}
