/*
 * Signs the user in through the system browser with the OAuth authorization code flow and PKCE,
 * and renews tokens later. authorize() discovers the provider's endpoints, binds a listener on
 * this machine, opens the browser, waits for the redirect to bring a code and trades it for tokens
 * through _post(), which refresh() also uses. The listener must be bound and know its state before
 * the browser opens. It ends once, with a code or a failure, and later outcomes are ignored. The
 * flow can be destroyed during a wait, so its coroutines check a QPointer to it afterwards.
 */
#include "data/auth_flow.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/endpoints.h"
#include "core/json_parse.h"

// Defined here and declared in auth.cpp, so one logging rule covers the account and the flow.
Q_LOGGING_CATEGORY(lcOvAuth, "orvanta.auth")

namespace {

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// A field that is missing and one of another type look the same to the caller, which spares it the
// exception get() would throw.
std::optional<QString> textField(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// Broken JSON, arrays and bare values all come back as null, so callers need only test
// is_object().
nlohmann::json parseObject(const QByteArray& body) {
  nlohmann::json json = ovParseJsonOrDiscarded(body);
  return json.is_object() ? json : nlohmann::json();
}

void logDebug(const QString& line) { qCDebug(lcOvAuth).noquote() << line; }

}  // namespace

// `refused` tells OvAuth that the provider turned the request down; during a refresh that ends the
// sign-in, while other failures keep the tokens.
OvAuthException::OvAuthException(QString sentence, bool refused)
    : _sentence(std::move(sentence)), _refused(refused), _what(toString().toStdString()) {}

// ---------------------------------------------------------------------------------------
// The flow

OvLoopbackFlow::Config OvLoopbackFlow::defaultConfig() {
  Config config;
  config.signInBase = OvEndpoints::current().auth;
  return config;
}

// offline_access is the OpenID Connect scope that asks for a refresh token. refresh() sends the
// same list again.
QString OvLoopbackFlow::scope() { return QStringLiteral("openid email profile offline_access"); }

OvLoopbackFlow::OvLoopbackFlow(Config config, OvClock& clock, QObject* parent)
    : QObject(parent),
      _config(std::move(config)),
      _clock(clock),
      _http(QString(), _config.timeouts),
      _browserOpener(&OvLoopbackFlow::_launch) {
  // Trailing slashes go first, so the issuer has exactly one before its path. _discover() compares
  // the issuer as text, and a doubled slash would make it differ.
  QString base = _config.signInBase;
  while (base.endsWith('/')) base.chop(1);
  _issuer = base + QStringLiteral("/application/o/orvanta-mobile/");
  _host = QUrl(_issuer).host();
  _discovery = QUrl(_issuer + QStringLiteral(".well-known/openid-configuration"));
}

OvLoopbackFlow::~OvLoopbackFlow() = default;

// The URL-safe alphabet without padding is the form PKCE prescribes for the challenge, and it
// needs no escaping in a query.
QString OvLoopbackFlow::_base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Draws from the system generator. The result is longer than byteCount, as base64 turns 3 bytes
// into 4 characters: 24 bytes give 32 characters and 64 give 86.
QString OvLoopbackFlow::_random(int byteCount) {
  QByteArray bytes(byteCount, Qt::Uninitialized);
  auto* generator = QRandomGenerator::system();
  for (char& byte : bytes) byte = char(generator->bounded(256));
  return _base64Url(bytes);
}

QString OvLoopbackFlow::_escape(QString text) {
  // The ampersand has to come first; otherwise the "&lt;" made from "<" would itself become
  // "&amp;lt;".
  return text.replace('&', QLatin1String("&amp;"))
      .replace('<', QLatin1String("&lt;"))
      .replace('>', QLatin1String("&gt;"))
      .replace('"', QLatin1String("&quot;"));
}

// The browser and the token request leave the machine: https only, unless the whole
// sign-in runs on this machine (a loopback provider in tests).
bool OvLoopbackFlow::_acceptable(const QUrl& endpoint) const {
  if (!endpoint.isValid() || endpoint.host().isEmpty()) return false;
  if (endpoint.scheme() == QLatin1String("https")) return true;
  // Both the provider and the endpoint must be on this machine: a loopback provider that names an
  // http endpoint on another host is turned down.
  return endpoint.scheme() == QLatin1String("http") && isLoopbackHost(_host) &&
         isLoopbackHost(endpoint.host());
}

// Fills _endpoints or throws, so callers may dereference it after awaiting this. A successful
// answer is kept for the life of the flow, while a failure leaves it empty and the next call asks
// again.
QCoro::Task<void> OvLoopbackFlow::_discover() {
  if (_endpoints) co_return;
  QPointer<OvLoopbackFlow> self(this);
  const OvHttpResponse r = co_await _http.send(OvHttpRequest::get(_discovery.toString()));
  if (!self) throw OvAuthException(QStringLiteral("Sign-in stopped before it finished."));
  if (!r.ok()) {
    logDebug(QStringLiteral("OIDC discovery failed: ") + r.error);
    throw OvAuthException(QStringLiteral("Could not reach ") + _host +
                          QStringLiteral(" to start signing in."));
  }
  const nlohmann::json doc = parseObject(r.body);
  const QString unexpected = _host + QStringLiteral(" did not describe itself as expected.");
  if (!doc.is_object()) throw OvAuthException(unexpected);
  const auto authorization = textField(doc, "authorization_endpoint");
  const auto token = textField(doc, "token_endpoint");
  if (!authorization || !token) throw OvAuthException(unexpected);
  // An exact comparison, trailing slash included. A document without an issuer yields an empty
  // optional, which also differs.
  if (textField(doc, "issuer") != _issuer) {
    throw OvAuthException(_host + QStringLiteral(" answered for a different application."));
  }
  // Checked before anything is kept, since the browser and the token request go wherever the
  // document points.
  if (!_acceptable(QUrl(*authorization)) || !_acceptable(QUrl(*token))) {
    throw OvAuthException(unexpected);
  }
  _endpoints = _Endpoints{*authorization, *token};
}

QUrl OvLoopbackFlow::_authorize(const QString& endpoint, const QString& state,
                                const QString& challenge, const QString& redirect) const {
  QUrl url(endpoint);
  const QList<std::pair<QString, QString>> added = {
      {QStringLiteral("response_type"), QStringLiteral("code")},
      {QStringLiteral("client_id"), _config.clientId},
      {QStringLiteral("redirect_uri"), redirect},
      {QStringLiteral("scope"), scope()},
      {QStringLiteral("state"), state},
      {QStringLiteral("code_challenge"), challenge},
      {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
  };
  // Parameters already in the endpoint's query survive unless this request sets the same name.
  // With "prompt=login&state=x", prompt stays, the old state is dropped and the new one is added,
  // so no name that is set here appears twice.
  OvHttpQuery items;
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    const bool replaced =
        std::any_of(added.begin(), added.end(), [&](const auto& a) { return a.first == key; });
    if (!replaced) items.append({key, value});
  }
  items.append(added);
  // encodeQuery() has done the escaping already; strict mode keeps QUrl from trying to repair it.
  url.setQuery(QString::fromLatin1(OvHttp::encodeQuery(items)), QUrl::StrictMode);
  return url;
}

// The state is still empty here; authorize() sets it before the browser can send anything back.
std::unique_ptr<OvCallbackListener> OvLoopbackFlow::_bind() {
  auto listener = std::make_unique<OvCallbackListener>(_config.redirectPath, QString());
  if (!listener->listen(_config.port)) {
    logDebug(QStringLiteral("Could not bind the sign-in listener: ") + listener->errorString());
    throw OvAuthException(QStringLiteral(
        "Port 8765 is already in use, so sign-in has nowhere to come back to. Close whatever "
        "is using it and try again."));
  }
  return listener;
}

QCoro::Task<void> OvLoopbackFlow::_launch(QUrl address) {
  // Through the desktop's URL handler, which opens web addresses only in the browser.
  if (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")) {
    throw OvAuthException(QStringLiteral("Could not open a browser."));
  }
  if (!QDesktopServices::openUrl(address)) {
    // The query carries the sign-in's state: left out of the log.
    logDebug(QStringLiteral("Could not open a browser for ") + address.toString(QUrl::RemoveQuery) +
             QStringLiteral(": no URL handler answered"));
    throw OvAuthException(QStringLiteral("Could not open a browser."));
  }
  co_return;
}

namespace {
// Closes the port at once but leaves deletion to the event loop, because signals or handlers of
// the listener may still be running.
struct ListenerCloser {
  void operator()(OvCallbackListener* listener) const {
    listener->close();
    listener->deleteLater();
  }
};
}  // namespace

QCoro::Task<OvTokenSet> OvLoopbackFlow::authorize() {
  QPointer<OvLoopbackFlow> self(this);
  co_await _discover();
  const _Endpoints endpoints = *_endpoints;
  if (!self) throw OvAuthException(QStringLiteral("Sign-in stopped before it finished."));
  // 64 random bytes give a verifier of 86 characters, within the 43 to 128 that PKCE allows. Only
  // its SHA-256 hash goes through the browser; the verifier itself is kept for the token request.
  const QString verifier = _random(64);
  const QString state = _random(24);
  const QString challenge =
      _base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));

  // Bound before the browser opens, so the redirect finds something listening however quickly it
  // comes.
  std::unique_ptr<OvCallbackListener, ListenerCloser> listener(_bind().release());
  listener->setState(state);
  // The port is read back from the socket, so a configured port of 0, where the system picks one,
  // still gives a working address.
  const QString redirect = QStringLiteral("http://127.0.0.1:") + QString::number(listener->port()) +
                           _config.redirectPath;

  // The listener is closed whichever way this ends (the closer above).
  const OvBrowserOpener opener = _browserOpener;
  co_await opener(_authorize(endpoints.authorization, state, challenge, redirect));
  if (!self) throw OvAuthException(QStringLiteral("Sign-in stopped before it finished."));

  // The listener is the timer's parent, so both go together on every way out, exceptions included.
  OvTimer* limit = _clock.createTimer(listener.get());
  limit->setSingleShot(true);
  QObject::connect(limit, &OvTimer::timeout, listener.get(), [l = listener.get()] {
    l->fail(std::make_exception_ptr(OvAuthException(QStringLiteral(
        "The browser did not come back. If it showed a redirect-URI error, "
        "http://127.0.0.1:8765/auth/callback is not registered on the orvanta-mobile "
        "provider yet."))));
  });
  limit->start(_config.callbackLimit);
  // The redirect may already have arrived while the opener was awaited, so the state is looked at
  // before waiting for the signal.
  if (!listener->finished()) co_await qCoro(listener.get(), &OvCallbackListener::done);
  limit->stop();
  // A finished listener holds either a code or a failure, so without a code there is an exception
  // to rethrow.
  if (!listener->code()) std::rethrow_exception(listener->failure());
  const QString code = *listener->code();
  if (!self) throw OvAuthException(QStringLiteral("Sign-in stopped before it finished."));

  OvHttpQuery form;
  form.append({QString("grant_type"), QString("authorization_code")});
  form.append({QString("code"), code});
  // OAuth requires the same redirect address here as in the authorization request, so the string
  // is reused and not built again.
  form.append({QString("redirect_uri"), redirect});
  form.append({QString("client_id"), _config.clientId});
  // The provider hashes this and compares it with the challenge it got through the browser, which
  // ties the code to this sign-in.
  form.append({QString("code_verifier"), verifier});
  co_return co_await _post(endpoints.token, std::move(form));
}

