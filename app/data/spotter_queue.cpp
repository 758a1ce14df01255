/*
 * Stores reports that still have to be filed and tries them again until the server answers, they
 * grow too old or they are discarded. Waiting reports, refusals, delivery records and held filings
 * live in memory and are mirrored to the preference store, so load() has to run before they are
 * changed. flush() and sendNow() share one lock and both end in _sendOne(), which either takes a
 * report out of the waiting list or updates its delivery record. Releasing the lock works out the
 * next timed try.
 */
#include "data/spotter_queue.h"

#include <QFile>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json_reader.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "core/text_trim.h"
#include "data/auth.h"
#include "data/settings.h"

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// One day in microseconds: refusals older than this are not loaded again.
constexpr auto kDay = std::chrono::microseconds(86'400'000'000LL);
// Indexed by the count of server errors less one: the first error waits 1 minute, the third 15.
// failed() looks up to index spotterServerRetryLimit - 2, so a limit above 6 needs more entries
// here.
constexpr std::chrono::seconds kRetryDelays[] = {60s, 300s, 900s, 1800s, 3600s};

json nullable(const std::optional<QString>& text) {
  return text ? json(text->toStdString()) : json(nullptr);
}

json timeOrNull(const std::optional<OvInstant>& t) {
  return t ? json(ovIso8601Utc(*t).toStdString()) : json(nullptr);
}

void logQueueDebug(const QString& text) { qCDebug(lcOvSpotter).noquote() << text; }

}  // namespace

// --- OvOutboxDelivery ---

OvOutboxDelivery OvOutboxDelivery::failed(OvSendFailure failure, OvInstant at,
                                          std::optional<std::chrono::seconds> retryAfter) const {
  OvOutboxDelivery d = *this;
  d.attempts = attempts + 1;
  // Only server errors move a report along the delay table; offline and signed-out tries count in
  // attempts alone.
  if (failure == OvSendFailure::serverError) d.serverErrors = serverErrors + 1;
  d.lastFailure = failure;
  d.lastTriedAt = at;
  // Cleared first, so an offline or signed-out failure leaves no due time of its own;
  // _scheduleRetry() times offline ones from lastTriedAt.
  d.nextTryAt.reset();
  if (failure == OvSendFailure::serverError && d.serverErrors >= 1 &&
      d.serverErrors < spotterServerRetryLimit) {
    auto delay = std::chrono::seconds(kRetryDelays[d.serverErrors - 1]);
    // The server's wait wins only when it is longer: after a second error the table says 300 s, so
    // 120 s is ignored and 600 s is used.
    if (retryAfter && *retryAfter > delay) delay = *retryAfter;
    d.nextTryAt = at + delay;
  }
  return d;
}

OvOutboxDelivery OvOutboxDelivery::withNoticed() const {
  OvOutboxDelivery d = *this;
  d.noticed = true;
  return d;
}

ojson OvOutboxDelivery::toStored() const {
  ojson o;
  o["attempts"] = attempts;
  o["server_errors"] = serverErrors;
  // Stored by name, so reordering the enum does not change what older stored records mean.
  o["last_failure"] = lastFailure ? ojson(std::string(name(*lastFailure))) : ojson(nullptr);
  o["last_tried_at"] = timeOrNull(lastTriedAt);
  o["next_try_at"] = timeOrNull(nextTryAt);
  o["noticed"] = noticed;
  return o;
}

OvOutboxDelivery OvOutboxDelivery::fromStored(const json& value) {
  OvOutboxDelivery d;
  if (!value.is_object()) return d;
  d.attempts = ovLenientCount(value, "attempts");
  d.serverErrors = ovLenientCount(value, "server_errors");
  if (const auto f = ovLenientString(value, "last_failure"))
    d.lastFailure = byName<OvSendFailure>(f->toStdString());
  d.lastTriedAt = ovLenientInstant(value, "last_tried_at");
  d.nextTryAt = ovLenientInstant(value, "next_try_at");
  d.noticed = ovLenientBool(value, "noticed").value_or(false);
  return d;
}

