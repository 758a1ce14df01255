/*
 * Checks that licence texts and fonts are built into the program and that Qt can load the fonts
 * under the expected family names.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>

// The fonts and licence texts are compiled in under their asset paths.
TEST(Assets, FontsAndLicencesAreResources) {
  for (const char* path : {":/assets/licenses/Newsreader-OFL.txt",
                           ":/assets/licenses/IBMPlexSans-OFL.txt",
                           ":/assets/licenses/Phosphor-MIT.txt"}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    // A minimum size catches a text that is present but empty or cut short.
    EXPECT_GT(f.size(), 500) << path;
  }
  const int plex = QFontDatabase::addApplicationFont(":/assets/fonts/IBMPlexSans-Regular.ttf");
  // addApplicationFont returns -1 on failure; the test stops here because the next line needs a
  // valid id.
  ASSERT_GE(plex, 0);
  EXPECT_TRUE(QFontDatabase::applicationFontFamilies(plex).contains("IBM Plex Sans"));
  const int news = QFontDatabase::addApplicationFont(":/assets/fonts/Newsreader-Regular.ttf");
  ASSERT_GE(news, 0);
  // Looks for part of the name, so a family with a suffix passes too; the other two fonts must
  // match exactly.
  EXPECT_TRUE(QFontDatabase::applicationFontFamilies(news).join(",").contains("Newsreader"));
  const int ph = QFontDatabase::addApplicationFont(":/assets/fonts/Phosphor.ttf");
  ASSERT_GE(ph, 0);
  EXPECT_TRUE(QFontDatabase::applicationFontFamilies(ph).contains("Phosphor"));
}