QCoro::Task<OvTokenSet> OvLoopbackFlow::refresh(QString refreshToken) {
  QPointer<OvLoopbackFlow> self(this);
  co_await _discover();
  const _Endpoints endpoints = *_endpoints;
  if (!self) throw OvAuthException(QStringLiteral("Sign-in stopped before it finished."));
  OvHttpQuery form;
  form.append({QString("grant_type"), QString("refresh_token")});
  form.append({QString("refresh_token"), refreshToken});
  form.append({QString("client_id"), _config.clientId});
  form.append({QString("scope"), scope()});
  co_return co_await _post(endpoints.token, std::move(form));
}

QCoro::Task<OvTokenSet> OvLoopbackFlow::_post(QString endpoint, OvHttpQuery form) {
  QPointer<OvLoopbackFlow> self(this);
  OvHttpRequest request;
  request.method = "POST";
  request.path = endpoint;
  request.withForm(form);
  request.headers.append(std::make_pair(QByteArray("Accept"), QByteArray("application/json")));
  const OvHttpResponse r = co_await _http.send(std::move(request));
  if (!self) throw OvAuthException(QStringLiteral("Sign-in stopped before it finished."));
  if (!r.ok()) {
    logDebug(QStringLiteral("Token request failed: ") +
             (r.body.isEmpty() ? r.error : QString::fromUtf8(r.body)));
    // Only a 400 or 401 answer counts as a refusal. A 503, or a request that got no answer, leaves
    // the flag false, and OvAuth keeps its tokens.
    const bool refused =
        r.outcome == OvHttpOutcome::badStatus && (r.status == 400 || r.status == 401);
    throw OvAuthException(_describe(r), refused);
  }
  const nlohmann::json answer = parseObject(r.body);
  // Not an OvAuthException, so OvAuth shows its general sentence during a sign-in and keeps the
  // tokens during a refresh.
  if (!answer.is_object()) throw std::runtime_error("the token answer is not a JSON object");
  const auto access = textField(answer, "access_token");
  if (!access) throw OvAuthException(QStringLiteral("authentik returned no access token."));
  OvTokenSet set;
  set.accessToken = *access;
  set.refreshToken = textField(answer, "refresh_token");
  set.idToken = textField(answer, "id_token");
  // The lifetime assumed when expires_in is missing, not a number or out of range.
  std::int64_t seconds = 3600;
  const auto expires = answer.find("expires_in");
  if (expires != answer.end() && expires->is_number()) {
    const double value = expires->get<double>();
    // The range is checked before the cast, because converting a double that does not fit an
    // integer is undefined. 299.9 becomes 299, while 1e12 falls back to 3600.
    if (value > -1e9 && value < 1e9) seconds = std::int64_t(value);
  }
  // Counted from the arrival of the answer. A lifetime of 300 seconds makes OvAuth::accessToken()
  // refresh from second 240 on.
  set.expiry = _clock.now() + std::chrono::seconds(seconds);
  co_return set;
}

