#pragma once
// SettingsConsole: the state behind the settings screen and its sections: the open section,
// the "Saved to this device" notice after every settings change, the per-place settings kept
// in step with the saved places and the account, and the short texts the rows print.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/enum_label.h"
#include "core/notifier.h"
#include "models/alert_catalogue.h"
#include "models/saved_location.h"
#include "state/alerts_console.h"

class OvAuth;
class OvDeviceLocation;
class OvPrefs;
class OvSettings;
class SavedLocations;

// The five sections, in menu order.
enum class OvSettingsSection { account, alerts, delivery, units, data };

struct OvSettingsSectionInfo {
  OvSettingsSection value;
  std::string_view name;
  const char* title;
  const char* label;  // desktop list
  const char* subtitle;
  const char* note;  // phone menu
  char16_t icon;     // Phosphor code point
};

inline constexpr std::array<OvSettingsSectionInfo, 5> kOvSettingsSections{{
    {OvSettingsSection::account, "account", "Account", "Account", "",
     "Sign in and your spotter profile", 58564},
    {OvSettingsSection::alerts, "alerts", "Alert types", "Alert types",
     "Which hazards are worth telling you about, and how loudly",
     "Tornado, severe, flood, wind and more", 58856},
    {OvSettingsSection::delivery, "delivery", "Delivery", "Delivery",
     "Whether alerts can reach you, and how closely your position is tracked",
     "Notifications and type of tracking", 58264},
    {OvSettingsSection::units, "units", "Units and display", "Display",
     "Applies to the app and to notification text", "Theme, measurements and the clock", 59064},
    {OvSettingsSection::data, "data", "Data and sources", "Data and sources",
     "Where the readings come from, and where what you set is kept", "Feeds and storage", 57586},
}};

constexpr const OvSettingsSectionInfo& info(OvSettingsSection s) {
  return kOvSettingsSections[static_cast<std::size_t>(s)];
}
constexpr const auto& ovEnumTable(OvSettingsSection) { return kOvSettingsSections; }
static_assert(ovEnumTableInOrder(kOvSettingsSections));
inline QString title(OvSettingsSection s) { return QString::fromUtf8(info(s).title); }
inline QString subtitle(OvSettingsSection s) { return QString::fromUtf8(info(s).subtitle); }
inline QString note(OvSettingsSection s) { return QString::fromUtf8(info(s).note); }

class SettingsConsole : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kSavedNotice{2200};
  static constexpr int kTypeCount = 12;

  SettingsConsole(AlertsConsole* alerts, OvAuth* account, OvDeviceLocation* device,
                  SavedLocations* locations, OvSettings* settings,
                  OvClock& clock = OvClock::system(), QObject* parent = nullptr);

  OvSettings* settings() const { return _settings; }
  SavedLocations* locations() const { return _locations; }
  AlertsConsole* alerts() const { return _alerts; }
  OvAuth* auth() const { return _auth; }
  OvDeviceLocation* device() const { return _device; }
  std::optional<OvSettingsSection> section() const { return _section; }
  // True while the saved notice shows: for a while after a change, and only while the store's
  // last write held.
  bool saved() const;
  bool disposed() const { return _disposed; }

  void open(OvSettingsSection section);
  void back();

  QString meta(OvSettingsSection section) const;
  static QString subtitleOf(OvSettingsSection section);
  static QString noteOf(OvSettingsSection section);
  QString rootSubtitle() const;
  QList<SavedLocation> places() const;
  std::vector<OvAlertPlace> watching() const;
  // The device pseudo-place, when the last alert refresh watched it.
  std::optional<SavedLocation> livePosition() const;
  QString countLine(const OvAlertType& type) const;
  int inEffect(const OvAlertType& type) const;
  QString placeMeta(const SavedLocation& place) const;
  QString modeNote(const SavedLocation& place) const;

  // Mutes or unmutes every code of the type at the place, then hands the place's mutes to
  // the account when the place is synced. Never throws: failures are logged.
  QCoro::Task<void> setPlaceMute(SavedLocation place, const OvAlertType& type, bool muted);

  void dispose();

 private:
  void _onSettingsChanged();
  void _onLocationsChanged();
  void _stopNotice();

  OvSettings* _settings;
  OvPrefs* _store;
  SavedLocations* _locations;
  AlertsConsole* _alerts;
  OvAuth* _auth;
  OvDeviceLocation* _device;
  OvClock& _clock;
  std::optional<OvSettingsSection> _section;
  bool _saved = false;
  bool _disposed = false;
  OvTimer* _notice = nullptr;
  QList<QMetaObject::Connection> _listeners;
};
