#pragma once
// OvPlatformSecureStore keeps secrets in the desktop keychain through the secure storage
// plugin. Secrets are never written to a file and never logged.

#include "core/secure_store.h"

class OvSecureStorage;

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
