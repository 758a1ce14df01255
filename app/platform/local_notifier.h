#pragma once
// The desktop notification plugin: posts notifications addressed by an
// identifier and reports their clicks and closes.

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/plugin_registry.h"

struct OvLocalNotification {
  QString identifier;
  QString title;
  QString subtitle;
  QString body;
  bool silent = false;
  QStringList actions;  // button labels, in order
};

class OvLocalNotifierListener {
 public:
  virtual ~OvLocalNotifierListener() = default;
  virtual void onNotificationClick(const QString& identifier) { (void)identifier; }
  virtual void onNotificationClickAction(const QString& identifier, int actionIndex) {
    (void)identifier;
    (void)actionIndex;
  }
  virtual void onNotificationClose(const QString& identifier, const QString& reason) {
    (void)identifier;
    (void)reason;
  }
};

class OvLocalNotifier : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "local_notifier";
  std::string channel() const override { return kChannel; }

  virtual OvPluginStatus setup(const QString& appName, const QString& shortcutPolicy) = 0;
  // `done` runs once the desktop has taken the notification, or with the failure.
  virtual void notify(const OvLocalNotification& notification,
                      std::function<void(OvPluginStatus)> done) = 0;
  // Closes the notification; its events stop as well.
  virtual void close(const QString& identifier) = 0;

  virtual void addListener(OvLocalNotifierListener* listener) = 0;
  virtual void removeListener(OvLocalNotifierListener* listener) = 0;
};
