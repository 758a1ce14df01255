#pragma once
// Stand-in: the account as the navigation and the composition root read it, and its scope.

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QString>
#include <optional>

#include "core/notifier.h"
#include "widgets/scope.h"

class OvAuth : public OvNotifier {
  Q_OBJECT
 public:
  using OvNotifier::OvNotifier;
  // Signed in: the account holds an access token or a refresh token.
  bool signedIn() const { return _accessToken.has_value() || _refreshToken.has_value(); }
  std::optional<QString> email() const { return _email; }

  void setTokens(std::optional<QString> access, std::optional<QString> refresh,
                 std::optional<QString> email) {
    _accessToken = std::move(access);
    _refreshToken = std::move(refresh);
    _email = std::move(email);
    notifyListeners();
  }

  // Reading the tokens takes a turn of the event loop, as the keychain does.
  QCoro::Task<void> load() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    loaded = true;
  }
  QCoro::Task<std::optional<QString>> accessToken() { co_return _accessToken; }
  bool loaded = false;

 private:
  std::optional<QString> _accessToken, _refreshToken, _email;
};

inline constexpr char kOvAuthScopeKey[] = "ovAuthScope";
using OvAuthScope = OvScope<OvAuth, kOvAuthScopeKey>;
