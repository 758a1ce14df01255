// The lightning dashboard offscreen with the real console and feed against the test broker,
// the saved places on a temporary preference file and the fake clock: both layouts, the
// no-place states, the controls, the site pickers and the cell selection; grabs saved as
// PNG in the build folder.
#include "screens/lightning/lightning_screen.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "screens/lightning/widgets/alarm_banner.h"
#include "screens/lightning/widgets/cell_list.h"
#include "screens/lightning/widgets/lightning_charts.h"
#include "screens/lightning/widgets/lightning_controls.h"
#include "screens/lightning/widgets/proximity_plot.h"
#include "state/lightning_console.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/lightning_broker.h"
#include "support/lightning_storms.h"
#include "support/saved_place.h"
#include "support/saved_places.h"
#include "support/test_broker.h"
#include "support/test_publisher.h"
#include "theme/colors.h"
#include "widgets/add_location_dialog.h"
#include "widgets/drawer.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/rail.h"

using namespace std::chrono_literals;

namespace {

// Home for every test that saves a place, and the point cellAt() measures its miles from, so a
// distance passed there is also the distance from home.
const LatLng kNorman = lightning_storms::kNorman;
// Texts are compared as std::string so that a failed expectation prints them readably.
std::string s(const QString& q) { return q.toStdString(); }

// Handling one event can post others, such as a layout request after a resize, so the queue is
// drained several times. No real time is waited for; anything that depends on the broker, the
// store or an animation needs QTest::qWaitFor instead.
void settle() {
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// How much greener than red the top border of a widget is painted, in the middle.
int greenOfBorder(QWidget* w) {
  const QImage image = w->grab().toImage();
  // The lowest value green minus red can take, so the first pixel read always replaces it. A grey
  // pixel gives 0, one of red 40 and green 120 gives 80.
  int most = -255;
  // Two rows are read and the greener one wins, so the result does not hang on which of them
  // carries the border's full colour.
  for (int y = 0; y < 2; ++y) {
    const QColor c = image.pixelColor(image.width() / 2, y);
    most = std::max(most, c.green() - c.red());
  }
  return most;
}

// Tests call plant() first, then show(), and those that need flashes call waitSubscribed() before
// deliver(). The broker and its waits run in real time while the dashboard's time is the fake
// clock's, which moves when a test advances it.
class LightningScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs against a broker that
    // did not start.
    ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
    endpoint.emplace(broker);
  }
  void TearDown() override {
    // The navigator goes first because the screen in it was given a raw pointer to the console.
    nav.reset();
    console.reset();
  }

