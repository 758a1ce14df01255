#pragma once
// The browser sign-in with the account provider: OpenID Connect authorization code with
// PKCE (S256), the redirect received on a one-shot listener on 127.0.0.1, and token
// refresh. It keeps nothing: OvAuth stores what it returns.

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/http.h"
#include "core/instant.h"
#include "core/log.h"

class QTcpServer;
class OvCallbackListener;

// The tokens of one token answer.
struct OvTokenSet {
  QString accessToken;
  std::optional<QString> refreshToken;
  OvInstant expiry;  // receipt + "expires_in"
  std::optional<QString> idToken;
};

// A failure the user should read, as one sentence.
class OvAuthException : public OvSentenceError {
 public:
  // `refused`: the token endpoint turned the grant down (400 or 401): the tokens are no
  // good any more. Every other failure may pass.
  explicit OvAuthException(QString sentence, bool refused = false);
  QString sentence() const override { return _sentence; }
  bool refused() const { return _refused; }
  QString toString() const { return QStringLiteral("OvAuthException: ") + _sentence; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _sentence;
  bool _refused;
  std::string _what;
};

class OvAuthFlow {
 public:
  virtual ~OvAuthFlow() = default;
  // The whole browser sign-in.
  virtual QCoro::Task<OvTokenSet> authorize() = 0;
  virtual QCoro::Task<OvTokenSet> refresh(QString refreshToken) = 0;
};

// Opens an address in the user's browser; throws OvAuthException when it cannot.
using OvBrowserOpener = std::function<QCoro::Task<void>(QUrl)>;

class OvLoopbackFlow : public QObject, public OvAuthFlow {
  Q_OBJECT
 public:
  struct Config {
    // The sign-in base address (OvEndpoints::auth); the issuer adds a fixed path.
    QString signInBase;
    QString clientId = QStringLiteral("5c0e8a7d2f4b9613e7a1d08c6b52f39e4a17d0c8");
    // Where the provider sends the browser back. With port 0 the listener takes a free
    // port and the redirect address carries it (tests).
    quint16 port = 8765;
    QString redirectPath = QStringLiteral("/auth/callback");
    std::chrono::milliseconds callbackLimit{120'000};
    OvHttpTimeouts timeouts{std::chrono::seconds(10), std::chrono::seconds(20)};
  };

  static Config defaultConfig();

  explicit OvLoopbackFlow(Config config = defaultConfig(), OvClock& clock = OvClock::system(),
                          QObject* parent = nullptr);
  ~OvLoopbackFlow() override;

  QCoro::Task<OvTokenSet> authorize() override;
  QCoro::Task<OvTokenSet> refresh(QString refreshToken) override;

  void setBrowserOpener(OvBrowserOpener opener) { _browserOpener = std::move(opener); }
  QString issuer() const { return _issuer; }
  QString signInHost() const { return _host; }
  static QString scope();

  // Public for tests: the address the browser opens.
  QUrl _authorize(const QString& endpoint, const QString& state, const QString& challenge,
                  const QString& redirect) const;
  static QString _base64Url(const QByteArray& bytes);
  static QString _random(int byteCount);
  static QString _escape(QString text);

 private:
  struct _Endpoints {
    QString authorization;
    QString token;
  };

  // Fills the endpoints once.
  QCoro::Task<void> _discover();
  std::unique_ptr<OvCallbackListener> _bind();
  static QCoro::Task<void> _launch(QUrl address);
  QCoro::Task<OvTokenSet> _post(QString endpoint, OvHttpQuery form);
  QString _describe(const OvHttpResponse& error) const;
  bool _acceptable(const QUrl& endpoint) const;

  Config _config;
  OvClock& _clock;
  OvHttp _http;
  QString _issuer;
  QString _host;
  QUrl _discovery;
  OvBrowserOpener _browserOpener;
  std::optional<_Endpoints> _endpoints;
};

// The one-shot listener of the redirect: answers each request by the callback rules and
// ends with the code of the first valid callback, or a failure. Closing it frees the port.
class OvCallbackListener : public QObject {
  Q_OBJECT
 public:
  OvCallbackListener(QString path, QString state, QObject* parent = nullptr);
  ~OvCallbackListener() override;

  bool listen(quint16 port);
  QString errorString() const;
  quint16 port() const;
  void setState(QString state) { _state = std::move(state); }
  // Closes the socket and every open connection, at once.
  void close();

  bool finished() const { return _finished; }
  // The code, or none with `failure` set.
  std::optional<QString> code() const { return _code; }
  std::exception_ptr failure() const { return _failure; }
  // Ends the wait with a failure (time-out), unless it has ended already.
  void fail(std::exception_ptr error);

 signals:
  void done();

 private:
  void _onConnection();
  void _onReadyRead(class QTcpSocket* socket);
  void _handle(QTcpSocket* socket, const QByteArray& target);
  void _finish();

  QTcpServer* _server;
  QString _path;
  QString _state;
  QHash<QTcpSocket*, QByteArray> _buffers;
  bool _finished = false;
  std::optional<QString> _code;
  std::exception_ptr _failure;
};

// The page the browser shows after the redirect.
void ovReplyPage(class QTcpSocket* socket, const QString& title, const QString& message,
                 int status = 200);
