// The whole root on the recorded world at 1280 × 860: a screen shown while the palette
// switches paints as the same screen built fresh in the new palette does, from light to
// dark and from dark to light. Map views are masked: their basemap loads its own style.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "mapkit/map_view.h"
#include "screens/radar_map/radar_map_screen.h"
#include "screens/radar_map/widgets/layer_bar.h"
#include "state/alerts_console.h"
#include "state/radar_console.h"
#include "support/root_on_world.h"
#include "theme/colors.h"
#include "theme/palette.h"

namespace {

// One stop of the test's tour: where to go, and a short name that goes into the failure trace and
// the saved pictures' file names.
struct Shown {
  OvDestination destination;
  QString name;
};

const Shown kShown[] = {
    {OvDestination::home, QStringLiteral("home")},
    {OvDestination::alerts, QStringLiteral("alerts")},
    {OvDestination::lightning, QStringLiteral("lightning")},
    {OvDestination::locations, QStringLiteral("places")},
    {OvDestination::settings, QStringLiteral("settings")},
    {OvDestination::radarMap, QStringLiteral("map")},
};

// What is compared: the window with its map views blanked; on the map, its side list and
// its timeline.
std::vector<std::pair<QString, QImage>> grabParts(OvRootOnWorld& root, OvDestination d) {
  OvRootOnWorld::turn(8);
  std::vector<std::pair<QString, QImage>> out;
  if (d == OvDestination::radarMap) {
    // An empty result means failure: the radar did not load in 10 s, or below, the map screen has
    // no desktop layout. The test has to check for that itself, since two empty results would
    // compare as equal.
    if (!QTest::qWaitFor([&] { return root.state()->radar()->loaded(); }, 10000)) return out;
    OvRootOnWorld::turn(8);
    auto* map = qobject_cast<RadarMapScreen*>(root.state()->currentScreen());
    if (!map || !map->desktop()) return out;
    out.emplace_back(QStringLiteral("-list"), map->desktop()->listPanel()->grab().toImage());
    // The timeline is added only if the layer bar exists, so the map gives one or two parts.
    // Callers must compare the counts before pairing parts by index.
    if (LayerBar* bar = map->desktop()->layerBar())
      out.emplace_back(QStringLiteral("-timeline"), bar->grab().toImage());
    return out;
  }
  QImage image = root.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QPainter p(&image);
  // The grab is in window coordinates, so each view's origin is mapped to the window first. Both
  // grabs get the same magenta there, so those pixels cannot count as different.
  for (auto* view : root.window.findChildren<mapkit::MapView*>())
    if (view->isVisible())
      p.fillRect(QRect(view->mapTo(&root.window, QPoint(0, 0)), view->size()), Qt::magenta);
  p.end();
  out.emplace_back(QString(), image);
  return out;
}

// Pixels whose channels differ by more than `tolerance`.
int differing(const QImage& a, const QImage& b, int tolerance, QImage* marks) {
  // Images of different sizes count as more than wholly different: 1280 × 860 gives 1100801, far
  // over the test's limit. `marks` is left untouched then.
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  *marks = x.copy();
  int n = 0;
  for (int j = 0; j < x.height(); ++j)
    for (int i = 0; i < x.width(); ++i) {
      const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
      // One channel over the tolerance is enough, and a pixel counts once however many are. At 24,
      // a red of 100 against 124 still matches; against 125 it does not.
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance) {
        ++n;
        marks->setPixel(i, j, qRgb(255, 0, 255));
      }
    }
  return n;
}

}  // namespace

// The parameter is the theme the root starts in; the test switches to the opposite one.
class ThemeSwitchApp : public ::testing::TestWithParam<OvThemeChoice> {};

TEST_P(ThemeSwitchApp, EveryScreenRepaintsAsAFreshBuild) {
  const OvThemeChoice from = GetParam();
  const OvThemeChoice to =
      from == OvThemeChoice::light ? OvThemeChoice::dark : OvThemeChoice::light;
  const OvPalette& toPalette = to == OvThemeChoice::dark ? OvPalette::dark : OvPalette::light;
  const OvPalette& fromPalette = to == OvThemeChoice::dark ? OvPalette::light : OvPalette::dark;
  // Names the theme switched to, with dark left blank: the map's list is saved as
  // "theme-switched-map-list.png" going dark and "theme-switched-light-map-list.png" going light.
  const QString direction =
      from == OvThemeChoice::light ? QStringLiteral("") : QStringLiteral("light-");
  OvRootOnWorld root(from);
  ASSERT_TRUE(root.ready);
  ASSERT_TRUE(root.start({1280, 860}));
  OrvantaAppState* s = root.state();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s->alerts()->loaded(); }, 10000));
  root.dismissArrivals();

  const auto show = [&](OvDestination d) {
    // A visible current screen could still be the previous one, so the destination must match as
    // well.
    return root.go(d) && QTest::qWaitFor(
                             [&] {
                               return s->currentScreen() && s->radar()->destination() == d &&
                                      s->currentScreen()->isVisible();
                             },
                             5000);
  };
  const auto setTheme = [&](OvThemeChoice choice, const OvPalette& palette) {
    ovRunTask(s->settings()->setThemeChoice(choice));
    // Palettes are compared by address, so this waits until the current one is that very object,
    // not one with equal colors.
    return QTest::qWaitFor([&] { return &OvColors::current() == &palette; }, 5000);
  };

  // Each round must begin in the `from` theme, which is why the last step of the loop switches
  // back.
  for (const Shown& shown : kShown) {
    SCOPED_TRACE(shown.name.toStdString());
    ASSERT_TRUE(show(shown.destination));
    root.dismissArrivals();
    grabParts(root, shown.destination);  // lets what the screen asked for arrive
    // The switch happens with the screen on show, and nothing navigates before the next grab;
    // otherwise `switched` would not show a repaint.
    ASSERT_TRUE(setTheme(to, toPalette));
    const auto switched = grabParts(root, shown.destination);
    // Built again: away and back.
    ASSERT_TRUE(show(shown.destination == OvDestination::settings ? OvDestination::home
                                                                  : OvDestination::settings));
    // The theme is still `to` here, so the rebuilt screen takes its colors from the new palette
    // from the start.
    ASSERT_TRUE(show(shown.destination));
    root.dismissArrivals();
    const auto fresh = grabParts(root, shown.destination);
    ASSERT_EQ(switched.size(), fresh.size());
    ASSERT_FALSE(switched.empty());
    for (std::size_t i = 0; i < switched.size(); ++i) {
      const QString name =
          QStringLiteral("theme-switched-") + direction + shown.name + switched[i].first;
      switched[i].second.save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name + ".png");
      QImage marks;
      const int n = differing(switched[i].second, fresh[i].second, 24, &marks);
      // Even a difference within the limit leaves its marked and fresh pictures behind, while the
      // switched picture is saved in every case.
      if (n > 0) {
        marks.save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name + "-diff.png");
        fresh[i].second.save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name + "-fresh.png");
      }
      // Up to 40 differing pixels pass. Being an EXPECT, a failure here still lets the remaining
      // parts and screens be compared.
      EXPECT_LE(n, 40) << name.toStdString() << ": " << n << " pixels differ from a fresh build";
    }
    ASSERT_TRUE(setTheme(from, fromPalette));
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, ThemeSwitchApp,
                         ::testing::Values(OvThemeChoice::light, OvThemeChoice::dark));
