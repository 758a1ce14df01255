#pragma once
// OvHttp: the one HTTP client of the app, a wrapper over QNetworkAccessManager
// for coroutines. It adds a base address, default and per-request headers,
// connect, send and receive time-outs, a status rule chosen by the caller,
// cancel tokens and abort-all, multipart forms whose files are streamed from
// disk, and it percent-encodes query values fully (QUrlQuery leaves "+" alone,
// which backends read as a blank).

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>

#include "core/cancel_token.h"
#include "core/enum_table.h"

class QNetworkAccessManager;
class QNetworkReply;

using OvHttpHeaders = QList<std::pair<QByteArray, QByteArray>>;
using OvHttpQuery = QList<std::pair<QString, QString>>;

// Which statuses count as answers for the caller; everything else ends the
// request as badStatus.
using OvStatusRule = std::function<bool(int status)>;
namespace OvStatusRules {
// 200 to 299: the public calls.
bool success(int status);
// Any status below 500: account and device calls judge refusals themselves.
bool belowServerError(int status);
}  // namespace OvStatusRules

struct OvHttpTimeouts {
  OvHttpTimeouts(std::chrono::milliseconds connect = std::chrono::seconds(10),
                 std::chrono::milliseconds receive = std::chrono::seconds(20),
                 std::optional<std::chrono::milliseconds> send = std::nullopt)
      : connect(connect), receive(receive), send(send) {}

  // Until the request is on the wire.
  std::chrono::milliseconds connect;
  // Longest silence while waiting for or reading the answer.
  std::chrono::milliseconds receive;
  // Longest silence while the body goes out; the receive time-out when none.
  std::optional<std::chrono::milliseconds> send;
};

// One part of a multipart/form-data body: a text field, or a file read from
// disk while the request goes out (never held in memory whole).
struct OvHttpFormPart {
  QByteArray name;
  QByteArray value;        // a text field's value
  QString filePath;        // non-empty: a file part streamed from here
  QByteArray fileName;     // the file name the server sees
  QByteArray contentType;  // of a file part

  static OvHttpFormPart text(QByteArray name, QByteArray value);
  static OvHttpFormPart file(QByteArray name, QString path, QByteArray fileName,
                             QByteArray contentType);
};

struct OvHttpRequest {
  QByteArray method = "GET";
  // Appended to the base address (already encoded, starting with "/"); an
  // absolute http(s) address is used as it stands.
  QString path;
  OvHttpQuery query;  // in order; every key and value fully percent-encoded
  OvHttpHeaders headers;
  QByteArray body;
  QByteArray contentType;
  // Non-empty: the body is this multipart/form-data form (body and
  // contentType are ignored; the boundary is chosen by the client).
  QList<OvHttpFormPart> form;
  std::optional<OvCancelToken> cancel;
  OvStatusRule statusRule;  // empty: the client's rule
  // Set: a longer answer is dropped while it arrives (networkError), so an
  // outside server cannot make us hold more than this.
  std::optional<qint64> maxBodyBytes;

  static OvHttpRequest get(QString path, OvHttpQuery query = {});
  static OvHttpRequest post(QString path, const nlohmann::json& body);
  static OvHttpRequest put(QString path, const nlohmann::json& body);
  static OvHttpRequest patch(QString path, const nlohmann::json& body);
  static OvHttpRequest del(QString path);

  OvHttpRequest& withHeader(QByteArray name, QByteArray value);
  OvHttpRequest& withCancel(OvCancelToken token);
  OvHttpRequest& withStatusRule(OvStatusRule rule);
  OvHttpRequest& withBodyLimit(qint64 bytes);
  OvHttpRequest& withJson(const nlohmann::json& body);
  // application/x-www-form-urlencoded, encoded like the query.
  OvHttpRequest& withForm(const OvHttpQuery& fields);
  OvHttpRequest& withMultipart(QList<OvHttpFormPart> parts);
};

enum class OvHttpOutcome {
  answered,      // a status the rule accepts
  badStatus,     // the server answered with a status the rule refuses
  timedOut,      // connect or receive time-out
  cancelled,     // cancel token, abortAll, close or the client going away
  networkError,  // no usable answer: refused connection, TLS, reset, ...
};

struct OvHttpResponse {
  OvHttpOutcome outcome = OvHttpOutcome::networkError;
  int status = 0;  // 0 when no status arrived
  OvHttpHeaders headers;
  QByteArray body;
  // For the log line of a failure ("HTTP 503 Service Unavailable",
  // "receive time-out after 20 s", "send time-out after 45 s", "cannot read
  // <file>: ...", the transport's message); empty when answered.
  QString error;

  bool ok() const { return outcome == OvHttpOutcome::answered; }
  // Case-insensitive; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

inline constexpr std::array<OvEnumName<OvHttpOutcome>, 5> kOvHttpOutcomes{{
    {OvHttpOutcome::answered, "answered"},
    {OvHttpOutcome::badStatus, "badStatus"},
    {OvHttpOutcome::timedOut, "timedOut"},
    {OvHttpOutcome::cancelled, "cancelled"},
    {OvHttpOutcome::networkError, "networkError"},
}};
constexpr const auto& ovEnumTable(OvHttpOutcome) { return kOvHttpOutcomes; }
static_assert(ovEnumTableInOrder(kOvHttpOutcomes));

class OvHttp : public QObject {
  Q_OBJECT
 public:
  explicit OvHttp(QString baseAddress = {}, OvHttpTimeouts timeouts = {},
                  QObject* parent = nullptr);
  // Ends every request in flight (they complete as cancelled).
  ~OvHttp() override;

  QString baseAddress() const { return _base; }
  void setBaseAddress(QString base) { _base = std::move(base); }
  OvHttpTimeouts timeouts() const { return _timeouts; }
  void setTimeouts(OvHttpTimeouts timeouts) { _timeouts = timeouts; }
  // Sent with every request; a request header of the same name wins.
  void setDefaultHeader(QByteArray name, QByteArray value);
  void setStatusRule(OvStatusRule rule) { _statusRule = std::move(rule); }

  // Completes exactly once, on the UI thread.
  QCoro::Task<OvHttpResponse> send(OvHttpRequest request);
  QCoro::Task<OvHttpResponse> get(QString path, OvHttpQuery query = {},
                                  std::optional<OvCancelToken> cancel = std::nullopt);

  // Aborts every request in flight; they complete as cancelled before this
  // returns. The client stays usable.
  void abortAll();
  // abortAll, and every later request completes as cancelled at once.
  void close();
  bool isClosed() const { return _closed; }
  int inFlight() const { return int(_replies.size()); }

  // Full percent-encoding: everything but A-Z a-z 0-9 - . _ ~.
  static QByteArray encodeComponent(const QString& text);
  static QByteArray encodeQuery(const OvHttpQuery& query);
  // The address a request goes to.
  QUrl urlFor(const OvHttpRequest& request) const;

 private:
  QNetworkAccessManager* _nam;
  QString _base;
  OvHttpTimeouts _timeouts;
  OvHttpHeaders _defaultHeaders;
  OvStatusRule _statusRule = OvStatusRules::success;
  QSet<QNetworkReply*> _replies;
  bool _closed = false;
  // Cleared first thing in the destructor: a request resumed by the final
  // abort must not touch the client any more.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
