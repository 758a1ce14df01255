#include "core/http.h"

#include <qcoro/qcoronetworkreply.h>

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <nlohmann/json.hpp>

namespace {

// What one request in flight knows besides its reply.
struct Flight {
  enum Phase { connecting, sending, receiving };
  Phase phase = connecting;
  bool timedOut = false;
  Phase timedOutIn = connecting;
  bool tooLarge = false;
};

// True when the reply's status is the server's answer. Qt reports error
// statuses as errors too (400 even as a protocol error); only the network
// and proxy errors (below 200) mean the answer did not arrive whole.
bool serverAnswered(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied;
}

QString secondsText(std::chrono::milliseconds ms) { return QString::number(ms.count() / 1000.0); }

}  // namespace

namespace OvStatusRules {
bool success(int status) { return status >= 200 && status <= 299; }
bool belowServerError(int status) { return status > 0 && status < 500; }
}  // namespace OvStatusRules

OvHttpRequest OvHttpRequest::get(QString path, OvHttpQuery query) {
  OvHttpRequest r;
  r.path = std::move(path);
  r.query = std::move(query);
  return r;
}

OvHttpRequest OvHttpRequest::post(QString path, const nlohmann::json& body) {
  OvHttpRequest r;
  r.method = "POST";
  r.path = std::move(path);
  r.withJson(body);
  return r;
}

OvHttpRequest OvHttpRequest::put(QString path, const nlohmann::json& body) {
  OvHttpRequest r = post(std::move(path), body);
  r.method = "PUT";
  return r;
}

OvHttpRequest OvHttpRequest::patch(QString path, const nlohmann::json& body) {
  OvHttpRequest r = post(std::move(path), body);
  r.method = "PATCH";
  return r;
}

OvHttpRequest OvHttpRequest::del(QString path) {
  OvHttpRequest r;
  r.method = "DELETE";
  r.path = std::move(path);
  return r;
}

OvHttpRequest& OvHttpRequest::withHeader(QByteArray name, QByteArray value) {
  headers.append({std::move(name), std::move(value)});
  return *this;
}

OvHttpRequest& OvHttpRequest::withCancel(OvCancelToken token) {
  cancel = std::move(token);
  return *this;
}

OvHttpRequest& OvHttpRequest::withStatusRule(OvStatusRule rule) {
  statusRule = std::move(rule);
  return *this;
}

OvHttpRequest& OvHttpRequest::withBodyLimit(qint64 bytes) {
  maxBodyBytes = bytes;
  return *this;
}

OvHttpRequest& OvHttpRequest::withJson(const nlohmann::json& json) {
  body = QByteArray::fromStdString(json.dump());
  contentType = "application/json";
  return *this;
}

OvHttpFormPart OvHttpFormPart::text(QByteArray name, QByteArray value) {
  OvHttpFormPart p;
  p.name = std::move(name);
  p.value = std::move(value);
  return p;
}

OvHttpFormPart OvHttpFormPart::file(QByteArray name, QString path, QByteArray fileName,
                                    QByteArray contentType) {
  OvHttpFormPart p;
  p.name = std::move(name);
  p.filePath = std::move(path);
  p.fileName = std::move(fileName);
  p.contentType = std::move(contentType);
  return p;
}

OvHttpRequest& OvHttpRequest::withMultipart(QList<OvHttpFormPart> parts) {
  form = std::move(parts);
  return *this;
}

OvHttpRequest& OvHttpRequest::withForm(const OvHttpQuery& fields) {
  body = OvHttp::encodeQuery(fields);
  contentType = "application/x-www-form-urlencoded";
  return *this;
}

QByteArray OvHttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}


OvHttp::OvHttp(QString baseAddress, OvHttpTimeouts timeouts, QObject* parent)
    : QObject(parent),
      _nam(new QNetworkAccessManager(this)),
      _base(std::move(baseAddress)),
      _timeouts(timeouts) {
  _nam->setAutoDeleteReplies(false);
}

OvHttp::~OvHttp() {
  *_alive = false;
  const auto replies = _replies;
  for (QNetworkReply* reply : replies) reply->abort();
}