  // Writes the places to the preference file and then loads the store from it, the path a saved
  // list takes at start. An ASSERT in this helper ends the helper alone; the test marks itself
  // failed and runs on.
  void plant(std::initializer_list<SavedLocation> places) {
    ASSERT_TRUE(ovPlantPlaces(prefs, places));
    QCoro::waitFor(store.load());
  }
  // The screen inside a navigator, as the root holds it, shown at `width` × 860.
  LightningScreen* show(int width) {
    // Made on the first call and not in SetUp, so the places planted before it are already in the
    // store when the console first reads them.
    if (!console) console = std::make_unique<LightningConsole>(&store, clock);
    screen = new LightningScreen(console.get(), &radar, &store, 2);
    nav = std::make_unique<OvNavigator>(screen);
    nav->resize(width, 860);
    nav->show();
    settle();
    return screen;
  }
  void resize(int width) {
    nav->resize(width, 860);
    settle();
  }
  void waitSubscribed() {
    // The order matters: connect first, then let the debounce run out on the fake clock, then wait
    // for the subscription. Without the advance the debounce would never end, as real waiting does
    // not move that clock.
    LightningFeed& feed = console->feed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.connected(); }, 20000));
    clock.advance(LightningFeed::kDebounce);
    ASSERT_TRUE(waitLightningSubscribed(feed));
  }
  // Sends the flashes as one batch and returns once the feed has counted them. It needs
  // waitSubscribed() first: constFirst() requires a topic in the list, and a batch published
  // before the subscription could be missed.
  void deliver(const QList<QByteArray>& flashes) {
    // Read before publishing, so flashes of earlier deliveries are not taken for the new ones.
    // With 10 held and 4 sent, the wait ends at 14.
    const int before = console->feed().flashCount();
    OvTestPublisher publisher(broker);
    publisher.publish(topicUnder(console->feed().topics().constFirst()), flashBatch(flashes));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return console->feed().flashCount() >= before + flashes.size(); }, 10000));
    settle();
  }
  // Four flashes about a mile apart `miles` north of Norman: one storm cell.
  QList<QByteArray> cellAt(double miles, int count = 4, int ageSeconds = 20) {
    QList<QByteArray> out;
    // A degree of latitude is taken as 69 miles. For 5 miles the first flash lies 0.072° north and
    // each next one 0.01°, or 0.7 miles, farther: about 5.0, 5.7, 6.4 and 7.1 miles, all inside an
    // 8-mile radius. Their ages fall by a second each, 20, 19, 18 and 17, so `count` must not
    // exceed `ageSeconds` or the last flashes would lie at or beyond the present.
    for (int i = 0; i < count; ++i)
      out << flashAt(clock.now() - std::chrono::seconds(ageSeconds - i),
                     kNorman.latitude + miles / 69.0 + 0.01 * i, kNorman.longitude,
                     ",\"energy_j\":3e-14");
    return out;
  }
  // The picture is for looking at: it is compared with nothing, and a failed save does not fail
  // the test.
  void grab(const QString& name) {
    settle();
    nav->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(name));
  }
  static void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }

  // The members below lean on the ones above: the preferences take their path from the directory,
  // the store points to the preferences and the radar console is given the clock. C++ builds them
  // in this order and destroys them in reverse, so keep it when adding one.
  OvFakeClock clock;
  OvTestBroker broker;
  // Optional because it is built from a broker that is already running, which is the case only
  // after SetUp has started it.
  std::optional<OvBrokerEndpoint> endpoint;
  QTemporaryDir dir;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  SavedLocations store{nullptr, &prefs};
  RadarConsole radar{clock};
  std::unique_ptr<LightningConsole> console;
  std::unique_ptr<OvNavigator> nav;
  LightningScreen* screen = nullptr;  // the navigator's
};

}  // namespace

// One screen is taken through all the no-place states: wide, narrow, with the dialog open, and
// then with a place saved underneath it, without being built again.
TEST_F(LightningScreenTest, NoPlaceStatesAndWatchingAPlaceFillsTheDashboard) {
  plant({});
  show(1280);
  ASSERT_TRUE(screen->wide());
  LightningDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->noHome()->isVisible());
  EXPECT_FALSE(d->toolbar()->isVisible());
  EXPECT_TRUE(screen->scaffold()->rail()->isVisible());
  // Every wrapped line whole: each label as tall as its text asks at its width.
  const auto linesWhole = [](const QWidget* state) {
    int wrapped = 0;
    for (const QLabel* l : state->findChildren<QLabel*>()) {
      if (!l->wordWrap()) continue;
      ++wrapped;
      EXPECT_GE(l->height(), l->heightForWidth(l->width())) << s(l->text());
    }
    // Guards the loop above: with no wrapped label found, its checks would pass without having
    // looked at anything.
    EXPECT_GT(wrapped, 0);
  };
  linesWhole(d->noHome());
  grab(QStringLiteral("lightning-wide-no-place"));

  resize(420);
  ASSERT_FALSE(screen->wide());
  LightningPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s(p->sublineText()->text()), "No place saved · 0 flashes in 10 min");
  EXPECT_EQ(s(p->siteBar()->label()), "No place saved");
  EXPECT_EQ(s(p->siteBar()->offsetText()), "home");
  EXPECT_TRUE(p->noHome()->isVisible());
  EXPECT_FALSE(p->sheet()->isVisible());
  linesWhole(p->noHome());
  grab(QStringLiteral("lightning-narrow-no-place"));

  // "Watch a place" opens the add-place dialog on the window's navigator.
  click(p->noHome()->button());
  // top() is null while nothing lies over the screen, so a non-null one means a page was pushed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() != nullptr; }, 2000));
  EXPECT_NE(qobject_cast<AddLocationDialog*>(nav->top()->content()), nullptr);
  nav->pop();
  settle();

  // A place saved (by the dialog or anywhere): the dashboard fills in on this screen.
  QCoro::waitFor(store.add(savedPlace(1, kNorman, true)));
  // The place reaches the layout through the store's own notice, so the test polls and does not
  // expect it at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p->noHome()->isVisible(); }, 2000));
  EXPECT_TRUE(p->sheet()->isVisible());
  EXPECT_EQ(s(p->siteBar()->label()), "Place 1");
  // Not watched yet: nothing of the window is known to be held.
  EXPECT_EQ(s(p->sublineText()->text()), "Place 1 · 0+ flashes in 10 min");
}

