/*
 * Keeps typed settings as JSON text under string keys. Setters encode the value, hand it to the
 * store's writeRaw and report the outcome through noteWrite; getters read the raw text, parse it
 * and return none when the JSON type does not match. One store is an INI file synced on every
 * write, which replays changes that failed to reach the disk; the other is a map in memory.
 * instance() picks the store set by setInstance, or else the INI file.
 */
#include "core/prefs.h"

#include <QStandardPaths>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_reader.h"

using nlohmann::json;

namespace {
// A missing key, an empty text and text refused with OvFormatError all look the same to the
// caller: no value.
std::optional<json> decode(const std::optional<QString>& raw) {
  if (!raw || raw->isEmpty()) return std::nullopt;
  try {
    return ovParseJson(raw->toUtf8());
  } catch (const OvFormatError&) {
    return std::nullopt;
  }
}

// Strings keep their JSON quotes, so a stored text "5" is not taken for the number 5.
QString encode(const json& value) { return QString::fromStdString(value.dump()); }

// Not owned: whoever sets it keeps the object alive until it is replaced or set to null.
OvPrefs* g_instance = nullptr;
}  // namespace

std::optional<QString> OvPrefs::getString(const QString& key) const {
  const auto v = decode(readRaw(key));
  if (!v || !v->is_string()) return std::nullopt;
  return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> OvPrefs::getBool(const QString& key) const {
  const auto v = decode(readRaw(key));
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<long long> OvPrefs::getInt(const QString& key) const {
  const auto v = decode(readRaw(key));
  if (!v || !v->is_number_integer()) return std::nullopt;
  // A value above 2^63 - 1 is held as unsigned and would turn negative in the conversion below.
  if (v->is_number_unsigned() && v->get<unsigned long long>() > 9223372036854775807ULL) {
    return std::nullopt;
  }
  return v->get<long long>();
}

std::optional<double> OvPrefs::getDouble(const QString& key) const {
  const auto v = decode(readRaw(key));
  // Integers pass too, so a stored 35 reads as 35.0.
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<QStringList> OvPrefs::getStringList(const QString& key) const {
  const auto raw = readRaw(key);
  // QSettings reads an empty list back as an invalid value.
  if (raw && raw->isEmpty()) return QStringList();
  const auto v = decode(raw);
  if (!v || !v->is_array()) return std::nullopt;
  QStringList out;
  for (const auto& entry : *v) {
    // One entry of another type voids the whole list.
    if (!entry.is_string()) return std::nullopt;
    out << QString::fromStdString(entry.get<std::string>());
  }
  return out;
}

bool OvPrefs::setString(const QString& key, const QString& value) {
  return noteWrite(writeRaw(key, encode(value.toStdString())));
}

bool OvPrefs::setBool(const QString& key, bool value) {
  return noteWrite(writeRaw(key, encode(value)));
}

bool OvPrefs::setInt(const QString& key, long long value) {
  return noteWrite(writeRaw(key, encode(value)));
}

bool OvPrefs::setDouble(const QString& key, double value) {
  // JSON has no NaN or infinity; dump() would write null. This refusal bypasses noteWrite, so the
  // write state stays as it was.
  if (!std::isfinite(value)) return false;
  // A whole double is kept as a double ("35.0"), so getInt does not take it.
  json j = value;
  return noteWrite(writeRaw(key, encode(j)));
}

bool OvPrefs::setStringList(const QString& key, const QStringList& value) {
  // Starts as an array so that an empty list is written as "[]", not "null".
  json list = json::array();
  for (const QString& s : value) list.push_back(s.toStdString());
  return noteWrite(writeRaw(key, encode(list)));
}

// Notifies only when the outcome flips: two failures in a row notify at most once, and the next
// success notifies again. The flag is set first, so listeners run after it is up to date.
bool OvPrefs::noteWrite(bool ok) {
  if (_lastWriteFailed == !ok) return ok;
  _lastWriteFailed = !ok;
  _writeState.notifyListeners();
  return ok;
}

OvPrefs& OvPrefs::instance() {
  if (g_instance) return *g_instance;
  // Built on the first call that finds no replacement, so calling setInstance beforehand keeps the
  // INI store from being opened here.
  static OvIniPrefs prefs;
  return prefs;
}

void OvPrefs::setInstance(OvPrefs* prefs) { g_instance = prefs; }

OvIniPrefs::OvIniPrefs() : OvIniPrefs(defaultPath()) {}

QString OvIniPrefs::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/orvanta/orvanta.ini");
}

OvIniPrefs::OvIniPrefs(const QString& path)
    : _path(path), _settings(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

QStringList OvIniPrefs::keys() const { return _settings->allKeys(); }

std::optional<QString> OvIniPrefs::readRaw(const QString& key) const {
  if (!_settings->contains(key)) return std::nullopt;
  const QVariant v = _settings->value(key);
  // Present but empty, unlike the none above; getStringList relies on this to return an empty
  // list.
  if (!v.isValid()) return QString();
  if (v.typeId() == QMetaType::QString) return v.toString();
  // A list written by hand ("a, b") reads as a list of texts; anything else is unreadable.
  if (v.typeId() == QMetaType::QStringList) {
    json list = json::array();
    for (const QString& s : v.toStringList()) list.push_back(s.toStdString());
    return encode(list);
  }
  // Not valid JSON, so the key counts as present but has no readable value.
  return QStringLiteral("?");
}

bool OvIniPrefs::writeRaw(const QString& key, const QString& text) { return write(key, text); }

bool OvIniPrefs::removeRaw(const QString& key) { return write(key, std::nullopt); }

// No text in `change` means remove the key. If writing a fails and b is written next, a is applied
// again before b, and one successful sync clears both.
bool OvIniPrefs::write(const QString& key, const std::optional<QString>& change) {
  const auto apply = [this](const QString& k, const std::optional<QString>& v) {
    if (v)
      _settings->setValue(k, *v);
    else
      _settings->remove(k);
  };
  if (!_unsaved.empty()) {
    // A settings object keeps its access error after a later sync succeeds, so a fresh one
    // judges this write; it sets again what the failed writes held, which the file may lack.
    _settings.reset();
    _settings = std::make_unique<QSettings>(_path, QSettings::IniFormat);
    for (const auto& [k, v] : _unsaved) apply(k, v);
  }
  apply(key, change);
  // Forces the file access now; otherwise status() could not tell whether this change reached the
  // disk.
  _settings->sync();
  if (_settings->status() == QSettings::NoError) {
    _unsaved.clear();
    return true;
  }
  // Keeps only the latest change for a key, removals included, for the next write to replay.
  _unsaved[key] = change;
  return false;
}

QStringList OvMemoryPrefs::keys() const {
  QStringList out;
  for (const auto& [key, value] : _values) out << key;
  return out;
}

std::optional<QString> OvMemoryPrefs::readRaw(const QString& key) const {
  const auto it = _values.find(key);
  if (it == _values.end()) return std::nullopt;
  return it->second;
}

bool OvMemoryPrefs::writeRaw(const QString& key, const QString& text) {
  // A simulated failure leaves the map untouched.
  if (_failWrites) return false;
  _values[key] = text;
  return true;
}

bool OvMemoryPrefs::removeRaw(const QString& key) {
  if (_failWrites) return false;
  // Removing an absent key also succeeds.
  _values.erase(key);
  return true;
}
