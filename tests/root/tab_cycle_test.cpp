// The whole root on the recorded world's answers, Red Oak, Iowa saved (its alerts fill the home
// strip, the list and the place's detail; announcements off, so no arrival pops up), walked by
// Tab alone: every destination, 1280 and 420 wide, light and dark. Tab from the first stop until the focus is back: each stop shows its ring (or
// a text field its focus border), lies in the window uncovered, is met once, and the cycle holds
// the way to the other destinations (the rail's rows wide, the menu button narrow) and every
// control a click can use.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <functional>

#include "data/settings.h"
#include "support/key_walk.h"
#include "support/root_on_world.h"
#include "support/keyboard_focus.h"
#include "support/saved_places.h"
#include "support/tab_cycle.h"
#include "screens/radar_map/console_map.h"
#include "screens/radar_map/layers/radar_site_layer.h"
#include "screens/radar_map/phone_layout.h"
#include "state/radar_console.h"
#include "widgets/drawer.h"
#include "widgets/focus_ring.h"
#include "widgets/location_search.h"
#include "widgets/nav_row.h"
#include "widgets/nav_scaffold.h"
#include "widgets/rail.h"

namespace {

struct CycleCase {
  OvDestination destination;
  int width;
  OvThemeChoice theme;
  const char* note = "";
  // What the row does once the screen stands (a sheet raised), before the walk.
  std::function<void(OvRootOnWorld&)> prepare{};
  OvTabWalk walk{};
};

// The narrow map's layout, if shown.
PhoneLayout* phoneMap() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* layout = top->findChild<PhoneLayout*>(); layout && layout->isVisible()) return layout;
  return nullptr;
}

// The narrow map's sheet at rest after each press (the search field's focus raises it).
OvTabWalk sheetWalk() {
  OvTabWalk walk;
  walk.settle = [] {
    if (PhoneLayout* layout = phoneMap()) layout->finishSheet();
  };
  return walk;
}

void raiseSheet(OvRootOnWorld&) {
  PhoneLayout* layout = phoneMap();
  ASSERT_TRUE(layout);
  layout->_raiseFull();
  layout->finishSheet();
  ASSERT_EQ(layout->stopIndex, int(layout->stops.size()) - 1);
}

// The map's view, if shown.
ConsoleMap* shownMap() {
  for (QWidget* top : QApplication::topLevelWidgets())
    for (ConsoleMap* map : top->findChildren<ConsoleMap*>())
      if (map->isVisible()) return map;
  return nullptr;
}

// The radar sites on, the map zoomed out over the world's radars (Oklahoma to Iowa) around the
// middle of the view, so that the narrow sheet lowered leaves some of them in sight.
void sitesOn(OvRootOnWorld& root) {
  root.state()->radar()->toggleRadarSites();
  ASSERT_TRUE(root.state()->radar()->radarSitesOn());
  ConsoleMap* map = shownMap();
  ASSERT_TRUE(map);
  map->view()->controller()->moveTo({38.5, -95.5}, 4.5);
  ASSERT_TRUE(QTest::qWaitFor(
      [map] { return map->siteLayer() && !map->siteLayer()->marks().empty(); }, 5000));
}

// With the narrow sheet lowered, the sites in sight are stops, each ringed round its mark and
// uncovered; the walk then starts from the menu button, as the search field it passes raises the
// sheet over the sites for the rest of the cycle.
void sitesOnSheetLowered(OvRootOnWorld& root) {
  sitesOn(root);
  ConsoleMap* map = shownMap();
  ASSERT_TRUE(map);
  const std::vector<QWidget*> stops = map->siteStops();
  EXPECT_FALSE(stops.empty());
  for (QWidget* stop : stops) {
    const QRect box(stop->mapTo(&root.window, QPoint()), stop->size());
    const QImage before = root.window.grab(box).toImage();
    ovGiveKeyboardFocus(stop);
    const std::optional<QRect> ring =
        ovNewRing(before, root.window.grab(box).toImage(), OvColors::accent400());
    EXPECT_TRUE(ring && ring->width() >= box.width() - 4) << stop->accessibleName().toStdString();
    EXPECT_EQ(root.window.childAt(box.center()), map->view()) << stop->accessibleName().toStdString();
  }
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/keyboard-narrow-sites-%1.png")
                              .arg(OvColors::current().isDark() ? "dark" : "light"));
  root.scaffold()->menuButton()->setFocus(Qt::OtherFocusReason);
}