// Pins both sides of the switch: 900 is still wide, 899 is already narrow.
TEST_F(LightningScreenTest, WideFromNineHundredNarrowWithTheDrawerBelow) {
  plant({savedPlace(1, kNorman, true)});
  show(900);
  EXPECT_TRUE(screen->wide());
  EXPECT_NE(screen->desktop(), nullptr);
  resize(899);
  EXPECT_FALSE(screen->wide());
  ASSERT_NE(screen->phone(), nullptr);
  click(screen->phone()->menuButton());
  ASSERT_NE(screen->scaffold()->drawer(), nullptr);
  EXPECT_TRUE(screen->scaffold()->drawer()->isOpen()) << "the menu opens the drawer";
}

TEST_F(LightningScreenTest, ControlsChangeWhatTheDashboardMeasures) {
  // Ten miles matches none of the radius segments, which is what the part with no lit band needs.
  SavedLocation odd = savedPlace(2, {kNorman.latitude - 0.1, kNorman.longitude - 0.1}, false, 10);
  plant({savedPlace(1, kNorman, true), odd});
  show(420);
  LightningPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);

  // The window: a new one clears the selection, the same one keeps it.
  console->toggleCell(5);
  click(p->window()->buttons()[2]);
  EXPECT_EQ(console->windowMin(), 30);
  EXPECT_FALSE(console->selectedCell());
  EXPECT_TRUE(p->window()->buttons()[2]->selectedState());
  console->toggleCell(5);
  click(p->window()->buttons()[2]);
  EXPECT_EQ(console->selectedCell(), 5);

  // The radius belongs to the saved place: stored, and the 15-mile band lit.
  click(p->radius()->buttons()[1]);
  // Saving is asynchronous, so the store is polled before the file and the buttons are read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.primary()->alertRadiusMi == 15; }, 2000));
  settle();
  // Looks at the stored text as well as the loaded place, so a radius changed in memory alone
  // would fail here.
  EXPECT_TRUE(prefs.getString(SavedLocations::kKey).value_or(QString())
                  .contains(QStringLiteral("\"alert_radius_mi\":15")));
  EXPECT_TRUE(p->radius()->buttons()[1]->selectedState());
  ASSERT_EQ(p->bands().size(), 3);
  for (_BandTile* t : p->bands()) EXPECT_EQ(t->highlighted(), t->ring().mi == 15) << t->ring().mi;

  // A place with a 10-mile radius: no segment selected, no band lit.
  console->setSite(2);
  settle();
  for (SegButton* b : p->radius()->buttons()) EXPECT_FALSE(b->selectedState()) << s(b->label());
  for (_BandTile* t : p->bands()) EXPECT_FALSE(t->highlighted());

  // The live pill pauses and resumes.
  EXPECT_EQ(s(p->live()->label()), "Live");
  click(p->live());
  EXPECT_EQ(s(p->live()->label()), "Paused");
  EXPECT_FALSE(p->live()->dot()->pulsing());
  click(p->live());
  EXPECT_EQ(s(p->live()->label()), "Live");
  EXPECT_TRUE(p->live()->dot()->pulsing());
}

// With no place there is nothing to store a radius on, so a click on the third segment must
// neither move the selection off the first nor create a place.
TEST_F(LightningScreenTest, NoPlaceLeavesTheRadiusAtEightAndInert) {
  plant({});
  show(420);
  LightningPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->radius()->buttons()[0]->selectedState());
  click(p->radius()->buttons()[2]);
  EXPECT_TRUE(p->radius()->buttons()[0]->selectedState());
  EXPECT_FALSE(p->radius()->buttons()[2]->selectedState());
  EXPECT_TRUE(store.places().isEmpty());
}

