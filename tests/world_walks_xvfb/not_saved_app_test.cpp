// The real program on the recorded world with its settings folder taken by a plain file: it
// starts on the defaults, and turning an alert type off in Settings takes effect while the
// expanded rail says "Changes are not being saved". Given its folder back, the next change
// clears the line and the file holds the settings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "world_xvfb/accessible_texts.h"
#include "core/prefs.h"
#include "data/settings.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "theme/palette.h"
#include "widgets/feed_trouble.h"
#include "widgets/rail.h"

namespace {

bool nearColour(QRgb a, QColor b, int tolerance = 10) {
  return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
         std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// A switch's thumb sits at its left (off) in the muted colour of either palette.
bool switchedOff(const QImage& screen, const QRect& toggle) {
  const QPoint left(toggle.left() + toggle.height() / 2, toggle.center().y());
  const QPoint right(toggle.right() - toggle.height() / 2, toggle.center().y());
  const QRgb thumb = screen.pixel(left);
  const QRgb track = screen.pixel(right);
  return (nearColour(thumb, OvPalette::light.neutral600) ||
          nearColour(thumb, OvPalette::dark.neutral600)) &&
         !nearColour(track, OvPalette::light.accent200) &&
         !nearColour(track, OvPalette::dark.accent200);
}

}  // namespace

TEST(NotSavedApp, SettingsChangedWhileTheFolderCannotBeWrittenSayTheyAreNotSaved) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString folder = home.filePath("config/orvanta");
  ASSERT_TRUE(QDir().mkpath(home.filePath("config")));
  {
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly) && plain.write("not a folder") > 0);
  }
  QProcess program;
  ovStartWorld(program, home, home.filePath("world.log"), texts.environment());
  const auto stop = qScopeGuard([&] {
    program.terminate();
    if (!program.waitForFinished(15000)) program.kill();
  });
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window, 1200, 30000));
  const auto grab = [&] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
  const auto shown = [&](const QString& name) { return texts.shownNames().contains(name); };

  // Settings from the rail; its Alert types pane opens with it.
  ovClickAt(window.topLeft() + QPoint(28, 66 + 42 * 5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("Tornado")); }, 15000))
      << texts.shownNames().join(" | ").toStdString();
  // The rail expanded: its white reaches past the section list's edge, to its full width (the
  // pane beside it, and the switch read below, move with it until then).
  ovClickAt(window.topLeft() + QPoint(28, 23));
  const QPoint inRail = window.topLeft() + QPoint(20, 520);
  const QPoint pastCollapsed = window.topLeft() + QPoint(150, 520);
  const QPoint fullWidth = window.topLeft() + QPoint(OvRail::kExpandedWidth - 3, 520);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        screen = grab();
        return screen.pixel(inRail) == screen.pixel(pastCollapsed) &&
               screen.pixel(inRail) == screen.pixel(fullWidth);
      },
      5000));

  // Tornado off: the switch follows, and nothing says it was saved.
  const std::optional<QRect> toggle = texts.extentsOf(QStringLiteral("Tornado"));
  ASSERT_TRUE(toggle && toggle->width() < 60) << "the switch, not the title";
  ASSERT_FALSE(switchedOff(grab(), *toggle));
  ovClickAt(toggle->center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return switchedOff(grab(), *toggle); }, 5000));
  const QString notSaved = QStringLiteral("Changes are not being saved");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(notSaved); }, 5000))
      << texts.shownNames().join(" | ").toStdString();
  EXPECT_FALSE(shown(QStringLiteral("Saved to this device")));
  const std::optional<QRect> line = texts.extentsOf(notSaved);
  ASSERT_TRUE(line);
  QTest::qWait(300);  // the switch's thumb comes to rest
  screen = grab();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/settings-not-saved.png"));
  // The amber dot before the sentence, the sentence in the expanded rail, the switch off.
  const QRect dot(window.left(), line->top(), OvRail::kCollapsedWidth, line->height());
  EXPECT_GE(ovPixelsNear(screen, dot, kOvTroubleDot, 24), 6) << "see settings-not-saved.png";
  const QRect sentence(window.left() + OvRail::kCollapsedWidth, line->top(),
                       OvRail::kExpandedWidth - OvRail::kCollapsedWidth, line->height());
  const QRgb railFill = screen.pixel(inRail);
  EXPECT_GE(sentence.width() * sentence.height() - ovPixelsNear(screen, sentence, railFill, 40),
            150)
      << "no sentence beside the dot: see settings-not-saved.png";
  EXPECT_TRUE(switchedOff(screen, *toggle)) << "see settings-not-saved.png";

  // The folder back, Tornado on again: the line goes and the file holds the change.
  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_TRUE(QDir().mkpath(folder));
  ovClickAt(toggle->center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(notSaved); }, 2000));
  OvIniPrefs stored(folder + "/orvanta.ini");
  const auto document = nlohmann::json::parse(
      stored.getString(OvSettings::kKey).value_or(QString()).toStdString(), nullptr, false);
  ASSERT_TRUE(document.is_object()) << "nothing stored";
  EXPECT_EQ(document["types"]["tornado"]["on"], true);
}
