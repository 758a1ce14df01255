// The whole root on the recorded world's answers, Red Oak, Iowa saved (its alerts fill the home
// strip, the list and the place's detail; announcements off, so no arrival pops up), walked by
// Tab alone: every destination, 1280 and 420 wide,
// light and dark. Tab from the first stop until the focus is back: each stop shows its ring (or
// a text field its focus border), lies in the window uncovered, is met once, and the cycle holds
// the way to the other destinations: the rail's rows wide, the menu button narrow.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <functional>

#include "data/settings.h"
#include "support/root_on_world.h"
#include "support/saved_places.h"
#include "support/tab_cycle.h"
#include "state/radar_console.h"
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

std::vector<CycleCase> cycleCases() {
  std::vector<CycleCase> cases;
  for (OvDestination d : {OvDestination::home, OvDestination::alerts, OvDestination::lightning,
                          OvDestination::locations, OvDestination::settings})
    for (int width : {1280, 420})
      for (OvThemeChoice theme : {OvThemeChoice::light, OvThemeChoice::dark})
        cases.push_back({d, width, theme});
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
    if (c.prepare) c.prepare(root);

    const OvTabCycle cycle = ovWalkTabCycle(&root.window, c.walk);
    EXPECT_TRUE(cycle.closed) << cycle.listing().toStdString();
    EXPECT_TRUE(cycle.faults.isEmpty()) << cycle.faults.join('\n').toStdString() << "\n--\n"
                                        << cycle.listing().toStdString();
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
