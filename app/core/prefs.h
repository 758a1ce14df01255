#pragma once
// The key-value preference store that holds all local state except secrets.
//
// Keys are dotted ("ov.map.lat"). Each value is kept as the compact JSON text of a string,
// bool, number or list of strings, so its type survives the file; a getter of another
// type, or a damaged value, reads as none and never fails. Writers rewrite the whole value
// and return false when the store could not be written; the store remembers whether its last
// write failed, so the user can be told that changes are not being kept.
//
// OvPrefs::instance() is the store of the process (an INI file in the user's config
// folder unless a test installs another, e.g. an OvMemoryPrefs).

#include <QSettings>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

#include "core/notifier.h"

class OvPrefs {
 public:
  virtual ~OvPrefs() = default;

  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  // Whole numbers only (a stored 2.5 is none).
  std::optional<long long> getInt(const QString& key) const;
  // Any stored number.
  std::optional<double> getDouble(const QString& key) const;
  // Entries that are not texts make the whole list none.
  std::optional<QStringList> getStringList(const QString& key) const;

  bool setString(const QString& key, const QString& value);
  bool setBool(const QString& key, bool value);
  bool setInt(const QString& key, long long value);
  // NaN and infinities cannot be stored: false, nothing written.
  bool setDouble(const QString& key, double value);
  bool setStringList(const QString& key, const QStringList& value);
  bool remove(const QString& key) { return noteWrite(removeRaw(key)); }

  // Whether the last setter or remove failed; any later one that holds clears it.
  bool lastWriteFailed() const { return _lastWriteFailed; }
  // Notifies each time lastWriteFailed() changes.
  OvNotifier& writeState() { return _writeState; }

  bool contains(const QString& key) const { return readRaw(key).has_value(); }
  virtual QStringList keys() const = 0;

  static OvPrefs& instance();
  // Installs the store instance() returns (null: back to the INI file); tests only.
  static void setInstance(OvPrefs* prefs);

 protected:
  // The stored text of a key; an empty text for a value QSettings reads back as invalid.
  virtual std::optional<QString> readRaw(const QString& key) const = 0;
  virtual bool writeRaw(const QString& key, const QString& text) = 0;
  virtual bool removeRaw(const QString& key) = 0;

 private:
  bool noteWrite(bool ok);

  bool _lastWriteFailed = false;
  OvNotifier _writeState;
};

// QSettings in INI format; writes reach the file before a setter returns. After a write that
// failed, each later write sets again what the failed ones held, so the first that holds
// leaves the file with every value.
class OvIniPrefs final : public OvPrefs {
 public:
  // The default file: <config folder>/orvanta/orvanta.ini.
  OvIniPrefs();
  explicit OvIniPrefs(const QString& path);
  static QString defaultPath();

  QString path() const { return _path; }
  QStringList keys() const override;

 protected:
  std::optional<QString> readRaw(const QString& key) const override;
  bool writeRaw(const QString& key, const QString& text) override;
  bool removeRaw(const QString& key) override;

 private:
  // Writes `change` (a value, or none to remove the key) and syncs; true when the file took it.
  bool write(const QString& key, const std::optional<QString>& change);

  QString _path;
  mutable std::unique_ptr<QSettings> _settings;
  // What the writes since the file last took one held, by key (none: removed).
  std::map<QString, std::optional<QString>> _unsaved;
};

// Values in memory, for tests; setRaw() plants any stored text (damaged values too).
class OvMemoryPrefs final : public OvPrefs {
 public:
  QStringList keys() const override;
  void setRaw(const QString& key, const QString& text) { _values[key] = text; }
  // Makes every later write fail, as a full disk would.
  void setFailWrites(bool fail) { _failWrites = fail; }

 protected:
  std::optional<QString> readRaw(const QString& key) const override;
  bool writeRaw(const QString& key, const QString& text) override;
  bool removeRaw(const QString& key) override;

 private:
  std::map<QString, QString> _values;
  bool _failWrites = false;
};
