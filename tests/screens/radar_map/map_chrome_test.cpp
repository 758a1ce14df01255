// The map chrome over the real radar console and the recorded backend: legend keys, zoom
// buttons, the national count chip, the credits clock and both layouts' corner; with grabs.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "fixture_server.h"
#include "mapkit/map_controller.h"
#include "screens/radar_map/phone_layout.h"
#include "screens/radar_map/radar_map_screen.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/map_chrome.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "widgets/navigator.h"
#include "support/map_screen_fixture.h"

using nlohmann::json;

namespace {

// The stale-chip case hands this view to the console before its first refresh, since the request
// that case later makes fail is the one for alerts inside the view.
mapkit::Camera iowaCamera() { return {LatLng{42, -93.5}, 7, QSizeF(1000, 800)}; }

// Each case changes the console first, then refreshes the widget or notifies the listeners, and
// then reads the widget back. The widgets take the console by pointer, and requests go to the
// loopback server holding the recorded world. Time for the console and the window comes from the
// fake clock, so a clock tick is an explicit advance and never a wait.
class ChromeTest : public ::testing::Test {
 protected:
  // The order matters: the preferences instance and the endpoints are process-wide, so both are in
  // place before the console is built. A failed ASSERT in here makes gtest skip the test body.
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));
    ASSERT_TRUE(dir.isValid());
    ini = std::make_unique<OvIniPrefs>(dir.filePath("prefs.ini"));
    OvPrefs::setInstance(ini.get());
    ASSERT_TRUE(server.listen());
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    console = std::make_unique<RadarConsole>(clock);
    console->go(OvDestination::radarMap);
  }
  // The window goes first because its content points at the console. The endpoints and preferences
  // are then put back, so that a later test in the same process meets neither this server nor an
  // instance about to be destroyed with the fixture. The disposed() check leaves a case free to
  // dispose of the console itself.
  void TearDown() override {
    window.reset();
    if (!console->disposed()) console->dispose();
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
  }
  // Keeps the order of drawnKeys(), so comparing the result checks the sequence as well as the
  // membership.
  std::vector<QString> keyNames() {
    std::vector<QString> out;
    for (const MapKey& k : drawnKeys(*console)) out.push_back(k.key);
    return out;
  }
  // The pointer leads into a static list that is refilled on each call, so a key must be used
  // before the next call to keyOf(). Null means the layer has no key at the moment.
  const MapKey* keyOf(const QString& name) {
    static std::vector<MapKey> keys;
    keys = drawnKeys(*console);
    for (const MapKey& k : keys)
      if (k.key == name) return &k;
    return nullptr;
  }
  // The size is set before the window is shown, so the first layout already happens at the wanted
  // width. The window then stays in the fixture until TearDown() or another show().
  void show(QWidget* content, int width, int height) {
    window = std::make_unique<OvNavigator>(content, clock);
    window->resize(width, height);
    window->show();
    settle();
  }

  // Members are destroyed in reverse order, so the window and the console go before the server and
  // clock they were built on, and the ini preferences go before the folder that holds their file.
  QTemporaryDir dir;
  std::unique_ptr<OvIniPrefs> ini;
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<OvNavigator> window;
};

}  // namespace

