// The radar map screen over the recorded backend: the wide layout's geometry, the side list,
// the shared map controls and follow-my-location over a pty receiver; with grabs.
#include "screens/radar_map/radar_map_screen.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "data/device_location.h"
#include "data/map_memory.h"
#include "data/serial_gps.h"
#include "fixture_folder.h"
#include "fixture_server.h"
#include "mapkit/map_controller.h"
#include "mapkit/vector_tile_layer.h"
#include "screens/radar_map/console_map.h"
#include "screens/radar_map/widgets/follow_location_button.h"
#include "screens/radar_map/widgets/map_cards.h"
#include "screens/radar_map/widgets/map_controls.h"
#include "screens/radar_map/widgets/storm_popup.h"
#include "screens/radar_map/widgets/side_list.h"
#include "state/alert_type_filter.h"
#include "state/map_follow.h"
#include "state/radar_console.h"
#include "state/lsr_feed.h"
#include "state/spotter_feeds.h"
#include "state/station_feed.h"
#include "state/storm_feed.h"
#include "support/fake_clock.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "support/storm_scan.h"
#include "support/run_task.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "theme/theme.h"
#include "widgets/drawer.h"
#include "widgets/location_search.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/time_texts.h"
#include "support/port_settings.h"
#include "support/map_screen_fixture.h"
#include "screens/radar_map/phone_layout.h"

using namespace std::chrono_literals;

namespace {

// Each test gets its own new fixture object, as TEST_F gives one per test, so the console, screen,
// window, server and clock changed in one test do not carry over into the next.
class RadarMapScreenTest : public MapScreenFixture {};

// Walks the window across the width limit in both directions: 899 is the last narrow width and 900
// the first wide one. The layouts are asked for again after each switch instead of reusing d, so
// the checks do not depend on an earlier layout object still standing.
TEST_F(RadarMapScreenTest, WideGeometryAndTheSwitchAt900) {
  open();
  ASSERT_TRUE(screen->wide());
  DesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->header()->height(), 52);
  EXPECT_EQ(d->listPanel()->width(), 340);
  EXPECT_EQ(in(d->followButton(), d->region()), QRect(14, 14, 34, 34));
  EXPECT_EQ(screen->map->parentWidget(), d->region());
  EXPECT_EQ(screen->map->geometry(), d->region()->rect());

  window->resize(899, 860);
  settle();
  EXPECT_FALSE(screen->wide());
  ASSERT_NE(screen->narrow(), nullptr);
  EXPECT_EQ(screen->map->parentWidget(), screen->narrow()->mapArea()) << "the one map moved over";
  OvIconButton* menu = screen->narrow()->menuButton();
  EXPECT_EQ(menu->size(), QSize(36, 36));
  EXPECT_EQ(menu->label(), "Menu");
  // The press and the release are both needed, since a button taps on its release; (18, 18) is the
  // middle of the 36 by 36 button.
  mouse(menu, QEvent::MouseButtonPress, {18, 18});
  mouse(menu, QEvent::MouseButtonRelease, {18, 18});
  EXPECT_TRUE(screen->nav()->drawer()->isOpen());

  window->resize(900, 860);
  settle();
  EXPECT_TRUE(screen->wide());
  EXPECT_EQ(screen->map->parentWidget(), screen->desktop()->region());
}

