// The real program started as on a laptop that starts before its network: every service on
// a loopback port where nothing listens yet, Red Oak saved, signed out, light. Places,
// Lightning and "Watch a place" say that nothing was reached rather than that there is
// nothing; once the world's broker and backend come up on those ports, the same screens
// fill in with the world's answers.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "data/settings.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/saved_places.h"
#include "support/world_servers.h"
#include "world_xvfb/accessible_texts.h"

// Named apart, the test too: the binary builds its files together, and its neighbours have
// helpers alike.
namespace never_reached {

QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

std::string shown(const OvAccessibleTexts& texts) {
  return texts.shownNames().join(QStringLiteral(" | ")).toStdString();
}

// Whether some shown name contains `part`.
bool anyContains(const QStringList& names, const QString& part) {
  for (const QString& name : names)
    if (name.contains(part)) return true;
  return false;
}

// Clicks the first shown object named `name` once there is one.
[[nodiscard]] bool clickName(const OvAccessibleTexts& texts, const QString& name) {
  std::optional<QRect> at;
  if (!QTest::qWaitFor(
          [&] {
            at = texts.extentsOf(name);
            return at && !at->isEmpty();
          },
          20000))
    return false;
  ovClickAt(at->center());
  return true;
}

// Pixels of `area` that differ from its most common colour by more than `tolerance`: text
// drawn on a plain fill.
int inkedPixels(const QImage& img, const QRect& area, int tolerance = 60) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[img.pixel(x, y)];
  QRgb fill = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) most = it.value(), fill = it.key();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (std::abs(qRed(p) - qRed(fill)) + std::abs(qGreen(p) - qGreen(fill)) +
              std::abs(qBlue(p) - qBlue(fill)) >
          tolerance)
        ++n;
    }
  return n;
}

TEST(NeverReachedApp, ScreensSayNotReachedUntilTheServicesAnswer) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
    ASSERT_TRUE(ovPlantPlaces(prefs, {ovRedOakPlace()}));
    OvSettings settings(&prefs);
    QCoro::waitFor(settings.setThemeChoice(OvThemeChoice::light));
    QCoro::waitFor(settings.setDefaultMode(OvLocationMode::off));
  }
  const quint16 backendPort = OvWorldServers::freePort(), brokerPort = OvWorldServers::freePort();
  ASSERT_NE(backendPort, 0);
  ASSERT_NE(brokerPort, 0);
  ASSERT_NE(backendPort, brokerPort);
  QProcessEnvironment extra = texts.environment();
  const QString backend = QStringLiteral("http://127.0.0.1:%1").arg(backendPort);
  for (const char* name :
       {"ORVANTA_API_URL", "ORVANTA_AUTH_URL", "ORVANTA_LEVEL2_URL", "ORVANTA_RADAR_URL",
        "ORVANTA_BASEMAP_URL", "ORVANTA_PHOTO_URL", "ORVANTA_WEBSITE_URL"})
    extra.insert(QString::fromLatin1(name), backend);
  extra.insert(QStringLiteral("ORVANTA_MQTT_URL"),
               QStringLiteral("ws://127.0.0.1:%1").arg(brokerPort));
  const QString log = home.filePath("world.log");
  QProcess script;
  ovStartWorld(script, home, log, extra);
  ASSERT_TRUE(script.waitForStarted());
  struct Stop {
    QProcess& p;
    ~Stop() {
      p.terminate();
      if (!p.waitForFinished(15000)) p.kill();
    }
  } stop{script};
  OvWorldServers servers(log);
  servers.plan(brokerPort, backendPort);

  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));

  // Places: the count and the card wait for an answer; the card wears the watch-ink glyph.
  ovClickRailEntry(window, 5);
  const QString cardLine = QStringLiteral("Alerts not reached \u00b7 8 mi");
  ASSERT_TRUE(texts.waitForName(QStringLiteral("1 saved \u00b7 alerts not reached"), 30000))
      << shown(texts);
  ASSERT_TRUE(texts.waitForName(cardLine)) << shown(texts);
  QStringList names = texts.shownNames();
  EXPECT_FALSE(anyContains(names, QStringLiteral("with active alerts"))) << shown(texts);
  EXPECT_FALSE(anyContains(names, QStringLiteral("No active alerts"))) << shown(texts);
  const std::optional<QRect> line = texts.extentsOf(cardLine);
  ASSERT_TRUE(line);
  screen = grab();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/never-reached-places.png"));
  const QRect glyph(line->left() - 24, line->top() - 4, 24, line->height() + 8);
  EXPECT_GT(ovWarmPixels(screen, glyph), 10)
      << "see never-reached-places.png: the glyph before the card's alert line";

  // Lightning, watching Red Oak: no flash can be counted, none is claimed.
  ovClickRailEntry(window, 4);
  EXPECT_TRUE(texts.waitForName(
      QStringLiteral("Nothing can be counted until the feed delivers flashes for this place.")))
      << shown(texts);
  EXPECT_FALSE(texts.shownNames().contains(QStringLiteral("No flashes in this window.")))
      << shown(texts);

  // "Watch a place" from Places' full list button: the search is not reached.
  ovClickRailEntry(window, 5);
  ASSERT_TRUE(clickName(texts, QStringLiteral("List full"))) << shown(texts);
  ASSERT_TRUE(texts.waitForName(QStringLiteral("Watch a place"))) << shown(texts);
  ovTypeText(QStringLiteral("Norman"));
  const QString failed =
      QStringLiteral("Could not reach the place search. Change the text to try again.");
  ASSERT_TRUE(texts.waitForName(failed, 30000)) << shown(texts);
  EXPECT_FALSE(texts.shownNames().contains(QStringLiteral("Nothing matched that.")))
      << shown(texts);
  const std::optional<QRect> note = texts.extentsOf(failed);
  ASSERT_TRUE(note);
  screen = grab();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/never-reached-search.png"));
  // The note is drawn whole inside the window, text across its width.
  EXPECT_TRUE(window.contains(*note)) << "see never-reached-search.png";
  const QRect left(note->left(), note->top(), note->width() / 2, note->height());
  EXPECT_GT(inkedPixels(screen, left), 40) << "see never-reached-search.png";
  EXPECT_GT(inkedPixels(screen, left.translated(note->width() / 2, 0)), 40)
      << "see never-reached-search.png";

  // The world comes up on those ports; the program finds it by itself.
  ASSERT_TRUE(servers.startBroker()) << servers.error().toStdString();
  ASSERT_TRUE(servers.startBackend()) << servers.error().toStdString();
  ovPressKey(QStringLiteral("Escape"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !texts.shownNames().contains(failed); }, 10000))
      << shown(texts);
  // Red Oak lies under the world's Tornado Warning; the alerts refresh at least every 30 s.
  EXPECT_TRUE(texts.waitForName(QStringLiteral("1 saved \u00b7 1 with active alerts"), 60000))
      << shown(texts);
  ASSERT_TRUE(clickName(texts, QStringLiteral("List full"))) << shown(texts);
  ASSERT_TRUE(texts.waitForName(QStringLiteral("Watch a place"))) << shown(texts);
  ovTypeText(QStringLiteral("Norman"));
  EXPECT_TRUE(texts.waitForName(QStringLiteral("Norman, Oklahoma"), 10000)) << shown(texts);
  const QString after = ovReadText(log);
  EXPECT_TRUE(after.contains(QStringLiteral("GET /alerts/at"))) << after.toStdString();
}

}  // namespace never_reached
