/*
 * Holds the tokens of one account in memory, mirrors them to the secure store and hands out an
 * access token, refreshing it when it is nearly due. Sign-in and refresh both get a token set from
 * the OvAuthFlow and put it in place through _store(), which notifies listeners. load() replaces
 * whatever the members held, so it belongs before the first accessToken(). The account can be
 * destroyed or signed out while a coroutine waits, so those that use members after a wait check a
 * QPointer to it first.
 */
#include "data/auth.h"

#include <QLoggingCategory>
#include <exception>

#include "core/json_parse.h"
#include "core/log.h"
#include "core/secure_store.h"
#include "core/spawn.h"

Q_DECLARE_LOGGING_CATEGORY(lcOvAuth)

namespace {
void logDebug(const QString& line) { qCDebug(lcOvAuth).noquote() << line; }
}  // namespace

std::unique_ptr<OvAuthFlow> ovAuthFlow() { return std::make_unique<OvLoopbackFlow>(); }

// One refresh and everybody waiting for it. Waiters share ownership, so `done` stays alive even if
// the account goes. `token` is filled only when the new tokens were stored; after a failure the
// waiters get none.
struct OvAuth::_Refresh {
  OvNotifier done;
  bool finished = false;
  std::optional<QString> token;
};

OvAuth::OvAuth(OvSecureStore* store, std::unique_ptr<OvAuthFlow> flow, OvClock& clock,
               QObject* parent)
    : OvNotifier(parent), _flow(std::move(flow)), _secure(store), _clock(clock) {}

OvAuth::~OvAuth() = default;