TEST_F(RadarMapScreenTest, CardsDetailFrameAndGrabs) {
  open();
  loadIowa();
  DesktopLayout* d = screen->desktop();
  _MapRegion* region = d->region();
  ASSERT_FALSE(console->listed().empty());
  EXPECT_EQ(d->consoleList()->alertRows().size(), qsizetype(console->listed().size()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  settle();
  screen->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/map-screen-wide.png"));

  // Plain widgets of fixed but different heights, 120 and 90, stand in for the cards: both must
  // end at the same bottom gap, so their tops differ.
  auto* flash = new QWidget;
  flash->setFixedHeight(120);
  auto* station = new QWidget;
  station->setFixedHeight(90);
  // The station is set before the flash, yet it must come out later among the children. The
  // stacking thus follows the kind of card, not the order of the setCard calls.
  region->setCard(_MapRegion::Card::station, station);
  region->setCard(_MapRegion::Card::strike, flash);
  for (QWidget* card : {flash, station}) {
    const QRect r = card->geometry();
    EXPECT_EQ(r.width(), 314);
    // QRect::right() is the last column inside the rectangle, hence the extra 1. In a region 940
    // wide, a card 314 wide starts at 612 and has right() 925, so the gap is 940 - 925 - 1 = 14.
    // The bottom works the same way.
    EXPECT_EQ(region->width() - r.right() - 1, 14);
    EXPECT_EQ(region->height() - r.bottom() - 1, 14);
  }
  // Qt paints sibling widgets in the order of their parent's child list, so a higher index means
  // drawn on top.
  const QObjectList kids = region->children();
  EXPECT_GT(kids.indexOf(station), kids.indexOf(flash)) << "the station lies above the flash";

  const OvAlert first = console->listed().front();
  console->openAlert(first);
  settle();
  _DetailFrame* panel = region->detail();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->key(), QStringLiteral("cap/") + QString::number(first.id));
  // The frame hangs on the right with 16 left free above, below and beside it: a region of 940 by
  // 808 gives x 544, y 16, width 380 and height 776.
  EXPECT_EQ(panel->geometry(),
            QRect(region->width() - 16 - 380, 16, 380, region->height() - 32));
  EXPECT_GT(region->children().indexOf(panel), region->children().indexOf(station));
  screen->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/map-screen-alert-open.png"));
  // A QPointer turns null once its frame is deleted. A raw pointer could match by chance if the
  // new frame were allocated at the freed address, and the check below would then fail for no
  // reason.
  QPointer<_DetailFrame> old = panel;
  if (console->listed().size() > 1) {
    console->openAlert(console->listed()[1]);
    settle();
    EXPECT_NE(region->detail(), old.data()) << "a fresh frame for another alert";
  }
  console->clearSelection();
  settle();
  EXPECT_EQ(region->detail(), nullptr);
}

TEST_F(RadarMapScreenTest, TheSideList) {
  open();
  loadIowa();
  DesktopLayout* d = screen->desktop();
  ConsoleList* list = d->consoleList();
  EXPECT_EQ(list->footerText(),
            "Hover a row to highlight it on the map \u00B7 click for the full CAP message");

  // Badges count what the filter hides; the active badge restores every kind and hidden key.
  SeverityBadges* badges = d->listHead()->badges();
  // Taken before the warnings filter goes on, to be compared with the count while the filter hides
  // the watches.
  const int watches = badges->badge(AlertKind::watch)->count();
  console->applyBadge(AlertKind::warning);
  settle();
  EXPECT_TRUE(badges->badge(AlertKind::warning)->active());
  EXPECT_EQ(badges->badge(AlertKind::watch)->count(), watches);
  // How many alerts the filter hides depends on the recorded set, so the expected text is built
  // from the console's own figure: with 3 hidden the summary is followed by ", 3 hidden here", and
  // with 0 that part is left out.
  const int hidden = console->hiddenInView();
  EXPECT_EQ(ListSourceRow::typesTooltip(*console),
            console->typeFilter()->summary() +
                (hidden > 0 ? ", " + QString::number(hidden) + " hidden here" : QString()) +
                ". Tap to change.");
  console->applyBadge(AlertKind::warning);
  settle();
  EXPECT_TRUE(console->typeFilter()->wide());
  EXPECT_EQ(ListSourceRow::typesTooltip(*console), "Choose which alert types to show");

  // "Hazard types ›" with the polygons off turns them on.
  console->setBordersOn(false);
  // The polygons are switched off just before; had they been on already, the check after this call
  // would hold even if the call did nothing.
  d->_openTypes();
  EXPECT_TRUE(console->bordersOn());

  // Stale alerts: the footer says so for "Both" and gives the cell hint for "Cells".
  console->setStale(true);
  // The stale flag and the source are set directly, then one notifyListeners() and settle() let
  // the list catch up before it is read. The footer depends on both values: the stale text wins
  // for "Both", but not for "Cells".
  console->setSource(ListSource::both);
  console->notifyListeners();
  settle();
  EXPECT_TRUE(list->footerText().startsWith("The alert feed stopped answering"));
  EXPECT_TRUE(list->sectionHeadShown());
  console->setSource(ListSource::cells);
  console->notifyListeners();
  settle();
  EXPECT_EQ(list->footerText(),
            "Hover a cell to highlight it \u00B7 click for its nowcast, track and cone");
  EXPECT_EQ(d->sourceRow()->segments()->labels()[1], "Cells") << "no number for an empty scan";
}

// Before the first answer of the view's alerts the count boxes show a dash (dimmed, still
// tappable, named by their kind alone) and the list says it is loading; a failed first
// request says so, with the hint as footer, for no set has reached the device yet. Once one
// has, a failure keeps it under the stale footer.
TEST_F(RadarMapScreenTest, NoCountOrStaleListBeforeTheFirstAnswer) {
  // Unlike the tests around it, this one puts off loadIowa(), since its first half is about the
  // time before any alert set has arrived.
  open();
  DesktopLayout* d = screen->desktop();
  ConsoleList* list = d->consoleList();
  _SeverityBadge* warnings = d->listHead()->badges()->badge(AlertKind::warning);
  const QString hint = QStringLiteral(
      "Hover a row to highlight it on the map \u00B7 click for the full CAP message");
  const QString staleFooter = QStringLiteral(
      "The alert feed stopped answering; this list is the last set that reached the device.");
  // The checks down to loadIowa() make sense only in this state, so the test stops here if a set
  // is already loaded.
  ASSERT_FALSE(console->loaded());
  EXPECT_FALSE(warnings->known());
  EXPECT_EQ(warnings->accessibleName(), "Warnings");
  EXPECT_EQ(list->notes(), QStringList{"Loading alerts\u2026"});
  EXPECT_EQ(list->footerText(), hint);

  // The same stale flag is read in two ways. With nothing loaded it changes the note and leaves
  // the footer as the hint; after loadIowa() it brings the stale footer instead.
  console->setStale(true);
  console->notifyListeners();
  settle();
  EXPECT_FALSE(warnings->known());
  EXPECT_EQ(list->notes(), QStringList{"Alerts could not be reached yet. Trying again."});
  EXPECT_EQ(list->footerText(), hint);
  // The dash is a box like a zero's, and a tap still filters.
  QTest::mouseClick(warnings, Qt::LeftButton, {}, warnings->rect().center());
  settle();
  EXPECT_TRUE(console->badgeActive(AlertKind::warning));
  // The tap above left the warnings filter on; applying the same badge again takes it off, so the
  // set loaded next is counted under the wide filter.
  console->applyBadge(AlertKind::warning);
  settle();

  loadIowa();
  EXPECT_TRUE(warnings->known());
  // The spoken name gains the number once it is known: with 5 warnings, "Warnings" becomes "5
  // Warnings". The badge pointer was taken before the load, so the same widget has to live through
  // it.
  EXPECT_EQ(warnings->accessibleName(),
            QString::number(warnings->count()) + QStringLiteral(" Warnings"));
  console->setStale(true);
  console->notifyListeners();
  settle();
  EXPECT_TRUE(warnings->known());
  EXPECT_EQ(list->footerText(), staleFooter);
}

// The selected flash, station, storm report and spotter report each show their card at the
// bottom right, and the close button clears the selection; grabs of each.
TEST_F(RadarMapScreenTest, EachSelectionShowsItsCard) {
  // The recorded reports are dated from the real present.
  clock.setNow(std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now()));
  open();
  loadIowa();
  // Each toggle flips its layer, so it is called only where the layer is off; an unconditional
  // call would switch off one that was already on.
  for (auto [on, toggle] :
       {std::pair{console->stations()->enabled(), &RadarConsole::toggleStations},
        std::pair{console->lsr()->enabled(), &RadarConsole::toggleLsr},
        std::pair{console->spotterReports()->enabled(), &RadarConsole::toggleSpotterReports}})
    if (!on) (console.get()->*toggle)();
  // All three feeds must have answered before the cases run, because each of them takes front() of
  // its feed, which is not allowed on an empty container.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !console->stations()->stations().empty() && !console->lsr()->reports().empty() &&
               !console->spotterReports()->reports().empty();
      },
      5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  _MapRegion* region = screen->desktop()->region();
  // The flash is made by hand, so this case needs no strike from a feed. Its time is counted back
  // from the test clock, which makes it 40 seconds old whatever the date.
  OvFlash flash;
  flash.key = QStringLiteral("t:41.6:-93.7");
  flash.position = LatLng{41.6, -93.7};
  flash.time = clock.now() - 40s;
  flash.energyJ = 3.2e-14;
  // The select functions run inside the loop below, not here, so front() is read at the moment its
  // case is chosen. They capture by reference, and flash outlives them all.
  const struct {
    const char* png;
    _MapRegion::Card kind;
    std::function<void()> select;
    const char* className;
  } cases[] = {
      {"card-strike.png", _MapRegion::Card::strike, [&] { console->showStrike(flash); },
       "StrikeCard"},
      {"card-station.png", _MapRegion::Card::station,
       [&] { console->showStation(console->stations()->stations().front()); }, "StationCard"},
      {"card-lsr.png", _MapRegion::Card::lsr,
       [&] { console->showLsr(console->lsr()->reports().front().id); }, "LsrCard"},
      {"card-spotter-report.png", _MapRegion::Card::report,
       [&] { console->showReport(console->spotterReports()->reports().front().ref); },
       "SpotterReportCard"},
  };
  for (const auto& c : cases) {
    c.select();
    settle();
    auto* card = qobject_cast<MapCard*>(region->card(c.kind));
    ASSERT_NE(card, nullptr) << c.png;
    // The cast to MapCard succeeds for any card derived from it; the class name shows that the
    // right one was made. It relies on each card class having its own Q_OBJECT, without which the
    // base class's name would be reported.
    EXPECT_STREQ(card->metaObject()->className(), c.className);
    const QRect r = card->geometry();
    EXPECT_EQ(r.width(), 314);
    EXPECT_EQ(region->width() - r.right() - 1, 14) << c.png;
    EXPECT_EQ(region->height() - r.bottom() - 1, 14) << c.png;
    // At least, not exactly: a card may be taller than its content needs at this width, but a
    // shorter one would cut the content off.
    EXPECT_GE(r.height(), card->heightForWidth(314)) << c.png;
    window->grab().save(QString::fromLatin1(ORVANTA_BINARY_DIR "/") + c.png);
    // A notification that changes nothing keeps the card.
    console->notifyListeners();
    settle();
    EXPECT_EQ(region->card(c.kind), card) << c.png;
    // Closing the card also empties the selection before the next case. The card pointer is not
    // used after this, as the region no longer holds the card.
    card->closeButton()->click();
    settle();
    EXPECT_EQ(region->card(c.kind), nullptr) << c.png;
  }
  EXPECT_FALSE(console->strike() || console->station() || console->lsrId() || console->reportRef());
}