// The map's search with "Red Oak" typed and its results up, the focus in its field.
void searchUp(OvRootOnWorld& root) {
  LocationSearch* search = nullptr;
  for (LocationSearch* s : root.window.findChildren<LocationSearch*>())
    if (s->isVisible()) search = s;
  ASSERT_TRUE(search);
  search->field()->setFocus(Qt::TabFocusReason);
  if (PhoneLayout* layout = phoneMap()) layout->finishSheet();
  QTest::keyClicks(search->field(), QStringLiteral("Red Oak"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return search->dropdown() && search->dropdown()->isVisible(); }, 10000));
}

std::vector<CycleCase> cycleCases() {
  std::vector<CycleCase> cases;
  for (OvDestination d : {OvDestination::home, OvDestination::alerts, OvDestination::lightning,
                          OvDestination::locations, OvDestination::settings})
    for (int width : {1280, 420})
      for (OvThemeChoice theme : {OvThemeChoice::light, OvThemeChoice::dark})
        cases.push_back({d, width, theme});
  // The map: wide, and narrow with its list sheet down (the search field raises it on the way)
  // and raised from the start.
  for (OvThemeChoice theme : {OvThemeChoice::light, OvThemeChoice::dark}) {
    cases.push_back({OvDestination::radarMap, 1280, theme});
    cases.push_back({OvDestination::radarMap, 420, theme, "sheet lowered", {}, sheetWalk()});
    cases.push_back({OvDestination::radarMap, 420, theme, "sheet raised", raiseSheet, sheetWalk()});
    // With the radar sites drawn, and with the search's results up.
    cases.push_back({OvDestination::radarMap, 1280, theme, "radar sites", sitesOn});
    cases.push_back({OvDestination::radarMap, 420, theme, "radar sites, sheet lowered",
                     sitesOnSheetLowered, sheetWalk()});
    cases.push_back({OvDestination::radarMap, 420, theme, "radar sites, sheet raised",
                     [](OvRootOnWorld& root) {
                       sitesOn(root);
                       raiseSheet(root);
                     },
                     sheetWalk()});
    cases.push_back({OvDestination::radarMap, 1280, theme, "search results up", searchUp});
    cases.push_back({OvDestination::radarMap, 420, theme, "search results up", searchUp, sheetWalk()});
  }
  return cases;
}

// Until the world has stopped answering: no new request for 600 ms.
[[nodiscard]] bool waitForQuiet(OvRootOnWorld& root) {
  qsizetype seen = -1;
  QElapsedTimer still;
  still.start();
  return QTest::qWaitFor(
      [&] {
        const qsizetype now = root.server.requests().size();
        if (now != seen) {
          seen = now;
          still.restart();
        }
        return still.elapsed() > 600;
      },
      20000);
}

}  // namespace