// --- OvOutboxRefusal ---

QString OvOutboxRefusal::headline() const {
  const QDateTime local = ovToDateTime(draft.occurredAt).toLocalTime();
  return QStringLiteral("Your ") + label(draft.eventType).toLower() +
         QStringLiteral(" report from ") + ovTimeOfDay(local) + QStringLiteral(" was not sent.");
}

QString OvOutboxRefusal::sentRemarks() const {
  return draft.remarks ? ovTrim(*draft.remarks) : QString();
}

QString OvOutboxRefusal::explanation() const {
  // The ranges are cut from the trimmed remarks: with two leading blanks in the draft, the same
  // range on the raw text would land two characters early.
  const QString sent = sentRemarks();
  QStringList words;
  for (const OvRemarksProblem& p : problems) {
    if (p.code == QLatin1String("too_long") || p.code == QLatin1String("all_caps")) continue;
    // The end is exclusive: start 4 and end 9 quote five characters. Empty, reversed or overlong
    // ranges are left out, not clipped, and with none left the message stands alone.
    if (p.start >= 0 && p.start < p.end && p.end <= sent.size())
      words.append('"' + sent.mid(p.start, p.end - p.start) + '"');
  }
  if (words.isEmpty()) return message;
  return message + QStringLiteral(" The words it refused: ") + words.join(QStringLiteral(", ")) +
         '.';
}

OvOutboxRefusal OvOutboxRefusal::withSeen() const {
  OvOutboxRefusal r = *this;
  r.seen = true;
  return r;
}

ojson OvOutboxRefusal::toStored() const {
  ojson o;
  o["draft"] = draft.toStored();
  o["message"] = message.toStdString();
  o["reason"] = nullable(reason);
  ojson list = ojson::array();
  for (const auto& p : problems) list.push_back(p.toJson());
  o["problems"] = std::move(list);
  o["refused_at"] = ovIso8601Utc(refusedAt).toStdString();
  o["seen"] = seen;
  return o;
}

std::optional<OvOutboxRefusal> OvOutboxRefusal::fromStored(const json& row) {
  // The draft and the refusal time are required, because a refusal cannot be described or aged
  // without them; the other fields have fallbacks.
  const json* d = ovLenientObject(row, "draft");
  if (!d) return std::nullopt;
  auto draft = OvSpotterDraft::fromStored(*d);
  if (!draft) return std::nullopt;
  const auto at = ovLenientInstant(row, "refused_at");
  if (!at) return std::nullopt;
  OvOutboxRefusal r;
  r.draft = std::move(*draft);
  r.refusedAt = *at;
  r.message = ovLenientString(row, "message")
                  .value_or(QStringLiteral("The server would not take it."));
  r.reason = ovLenientString(row, "reason");
  r.problems = ovMapObjects(ovLenientList(row, "problems"), OvRemarksProblem::fromJson);
  r.seen = ovLenientBool(row, "seen").value_or(false);
  return r;
}

// --- OvSpotterQueue ---

void OvSpotterQueue::_Completion::complete() {
  done = true;
  // Moved out before any handle is scheduled, so each is resumed once. A moved-from vector has no
  // guaranteed content, hence the explicit clear().
  auto resume = std::move(waiters);
  waiters.clear();
  // On a later turn, so the releasing action finishes first.
  for (auto h : resume) QTimer::singleShot(0, [h] { h.resume(); });
}

OvSpotterQueue::_LockGuard::~_LockGuard() {
  // Runs on every way out of flush() and sendNow(), an exception included, so the lock is not left
  // taken.
  if (_queue) _queue->_release();
}

OvSpotterQueue::OvSpotterQueue(OvSpotterApi* api, OvAuth* account, OvClock& clock, OvPrefs* prefs,
                               QObject* parent)
    : OvNotifier(parent), _api(api), _account(account), _clock(clock), _prefs(prefs) {}

OvSpotterQueue::~OvSpotterQueue() = default;

