#pragma once
// OvSpotterApi: the client of the backend's spotter endpoints (filing reports and their
// photos, the live position, standing, profile, callsign, directory, rosters, and the
// popularity order of the event kinds). Every answer becomes a result value: a call never
// throws for a network or server reason. Retries and what the user is told are the
// callers' business; the client keeps no account state (the token comes with each call).

#include <qcoro/qcorotask.h>

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/enum_table.h"
#include "core/http.h"
#include "models/notes_check.h"
#include "models/spotter_draft.h"

Q_DECLARE_LOGGING_CATEGORY(lcOvSpotter)

// Why a call reached no usable answer, in this order.
enum class OvSendFailure {
  offline,      // no answer: no connection, a time-out, anything without an answer
  serverError,  // 500 or above (and, for filing, 404, 405, 410, 408 and 429)
  signedOut,    // 401
};
inline constexpr std::array<OvEnumName<OvSendFailure>, 3> kOvSendFailures{{
    {OvSendFailure::offline, "offline"},
    {OvSendFailure::serverError, "serverError"},
    {OvSendFailure::signedOut, "signedOut"},
}};
constexpr const auto& ovEnumTable(OvSendFailure) { return kOvSendFailures; }
static_assert(ovEnumTableInOrder(kOvSendFailures));

// "certification_required" and "certification_expired".
bool ovIsCertificationReason(const std::optional<QString>& reason);

template <typename T>
struct OvSpotterResult {
  std::optional<T> value;
  std::optional<QString> message;
  std::optional<QString> reason;
  std::vector<OvRemarksProblem> problems;
  std::optional<OvSendFailure> failure;
  bool unreachable = false;
  // A server that asked to wait (408/429 with a numeric "retry-after"): not before then.
  std::optional<std::chrono::seconds> retryAfter;

  static OvSpotterResult ok(T v) {
    OvSpotterResult r;
    r.value = std::move(v);
    return r;
  }
  static OvSpotterResult refused(QString message, std::optional<QString> reason = std::nullopt,
                                 std::vector<OvRemarksProblem> problems = {}) {
    OvSpotterResult r;
    r.message = std::move(message);
    r.reason = std::move(reason);
    r.problems = std::move(problems);
    return r;
  }
  static OvSpotterResult unreachableBy(OvSendFailure why = OvSendFailure::offline) {
    OvSpotterResult r;
    r.failure = why;
    r.unreachable = true;
    return r;
  }

  bool trainingRequired() const { return reason == QStringLiteral("training_required"); }
  bool certificationRefused() const { return ovIsCertificationReason(reason); }
};

enum class OvPositionKind { sent, throttled, refused, unreachable };

struct OvPositionOutcome {
  OvPositionKind kind = OvPositionKind::unreachable;
  std::optional<std::chrono::seconds> retryAfter;  // throttled only
  std::optional<QString> reason;                   // refused, when the server gave one
};

class OvSpotterApi : public QObject {
  Q_OBJECT
 public:
  // Empty base: the configured backend address. One trailing "/" is dropped.
  // `clock` stamps the sending time of a queued report.
  explicit OvSpotterApi(QString baseUrl = {}, OvClock& clock = OvClock::system(),
                        QObject* parent = nullptr);

  QString baseUrl() const { return _base; }
  OvHttp& http() { return *_http; }

  QCoro::Task<OvSpotterResult<OvFiledReport>> file(OvSpotterDraft draft, QString token);
  QCoro::Task<OvSpotterResult<QString>> attachPhoto(OvSpotterDraft draft, QString ref,
                                                    QString token);
  QCoro::Task<OvPositionOutcome> sendPosition(QString token, double latitude, double longitude);
  QCoro::Task<bool> clearPosition(QString token);
  QCoro::Task<std::optional<OvSpotterStanding>> standing(QString token);
  QCoro::Task<OvSpotterResult<OvSpotterProfile>> profile(QString token);
  QCoro::Task<OvSpotterResult<OvSpotterProfile>> saveProfile(OvSpotterProfile profile,
                                                             QString token);
  QCoro::Task<OvSpotterResult<nlohmann::json>> verifyCallsign(QString callsign, QString token);
  QCoro::Task<OvSpotterResult<std::vector<OvDirectoryEntry>>> directory(QString text,
                                                                        QString token);
  QCoro::Task<OvSpotterResult<std::vector<OvRosterEntry>>> roster(long long organisationId,
                                                                  QString text, QString token);
  QCoro::Task<std::optional<QStringList>> eventTypePopularity();

  // The headers of every call that carries the account.
  static OvHttpHeaders _authed(const QString& token);
  // The readers of a refusal body.
  static std::optional<QString> _detail(const nlohmann::json& body);
  static std::optional<QString> _reason(const nlohmann::json& body);
  static std::vector<OvRemarksProblem> _problems(const nlohmann::json& body);
  // The "/photos" path of a filed report: the ref as one percent-encoded segment.
  static QString _photoPath(const QString& ref);

 private:
  QString _base;
  OvClock& _clock;
  OvHttp* _http;
};
