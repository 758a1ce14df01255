/*
 * Holds the user's settings, decides from them which alerts to announce, and stores them as one
 * JSON document under a single key. load() fills the fields through _read(); setters change a
 * field and call _persist(), which publishes the values, notifies listeners and writes
 * documentText(). _publish() hands the display units, the clock format and the GPU choice to
 * shared state, which the time functions at the end read without a settings object. Stored text
 * that is not a JSON object waits in _damaged until the next save sets it aside.
 */
#include "data/settings.h"

#include <algorithm>
#include <stdexcept>

#include "core/json_reader.h"
#include "core/prefs.h"
#include "data/level2/gpu/tier_session.h"

namespace {

// The view points into the JSON value, so use it only while that value lives and is unchanged.
std::optional<std::string_view> textOf(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  return std::string_view(v.get_ref<const std::string&>());
}

// The whole text must be a number: "12" gives 12, "12a" and "" give none.
std::optional<qint64> decimalId(const std::string& text) {
  bool ok = false;
  const qint64 id = QString::fromStdString(text).toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return id;
}

const OvAlertType* rowOf(const QString& key) {
  for (const auto& t : ovAlertTypes())
    if (key == QLatin1String(t.key)) return &t;
  return nullptr;
}

// The vector serves as a small map. The returned pointer holds only until the vector next changes;
// null means no entry.
template <typename V>
const V* findIn(const std::vector<std::pair<qint64, V>>& map, qint64 id) {
  for (const auto& [k, v] : map)
    if (k == id) return &v;
  return nullptr;
}

// Replaces in place or appends, which keeps each id unique and the entries in the order they were
// first added. That is also their order in the saved document.
template <typename V>
void putIn(std::vector<std::pair<qint64, V>>& map, qint64 id, V value) {
  for (auto& [k, v] : map)
    if (k == id) {
      v = std::move(value);
      return;
    }
  map.emplace_back(id, std::move(value));
}

QStringList codesOf(const OvAlertType& type) {
  QStringList out;
  // Upper case, to match the form in which _read() stores muted codes.
  for (const char* c : type.phenomena) out << QString::fromLatin1(c).toUpper();
  return out;
}

// Order does not matter. Equal sizes and a one-way check are enough only when the first list has
// no repeats, so _setMutedAt() removes them before calling.
bool sameMembers(const QStringList& a, const QStringList& b) {
  if (a.size() != b.size()) return false;
  for (const QString& x : a)
    if (!b.contains(x)) return false;
  return true;
}

}  // namespace

// Starts from the row's defaults and overrides only what reads correctly; an unknown level name
// leaves the default level.
OvTypePref OvTypePref::fromJson(const nlohmann::json& o, const OvAlertType& row) {
  OvTypePref p = defaultsOf(row);
  if (auto on = ovLenientBool(o, "on")) p.on = *on;
  if (auto c = ovLenientBool(o, "critical")) p.critical = *c;
  if (auto l = ovLenientString(o, "level"))
    if (auto level = byName<OvAlertLevel>(l->toStdString())) p.level = *level;
  return p;
}

nlohmann::ordered_json OvTypePref::toJson() const {
  nlohmann::ordered_json j;
  j["on"] = on;
  j["level"] = std::string(name(level));
  j["critical"] = critical;
  return j;
}

OvSettings::OvSettings(OvPrefs* prefs, QObject* parent) : OvNotifier(parent), _prefs(prefs) {
  // One entry for each table row, in table order. Loading and setType() change these entries but
  // add none, so a type missing from the stored document still has its defaults.
  for (const auto& row : ovAlertTypes())
    _typePrefs.emplace_back(row.keyText(), OvTypePref::defaultsOf(row));
}

OvPrefs& OvSettings::_store() {
  if (!_prefs) _prefs = &OvPrefs::instance();
  return *_prefs;
}

QCoro::Task<void> OvSettings::load() {
  const std::optional<QString> text = _store().getString(kKey);
  if (text) {
    nlohmann::json doc;
    try {
      doc = ovParseJson(text->toStdString());
    } catch (const OvFormatError&) {
      doc = nullptr;
    }
    // Valid JSON that is not an object, such as a list, is treated like text that cannot be
    // parsed: the fields stay as they were and the text is kept for _persist().
    if (doc.is_object()) {
      _read(doc);
      _damaged.reset();
    } else {
      _damaged = *text;
    }
  }
  _publish();
  notifyListeners();
  co_return;
}