// A click on a recorded cell shows its popup with the last hour, next to the cell; a click on
// its row does too; the close button clears it. On the phone it stands above the sheet.
TEST_F(RadarMapScreenTest, ACellShowsItsPopup) {
  // The recorded history and first sighting are dated from the real present.
  clock.setNow(std::chrono::time_point_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now()));
  open();
  loadIowa();
  if (!console->storms()->enabled()) console->toggleStorms();
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->storms()->count() == 2; }, 5000));
  // The id belongs to one of the two recorded cells, and the result is dereferenced without a
  // check, so a new recording has to keep this id or change it here. The copy stays usable when
  // the feed reloads.
  const OvStormCell cell = *console->storms()->byId(240521207);
  // The camera is moved before the cell is projected, since project() gives the screen point for
  // the camera as it stands. With the cell at the centre, the tap is sure to land on the map.
  screen->controller->moveTo(cell.position, 8.5);
  settle();
  // Requests made so far are forgotten, so the track requests counted below come from this tap
  // alone.
  server.clearRequests();
  // A click on the cell: the cell alone, or the picker with the cell and its warning.
  const QPointF at = screen->controller->camera().project(cell.position);
  screen->map->_onTap(at);
  settle();
  if (!console->stormId()) {
    ASSERT_GE(console->picks().size(), 2u);
    // A copy, so the loop does not run over the console's own list while choosePick() acts on the
    // console.
    const std::vector<MapPick> picks = console->picks();
    for (const MapPick& pick : picks)
      if (std::holds_alternative<CellPick>(pick)) console->choosePick(pick);
    settle();
  }
  ASSERT_EQ(console->stormId(), cell.stormId);
  DesktopLayout* d = screen->desktop();
  auto* popup = qobject_cast<StormPopup*>(d->region()->popup());
  ASSERT_NE(popup, nullptr);
  // The history comes with a server answer, later than the popup itself. Once it is shown, the
  // request for it must be on record, and there must be just one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->card()->historyShown(); }, 5000));
  const auto asked = server.requestsTo(QStringLiteral("/storms/240521207/track"));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.front().query, (QList<std::pair<QString, QString>>{{"minutes", "60"}}));
  EXPECT_EQ(popup->scroller()->width(), 314);
  EXPECT_NEAR(popup->placement()->tip.x(), at.x(), 40);
  // The whole card has to lie within the region less 14 on every side; a region of 940 by 808
  // leaves 912 by 780.
  EXPECT_TRUE(QRect(QPoint(), d->region()->size())
                  .adjusted(14, 14, -14, -14)
                  .contains(popup->scroller()->geometry()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  settle();
  const QImage shot = window->grab().toImage();
  shot.save(QStringLiteral(ORVANTA_BINARY_DIR "/storm-popup.png"));
  {
    // The arrow, in the card's fill, between the card and the cell.
    const PopupPlacement& p = *popup->placement();
    // A point 5 px from the tip towards the card, so inside the arrow. For a tip at (400, 300) it
    // is (400, 305) with the card below the cell and (400, 295) with it above. It is mapped to the
    // window because the picture is of the window.
    const QPoint inArrow = d->region()->mapTo(
        window.get(), (p.tip + QPointF(0, p.below ? 5 : -5)).toPoint());
    const QColor fill = ovWithAlpha(OvColors::surface(), 0.97);
    // The picture is stored in device pixels, so the point is scaled first: at a ratio of 2, (400,
    // 305) is read at (800, 610).
    const QColor seen = shot.pixelColor(inArrow * shot.devicePixelRatio());
    EXPECT_TRUE(p.showArrow);
    // The fill is 0.97 opaque, so the map beneath can shift each channel by up to 0.03 × 255 =
    // 7.65, about 23 over the three; 24 leaves room for that and little more.
    EXPECT_LE(std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) +
                  std::abs(seen.blue() - fill.blue()),
              24)
        << seen.name().toStdString();
    shot.copy(QRect(inArrow - QPoint(60, 40), QSize(120, 80)))
        .scaled(480, 320)
        .save(QStringLiteral(ORVANTA_BINARY_DIR "/storm-popup-arrow.png"));
  }

  // Panning moves the card with the cell; the card stays the same.
  StormCard* card = popup->card();
  const QPoint before = popup->scroller()->pos();
  // The centre goes 0.2 degrees east at the same zoom, so the cell, and the card with it, moves
  // left on the screen.
  screen->controller->moveTo(LatLng{cell.position.latitude, cell.position.longitude + 0.2}, 8.5);
  settle();
  EXPECT_LT(popup->scroller()->x(), before.x());
  EXPECT_EQ(popup->card(), card);

  // On the phone the popup stands in the map area, clear of the sheet.
  window->resize(600, 860);
  settle();
  // The chosen cell is kept by the console, not by a layout, so the phone layout shows its popup
  // without another tap. The popup is looked up anew after each switch of layout.
  PhoneLayout* phone = screen->narrow();
  ASSERT_NE(phone, nullptr);
  auto* narrow = qobject_cast<StormPopup*>(phone->card(_MapRegion::Card::storm));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->scroller()->width(), 300);
  // With a map area 744 tall and baseLine() at 38, the card's last row may be at most 744 - 38 -
  // 12 = 694.
  EXPECT_LE(narrow->scroller()->geometry().bottom(),
            phone->mapArea()->height() - int(phone->baseLine()) - 12);
  window->resize(1280, 860);
  settle();

  // The list row shows it again after the close button cleared it.
  auto* wide = qobject_cast<StormPopup*>(screen->desktop()->region()->popup());
  ASSERT_NE(wide, nullptr);
  wide->card()->content()->closeButton()->click();
  settle();
  EXPECT_FALSE(console->stormId());
  EXPECT_EQ(screen->desktop()->region()->popup(), nullptr);
  console->selectSource(ListSource::cells);
  settle();
  ASSERT_FALSE(screen->desktop()->consoleList()->stormRows().empty());
  // Whichever cell comes first in the list will do, so the checks below ask only that some cell is
  // chosen and its popup stands.
  auto* row = screen->desktop()->consoleList()->stormRows().front();
  mouse(row, QEvent::MouseButtonPress, {20, 10});
  mouse(row, QEvent::MouseButtonRelease, {20, 10});
  settle();
  EXPECT_TRUE(console->stormId());
  EXPECT_NE(screen->desktop()->region()->popup(), nullptr);
}

