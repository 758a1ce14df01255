/*
 * Drives the navigation rail, drawer, scaffold and theme toggle as real widgets, with accounts and
 * settings kept in memory and lightning feeds aimed at loopback addresses. A test changes the
 * console, the account or the settings, lets their listeners update the views, then reads back
 * badges, labels, tooltips and sizes. The current endpoints, the current palette and the prefs
 * instance are shared by the whole process, so helpers and the fixture put them back when a scope
 * or test ends. Connection states arrive through the event loop, so they are waited for with
 * qWaitFor rather than read straight after the call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedLayout>
#include <QTest>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "data/settings.h"
#include "state/radar_console.h"
#include "support/run_task.h"
#include "support/test_broker.h"
#include "theme/colors.h"
#include "theme/platform_brightness.h"
#include "theme/theme_host.h"
#include "widgets/drawer.h"
#include "widgets/feed_trouble.h"
#include "widgets/nav_row.h"
#include "widgets/nav_scaffold.h"
#include "widgets/rail.h"
#include "widgets/theme_toggle.h"
#include "widgets/scopes.h"

namespace {
// Creates the folder first because QPixmap::save does not make missing directories. The results
// are ignored, so a picture that cannot be written does not fail a test.
void saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(ORVANTA_BINARY_DIR) + "/screenshots");
  w->grab().save(QStringLiteral(ORVANTA_BINARY_DIR) + "/screenshots/" + name + ".png");
}

std::string s(const QString& q) { return q.toStdString(); }

// Aims the lightning feeds at a broker address (by default a loopback port nobody serves).
struct BrokerAt {
  // Taken before the constructor body runs, so it holds the endpoints from before the change. The
  // new set is a copy of it with just the mqtt address replaced.
  OvEndpoints saved = OvEndpoints::current();
  explicit BrokerAt(QString address = QStringLiteral("ws://127.0.0.1:1")) {
    OvEndpoints endpoints = saved;
    endpoints.mqtt = std::move(address);
    OvEndpoints::setCurrent(endpoints);
  }
  // Puts back what was current at construction. Two of these in one scope nest properly: the later
  // one is destroyed first and restores the address the earlier one set.
  ~BrokerAt() { OvEndpoints::setCurrent(saved); }
};

// Switched on against nobody: connecting, then failed with an error.
void lightningDown(LightningFeed& feed) {
  // ASSERT_TRUE returns from this helper alone, so after a timeout the calling test is marked
  // failed but still runs on to its own checks.
  feed.setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.error().has_value(); }, 20000));
}

// Blending rounds differently in Qt's raster engine: allow a step or two per channel.
bool near(QColor a, QColor b) {
  // Alpha is not compared. A red of 100 against 102 passes, 100 against 103 does not.
  return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
         qAbs(a.blue() - b.blue()) <= 2;
}

// Scope holders as the app frame makes them: account and settings above the views.
struct Frame {
  // Members are destroyed in reverse order, so the account and the settings go before the store
  // and prefs whose addresses they were given.
  QWidget holder;
  OvMemorySecureStore store;
  OvAuth auth{&store};
  OvMemoryPrefs prefs;
  OvSettings settings{&prefs};
  RadarConsole console;
  Frame() {
    OvAuthScope::provide(&holder, &auth);
    OvSettingsScope::provide(&holder, &settings);
    // The width matters to the scaffold test, which needs its page to report wide().
    holder.resize(1100, 700);
  }
};

struct Nav : ::testing::Test {
  // The palette is process-wide and the theme tests switch it to light, so it is set to dark on
  // both sides of a test.
  void SetUp() override { OvColors::setCurrent(OvPalette::dark); }
  void TearDown() override { OvColors::setCurrent(OvPalette::dark); }
};
}  // namespace

// Takes one console through the states of its feeds: off, connecting, failed, failed with stale
// alerts, off again, and connected. Being off and being connected both give an empty list.
TEST_F(Nav, FeedTroubleTexts) {
  BrokerAt nobody;
  RadarConsole c;
  EXPECT_TRUE(feedTrouble(c).isEmpty());
  c.lightning()->setEnabled(true);  // connecting: no error yet
  EXPECT_EQ(feedTrouble(c), QStringList{"Lightning is reconnecting"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.lightning()->error().has_value(); }, 20000));
  EXPECT_EQ(feedTrouble(c), QStringList{"Lightning is down"});
  c.setStale(true);
  c.notifyListeners();
  EXPECT_EQ(feedTrouble(c), (QStringList{"Alerts are not updating", "Lightning is down"}));
  c.setStale(false);
  c.notifyListeners();
  c.lightning()->setEnabled(false);  // layer off: no trouble
  EXPECT_TRUE(feedTrouble(c).isEmpty());

  OvTestBroker broker;
  ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
  // The broker must have started before its port is read, and the address must be in place before
  // the feed is switched on again.
  BrokerAt live(QStringLiteral("ws://127.0.0.1:%1").arg(broker.port()));
  c.lightning()->setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.lightning()->connected(); }, 20000));
  EXPECT_TRUE(feedTrouble(c).isEmpty());
  c.lightning()->setEnabled(false);
}

TEST_F(Nav, RailBadgeOnlyFromOneWarning) {
  Frame f;
  // A missing count and a count of 0 both give no badge, while 1 and 12 appear as plain digits.
  for (auto [count, want] : std::vector<std::pair<std::optional<int>, std::optional<QString>>>{
           {std::nullopt, std::nullopt}, {0, std::nullopt}, {1, "1"}, {12, "12"}}) {
    // A new rail for each count. It lives on the stack with a parent, and leaves the loop body
    // before the holder dies, so the holder does not delete it a second time.
    OvRail rail(&f.console, {}, count, &f.holder);
    EXPECT_EQ(rail.row(OvDestination::alerts)->badge(), want);
    EXPECT_EQ(rail.row(OvDestination::home)->badge(), std::nullopt);
  }
  OvDrawer drawer(&f.console, {}, 0, &f.holder);
  EXPECT_EQ(drawer.row(OvDestination::alerts)->badge(), std::nullopt);
  // The drawer takes a new count while it exists. The count also joins the row's accessible name,
  // so it is read out as well as seen.
  drawer.setWarningCount(3);
  EXPECT_EQ(drawer.row(OvDestination::alerts)->badge(), "3");
  EXPECT_EQ(s(drawer.row(OvDestination::alerts)->accessibleName()), "Alerts, 3");
}

TEST_F(Nav, RailCollapsesWithoutMovingIcons) {
  Frame f;
  std::vector<OvDestination> chosen;
  auto* rail = new OvRail(
      &f.console, [&](OvDestination d) { chosen.push_back(d); }, 2, &f.holder);
  // The holder has no layout here, so the rail is placed by hand, at the width it chose for
  // itself.
  rail->setGeometry(0, 0, rail->width(), 700);
  f.holder.show();
  rail->settle();
  EXPECT_EQ(rail->width(), 58);
  EXPECT_FALSE(rail->expanded());
  EXPECT_EQ(rail->toggleRow()->height(), 46);
  EXPECT_EQ(rail->row(OvDestination::home)->height(), 42);
  EXPECT_EQ(rail->accountRow()->height(), 48);
  EXPECT_TRUE(rail->row(OvDestination::home)->isSelected());
  EXPECT_EQ(s(rail->row(OvDestination::radarMap)->toolTip()), "Map");
  for (auto* g : rail->groupLabels()) EXPECT_EQ(g->height(), 0);
  QList<QPoint> before;
  // Positions are taken in the rail's own coordinates while it is collapsed, to compare with the
  // expanded ones below.
  for (const auto& d : kOvDestinations) before << rail->row(d.value)->mapTo(rail, QPoint(0, 0));
  saveShot(rail, "rail-collapsed-dark");

  QTest::mouseClick(rail->toggleRow(), Qt::LeftButton);
  // The expanded state flips with the click itself, whereas the width is given up to 2 s to reach
  // 208.
  EXPECT_TRUE(rail->expanded());
  ASSERT_TRUE(QTest::qWaitFor([&] { return rail->width() == 208; }, 2000));
  rail->settle();
  EXPECT_EQ(s(rail->row(OvDestination::radarMap)->toolTip()), "");
  for (auto* g : rail->groupLabels()) EXPECT_GT(g->height(), 0);
  saveShot(rail, "rail-expanded-dark");
  // Group labels push the rows down, but never sideways.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(rail->row(kOvDestinations[i].value)->mapTo(rail, QPoint(0, 0)).x(), before[i].x());

  // A destination row reports through the callback given to the rail. The account row goes to the
  // console instead, setting the destination and the account request there.
  QTest::mouseClick(rail->row(OvDestination::lightning), Qt::LeftButton);
  EXPECT_EQ(chosen, std::vector<OvDestination>{OvDestination::lightning});
  QTest::mouseClick(rail->accountRow(), Qt::LeftButton);
  EXPECT_EQ(f.console.destination(), OvDestination::settings);
  EXPECT_TRUE(f.console.accountRequested());
}

TEST_F(Nav, RailTroubleLine) {
  Frame f;
  auto* rail = new OvRail(&f.console, {}, {}, &f.holder);
  // isHidden() tells whether the line itself was hidden. isVisible() would be false throughout,
  // because the holder is not shown in this test.
  EXPECT_TRUE(rail->troubleLine()->isHidden());
  BrokerAt nobody;
  f.console.setStale(true);
  f.console.notifyListeners();
  f.console.lightning()->setEnabled(true);  // connecting
  EXPECT_FALSE(rail->troubleLine()->isHidden());
  // With several troubles the line is named after the first, and the collapsed rail's tooltip
  // lists them all, one to a line. Expanded, the tooltip is empty.
  EXPECT_EQ(s(rail->troubleLine()->accessibleName()), "Alerts are not updating");
  EXPECT_EQ(s(rail->troubleLine()->toolTip()),
            "Alerts are not updating\nLightning is reconnecting");
  rail->setExpanded(true);
  EXPECT_EQ(s(rail->troubleLine()->toolTip()), "");
}

// The settings screen's setter on a store that cannot write: the change is made and shown,
// and the navigation says the changes are not kept, after the feeds' own trouble.
TEST_F(Nav, AStoreThatCannotWriteIsTroubleShownLast) {
  Frame f;
  // The instance is a bare pointer into the frame. The guard is declared after the frame, so it
  // clears the pointer before those prefs are destroyed.
  OvPrefs::setInstance(&f.prefs);
  const auto restore = qScopeGuard([] { OvPrefs::setInstance(nullptr); });
  BrokerAt nobody;
  auto* rail = new OvRail(&f.console, {}, {}, &f.holder);
  auto* drawer = new OvDrawer(&f.console, {}, 0, &f.holder);
  int notified = 0;
  f.settings.addListener(&f.holder, [&] { ++notified; });

  f.prefs.setFailWrites(true);
  // The setter's task throws because the write fails, yet the new value stays in the settings and
  // the listeners are told once.
  EXPECT_TRUE(QCoro::waitFor(ovThrows(f.settings.setType("special", true))));
  EXPECT_TRUE(f.settings.prefFor("special").on);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(feedTrouble(f.console), QStringList{"Changes are not being saved"});
  rail->setExpanded(true);
  rail->settle();
  EXPECT_FALSE(rail->troubleLine()->isHidden());
  EXPECT_EQ(s(rail->troubleLine()->accessibleName()), "Changes are not being saved");

  // Measured while the saving message is the one displayed. Lightning trouble then goes ahead of
  // it, and the shorter sentence needs less height.
  const int whole = rail->troubleLine()->height();
  f.console.lightning()->setEnabled(true);  // connecting
  EXPECT_EQ(s(rail->troubleLine()->accessibleName()), "Lightning is reconnecting");
  // The longer sentence takes a second line instead of losing its end.
  EXPECT_GT(whole, rail->troubleLine()->height());
  rail->setExpanded(false);
  EXPECT_EQ(s(rail->troubleLine()->toolTip()),
            "Lightning is reconnecting\nChanges are not being saved");
  EXPECT_EQ(drawer->troubleTexts(),
            (QStringList{"Lightning is reconnecting", "Changes are not being saved"}));

  // The next write that holds clears it, with no word from the feeds.
  f.prefs.setFailWrites(false);
  QCoro::waitFor(f.settings.setType("special", false));
  EXPECT_EQ(s(rail->troubleLine()->toolTip()), "Lightning is reconnecting");
  EXPECT_EQ(drawer->troubleTexts(), QStringList{"Lightning is reconnecting"});
  f.console.lightning()->setEnabled(false);
  EXPECT_TRUE(rail->troubleLine()->isHidden());
}

TEST_F(Nav, AccountTexts) {
  struct Case {
    std::optional<QString> access, refresh, email;
    const char *rail, *title, *subtitle;
  };
  const Case cases[] = {
      {{}, {}, {}, "Sign in", "Not signed in", "Sign in to keep your places"},
      {{}, {}, QString("a@b.org"), "Sign in", "Not signed in", "Sign in to keep your places"},
      {QString("t"), {}, {}, "Account", "Signed in", "Account and spotter profile"},
      {{},
       QString("r"),
       QString("me@x.org"),
       "me@x.org",
       "me@x.org",
       "Account and spotter profile"},
  };
  Frame f;
  OvRail rail(&f.console, {}, {}, &f.holder);
  OvDrawer drawer(&f.console, {}, 0, &f.holder);
  // The rail and drawer are made once and live through all the cases, so each load has to replace
  // the texts left by the case before.
  for (const auto& c : cases) {
    // The views follow the account as it loads what is stored.
    QCoro::waitFor(f.store.write(OvAuth::kAccessTokenKey, c.access));
    QCoro::waitFor(f.store.write(OvAuth::kRefreshTokenKey, c.refresh));
    QCoro::waitFor(f.store.write(
        OvAuth::kIdentityKey,
        c.email ? std::optional<QString>("{\"email\":\"" + *c.email + "\"}") : std::nullopt));
    QCoro::waitFor(f.auth.load());
    EXPECT_EQ(s(rail.accountRow()->label()), c.rail);
    EXPECT_EQ(s(drawer.accountTitle()), c.title);
    EXPECT_EQ(s(drawer.accountSubtitle()), c.subtitle);
  }
  // Without an account scope the views count as signed out.
  OvRail lone(&f.console, {}, {});
  // This rail has no parent, so there is no holder above it to provide an account.
  EXPECT_EQ(s(lone.accountRow()->label()), "Sign in");
}

TEST_F(Nav, DrawerListsTroubleAndClosesBeforeOpeningTheAccount) {
  Frame f;
  BrokerAt nobody;
  f.console.setStale(true);
  f.console.notifyListeners();
  // Waits until the feed has an error; before that the drawer would say the lightning is
  // reconnecting.
  lightningDown(*f.console.lightning());
  auto* overlay = new OvDrawerOverlay(&f.holder);
  std::vector<std::string> order;
  auto* drawer = new OvDrawer(&f.console, {}, 0);
  overlay->setDrawer(drawer);
  EXPECT_EQ(drawer->troubleTexts(), (QStringList{"Alerts are not updating", "Lightning is down"}));
  // Records the overlay's state at the moment the console notifies. It is added after the stale
  // notification, so the single "closed" comes from the click and proves the overlay had closed by
  // then.
  f.console.addListener(&f.holder, [&] { order.push_back(overlay->isOpen() ? "open" : "closed"); });
  f.holder.show();
  overlay->open();
  // The point is given because mouseClick otherwise aims at the middle of the widget.
  QTest::mouseClick(drawer->header(), Qt::LeftButton, {}, QPoint(40, 100));
  EXPECT_EQ(order, std::vector<std::string>{"closed"});
  EXPECT_EQ(f.console.destination(), OvDestination::settings);
}

TEST_F(Nav, ThemeToggleStoresAnExplicitChoice) {
  Frame f;
  OvFixedBrightness platform(OvBrightness::dark);
  OvThemeToggle* toggle = nullptr;
  auto* host = new OvThemeHost(
      f.settings.themeChoice(),
      [&](OvThemeHost*, const OvPalette&) {
        // The builder stores the toggle each time it runs, so the checks after a theme change use
        // the one built last.
        auto* w = new QWidget;
        toggle = new OvThemeToggle(w);
        return w;
      },
      &platform, &f.holder);
  // Closes the loop: the toggle writes its choice to the settings, and this listener carries it to
  // the host, which applies the palette.
  f.settings.addListener(host, [&] { host->setTheme(f.settings.themeChoice()); });
  f.holder.show();
  EXPECT_EQ(f.settings.themeChoice(), OvThemeChoice::system);
  EXPECT_TRUE(OvColors::current().isDark());
  EXPECT_EQ(toggle->size(), QSize(44, 44));
  EXPECT_EQ(s(toggle->toolTip()), "Switch to the light theme");
  EXPECT_EQ(s(toggle->accessibleName()), "Switch to the light theme");
  QTest::mouseClick(toggle, Qt::LeftButton);
  // The click stores the opposite of what is showing, here light because the platform is dark. The
  // second click stores dark, not a return to system.
  EXPECT_EQ(f.settings.themeChoice(), OvThemeChoice::light);
  EXPECT_FALSE(OvColors::current().isDark());
  EXPECT_EQ(s(toggle->toolTip()), "Switch to the dark theme");
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(f.settings.themeChoice(), OvThemeChoice::dark);

  OvThemeToggle lone;  // no settings above it: nothing shown, no space taken
  lone.show();
  EXPECT_EQ(lone.size(), QSize(0, 0));
  EXPECT_EQ(lone.sizeHint(), QSize(0, 0));
}

TEST_F(Nav, ThemeChangeRepaintsTheRail) {
  Frame f;
  OvFixedBrightness platform(OvBrightness::dark);
  OvRail* rail = nullptr;
  OvThemeHost host(
      OvThemeChoice::dark,
      [&](OvThemeHost*, const OvPalette&) {
        auto* w = new QWidget;
        rail = new OvRail(&f.console, {}, {}, w);
        // The size is set inside the builder, so a rail built again for another theme still covers
        // the probed point.
        rail->setGeometry(0, 0, 58, 300);
        return w;
      },
      &platform, &f.holder);
  host.setGeometry(0, 0, 300, 300);
  f.holder.show();
  const QPoint probe(20, 200);  // empty rail below the rows
  // The rail's fill is blended over the page background, so the expected pixel is that blend and
  // not the fill itself.
  EXPECT_TRUE(near(rail->grab().toImage().pixelColor(probe),
                   ovAlphaBlend(OvPalette::dark.railFill(), OvPalette::dark.bg)));
  host.setTheme(OvThemeChoice::light);
  EXPECT_TRUE(near(rail->grab().toImage().pixelColor(probe),
                   ovAlphaBlend(OvPalette::light.railFill(), OvPalette::light.bg)));
}

// The frame's rule: every destination builds a fresh screen with its own rail.
TEST_F(Nav, SwitchingDestinationLeavesTheRailCollapsed) {
  Frame f;
  auto* stack = new QStackedLayout(&f.holder);
  QPointer<OvNavScaffold> page;
  auto build = [&] {
    // A click in the old page's rail leads here through the console's listener, so the old page
    // may still be handling that click. deleteLater() keeps it alive until control is back in the
    // event loop.
    if (page) page->deleteLater();
    page = new OvNavScaffold(&f.console, 0, new QLabel(label(f.console.destination())));
    stack->addWidget(page);
    stack->setCurrentWidget(page);
  };
  // The first page is built by hand, since the listener added next runs only when the console
  // notifies.
  build();
  f.console.addListener(&f.holder, build);
  f.holder.show();
  ASSERT_TRUE(page->wide());
  page->rail()->setExpanded(true);
  QTest::mouseClick(page->rail()->row(OvDestination::alerts), Qt::LeftButton);
  EXPECT_EQ(f.console.destination(), OvDestination::alerts);
  // The page pointer now refers to the scaffold built during the click, so this reads the fresh
  // rail and not the one expanded above.
  EXPECT_FALSE(page->rail()->expanded());
  EXPECT_TRUE(page->rail()->row(OvDestination::alerts)->isSelected());
}
