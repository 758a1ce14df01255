#pragma once
// Desktop notification plugin: the freedesktop notification service over D-Bus
// when the session has one, otherwise the tray icon's balloon.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <vector>

#include "platform/local_notifier.h"

class QtTrayManager;

class QtLocalNotifier : public QObject, public OvLocalNotifier {
  Q_OBJECT
 public:
  explicit QtLocalNotifier(QtTrayManager* tray,
                           QDBusConnection bus = QDBusConnection::sessionBus());

  OvPluginStatus setup(const QString& appName, const QString& shortcutPolicy) override;
  void notify(const OvLocalNotification& notification,
              std::function<void(OvPluginStatus)> done) override;
  void close(const QString& identifier) override;
  void addListener(OvLocalNotifierListener* listener) override;
  void removeListener(OvLocalNotifierListener* listener) override;

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  bool serviceAvailable() const;
  void notifyByBalloon(const OvLocalNotification& n,
                       const std::function<void(OvPluginStatus)>& done);
  template <class F>
  void emitEvent(F&& call);

  QtTrayManager* _tray;
  QDBusConnection _bus;
  QString _appName = QStringLiteral("Orvanta");
  bool _connected = false;
  QHash<uint, QString> _identifierById;  // D-Bus id -> our identifier
  QHash<QString, uint> _idByIdentifier;
  QString _balloonIdentifier;  // the balloon shows one message at a time
  std::vector<OvLocalNotifierListener*> _listeners;
};
