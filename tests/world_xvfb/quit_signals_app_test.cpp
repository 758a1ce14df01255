// The real program on the recorded world's servers (scripts/run hands over to it when their
// addresses are set), Norman saved, with a temp folder of its own and no session runtime
// folder: SIGTERM, SIGINT and SIGHUP each end a running copy with status 0, its tray-icon
// folder and its socket gone and its lock file still naming it; so does SIGTERM while the
// backend is frozen. Each next start runs as the first copy, and the saved place stays.
// (A report the program was sending when SIGTERM came: the outbox walks.)
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/prefs.h"
#include "data/saved_locations.h"
#include "support/program_environment.h"
#include "support/saved_places.h"
#include "support/world_servers.h"
#include "x_windows.h"

namespace quit_signals {

// What of the program's is left in its temp folder: tray-icon folders and sockets.
QStringList leftIn(const QTemporaryDir& tmp) {
  QStringList left = QDir(tmp.path()).entryList({QStringLiteral("orvanta-tray.*")}, QDir::Dirs);
  for (const QString& runtime :
       QDir(tmp.path()).entryList({QStringLiteral("runtime-*")}, QDir::Dirs))
    for (const QString& socket :
         QDir(tmp.filePath(runtime)).entryList({QStringLiteral("orvanta-*")}, QDir::System))
      left << runtime + "/" + socket;
  return left;
}

// The saved places' names as the store holds them.
QStringList savedNames(const QTemporaryDir& home) {
  OvIniPrefs prefs(home.filePath(QStringLiteral("config/orvanta/orvanta.ini")));
  QStringList names;
  const auto text = prefs.getString(SavedLocations::kKey);
  for (const auto& place :
       nlohmann::json::parse(text.value_or(QString()).toStdString(), nullptr, false))
    if (place.is_object() && place.value("name", nlohmann::json()).is_string())
      names << QString::fromStdString(place["name"].get<std::string>());
  return names;
}

}  // namespace quit_signals

TEST(QuitSignalsApp, TermIntAndHupEndARunningCopyCleanly) {
  using namespace quit_signals;
  QTemporaryDir home, tmp;
  ASSERT_TRUE(home.isValid() && tmp.isValid());
  {
    OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
    ASSERT_TRUE(ovPlantPlaces(prefs, {ovNormanPlace()}));
  }
  const QString log = home.filePath("world.log");
  OvWorldServers servers(log);
  const quint16 brokerPort = OvWorldServers::freePort(), backendPort = OvWorldServers::freePort();
  ASSERT_TRUE(brokerPort && backendPort && brokerPort != backendPort);
  servers.plan(brokerPort, backendPort);
  ASSERT_TRUE(servers.startBroker() && servers.startBackend()) << servers.error().toStdString();
  const auto goOn = qScopeGuard([&] { (void)servers.continueBackend(); });
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("TMPDIR"), tmp.path());
  extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString());  // as after su
  const QProcessEnvironment env = servers.programEnvironment(extra);

  struct Case {
    const char* name;
    int signal;
    bool frozen;
  };
  for (const Case& c :
       {Case{"SIGTERM", SIGTERM, false}, Case{"SIGINT", SIGINT, false},
        Case{"SIGHUP", SIGHUP, false}, Case{"SIGTERM, the backend frozen", SIGTERM, true},
        Case{"SIGTERM, once more after the frozen end", SIGTERM, false}}) {
    SCOPED_TRACE(c.name);
    const qsizetype polls = ovReadText(log).count(QStringLiteral("GET /alerts/at"));
    QProcess program;
    ovStartWorld(program, home, log, env);
    const auto stop = qScopeGuard([&] {
      if (program.state() == QProcess::NotRunning) return;
      program.kill();
      program.waitForFinished(5000);
    });
    ASSERT_TRUE(program.waitForStarted());
    // Up as the first copy, with its window, its tray-icon folder and its listener, and
    // asking the world for its place's alerts.
    const auto up = [&] {
      bool shown = false;
      for (const XWindow& w : windowsNamed(QStringLiteral("Orvanta"))) shown |= w.isMainWindow();
      return shown && ovLockHolder(home) == program.processId() && leftIn(tmp).size() == 2 &&
             ovReadText(log).count(QStringLiteral("GET /alerts/at")) > polls;
    };
    ASSERT_TRUE(QTest::qWaitFor(up, 60000))
        << "left: " << leftIn(tmp).join(' ').toStdString()
        << "; said: " << program.readAllStandardError().toStdString();
    if (c.frozen) {
      ASSERT_TRUE(servers.freezeBackend()) << servers.error().toStdString();
    }

    const qint64 pid = program.processId();
    QElapsedTimer took;
    took.start();
    ASSERT_EQ(::kill(pid_t(pid), c.signal), 0);
    ASSERT_TRUE(program.waitForFinished(15000));
    const qint64 ended = took.elapsed();
    const std::string said = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << ended << " ms; " << said;
    EXPECT_EQ(program.exitCode(), 0) << ended << " ms; " << said;
    EXPECT_TRUE(leftIn(tmp).isEmpty()) << leftIn(tmp).join(' ').toStdString();
    // The lock file stays, naming the copy that held it.
    EXPECT_EQ(ovLockHolder(home), pid);
    if (c.frozen) {
      ASSERT_TRUE(servers.continueBackend()) << servers.error().toStdString();
    }
  }
  EXPECT_EQ(savedNames(home), QStringList{QStringLiteral("Norman")});
}