TEST_F(LightningScreenTest, SitePopoverAndSheetListTheStoreAndWatchARow) {
  // About 9 miles south and 9 miles west of home, so roughly 13 miles to the southwest.
  SavedLocation other = savedPlace(2, {kNorman.latitude - 0.13, kNorman.longitude - 0.16});
  SavedLocation third = savedPlace(3, {kNorman.latitude + 0.3, kNorman.longitude});
  // Longer than the plain name, so the check after the pick shows that the button carries the
  // short "Place 2".
  other.displayName = QStringLiteral("Place 2, Cleveland County");
  plant({savedPlace(1, kNorman, true), other, third});
  show(1280);
  LightningDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  SitePickerButton* button = d->toolbar()->site();
  click(button);
  ASSERT_NE(button->popover(), nullptr);
  QList<SiteRow*> rows = button->popover()->rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0]->place().id, 1);
  EXPECT_EQ(rows[2]->place().id, 3);
  EXPECT_EQ(s(rows[0]->offsetText()), "home");
  // Checks the form and not the figure: digits, a point, one decimal, then one to three compass
  // letters, as in "12.7 mi SW".
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d mi [NESW]{1,3}$"))
                  .match(rows[1]->offsetText())
                  .hasMatch())
      << s(rows[1]->offsetText());
  // No site was chosen yet, and still the home place counts as the watched one.
  EXPECT_TRUE(rows[0]->watched());
  grab(QStringLiteral("lightning-popover"));

  // A row watches its place and closes the popover.
  click(rows[1]);
  settle();
  EXPECT_EQ(console->siteId(), 2);
  EXPECT_EQ(button->popover(), nullptr);
  EXPECT_EQ(s(button->label()), "Place 2");

  // The popover goes with the toolbar when the window narrows.
  click(button);
  // A guarded pointer, since the change of layout may destroy the popover. Either outcome passes,
  // gone or hidden.
  QPointer<QWidget> popover = button->popover();
  ASSERT_TRUE(popover);
  resize(899);
  settle();
  EXPECT_TRUE(!popover || !popover->isVisible());

  // Narrow: the site bar's offset and its sheet.
  LightningPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->siteBar()->offsetText().endsWith(QStringLiteral(" of home")))
      << s(p->siteBar()->offsetText());
  click(p->siteBar());
  ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() != nullptr; }, 2000));
  nav->top()->settle();
  auto* sheet = dynamic_cast<_Sheet*>(nav->top()->content());
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->rows().size(), 3);
  grab(QStringLiteral("lightning-sheet"));
  click(sheet->rows()[2]);
  EXPECT_EQ(console->siteId(), 3);
  // Picking a row also closes the sheet, which takes a moment, hence the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == nullptr; }, 2000));
}

