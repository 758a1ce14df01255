#pragma once
// Stand-in: the account as the navigation reads it, and its scope.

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

 private:
  std::optional<QString> _accessToken, _refreshToken, _email;
};

inline constexpr char kOvAuthScopeKey[] = "ovAuthScope";
using OvAuthScope = OvScope<OvAuth, kOvAuthScopeKey>;