OvPrefs& OvSpotterQueue::_store() {
  // The shared store is looked up on first use, and only if the constructor was given none.
  if (!_prefs) _prefs = &OvPrefs::instance();
  return *_prefs;
}

QCoro::Task<std::optional<QString>> OvSpotterQueue::_token() {
  // No account counts as signed out: flush() sends nothing and sendNow() answers signedOut.
  if (!_account) co_return std::nullopt;
  auto task = _account->accessToken();
  co_return co_await std::move(task);
}

void OvSpotterQueue::_keepBad(const QString& key, const QString& text) {
  // The text is the whole stored value, not one row, so the first call per key is enough however
  // many rows fail. _write() saves it under the key with ".bad" added.
  if (!_bad.count(key)) _bad[key] = text;
}

QCoro::Task<void> OvSpotterQueue::load() {
  // The preference store reads at once, so the first read is never shared with a second
  // caller: a later call finds the flag set.
  if (_loaded) co_return;
  _store();
  _loaded = true;
  _loadRefused();
  // Must come before _loadWaiting(), which drops delivery records that have no waiting report.
  // _adoptHeld() comes last because it checks its keys against the finished waiting and refused
  // lists.
  _loadDelivery();
  bool expiredAny = false;
  _loadWaiting(&expiredAny);
  // Rewriting the keys also clears what an earlier run held.
  const bool adopted = _adoptHeld();
  // Otherwise nothing is written, so a partly unreadable value stays in the store until the next
  // change.
  if (expiredAny || adopted) _persist();
  _scheduleRetry();
  notifyListeners();
}

void OvSpotterQueue::_loadRefused() {
  const auto text = _store().getString(kRefusedKey);
  if (!text || text->isEmpty()) return;
  json list;
  try {
    list = ovParseJson(text->toStdString());
  } catch (const OvFormatError& e) {
    logQueueDebug(QStringLiteral("spotter outbox refusals unreadable, discarding: ") + e.what());
    _keepBad(kRefusedKey, *text);
    return;
  }
  if (!list.is_array()) return;
  const OvInstant now = _clock.now();
  for (const auto& row : list) {
    if (!row.is_object()) continue;
    QString error;
    auto refusal = ovReadWhole([&] { return OvOutboxRefusal::fromStored(row); }, &error);
    if (!refusal) {
      logQueueDebug(QStringLiteral("spotter outbox: dropped an unreadable refusal"));
      _keepBad(kRefusedKey, *text);
      continue;
    }
    // A refusal exactly a day old is still kept; an older one disappears from the store at the
    // next _persist().
    if (now - refusal->refusedAt <= kDay) _refusals.push_back(std::move(*refusal));
  }
}

void OvSpotterQueue::_loadDelivery() {
  const auto text = _store().getString(kDeliveryKey);
  if (!text || text->isEmpty()) return;
  json object;
  try {
    object = ovParseJson(text->toStdString());
  } catch (const OvFormatError& e) {
    logQueueDebug(QStringLiteral("spotter outbox delivery unreadable, discarding: ") + e.what());
    _keepBad(kDeliveryKey, *text);
    return;
  }
  if (!object.is_object()) return;
  for (const auto& [name, value] : object.items())
    if (value.is_object())
      _setDelivery(QString::fromStdString(name), OvOutboxDelivery::fromStored(value));
}