TEST_F(LightningScreenTest, TheDashboardFollowsTheFeedAndTheCellSelection) {
  plant({savedPlace(1, kNorman, true, 8)});
  show(1280);
  waitSubscribed();
  // Watched for the whole window: its counts are whole.
  clock.advance(10min);
  LightningDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  // Four flashes from 5 miles out and six from 20 miles out: two cells, 10 flashes, and the nearer
  // cell alone is inside the 8-mile radius and raises the alarm.
  deliver(cellAt(5) + cellAt(20, 6));
  clock.advance(1s);
  settle();
  EXPECT_EQ(s(d->toolbar()->sublineText()->text()), "Place 1 · 10 flashes in 10 min");
  const std::vector<FeedStatusLine>& lines = d->feed()->lines()->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(s(lines[0].value), "connected");
  EXPECT_EQ(lines[0].dot, QColor::fromRgba(0xFF3FA66A));
  EXPECT_EQ(s(d->banner()->titleText()), "Alarm · lightning within 8 mi");
  EXPECT_EQ(s(d->plotPanel()->title()), "Proximity · all cells · 10 min");
  EXPECT_EQ(s(d->plotPanel()->meta()), "10 plotted");

  // Tap a row, the same again, then another.
  QList<_CellRow*> rows = d->cells()->rows();
  ASSERT_EQ(rows.size(), 2);
  // Copied, because the rows are fetched anew after each click and the names are still needed
  // then. The six-flash cell heads the list although it is the farther one.
  const StormCell big = rows[0]->cell(), small = rows[1]->cell();
  EXPECT_EQ(big.count, 6);
  click(rows[0]);
  // Fetched again after the click, as the list may have replaced its row widgets.
  rows = d->cells()->rows();
  EXPECT_TRUE(rows[0]->selected());
  EXPECT_EQ(s(d->plotPanel()->title()), "Proximity · " + s(big.name));
  EXPECT_EQ(s(d->plotPanel()->meta()), "6 plotted");
  EXPECT_TRUE(d->toolbar()->chip()->isVisible());
  EXPECT_EQ(d->toolbar()->chip()->label(), big.name);
  click(rows[0]);
  EXPECT_FALSE(d->cells()->rows()[0]->selected());
  EXPECT_FALSE(d->toolbar()->chip()->isVisible());
  click(d->cells()->rows()[1]);
  EXPECT_TRUE(d->cells()->rows()[1]->selected());
  EXPECT_EQ(d->toolbar()->chip()->label(), small.name);
  click(d->toolbar()->chip());
  EXPECT_FALSE(console->selectedCell());
  EXPECT_EQ(s(d->plotPanel()->title()), "Proximity · all cells · 10 min");

  // A selection whose cell left the view counts as none everywhere, while the console keeps it.
  console->toggleCell(9999);
  settle();
  EXPECT_EQ(console->selectedCell(), 9999);
  EXPECT_EQ(s(d->plotPanel()->meta()), "10 plotted");
  EXPECT_EQ(d->plot()->picture().dots.size(), 10u);
  EXPECT_FALSE(d->toolbar()->chip()->isVisible());
  // Leaves no selection behind for the pause checks, which count all flashes.
  console->clearCell();

  // Paused: the picture keeps its instant while flashes still arrive.
  LivePill* pill = d->toolbar()->live();
  click(pill);
  EXPECT_EQ(s(pill->label()), "Paused");
  const OvInstant frozen = d->plot()->view().at;
  // The flashes sent next are 4 to 1 seconds old at that moment, so they fall 4 to 7 seconds after
  // the pause and lie outside the held picture by time too.
  clock.advance(8s);
  deliver(cellAt(30, 4, 4));  // stamped after the pause
  clock.advance(1s);
  settle();
  EXPECT_EQ(d->plot()->view().at, frozen);
  EXPECT_EQ(s(d->toolbar()->sublineText()->text()), "Place 1 · 10 flashes in 10 min");
  EXPECT_EQ(s(d->feed()->lines()->lines()[0].value), "connected · plot paused");
  click(pill);
  // Resuming brings in what arrived meanwhile, 10 + 4 = 14. Only ten seconds have passed on the
  // clock since the first delivery, so none of the earlier flashes has left the window.
  EXPECT_EQ(s(d->toolbar()->sublineText()->text()), "Place 1 · 14 flashes in 10 min");
}

// Silence inside the radius counts as an all clear only when the watch itself has lasted 30
// minutes; before that the banner says how long it has watched.
TEST_F(LightningScreenTest, AFreshWatchCallsNothingClearBeforeThirtyMinutesOfCover) {
  plant({savedPlace(1, kNorman, true, 8)});
  show(1280);
  waitSubscribed();
  LightningDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  // Flashes 20 miles out only, two minutes into the watch.
  clock.advance(2min - 20s);
  // Delivered 1 min 40 s into the watch and stamped up to 20 seconds earlier, so the flashes still
  // belong to it. The 20 seconds added next make the "2 min" of the text.
  deliver(cellAt(20));
  clock.advance(20s);
  settle();
  AlarmBanner* banner = d->banner();
  EXPECT_EQ(s(banner->titleText()), "Watching within 8 mi");
  EXPECT_EQ(s(banner->bodyText()), "No flash inside the radius since watching began 2 min ago.");
  EXPECT_FALSE(banner->allClear());
  EXPECT_FALSE(banner->bodyText().contains("may resume"));
  EXPECT_NE(banner->kpis()->kpis()[3]->figure().color, OvColors::okBright());
  // The box's border is neutral, and the glyph is no all-clear mark.
  const int neutralBorder = greenOfBorder(banner);
  EXPECT_TRUE(banner->glyph()->watching());
  grab(QStringLiteral("lightning-fresh-watch"));
  resize(420);
  ASSERT_NE(screen->phone(), nullptr);
  EXPECT_EQ(s(screen->phone()->banner()->titleText()), "Watching within 8 mi");
  grab(QStringLiteral("lightning-fresh-watch-420"));
  resize(1280);
  // Both pointers are taken again, since the trip to the phone layout may have replaced the
  // widgets they pointed to.
  d = screen->desktop();
  ASSERT_NE(d, nullptr);
  banner = d->banner();

  // Half an hour of cover with nothing inside: the all clear, over new flashes outside.
  clock.advance(28min);
  // The clock now stands at 2 + 28 = 30 minutes of watching, and the second added below takes it
  // over the limit.
  deliver(cellAt(20));
  clock.advance(1s);
  settle();
  EXPECT_EQ(s(banner->titleText()), "All clear within 8 mi");
  EXPECT_EQ(s(banner->bodyText()),
            "Nothing inside the radius for over 30 minutes. Outdoor activity may resume.");
  EXPECT_TRUE(banner->allClear());
  EXPECT_GT(greenOfBorder(banner), neutralBorder + 10);
  EXPECT_FALSE(banner->glyph()->watching());
  grab(QStringLiteral("lightning-all-clear-after-cover"));
}