// The search at the head of the list: the world's answer, Enter, the map at the place and
// the alert selection cleared.
TEST_F(RadarMapScreenTest, ThePlaceSearchMovesTheMap) {
  open();
  LocationSearch* search = screen->desktop()->listHead()->search();
  ASSERT_NE(search, nullptr);
  // An empty alert is enough to make the selection hold a value; without it the check at the end,
  // that the search cleared the selection, would prove nothing.
  console->setSelected(OvAlert{});
  search->field()->setFocus();
  QTest::keyClicks(search->field(), QStringLiteral("Norman"));
  // The answer to the typed text arrives later, so Return is held back until the dropdown is there
  // to choose from.
  ASSERT_TRUE(QTest::qWaitFor([&] { return search->dropdown() != nullptr; }, 5000));
  QTest::keyClick(search->field(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return std::abs(screen->controller->camera().centre().latitude - 35.22257) < 1e-6;
  }));
  EXPECT_NEAR(screen->controller->camera().zoom(), 10, 1e-9);
  EXPECT_FALSE(console->selected().has_value());
  EXPECT_EQ(search->field()->text().toStdString(), "Norman, Oklahoma");
}

// A scan of 150 cells in view: the 120 most severe are listed with a note, and reversing the
// order lists the same 120.
TEST_F(RadarMapScreenTest, ListsTheMostSevereCellsOfABigScan) {
  server.setResponse(QStringLiteral("/storms/active/geojson"),
                     FixtureResponse::json(ovStormScanBody(150)));
  // The big scan is put on the server before the screen opens, so no smaller recorded scan is
  // fetched first.
  open();
  loadIowa();
  ConsoleList* list = screen->desktop()->consoleList();
  console->selectSource(ListSource::cells);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->stormRows().isEmpty(); }, 5000));
  settle();
  // Reads the ids off the rows at each call, so the lists from before and after the sort can be
  // compared even if the row widgets were replaced.
  const auto ids = [&] {
    QList<long long> out;
    for (StormRow* row : list->stormRows()) out << row->cell().stormId;
    return out;
  };
  const QList<long long> listed = ids();
  ASSERT_EQ(listed.size(), 120);
  EXPECT_TRUE(list->notes().contains(
      "Showing the 120 most severe of 150 cells in this view. Zoom in for the rest."))
      << list->notes().join('|').toStdString();

  // The cut to 120 has to come before the display order. Were the reversed list of 150 cut
  // instead, it would begin with the least severe and lose the 30 most severe, and the comparison
  // below would fail.
  console->toggleSort();
  settle();
  QList<long long> reversed = ids();
  ASSERT_EQ(reversed.size(), 120);
  EXPECT_NE(reversed, listed);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(reversed, listed) << "the same 120, the other way round";

  // Choosing "Cells" turned the storms on and saved the layer set.
  EXPECT_TRUE(console->storms()->enabled());
  // Reads the layer set back from storage, not from the console, to show that it was really saved;
  // an empty optional would mean nothing was.
  const std::optional<QStringList> saved = ovRunTask(MapMemory::loadLayers());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->contains("storms"));

  // A row's click centres the cell at zoom 10 and opens it.
  StormRow* row = list->stormRows().front();
  const OvStormCell cell = row->cell();
  mouse(row, QEvent::MouseButtonPress, {20, 10});
  mouse(row, QEvent::MouseButtonRelease, {20, 10});
  settle();
  EXPECT_EQ(console->stormId(), cell.stormId);
  EXPECT_NEAR(screen->controller->camera().zoom(), 10, 1e-9);
  EXPECT_NEAR(screen->controller->camera().centre().latitude, cell.position.latitude, 1e-6);

  // The service gone: its note alone, no rows.
  server.setResponse(QStringLiteral("/storms/active/geojson"), FixtureResponse::json("{}", 503));
  // The load is run to its end here, so the failure is in place before settle() and the test need
  // not wait for the next regular refresh.
  ovRunTask(console->loadStorms());
  settle();
  EXPECT_TRUE(list->stormRows().isEmpty());
  EXPECT_EQ(list->notes(),
            QStringList{"Could not reach the storm-cell service. Retrying on the next refresh."});
}

