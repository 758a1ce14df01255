#pragma once
// A desktop notification service for tests, served over D-Bus on a private bus.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Records Notify and CloseNotification; the test emits ActionInvoked as a user's click.
class RecordingNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Posted {
    uint id;
    QString app, summary, body;
    QStringList actions;
  };
  QList<Posted> posted;
  QList<uint> closed;

 public slots:
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    const uint id = uint(posted.size() + 1);
    posted.append({id, app, summary, body, actions});
    return id;
  }
  void CloseNotification(uint id) {
    closed << id;
    emit NotificationClosed(id, 3);
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("recording");
  }

 signals:
  void NotificationClosed(uint id, uint reason);
  void ActionInvoked(uint id, const QString& actionKey);
};
