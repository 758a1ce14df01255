#pragma once
// Stand-in: the spotter hub with its beacon and outbox, and the notice host.

#include <qcoro/qcorotask.h>

#include <QVBoxLayout>
#include <QWidget>

#include "core/notifier.h"

class OvAuth;
class OvDeviceLocation;

class OvSpotterBeacon : public QObject {
  Q_OBJECT
 public:
  OvSpotterBeacon(bool noDesktopShell, QObject* parent)
      : QObject(parent), noDesktopShell(noDesktopShell) {}
  void start() { started = true; }
  // Pauses only without a desktop shell: the tray keeps the app alive otherwise.
  void pause() {
    if (noDesktopShell) paused = true;
  }
  void resume() { paused = false; }
  void dispose() {
    started = false;
    disposed = true;
  }
  bool noDesktopShell;
  bool started = false;
  bool paused = false;
  bool disposed = false;
};

// Until the session lands it holds this counter in place of the real outbox.
class OvSpotterQueueStandIn : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  QCoro::Task<int> flush() {
    ++flushes;
    co_return 0;
  }
  int flushes = 0;
};

class OvSpotterSession : public OvNotifier {
  Q_OBJECT
 public:
  OvSpotterSession(OvAuth* account, OvDeviceLocation* device, bool noDesktopShell,
                   QObject* parent = nullptr)
      : OvNotifier(parent),
        account(account),
        device(device),
        _queue(this),
        _beacon(noDesktopShell, this) {}
  OvSpotterBeacon& beacon() { return _beacon; }
  OvSpotterQueueStandIn& queue() { return _queue; }
  QCoro::Task<void> refresh() {
    ++refreshes;
    co_return;
  }
  OvAuth* account;
  OvDeviceLocation* device;
  int refreshes = 0;

 private:
  OvSpotterQueueStandIn _queue;
  OvSpotterBeacon _beacon;
};

class SpotterNoticeHost : public QWidget {
  Q_OBJECT
 public:
  SpotterNoticeHost(OvSpotterSession* session, QWidget* child, QWidget* parent = nullptr)
      : QWidget(parent), session(session) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
  }
  OvSpotterSession* session;
};

#include "widgets/scope.h"
inline constexpr char kOvSpotterScopeKey[] = "ovSpotterScope";
using OvSpotterScope = OvScope<OvSpotterSession, kOvSpotterScopeKey>;