// Only a JSON body with an "error" text counts as the provider speaking; an HTML page from a
// gateway is reported as not reachable. The description is preferred, with the bare code as the
// fallback.
QString OvLoopbackFlow::_describe(const OvHttpResponse& error) const {
  const nlohmann::json body = error.body.isEmpty() ? nlohmann::json() : parseObject(error.body);
  const auto code = body.is_object() ? textField(body, "error") : std::nullopt;
  if (!code) {
    return QStringLiteral("Could not reach ") + _host + QStringLiteral(" to finish signing in.");
  }
  const auto description = textField(body, "error_description");
  return QStringLiteral("authentik refused the sign-in: ") + description.value_or(*code) +
         QStringLiteral(".");
}

// ---------------------------------------------------------------------------------------
// The listener

OvCallbackListener::OvCallbackListener(QString path, QString state, QObject* parent)
    : QObject(parent),
      _server(new QTcpServer(this)),
      _path(std::move(path)),
      _state(std::move(state)) {
  connect(_server, &QTcpServer::newConnection, this, &OvCallbackListener::_onConnection);
  // A runtime_error, so the socket's own wording goes to the log and the user sees the general
  // sentence.
  connect(_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
    fail(std::make_exception_ptr(std::runtime_error(
        QStringLiteral("sign-in listener: %1").arg(_server->errorString()).toStdString())));
  });
}

