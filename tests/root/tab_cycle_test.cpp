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
#include "screens/alerts/alerts_screen.h"
#include "screens/alerts/widgets/alert_cards.h"
#include "screens/home/home_screen.h"
#include "screens/home/place_picker.h"
#include "screens/lightning/lightning_screen.h"
#include "screens/places/location_card.h"
#include "screens/places/locations_screen.h"
#include "screens/lightning/widgets/lightning_controls.h"
#include "screens/settings/account_section.h"
#include "screens/settings/settings_screen.h"
#include "state/alerts_console.h"
#include "state/settings_console.h"
#include "state/home_console.h"
#include "state/lightning_console.h"
#include "widgets/add_location_dialog.h"
#include "widgets/navigator.h"
#include "widgets/tap_box.h"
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
  bool signedIn = false;
  // What the row holds of the walked cycle besides its rings (an order).
  std::function<void(const OvTabCycle&)> check{};
  // Narrow, a page over the screen: the name of its way back, in place of the menu button.
  const char* wayBack = nullptr;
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

// The sheet at its middle stop, over the foot of the map.
void halfSheet(OvRootOnWorld&) {
  PhoneLayout* layout = phoneMap();
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->stops.size(), 3u);
  layout->stopIndex = 1;
  layout->refresh();
  layout->finishSheet();
}

// The stops met inside `box` (the window's widgets of the class), as the cycle met them.
template <class Box>
std::vector<QWidget*> stopsInside(const OvTabCycle& cycle) {
  std::vector<QWidget*> out;
  for (const OvTabStop& s : cycle.stops)
    for (QWidget* p = s.widget; p; p = p->parentWidget())
      if (dynamic_cast<Box*>(p) && p->isVisible()) {
        out.push_back(s.widget);
        break;
      }
  return out;
}

// Settings › Account, signed in: its section open, the rows under the button made.
void openAccount(OvRootOnWorld& root) {
  root.state()->preferences()->open(OvSettingsSection::account);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* profile = root.window.findChild<QWidget*>("settings-spotter-profile");
        return profile && profile->isVisible();
      },
      10000));
  // Signed in, the desktop's companions may have taken the window's activation.
  root.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root.window));
  OvRootOnWorld::turn();
}

// Account's stops go from top to bottom, the button first: each no higher than the one before.
void accountTopToBottom(const OvTabCycle& cycle) {
  const std::vector<QWidget*> stops = stopsInside<AccountSection>(cycle);
  ASSERT_GE(stops.size(), 2u) << cycle.listing().toStdString();
  EXPECT_EQ(stops.front()->accessibleName(), "Sign out of Orvanta");
  for (size_t i = 1; i < stops.size(); ++i)
    EXPECT_GE(stops[i]->mapToGlobal(QPoint()).y(), stops[i - 1]->mapToGlobal(QPoint()).y())
        << ovStopName(stops[i]).toStdString() << " before " << ovStopName(stops[i - 1]).toStdString();
}

// The shown widget of that name, or null.
QWidget* shownNamed(OvRootOnWorld& root, const QString& name) {
  for (QWidget* w : root.window.findChildren<QWidget*>())
    if (w->isVisible() && w->accessibleName() == name) return w;
  return nullptr;
}

// An alert's detail open, the first of the alerts shown, and made again as time moves on (its
// raw text kept whole).
void openAlertDetail(OvRootOnWorld& root) {
  AlertsConsole* alerts = root.state()->alerts();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts->visible().empty(); }, 10000));
  alerts->open(alerts->visible().front());
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownNamed(root, "Show on map"); }, 10000));
  const QPointer<QWidget> map = shownNamed(root, "Show on map");
  const QPointer<QWidget> raw = shownNamed(root, "RAW PRODUCT TEXT");
  root.clock.advance(std::chrono::minutes(2));
  qobject_cast<AlertsScreen*>(root.state()->currentScreen())->refresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !map && shownNamed(root, "Show on map"); }, 10000))
      << "the detail was not made again";
  ASSERT_EQ(shownNamed(root, "RAW PRODUCT TEXT"), raw.data()) << "the raw text was not kept";
  OvRootOnWorld::turn();
}