TEST_F(ChromeTest, DrawnKeysFollowTheLayersInTheirOrder) {
  // Radar off and every layer off: no keys, and the corner starts with the info button.
  console->setRadarOn(false);
  // These are toggles, not setters: calling this with the borders already off would switch them on
  // and add a key.
  if (console->bordersOn()) console->toggleBorders();
  EXPECT_TRUE(drawnKeys(*console).empty());
  mapkit::MapController controller;
  MapCorner corner(console.get(), &controller, std::nullopt, 300);
  EXPECT_TRUE(corner.keys()->isHidden());
  EXPECT_EQ(corner.keys()->sizeHint(), QSize(0, 0));
  // A hidden key list must take up no room and leave no gap: the height is the 32 px button, one 8
  // px gap and the zoom buttons.
  EXPECT_EQ(corner.sizeHint().height(), 32 + 8 + corner.zoomButtons()->height());

  // The fixed order, whatever order the layers came on in.
  console->togglePlaces();
  console->toggleStorms();
  console->setRadarOn(true);
  console->toggleBorders();
  // The layers came on as places, storms, radar and borders, yet the polygons key comes first and
  // places last.
  EXPECT_EQ(keyNames(), (std::vector<QString>{"polygons", "radar", "storms", "places"}));
  // The corner was built while nothing was drawn, so it is refreshed before its rows are matched
  // against the four names above.
  corner.refresh();
  ASSERT_EQ(corner.keys()->rows().size(), 4u);
  EXPECT_FALSE(corner.keys()->isHidden());
  EXPECT_EQ(corner.keys()->rows()[0]->accessibleName(), "NWS polygons settings and legend");
  EXPECT_EQ(keyOf("storms")->swatches.size(), 4u);
  EXPECT_EQ(keyOf("places")->swatches.size(), 1u);
}

TEST_F(ChromeTest, RadarKeySwatchesFollowWhatIsDrawn) {
  struct Case {
    const char* name;
    std::optional<Level2Product> level2;
    QString slug;
    size_t swatches;
  };
  // A Level II product wins over the tile slug: n0q gives one swatch with it and 15 without it.
  const Case cases[] = {
      {"Level II", Level2Product{QStringLiteral("REF"), 1, QStringLiteral("Reflectivity"), {}},
       QStringLiteral("n0q"), 1},
      {"velocity tiles", std::nullopt, QStringLiteral("n0u"), 10},
      {"other tiles", std::nullopt, QStringLiteral("n0q"), 15},
  };
  for (const Case& c : cases) {
    console->replaceLevel2Product(c.level2);
    // Only the slug of the current product is swapped, so a change in the swatches can come from
    // nothing else in the product.
    RadarProduct product = console->product();
    product.slug = c.slug;
    console->replaceProduct(product);
    const MapKey* radar = keyOf(QStringLiteral("radar"));
    ASSERT_TRUE(radar) << c.name;
    EXPECT_EQ(radar->title, "Radar mosaic") << c.name;
    EXPECT_EQ(radar->swatches.size(), c.swatches) << c.name;
    if (c.level2) {
      EXPECT_EQ(radar->swatches.front(), OvColors::neutral600());
    }
  }
  console->replaceLevel2Product(std::nullopt);
}

TEST_F(ChromeTest, UnpublishedFieldsHaveNoKey) {
  // Wind is a top-level entry of the manifest while gust and pressure sit under its fields, so
  // both ways of being unpublished are covered. The edited manifest is served before the first
  // observation layer is switched on.
  json m = json::parse(readFixture("obsfield/manifest.json").toStdString());
  m.erase("wind");
  m["fields"].erase("gust");
  m["fields"].erase("pressure");
  server.setResponse("/obsfield/manifest.json",
                     FixtureResponse::json(QByteArray::fromStdString(m.dump())));
  console->toggleTemperature();
  // Until the manifest has answered, a missing key would say nothing about what is published.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->obsFields()->manifestAnswered(); }, 5000));
  console->toggleGust();
  console->togglePressure();
  console->toggleWind();
  const std::vector<QString> keys = keyNames();
  // Temperature is the control: it is still published, so its key shows that the three absences
  // below are not just a manifest that failed to load.
  EXPECT_TRUE(std::find(keys.begin(), keys.end(), "temperature") != keys.end());
  for (const char* k : {"wind", "gust", "pressure"})
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), QString::fromLatin1(k)) == keys.end()) << k;
}

