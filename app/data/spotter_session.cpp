/*
 * Asks for an access token before each action that needs an account, calls the API client with it,
 * and hands a report that cannot be delivered to the outbox. A change of account leads to
 * refresh(), which stores the standing and then starts an outbox pass and the load of the event
 * type order. Changes in the outbox and in the session leave through _notify(), and each notice
 * also makes the beacon decide again. Coroutines that use members after a wait hold a QPointer to
 * the session and test it first, because the session may be destroyed while they are suspended.
 */
#include "data/spotter_session.h"

#include <qcoro/qcorosignal.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/log.h"
#include "core/spawn.h"
#include "data/auth.h"
#include "data/device_location.h"
#include "models/report_form.h"
#include "platform/file_selector.h"
#include "platform/plugin_await.h"

namespace {
const QString kNotSignedIn = QStringLiteral(
    "You are not signed in. Your report is saved and will go as soon as you sign in.");

QString savedSentence(OvSendFailure failure) {
  switch (failure) {
    case OvSendFailure::offline:
      return QStringLiteral(
          "No signal. Your report is saved and will send itself when you are back online.");
    case OvSendFailure::serverError:
      return QStringLiteral(
          "The server could not take it just now. Your report is saved in the outbox and will be "
          "sent again in a minute.");
    case OvSendFailure::signedOut:
      return kNotSignedIn;
  }
  // Reached only by a value outside the enumerators. With no default label, the compiler can warn
  // when a new failure kind has no sentence.
  return kNotSignedIn;
}

// The outbox could not be written: the report lives only as long as the program.
const QString kNotKept = QStringLiteral(
    "Your report could not be saved on this device. Keep Orvanta open until it sends.");
const QString kNotKeptSignIn = QStringLiteral(
    "Your report could not be saved on this device. Keep Orvanta open and sign in to send it.");

// No failure means filing was never tried for want of a token, so it reads like signedOut. Whether
// the report was kept is decided first: offline and not kept gives kNotKept, offline and kept
// gives the "No signal" sentence.
QString queuedSentence(std::optional<OvSendFailure> failure, bool kept) {
  const bool signIn = !failure || *failure == OvSendFailure::signedOut;
  if (!kept) return signIn ? kNotKeptSignIn : kNotKept;
  return failure ? savedSentence(*failure) : kNotSignedIn;
}

const QString kNotTaken = QStringLiteral("The server would not take that report.");

// The server's words as a sentence: a bare phrase ("Not Found") is framed by the refusal.
QString refusalSentence(const std::optional<QString>& message) {
  const QString words = message.value_or(QString()).trimmed();
  // A missing message and one of blanks only both end here.
  if (words.isEmpty()) return kNotTaken;
  if (words.endsWith(u'.') || words.endsWith(u'!') || words.endsWith(u'?')) return words;
  // The full stop of kNotTaken is cut off before the words are joined on: "Not Found" becomes "The
  // server would not take that report: Not Found."
  return kNotTaken.chopped(1) + QStringLiteral(": ") + words + u'.';
}

// Being a coroutine, it delivers the throw for a null selector to whoever awaits the task, not to
// the code that creates it.
QCoro::Task<std::optional<QString>> pickWith(OvFileSelector* selector) {
  if (!selector) throw std::runtime_error("no file selector on this platform");
  const std::vector<OvFileTypeGroup> types{
      {QStringLiteral("JPEG photos"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}}};
  auto choosing = ovPluginCall<std::optional<QString>>([&](auto done) {
    selector->openFile(types, ovPhotoFolder(), QStringLiteral("Choose"), std::move(done));
  });
  co_return co_await std::move(choosing);
}
}  // namespace

