#pragma once
// The environment the real program is started in by the tests that run it under X: no
// ORVANTA_* setting of the caller's, and the user's folders inside the test's own home.
#include <QLatin1String>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/program_screen.h"

inline QProcessEnvironment ovProgramEnvironment(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& key : env.keys())
    if (key.startsWith(QLatin1String("ORVANTA_"))) env.remove(key);
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("XDG_DATA_HOME", home.filePath("data"));
  env.insert("XDG_CACHE_HOME", home.filePath("cache"));
  env.insert("QT_QPA_PLATFORM", "xcb");
  return env;
}

// The process the one-copy lock file of the program's store in `home` names; 0 when none.
inline qint64 ovLockHolder(const QTemporaryDir& home) {
  return ovReadText(home.filePath(QStringLiteral("config/orvanta/orvanta.lock")))
      .section(u'\n', 0, 0)
      .toLongLong();
}

// scripts/run on the recorded world with the built program, its world log at `log`.
inline void ovStartWorld(QProcess& script, const QTemporaryDir& home, const QString& log,
                         const QProcessEnvironment& extra = {}) {
  QProcessEnvironment env = ovProgramEnvironment(home);
  env.insert("ORVANTA_NO_BUILD", "1");
  env.insert("ORVANTA_BUILD_DIR", ORVANTA_BINARY_DIR);
  env.insert("ORVANTA_WORLD_LOG", log);
  env.insert(extra);
  script.setProcessEnvironment(env);
  script.setProgram(QStringLiteral(ORVANTA_SOURCE_DIR "/scripts/run"));
  script.start();
}