void OvSpotterQueue::_loadWaiting(bool* expiredAny) {
  const auto text = _store().getString(kOutboxKey);
  if (!text || text->isEmpty()) return;
  json list;
  try {
    list = ovParseJson(text->toStdString());
  } catch (const OvFormatError& e) {
    logQueueDebug(QStringLiteral("spotter outbox unreadable, discarding: ") + e.what());
    _keepBad(kOutboxKey, *text);
    // No return here: the pruning at the end must still run, and with nothing waiting it drops
    // every delivery record.
    list = json();
  }
  const OvInstant now = _clock.now();
  if (list.is_array()) {
    for (const auto& row : list) {
      if (!row.is_object()) continue;
      // A wrong-typed value refuses its own row only.
      auto draft = ovReadWhole([&] { return OvSpotterDraft::fromStored(row); });
      if (!draft) {
        logQueueDebug(QStringLiteral("spotter outbox: dropped an unreadable row"));
        _keepBad(kOutboxKey, *text);
        continue;
      }
      if (draft->expired(now)) {
        // A report that aged out between runs becomes a refusal, so it can be shown instead of
        // vanishing. The flag makes load() write the change.
        _expire(*draft);
        *expiredAny = true;
        continue;
      }
      _waiting.push_back(std::move(*draft));
    }
  }
  std::erase_if(_delivery, [&](const auto& entry) {
    return std::none_of(_waiting.begin(), _waiting.end(),
                        [&](const OvSpotterDraft& d) { return d.submissionKey == entry.first; });
  });
}

bool OvSpotterQueue::_adoptHeld() {
  // Held entries are filings that were under way when the last run ended. True tells load() to
  // rewrite the stored value, even if no report was taken from it.
  const auto text = _store().getString(kSendingKey);
  if (!text || text->isEmpty()) return false;
  json list;
  try {
    list = ovParseJson(text->toStdString());
  } catch (const OvFormatError& e) {
    logQueueDebug(QStringLiteral("spotter outbox held reports unreadable, setting aside: ") +
                  e.what());
  }
  // A parse failure leaves the list null, so unreadable text and valid JSON of the wrong shape
  // both end here.
  if (!list.is_array()) {
    _keepBad(kSendingKey, *text);
    return true;
  }
  const OvInstant now = _clock.now();
  const auto known = [&](const QString& key) {
    return std::any_of(_waiting.begin(), _waiting.end(),
                       [&](const OvSpotterDraft& d) { return d.submissionKey == key; }) ||
           std::any_of(_refusals.begin(), _refusals.end(),
                       [&](const OvOutboxRefusal& r) { return r.draft.submissionKey == key; });
  };
  for (const auto& row : list) {
    std::optional<OvSpotterDraft> draft;
    if (row.is_object()) draft = ovReadWhole([&] { return OvSpotterDraft::fromStored(row); });
    if (!draft) {
      logQueueDebug(QStringLiteral("spotter outbox: set aside an unreadable held report"));
      _keepBad(kSendingKey, *text);
      continue;
    }
    // Its filing came back after all (it waits, or was refused) before the run ended.
    if (known(draft->submissionKey)) continue;
    if (draft->expired(now)) {
      _expire(*draft);
      continue;
    }
    // Whether the server took the request is unknown: it goes again with the same key, as
    // after a filing that found no signal.
    _setDelivery(draft->submissionKey, OvOutboxDelivery{}.failed(OvSendFailure::offline, now));
    _waiting.push_back(std::move(*draft));
  }
  return true;
}

// Replaces in place or appends, which keeps one record per key; deliveryOf() relies on that, as it
// returns the first match.
void OvSpotterQueue::_setDelivery(const QString& key, OvOutboxDelivery delivery) {
  for (auto& [k, d] : _delivery) {
    if (k == key) {
      d = std::move(delivery);
      return;
    }
  }
  _delivery.emplace_back(key, std::move(delivery));
}

void OvSpotterQueue::_removeDelivery(const QString& key) {
  std::erase_if(_delivery, [&](const auto& entry) { return entry.first == key; });
}

// A key without a record gets a default one, so callers need no separate case for untried reports.
OvOutboxDelivery OvSpotterQueue::deliveryOf(const QString& submissionKey) const {
  for (const auto& [k, d] : _delivery)
    if (k == submissionKey) return d;
  return {};
}

