#pragma once
// OvSecureStore: secrets (text values by text key) as awaitable reads and writes.
// OvMemorySecureStore keeps them in memory (tests, or no plugin at all); the keychain's
// store sits beside its plugin interface (platform/platform_secure_store.h).
// Secrets are never written to a file and never logged.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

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
