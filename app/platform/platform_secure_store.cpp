/*
 * Bridges a callback-style storage plugin to coroutines and drops to a store in memory when the
 * plugin reports a failure. A null _storage is the switch: from then on read and write go straight
 * to _session. The call that meets the failure is itself finished against _session, so its caller
 * sees no error.
 */
#include "platform/platform_secure_store.h"

#include <QLoggingCategory>
#include <QPointer>
#include <optional>
#include <utility>

#include "platform/plugin_await.h"
#include "platform/secure_storage.h"

Q_LOGGING_CATEGORY(lcOvSecureStore, "orvanta.securestore")

namespace {

struct ReadResult {
  std::optional<QString> value;
  OvPluginStatus status;
};

}  // namespace

OvPlatformSecureStore::OvPlatformSecureStore(OvSecureStorage* storage, QObject* parent)
    : OvSecureStore(parent), _storage(storage) {
  if (!_storage) _fallBack(QStringLiteral("no secure storage on this platform"));
}

void OvPlatformSecureStore::_fallBack(const QString& error) {
  _storage = nullptr;
  qCWarning(lcOvSecureStore).noquote()
      << "Secure storage failed: " + error + "; keeping secrets in memory for this session";
}

QCoro::Task<std::optional<QString>> OvPlatformSecureStore::read(QString key) {
  if (_storage) {
    // The store may be destroyed while the plugin works, so after the co_await no member is
    // touched before self is checked.
    QPointer<OvPlatformSecureStore> self(this);
    OvSecureStorage* storage = _storage;
    // Named first, as plugin_await.h says.
    auto reading = ovPluginCall<ReadResult>([storage, key](auto done) {
      storage->read(key, [done](std::optional<QString> value, OvPluginStatus status) {
        done(ReadResult{std::move(value), std::move(status)});
      });
    });
    ReadResult answer = co_await std::move(reading);
    if (!self || answer.status.ok()) co_return answer.value;
    // Two calls may be pending when the keychain fails; the second finds _storage already null and
    // logs nothing.
    if (_storage) _fallBack(answer.status.message);
  }
  co_return co_await _session.read(key);
}

QCoro::Task<> OvPlatformSecureStore::write(QString key, std::optional<QString> value) {
  if (_storage) {
    QPointer<OvPlatformSecureStore> self(this);
    OvSecureStorage* storage = _storage;
    auto writing = ovPluginCall<OvPluginStatus>([storage, key, value](auto done) {
      if (value) {
        storage->write(key, *value, done);
      } else {
        // No value means the key is to be deleted.
        storage->remove(key, done);
      }
    });
    OvPluginStatus status = co_await std::move(writing);
    if (!self || status.ok()) co_return;
    if (_storage) _fallBack(status.message);
  }
  co_await _session.write(key, value);
}