QString ovPhotoFolder() {
  // The standard location is named even when the folder was never made.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

// The picker holds the bare pointer, so the selector must live as long as the picker is used. Null
// is accepted here and fails at each pick.
OvImagePicker ovFileSelectorPicker(OvFileSelector* selector) {
  return [selector] { return pickWith(selector); };
}

// One popularity load, shared by every caller while it runs.
struct OvSpotterSession::_TypeOrderLoad {
  // Lets a caller that comes after the end skip the wait, since the notice of `done` is not
  // repeated.
  bool finished = false;
  OvNotifier done;
};

// The order matters: the outbox takes the client, and the beacon takes the client and reads the
// standing through callbacks. Those callbacks hold a QPointer, so they yield nothing once the
// session is gone.
OvSpotterSession::OvSpotterSession(OvAuth* auth, OvDeviceLocation* device, bool pauseWhenHidden,
                                   OvSpotterSessionParts parts, QObject* parent)
    : OvNotifier(parent),
      _auth(auth),
      _device(device),
      _clock(parts.clock ? *parts.clock : OvClock::system()) {
  // 1. The client and the picker.
  _api = new OvSpotterApi(parts.apiBase, _clock, this);
  _picker = parts.picker ? std::move(parts.picker) : ovFileSelectorPicker(nullptr);
  // 2. The outbox, whose changes are the session's.
  _queue = new OvSpotterQueue(_api, auth, _clock, parts.prefs, this);
  _ownsQueue = true;
  _queueListener = _queue->addListener(this, [this] { _notify(); });
  // 3. The account.
  if (auth) _authListener = auth->addListener(this, [this] { _onAuthChanged(); });
  // 4. The beacon.
  QPointer<OvSpotterSession> self(this);
  _beacon = new OvSpotterBeacon(
      auth, parts.beaconFix ? std::move(*parts.beaconFix) : OvBeaconFix::of(device), _api,
      [self]() -> std::shared_ptr<const OvSpotterStanding> {
        return self ? self->_standing : nullptr;
      },
      [self]() -> QCoro::Task<void> {
        if (self) co_await self->refresh();
      },
      parts.beaconInterval, pauseWhenHidden, _clock, this);
  // 5. Every change of the session re-decides the beacon.
  addListener(_beacon, [b = _beacon] { b->reconcile(); });
}

OvSpotterSession::~OvSpotterSession() = default;

// After dispose() a coroutine that is still running may change state, but listeners no longer hear
// of it.
void OvSpotterSession::_notify() {
  if (!_disposed) notifyListeners();
}

bool OvSpotterSession::_signedIn() const { return _auth && _auth->signedIn(); }

QCoro::Task<std::optional<QString>> OvSpotterSession::_token() {
  if (!_auth) co_return std::nullopt;
  co_return co_await _auth->accessToken();
}

void OvSpotterSession::_onAuthChanged() {
  if (_disposed) return;
  if (!_signedIn()) {
    _standing.reset();
    _notify();
    return;
  }
  ovSpawn(this, refresh());
}

// Only one load runs at a time; a call made meanwhile returns at once without waiting for it.
QCoro::Task<void> OvSpotterSession::refresh() {
  if (!_signedIn()) {
    _standing.reset();
    _notify();
    co_return;
  }
  if (_loading) co_return;
  _loading = true;
  _notify();
  QPointer<OvSpotterSession> self(this);
  std::optional<QString> token;
  std::optional<OvSpotterStanding> loaded;
  try {
    token = co_await _token();
    if (self && token) loaded = co_await _api->standing(*token);
  } catch (...) {
    // The flag must be cleared before the exception goes on, or every later refresh while signed
    // in would return at the _loading test.
    if (self) {
      _loading = false;
      _notify();
    }
    throw;
  }
  if (!self) co_return;
  // A load that brought nothing keeps the previous standing. A new record is made instead of
  // changing the old one, so whoever still holds the old one sees it unchanged.
  if (loaded) _standing = std::make_shared<const OvSpotterStanding>(std::move(*loaded));
  _loading = false;
  _notify();
  if (!token) co_return;
  // Both are spawned, so whoever awaits refresh() does not wait for the outbox or the type order.
  ovSpawn(this, _queue->flush());
  ovSpawn(this, loadTypeOrder());
}

QCoro::Task<void> OvSpotterSession::loadTypeOrder() {
  if (_typeOrder) co_return;
  // After a failure at 12:00:00, a call at 12:09:59 returns without asking and one at 12:10:00
  // asks again (600 seconds).
  if (_typeOrderFailedAt && _clock.now() - *_typeOrderFailedAt < kTypeOrderBackOff) co_return;
  std::shared_ptr<_TypeOrderLoad> run = _typeOrderRequest;
  if (!run) {
    run = std::make_shared<_TypeOrderLoad>();
    // Stored before the run starts: a run that ends at once clears this member, and storing it
    // afterwards would leave a finished run in place.
    _typeOrderRequest = run;
    ovSpawn(this, _runTypeOrder(run));
  }
  if (!run->finished) co_await qCoro(&run->done, &OvNotifier::changed);
}

QCoro::Task<void> OvSpotterSession::_runTypeOrder(std::shared_ptr<_TypeOrderLoad> run) {
  QPointer<OvSpotterSession> self(this);
  try {
    const std::optional<QStringList> slugs = co_await _api->eventTypePopularity();
    if (self) {
      // A missing or empty list counts as a failed load and starts the back-off, so an empty order
      // is never stored.
      if (slugs && !slugs->isEmpty()) {
        _typeOrder = ovOrderedBy(*slugs);
        _notify();
      } else {
        _typeOrderFailedAt = _clock.now();
      }
    }
  } catch (const std::exception& e) {
    qCDebug(lcOvSpotter).noquote()
        << QStringLiteral("spotter type order not applied: ") + QString::fromUtf8(e.what());
    if (self) _typeOrderFailedAt = _clock.now();
  }
  if (self && _typeOrderRequest == run) _typeOrderRequest.reset();
  // Set before the notice and outside the test of `self`, so waiters are let go even when the
  // session is gone; loadTypeOrder() touches no member after its wait.
  run->finished = true;
  run->done.notifyListeners();
}

bool OvSpotterSession::mayOffer() const {
  if (!_signedIn()) return false;
  // A standing not loaded yet counts as permission; a user who may not submit is then told by the
  // server's answer to the filing.
  if (!_standing) return true;
  return _standing->canSubmit;
}

QCoro::Task<OvFileOutcome> OvSpotterSession::file(OvSpotterDraft draft) {
  QPointer<OvSpotterSession> self(this);
  OvFileOutcome out;
  // Kept in the outbox's store from the moment it goes, before anything is waited for (a
  // token due for refresh goes over the network): a quit or a crash before the answer
  // leaves it for the next start. Only an answer, or the waiting list, lets go of it; a hold
  // the store could not take does not stop the filing.
  const QString key = draft.submissionKey;
  co_await _queue->load();
  if (!self) co_return out;
  co_await _queue->hold(draft);
  if (!self) co_return out;
  const std::optional<QString> token = co_await _token();
  if (!self) co_return out;
  if (!token) {
    // The report joins the waiting list before its hold is released, so it is in one of the two
    // throughout. The release uses the copied key because the draft has been moved away.
    const bool kept = co_await _queue->add(std::move(draft));
    if (!self) co_return out;
    _queue->release(key);
    out.message = queuedSentence(std::nullopt, kept);
    out.queued = true;
    co_return out;
  }
  const OvSpotterResult<OvFiledReport> result = co_await _api->file(draft, *token);
  if (!self) co_return out;
  if (result.unreachable) {
    // An unreachable result that names no failure is treated as a lost connection.
    const OvSendFailure failure = result.failure.value_or(OvSendFailure::offline);
    const bool kept = co_await _queue->add(std::move(draft), failure);
    if (!self) co_return out;
    _queue->release(key);
    out.message = queuedSentence(failure, kept);
    out.queued = true;
    co_return out;
  }
  _queue->release(key);
  if (!result.value) {
    // A refusal over certification suggests the stored standing is out of date, so it is loaded
    // again. A refused report does not go to the outbox; the caller gets the reason and the
    // problems.
    if (result.certificationRefused()) ovSpawn(this, refresh());
    out.message = refusalSentence(result.message);
    out.reason = result.reason;
    out.problems = result.problems;
    co_return out;
  }
  out.filed = *result.value;
  // The report is already filed here, so a failed photo changes only the photo fields of the
  // outcome. The draft is still whole, as it is moved only on paths that return earlier.
  if (draft.photoPath) {
    const OvSpotterResult<QString> photo =
        co_await _api->attachPhoto(draft, out.filed->ref, *token);
    out.photo = photo.value         ? OvPhotoOutcome::attached
                : photo.unreachable ? OvPhotoOutcome::failed
                                    : OvPhotoOutcome::refused;
    out.photoServerFault = photo.failure == OvSendFailure::serverError;
    if (!self) co_return out;
  }
  // A filing has just gone through, so the waiting reports get their chance now, without delaying
  // this result.
  ovSpawn(this, _queue->flush());
  co_return out;
}

QCoro::Task<OvSpotterResult<std::vector<OvDirectoryEntry>>> OvSpotterSession::directory(
    QString text) {
  using Result = OvSpotterResult<std::vector<OvDirectoryEntry>>;
  QPointer<OvSpotterSession> self(this);
  const std::optional<QString> token = co_await _token();
  // No token is a refusal with a sentence for the user, while a session that went away during the
  // wait counts as unreachable.
  if (!token) co_return Result::refused(QStringLiteral("Sign in to search the directory."));
  if (!self) co_return Result::unreachableBy();
  co_return co_await _api->directory(text, *token);
}

QCoro::Task<OvSpotterResult<std::vector<OvRosterEntry>>> OvSpotterSession::roster(
    long long organisationId, QString text) {
  using Result = OvSpotterResult<std::vector<OvRosterEntry>>;
  QPointer<OvSpotterSession> self(this);
  const std::optional<QString> token = co_await _token();
  if (!token) co_return Result::refused(QStringLiteral("Sign in to search the roster."));
  if (!self) co_return Result::unreachableBy();
  co_return co_await _api->roster(organisationId, text, *token);
}

QCoro::Task<std::optional<OvSpotterPhoto>> OvSpotterSession::pickSent() {
  QPointer<OvSpotterSession> self(this);
  std::optional<QString> path;
  try {
    auto picking = _picker();
    path = co_await std::move(picking);
  } catch (const std::exception& e) {
    qCDebug(lcOvSpotter).noquote()
        << QStringLiteral("spotter gallery pick failed: ") + QString::fromUtf8(e.what());
    // To the caller a failed pick looks the same as a cancelled one; only the log tells them
    // apart.
    co_return std::nullopt;
  }
  if (!path || path->isEmpty() || !self) co_return std::nullopt;
  OvSpotterPhoto photo;
  photo.path = *path;
  const QDateTime modified = QFileInfo(*path).lastModified();
  // The file's modification time serves as the capture time, and the current time does when the
  // file gives none.
  photo.capturedAt = modified.isValid() ? ovFromDateTime(modified) : _clock.now();
  co_return photo;
}

QCoro::Task<OvSpotterFix> OvSpotterSession::fix() {
  OvSpotterFix out;
  if (!_device) co_return out;
  // A copy in the coroutine's own frame, so nothing after the wait reads the session.
  QPointer<OvDeviceLocation> device = _device;
  out.point = co_await device->current();
  // Accuracy is read only along with a point, so a fix without a point carries none from the
  // device.
  if (out.point && device) out.accuracyM = device->accuracyM();
  co_return out;
}

void OvSpotterSession::dispose() {
  if (_disposed) return;
  // The listeners go first, so whatever the outbox reports while it is disposed does not come back
  // to the session.
  disconnect(_authListener);
  disconnect(_queueListener);
  if (_ownsQueue) _queue->dispose();
  _disposed = true;
}