TEST_F(ChromeTest, ZoomButtonsStepWithinTwoToNineteen) {
  struct Case {
    double from;
    int step;
    std::optional<double> to;  // none: the map is left alone
  };
  // A step is cut at the limits: 18.6 + 1 would be 19.6 and becomes 19, and 2.4 - 1 would be 1.4
  // and becomes 2. Inside the range 7.5 goes to 6.5 in full, and at 19 or 2 a further step
  // outwards does nothing.
  const Case cases[] = {{18.6, 1, 19}, {19, 1, std::nullopt}, {2, -1, std::nullopt},
                       {7.5, -1, 6.5}, {2.4, -1, 2}};
  for (const Case& c : cases) {
    mapkit::MapController controller;
    // The map is placed before the signal is connected, so this first move is not counted.
    controller.moveTo({41.8, -93.6}, c.from);
    int moves = 0;
    QObject::connect(&controller, &mapkit::MapController::cameraChanged,
                     [&](const mapkit::CameraEvent&) { ++moves; });
    MapZoomButtons buttons(&controller, std::nullopt);
    (c.step > 0 ? buttons.zoomIn() : buttons.zoomOut())->click();
    // At a limit there must be no camera event at all, not an event that repeats the same zoom.
    EXPECT_EQ(moves, c.to ? 1 : 0) << c.from;
    EXPECT_DOUBLE_EQ(controller.camera().zoom(), c.to.value_or(c.from)) << c.from;
    EXPECT_DOUBLE_EQ(controller.camera().centre().latitude, 41.8);
  }
  mapkit::MapController controller;
  // Without a given size the buttons are 34 by 32; a given size is used for both sides.
  EXPECT_EQ(MapZoomButtons(&controller, std::nullopt).zoomIn()->size(), QSize(34, 32));
  EXPECT_EQ(MapZoomButtons(&controller, 48).zoomIn()->size(), QSize(48, 48));
}

TEST_F(ChromeTest, CountChipWordingAndAnnouncement) {
  EXPECT_EQ(ActiveCountChip::_count(1234), "1,234");
  EXPECT_EQ(ActiveCountChip::_count(999), "999");
  // The sign must not be counted as a digit when the separators are placed.
  EXPECT_EQ(ActiveCountChip::_count(-1234), "-1,234");
  ActiveCountChip wide(console.get(), true);
  ActiveCountChip narrow(console.get(), false);
  EXPECT_EQ(wide.text(), "active alerts");
  EXPECT_EQ(narrow.text(), "active");
  EXPECT_EQ(wide.accessibleName(), "Active alerts nationally, loading");

  struct Case {
    // Wide enough for the 5,000,000,000 row, which does not fit in 32 bits.
    long long n;
    const char* wide;
    const char* narrow;
    // The spoken form carries plain digits without separators, unlike the two drawn forms.
    const char* said;
  };
  const Case cases[] = {
      {12408, "12,408 active alerts", "12,408 active", "12408 active alerts nationally"},
      {1200000, "1,200,000 active alerts", "1,200,000 active", "1200000 active alerts nationally"},
      {5000000000LL, "5,000,000,000 active alerts", "5,000,000,000 active",
       "5000000000 active alerts nationally"},
      {-3, "-3 active alerts", "-3 active", "-3 active alerts nationally"},
  };
  for (const Case& c : cases) {
    console->setNationalCount(c.n);
    // The chips were made before the loop, so they have to pick up the new count after this
    // notification.
    console->notifyListeners();
    EXPECT_EQ(wide.text(), c.wide);
    EXPECT_EQ(narrow.text(), c.narrow);
    EXPECT_EQ(wide.accessibleName(), c.said);
  }
}

TEST_F(ChromeTest, AFailedInBoundsRequestMarksTheChipStale) {
  ActiveCountChip chip(console.get(), true);
  console->onCameraChanged(iowaCamera());
  ovRunTask(console->refresh());
  // The count may land after the refresh task has ended, so it is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->nationalCount() == 48; }, 5000));
  EXPECT_EQ(chip.text(), "48 active alerts");
  EXPECT_FALSE(chip.stale());
  EXPECT_EQ(chip.accessibleName(), "48 active alerts nationally");

  // Only the in-bounds answer turns into a 500. The chip must keep its last good number, 48, and
  // mark it as stale.
  server.setResponse("/alerts/in-bounds", FixtureResponse::json("{}", 500));
  ovRunTask(console->refresh());
  ASSERT_TRUE(console->stale());
  EXPECT_TRUE(chip.stale());
  EXPECT_EQ(chip.accessibleName(), "48 active alerts nationally, feed stale");
  // The chip is in no layout, so it gets its natural size here; the pixel read below depends on
  // that geometry.
  chip.resize(chip.sizeHint());
  const QImage shot = chip.grab().toImage();
  EXPECT_EQ(shot.pixelColor(13, shot.height() / 2), QColor::fromRgba(ActiveCountChip::kStaleAmber));
}