// Members of an unexpected JSON type read as missing; one bad member never spoils the rest.
void OvSettings::_read(const nlohmann::json& doc) {
  if (const auto* types = ovLenientObject(doc, "types")) {
    // Walks the known types, not the document, so unknown type keys are ignored. The keys came
    // from the table at construction, which is why the row is used without a null test.
    for (auto& [key, pref] : _typePrefs) {
      const auto it = types->find(key.toStdString());
      if (it == types->end() || !it->is_object()) continue;
      pref = OvTypePref::fromJson(*it, *rowOf(key));
    }
  }

  _modes.clear();
  if (const auto* modes = ovLenientObject(doc, "modes")) {
    for (const auto& [k, v] : modes->items()) {
      const auto id = decimalId(k);
      const auto n = textOf(v);
      const auto mode = n ? byName<OvLocationMode>(*n) : std::nullopt;
      // An entry with a bad id or an unknown mode is dropped. If two keys give the same id, such
      // as "7" and "07", the later one wins.
      if (id && mode) putIn(_modes, *id, *mode);
    }
  }

  _placeMutes.clear();
  if (const auto* mutes = ovLenientObject(doc, "place_mutes")) {
    for (const auto& [k, v] : mutes->items()) {
      const auto id = decimalId(k);
      if (!id || !v.is_array()) continue;
      QStringList codes;
      for (const auto& item : v)
        if (item.is_string()) {
          const QString c = QString::fromStdString(item.get<std::string>()).toUpper();
          // Codes are compared after upper-casing, so "to" and "TO" become one entry.
          if (!codes.contains(c)) codes << c;
        }
      // No entry is kept for an empty list, the same rule as in _setMutedAt().
      if (!codes.isEmpty()) putIn(_placeMutes, *id, codes);
    }
  }

  // A missing or null member takes the fallback, while a wrong type or an unknown name leaves the
  // field as it was. The contains() test must come first, because a const document cannot be
  // indexed by a key it lacks.
  const auto readChoice = [&](const char* key, auto lookup, auto& field, auto fallback) {
    if (!doc.contains(key) || doc[key].is_null()) {
      field = fallback;
      return;
    }
    if (const auto n = textOf(doc[key]))
      if (const auto v = lookup(*n)) field = *v;
  };
  readChoice("default_mode", byName<OvLocationMode>, _defaultMode, OvLocationMode::basic);
  readChoice("units", byName<OvUnitSystem>, _units, OvUnitSystem::automatic);
  _clock24 = ovLenientBool(doc, "clock_24").value_or(false);
  readChoice("theme", byName<OvThemeChoice>, _themeChoice, OvThemeChoice::system);
  _locationSharing = ovLenientBool(doc, "location_sharing").value_or(false);
  _serialGpsPort = ovLenientString(doc, "serial_gps_port");
  // Without a stored value, the receiver counts as enabled when sharing is on and a port is
  // stored. Both must therefore be read before this line.
  _serialGpsEnabled = ovLenientBool(doc, "serial_gps_enabled")
                          .value_or(_locationSharing && _serialGpsPort.has_value());
  _noticesSeen = ovLenientStringList(doc, "location_notices_seen");
  _noticesSeen.removeDuplicates();
  _serialGpsBaud = 9600;
  if (const auto baud = ovLenientDouble(doc, "serial_gps_baud")) {
    const double b = *baud;
    // The range test comes before the conversion, since converting a double that does not fit an
    // int is undefined. A fraction is cut off, so 9600.7 reads as 9600; a rate outside the list
    // leaves 9600.
    if (b > -1e9 && b < 1e9 &&
        std::find(kOvSerialBauds.begin(), kOvSerialBauds.end(), int(b)) != kOvSerialBauds.end())
      _serialGpsBaud = int(b);
  }
  const auto gpu = ovLenientString(doc, "level2_gpu");
  _level2Gpu = gpu ? level2GpuSettingByName(gpu->toStdString()) : Level2GpuSetting::automatic;
}

QString OvSettings::documentText() const {
  // The ordered type keeps members as inserted, giving the document a steady layout. Ids are
  // written as decimal text because JSON keys are strings, and decimalId() turns them back.
  nlohmann::ordered_json doc;
  nlohmann::ordered_json types = nlohmann::ordered_json::object();
  for (const auto& [key, pref] : _typePrefs) types[key.toStdString()] = pref.toJson();
  doc["types"] = types;
  nlohmann::ordered_json modes = nlohmann::ordered_json::object();
  for (const auto& [id, mode] : _modes) modes[std::to_string(id)] = std::string(name(mode));
  doc["modes"] = modes;
  nlohmann::ordered_json mutes = nlohmann::ordered_json::object();
  for (const auto& [id, codes] : _placeMutes) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& c : codes) list.push_back(c.toStdString());
    mutes[std::to_string(id)] = list;
  }
  doc["place_mutes"] = mutes;
  doc["default_mode"] = std::string(name(_defaultMode));
  doc["units"] = std::string(name(_units));
  doc["clock_24"] = _clock24;
  doc["theme"] = std::string(name(_themeChoice));
  doc["location_sharing"] = _locationSharing;
  doc["serial_gps_enabled"] = _serialGpsEnabled;
  QStringList seen = _noticesSeen;
  seen.sort();
  nlohmann::ordered_json notices = nlohmann::ordered_json::array();
  for (const QString& s : seen) notices.push_back(s.toStdString());
  doc["location_notices_seen"] = notices;
  // Left out when no port is chosen; _read() takes the missing member as none.
  if (_serialGpsPort) doc["serial_gps_port"] = _serialGpsPort->toStdString();
  doc["serial_gps_baud"] = _serialGpsBaud;
  doc["level2_gpu"] = std::string(name(_level2Gpu));
  return QString::fromStdString(doc.dump());
}