// The draft must not be a reference into _waiting: the erase comes first and would invalidate it
// before it is copied into the refusal. Nothing is written here, so callers follow up with
// _persist().
void OvSpotterQueue::_expire(const OvSpotterDraft& draft) {
  std::erase_if(_waiting,
                [&](const OvSpotterDraft& d) { return d.submissionKey == draft.submissionKey; });
  _removeDelivery(draft.submissionKey);
  OvOutboxRefusal r;
  r.draft = draft;
  r.message = QStringLiteral(
      "It could not be sent within a day, so it was dropped. A report that old would not be "
      "taken.");
  r.refusedAt = _clock.now();
  r.reason = QStringLiteral("outbox_expired");
  _refusals.push_back(std::move(r));
  logQueueDebug(QStringLiteral("spotter outbox: dropped an expired report"));
}

bool OvSpotterQueue::_write(const QString& key, const ojson& value) {
  OvPrefs& store = _store();
  // A stored value that could not be read is kept aside before it is overwritten.
  if (const auto bad = _bad.find(key); bad != _bad.end()) {
    store.setString(key + QStringLiteral(".bad"), bad->second);
    _bad.erase(bad);
  }
  // An empty list or object removes the key instead of storing "[]", so the next load finds no
  // value and returns early.
  const bool ok = value.empty() ? store.remove(key)
                                : store.setString(key, QString::fromStdString(value.dump()));
  if (!ok) logQueueDebug(QStringLiteral("spotter outbox: could not write ") + key);
  return ok;
}

bool OvSpotterQueue::_writeHeld() {
  ojson held = ojson::array();
  for (const auto& d : _held) held.push_back(d.toStored());
  return _write(kSendingKey, held);
}

void OvSpotterQueue::_persist() {
  // Refusals are written before the waiting list, so a stop between the two writes leaves a
  // freshly refused report in both places, not in neither. Held filings go last for the same
  // reason: an adopted report is stored as waiting before its held entry is cleared, and
  // _adoptHeld() skips keys it already knows.
  ojson refused = ojson::array();
  for (const auto& r : _refusals) refused.push_back(r.toStored());
  _write(kRefusedKey, refused);
  ojson delivery = ojson::object();
  for (const auto& [k, d] : _delivery) delivery[k.toStdString()] = d.toStored();
  _write(kDeliveryKey, delivery);
  ojson waiting = ojson::array();
  for (const auto& d : _waiting) waiting.push_back(d.toStored());
  // Remembers whether the waiting list reached the store; add() returns this to its caller.
  _outboxHeld = _write(kOutboxKey, waiting);
  _writeHeld();
}