TEST_F(LightningScreenTest, GrabsOfBothLayoutsWithABusyWindow) {
  plant({savedPlace(1, kNorman, true, 15)});
  show(1280);
  waitSubscribed();
  QList<QByteArray> flashes;
  const std::vector<OvFlash> busy = lightning_storms::busyHour(clock.now(), 900, kNorman);
  for (const OvFlash& f : busy) {
    // Keeps the flashes inside the ten-minute window.
    if (f.time < clock.now() - 10min) continue;
    // A flash without energy sends no field at all. The text behind qPrintable is a temporary that
    // lives until the end of this whole statement, so it must not be stored in a variable first.
    flashes << flashAt(f.time, f.position.latitude, f.position.longitude,
                       f.energyJ ? qPrintable(QStringLiteral(",\"energy_j\":%1").arg(*f.energyJ))
                                 : "");
  }
  deliver(flashes);
  clock.advance(1s);
  settle();
  LightningDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->toolbar()->height(), 54);
  EXPECT_EQ(d->plot()->width(), d->plot()->height());
  EXPECT_LE(d->plot()->width(), 326);
  EXPECT_GE(d->plot()->width(), 300);
  EXPECT_EQ(d->rightColumn()->width(), 384);
  EXPECT_TRUE(d->toolbar()->live()->isVisible());
  // right() is the last pixel inside the rectangle, so the bound leaves at least 15 free pixels
  // after the pill.
  EXPECT_LE(d->toolbar()->live()->geometry().right(), d->toolbar()->width() - 16);
  grab(QStringLiteral("lightning-wide-1280x860"));

  resize(420);
  LightningPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_LE(p->plot()->width(), 250);
  EXPECT_EQ(p->plot()->width(), p->plot()->height());
  ASSERT_EQ(p->bands().size(), 3);
  // One pixel of difference is allowed because a width need not divide by three: 100 gives 34, 33
  // and 33.
  EXPECT_LE(std::abs(p->bands()[0]->width() - p->bands()[1]->width()), 1);
  EXPECT_LE(std::abs(p->bands()[1]->width() - p->bands()[2]->width()), 1);
  grab(QStringLiteral("lightning-narrow-420x860"));
}

// At 200 characters no name fits either layout, so something has to give way: the pill must stay
// whole inside its margin and the site button must end before it.
TEST_F(LightningScreenTest, ALongPlaceNameShrinksTheTitleNeverTheLivePill) {
  SavedLocation longName = savedPlace(1, kNorman, true);
  longName.name = QString(200, u'N');
  longName.displayName = QString(200, u'D');
  plant({longName});
  show(1000);
  LightningDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  _LightningToolbar* bar = d->toolbar();
  EXPECT_LE(bar->live()->geometry().right(), bar->width() - 16);
  EXPECT_LE(bar->site()->geometry().right(), bar->live()->geometry().left());
  // The subline may vanish entirely or be cut with an ellipsis; a text cut without a mark fails.
  EXPECT_TRUE(bar->sublineText()->shown().isEmpty() || bar->sublineText()->shown().endsWith(u'…'));
  resize(420);
  EXPECT_LE(screen->phone()->live()->geometry().right(), screen->phone()->width() - 16);
}