void OvHttp::setDefaultHeader(QByteArray name, QByteArray value) {
  for (auto& [key, v] : _defaultHeaders) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) {
      v = std::move(value);
      return;
    }
  }
  _defaultHeaders.append({std::move(name), std::move(value)});
}

QByteArray OvHttp::encodeComponent(const QString& text) {
  // toPercentEncoding keeps only the unreserved characters by default.
  return QUrl::toPercentEncoding(text);
}

QByteArray OvHttp::encodeQuery(const OvHttpQuery& query) {
  QByteArray out;
  for (const auto& [key, value] : query) {
    if (!out.isEmpty()) out += '&';
    out += encodeComponent(key) + '=' + encodeComponent(value);
  }
  return out;
}

QUrl OvHttp::urlFor(const OvHttpRequest& request) const {
  const bool absolute = request.path.startsWith(QLatin1String("http://")) ||
                        request.path.startsWith(QLatin1String("https://"));
  QUrl url(absolute ? request.path : _base + request.path);
  if (!request.query.isEmpty()) {
    // Keep the query the address already carries, then ours, as encoded here.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty()) query += '&';
    query += encodeQuery(request.query);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  }
  return url;
}

QCoro::Task<OvHttpResponse> OvHttp::get(QString path, OvHttpQuery query,
                                        std::optional<OvCancelToken> cancel) {
  OvHttpRequest request = OvHttpRequest::get(std::move(path), std::move(query));
  request.cancel = std::move(cancel);
  co_return co_await send(std::move(request));
}