TEST(TabCycle, EveryStopShowsItsRingUncoveredAndTheWayOutIsInTheCycle) {
  for (const CycleCase& c : cycleCases()) {
    const bool wide = c.width >= OvNavScaffold::kWideFrom;
    SCOPED_TRACE(QStringLiteral("%1 at %2, %3 %4")
                     .arg(label(c.destination))
                     .arg(c.width)
                     .arg(c.theme == OvThemeChoice::dark ? "dark" : "light")
                     .arg(c.note)
                     .toStdString());
    OvRootOnWorld root(c.theme);
    ASSERT_TRUE(root.ready);
    ASSERT_TRUE(ovPlantPlaces(root.prefs, {ovRedOakPlace()}));
    {
      OvSettings settings(&root.prefs);
      QCoro::waitFor(settings.setDefaultMode(OvLocationMode::off));
    }
    ASSERT_TRUE(root.start({c.width, 860}));
    root.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root.window));
    root.state()->radar()->go(c.destination);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          OvNavScaffold* s = root.scaffold();
          return s && s->content() && s->wide() == wide &&
                 root.state()->radar()->destination() == c.destination;
        },
        10000));
    ASSERT_TRUE(waitForQuiet(root));
    root.dismissArrivals();
    if (c.prepare) {
      c.prepare(root);
      // What the case changed (a map moved) asks the world again: the walk waits for its answers.
      ASSERT_TRUE(waitForQuiet(root));
    }

    // What the case adds to the cycle, taken before the walk moves the focus.
    std::vector<QPointer<QWidget>> added;
    if (ConsoleMap* map = shownMap(); map && root.state()->radar()->radarSitesOn())
      for (QWidget* stop : map->siteStops()) added.emplace_back(stop);
    for (LocationSearch* s : root.window.findChildren<LocationSearch*>())
      if (s->dropdown())
        for (QWidget* row : s->dropdown()->findChildren<QAbstractButton*>()) added.emplace_back(row);
    const QString note = QString::fromLatin1(c.note);
    if (note.contains("results") || note == "radar sites")
      EXPECT_FALSE(added.empty()) << "nothing added to walk";
    if (note == "radar sites, sheet lowered") added.clear();

    const OvTabCycle cycle = ovWalkTabCycle(&root.window, c.walk);
    EXPECT_TRUE(cycle.closed) << cycle.listing().toStdString();
    for (const QPointer<QWidget>& w : added)
      EXPECT_TRUE(cycle.holds(w)) << (w ? w->accessibleName().toStdString() : "gone");
    EXPECT_TRUE(cycle.faults.isEmpty()) << cycle.faults.join('\n').toStdString() << "\n--\n"
                                        << cycle.listing().toStdString();
    // What a click can use (the pointer turns to a hand over it, and nothing covers it) is a
    // stop, inside one, or holds stops laid over its parts.
    for (QWidget* w : root.window.findChildren<QWidget*>()) {
      if (!w->isVisible() || !w->isEnabled() || !w->testAttribute(Qt::WA_SetCursor) ||
          w->cursor().shape() != Qt::PointingHandCursor)
        continue;
      QWidget* atMiddle = root.window.childAt(w->mapTo(&root.window, w->rect().center()));
      if (!atMiddle || (atMiddle != w && !w->isAncestorOf(atMiddle) && !atMiddle->isAncestorOf(w)))
        continue;
      bool reached = cycle.holdsAny([w](const QWidget* s) {
        return w->isAncestorOf(s) && s->testAttribute(Qt::WA_TransparentForMouseEvents);
      });
      for (QWidget* p = w; p && !reached; p = p->parentWidget()) reached = cycle.holds(p);
      EXPECT_TRUE(reached) << ovStopName(w).toStdString() << " takes a click but no Tab";
    }
    OvNavScaffold* scaffold = root.scaffold();
    ASSERT_TRUE(scaffold);
    if (wide) {
      for (const auto& d : kOvDestinations)
        EXPECT_TRUE(cycle.holds(scaffold->rail()->row(d.value))) << label(d.value).toStdString();
    } else {
      EXPECT_TRUE(scaffold->menuButton() && cycle.holds(scaffold->menuButton()));
    }
  }
}

namespace {

// The root on the recorded world in `theme`, `width` wide, Home shown and its window active.
[[nodiscard]] bool startFrame(OvRootOnWorld& root, int width) {
  if (!root.ready || !root.start({width, 860})) return false;
  root.window.activateWindow();
  return QTest::qWaitForWindowActive(&root.window) && QTest::qWaitFor(
                                                          [&] {
                                                            OvNavScaffold* s = root.scaffold();
                                                            return s && s->content() &&
                                                                   s->wide() == (width >= 900);
                                                          },
                                                          10000);
}

// Tab until `target` has the focus (at most 200 presses).
[[nodiscard]] bool tabTo(QWidget* window, const QWidget* target) {
  for (int i = 0; i < 200; ++i) {
    if (QApplication::focusWidget() == target) return true;
    ovPressAtFocus(window, Qt::Key_Tab);
  }
  return QApplication::focusWidget() == target;
}

// On how many sides of `w`'s outline (its rectangle, less `inset` on the right) the ring shows.
int ringSidesOn(QWidget* w, int rightInset = 0) {
  return ovRingSides(w->grab().toImage(), QRectF(w->rect()).adjusted(0, 0, -rightInset, 0));
}

}  // namespace