TEST(SideListRows, StormAndAlertWording) {
  OvStormCell cell;
  cell.stormId = 42;
  // A fixed time is passed in, so the wording does not depend on when the test runs.
  const OvInstant now(std::chrono::sys_days{std::chrono::May / 21 / 2024} + 20h);
  EXPECT_EQ(stormDetail(cell, now), "motion not yet fitted");
  cell.speedKmh = 42.5;
  cell.bearingDeg = 90;
  cell.firstSeen = now - 17min - 30s;
  // The speed is rounded to the nearest whole number, with 42.5 going up to 43, while the 17 min
  // 30 s of tracking are cut to whole minutes; a bearing of 90 reads as E.
  EXPECT_EQ(stormDetail(cell, now), "moving E at 43 km/h \u00B7 tracked 17 min");
  StormRow row({}, 17, nullptr);
  row.setCell(OvStormCell{}, false);
  // A cell without a severe figure reads "--" in the side list, whereas a row of the map picker
  // writes the same empty cell as "sev 0".
  EXPECT_EQ(row.severeText(), "--");

  AlertRow alert({}, {}, 17, nullptr);
  alert.setAlert(OvAlert{}, false, false);
  EXPECT_EQ(alert.metaText(), "Until \u2013");
}

TEST(MapControls, PressFeedbackAndColours) {
  int taps = 0;
  OvIconButton button(0xE2F0, [&] { ++taps; }, "Menu", std::nullopt, 36, 18);
  button.show();
  mouse(&button, QEvent::MouseButtonPress, {18, 18});
  EXPECT_TRUE(button.pressed());
  // The scale the button is heading for, not the one it has reached, so the check need not wait
  // for an animation.
  EXPECT_EQ(button.targetScale(), 0.96);
  // At x 80 the pointer is well outside the 36 wide button. The press is given up there, and the
  // release that follows must not count as a tap.
  mouse(&button, QEvent::MouseMove, {80, 18});
  EXPECT_FALSE(button.pressed()) << "dragged off";
  EXPECT_EQ(button.targetScale(), 1.0);
  mouse(&button, QEvent::MouseButtonRelease, {80, 18});
  EXPECT_EQ(taps, 0);
  mouse(&button, QEvent::MouseButtonPress, {18, 18});
  mouse(&button, QEvent::MouseButtonRelease, {18, 18});
  EXPECT_EQ(taps, 1);

  // The button was made with no active state at all, which differs from an inactive one: its icon
  // is neutral200, against neutral500 when set to false and accent200 when set to true.
  EXPECT_EQ(button.colors().fill, OvControlColors::off().fill);
  EXPECT_EQ(button.iconColor(), OvColors::neutral200());
  button.setActive(false);
  EXPECT_EQ(button.colors().border, OvColors::neutral800());
  EXPECT_EQ(button.iconColor(), OvColors::neutral500());
  button.setActive(true);
  EXPECT_EQ(button.iconColor(), OvColors::accent200());
  EXPECT_EQ(button.colors().fill, OvColors::controlFillOn());
}

