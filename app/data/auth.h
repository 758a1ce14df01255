#pragma once
// OvAuth: the account of the user. Keeps the tokens in secure storage so the user stays
// signed in across restarts, hands out a valid access token (refreshing it shortly before
// it runs out), runs the browser sign-in and signs out. Views reach it through OvAuthScope.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/clock.h"
#include "core/notifier.h"
#include "data/auth_flow.h"

class OvSecureStore;

// The platform's sign-in flow: on the desktop the loopback browser sign-in.
std::unique_ptr<OvAuthFlow> ovAuthFlow();

class OvAuth : public OvNotifier {
  Q_OBJECT
 public:
  // `store` must outlive the account.
  explicit OvAuth(OvSecureStore* store, std::unique_ptr<OvAuthFlow> flow = ovAuthFlow(),
                  OvClock& clock = OvClock::system(), QObject* parent = nullptr);
  ~OvAuth() override;

  // Reads the stored state, then notifies.
  QCoro::Task<void> load();
  // An access token to send, or none.
  QCoro::Task<std::optional<QString>> accessToken();
  // Runs the browser sign-in; true on success.
  QCoro::Task<bool> signIn();
  // Forgets and deletes everything, then notifies.
  QCoro::Task<void> signOut();

  // Signed in: an access token or a refresh token is held.
  bool signedIn() const { return _accessToken.has_value() || _refreshToken.has_value(); }
  // The "email" claim of the ID token, for display only.
  std::optional<QString> email() const;
  const std::optional<nlohmann::json>& claims() const { return _claims; }
  std::optional<OvInstant> expiry() const { return _expiry; }
  bool busy() const { return _busy; }
  std::optional<QString> error() const { return _error; }

  // How long the whole browser sign-in may take (tests shorten it).
  void setSignInLimit(std::chrono::milliseconds limit) { _signInLimit = limit; }

  static std::optional<nlohmann::json> _claimsOf(const std::optional<QString>& idToken);

  static constexpr char kAccessTokenKey[] = "ov.auth.access_token";
  static constexpr char kRefreshTokenKey[] = "ov.auth.refresh_token";
  static constexpr char kExpiresAtKey[] = "ov.auth.expires_at";
  static constexpr char kIdentityKey[] = "ov.auth.identity";

 private:
  struct _Refresh;
  QCoro::Task<void> _store(OvTokenSet set);
  QCoro::Task<void> _runRefresh(std::shared_ptr<_Refresh> run);

  std::unique_ptr<OvAuthFlow> _flow;
  QPointer<OvSecureStore> _secure;
  OvClock& _clock;
  std::optional<QString> _accessToken;
  std::optional<QString> _refreshToken;
  std::optional<OvInstant> _expiry;
  std::optional<nlohmann::json> _claims;
  bool _busy = false;
  std::optional<QString> _error;
  std::chrono::milliseconds _signInLimit{180'000};
  // The refresh in progress, shared by every caller that finds the token due meanwhile.
  std::shared_ptr<_Refresh> _refreshing;
};

