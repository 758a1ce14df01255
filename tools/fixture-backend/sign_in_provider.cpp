/*
 * Plays an OpenID provider for a sign-in by authorization code with PKCE. Discovery names the
 * other two addresses; the authorize address first shows a consent page and, once its link is
 * followed, redirects with a one-use code; the token address trades that code or a refresh token
 * for a new set of tokens. Codes and refresh tokens sit in two hashes that const methods change,
 * so the token step finds only what an earlier step stored. attach() has to come first, as the
 * issuer and endpoint addresses are built on the base it records.
 */
#include "sign_in_provider.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Padding is dropped because PKCE challenges and JWT parts are written without it: a 32-byte
// SHA-256 digest gives 43 characters, and a trailing "=" would make the comparison in _token()
// fail.
QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// 24 bytes are a multiple of three, so the result is 32 characters that can stand in a query
// unescaped.
QString randomToken() {
  QByteArray bytes(24, Qt::Uninitialized);
  for (char& b : bytes) b = char(QRandomGenerator::system()->bounded(256));
  return QString::fromLatin1(base64Url(bytes));
}

QByteArray json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FixtureResponse oauthError(const QString& code, const QString& description) {
  return FixtureResponse::json(
      json({{"error", code}, {"error_description", description}}), 400);
}

// The title is escaped here but the body goes in as HTML, so callers escape what they put into it.
// Both go in with one arg() call, which leaves a "%1" or "%2F" inside either value as it is.
FixtureResponse page(int status, const QString& title, const QString& body) {
  FixtureResponse r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "</head><body><h1>%1</h1>%2</body></html>")
               .arg(title.toHtmlEscaped(), body)
               .toUtf8();
  return r;
}

// Only the app's loopback listener may receive a code: a redirect elsewhere would hand the
// code to whoever owns that address.
bool loopbackRedirect(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("http") && url.port() > 0 &&
         (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost") ||
          url.host() == QLatin1String("::1")) &&
         url.fragment().isNull() && url.userInfo().isEmpty();
}

}  // namespace

void SignInProvider::attach(FixtureServer& server) {
  _base = server.baseUrl();
  // The lambda keeps a bare pointer to this object, which must therefore outlive the server's use
  // of the responder.
  server.addResponder([this](const FixtureRequest& r) { return answer(r); });
}

std::optional<FixtureResponse> SignInProvider::answer(const FixtureRequest& request) const {
  if (request.method == "GET" &&
      request.path == QLatin1String(kIssuerPath) + ".well-known/openid-configuration")
    return _discovery();
  if (request.method == "GET" && request.path == QLatin1String(kAuthorizePath))
    return _authorize(request);
  if (request.method == "POST" && request.path == QLatin1String(kTokenPath)) return _token(request);
  // A known path with the wrong method also ends here, such as a GET on the token address.
  return std::nullopt;
}

FixtureResponse SignInProvider::_discovery() const {
  // The issuer must stay equal to the iss claim written in _tokens(), since OpenID clients compare
  // the two.
  return FixtureResponse::json(json({
      {"issuer", _base + QLatin1String(kIssuerPath)},
      {"authorization_endpoint", _base + QLatin1String(kAuthorizePath)},
      {"token_endpoint", _base + QLatin1String(kTokenPath)},
      {"response_types_supported", QJsonArray{"code"}},
      {"code_challenge_methods_supported", QJsonArray{"S256"}},
      {"id_token_signing_alg_values_supported", QJsonArray{"none"}},
  }));
}