TEST_F(RadarMapScreenTest, FollowMyLocation) {
  open();
  mapkit::MapController* controller = screen->controller;
  FollowLocationButton* button = screen->desktop()->followButton();
  OvSnackBarHost* bars = window->snackBars();
  EXPECT_EQ(button->label(), "Follow my location");

  // No receiver chosen: refused, one bar with "Choose receiver".
  button->setOnTap([this] { QCoro::waitFor(follow->toggle()); });
  // The handler set above waits until toggle() has finished, so the outcome can be checked
  // straight after the release.
  mouse(button, QEvent::MouseButtonPress, {17, 17});
  mouse(button, QEvent::MouseButtonRelease, {17, 17});
  EXPECT_FALSE(follow->following());
  ASSERT_NE(bars->current(), nullptr);
  ASSERT_NE(bars->current()->action(), nullptr);
  EXPECT_EQ(bars->current()->action()->text(), "Choose receiver");
  bars->clear();

  // A press while engaging does nothing.
  follow->setEngaging(true);
  QCoro::waitFor(follow->toggle());
  EXPECT_FALSE(follow->following());
  // The flag was set by hand, so it must be cleared by hand too; left on, it would make the
  // toggles below do nothing.
  follow->setEngaging(false);

  OvPtyGps gps(dir.filePath("ttyGPS0"));
  // The port goes into the settings and to the receiver before follow is switched on; with no
  // receiver chosen, toggle() refuses as it did above.
  settings.port = gps.port();
  QCoro::waitFor(receiver.use(gps.port()));
  controller->moveTo({39.5, -98.35}, 6);
  settle();
  QCoro::waitFor(follow->toggle());
  ASSERT_TRUE(follow->following());
  settle();
  ASSERT_NE(bars->current(), nullptr) << "the waiting reason";
  // The waiting bar is a plain notice, unlike the refusal's bar, which offered a button.
  EXPECT_EQ(bars->current()->action(), nullptr);
  const QString waitingText = bars->current()->text();
  EXPECT_TRUE(waitingText.startsWith("Waiting for the GPS receiver")) << waitingText.toStdString();
  EXPECT_EQ(button->label(), "Waiting for a position; tap to stop");
  // The same reason again and again: one bar.
  for (int i = 0; i < 5; ++i) receiver.notifyListeners();
  settle();
  EXPECT_EQ(bars->queued(), 0);

  int moves = 0;
  QObject::connect(controller, &mapkit::MapController::cameraChanged,
                   [&](const mapkit::CameraEvent& e) {
                     // Only camera changes tagged "follow" are counted, so other moves do not add
                     // to the number.
                     if (e.tag == "follow") ++moves;
                   });
  // NMEA writes degrees and minutes together: 4106.600,N is 41 degrees and 6.6 minutes, and 41 +
  // 6.6 / 60 = 41.11, the latitude checked below. Likewise 09512.000,W is 95.2 degrees west.
  ASSERT_TRUE(gps.write(nmea("GPGGA,120000,4106.600,N,09512.000,W,1,08,1.0,300.0,M,,,,")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return moves > 0; }, 5000));
  EXPECT_EQ(controller->camera().zoom(), 9) << "first fix at zoom 6: zoom 9";
  EXPECT_NEAR(controller->camera().centre().latitude, 41.11, 1e-6);
  ASSERT_TRUE(gps.write(nmea("GPGGA,120001,4106.600,N,09512.000,W,1,08,1.0,300.0,M,,,,")));
  // Nothing is expected to happen, so there is no event to wait for; a short fixed wait gives the
  // second sentence time to arrive before the moves are counted.
  QTest::qWait(50);
  settle();
  EXPECT_EQ(moves, 1) << "the same fix moves once";
  EXPECT_EQ(button->label(), "Following your location; tap to stop");

  // Zoom buttons and a resize keep follow; a one-pixel drag ends it.
  controller->zoomBy(1);
  EXPECT_TRUE(follow->following());
  window->resize(1200, 860);
  settle();
  EXPECT_TRUE(follow->following());
  const auto c = controller->camera();
  // The source marks the change as a drag by the user, and that ends follow; the zoom step and the
  // resize above moved no finger and left it on.
  controller->change(mapkit::LatLng{c.centre().latitude + 0.0001, c.centre().longitude}, c.zoom(),
                     mapkit::CameraSource::Drag, mapkit::CameraPhase::End);
  EXPECT_FALSE(follow->following());

  // Leaving the map while following turns follow off.
  QCoro::waitFor(follow->toggle());
  ASSERT_TRUE(follow->following());
  screen->drop();
  EXPECT_FALSE(follow->following());
}