OvCallbackListener::~OvCallbackListener() { close(); }

bool OvCallbackListener::listen(quint16 port) {
  return _server->listen(QHostAddress(QHostAddress::LocalHost), port);
}

QString OvCallbackListener::errorString() const { return _server->errorString(); }

quint16 OvCallbackListener::port() const { return _server->serverPort(); }

void OvCallbackListener::close() {
  // Read before closing, which resets it. A listener that never got its port, or was closed
  // before, then reports no failure.
  const bool wasListening = _server->isListening();
  _server->close();
  // The map is emptied and the handlers are disconnected before abort(), which emits disconnected;
  // that handler would otherwise change _buffers and schedule a second deletion.
  const auto sockets = _buffers.keys();
  _buffers.clear();
  for (QTcpSocket* socket : sockets) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  if (wasListening && !_finished) {
    fail(std::make_exception_ptr(
        OvAuthException(QStringLiteral("Sign-in stopped before it finished."))));
  }
}

void OvCallbackListener::fail(std::exception_ptr error) {
  // The first outcome stands: a time limit that fires after the code has arrived changes nothing.
  if (_finished) return;
  _failure = std::move(error);
  _finish();
}

void OvCallbackListener::_finish() {
  // Set at once, although done() follows later, so a second outcome in between is already turned
  // away. The code or failure must be in place before this call.
  _finished = true;
  // Later, so the waiter never resumes inside this listener's own handlers.
  QTimer::singleShot(0, this, [this] { emit done(); });
}

void OvCallbackListener::_onConnection() {
  // One newConnection signal can stand for several waiting connections, so the queue is emptied.
  while (QTcpSocket* socket = _server->nextPendingConnection()) {
    // The server owns its pending sockets by default; moving them here ties them to the listener.
    socket->setParent(this);
    _buffers.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      _buffers.remove(socket);
      socket->deleteLater();
    });
  }
}

