#pragma once
// OvSecureStore: secrets (text values by text key) as awaitable reads and writes.
// OvPlatformSecureStore keeps them in the desktop keychain through the secure storage
// plugin; OvMemorySecureStore keeps them in memory (tests, or no plugin at all).
// Secrets are never written to a file and never logged.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class OvSecureStorage;

class OvSecureStore : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The value under `key`, or none when there is none.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // Stores `value` under `key`; none deletes the key.
  virtual QCoro::Task<> write(QString key, std::optional<QString> value) = 0;
};

class OvMemorySecureStore : public OvSecureStore {
  Q_OBJECT

 public:
  using OvSecureStore::OvSecureStore;

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, std::optional<QString> value) override;

 private:
  QHash<QString, QString> _values;
};

// Over the platform's secure storage. When the keychain cannot be used (no plugin, no
// keychain service, access refused), it says so once in the log and keeps the secrets in
// memory for the rest of the session; nothing falls back to a file.
class OvPlatformSecureStore : public OvSecureStore {
  Q_OBJECT

 public:
  // `storage` may be null; it must outlive this store.
  explicit OvPlatformSecureStore(OvSecureStorage* storage, QObject* parent = nullptr);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, std::optional<QString> value) override;

  // True once the keychain failed and secrets live in memory only.
  bool inMemoryOnly() const { return _storage == nullptr; }

 private:
  void _fallBack(const QString& error);

  OvSecureStorage* _storage;
  OvMemorySecureStore _session;
};