// "Show on map" and the raw text's header are met in the order they are drawn, top to bottom:
// wide the button is in the header, narrow under the text.
void detailAsDrawn(const OvTabCycle& cycle) {
  const auto find = [&](const char* name) -> const QWidget* {
    for (const OvTabStop& s : cycle.stops)
      if (s.widget && s.widget->accessibleName() == name) return s.widget;
    return nullptr;
  };
  const QWidget* map = find("Show on map");
  const QWidget* raw = find("RAW PRODUCT TEXT");
  ASSERT_TRUE(map && raw) << cycle.listing().toStdString();
  const auto index = [&](const QWidget* w) {
    for (size_t i = 0; i < cycle.stops.size(); ++i)
      if (cycle.stops[i].widget == w) return i;
    return cycle.stops.size();
  };
  const bool wide = map->window()->width() >= OvNavScaffold::kWideFrom;
  EXPECT_EQ(index(map) < index(raw), wide) << cycle.listing().toStdString();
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
  // Settings › Account signed in, and an alert's detail.
  for (int width : {1280, 420}) {
    cases.push_back({OvDestination::settings, width, OvThemeChoice::light, "account", openAccount,
                     {}, true, accountTopToBottom, width < 900 ? "Back to settings" : nullptr});
    cases.push_back({OvDestination::alerts, width, OvThemeChoice::dark, "an alert's detail",
                     openAlertDetail, {}, false, detailAsDrawn, width < 900 ? "Back" : nullptr});
  }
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
    cases.push_back({OvDestination::radarMap, 420, theme, "sheet half", halfSheet, sheetWalk()});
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
    if (c.signedIn) root.signIn();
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
    if (note.contains("results") || note == "radar sites") {
      EXPECT_FALSE(added.empty()) << "nothing added to walk";
    }
    if (note == "radar sites, sheet lowered") added.clear();

    const OvTabCycle cycle = ovWalkTabCycle(&root.window, c.walk);
    EXPECT_TRUE(cycle.closed) << cycle.listing().toStdString();
    for (const QPointer<QWidget>& w : added)
      EXPECT_TRUE(cycle.holds(w)) << (w ? w->accessibleName().toStdString() : "gone");
    EXPECT_TRUE(cycle.faults.isEmpty()) << cycle.faults.join('\n').toStdString() << "\n--\n"
                                        << cycle.listing().toStdString();
    if (c.check) c.check(cycle);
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
    } else if (c.wayBack) {
      EXPECT_TRUE(cycle.holdsAny([&](const QWidget* s) { return s->accessibleName() == c.wayBack; }));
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

namespace {

// Whether `w` shows the ring on at least three sides of its band: on its whole rectangle, or on
// a row's rounded box 4 px in at the sides.
bool ringShown(QWidget* w) {
  const QImage image = w->grab().toImage();
  return ovRingSides(image, QRectF(w->rect())) >= 3 ||
         ovRingSides(image, QRectF(w->rect()).adjusted(4, 1, -4, -1)) >= 3;
}

// The root on the recorded world at `width`, `places` saved (location off), `destination` shown
// and quiet, its window active.
[[nodiscard]] bool startAt(OvRootOnWorld& root, int width, const std::vector<SavedLocation>& places,
                           OvDestination destination) {
  if (!root.ready || !ovPlantPlaces(root.prefs, places)) return false;
  {
    OvSettings settings(&root.prefs);
    QCoro::waitFor(settings.setDefaultMode(OvLocationMode::off));
  }
  if (!startFrame(root, width)) return false;
  root.state()->radar()->go(destination);
  const bool shown = QTest::qWaitFor(
      [&] {
        OvNavScaffold* s = root.scaffold();
        return s && s->content() && root.state()->radar()->destination() == destination;
      },
      10000);
  if (!shown || !waitForQuiet(root)) return false;
  root.dismissArrivals();
  return true;
}

// The place a menu's row stands for.
qint64 placeOf(const QWidget* row) {
  if (const auto* r = dynamic_cast<const PlaceRow*>(row)) return r->place().id;
  if (const auto* r = dynamic_cast<const SiteRow*>(row)) return r->place().id;
  return -1;
}

// One place menu as the user meets it: the button that opens it, the rows while open, and the
// place in force (shown on Home, watched on the lightning dashboard).
struct PlaceMenu {
  QWidget* opener = nullptr;
  std::function<QList<QWidget*>()> rows;
  std::function<qint64()> place;
};

template <class Row>
QList<QWidget*> widgets(const QList<Row*>& rows) {
  return QList<QWidget*>(rows.begin(), rows.end());
}

PlaceMenu placeMenu(OvRootOnWorld& root, OvDestination destination) {
  PlaceMenu menu;
  OvScreen* screen = root.state()->currentScreen();
  if (destination == OvDestination::home) {
    auto* home = qobject_cast<HomeScreen*>(screen);
    HomeConsole* console = root.state()->home();
    menu.place = [console] { return console->place() ? console->place()->id : -1; };
    if (HomeDesktopLayout* d = home->desktop()) {
      menu.opener = d->placeButton();
      menu.rows = [d] { return d->menuOpen() ? widgets(d->menuList()->rows()) : QList<QWidget*>(); };
    } else {
      HomePhoneLayout* p = home->phone();
      menu.opener = p->placeTitle();
      menu.rows = [p] { return p->sheet() ? widgets(p->sheet()->rows()) : QList<QWidget*>(); };
    }
  } else {
    auto* lightning = dynamic_cast<LightningScreen*>(screen);
    LightningConsole* console = root.state()->lightning();
    menu.place = [console] { return console->home() ? console->home()->id : -1; };
    if (LightningDesktopLayout* d = lightning->desktop()) {
      SitePickerButton* site = d->toolbar()->site();
      menu.opener = site;
      menu.rows = [site] {
        return site->popover() ? widgets(site->popover()->rows()) : QList<QWidget*>();
      };
    } else {
      menu.opener = lightning->phone()->siteBar();
      OvNavigator* nav = root.navigator();
      menu.rows = [nav] {
        OvRoute* top = nav->top();
        auto* sheet = top ? dynamic_cast<_Sheet*>(top->content()) : nullptr;
        return sheet ? widgets(sheet->rows()) : QList<QWidget*>();
      };
    }
  }
  return menu;
}

// Presses `key` where the focus is and lets the window settle (a sheet's entry to its end).
void pressSettled(OvRootOnWorld& root, Qt::Key key) {
  ovPressAtFocus(&root.window, key);
  OvRootOnWorld::turn();
  if (OvRoute* top = root.navigator()->top()) top->settle();
  OvRootOnWorld::turn();
}

}  // namespace

// Home's place menu and the lightning dashboard's (a popover wide, a sheet narrow), by keys:
// Space opens it with the ring on the place in force; Down and Up move the ring between places,
// Tab moves as Down and stays inside; Enter picks; Escape closes it with nothing changed and the
// ring back on the button that opened it.
TEST(KeyboardMenus, ThePlaceMenusOpenOnThePlaceInForceAndCloseOnEscapeChangingNothing) {
  for (const OvDestination destination : {OvDestination::home, OvDestination::lightning})
    for (const int width : {1280, 420}) {
      SCOPED_TRACE(QStringLiteral("%1 at %2").arg(label(destination)).arg(width).toStdString());
      OvRootOnWorld root(width < 900 ? OvThemeChoice::light : OvThemeChoice::dark);
      ASSERT_TRUE(startAt(root, width, {ovNormanPlace(), ovRedOakPlace()}, destination));
      PlaceMenu menu = placeMenu(root, destination);
      ASSERT_TRUE(menu.opener);
      ASSERT_TRUE(QTest::qWaitFor([&] { return menu.opener->isVisible() && menu.place() >= 0; },
                                  10000));
      const qint64 first = menu.place();
      const auto open = [&] {
        ASSERT_TRUE(tabTo(&root.window, menu.opener));
        ovPressSpace(menu.opener);
        OvRootOnWorld::turn();
        if (OvRoute* top = root.navigator()->top()) top->settle();
        ASSERT_EQ(menu.rows().size(), 2);
      };
      const auto focusedRow = [&] { return menu.rows().indexOf(QApplication::focusWidget()); };

      open();
      const QList<QWidget*> rows = menu.rows();
      const int at = focusedRow();
      ASSERT_GE(at, 0) << "the focus is on no place";
      EXPECT_EQ(placeOf(rows[at]), first);
      EXPECT_TRUE(ringShown(rows[at]));
      // Down to the other place, Up back; Tab moves on and never leaves the menu.
      pressSettled(root, Qt::Key_Down);
      ASSERT_EQ(focusedRow(), 1 - at);
      EXPECT_TRUE(ringShown(menu.rows()[1 - at]));
      pressSettled(root, Qt::Key_Up);
      EXPECT_EQ(focusedRow(), at);
      for (int i = 0; i < 4; ++i) {
        pressSettled(root, Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        ASSERT_TRUE(f);
        EXPECT_TRUE(menu.rows().contains(f) || f->accessibleName().startsWith("Open the app") ||
                    dynamic_cast<MakeHomeRow*>(f))
            << "Tab left the menu for " << ovStopName(f).toStdString();
      }
      // Back to the place in force, then Down and Enter: the other place.
      for (int i = 0; i < 6 && focusedRow() != at; ++i) pressSettled(root, Qt::Key_Down);
      ASSERT_EQ(focusedRow(), at);
      pressSettled(root, Qt::Key_Down);
      const qint64 next = placeOf(QApplication::focusWidget());
      ASSERT_NE(next, first);
      pressSettled(root, Qt::Key_Return);
      EXPECT_TRUE(QTest::qWaitFor([&] { return menu.place() == next; }, 5000));
      EXPECT_TRUE(QTest::qWaitFor([&] { return menu.rows().isEmpty(); }, 5000)) << "still open";

      // Opened again and left with Escape: the place stays, the ring is on the opener.
      menu = placeMenu(root, destination);
      open();
      EXPECT_EQ(placeOf(QApplication::focusWidget()), next);
      pressSettled(root, Qt::Key_Escape);
      EXPECT_TRUE(QTest::qWaitFor([&] { return menu.rows().isEmpty(); }, 5000)) << "still open";
      EXPECT_EQ(menu.place(), next);
      EXPECT_EQ(QApplication::focusWidget(), menu.opener);
      EXPECT_TRUE(QTest::qWaitFor([&] { return ringShown(menu.opener); }, 3000));
    }
}

// Where a key lands the focus as a page, the drawer or the dashboard opens: on a named widget,
// ringed.
TEST(KeyboardLanding, APageTheDrawerAndAWatchedPlaceTakeTheFocusWithTheRing) {
  {
    SCOPED_TRACE("a Settings page opened by Space, left by its back button and by Escape");
    OvRootOnWorld root(OvThemeChoice::dark);
    ASSERT_TRUE(startAt(root, 420, {ovNormanPlace()}, OvDestination::settings));
    auto* settings = qobject_cast<SettingsScreen*>(root.state()->currentScreen());
    ASSERT_TRUE(settings && settings->phone());
    for (const Qt::Key leave : {Qt::Key_Space, Qt::Key_Escape}) {
      QWidget* row = settings->phone()->menuRow(OvSettingsSection::units);
      ASSERT_TRUE(tabTo(&root.window, row));
      ovPressSpace(row);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            QWidget* back = settings->phone()->headerButton();
            return back && back->accessibleName() == "Back to settings" &&
                   QApplication::focusWidget() == back && ringShown(back);
          },
          5000))
          << "the page's back button has no ring";
      if (leave == Qt::Key_Space)
        ovPressSpace(settings->phone()->headerButton());
      else
        ovPressAtFocus(&root.window, Qt::Key_Escape);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            QWidget* back = settings->phone()->menuRow(OvSettingsSection::units);
            return back && QApplication::focusWidget() == back && ringShown(back);
          },
          5000))
          << "the row that opened the page has no ring";
    }
  }
  {
    SCOPED_TRACE("the drawer opened by Space");
    OvRootOnWorld root(OvThemeChoice::light);
    ASSERT_TRUE(startAt(root, 420, {ovNormanPlace()}, OvDestination::home));
    OvNavScaffold* scaffold = root.scaffold();
    ASSERT_TRUE(tabTo(&root.window, scaffold->menuButton()));
    ovPressSpace(scaffold->menuButton());
    scaffold->drawer()->settle();
    QWidget* header = scaffold->drawer()->drawer()->header();
    EXPECT_EQ(QApplication::focusWidget(), header);
    EXPECT_TRUE(ringShown(header));
  }
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(QStringLiteral("\"Watch a place\" picked by keys at %1").arg(width).toStdString());
    OvRootOnWorld root(OvThemeChoice::dark);
    ASSERT_TRUE(startAt(root, width, {}, OvDestination::lightning));
    auto* watch = [&]() -> OvOutlinedButton* {
      for (auto* b : root.window.findChildren<OvOutlinedButton*>())
        if (b->isVisible() && b->accessibleName() == "Watch a place") return b;
      return nullptr;
    }();
    ASSERT_TRUE(watch);
    ASSERT_TRUE(tabTo(&root.window, watch));
    ovPressSpace(watch);
    AddLocationDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          OvRoute* top = root.navigator()->top();
          dialog = top ? top->findChild<AddLocationDialog*>() : nullptr;
          return dialog && dialog->field()->hasFocus();
        },
        5000));
    QTest::keyClicks(dialog->field(), QStringLiteral("Red Oak"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (_ResultRow* r : dialog->rows())
            if (r->location().displayName == "Red Oak, Iowa") return true;
          return false;
        },
        10000));
    for (int i = 0; i < 10; ++i) {
      auto* r = dynamic_cast<_ResultRow*>(QApplication::focusWidget());
      if (r && r->location().displayName == "Red Oak, Iowa") break;
      ovPressAtFocus(&root.window, Qt::Key_Tab);
    }
    ASSERT_TRUE(dynamic_cast<_ResultRow*>(QApplication::focusWidget()));
    ovPressSpace(QApplication::focusWidget());
    auto* lightning = dynamic_cast<LightningScreen*>(root.state()->currentScreen());
    ASSERT_TRUE(lightning);
    QWidget* picker = width >= 900 ? static_cast<QWidget*>(lightning->desktop()->toolbar()->site())
                                   : lightning->phone()->siteBar();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == picker && ringShown(picker); }, 10000))
        << (QApplication::focusWidget() ? ovStopName(QApplication::focusWidget()).toStdString()
                                        : std::string("no focus"));
  }
}

