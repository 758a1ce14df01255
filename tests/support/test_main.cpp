// The main of every test binary: an offscreen Qt application with private
// runtime and cache folders, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "host/keep_gl_drivers.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir runtimeDir;
  QTemporaryDir cacheDir;
  QTemporaryDir configDir;
  qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
  qputenv("XDG_CACHE_HOME", cacheDir.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", configDir.path().toUtf8());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("orvanta-tests");
  const int failed = RUN_ALL_TESTS();
  keepGlDriversMapped();
  return failed;
}