QCoro::Task<OvHttpResponse> OvHttp::send(OvHttpRequest request) {
  OvHttpResponse result;
  if (_closed || (request.cancel && request.cancel->isCancelled())) {
    result.outcome = OvHttpOutcome::cancelled;
    result.error = QStringLiteral("cancelled");
    co_return result;
  }
  const QUrl url = urlFor(request);
  if (!url.isValid() ||
      (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    result.error = QStringLiteral("invalid address: ") + url.toString();
    co_return result;
  }

  QNetworkRequest nr(url);
  for (const auto& [name, value] : _defaultHeaders) nr.setRawHeader(name, value);
  for (const auto& [name, value] : request.headers) nr.setRawHeader(name, value);
  if (!request.contentType.isEmpty())
    nr.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
  nr.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // Credentials never follow a redirect to another origin.
  if (nr.hasRawHeader("authorization"))
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    QNetworkRequest::SameOriginRedirectPolicy);

  QHttpMultiPart* multipart = nullptr;
  if (!request.form.isEmpty()) {
    multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const OvHttpFormPart& part : request.form) {
      QHttpPart http;
      QByteArray disposition = "form-data; name=\"" + part.name + '"';
      if (!part.filePath.isEmpty()) {
        auto* file = new QFile(part.filePath, multipart);
        if (!file->open(QIODevice::ReadOnly)) {
          result.error =
              QStringLiteral("cannot read %1: %2").arg(part.filePath, file->errorString());
          delete multipart;
          co_return result;
        }
        disposition += "; filename=\"" + part.fileName + '"';
        if (!part.contentType.isEmpty())
          http.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
        http.setBodyDevice(file);
      } else {
        http.setBody(part.value);
      }
      http.setRawHeader("Content-Disposition", disposition);
      multipart->append(http);
    }
    nr.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
  }

  QNetworkReply* reply = multipart ? _nam->sendCustomRequest(nr, request.method, multipart)
                         : request.method == "GET" && request.body.isEmpty()
                             ? _nam->get(nr)
                             : _nam->sendCustomRequest(nr, request.method, request.body);
  if (multipart) multipart->setParent(reply);
  _replies.insert(reply);
  const OvStatusRule rule = request.statusRule ? request.statusRule : _statusRule;
  const OvHttpTimeouts timeouts = _timeouts;

  // One timer per request: the connect time-out until the request is on the
  // wire, the send time-out while its body goes out, then the receive
  // time-out; each restarted whenever anything moves.
  auto flight = std::make_shared<Flight>();
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
  auto activity = [timer, flight, receive = timeouts.receive] {
    flight->phase = Flight::receiving;
    timer->start(receive);
  };
  connect(reply, &QNetworkReply::requestSent, timer, activity);
  connect(reply, &QNetworkReply::metaDataChanged, timer, activity);
  connect(reply, &QNetworkReply::readyRead, timer, activity);
  connect(reply, &QNetworkReply::uploadProgress, timer,
          [activity, timer, flight, send = timeouts.send.value_or(timeouts.receive)](qint64 sent,
                                                                                     qint64 total) {
            if (sent <= 0 || flight->phase == Flight::receiving) return;
            if (sent < total) {
              flight->phase = Flight::sending;
              timer->start(send);
            } else {
              activity();
            }
          });
  connect(timer, &QTimer::timeout, reply, [reply, flight] {
    flight->timedOut = true;
    flight->timedOutIn = flight->phase;
    reply->abort();
  });
  timer->start(timeouts.connect);
  if (request.maxBodyBytes) {
    // The declared length ends it before the body comes; a server that
    // declares none is cut off once it has sent one byte too many.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, flight, limit = *request.maxBodyBytes](qint64 received, qint64 total) {
              if (flight->tooLarge || (received <= limit && total <= limit)) return;
              flight->tooLarge = true;
              reply->abort();
            });
  }

  // Aborting from inside cancel() would resume this request, and its caller,
  // in the middle of the canceller's code; abort on the next turn instead.
  // The answer is void from now on either way. A reply that has failed or
  // finished by then ends on its own: aborting it as well makes Qt record a
  // second error ("this method must only be called once").
  OvCancelToken::Hook hook;
  if (request.cancel) {
    hook = request.cancel->onCancel([r = QPointer<QNetworkReply>(reply)] {
      if (!r) return;
      QMetaObject::invokeMethod(
          r,
          [r] {
            if (r && !r->isFinished() && r->error() == QNetworkReply::NoError) r->abort();
          },
          Qt::QueuedConnection);
    });
  }

  const std::shared_ptr<bool> alive = _alive;
  co_await reply;
  // The client may be gone (its destructor aborts us): from here on touch
  // only the reply and locals unless *alive.
  hook.release();
  timer->stop();

  const auto error = reply->error();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (flight->tooLarge) {
    result.outcome = OvHttpOutcome::networkError;
    result.error = QStringLiteral("answer larger than %1 bytes").arg(*request.maxBodyBytes);
  } else if ((request.cancel && request.cancel->isCancelled()) ||
      (error == QNetworkReply::OperationCanceledError && !flight->timedOut)) {
    result.outcome = OvHttpOutcome::cancelled;
    result.error = QStringLiteral("cancelled");
  } else if (flight->timedOut) {
    result.outcome = OvHttpOutcome::timedOut;
    switch (flight->timedOutIn) {
      case Flight::connecting:
        result.error =
            QStringLiteral("connect time-out after %1 s").arg(secondsText(timeouts.connect));
        break;
      case Flight::sending:
        result.error = QStringLiteral("send time-out after %1 s")
                           .arg(secondsText(timeouts.send.value_or(timeouts.receive)));
        break;
      case Flight::receiving:
        result.error =
            QStringLiteral("receive time-out after %1 s").arg(secondsText(timeouts.receive));
        break;
    }
  } else if (status.isValid() && serverAnswered(error)) {
    result.status = status.toInt();
    result.headers = reply->rawHeaderPairs();
    result.body = reply->readAll();
    if (rule(result.status)) {
      result.outcome = OvHttpOutcome::answered;
    } else {
      result.outcome = OvHttpOutcome::badStatus;
      const QString reason =
          reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
      result.error = QStringLiteral("HTTP %1").arg(result.status);
      if (!reason.isEmpty()) result.error += ' ' + reason;
    }
  } else {
    result.outcome = OvHttpOutcome::networkError;
    result.error = reply->errorString();
  }

  if (*alive) _replies.remove(reply);
  reply->deleteLater();
  co_return result;
}

void OvHttp::abortAll() {
  // Each abort resumes its request and that request's caller right here; a
  // caller may start new requests or even delete this client.
  QPointer<OvHttp> self(this);
  const auto replies = _replies;
  for (QNetworkReply* reply : replies) {
    if (!self) return;
    if (_replies.contains(reply)) reply->abort();
  }
}

void OvHttp::close() {
  _closed = true;
  abortAll();
}