void OvSettings::_publish() {
  _displayUnits = _units;
  _displayClock24 = _clock24;
  Level2TierSession::instance().setSetting(_level2Gpu);
}

void OvSettings::_persist() {
  // Publishing and notifying come before the write, so a change is already in effect in memory
  // when a failed save throws. From a setter, the exception reaches whoever awaits its task.
  _publish();
  notifyListeners();
  OvPrefs& store = _store();
  if (_damaged) {
    // Keep the unreadable document once, where nothing reads it back.
    if (!store.setString(kKey + QStringLiteral(".bad"), *_damaged))
      throw std::runtime_error("Saving the settings failed");
    // Cleared only after the copy is stored. If the copy fails, the main document is not
    // overwritten and the next save tries again.
    _damaged.reset();
  }
  if (!store.setString(kKey, documentText()))
    throw std::runtime_error("Saving the settings failed");
}

OvTypePref OvSettings::prefFor(const QString& typeKey) const {
  for (const auto& [key, pref] : _typePrefs)
    if (key == typeKey) return pref;
  // An unknown key gets the defaults of the first row, so the table must not be empty.
  return OvTypePref::defaultsOf(ovAlertTypes().front());
}

OvLocationMode OvSettings::modeFor(std::optional<qint64> placeId) const {
  if (!placeId) return _defaultMode;
  const auto* mode = findIn(_modes, *placeId);
  return mode ? *mode : _defaultMode;
}

QStringList OvSettings::mutedAt(qint64 placeId) const {
  const auto* codes = findIn(_placeMutes, placeId);
  return codes ? *codes : QStringList{};
}

bool OvSettings::typeMutedAt(qint64 placeId, const OvAlertType& type) const {
  const QStringList codes = codesOf(type);
  // Needed because all_of() is true for an empty list, which would make a type without codes count
  // as muted everywhere.
  if (codes.isEmpty()) return false;
  const QStringList muted = mutedAt(placeId);
  // Every code must be muted: with codes TO and SV and only TO muted, the type is not muted.
  return std::all_of(codes.begin(), codes.end(),
                     [&](const QString& c) { return muted.contains(c); });
}

std::vector<const OvAlertType*> OvSettings::enabledTypes() const {
  std::vector<const OvAlertType*> out;
  for (const auto& row : ovAlertTypes())
    if (prefFor(row.keyText()).on) out.push_back(&row);
  return out;
}

bool OvSettings::sawLocationNotice(OvLocationNotice notice) const {
  return _noticesSeen.contains(QString::fromLatin1(name(notice)));
}

// The checks run from broad to narrow: place mode, the alert's own muted code, the type's switch,
// then the level. An alert without a known type skips the type checks. Without a place, the
// default mode applies and no mutes do.
bool OvSettings::shouldAnnounce(const OvAlertFacts& alert, std::optional<qint64> placeId) const {
  const OvLocationMode mode = modeFor(placeId);
  if (mode == OvLocationMode::off) return false;
  if (placeId && !alert.phenomena.isEmpty() &&
      mutedAt(*placeId).contains(alert.phenomena.toUpper()))
    return false;
  const OvAlertType* type = ovTypeFor(alert);
  const std::optional<OvTypePref> pref =
      type ? std::optional(prefFor(type->keyText())) : std::nullopt;
  if (pref && !pref->on) return false;
  if (type && type->group == OvAlertGroup::stormTracking && mode != OvLocationMode::advance)
    return false;
  // Basic mode overrides the type's level: a watch is refused there even if its type is set to
  // both. In other modes the type's level decides, and an unknown type counts as both.
  const OvAlertLevel level = mode == OvLocationMode::basic
                                 ? OvAlertLevel::warning
                                 : (pref ? pref->level : OvAlertLevel::both);
  // The level holds back watches only; other kinds pass once they get here.
  return !(alert.kind() == AlertKind::watch && level != OvAlertLevel::both);
}

