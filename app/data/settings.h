#pragma once
// OvSettings: the user's settings on this machine, one JSON document under
// "ov.settings.v1", with the rule that decides whether an alert is announced for a place.
// Every change notifies the listeners first and then rewrites the whole document.

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enum_label.h"
#include "core/notifier.h"
#include "core/time_text.h"
#include "data/device_location.h"
#include "models/level2_gpu_setting.h"
#include "models/alert_catalogue.h"
#include "models/saved_location.h"
#include "models/theme_choice.h"

class OvPrefs;

// `automatic` is stored as "auto" (a keyword here).
enum class OvUnitSystem { automatic, us, metric, uk };
struct OvUnitSystemInfo {
  OvUnitSystem value;
  std::string_view name;
  const char* label;
  const char* description;
  const char* units;
};
inline constexpr std::array<OvUnitSystemInfo, 4> kOvUnitSystems{{
    {OvUnitSystem::automatic, "auto", "Automatic", "Chosen from where the request comes from",
     "auto"},
    {OvUnitSystem::us, "us", "\u00b0F, mph", "United States customary", "us"},
    {OvUnitSystem::metric, "metric", "\u00b0C, km/h", "Metric", "metric"},
    {OvUnitSystem::uk, "uk", "\u00b0C, mph", "Celsius, but miles per hour", "uk"},
}};
constexpr const auto& ovEnumTable(OvUnitSystem) { return kOvUnitSystems; }
static_assert(ovEnumTableInOrder(kOvUnitSystems));
inline QString description(OvUnitSystem u) {
  return QString::fromUtf8(kOvUnitSystems[size_t(u)].description);
}
// The units code the backend requests carry.
inline QString unitsCode(OvUnitSystem u) {
  return QString::fromLatin1(kOvUnitSystems[size_t(u)].units);
}

enum class OvLocationMode { off, basic, advance };
struct OvLocationModeInfo {
  OvLocationMode value;
  std::string_view name;
  const char* title;
  const char* label;
  const char* description;
  const char* leadTime;
};
inline constexpr std::array<OvLocationModeInfo, 3> kOvLocationModes{{
    {OvLocationMode::off, "off", "Off", "Off",
     "No notifications. The place still appears in the app and on the radar map.", "None"},
    {OvLocationMode::basic, "basic", "Basic Alerts", "Basic",
     "Official warnings and advisories only, the moment a product covers the place. No watches, "
     "no storm tracking.",
     "On issue"},
    {OvLocationMode::advance, "advance", "Advance Notification", "Advance",
     "Warnings plus watches and the storm-tracking types, typically 25\u201345 minutes of lead "
     "time.",
     "25\u201345 min"},
}};
constexpr const auto& ovEnumTable(OvLocationMode) { return kOvLocationModes; }
static_assert(ovEnumTableInOrder(kOvLocationModes));
inline QString title(OvLocationMode m) {
  return QString::fromUtf8(kOvLocationModes[size_t(m)].title);
}
inline QString description(OvLocationMode m) {
  return QString::fromUtf8(kOvLocationModes[size_t(m)].description);
}
inline QString leadTime(OvLocationMode m) {
  return QString::fromUtf8(kOvLocationModes[size_t(m)].leadTime);
}

enum class OvLocationNotice { mapWithoutAlerts, alertsWithoutMap };
inline constexpr std::array<OvEnumName<OvLocationNotice>, 2> kOvLocationNotices{{
    {OvLocationNotice::mapWithoutAlerts, "mapWithoutAlerts"},
    {OvLocationNotice::alertsWithoutMap, "alertsWithoutMap"},
}};
constexpr const auto& ovEnumTable(OvLocationNotice) { return kOvLocationNotices; }
static_assert(ovEnumTableInOrder(kOvLocationNotices));

// How one alert type is delivered.
struct OvTypePref {
  bool on = true;
  OvAlertLevel level = OvAlertLevel::both;
  bool critical = true;

  static OvTypePref defaultsOf(const OvAlertType& row) {
    return {row.defaultOn, row.defaultLevel, row.defaultCritical};
  }
  // Missing, null or unreadable parts take the row's defaults.
  static OvTypePref fromJson(const nlohmann::json& object, const OvAlertType& row);
  nlohmann::ordered_json toJson() const;
  OvTypePref copyWith(std::optional<bool> on_, std::optional<OvAlertLevel> level_,
                      std::optional<bool> critical_) const {
    return {on_.value_or(on), level_.value_or(level), critical_.value_or(critical)};
  }
  friend bool operator==(const OvTypePref&, const OvTypePref&) = default;
};

inline constexpr std::array<int, 6> kOvSerialBauds{4800, 9600, 19200, 38400, 57600, 115200};

class OvSettings : public OvNotifier, public OvLocationSettings {
  Q_OBJECT
 public:
  static inline const QString kKey = QStringLiteral("ov.settings.v1");

  // No I/O; a missing store is fetched at first use.
  explicit OvSettings(OvPrefs* prefs = nullptr, QObject* parent = nullptr);