TEST_F(ChromeTest, CreditsClockTicksInUtcWhileShown) {
  EXPECT_EQ(CreditsPanel::_clock(QDateTime(QDate(2024, 5, 1), QTime(7, 5, 9), Qt::UTC)),
            "07:05:09Z");
  // Five seconds past midnight in UTC shows both the zero padding and that no local offset is
  // added.
  clock.setNow(ovFromDateTime(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 5), Qt::UTC)));
  console->setRadarOn(true);
  mapkit::MapController controller;
  auto* corner = new MapCorner(console.get(), &controller, std::nullopt, 300, 360);
  // Set before the credits open, so the panel that is created later ticks on the fake clock.
  corner->setCreditsClock(clock);
  auto* holder = new QWidget;
  corner->setParent(holder);
  show(holder, 600, 600);
  EXPECT_FALSE(corner->keys()->isHidden());
  EXPECT_EQ(corner->credits(), nullptr);

  console->toggleCredits();
  ASSERT_TRUE(corner->credits());
  EXPECT_TRUE(corner->keys()->isHidden()) << "the credits stand in place of the keys";
  EXPECT_TRUE(corner->infoButton()->expanded());
  CreditsPanel* credits = corner->credits();
  EXPECT_TRUE(credits->ticking());
  EXPECT_EQ(credits->clockLine(), "Alerts 00:00:05Z \u00b7 polling every 30 s");
  corner->resize(corner->sizeHint());
  // Comparing two grabs checks that the tick also repaints the panel, which the text alone would
  // not show.
  const QImage first = credits->grab().toImage();
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(credits->clockLine(), "Alerts 00:00:06Z \u00b7 polling every 30 s");
  const QImage second = credits->grab().toImage();
  EXPECT_NE(first, second) << "the clock moved on";
  credits->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/credits.png"));

  console->toggleCredits();
  EXPECT_EQ(corner->credits(), nullptr);
  settle();
  // The count covers the whole fake clock, so a timer left running by anything else on it would
  // fail here too.
  EXPECT_EQ(clock.activeTimerCount(), 0) << "removed with its timer";
  EXPECT_FALSE(corner->keys()->isHidden());
  EXPECT_FALSE(corner->infoButton()->expanded());
}

TEST_F(ChromeTest, InfoAndAccountButtons) {
  InfoButton info(console.get());
  EXPECT_EQ(info.toolTip(), "Sources and feed clock");
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&info);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_FALSE(face->state().expanded);
  info.click();
  EXPECT_TRUE(console->creditsOpen());
  // The button stands outside any layout that would update it, so it is refreshed by hand. The
  // same accessibility interface is then read again and must report the new state.
  info.refresh();
  EXPECT_TRUE(face->state().expanded);

  AccountButton account(console.get());
  EXPECT_EQ(account.accessibleName(), "Account");
  account.click();
  EXPECT_TRUE(console->accountRequested());
  EXPECT_EQ(console->destination(), OvDestination::settings);
}

// ---- in the layouts ----

class ChromeScreenTest : public MapScreenFixture {};