FixtureResponse SignInProvider::_authorize(const FixtureRequest& request) const {
  const QString clientId = request.queryValue(QStringLiteral("client_id"));
  // Strict parsing turns a malformed address into an invalid URL instead of repairing it, so
  // loopbackRedirect() refuses it.
  const QUrl redirect(request.queryValue(QStringLiteral("redirect_uri")), QUrl::StrictMode);
  const QString challenge = request.queryValue(QStringLiteral("code_challenge"));
  // Before the redirect address is known good, errors are shown, never redirected.
  if (clientId.isEmpty() || !loopbackRedirect(redirect))
    return page(400, QStringLiteral("Sign-in refused"),
                QStringLiteral("<p>The app asked to be sent back to an address this provider "
                               "does not send codes to.</p>"));
  // Past this check the challenge is an S256 one and not empty, which the comparison in _token()
  // relies on.
  if (request.queryValue(QStringLiteral("response_type")) != QLatin1String("code") ||
      challenge.isEmpty() ||
      request.queryValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256"))
    return page(400, QStringLiteral("Sign-in refused"),
                QStringLiteral("<p>The app asked for a kind of sign-in this provider does not "
                               "offer.</p>"));

  // The first visit makes no code. Its page links back to this address with the same parameters
  // plus consent=yes, and the second visit passes through all the checks above again.
  if (request.queryValue(QStringLiteral("consent")) != QLatin1String("yes")) {
    QUrlQuery again;
    for (const auto& [key, value] : request.query) again.addQueryItem(key, value);
    again.addQueryItem(QStringLiteral("consent"), QStringLiteral("yes"));
    QUrl next(_base + QLatin1String(kAuthorizePath));
    next.setQuery(again.query(QUrl::FullyEncoded), QUrl::StrictMode);
    // The link is HTML-escaped after URL encoding because ampersands join its parameters inside an
    // attribute.
    return page(200, QStringLiteral("Sign in to Orvanta"),
                QStringLiteral("<p>The recorded world signs you in as %1.</p>"
                               "<p><a id=\"continue\" href=\"%2\">Continue as %1</a></p>")
                    .arg(QString::fromLatin1(kEmail),
                         QString::fromLatin1(next.toEncoded()).toHtmlEscaped()));
  }

  const QString code = randomToken();
  // The grant ties the code to the client, redirect address and challenge that asked for it;
  // _token() compares all three.
  _codes.insert(code, Grant{clientId, redirect.toString(QUrl::FullyEncoded), challenge});
  QUrl back = redirect;
  // Starting from the redirect's own query keeps its parameters: /cb?x=1 becomes /cb?x=1&code=...
  // instead of losing x.
  QUrlQuery query(back);
  query.addQueryItem(QStringLiteral("code"), code);
  const QString state = request.queryValue(QStringLiteral("state"));
  if (!state.isEmpty()) query.addQueryItem(QStringLiteral("state"), state);
  back.setQuery(query);
  FixtureResponse r;
  r.status = 302;
  r.contentType = "text/plain";
  r.headers.append({QByteArray("Location"), back.toEncoded()});
  return r;
}

FixtureResponse SignInProvider::_token(const FixtureRequest& request) const {
  const QUrlQuery form(QString::fromUtf8(request.body));
  // A missing field reads as an empty string. That fails the lookups below, and an empty client id
  // matches no grant because _authorize() refuses one.
  auto field = [&](const char* name) {
    return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
  };
  const QString clientId = field("client_id");
  const QString grant = field("grant_type");
  if (grant == QLatin1String("authorization_code")) {
    const auto it = _codes.constFind(field("code"));
    if (it == _codes.constEnd())
      return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("Unknown or used code"));
    // Copied before the erase, which invalidates the iterator. The code is gone before the checks
    // run, so a failed attempt uses it up too.
    const Grant g = *it;
    _codes.erase(it);
    const QString verifier = field("code_verifier");
    // The S256 rule worked again from the verifier. An empty verifier is tested separately below,
    // since it too hashes to a well-formed digest.
    const QString expected = QString::fromLatin1(
        base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
    if (g.clientId != clientId || g.redirect != field("redirect_uri") || verifier.isEmpty() ||
        expected != g.challenge)
      return oauthError(QStringLiteral("invalid_grant"),
                        QStringLiteral("The code does not belong to this request"));
    return _tokens(clientId);
  }
  if (grant == QLatin1String("refresh_token")) {
    const auto it = _refreshTokens.constFind(field("refresh_token"));
    // Unlike a code, a refresh token sent with the wrong client id is refused but not erased, so
    // it still works for its own client.
    if (it == _refreshTokens.constEnd() || *it != clientId)
      return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("Unknown refresh token"));
    _refreshTokens.erase(it);  // rotated: each refresh token works once
    return _tokens(clientId);
  }
  return oauthError(QStringLiteral("unsupported_grant_type"),
                    QStringLiteral("Only codes and refresh tokens are taken"));
}

FixtureResponse SignInProvider::_tokens(const QString& clientId) const {
  // Whole seconds, as JWT times require: issued at 1000000 with the default lifetime, the ID token
  // expires at 1003600.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const QByteArray header = base64Url(json({{"alg", "none"}, {"typ", "JWT"}}));
  const QByteArray claims = base64Url(json({
      {"iss", _base + QLatin1String(kIssuerPath)},
      {"sub", "recorded-spotter"},
      {"aud", clientId},
      {"iat", now},
      {"exp", now + accessSeconds},
      {"email", QString::fromLatin1(kEmail)},
      {"email_verified", true},
      {"name", "Recorded Spotter"},
  }));
  // Stored with its client id so that the next refresh can be checked. The access token is handed
  // out without being recorded here.
  const QString refresh = randomToken();
  _refreshTokens.insert(refresh, clientId);
  FixtureResponse r = FixtureResponse::json(json({
      {"access_token", randomToken()},
      {"token_type", "Bearer"},
      {"expires_in", accessSeconds},
      {"refresh_token", refresh},
      {"id_token", QString::fromLatin1(header + '.' + claims + '.')},
  }));
  r.headers.append({QByteArray("Cache-Control"), QByteArray("no-store")});
  return r;
}