  // Reads the document, publishes and notifies. Throws when the store cannot be read.
  QCoro::Task<void> load();

  // Queries.
  OvTypePref prefFor(const QString& typeKey) const;
  OvLocationMode modeFor(std::optional<qint64> placeId) const;
  QStringList mutedAt(qint64 placeId) const;
  bool typeMutedAt(qint64 placeId, const OvAlertType& type) const;
  std::vector<const OvAlertType*> enabledTypes() const;
  int enabledCount() const { return int(enabledTypes().size()); }
  bool sawLocationNotice(OvLocationNotice notice) const;
  bool shouldAnnounce(const OvAlertFacts& alert, std::optional<qint64> placeId) const;

  const std::vector<std::pair<QString, OvTypePref>>& typePrefs() const { return _typePrefs; }
  const std::vector<std::pair<qint64, OvLocationMode>>& modes() const { return _modes; }
  const std::vector<std::pair<qint64, QStringList>>& placeMutes() const { return _placeMutes; }
  OvLocationMode defaultMode() const { return _defaultMode; }
  OvUnitSystem units() const { return _units; }
  bool clock24() const { return _clock24; }
  OvThemeChoice themeChoice() const { return _themeChoice; }
  bool locationSharing() const override { return _locationSharing; }
  bool serialGpsEnabled() const override { return _serialGpsEnabled; }
  std::optional<QString> serialGpsPort() const override { return _serialGpsPort; }
  int serialGpsBaud() const override { return _serialGpsBaud; }
  QStringList noticesSeen() const { return _noticesSeen; }
  Level2GpuSetting level2Gpu() const { return _level2Gpu; }

  // Setters: each change publishes, notifies and writes the document; a setter that
  // changes nothing completes at once. A failed write throws to the caller after the
  // in-memory change has been made and notified.
  QCoro::Task<void> setType(QString typeKey, std::optional<bool> on = std::nullopt,
                            std::optional<OvAlertLevel> level = std::nullopt,
                            std::optional<bool> critical = std::nullopt);
  QCoro::Task<void> setMode(qint64 placeId, OvLocationMode mode);
  QCoro::Task<void> setDefaultMode(OvLocationMode mode);
  QCoro::Task<void> setTypeMutedAt(qint64 placeId, const OvAlertType& type, bool muted);
  QCoro::Task<void> _setMutedAt(qint64 placeId, QStringList codes);
  QCoro::Task<void> pruneTo(QList<qint64> placeIds);
  QCoro::Task<void> setUnits(OvUnitSystem units);
  QCoro::Task<void> setClock24(bool on);
  QCoro::Task<void> setThemeChoice(OvThemeChoice choice);
  QCoro::Task<void> setLocationSharing() override;
  QCoro::Task<void> setSerialGpsEnabled(bool enabled) override;
  QCoro::Task<void> setSerialGps(int baud, std::optional<QString> port) override;
  QCoro::Task<void> setLevel2Gpu(Level2GpuSetting setting);
  QCoro::Task<void> markLocationNoticeSeen(OvLocationNotice notice);

  // The store the document is written to (fetched now when none is held).
  OvPrefs& prefs() { return _store(); }

  // The document as it would be written now (compact JSON).
  QString documentText() const;

  // Process-wide mirrors for code without the object; written by every publish.
  static OvUnitSystem displayUnits() { return _displayUnits; }
  static bool displayClock24() { return _displayClock24; }
  // Back to the start-up values (tests).
  static void resetMirrors() {
    _displayUnits = OvUnitSystem::automatic;
    _displayClock24 = false;
  }

 private:
  OvPrefs& _store();
  void _read(const nlohmann::json& doc);
  void _publish();
  // Publish, notify, write; throws when the write fails.
  void _persist();

  OvPrefs* _prefs;
  std::vector<std::pair<QString, OvTypePref>> _typePrefs;
  std::vector<std::pair<qint64, OvLocationMode>> _modes;
  std::vector<std::pair<qint64, QStringList>> _placeMutes;
  OvLocationMode _defaultMode = OvLocationMode::basic;
  OvUnitSystem _units = OvUnitSystem::automatic;
  bool _clock24 = false;
  OvThemeChoice _themeChoice = OvThemeChoice::system;
  bool _locationSharing = false;
  bool _serialGpsEnabled = false;
  QStringList _noticesSeen;
  std::optional<QString> _serialGpsPort;
  int _serialGpsBaud = 9600;
  Level2GpuSetting _level2Gpu = Level2GpuSetting::automatic;
  // A stored document that could not be read, kept aside before its first overwrite.
  std::optional<QString> _damaged;

  static inline OvUnitSystem _displayUnits = OvUnitSystem::automatic;
  static inline bool _displayClock24 = false;
};

// Time of day and the hour alone as the user's clock shows them now.
QString ovTimeOfDay(const QTime& time);
QString ovTimeOfDay(const QDateTime& time);
QString ovHourOfDay(const QTime& time);
QString ovHourOfDay(const QDateTime& time);
