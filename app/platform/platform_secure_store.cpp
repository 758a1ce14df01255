#include "platform/platform_secure_store.h"

#include <QLoggingCategory>
#include <QPointer>
#include <coroutine>
#include <functional>
#include <optional>
#include <utility>

#include "platform/secure_storage.h"

Q_LOGGING_CATEGORY(lcOvSecureStore, "orvanta.securestore")

namespace {

// Awaits a plugin call that answers through a callback (on the UI thread). Should the
// plugin never answer, the awaiting coroutine simply never resumes.
template <typename Result>
struct CallbackAwaiter {
  explicit CallbackAwaiter(std::function<void(std::function<void(Result)>)> s)
      : start(std::move(s)) {}
  std::function<void(std::function<void(Result)>)> start;
  std::optional<Result> result;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    start([this, handle](Result r) {
      result = std::move(r);
      handle.resume();
    });
  }
  Result await_resume() { return std::move(*result); }
};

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
    QPointer<OvPlatformSecureStore> self(this);
    OvSecureStorage* storage = _storage;
    CallbackAwaiter<ReadResult> call([storage, key](std::function<void(ReadResult)> done) {
      storage->read(key, [done](std::optional<QString> value, OvPluginStatus status) {
        done(ReadResult{std::move(value), std::move(status)});
      });
    });
    ReadResult answer = co_await call;
    if (!self || answer.status.ok()) co_return answer.value;
    if (_storage) _fallBack(answer.status.message);
  }
  co_return co_await _session.read(key);
}

QCoro::Task<> OvPlatformSecureStore::write(QString key, std::optional<QString> value) {
  if (_storage) {
    QPointer<OvPlatformSecureStore> self(this);
    OvSecureStorage* storage = _storage;
    CallbackAwaiter<OvPluginStatus> call(
        [storage, key, value](std::function<void(OvPluginStatus)> done) {
          if (value) {
            storage->write(key, *value, done);
          } else {
            storage->remove(key, done);
          }
        });
    OvPluginStatus status = co_await call;
    if (!self || status.ok()) co_return;
    if (_storage) _fallBack(status.message);
  }
  co_await _session.write(key, value);
}