void OvSpotterQueue::_scheduleRetry() {
  // The old timer always goes first, and the next due time is worked out afresh from the waiting
  // list, so one timer at most is current.
  if (_retryTimer) {
    _retryTimer->stop();
    _retryTimer->deleteLater();
    _retryTimer = nullptr;
  }
  _retryAt.reset();
  // dispose() relies on this order: the old timer is gone and no new one is made.
  if (_disposed) return;
  std::optional<OvInstant> earliest;
  // The newest try that ended offline: one timer for them all, since a pass stops at the
  // first offline failure and the drafts behind it keep older try times.
  std::optional<OvInstant> offline;
  for (const auto& d : _waiting) {
    const OvOutboxDelivery rec = deliveryOf(d.submissionKey);
    // Stuck reports get no timed try; sendNow() can still send them.
    if (rec.stuck()) continue;
    if (rec.nextTryAt && (!earliest || *rec.nextTryAt < *earliest)) earliest = rec.nextTryAt;
    if (rec.lastFailure == OvSendFailure::offline && rec.lastTriedAt &&
        (!offline || *rec.lastTriedAt > *offline))
      offline = rec.lastTriedAt;
  }
  if (offline) {
    // The earlier of the two times wins: with a server retry due at 12:05 and the offline one at
    // 12:02, the timer is set for 12:02.
    const OvInstant due = *offline + spotterOfflineRetry;
    if (!earliest || due < *earliest) earliest = due;
  }
  if (!earliest) return;
  // A time that was already due when the timer last fired, and is still untried (no token,
  // a send running, or a pass that stopped before it), waits another round instead of
  // firing again at once.
  if (_timedAt && *earliest <= *_timedAt) earliest = *_timedAt + spotterOfflineRetry;
  // An overdue time gives a wait of zero, not a negative one.
  const auto wait = std::max(std::chrono::microseconds(0), *earliest - _clock.now());
  _retryAt = earliest;
  _retryTimer = _clock.createTimer(this);
  _retryTimer->setSingleShot(true);
  // Captured so the handler can tell whether the timer that fired is still the current one; after
  // a reschedule, _retryTimer is a different timer that must keep running.
  OvTimer* timer = _retryTimer;
  connect(_retryTimer, &OvTimer::timeout, this, [this, timer] {
    if (_retryTimer == timer) {
      _retryTimer->deleteLater();
      _retryTimer = nullptr;
      _retryAt.reset();
    }
    // Set before the flush, because the _scheduleRetry() that follows compares due times with it.
    _timedAt = _clock.now();
    ovSpawn(this, _timedFlush());
  });
  // Rounded up, so 1.2 ms becomes 2 ms. Rounding down could fire just before the due time, and
  // _pass() would then skip the report as not yet due.
  _retryTimer->start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

QCoro::Task<void> OvSpotterQueue::_timedFlush() {
  QPointer<OvSpotterQueue> self(this);
  auto flushing = flush();
  co_await std::move(flushing);
  // A pass re-arms the timer as it ends; a flush that ran none leaves that to this.
  if (self && !_retryTimer && !_busy) _scheduleRetry();
}

QCoro::Task<bool> OvSpotterQueue::add(OvSpotterDraft draft, std::optional<OvSendFailure> failure) {
  co_await load();
  const OvInstant now = _clock.now();
  // A report that already carries a queue time keeps it, so adding it again does not restart its
  // age.
  OvSpotterDraft queued = draft.copyWith(draft.queuedAt ? draft.queuedAt : now);
  if (failure) _setDelivery(queued.submissionKey, OvOutboxDelivery{}.failed(*failure, now));
  _waiting.push_back(std::move(queued));
  _persist();
  _scheduleRetry();
  notifyListeners();
  co_return _outboxHeld;
}

QCoro::Task<void> OvSpotterQueue::hold(OvSpotterDraft draft) {
  // Loaded first, so what an earlier run held is taken in before this write replaces it.
  QPointer<OvSpotterQueue> self(this);
  co_await load();
  if (!self) co_return;
  // Stamped like a waiting report, so it ages and expires as one does.
  _held.push_back(draft.copyWith(draft.queuedAt ? draft.queuedAt : _clock.now()));
  // Written at once, not with the next _persist(): the entry is there for a run that ends during
  // the filing.
  _writeHeld();
}

void OvSpotterQueue::release(const QString& submissionKey) {
  // One entry only: two filings of the same report each hold their own.
  const auto it = std::find_if(_held.begin(), _held.end(), [&](const OvSpotterDraft& d) {
    return d.submissionKey == submissionKey;
  });
  if (it == _held.end()) return;
  _held.erase(it);
  _writeHeld();
}

QCoro::Task<void> OvSpotterQueue::_exclusive() {
  // A loop, not a single check: complete() resumes all the waiters, the first to run takes the
  // lock, and the others find it taken and must wait again.
  while (_lock) {
    _Wait wait{_lock};
    co_await wait;
  }
  _lock = std::make_shared<_Completion>();
  _busy = true;
  notifyListeners();
}

void OvSpotterQueue::_release() {
  _busy = false;
  // The member is emptied before complete() is called, so a resumed waiter finds the lock free.
  auto lock = std::move(_lock);
  _lock.reset();
  if (lock) lock->complete();
  // A send may have changed any due time, so the timer is set again here for flush() and sendNow()
  // alike.
  _scheduleRetry();
  notifyListeners();
}

QCoro::Task<int> OvSpotterQueue::flush() {
  // Does not queue behind a running send, unlike sendNow(); the end of that send sets the timer
  // again.
  if (_busy) co_return 0;
  co_await load();
  if (_waiting.empty()) co_return 0;
  const auto token = co_await _token();
  // Busy is asked a second time because another send may have started while the token was awaited.
  if (!token || _busy) co_return 0;
  co_await _exclusive();
  _LockGuard guard(this);
  auto pass = _pass(*token);
  co_return co_await std::move(pass);
}

QCoro::Task<int> OvSpotterQueue::_pass(QString token) {
  int sent = 0;
  // Loops over a copy, since _expire() and _sendOne() erase from _waiting and add() may append
  // during an await. Reports added meanwhile are left for a later pass.
  const std::vector<OvSpotterDraft> drafts = _waiting;
  for (const OvSpotterDraft& draft : drafts) {
    // Read anew for each report, as the sends before it take time and a report may expire or fall
    // due meanwhile.
    const OvInstant now = _clock.now();
    if (draft.expired(now)) {
      _expire(draft);
      continue;
    }
    const OvOutboxDelivery rec = deliveryOf(draft.submissionKey);
    // Skips instead of stopping, so a report that is not due does not hold up those behind it. A
    // due time equal to the present counts as due.
    if (rec.stuck() || (rec.nextTryAt && *rec.nextTryAt > now)) continue;
    auto one = _sendOne(token, draft);
    const OvOutboxSend result = co_await std::move(one);
    if (result == OvOutboxSend::sent) ++sent;
    // No signal or no sign-in would stop the next report too, so the pass ends. A server error or
    // a refusal concerns this report, and the pass goes on.
    if (result == OvOutboxSend::offline || result == OvOutboxSend::signedOut) break;
  }
  // Needed even when nothing was sent, because failed tries have changed the delivery records.
  _persist();
  co_return sent;
}

// Takes its arguments by value, as the draft has to outlast the awaits and its own removal from
// _waiting. It changes memory only; the callers write the result.
QCoro::Task<OvOutboxSend> OvSpotterQueue::_sendOne(QString token, OvSpotterDraft draft) {
  auto filing = _api->file(draft, token);
  const auto answer = co_await std::move(filing);
  if (answer.unreachable) {
    // This branch covers every outcome that leaves the report waiting, server errors and a lost
    // sign-in included. With no kind given it counts as offline.
    const OvSendFailure kind = answer.failure.value_or(OvSendFailure::offline);
    // Builds on the existing record, so the counts carry on from earlier tries.
    _setDelivery(draft.submissionKey,
                 deliveryOf(draft.submissionKey).failed(kind, _clock.now(), answer.retryAfter));
    switch (kind) {
      case OvSendFailure::signedOut:
        co_return OvOutboxSend::signedOut;
      case OvSendFailure::serverError:
        co_return OvOutboxSend::serverError;
      case OvSendFailure::offline:
        co_return OvOutboxSend::offline;
    }
  }
  // The server has answered, so the report stops waiting whether it was taken or refused. This
  // happens before the photo upload, whose outcome does not put the report back in the list.
  std::erase_if(_waiting,
                [&](const OvSpotterDraft& d) { return d.submissionKey == draft.submissionKey; });
  _removeDelivery(draft.submissionKey);
  if (answer.value) {
    if (draft.photoPath) {
      auto attach = _api->attachPhoto(draft, answer.value->ref, token);
      co_await std::move(attach);
    }
    co_return OvOutboxSend::sent;
  }
  OvOutboxRefusal r;
  r.draft = draft;
  r.message = answer.message.value_or(QStringLiteral("The server would not take it."));
  r.reason = answer.reason;
  r.problems = answer.problems;
  r.refusedAt = _clock.now();
  _refusals.push_back(std::move(r));
  co_return OvOutboxSend::refused;
}

// Ignores the due time and the stuck state that _pass() respects, so a report can be tried again
// by hand.
QCoro::Task<OvOutboxSend> OvSpotterQueue::sendNow(QString submissionKey) {
  co_await load();
  const auto token = co_await _token();
  if (!token) co_return OvOutboxSend::signedOut;
  co_await _exclusive();
  _LockGuard guard(this);
  // Looked up only once the lock is held: the send it waited for may have settled this report, and
  // then the answer is gone.
  const auto it = std::find_if(_waiting.begin(), _waiting.end(), [&](const OvSpotterDraft& d) {
    return d.submissionKey == submissionKey;
  });
  if (it == _waiting.end()) co_return OvOutboxSend::gone;
  // Copied, because both _expire() and _sendOne() erase the element the iterator points to.
  const OvSpotterDraft draft = *it;
  if (draft.expired(_clock.now())) {
    _expire(draft);
    _persist();
    // Answered as refused because _expire() has just put a refusal for it in the list.
    co_return OvOutboxSend::refused;
  }
  auto one = _sendOne(*token, draft);
  const OvOutboxSend result = co_await std::move(one);
  _persist();
  co_return result;
}

QCoro::Task<void> OvSpotterQueue::discard(QString submissionKey) {
  co_await load();
  std::vector<OvSpotterDraft> removed;
  std::erase_if(_waiting, [&](const OvSpotterDraft& d) {
    if (d.submissionKey != submissionKey) return false;
    removed.push_back(d);
    return true;
  });
  _removeDelivery(submissionKey);
  _persist();
  _scheduleRetry();
  notifyListeners();
  // Files go only after the list is stored: a stop in between leaves a stray photo, not a stored
  // report whose photo is missing.
  for (const OvSpotterDraft& d : removed) {
    // Only a photo the app captured itself is ours to delete; a picked one is the user's.
    if (!d.photoPath || !d.photoLiveCapture || d.photoPath->isEmpty()) continue;
    QFile file(*d.photoPath);
    if (!file.exists()) continue;
    if (!file.remove())
      logQueueDebug(QStringLiteral("spotter outbox: photo not deleted: ") + file.errorString());
  }
}

QCoro::Task<void> OvSpotterQueue::dismissRefusal(QString submissionKey) {
  co_await load();
  const auto removed = std::erase_if(
      _refusals, [&](const OvOutboxRefusal& r) { return r.draft.submissionKey == submissionKey; });
  // An unknown key causes no write and wakes no listener.
  if (removed == 0) co_return;
  _persist();
  notifyListeners();
}

QCoro::Task<void> OvSpotterQueue::markRefusalSeen(QString submissionKey) {
  co_await load();
  bool changed = false;
  for (auto& r : _refusals) {
    // The check on seen makes a repeated call free of writes and notifications.
    if (r.draft.submissionKey == submissionKey && !r.seen) {
      r = r.withSeen();
      changed = true;
    }
  }
  if (!changed) co_return;
  _persist();
  notifyListeners();
}

QCoro::Task<void> OvSpotterQueue::markStuckNoticed(QString submissionKey) {
  co_await load();
  for (auto& [k, d] : _delivery) {
    if (k == submissionKey && !d.noticed) {
      d = d.withNoticed();
      _persist();
      notifyListeners();
      // Leaves the loop right after notifying: keys are unique, and a listener that changes
      // _delivery would invalidate the iteration.
      co_return;
    }
  }
}

void OvSpotterQueue::dispose() {
  _disposed = true;
  // With _disposed set, this only stops and drops the timer.
  _scheduleRetry();
}

std::vector<OvSpotterDraft> OvSpotterQueue::stuck() const {
  std::vector<OvSpotterDraft> out;
  for (const auto& d : _waiting)
    if (deliveryOf(d.submissionKey).stuck()) out.push_back(d);
  return out;
}

std::vector<OvOutboxRefusal> OvSpotterQueue::unseenRefusals() const {
  std::vector<OvOutboxRefusal> out;
  for (const auto& r : _refusals)
    if (!r.seen) out.push_back(r);
  return out;
}

std::vector<OvSpotterDraft> OvSpotterQueue::unnoticedStuck() const {
  std::vector<OvSpotterDraft> out;
  for (const auto& d : _waiting) {
    const auto rec = deliveryOf(d.submissionKey);
    // failed() copies the noticed flag along with the record, so another failed try does not
    // announce the same report again.
    if (rec.stuck() && !rec.noticed) out.push_back(d);
  }
  return out;
}