std::optional<QString> OvAuth::email() const {
  if (!_claims) return std::nullopt;
  const auto it = _claims->find("email");
  // get<std::string>() throws on any other type, so a null or numeric claim counts as no email.
  if (it == _claims->end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<void> OvAuth::load() {
  QPointer<OvAuth> self(this);
  auto access = co_await _secure->read(kAccessTokenKey);
  auto refresh = co_await _secure->read(kRefreshTokenKey);
  auto expiresAt = co_await _secure->read(kExpiresAtKey);
  auto identity = co_await _secure->read(kIdentityKey);
  // The four reads go to locals, so the members change together after the last wait.
  if (!self) co_return;
  _accessToken = std::move(access);
  _refreshToken = std::move(refresh);
  _expiry = expiresAt ? ovParseIso8601(QStringView(*expiresAt)) : std::nullopt;
  _claims.reset();
  if (identity) {
    const QByteArray text = identity->toUtf8();
    nlohmann::json json = ovParseJsonOrDiscarded(text);
    if (json.is_object()) _claims = std::move(json);
  }
  notifyListeners();
}

QCoro::Task<std::optional<QString>> OvAuth::accessToken() {
  using namespace std::chrono_literals;
  // Copies: QCoro moves from a non-const lvalue handed to co_return, which would empty the
  // member.
  std::optional<QString> held = _accessToken;
  // The token counts as due 60 seconds early: with an expiry of 12:00:00 it is handed out at
  // 11:58:59 and refreshed from 11:59:00. An unknown expiry counts as due too.
  if (_accessToken && _expiry && _clock.now() < *_expiry - 60s) co_return held;
  // Nothing can renew the token here, so the caller gets what is held, even past its expiry.
  if (!_refreshToken) co_return held;
  // Callers that find the token due together share one refresh.
  std::shared_ptr<_Refresh> run = _refreshing;
  if (!run) {
    run = std::make_shared<_Refresh>();
    // Set before the spawn: the run may end at once and must find itself here to clear the member.
    _refreshing = run;
    ovSpawn(this, _runRefresh(run));
  }
  // A finished run has already sent its notification, and waiting for it now would not resume.
  if (!run->finished) co_await qCoro(&run->done, &OvNotifier::changed);
  std::optional<QString> token = run->token;
  co_return token;
}

QCoro::Task<void> OvAuth::_runRefresh(std::shared_ptr<_Refresh> run) {
  QPointer<OvAuth> self(this);
  // Never empty here, since accessToken() checks before it starts a run. Comparing it with the
  // member after a wait shows whether the account still has the same sign-in.
  const QString used = *_refreshToken;
  // co_await is not allowed inside a catch block, so the handler only sets this flag.
  bool signOutNow = false;
  try {
    OvTokenSet set = co_await _flow->refresh(used);
    // Signed out (or signed in afresh) meanwhile: this answer belongs to nobody.
    if (self && _refreshToken == used) {
      co_await _store(std::move(set));
      if (self) run->token = _accessToken;
    }
  } catch (const OvAuthException& e) {
    // Only the provider turning the refresh token down ends the sign-in; a network blip
    // or an outage keeps the tokens for the next call.
    if (e.refused()) {
      logDebug(QStringLiteral("Refresh failed, signing out: ") + e.sentence());
      signOutNow = true;
    } else {
      logDebug(QStringLiteral("Refresh failed, keeping the sign-in: ") + e.sentence());
    }
  } catch (const std::exception& e) {
    logDebug(QStringLiteral("Refresh failed, keeping the sign-in: ") + QString::fromUtf8(e.what()));
  }
  if (self && signOutNow && _refreshToken == used) co_await signOut();
  // Cleared before the waiters resume, so one that asks again starts a new refresh.
  if (self && _refreshing == run) _refreshing.reset();
  run->finished = true;
  run->done.notifyListeners();
}

// Updates memory before the store, so the new token is usable while the writes run. An answer
// without a refresh token or readable ID token keeps the earlier ones.
QCoro::Task<void> OvAuth::_store(OvTokenSet set) {
  QPointer<OvAuth> self(this);
  _accessToken = set.accessToken;
  if (set.refreshToken) _refreshToken = set.refreshToken;
  _expiry = set.expiry;
  // Taken before the first wait, because the members may be gone when these are written.
  const std::optional<QString> refresh = _refreshToken;
  const std::optional<QString> expiresAt =
      _expiry ? std::optional<QString>(ovIso8601Local(*_expiry)) : std::nullopt;
  auto claims = _claimsOf(set.idToken);
  if (claims) _claims = claims;
  QPointer<OvSecureStore> store = _secure;
  if (!store) throw std::runtime_error("the secure store is gone");
  co_await store->write(kAccessTokenKey, set.accessToken);
  if (store) co_await store->write(kRefreshTokenKey, refresh);
  if (store) co_await store->write(kExpiresAtKey, expiresAt);
  if (claims && store) {
    co_await store->write(kIdentityKey, QString::fromStdString(claims->dump()));
  }
  if (self) notifyListeners();
}

std::optional<nlohmann::json> OvAuth::_claimsOf(const std::optional<QString>& idToken) {
  if (!idToken) return std::nullopt;
  const QList<QByteArray> parts = idToken->toLatin1().split('.');
  if (parts.size() != 3) return std::nullopt;
  // JWT parts carry no base64 padding, so it is put back: 10 characters get two '=' to make 12.
  QByteArray payload = parts[1];
  while (payload.size() % 4 != 0) payload.append('=');
  const auto decoded = QByteArray::fromBase64Encoding(
      payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // The parser checks the bytes are UTF-8.
  nlohmann::json json = ovParseJsonOrDiscarded(*decoded);
  if (!json.is_object()) return std::nullopt;
  return json;
}

namespace {
struct SignInRun {
  OvNotifier done;
  bool finished = false;
  bool ok = false;
  std::exception_ptr error;
};
}  // namespace

QCoro::Task<bool> OvAuth::signIn() {
  // A second call does not join the running attempt; it reports the present state at once.
  if (_busy) co_return signedIn();
  QPointer<OvAuth> self(this);
  _busy = true;
  _error.reset();
  notifyListeners();

  auto run = std::make_shared<SignInRun>();
  auto attempt = [](QPointer<OvAuth> auth, OvAuthFlow* flow,
                    std::shared_ptr<SignInRun> run) -> QCoro::Task<void> {
    std::exception_ptr error;
    try {
      OvTokenSet set = co_await flow->authorize();
      // The user was already told the sign-in did not finish.
      if (auth && !run->finished) {
        co_await auth->_store(std::move(set));
        run->ok = true;
      }
    } catch (...) {
      error = std::current_exception();
    }
    // The time limit has already ended this run, so a late result or error is dropped.
    if (run->finished) co_return;
    run->error = error;
    run->finished = true;
    run->done.notifyListeners();
  };
  // A free coroutine with its arguments by value: it may outlive this call.
  ovSpawn(this, attempt(self, _flow.get(), run));

  OvTimer* limit = _clock.createTimer(nullptr);
  limit->setSingleShot(true);
  bool timedOut = false;
  QObject::connect(limit, &OvTimer::timeout, &run->done, [&timedOut, run] {
    if (run->finished) return;
    timedOut = true;
    run->finished = true;
    run->done.notifyListeners();
  });
  limit->start(_signInLimit);
  if (!run->finished) co_await qCoro(&run->done, &OvNotifier::changed);
  // The timeout handler writes to a local of this call and holds a reference to the run; deleting
  // the timer releases both.
  delete limit;
  if (!self) co_return false;

  _busy = false;
  if (run->ok && !timedOut) {
    notifyListeners();
    co_return true;
  }
  if (timedOut) {
    _error = QStringLiteral("Sign-in did not finish. Try again.");
    logDebug(QStringLiteral("Sign-in timed out waiting for the browser to return."));
  } else {
    bool ours = false;
    // rethrow_exception() needs a non-null pointer.
    if (!run->error) run->error = std::make_exception_ptr(std::runtime_error("no tokens"));
    try {
      std::rethrow_exception(run->error);
    } catch (const OvAuthException&) {
      ours = true;
    } catch (...) {
    }
    _error = ours ? ovExceptionText(run->error) : QStringLiteral("Sign-in did not complete.");
    logDebug(QStringLiteral("Sign-in did not complete: ") + ovExceptionText(run->error));
  }
  notifyListeners();
  co_return false;
}

QCoro::Task<void> OvAuth::signOut() {
  QPointer<OvAuth> self(this);
  // Cleared before the first wait, so signedIn() is false at once and a refresh in flight sees
  // that its token no longer matches.
  _accessToken.reset();
  _refreshToken.reset();
  _expiry.reset();
  _claims.reset();
  QPointer<OvSecureStore> store = _secure;
  for (const char* key : {kAccessTokenKey, kRefreshTokenKey, kExpiresAtKey, kIdentityKey}) {
    if (store) co_await store->write(key, std::nullopt);
  }
  if (self) notifyListeners();
}