// After an action taken with a key the focus lands on a named, ringed widget of the view the user
// is in, the focus holding after every key: the map search's pick (Enter or Space) on the
// search's field; on narrow Places, a place opened on its page's back button and, back, on its
// card; Edit on the first card's remove button, a place removed on the next card's, the last on
// "Add a place"; a sign-out button made again as "Sign in" on its successor; the empty narrow
// "Watching from" sheet on its heading, where Down and Tab stay and Escape leaves.
TEST(KeyboardLanding, AfterAnActionTheFocusLandsOnANamedRingedWidget) {
  const auto space = [](OvRootOnWorld& root) {
    ovPressSpace(QApplication::focusWidget());
    OvRootOnWorld::turn();
    ovExpectFocusHolds(&root.window, QStringLiteral("Space"));
  };
  for (const int width : {1280, 420})
    for (const Qt::Key pick : {Qt::Key_Return, Qt::Key_Space}) {
      SCOPED_TRACE(QStringLiteral("the map search's pick by %1 at %2")
                       .arg(ovKeyName(pick))
                       .arg(width)
                       .toStdString());
      OvRootOnWorld root(width < 900 ? OvThemeChoice::dark : OvThemeChoice::light);
      ASSERT_TRUE(startAt(root, width, {ovNormanPlace()}, OvDestination::radarMap));
      LocationSearch* search = nullptr;
      for (LocationSearch* s : root.window.findChildren<LocationSearch*>())
        if (s->isVisible()) search = s;
      ASSERT_TRUE(search);
      ASSERT_TRUE(tabTo(&root.window, search->field()));
      QTest::keyClicks(search->field(), QStringLiteral("Red Oak"));
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return search->dropdown() && search->dropdown()->findChildren<QAbstractButton*>().size() >= 2; },
          10000));
      ovPressAtFocus(&root.window, Qt::Key_Down);
      ovPressAtFocus(&root.window, Qt::Key_Down);
      ASSERT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Red Oak, Iowa"));
      if (pick == Qt::Key_Space)
        space(root);
      else
        ovPressAtFocus(&root.window, pick);
      EXPECT_EQ(QApplication::focusWidget(), search->field());
      EXPECT_EQ(search->field()->text(), QStringLiteral("Red Oak, Iowa"));
      EXPECT_EQ(search->dropdown(), nullptr);
    }
  {
    SCOPED_TRACE("a focused legend row the narrow sheet rises over");
    OvRootOnWorld root(OvThemeChoice::light);
    ASSERT_TRUE(startAt(root, 420, {ovNormanPlace()}, OvDestination::radarMap));
    PhoneLayout* layout = phoneMap();
    ASSERT_TRUE(layout);
    QWidget* legend = shownNamed(root, QStringLiteral("NWS polygons settings and legend"));
    ASSERT_TRUE(legend);
    ASSERT_TRUE(tabTo(&root.window, legend));
    // Raised as a drag raises it: the row goes under the sheet, the map's middle too.
    layout->_raiseFull();
    layout->finishSheet();
    OvRootOnWorld::turn();
    ovExpectFocusHolds(&root.window, QStringLiteral("the sheet raised"));
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(layout->listSheet()->grabRow()))
        << (QApplication::focusWidget() ? ovStopName(QApplication::focusWidget()).toStdString()
                                        : std::string("no focus"));
  }
  {
    SCOPED_TRACE("narrow Places: a place's page, Edit and removing by keys");
    OvRootOnWorld root(OvThemeChoice::light);
    ASSERT_TRUE(startAt(root, 420, {ovNormanPlace(), ovRedOakPlace()}, OvDestination::locations));
    auto* places = qobject_cast<LocationsScreen*>(root.state()->currentScreen());
    ASSERT_TRUE(places && places->phone());
    LocationsPhoneLayout* phone = places->phone();
    ASSERT_EQ(phone->cards().size(), 2);
    ASSERT_TRUE(tabTo(&root.window, phone->cards().front()));
    space(root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->showsDetail(); }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), phone->backButton());
    space(root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !phone->showsDetail(); }, 5000));
    ASSERT_EQ(phone->cards().size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), phone->cards().front()) << "back on the place's card";

    ASSERT_TRUE(tabTo(&root.window, phone->editButton()));
    space(root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->editText() == "Done"; }, 5000));
    ASSERT_TRUE(phone->cards().front()->removeButton());
    EXPECT_EQ(QApplication::focusWidget(), phone->cards().front()->removeButton());
    space(root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->cards().size() == 1; }, 5000));
    ovExpectFocusHolds(&root.window, QStringLiteral("Space on Remove"));
    EXPECT_EQ(phone->cards().front()->place().name, QStringLiteral("Red Oak"));
    EXPECT_EQ(QApplication::focusWidget(), phone->cards().front()->removeButton());
    space(root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->cards().isEmpty(); }, 5000));
    ovExpectFocusHolds(&root.window, QStringLiteral("Space on the last Remove"));
    EXPECT_EQ(QApplication::focusWidget(), phone->addRow());
  }
  {
    SCOPED_TRACE("wide Places: the last place removed from its detail");
    OvRootOnWorld root(OvThemeChoice::dark);
    ASSERT_TRUE(startAt(root, 1280, {ovNormanPlace()}, OvDestination::locations));
    auto* places = qobject_cast<LocationsScreen*>(root.state()->currentScreen());
    ASSERT_TRUE(places && places->desktop());
    QWidget* remove = shownNamed(root, QStringLiteral("Remove location"));
    ASSERT_TRUE(remove);
    ASSERT_TRUE(tabTo(&root.window, remove));
    space(root);
    ASSERT_EQ(QApplication::focusWidget(), remove) << "armed, the button keeps the focus";
    space(root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return places->desktop()->emptyAddButton()->isVisible(); }, 5000));
    ovExpectFocusHolds(&root.window, QStringLiteral("Space on Confirm remove"));
    EXPECT_EQ(QApplication::focusWidget(), places->desktop()->emptyAddButton());
  }
  {
    SCOPED_TRACE("Sign out made again as Sign in");
    OvRootOnWorld root(OvThemeChoice::light);
    ASSERT_TRUE(ovPlantPlaces(root.prefs, {ovNormanPlace()}));
    root.signIn();
    ASSERT_TRUE(startFrame(root, 1280));
    root.state()->radar()->go(OvDestination::settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.scaffold() && root.state()->radar()->destination() == OvDestination::settings; }, 10000));
    root.dismissArrivals();
    openAccount(root);
    QWidget* signOut = shownNamed(root, QStringLiteral("Sign out of Orvanta"));
    ASSERT_TRUE(signOut);
    ASSERT_TRUE(tabTo(&root.window, signOut));
    space(root);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QWidget* signIn = shownNamed(root, QStringLiteral("Sign in to Orvanta"));
          return signIn && QApplication::focusWidget() == signIn;
        },
        10000))
        << (QApplication::focusWidget() ? ovStopName(QApplication::focusWidget()).toStdString()
                                        : std::string("no focus"));
    ovExpectFocusHolds(&root.window, QStringLiteral("the account signed out"));
  }
  {
    SCOPED_TRACE("the empty narrow Watching from sheet");
    OvRootOnWorld root(OvThemeChoice::dark);
    ASSERT_TRUE(startAt(root, 420, {}, OvDestination::lightning));
    auto* lightning = dynamic_cast<LightningScreen*>(root.state()->currentScreen());
    ASSERT_TRUE(lightning && lightning->phone());
    QWidget* bar = lightning->phone()->siteBar();
    ASSERT_TRUE(tabTo(&root.window, bar));
    space(root);
    OvRoute* sheet = root.navigator()->top();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Tab, Qt::Key_Backtab}) {
      pressSettled(root, key);
      EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << ovKeyName(key).toStdString();
    }
    pressSettled(root, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !root.navigator()->top(); }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), bar);
  }
}