TEST_F(RadarMapScreenTest, FirstFixKeepsAHigherZoomAndGrabsTheNotice) {
  open();
  OvPtyGps gps(dir.filePath("ttyGPS1"));
  settings.port = gps.port();
  QCoro::waitFor(receiver.use(gps.port()));
  // Zoom 12 is already closer than the 9 that a first fix brings from zoom 6, so here the fix may
  // move only the centre.
  screen->controller->moveTo({39.5, -98.35}, 12);
  settle();
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  QCoro::waitFor(follow->toggle());
  settle();
  // Taken before any position is written to the receiver, so the waiting notice is still up; the
  // tiles were waited for earlier so that the map behind it is drawn.
  window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/follow-snackbar.png"));
  ASSERT_TRUE(gps.write(nmea("GPGGA,120000,4106.600,N,09512.000,W,1,08,1.0,300.0,M,,,,")));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::abs(screen->controller->camera().centre().latitude - 41.11) < 1e-6; },
      5000));
  EXPECT_EQ(screen->controller->camera().zoom(), 12);
}

}  // namespace
// A badge not filtering on is an outline over the panel (it once filled itself black).
TEST_F(RadarMapScreenTest, AnIdleBadgeShowsThePanelThroughIt) {
  open();
  loadIowa();
  const QImage whole = screen->grab().toImage();
  for (auto* badge : screen->desktop()->findChildren<_SeverityBadge*>()) {
    ASSERT_FALSE(badge->active());
    // One point lies inside the badge, 12 from its right edge, the other 2 beyond that edge on the
    // panel: for a badge of 70 by 40 they are (58, 20) and (72, 20). Equal pixels mean that the
    // badge painted nothing of its own there. Both are mapped to the screen widget, which is what
    // was grabbed.
    const QPoint inside = badge->mapTo(screen, QPoint(badge->width() - 12, badge->height() / 2));
    const QPoint outside = badge->mapTo(screen, QPoint(badge->width() + 2, badge->height() / 2));
    EXPECT_EQ(whole.pixel(inside), whole.pixel(outside)) << int(badge->kind());
  }
}