TEST_F(ChromeScreenTest, WideLayoutHoldsTheChipAndTheCorner) {
  console->setNationalCount(12408);
  open(1280, 860);
  DesktopLayout* d = screen->desktop();
  ASSERT_TRUE(d);
  auto* chip = d->chipSlot()->findChild<ActiveCountChip*>();
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->text(), "12,408 active alerts");
  auto* corner = qobject_cast<QWidget*>(d->region()->corner());
  ASSERT_TRUE(corner);
  settle();
  const QRect box = corner->geometry();
  EXPECT_EQ(box.left(), 14);
  // QRect::bottom() is top + height - 1, hence the extra 1: in a region 800 high, a bottom of 785
  // means a gap of 14.
  EXPECT_EQ(d->region()->height() - box.bottom() - 1, 14);
  auto* mc = dynamic_cast<MapCorner*>(corner);
  ASSERT_TRUE(mc);
  EXPECT_EQ(mc->zoomButtons()->zoomIn()->size(), QSize(34, 32));
  // The panels' shadow lies under the corner, around it, and lets the map take the pointer.
  QWidget* shadow = mc->shadow();
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->parentWidget(), corner->parentWidget());
  EXPECT_TRUE(shadow->geometry().contains(box));
  EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Qt paints sibling widgets in the order of the child list, so a lower index lies underneath.
  const QObjectList& siblings = corner->parentWidget()->children();
  EXPECT_LT(siblings.indexOf(shadow), siblings.indexOf(corner)) << "stacked under the corner";

  // A key row opens the layers dialog at its layer.
  ASSERT_FALSE(mc->keys()->rows().empty());
  mc->keys()->rows().front()->click();
  settle();
  OvRoute* route = window->top();
  ASSERT_TRUE(route);
  // The route is settled before its content is inspected, and closed again before the credits are
  // tried.
  route->settle();
  auto* dialog = qobject_cast<LayersDialog*>(route->content());
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->current(), mc->keys()->keys().front().key);
  route->close();
  settle();

  // Credits: at most 360 wide, in place of the keys, bottom still 14 up.
  console->toggleCredits();
  settle();
  ASSERT_TRUE(mc->credits());
  EXPECT_LE(mc->credits()->width(), 360);
  EXPECT_TRUE(mc->keys()->isHidden());
  EXPECT_EQ(d->region()->height() - corner->geometry().bottom() - 1, 14);
  console->toggleCredits();
  settle();
}

TEST_F(ChromeScreenTest, CornerKeysGrab) {
  open(1280, 860);
  console->toggleLightning();
  console->toggleStorms();
  console->togglePlaces();
  settle();
  DesktopLayout* d = screen->desktop();
  ASSERT_TRUE(d);
  QWidget* corner = d->region()->corner();
  ASSERT_TRUE(corner);
  // Widened by the 14 px margin, so the picture includes the gap between the corner and the
  // region's edges.
  const QRect around = corner->geometry().adjusted(-14, -14, 14, 14);
  d->region()->grab(around).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-corner-keys.png"));
  auto* mc = dynamic_cast<MapCorner*>(corner);
  ASSERT_TRUE(mc);
  EXPECT_EQ(mc->keys()->rows().size(), drawnKeys(*console).size());
}

TEST_F(ChromeScreenTest, NarrowLayoutHoldsChipAccountCornerAndCredits) {
  console->setNationalCount(12408);
  open(420, 860);
  PhoneLayout* p = screen->narrow();
  ASSERT_TRUE(p);
  auto* chip = p->header()->chipSlot()->findChild<ActiveCountChip*>();
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->text(), "12,408 active");
  auto* account = p->header()->accountSlot()->findChild<AccountButton*>();
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->isVisible());
  auto* corner = dynamic_cast<MapCorner*>(p->corner());
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->x(), 11);
  // 0.54 of 420 is 226.8, so the keys may be at most 226 px wide.
  EXPECT_LE(corner->keys()->width(), int(0.54 * 420));
  EXPECT_EQ(p->credits(), nullptr);

  console->toggleCredits();
  settle();
  QWidget* credits = p->credits();
  ASSERT_TRUE(credits);
  EXPECT_TRUE(credits->isVisible());
  // QRect::right() is left + width - 1, so a margin of 11 px in a 420 px window puts it at 408.
  EXPECT_EQ(credits->geometry().right(), 420 - 11 - 1);
  EXPECT_GE(credits->x(), 58);
  EXPECT_FALSE(corner->keys()->isHidden()) << "the narrow corner keeps its keys";
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/credits-narrow.png"));
  console->toggleCredits();
  settle();
  EXPECT_EQ(p->credits(), nullptr);
}
