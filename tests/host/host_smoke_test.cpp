// The host program exits with 1 when it cannot load the app library.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

TEST(Host, ExitsWithOneWhenAppLibraryIsMissing) {
  QTemporaryDir dir;
  const QString exe = dir.filePath("orvanta");
  ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANTA_BINARY_DIR) + "/orvanta", exe));
  QProcess p;
  p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  p.start(exe, {});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardError().contains("Failed to create view controller."));
}
