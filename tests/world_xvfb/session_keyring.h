#pragma once
// An unlocked keyring on a test's session bus, as a desktop session has: the real program keeps
// its sign-in there without asking for a password. It ends with the bus.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

[[nodiscard]] inline bool ovStartKeyring(const QString& bus, const QTemporaryDir& home) {
  const QString dir = home.filePath(QStringLiteral("keyring"));
  if (!QDir().mkpath(dir + QStringLiteral("/run")) || !QDir().mkpath(dir + QStringLiteral("/data")))
    return false;
  QFile::setPermissions(dir + QStringLiteral("/run"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
  env.insert(QStringLiteral("HOME"), dir);
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
  QProcess daemon;
  daemon.setProcessEnvironment(env);
  daemon.setStandardOutputFile(QProcess::nullDevice());
  daemon.start(QStringLiteral("gnome-keyring-daemon"),
               {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
  if (!daemon.waitForStarted(10000)) return false;
  daemon.write("orvanta-test-password");
  daemon.closeWriteChannel();
  return daemon.waitForFinished(20000) && daemon.exitCode() == 0;
}
