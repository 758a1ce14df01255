#pragma once
// OvSpotterQueue: the outbox of spotter reports that could not be filed at once. It files
// them later with back-off after server errors, keeps for a day the reports the server
// refused (or that waited too long), and survives restarts in its preference keys. A report
// whose first filing is still out is held in a fourth key, so a quit or a crash meanwhile
// does not lose it: the next start takes it in as waiting.
// Send passes and send-now actions never overlap: they run under one awaitable lock.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <chrono>
#include <coroutine>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/notifier.h"
#include "data/spotter_api.h"
#include "models/notes_check.h"
#include "models/spotter_draft.h"

class OvAuth;
class OvPrefs;

// A waiting report with this many server errors is no longer retried by itself.
inline constexpr int spotterServerRetryLimit = 6;
// A report that last failed for want of a connection is tried again this long after the
// latest such try.
inline constexpr std::chrono::seconds spotterOfflineRetry{60};

// How the filing of one waiting report has gone so far.
struct OvOutboxDelivery {
  int attempts = 0;
  int serverErrors = 0;
  std::optional<OvSendFailure> lastFailure;
  std::optional<OvInstant> lastTriedAt;
  std::optional<OvInstant> nextTryAt;
  bool noticed = false;

  friend bool operator==(const OvOutboxDelivery&, const OvOutboxDelivery&) = default;

  // One more failure at `at`. A server that asked to wait (`retryAfter`) is not retried
  // before then.
  OvOutboxDelivery failed(OvSendFailure failure, OvInstant at,
                          std::optional<std::chrono::seconds> retryAfter = std::nullopt) const;
  OvOutboxDelivery withNoticed() const;
  bool stuck() const { return serverErrors >= spotterServerRetryLimit; }

  nlohmann::ordered_json toStored() const;
  static OvOutboxDelivery fromStored(const nlohmann::json& value);
};

// A report the server refused, or one dropped after waiting a day.
struct OvOutboxRefusal {
  OvSpotterDraft draft;
  QString message;
  std::optional<QString> reason;
  std::vector<OvRemarksProblem> problems;
  OvInstant refusedAt{};
  bool seen = false;

  friend bool operator==(const OvOutboxRefusal&, const OvOutboxRefusal&) = default;

  QString headline() const;
  QString sentRemarks() const;
  QString explanation() const;
  bool remarksRejected() const { return reason == QStringLiteral("remarks_rejected"); }
  bool expired() const { return reason == QStringLiteral("outbox_expired"); }
  OvOutboxRefusal withSeen() const;

  nlohmann::ordered_json toStored() const;
  // None when the draft or the time cannot be read; a value of the wrong type throws
  // OvFormatError (from the draft's reader).
  static std::optional<OvOutboxRefusal> fromStored(const nlohmann::json& row);
};

enum class OvOutboxSend { sent, offline, serverError, signedOut, refused, gone };

