// The host program with a stand-in app library: what the app receives, the
// window it opens, and how the run ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// An exit code of -1 means the run could not be set up or timed out, and -2 that the host crashed.
// Neither equals the 0 or 1 the tests expect, so a broken setup cannot pass for a result.
struct HostRun {
  int exitCode = -1;
  QByteArray stderrText;
  QList<QByteArray> report;

  // Returns the rest of the first line starting with the key and a space. A missing key gives an
  // empty value.
  QByteArray value(const QByteArray& key) const {
    for (const QByteArray& l : report)
      if (l.startsWith(key + " ")) return l.mid(key.size() + 1);
    return {};
  }
};

// Copies the host beside a data folder holding the probe library and runs it.
HostRun runHost(const QStringList& args, const QMap<QString, QString>& env = {}) {
  // The folder is deleted on return, so the report is read into run before that.
  QTemporaryDir dir;
  HostRun run;
  const QString exe = dir.filePath("orvanta");
  if (!QFile::copy(QStringLiteral(ORVANTA_BINARY_DIR) + "/orvanta", exe)) return run;
  QDir(dir.path()).mkdir("data");
  if (!QFile::copy(QStringLiteral(ORVANTA_BINARY_DIR) + "/host_probe/libhost_probe_app.so",
                   dir.filePath("data/libapp.so")))
    return run;
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("QT_QPA_PLATFORM", "xcb");
  e.insert("ORVANTA_PROBE_OUT", dir.filePath("report.txt"));
  // Inserted last, so a test's own settings win over the inherited environment.
  for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
  p.setProcessEnvironment(e);
  p.start(exe, args);
  // A host that hangs is killed and keeps the exit code -1.
  if (!p.waitForFinished(60000)) {
    p.kill();
    return run;
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  run.stderrText = p.readAllStandardError();
  QFile report(dir.filePath("report.txt"));
  if (report.open(QIODevice::ReadOnly)) run.report = report.readAll().split('\n');
  return run;
}

}  // namespace

TEST(HostProgram, PassesArgumentsUnchangedAndEndsWithZeroWhenTheWindowGoes) {
  const QString words = QStringLiteral("two wörds: Zürich ñ");
  const HostRun run = runHost({"--flag", words});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText.constData();
  QList<QByteArray> args;
  // Arguments are reported in hex, so spaces and non-ASCII bytes pass through the line format
  // unharmed.
  for (const QByteArray& l : run.report)
    if (l.startsWith("arg ")) args << QByteArray::fromHex(l.mid(4));
  EXPECT_EQ(args, (QList<QByteArray>{"--flag", words.toUtf8()}));
  EXPECT_EQ(run.value("channels"),
            "file_selector firebase_core secure_storage time_zone geolocation local_notifier "
            "screen_info tray_manager window_manager");
  EXPECT_EQ(run.value("title"), "Orvanta");
}

TEST(HostProgram, OpensHiddenAtTheScaledOriginAndSizeAndShowsAfterTheFirstFrame) {
  const HostRun run = runHost({}, {{"QT_SCALE_FACTOR", "1.5"}});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText.constData();
  // The logical 10,10,1280,720 times 1.5.
  EXPECT_EQ(run.value("geometry"), "15,15,1920,1080");
  EXPECT_EQ(run.value("visible-at-entry"), "0");
  EXPECT_EQ(run.value("visible-before-frame"), "0");
  EXPECT_EQ(run.value("visible-after-frame"), "1");
}

TEST(HostProgram, UnscaledWindowOpensAtTheLogicalGeometry) {
  // The factor is set to 1 explicitly, so one inherited from the environment cannot change the
  // result.
  const HostRun run = runHost({}, {{"QT_SCALE_FACTOR", "1"}});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText.constData();
  EXPECT_EQ(run.value("geometry"), "10,10,1280,720");
}

TEST(HostProgram, EndsWithOneWhenTheAppRefusesToStart) {
  // Here the library is present and loads, but the app in it refuses; the outcome matches that of
  // a missing library.
  const HostRun run = runHost({}, {{"ORVANTA_PROBE_MODE", "fail"}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.stderrText.contains("Failed to create view controller."));
}
