#pragma once
// The places and settings consoles over real peers: the settings and the saved places on a
// temporary preference file, the alerts console on the loopback backend (which also takes
// the account's place calls), an account signed in with tokens in memory, and the device
// position over a pty receiver.

#include <QTemporaryDir>

#include "support/alerts_support.h"
#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/api.h"
#include "data/auth.h"
#include "data/device_location.h"
#include "data/places_backend.h"
#include "data/saved_locations.h"
#include "data/serial_gps.h"
#include "data/settings.h"
#include "state/conditions_console.h"
#include "state/locations_console.h"
#include "state/settings_console.h"
#include "support/pty_serial_ports.h"
#include "support/run_task.h"
#include "support/saved_places.h"

// A place at latitude `id`, so the backend answers its alerts by id.
inline SavedLocation worldPlace(qint64 id, QString name, std::optional<qint64> remoteId = {}) {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = name + QStringLiteral(", Somewhere");
  p.position = LatLng{double(id), -95};
  p.remoteId = remoteId;
  return p;
}

// One recorded alert made over into the given id, event, code and significance.
inline nlohmann::json worldAlert(OvInstant now, long long id, const char* event,
                                 const char* phenomena, const char* significance) {
  nlohmann::json a = alertLike(recordedAlerts(now)[1], id, event, significance);
  a["phenomena"] = phenomena;
  return a;
}

struct SettingsWorld {
  QTemporaryDir dir;
  OvFakeClock clock;
  AlertsBackend backend;
  OvIniPrefs prefs{dir.filePath(QStringLiteral("orvanta.ini"))};
  OvMemorySecureStore secrets;
  OvAuth auth{&secrets, ovAuthFlow(), clock};
  OvApi api{backend.server.baseUrl(), OvHttpTimeouts{std::chrono::seconds(5),
                                                     std::chrono::seconds(5)}};
  OvApiPlacesBackend placesBackend{OvPlacesAccount::of(&auth), &api};
  SavedLocations locations{&placesBackend, &prefs};
  OvSettings settings{&prefs};
  OvPtySerialPorts ports;
  OvSerialGps receiver{ports, clock};
  OvDeviceLocation device{receiver, settings, clock};
  AlertsConsole alerts{&device,
                       &locations,
                       [this] {
                         std::vector<OvAlertPlace> out;
                         for (const SavedLocation& l : locations.places())
                           out.push_back({l.id, l.position, l.chipLabel(), l.displayName});
                         return out;
                       },
                       [this] { return locations.loaded(); },
                       [this] { return locations.load(); },
                       clock};

  // Signed in when asked; the places planted in the file before the store reads it.
  explicit SettingsWorld(const std::vector<SavedLocation>& places = {}, bool signedIn = true) {
    EXPECT_TRUE(dir.isValid());
    if (signedIn) {
      ovRunTask(secrets.write(QStringLiteral("ov.auth.access_token"), QStringLiteral("A1")));
      ovRunTask(secrets.write(QStringLiteral("ov.auth.expires_at"),
                              ovIso8601Local(clock.now() + std::chrono::hours(24))));
    }
    ovRunTask(auth.load());
    EXPECT_TRUE(ovPlantPlaces(prefs, places));
    ovRunTask(locations.load());
    ovRunTask(settings.load());
  }

  void answer(qint64 placeId, const nlohmann::json& list) { backend.answer(int(placeId), list); }
  void refresh() { ovRunTask(alerts.refresh()); }
  QList<FixtureRequest> patches() const {
    QList<FixtureRequest> out;
    for (const FixtureRequest& r : backend.server.requests())
      if (r.method == "PATCH") out << r;
    return out;
  }
};