void OvCallbackListener::_onReadyRead(QTcpSocket* socket) {
  auto it = _buffers.find(socket);
  // A socket leaves the map once its request head is complete, so anything it sends afterwards is
  // ignored.
  if (it == _buffers.end()) return;
  it->append(socket->readAll());
  // A request head can arrive in pieces. It is complete at the blank line, and until then the
  // bytes collect in the socket's buffer.
  const int end = it->indexOf("\r\n\r\n");
  if (end < 0) {
    // abort() may run the disconnected handler at once, which removes this entry, so the iterator
    // must not be used after it.
    if (it->size() > 16 * 1024) socket->abort();  // no browser sends a head this large
    return;
  }
  const QByteArray line = it->left(it->indexOf("\r\n"));
  _buffers.erase(it);
  // "GET /auth/callback?code=a HTTP/1.1" splits into three parts, and the second is the target. A
  // line with fewer than two parts gives an empty target, which _handle() answers with 404.
  const QList<QByteArray> parts = line.split(' ');
  _handle(socket, parts.size() >= 2 ? parts[1] : QByteArray());
}

void OvCallbackListener::_handle(QTcpSocket* socket, const QByteArray& target) {
  const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(target),
                 QUrl::StrictMode);
  // The target is appended to a host name, so without a leading slash its start would become part
  // of the host. Stray requests, such as one for a favicon, get a 404 and the wait goes on.
  if (!target.startsWith('/') || !url.isValid() || url.path() != _path) {
    ovReplyPage(socket, {}, {}, 404);
    return;
  }
  if (_finished) {
    ovReplyPage(socket, QStringLiteral("Already signed in"),
                QStringLiteral("You can close this tab."));
    return;
  }
  const QUrlQuery query(url);
  // Checked before "error" and "code", so an answer to some other sign-in can neither finish nor
  // fail this one. The listener keeps waiting.
  if (!query.hasQueryItem(QStringLiteral("state")) ||
      query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != _state) {
    ovReplyPage(socket, QStringLiteral("Sign-in could not be verified"),
                QStringLiteral("This response did not match the sign-in that was started. "
                               "Nothing was saved."),
                400);
    return;
  }
  if (query.hasQueryItem(QStringLiteral("error"))) {
    // The value ends up in a message to the user, so only short lower-case codes such as
    // "access_denied" pass; anything else reads "unknown". \z is used because $ would also accept
    // a trailing line break.
    static const QRegularExpression reasonForm(QStringLiteral("^[a-z_]{1,64}\\z"));
    const QString value = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const QString reason = reasonForm.match(value).hasMatch() ? value : QStringLiteral("unknown");
    ovReplyPage(socket, QStringLiteral("Sign-in was refused"),
                QStringLiteral("The sign-in did not finish. Go back to Orvanta and try again."));
    fail(std::make_exception_ptr(
        OvAuthException(QStringLiteral("authentik refused the sign-in (") + reason + ").")));
    return;
  }
  // Neither a code nor an error: answered with 400, and the wait continues until the time limit.
  if (!query.hasQueryItem(QStringLiteral("code"))) {
    ovReplyPage(socket, {}, {}, 400);
    return;
  }
  ovReplyPage(socket, QStringLiteral("You are signed in"),
              QStringLiteral("You can close this tab and go back to Orvanta."));
  _code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  _finish();
}

void ovReplyPage(QTcpSocket* socket, const QString& title, const QString& message, int status) {
  // An empty title means a reply without a body, as for the 404.
  QByteArray body;
  if (!title.isEmpty()) {
    const QString t = OvLoopbackFlow::_escape(title);
    const QString m = OvLoopbackFlow::_escape(message);
    body = QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>%1 · Orvanta</title>\n<style>\n"
               ":root { color-scheme: light dark; }\n"
               "body { margin: 0; min-height: 100vh; display: flex; align-items: center; "
               "justify-content: center; font: 16px system-ui, sans-serif; }\n"
               "h1 { font-size: 20px; }\n"
               "p { opacity: 0.7; max-width: 34em; }\n"
               "</style>\n</head>\n<body>\n<main>\n<h1>%1</h1>\n<p>%2</p>\n</main>\n"
               "</body>\n</html>\n")
               .arg(t, m)
               .toUtf8();
  }
  // Any status other than 200 and 400 gets the phrase "Not Found", so a new status needs its own
  // case here.
  const char* reason = status == 200 ? "OK" : status == 400 ? "Bad Request" : "Not Found";
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
  head += "Content-Type: text/html; charset=utf-8\r\n";
  // Counted in bytes after the UTF-8 conversion, not in characters: the dot in the page title
  // alone takes two.
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  socket->write(head + body);
  // Hands the page to the system now, because the listener that owns the socket may be deleted
  // soon after.
  socket->flush();
  // Closes only after pending data is written, unlike abort(); the disconnected handler then
  // deletes the socket.
  socket->disconnectFromHost();
}
