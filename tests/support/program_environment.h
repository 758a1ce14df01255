#pragma once
// The environment the real program is started in by the tests that run it under X: no
// ORVANTA_* setting of the caller's, and the user's folders inside the test's own home.
#include <QLatin1String>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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
