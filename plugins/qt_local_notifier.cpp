/*
 * Shows notifications through the D-Bus notification service and turns its signals back into
 * listener calls. The service names a notification by number while the app uses its own string
 * identifiers, so two hashes map each way; they are filled when the Notify reply arrives and
 * emptied on close. If the service is neither running nor startable, the message goes to the tray
 * icon's balloon, which needs an icon already on show. Listener events pass through emitEvent,
 * which tolerates changes to the list during a call.
 */
#include "qt_local_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>

#include "qt_tray_manager.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Maps the numeric reason of the NotificationClosed signal to the text listeners get: 2 becomes
// "userCanceled", and a number outside 1 to 3 becomes "unknown".
QString closeReason(uint reason) {
  switch (reason) {
    case 1:
      return QStringLiteral("timedOut");
    case 2:
      return QStringLiteral("userCanceled");
    case 3:
      return QStringLiteral("closedByApp");
    default:
      return QStringLiteral("unknown");
  }
}
}  // namespace

QtLocalNotifier::QtLocalNotifier(QtTrayManager* tray, QDBusConnection bus)
    : _tray(tray), _bus(std::move(bus)) {}

OvPluginStatus QtLocalNotifier::setup(const QString& appName, const QString&) {
  // The shortcut policy is a Windows start-menu matter; nothing to do here.
  if (!appName.isEmpty()) _appName = appName;
  // Guarded by the flag because notify also calls setup; subscribing twice would deliver each
  // signal twice.
  if (!_connected && _bus.isConnected()) {
    _bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
    _connected = true;
  }
  return OvPluginStatus::success();
}

// A service that is not running yet still counts when D-Bus can start it on the first call, hence
// the second lookup among the activatable names. Both lookups wait for the bus to answer.
bool QtLocalNotifier::serviceAvailable() const {
  if (!_bus.isConnected() || !_bus.interface()) return false;
  if (_bus.interface()->isServiceRegistered(kService)) return true;
  const QDBusReply<QStringList> activatable =
      _bus.interface()->call(QStringLiteral("ListActivatableNames"));
  return activatable.isValid() && activatable.value().contains(kService);
}

void QtLocalNotifier::notify(const OvLocalNotification& n,
                             std::function<void(OvPluginStatus)> done) {
  // Calling an empty std::function throws, so a missing callback is replaced by one that does
  // nothing.
  if (!done) done = [](OvPluginStatus) {};
  if (!serviceAvailable()) {
    notifyByBalloon(n, done);
    return;
  }
  if (!_connected) setup(_appName, {});
  // "default" is the click on the notification itself; buttons follow by index.
  QStringList actions{QStringLiteral("default"), QString()};
  // The list alternates key and label. Two buttons "Open" and "Later" give default, "", 0, Open,
  // 1, Later; onActionInvoked turns the key "1" back into index 1.
  for (int i = 0; i < n.actions.size(); ++i) actions << QString::number(i) << n.actions[i];
  QVariantMap hints;
  if (n.silent) hints.insert(QStringLiteral("suppress-sound"), true);
  const QString body = n.subtitle.isEmpty() ? n.body : n.subtitle + "\n" + n.body;
  // Showing an identifier that is still known replaces its notification in place; 0 asks the
  // service for a new one.
  const uint replaces = _idByIdentifier.value(n.identifier, 0);
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The body is escaped because services may read markup in it, so "a < b" must travel as "a &lt;
  // b". The final -1 leaves the display time to the service.
  call << _appName << replaces << QString() << n.title << body.toHtmlEscaped() << actions << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
  // Copied because the reply comes after notify has returned, when the caller's notification may
  // be gone.
  const QString identifier = n.identifier;
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, identifier, done](QDBusPendingCallWatcher*) {
            watcher->deleteLater();
            QDBusPendingReply<uint> reply = *watcher;
            if (reply.isError()) {
              done(OvPluginStatus::failure(reply.error().message()));
              return;
            }
            // Only now is the number known, so close finds nothing to close for a new identifier
            // until this reply has been handled.
            const uint id = reply.value();
            _identifierById.insert(id, identifier);
            _idByIdentifier.insert(identifier, id);
            done(OvPluginStatus::success());
          });
}

void QtLocalNotifier::notifyByBalloon(const OvLocalNotification& n,
                                      const std::function<void(OvPluginStatus)>& done) {
  QSystemTrayIcon* icon = _tray ? _tray->icon() : nullptr;
  // A balloon needs an icon that is really on show: the tray manager may hold one that only has a
  // tooltip so far.
  if (!icon || !icon->isVisible() || !QSystemTrayIcon::supportsMessages()) {
    done(OvPluginStatus::failure(QStringLiteral("no desktop notification service")));
    return;
  }
  if (_balloonIdentifier.isEmpty()) {
    connect(icon, &QSystemTrayIcon::messageClicked, this, [this] {
      if (_balloonIdentifier.isEmpty()) return;
      const QString id = _balloonIdentifier;
      emitEvent([&id](OvLocalNotifierListener* l) { l->onNotificationClick(id); });
    });
  }
  _balloonIdentifier = n.identifier;
  const QString body = n.subtitle.isEmpty() ? n.body : n.subtitle + "\n" + n.body;
  icon->showMessage(n.title, body, QSystemTrayIcon::Warning);
  done(OvPluginStatus::success());
}

void QtLocalNotifier::close(const QString& identifier) {
  if (identifier == _balloonIdentifier) _balloonIdentifier.clear();
  const auto it = _idByIdentifier.find(identifier);
  if (it == _idByIdentifier.end()) return;
  const uint id = it.value();
  // Both entries go before the request is sent. The NotificationClosed signal that follows then
  // finds no identifier, so listeners hear nothing about a close made here.
  _idByIdentifier.erase(it);
  _identifierById.remove(id);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("CloseNotification"));
  call << id;
  _bus.asyncCall(call);
}

void QtLocalNotifier::onActionInvoked(uint id, const QString& actionKey) {
  const QString identifier = _identifierById.value(id);
  // The service broadcasts its signals for other programs' notifications too; an unknown number is
  // dropped here.
  if (identifier.isEmpty()) return;
  if (actionKey == QLatin1String("default")) {
    emitEvent([&](OvLocalNotifierListener* l) { l->onNotificationClick(identifier); });
    return;
  }
  bool ok = false;
  const int index = actionKey.toInt(&ok);
  if (ok)
    emitEvent([&](OvLocalNotifierListener* l) { l->onNotificationClickAction(identifier, index); });
}

void QtLocalNotifier::onNotificationClosed(uint id, uint reason) {
  // take removes the entry while reading it, so a repeated signal for the same number ends at the
  // next line.
  const QString identifier = _identifierById.take(id);
  if (identifier.isEmpty()) return;
  _idByIdentifier.remove(identifier);
  emitEvent(
      [&](OvLocalNotifierListener* l) { l->onNotificationClose(identifier, closeReason(reason)); });
}

void QtLocalNotifier::addListener(OvLocalNotifierListener* listener) {
  if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
    _listeners.push_back(listener);
}

void QtLocalNotifier::removeListener(OvLocalNotifierListener* listener) {
  std::erase(_listeners, listener);
}

template <class F>
void QtLocalNotifier::emitEvent(F&& call) {
  // Iterates over a copy so that listeners may add or remove themselves during the call. The
  // lookup in the live list skips one removed meanwhile; one added meanwhile waits for the next
  // event.
  const auto listeners = _listeners;
  for (auto* l : listeners)
    if (std::find(_listeners.begin(), _listeners.end(), l) != _listeners.end()) call(l);
}