// Narrow Alerts with two places: a refresh of the list while the focus is on a location chip
// (the chips are made anew) keeps the focus on that chip, ringed, and the lap goes on through
// the other chips before the kind boxes.
TEST(KeyboardFrame, TheLocationChipsStayInTheLapWhenTheListRefreshes) {
  OvRootOnWorld root(OvThemeChoice::dark);
  ASSERT_TRUE(startAt(root, 420, {ovNormanPlace(), ovRedOakPlace()}, OvDestination::alerts));
  auto* alerts = qobject_cast<AlertsScreen*>(root.state()->currentScreen());
  ASSERT_TRUE(alerts && alerts->phone());
  ScopeChips* chips = alerts->phone()->header()->chips();
  const auto names = [&] {
    QStringList out;
    for (QWidget* chip : chips->chips()) out << chip->accessibleName();
    return out;
  };
  const QStringList all = names();
  ASSERT_EQ(all.size(), 3) << all.join(" | ").toStdString();
  ASSERT_TRUE(tabTo(&root.window, chips->chips().front()));
  QStringList met{QApplication::focusWidget()->accessibleName()};
  alerts->refresh();
  ovExpectFocusHolds(&root.window, QStringLiteral("the list's refresh"));
  ASSERT_TRUE(QApplication::focusWidget());
  EXPECT_EQ(QApplication::focusWidget()->accessibleName().toStdString(), all.front().toStdString());
  for (int i = 0; i < 2; ++i) {
    ovPressAtFocus(&root.window, Qt::Key_Tab);
    met << QApplication::focusWidget()->accessibleName();
    // Refreshed again on the way, as the countdowns tick.
    alerts->refresh();
    ovExpectFocusHolds(&root.window, QStringLiteral("the list's refresh"));
  }
  EXPECT_EQ(met.join(" | ").toStdString(), all.join(" | ").toStdString());
}
