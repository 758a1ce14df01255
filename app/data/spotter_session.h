#pragma once
// OvSpotterSession: the hub of spotter reporting for the whole app. It follows the account,
// holds the user's spotter standing, files reports (falling back to the outbox), searches
// the directory and rosters, picks a photo file, reads the device's fix and loads the
// popularity order of the event kinds. It owns the spotter client, the outbox and the
// position beacon. Views reach it through OvSpotterScope.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/clock.h"
#include "core/notifier.h"
#include "core/geodesy.h"
#include "data/spotter_api.h"
#include "data/spotter_beacon.h"
#include "data/spotter_queue.h"
#include "models/event_type.h"
#include "models/notes_check.h"
#include "models/spotter_filing.h"
#include "models/spotter_draft.h"

class OvAuth;
class OvDeviceLocation;
class OvFileSelector;
class OvPrefs;

// Picks one image file: its path, or none when cancelled; throws when the picker fails.
using OvImagePicker = std::function<QCoro::Task<std::optional<QString>>()>;

// The system's file dialog of the file selector plugin, offering JPEG files only (the
// upload is sent as a JPEG), opened in ovPhotoFolder(). Without a plugin every pick fails.
OvImagePicker ovFileSelectorPicker(OvFileSelector* selector);

// Where the photo dialog starts: the user's pictures folder, or the home folder when there
// is none.
QString ovPhotoFolder();

// What tests (and the root) hand in besides the account and the device location.
struct OvSpotterSessionParts {
  QString apiBase;                       // empty: the configured backend
  OvClock* clock = nullptr;              // null: the system clock
  OvPrefs* prefs = nullptr;              // the outbox's store; null: the process's
  OvImagePicker picker;                  // null: the system dialog through no plugin (fails)
  std::optional<OvBeaconFix> beaconFix;  // none: read from the device location
  std::chrono::milliseconds beaconInterval{60'000};
};

class OvSpotterSession : public OvNotifier {
  Q_OBJECT
 public:
  // The popularity order is not asked again sooner than this after a failed load.
  static constexpr std::chrono::seconds kTypeOrderBackOff{600};

  // `auth` and `device` must outlive the session; `device` may be null (no position).
  // `pauseWhenHidden`: true only when the app runs without its desktop shell.
  OvSpotterSession(OvAuth* auth, OvDeviceLocation* device, bool pauseWhenHidden,
                   OvSpotterSessionParts parts = {}, QObject* parent = nullptr);
  ~OvSpotterSession() override;

  OvSpotterApi& api() { return *_api; }
  OvSpotterQueue& queue() { return *_queue; }
  OvSpotterBeacon& beacon() { return *_beacon; }
  // The clock the session runs on; the wizards it files for take it too.
  OvClock& clock() const { return _clock; }

  // The last loaded standing: a new record for every successful reload.
  std::shared_ptr<const OvSpotterStanding> standing() const { return _standing; }
  bool loading() const { return _loading; }
  const std::optional<std::vector<OvEventType>>& typeOrder() const { return _typeOrder; }
  std::optional<OvInstant> typeOrderFailedAt() const { return _typeOrderFailedAt; }

  QCoro::Task<void> refresh();
  QCoro::Task<void> loadTypeOrder();
  bool mayOffer() const;
  QCoro::Task<OvFileOutcome> file(OvSpotterDraft draft);
  QCoro::Task<OvSpotterResult<std::vector<OvDirectoryEntry>>> directory(QString text);
  QCoro::Task<OvSpotterResult<std::vector<OvRosterEntry>>> roster(long long organisationId,
                                                                  QString text);
  QCoro::Task<std::optional<OvSpotterPhoto>> pickSent();
  QCoro::Task<OvSpotterFix> fix();
  void dispose();
  bool disposed() const { return _disposed; }

 private:
  struct _TypeOrderLoad;
  void _onAuthChanged();
  void _notify();
  bool _signedIn() const;
  QCoro::Task<std::optional<QString>> _token();
  QCoro::Task<void> _runTypeOrder(std::shared_ptr<_TypeOrderLoad> run);

  QPointer<OvAuth> _auth;
  QPointer<OvDeviceLocation> _device;
  OvClock& _clock;
  OvSpotterApi* _api;
  OvImagePicker _picker;
  OvSpotterQueue* _queue;
  bool _ownsQueue = false;
  OvSpotterBeacon* _beacon;
  std::shared_ptr<const OvSpotterStanding> _standing;
  bool _loading = false;
  std::optional<std::vector<OvEventType>> _typeOrder;
  std::optional<OvInstant> _typeOrderFailedAt;
  std::shared_ptr<_TypeOrderLoad> _typeOrderRequest;
  QMetaObject::Connection _authListener, _queueListener;
  bool _disposed = false;
};