QCoro::Task<void> OvSettings::setType(QString typeKey, std::optional<bool> on,
                                      std::optional<OvAlertLevel> level,
                                      std::optional<bool> critical) {
  // An unknown key changes and saves nothing. A known one is saved even when its values stay the
  // same.
  for (auto& [key, pref] : _typePrefs)
    if (key == typeKey) {
      pref = pref.copyWith(on, level, critical);
      _persist();
      break;
    }
  co_return;
}

QCoro::Task<void> OvSettings::setMode(qint64 placeId, OvLocationMode mode) {
  // Compared with the mode in effect, so choosing the mode a place already inherits stores no
  // entry, and the place goes on following the default.
  if (mode != modeFor(placeId)) {
    putIn(_modes, placeId, mode);
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::setDefaultMode(OvLocationMode mode) {
  if (mode != _defaultMode) {
    _defaultMode = mode;
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::setTypeMutedAt(qint64 placeId, const OvAlertType& type, bool muted) {
  const QStringList codes = codesOf(type);
  if (codes.isEmpty()) co_return;
  // Works on a copy, so that _setMutedAt() can compare it with the stored list. Codes that belong
  // to other types stay muted.
  QStringList next = mutedAt(placeId);
  for (const QString& c : codes) {
    if (muted && !next.contains(c)) next << c;
    if (!muted) next.removeAll(c);
  }
  co_await _setMutedAt(placeId, next);
}

QCoro::Task<void> OvSettings::_setMutedAt(qint64 placeId, QStringList codes) {
  codes.removeDuplicates();
  if (sameMembers(codes, mutedAt(placeId))) co_return;
  if (codes.isEmpty()) {
    // The entry is removed rather than left empty, so documentText() writes nothing for this
    // place.
    std::erase_if(_placeMutes, [&](const auto& e) { return e.first == placeId; });
  } else {
    putIn(_placeMutes, placeId, codes);
  }
  _persist();
}

QCoro::Task<void> OvSettings::pruneTo(QList<qint64> placeIds) {
  const auto stale = [&](const auto& e) {
    // The device's own place is kept even when the caller's list lacks it.
    return e.first != kOvDevicePlaceId && !placeIds.contains(e.first);
  };
  // Both lists are pruned before the test, so one save covers them.
  const auto removed = std::erase_if(_modes, stale) + std::erase_if(_placeMutes, stale);
  if (removed > 0) _persist();
  co_return;
}

QCoro::Task<void> OvSettings::setUnits(OvUnitSystem units) {
  if (units != _units) {
    _units = units;
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::setClock24(bool on) {
  if (on != _clock24) {
    _clock24 = on;
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::setThemeChoice(OvThemeChoice choice) {
  if (choice != _themeChoice) {
    _themeChoice = choice;
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::setLocationSharing() {
  // Sharing can only be turned on here, and repeated calls save nothing.
  if (!_locationSharing) {
    _locationSharing = true;
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::setSerialGpsEnabled(bool enabled) {
  if (enabled != _serialGpsEnabled) {
    _serialGpsEnabled = enabled;
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::setSerialGps(int baud, std::optional<QString> port) {
  // Rate and port change together in one save, so no stored document pairs a new port with an old
  // rate.
  if (baud != _serialGpsBaud || port != _serialGpsPort) {
    _serialGpsBaud = baud;
    _serialGpsPort = std::move(port);
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::setLevel2Gpu(Level2GpuSetting setting) {
  if (setting != _level2Gpu) {
    _level2Gpu = setting;
    Level2TierSession::instance().setSetting(setting);
    _persist();
  }
  co_return;
}

QCoro::Task<void> OvSettings::markLocationNoticeSeen(OvLocationNotice notice) {
  // Stored by name and only once; a notice already seen causes no save.
  if (const QString seen = QString::fromLatin1(name(notice)); !_noticesSeen.contains(seen)) {
    _noticesSeen = QStringList(_noticesSeen) << seen;
    _persist();
  }
  co_return;
}

// These overloads take the clock format last published by load() or a save. Those given a date and
// time use its time as it stands, without converting the time zone.
QString ovTimeOfDay(const QTime& t) { return ovTimeOfDay(t, OvSettings::displayClock24()); }
QString ovTimeOfDay(const QDateTime& time) { return ovTimeOfDay(time.time()); }
QString ovHourOfDay(const QTime& t) { return ovHourOfDay(t, OvSettings::displayClock24()); }
QString ovHourOfDay(const QDateTime& time) { return ovHourOfDay(time.time()); }
