#pragma once
// The recorded world's OpenID provider: discovery under the app's issuer path, a plain
// consent page at the authorization address that sends the browser back to the app's
// loopback listener with a code, and a token address that trades a code (PKCE checked) or
// a refresh token for tokens. The ID token names one made-up spotter. Nothing here is a
// secret: tokens are random, live in memory and die with the program.
#include <QHash>
#include <QString>
#include <optional>

#include "fixture_server.h"

class SignInProvider {
 public:
  static constexpr char kIssuerPath[] = "/application/o/orvanta-mobile/";
  static constexpr char kAuthorizePath[] = "/application/o/authorize/";
  static constexpr char kTokenPath[] = "/application/o/token/";
  static constexpr char kEmail[] = "spotter@example.org";

  // Answers on `server` from now on (its address must be known: call after listen()).
  void attach(FixtureServer& server);
  std::optional<FixtureResponse> answer(const FixtureRequest& request) const;

  // How long an access token lives.
  int accessSeconds = 3600;

 private:
  struct Grant {
    QString clientId, redirect, challenge;
  };
  FixtureResponse _discovery() const;
  FixtureResponse _authorize(const FixtureRequest& request) const;
  FixtureResponse _token(const FixtureRequest& request) const;
  FixtureResponse _tokens(const QString& clientId) const;

  QString _base;
  mutable QHash<QString, Grant> _codes;              // one use each
  mutable QHash<QString, QString> _refreshTokens;    // token -> client id
};