class OvSpotterQueue : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr char kOutboxKey[] = "ov.spotter.outbox";
  static constexpr char kRefusedKey[] = "ov.spotter.outbox.refused";
  static constexpr char kDeliveryKey[] = "ov.spotter.outbox.delivery";
  static constexpr char kSendingKey[] = "ov.spotter.outbox.sending";

  // `api` and `account` must outlive the outbox. `prefs` null: the process's store,
  // taken when first needed.
  OvSpotterQueue(OvSpotterApi* api, OvAuth* account, OvClock& clock = OvClock::system(),
                 OvPrefs* prefs = nullptr, QObject* parent = nullptr);
  ~OvSpotterQueue() override;

  QCoro::Task<void> load();
  // Whether the outbox was kept on this device (the write held).
  QCoro::Task<bool> add(OvSpotterDraft draft, std::optional<OvSendFailure> failure = std::nullopt);
  // Keeps a report in the store while its first filing runs, apart from the waiting list (no
  // pass sends it, no list shows it); the next start takes in what was never released.
  QCoro::Task<void> hold(OvSpotterDraft draft);
  // The filing of a held report was answered, or the report waits in the outbox now.
  void release(const QString& submissionKey);
  // One pass over the due reports; the number sent (0 when no pass ran).
  QCoro::Task<int> flush();
  QCoro::Task<OvOutboxSend> sendNow(QString submissionKey);
  QCoro::Task<void> discard(QString submissionKey);
  QCoro::Task<void> dismissRefusal(QString submissionKey);
  QCoro::Task<void> markRefusalSeen(QString submissionKey);
  QCoro::Task<void> markStuckNoticed(QString submissionKey);
  void dispose();

  const std::vector<OvSpotterDraft>& waiting() const { return _waiting; }
  const std::vector<OvOutboxRefusal>& refusals() const { return _refusals; }
  std::vector<OvSpotterDraft> stuck() const;
  std::vector<OvOutboxRefusal> unseenRefusals() const;
  std::vector<OvSpotterDraft> unnoticedStuck() const;
  OvOutboxDelivery deliveryOf(const QString& submissionKey) const;
  bool busy() const { return _busy; }
  // Whether the last write of the waiting reports held: while it did not, they live in memory
  // only, and one later write that holds keeps them all.
  bool outboxHeld() const { return _outboxHeld; }
  bool loaded() const { return _loaded; }
  // When the retry timer fires, or none.
  std::optional<OvInstant> retryAt() const { return _retryAt; }

 private:
  // The pending completion of the running locked action; waiters resume on a later turn.
  struct _Completion {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
    void complete();
  };
  struct _Wait {
    std::shared_ptr<_Completion> completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> h) { completion->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  // Releases the lock when the locked action ends, however it ends.
  class _LockGuard {
   public:
    explicit _LockGuard(OvSpotterQueue* queue) : _queue(queue) {}
    ~_LockGuard();
    _LockGuard(const _LockGuard&) = delete;
    _LockGuard& operator=(const _LockGuard&) = delete;

   private:
    QPointer<OvSpotterQueue> _queue;
  };

  // Waits until no locked action runs, then takes the lock.
  QCoro::Task<void> _exclusive();
  void _release();
  QCoro::Task<int> _pass(QString token);
  QCoro::Task<OvOutboxSend> _sendOne(QString token, OvSpotterDraft draft);
  void _expire(const OvSpotterDraft& draft);
  void _persist();
  void _scheduleRetry();
  // The retry timer's flush; one that sent nothing for want of a token, or because a send
  // was running, arms the timer again.
  QCoro::Task<void> _timedFlush();
  void _loadRefused();
  void _loadDelivery();
  void _loadWaiting(bool* expiredAny);
  // Takes in the reports an earlier run held and never released; whether the key held any.
  bool _adoptHeld();
  // Writes one key (an empty collection removes it); whether the store took it.
  bool _write(const QString& key, const nlohmann::ordered_json& value);
  bool _writeHeld();
  OvPrefs& _store();
  // The stored text of a key, remembered as damaged when `damaged` is set.
  void _keepBad(const QString& key, const QString& text);
  void _setDelivery(const QString& key, OvOutboxDelivery delivery);
  void _removeDelivery(const QString& key);
  QCoro::Task<std::optional<QString>> _token();

  OvSpotterApi* _api;
  QPointer<OvAuth> _account;
  OvClock& _clock;
  OvPrefs* _prefs;
  bool _loaded = false;
  std::vector<OvSpotterDraft> _waiting;
  std::vector<OvOutboxRefusal> _refusals;
  // This run's reports whose first filing is out, in their stored form's terms.
  std::vector<OvSpotterDraft> _held;
  std::vector<std::pair<QString, OvOutboxDelivery>> _delivery;  // in insertion order
  bool _busy = false;
  bool _outboxHeld = true;
  std::shared_ptr<_Completion> _lock;
  OvTimer* _retryTimer = nullptr;
  std::optional<OvInstant> _retryAt;
  // When the retry timer last fired: a try it did not make waits another round, not none.
  std::optional<OvInstant> _timedAt;
  bool _disposed = false;
  // Stored texts that could not be read whole, kept under key + ".bad" before the first
  // write over them.
  std::map<QString, QString> _bad;
};