// The open drawer at 420 holds Tab and Backtab as a dialog does, every stop in it ringed; Escape
// closes it and hands the focus, ringed, back to the menu button that opened it.
TEST(KeyboardFrame, TheOpenDrawerHoldsTheCycleAndEscapeRingsTheMenuButton) {
  for (OvThemeChoice theme : {OvThemeChoice::dark, OvThemeChoice::light}) {
    SCOPED_TRACE(theme == OvThemeChoice::dark ? "dark" : "light");
    OvRootOnWorld root(theme);
    ASSERT_TRUE(startFrame(root, 420));
    OvNavScaffold* scaffold = root.scaffold();
    QWidget* menu = scaffold->menuButton();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(tabTo(&root.window, menu));
    ovPressSpace(menu);
    OvDrawerOverlay* overlay = scaffold->drawer();
    ASSERT_TRUE(overlay->isOpen());
    overlay->settle();
    QWidget* drawer = overlay->drawer();
    QSet<QWidget*> met;
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      for (int i = 0; i < 30; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QWidget* at = QApplication::focusWidget();
        ASSERT_TRUE(at && drawer->isAncestorOf(at)) << "press " << i + 1 << " left the drawer";
        EXPECT_GE(ringSidesOn(at), 3) << ovStopName(at).toStdString();
        met << at;
      }
    }
    // The header, the theme toggle and the six destinations.
    EXPECT_EQ(met.size(), 8);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(overlay->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), menu);
    EXPECT_EQ(ringSidesOn(menu), 4);
  }
}

// After Space on a row of the rail (wide) or the drawer (narrow), the next screen holds the focus
// on its own row of that destination, or on its menu button, with the ring; the drawer is closed.
TEST(KeyboardFrame, APickedDestinationKeepsTheRingOnTheRailRowOrTheMenuButton) {
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    OvRootOnWorld root(OvThemeChoice::dark);
    ASSERT_TRUE(startFrame(root, width));
    OvNavScaffold* before = root.scaffold();
    if (width >= 900) {
      ASSERT_TRUE(tabTo(&root.window, before->rail()->row(OvDestination::alerts)));
      ovPressSpace(QApplication::focusWidget());
    } else {
      ASSERT_TRUE(tabTo(&root.window, before->menuButton()));
      ovPressSpace(before->menuButton());
      before->drawer()->settle();
      ASSERT_TRUE(tabTo(&root.window, before->drawer()->drawer()->row(OvDestination::alerts)));
      ovPressSpace(QApplication::focusWidget());
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          OvNavScaffold* s = root.scaffold();
          return s && s != before && s->content() &&
                 root.state()->radar()->destination() == OvDestination::alerts;
        },
        10000));
    OvNavScaffold* after = root.scaffold();
    QWidget* expected =
        width >= 900 ? static_cast<QWidget*>(after->rail()->row(OvDestination::alerts))
                     : after->menuButton();
    ASSERT_TRUE(expected);
    // The rail's rows are laid out at its expanded width and clipped to the collapsed one, its
    // edge drawn over them.
    const auto ringed = [&] {
      if (width < 900) return ringSidesOn(expected);
      const QSize shown(OvRail::kCollapsedWidth - 1, expected->height());
      return ovRingSides(
          root.window.grab(QRect(expected->mapTo(&root.window, QPoint()), shown)).toImage(),
          QRectF(QPointF(), shown));
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == expected && ringed() == 4; }, 5000))
        << (QApplication::focusWidget() ? ovStopName(QApplication::focusWidget()).toStdString()
                                        : std::string("no focus"));
    EXPECT_FALSE(after->drawer()->isOpen());
  }
}
