// The radar map below 900 wide over the recorded backend: the sheet's stops and gestures,
// the alert detail in both layouts, and the map picker; with grabs at 420 × 860.
#include "screens/radar_map/phone_layout.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>

#include "screens/alerts/widgets/product_view.h"
#include "screens/radar_map/widgets/alert_detail.h"
#include "screens/radar_map/widgets/follow_location_button.h"
#include "screens/radar_map/widgets/map_chrome.h"
#include "screens/radar_map/widgets/map_controls.h"
#include "widgets/drawer.h"
#include "widgets/nav_scaffold.h"
#include "screens/radar_map/widgets/layer_bar.h"
#include "screens/radar_map/widgets/map_picker.h"
#include "screens/radar_map/widgets/side_list.h"
#include "support/key_walk.h"
#include "support/storm_scan.h"
#include "theme/colors.h"
#include "theme/significance.h"
#include "theme/text_scale.h"
#include "support/list_clock.h"
#include "support/keyboard_focus.h"
#include "support/map_screen_fixture.h"
#include "widgets/location_search.h"

namespace {

// A gesture on a widget by screen positions: the widget may move while it runs.
void sendAt(QWidget* w, QEvent::Type type, QPointF global) {
  QMouseEvent event(type, w->mapFromGlobal(global), global, Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

void gesture(QWidget* w, std::initializer_list<double> moves) {
  QPointF at = w->mapToGlobal(QPointF(w->width() / 2.0, w->height() / 2.0));
  sendAt(w, QEvent::MouseButtonPress, at);
  for (double dy : moves) {
    at.ry() += dy;
    sendAt(w, QEvent::MouseMove, at);
  }
  sendAt(w, QEvent::MouseButtonRelease, at);
}

OvAlert alertWith(long long id, std::function<void(OvAlert&)> change = {}) {
  OvAlert a;
  a.id = id;
  a.event = QStringLiteral("Tornado Warning");
  a.area = QStringLiteral("Polk, IA");
  a.office = QStringLiteral("KDMX");
  a.significance = QStringLiteral("W");
  a.severity = QStringLiteral("Severe");
  a.urgency = QStringLiteral("Immediate");
  a.certainty = QStringLiteral("Observed");
  a.vtecKey = QStringLiteral("KDMX.TO.W.0042");
  if (change) change(a);
  return a;
}

TEST(SheetStops, Table) {
  struct Case {
    double h, bar, peek, H;
    std::vector<double> stops;
    const char* why;
  };
  const Case cases[] = {
      {744, 56, 38, 800, {38, 382, 648}, "the worked example"},
      {200, 500, 38, 800, {38, 200}, "middle exactly 80 above low is left out"},
      {195, 500, 20, 800, {20, 195}, "middle exactly 80 below full is left out"},
      {118, 500, 38, 800, {38}, "full no more than 80 above peek: only peek"},
      {30, 56, 38, 86, {30}, "a peek taller than the map area: the one stop h"},
      {0, 0, 38, 0, {0}, "no room at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(sheetStops(c.h, c.bar, c.peek, c.H), c.stops) << c.why;
}

class PhoneLayoutTest : public MapScreenFixture {
 protected:
  PhoneLayout* openPhone(int width = 420, int height = 860) {
    open(width, height);
    PhoneLayout* p = screen->narrow();
    EXPECT_NE(p, nullptr);
    return p;
  }
  void saveGrab(const char* name) {
    screen->narrow()->finishSheet();
    settle();
    window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name);
  }
  bool grabRowExpanded(PhoneLayout* p) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(p->listSheet()->grabRow());
    return a && a->state().expanded;
  }
};

TEST_F(PhoneLayoutTest, ArrangementAndStops) {
  PhoneLayout* p = openPhone();
  loadIowa();
  QWidget* area = p->mapArea();
  EXPECT_EQ(screen->map->parentWidget(), area);
  EXPECT_FALSE(screen->map->hover());
  EXPECT_TRUE(p->layerBar()->compact());
  EXPECT_EQ(area->height() + p->layerBar()->height(), p->height());
  const double H = p->height();
  const double h = area->height();
  EXPECT_EQ(p->stops, sheetStops(h, H - h, 38, H));
  ASSERT_EQ(p->stops.size(), 3u);
  EXPECT_EQ(p->header()->geometry().topLeft(), QPoint(10, 8));
  EXPECT_EQ(p->menuButton()->size(), QSize(36, 36));
  EXPECT_EQ(p->followButton()->geometry(), QRect(10, 60, 38, 38));
  EXPECT_EQ(p->shade()->geometry(), QRect(0, 0, area->width(), 64));
  EXPECT_TRUE(p->shade()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(screen->map->focusInsets(), (mapkit::Insets{24, 80, 24, 38 + 24}));

  // The list sheet: at its first stop, its content laid out at full height and clipped.
  _ListSheet* sheet = p->listSheet();
  EXPECT_EQ(sheet->objectName(), "phone/list-sheet");
  EXPECT_EQ(sheet->geometry(), QRect(0, int(h) - 38, area->width(), 38));
  EXPECT_EQ(sheet->ground()->height(), qRound(p->stops.back()));
  EXPECT_EQ(sheet->grabRow()->height(), 38);
  EXPECT_EQ(sheet->consoleList()->alertRows().size(), qsizetype(console->listed().size()));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(sheet->grabRow());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), "Alerts and storm cells");
  EXPECT_FALSE(a->state().expanded);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  saveGrab("phone-sheet-low.png");

  // Later views stand above earlier ones; the picker is last.
  const QObjectList kids = area->children();
  EXPECT_LT(kids.indexOf(screen->map), kids.indexOf(p->header()));
  EXPECT_LT(kids.indexOf(p->header()), kids.indexOf(sheet));
  EXPECT_LT(kids.indexOf(sheet), kids.indexOf(p->picker()));

  p->_raiseFull();
  EXPECT_EQ(p->stopIndex, 2);
  EXPECT_TRUE(grabRowExpanded(p));
  saveGrab("phone-sheet-full.png");
  EXPECT_EQ(sheet->height(), qRound(p->stops.back()));
  p->_raiseFull();
  EXPECT_EQ(p->stopIndex, 2) << "already there: no change";

  // The drawer from the menu button.
  mouse(p->menuButton(), QEvent::MouseButtonPress, {18, 18});
  mouse(p->menuButton(), QEvent::MouseButtonRelease, {18, 18});
  EXPECT_TRUE(screen->nav()->drawer()->isOpen());
}

// Whatever the window does to the layout's height, the list sheet's bottom rests on the
// layer bar at once: a layout first laid out shorter that grows at the same width (as a new
// window does) too, at the first stop as higher up.
TEST_F(PhoneLayoutTest, TheSheetRestsOnTheLayerBarAsTheLayoutGrowsOrShrinks) {
  PhoneLayout* p = openPhone(420, 640);
  QWidget* area = p->mapArea();
  _ListSheet* sheet = p->listSheet();
  for (const int stop : {0, 1}) {
    p->stopIndex = stop;
    p->refresh();
    p->finishSheet();
    for (const int height : {860, 700, 860}) {
      SCOPED_TRACE(testing::Message() << "stop " << stop << ", height " << height);
      window->resize(420, height);
      settle();
      ASSERT_EQ(p->height(), height);
      EXPECT_EQ(sheet->geometry().bottom() + 1, area->height());
      EXPECT_EQ(sheet->height(), qRound(p->current()));
    }
  }
}

TEST_F(PhoneLayoutTest, TapsAndDragsOnTheGrabRow) {
  PhoneLayout* p = openPhone();
  _GrabRow* row = p->listSheet()->grabRow();
  ASSERT_EQ(p->stops.size(), 3u);

  gesture(row, {});
  EXPECT_EQ(p->stopIndex, 1) << "a tap cycles";
  gesture(row, {2, -2, 1});
  EXPECT_EQ(p->stopIndex, 2) << "5 px of travel back and forth is a tap";
  EXPECT_FALSE(p->dragHeight);
  gesture(row, {});
  EXPECT_EQ(p->stopIndex, 0) << "from the last stop a tap goes to the first";

  gesture(row, {-6});
  EXPECT_EQ(p->stopIndex, 0) << "6 px snaps to the nearest stop";
  EXPECT_EQ(p->dragTravel, 6);

  // A drag follows at once and is held between the first and the last stop.
  QPointF at = row->mapToGlobal(QPointF(row->width() / 2.0, 10));
  sendAt(row, QEvent::MouseButtonPress, at);
  at.ry() -= 100;
  sendAt(row, QEvent::MouseMove, at);
  ASSERT_TRUE(p->dragHeight);
  EXPECT_EQ(*p->dragHeight, 138);
  EXPECT_EQ(p->listSheet()->height(), 138) << "no animation while dragging";
  at.ry() -= 5000;
  sendAt(row, QEvent::MouseMove, at);
  EXPECT_EQ(*p->dragHeight, p->stops.back()) << "held at the last stop";
  sendAt(row, QEvent::MouseButtonRelease, at);
  EXPECT_EQ(p->stopIndex, 2);
  gesture(row, {300, 5000});
  EXPECT_EQ(p->stopIndex, 0) << "held at the first stop";

  // Halfway between two stops goes to the lower.
  p->_snap((p->stops[0] + p->stops[1]) / 2);
  EXPECT_EQ(p->stopIndex, 0);
  p->_snap((p->stops[0] + p->stops[1]) / 2 + 1);
  EXPECT_EQ(p->stopIndex, 1);

  // A layout too short for a second stop: taps and drags keep the peek.
  window->resize(420, 190);
  settle();
  ASSERT_EQ(p->stops.size(), 1u);
  EXPECT_EQ(p->stopIndex, 0);
  gesture(row, {});
  gesture(row, {-40});
  EXPECT_EQ(p->stopIndex, 0);
  p->finishSheet();
  EXPECT_EQ(p->listSheet()->height(), qRound(p->stops[0]));
}

TEST_F(PhoneLayoutTest, AlertDetailSheetAndCards) {
  PhoneLayout* p = openPhone();
  loadIowa();
  ASSERT_GE(console->listed().size(), 2u);
  const OvAlert first = console->listed()[0];
  const OvAlert second = console->listed()[1];

  // Opened at full: the list sheet drops to its first stop.
  p->_raiseFull();
  console->openAlert(first);
  settle();
  EXPECT_EQ(p->stopIndex, 0);
  _SheetGround* detail = p->detailSheet();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->objectName(), "phone/cap-sheet");
  const double exactD = std::clamp(0.66 * p->height(), 0.0, double(p->mapArea()->height()));
  const int D = qRound(exactD);
  EXPECT_EQ(detail->geometry(), QRect(0, p->mapArea()->height() - D, p->mapArea()->width(), D));
  ASSERT_NE(p->alertDetail(), nullptr);
  EXPECT_TRUE(p->alertDetail()->compact());
  EXPECT_EQ(p->alertDetail()->objectName(), "cap/" + QString::number(first.id));
  EXPECT_EQ(screen->map->alertInsets(), (mapkit::Insets{24, 12, 24, exactD + 12}));
  const QObjectList kids = p->mapArea()->children();
  EXPECT_GT(kids.indexOf(detail), kids.indexOf(p->listSheet()));
  EXPECT_GT(kids.indexOf(p->picker()), kids.indexOf(detail));

  // Cards stand 12 above the detail sheet, across the width.
  auto* card = new QWidget;
  card->setFixedHeight(80);
  p->setCard(_MapRegion::Card::strike, card);
  EXPECT_EQ(card->geometry(),
            QRect(12, p->mapArea()->height() - D - 12 - 80, p->mapArea()->width() - 24, 80));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  p->setCard(_MapRegion::Card::strike, nullptr);
  saveGrab("phone-detail.png");

  // Moved while the same detail stays open: it stays where moved.
  p->_cycle();
  console->notifyListeners();
  settle();
  EXPECT_EQ(p->stopIndex, 1);

  // The raw text opened, then another alert: a fresh panel with the raw text closed.
  ASSERT_NE(p->alertDetail()->raw(), nullptr);
  p->alertDetail()->raw()->toggle();
  EXPECT_TRUE(p->alertDetail()->raw()->expanded());
  console->openAlert(second);
  settle();
  EXPECT_EQ(p->stopIndex, 0);
  EXPECT_EQ(p->alertDetail()->objectName(), "cap/" + QString::number(second.id));
  if (p->alertDetail()->raw()) {
    EXPECT_FALSE(p->alertDetail()->raw()->expanded());
  }

  // Closed and the same opened again at full: the first stop again.
  p->alertDetail()->closeButton()->click();
  settle();
  EXPECT_EQ(p->detailSheet(), nullptr);
  EXPECT_FALSE(console->selected());
  p->_raiseFull();
  console->openAlert(second);
  settle();
  EXPECT_EQ(p->stopIndex, 0);

  // "Notify me for this area" goes to the places.
  p->alertDetail()->notifyButton()->click();
  EXPECT_EQ(console->destination(), OvDestination::locations);
}

TEST_F(PhoneLayoutTest, ACellChosenInTheListLowersTheSheet) {
  server.setResponse(QStringLiteral("/storms/active/geojson"),
                     FixtureResponse::json(ovStormScanBody(12)));
  PhoneLayout* p = openPhone();
  loadIowa();
  ConsoleList* list = p->listSheet()->consoleList();
  console->selectSource(ListSource::cells);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list->stormRows().isEmpty(); }, 5000));
  p->_raiseFull();
  StormRow* row = list->stormRows().front();
  const OvStormCell cell = row->cell();
  mouse(row, QEvent::MouseButtonPress, {20, 10});
  mouse(row, QEvent::MouseButtonRelease, {20, 10});
  settle();
  EXPECT_EQ(console->stormId(), cell.stormId);
  EXPECT_NEAR(screen->controller->camera().zoom(), 10, 1e-9);
  EXPECT_EQ(p->stopIndex, 0);
}

TEST_F(PhoneLayoutTest, TheWideLayoutFillsItsDetailAndPicker) {
  open();
  loadIowa();
  const OvAlert first = console->listed().front();
  console->openAlert(first);
  settle();
  _DetailFrame* frame = screen->desktop()->region()->detail();
  ASSERT_NE(frame, nullptr);
  auto* detail = qobject_cast<AlertDetail*>(frame->content());
  ASSERT_NE(detail, nullptr);
  EXPECT_FALSE(detail->compact());
  EXPECT_EQ(detail->eventText(), first.event);
  detail->closeButton()->click();
  settle();
  EXPECT_FALSE(console->selected());
  EXPECT_FALSE(console->detailOpen());

  // Overlapping polygons: the picker at the tap; a tap outside the card closes it.
  console->showPicker({AlertPick{first}, AlertPick{console->listed()[1]}}, QPointF(300, 200));
  settle();
  MapPicker* picker = screen->desktop()->picker();
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->geometry(), screen->desktop()->region()->rect());
  mouse(picker, QEvent::MouseButtonPress, {5, 5});
  settle();
  EXPECT_FALSE(picker->isVisible());
  EXPECT_TRUE(console->picks().empty());
  EXPECT_FALSE(console->selected()) << "selection unchanged";
}

TEST_F(PhoneLayoutTest, PickerInThePhoneLayout) {
  PhoneLayout* p = openPhone();
  loadIowa();
  ASSERT_GE(console->listed().size(), 2u);
  OvStormCell cell;
  cell.stormId = 7;
  cell.tierName = QStringLiteral("Severe storm");
  cell.probTor = 12.5;
  cell.probSevere = 74;
  console->showPicker({AlertPick{console->listed()[0]}, AlertPick{console->listed()[1]},
                       CellPick{cell}},
                      QPointF(400, 700));
  settle();
  MapPicker* picker = p->picker();
  ASSERT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->headingText(), "3 here");
  EXPECT_EQ(picker->insets(), (mapkit::Insets{0, 60, 0, 38}));
  const QRect card = picker->card()->geometry();
  EXPECT_EQ(card.width(), 236);
  EXPECT_EQ(card.right() + 1, p->mapArea()->width() - 8) << "8 inside the right edge";
  EXPECT_LT(card.bottom(), 700) << "above the point";
  EXPECT_EQ(picker->rows()[2]->detail(), "tor 13 \u00B7 sev 74");
  EXPECT_TRUE(picker->rows()[2]->cased());
  EXPECT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  saveGrab("map-picker.png");

  // A row opens its alert (and closes the picker).
  const OvAlert chosen = picker->rows()[1]->pick().index() == 0
                             ? std::get<AlertPick>(picker->rows()[1]->pick()).alert
                             : OvAlert{};
  mouse(picker->rows()[1], QEvent::MouseButtonRelease, {20, 10});
  settle();
  EXPECT_EQ(console->selected()->id, chosen.id);
  EXPECT_FALSE(picker->isVisible());
  EXPECT_NE(p->detailSheet(), nullptr);
}

TEST(AlertDetailPanel, GradingFactsAndSections) {
  ovApplyTheme(ovTheme(OvPalette::dark));
  AlertDetail full(alertWith(1, [](OvAlert& a) {
                     a.headline = QStringLiteral("  Tornado\n warning   until 5 PM ");
                     a.instruction = QStringLiteral("Take cover now.");
                     a.description = QStringLiteral(
                         "At 4 PM a tornado was observed.\n\nHAZARD...Tornado.\n\nSOURCE...Radar "
                         "indicated rotation.\n\nIMPACT...Flying debris.");
                   }),
                   {}, {}, false);
  QStringList texts;
  for (_GradingChip* chip : full.chips()) texts << chip->text();
  EXPECT_EQ(texts, (QStringList{"Significant threat to life or property", "Act now",
                                "Already happening"}));
  ASSERT_EQ(full.chips().size(), 3);
  EXPECT_TRUE(full.chips()[0]->strong());
  EXPECT_EQ(full.chips()[0]->ink(), OvSignificance::inkFor(OvSignificance::of("Severe", "W")));
  EXPECT_FALSE(full.chips()[1]->strong());
  EXPECT_EQ(full.headlineText(), "Tornado warning until 5 PM");
  EXPECT_EQ(full.headings(), (QStringList{"WHAT TO DO", "HAZARD DETAIL"}));
  ASSERT_NE(full.triplet(), nullptr);
  EXPECT_EQ(full.triplet()->rowCount(), 3);
  ASSERT_NE(full.narrative(), nullptr);
  EXPECT_EQ(full.narrative()->text(), "At 4 PM a tornado was observed.");
  EXPECT_EQ(AlertDetail::_facts(alertWith(1)).size(), 5);
  EXPECT_EQ(AlertDetail::_facts(alertWith(1)).last(),
            (QPair<QString, QString>{"Product id", "KDMX.TO.W.0042"}));

  // Lower-case severity: no severity chip (urgency and certainty stay, none strong).
  const OvAlert lower = alertWith(2, [](OvAlert& a) { a.severity = QStringLiteral("severe"); });
  EXPECT_EQ(AlertDetail::_gradingPhrases(lower), (QStringList{"Act now", "Already happening"}));
  AlertDetail lowerPanel(lower, {}, {}, true);
  EXPECT_FALSE(lowerPanel.chips()[0]->strong());

  // Nothing of the tables: no chip. No ids: four facts. Missing times and texts.
  const OvAlert bare = alertWith(3, [](OvAlert& a) {
    a.severity = QStringLiteral("Bad");
    a.urgency.reset();
    a.certainty.reset();
    a.vtecKey.reset();
    a.area.clear();
    a.office = QStringLiteral("  ");
    a.instruction = QStringLiteral(" \n \n ");
  });
  AlertDetail barePanel(bare, {}, {}, true);
  EXPECT_TRUE(barePanel.chips().isEmpty());
  const auto facts = AlertDetail::_facts(bare);
  ASSERT_EQ(facts.size(), 4);
  EXPECT_EQ(facts[0].second, "No data");
  EXPECT_EQ(facts[1].second, "\u2013");
  EXPECT_EQ(facts[2].second, "\u2013");
  EXPECT_EQ(facts[3].second, "No data");
  EXPECT_TRUE(barePanel.headings().isEmpty()) << "a blank instruction, no description";
  EXPECT_EQ(barePanel.raw(), nullptr);
  EXPECT_EQ(AlertDetail::_facts(alertWith(4, [](OvAlert& a) {
              a.vtecKey.reset();
              a.capId = QStringLiteral("urn:oid:2.49.0.1.840.0.1");
            })).last().second,
            "urn:oid:2.49.0.1.840.0.1");

  // A narrative only: the heading, then the narrative, no triplet.
  AlertDetail narrative(alertWith(5, [](OvAlert& a) {
                          a.instruction.reset();
                          a.description = QStringLiteral("Heavy rain continues over the county.");
                        }),
                        {}, {}, false);
  EXPECT_EQ(narrative.headings(), QStringList{"HAZARD DETAIL"});
  EXPECT_EQ(narrative.triplet(), nullptr);
  ASSERT_NE(narrative.narrative(), nullptr);

  // The notify button's text: the background when dark, white when light.
  EXPECT_EQ(_NotifyButton::textColor(), OvColors::bg());
  OvColors::setCurrent(OvPalette::light);
  EXPECT_EQ(_NotifyButton::textColor(), QColor(Qt::white));
  OvColors::setCurrent(OvPalette::dark);
}

TEST(MapPickerCard, PlacementHeadingsAndRows) {
  const QSizeF area(420, 700);
  const mapkit::Insets phone{0, 60, 0, 38};
  // Low in the map: above the point; the top never above the upper limit.
  QRectF box = MapPicker::cardBox(area, phone, {200, 600}, 3, 236);
  EXPECT_EQ(box.height(), 3 * 46 + 30);
  EXPECT_EQ(box.top(), 600 - 14 - box.height());
  box = MapPicker::cardBox(area, phone, {200, 640}, 20, 236);
  EXPECT_EQ(box.top(), 68) << "the upper limit: top inset + 8";
  EXPECT_EQ(box.height(), 700 - 38 - 8 - 68) << "more picks than fit: the card fills the limits";
  box = MapPicker::cardBox(area, {}, {200, 10}, 2, 236);
  EXPECT_EQ(box.top(), 24) << "room below: under the point";
  // 20 from either edge: 8 inside the inset.
  EXPECT_EQ(MapPicker::cardBox(area, phone, {400, 100}, 2, 236).right(), 420 - 8);
  EXPECT_EQ(MapPicker::cardBox(area, {}, {20, 100}, 2, 236).left(), 8);
  EXPECT_EQ(MapPicker::cardBox(area, {30, 0, 0, 0}, {20, 100}, 2, 236).left(), 38);

  OvAlert a1 = alertWith(1), a2 = alertWith(2);
  a1.ends.reset();
  a1.expires.reset();
  OvStormCell bare;
  EXPECT_EQ(MapPicker::heading({AlertPick{a1}, AlertPick{a2}, CellPick{bare}}), "3 here");
  EXPECT_EQ(MapPicker::heading({CellPick{bare}, CellPick{bare}, CellPick{bare}}), "3 cells here");
  EXPECT_EQ(MapPicker::heading({AlertPick{a1}, AlertPick{a2}}), "2 alerts here");
  _PickRow cellRow(CellPick{bare}, {});
  EXPECT_EQ(cellRow.title(), "Storm cell");
  EXPECT_EQ(cellRow.detail(), "tor 0 \u00B7 sev 0");
  EXPECT_FALSE(cellRow.cased());
  _PickRow alertRow(AlertPick{a1}, {});
  EXPECT_EQ(alertRow.detail(), "Until \u2013");

  // One pick never shows the picker; a larger text makes rows and heading taller.
  RadarConsole console;
  MapPicker picker(&console, {}, 236);
  picker.resize(420, 700);
  console.showPicker({AlertPick{a1}}, {100, 100});
  picker.refresh();
  EXPECT_FALSE(picker.isVisible());
  ovSetTextScale(1.5);
  console.showPicker({AlertPick{a1}, AlertPick{a2}}, {100, 100});
  picker.show();
  picker.refresh();
  EXPECT_FALSE(picker.isHidden());
  ASSERT_EQ(picker.rows().size(), 2);
  EXPECT_EQ(picker.rows()[0]->height(), 69);
  EXPECT_EQ(picker.card()->height(), 2 * 69 + 45);
  ovSetTextScale(1.0);
  console.dispose();
}

// An alert row's "Until" names the end's day when it is not today by the list clock, for the
// end time or, without one, the expiry; its description for a screen reader says the same.
TEST(MapPickerCard, AnAlertRowNamesTheDayOfItsEnd) {
  const auto at = [](const char* iso) { return *ovParseIso8601(std::string_view(iso)); };
  const struct {
    const char *clock, *end, *until;
  } cases[] = {{"2024-12-17T06:22:00Z", "2024-12-17T18:22:00Z", "Until 18:22Z"},
               {"2024-12-17T06:22:00Z", "2024-12-19T18:22:00Z", "Until 12/19 18:22Z"},
               {"2024-12-17T23:50:00Z", "2024-12-18T00:10:00Z", "Until 12/18 00:10Z"},
               {"2024-12-18T00:20:00Z", "2024-12-17T23:50:00Z", "Until 12/17 23:50Z"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    const OvListClockPin today(at(c.clock));
    for (bool byExpiry : {false, true}) {
      const auto ending = [&](OvAlert& a) {
        a.expires = at(c.end);
        if (!byExpiry) a.ends = at(c.end);
      };
      const _PickRow row(AlertPick{alertWith(1, ending)}, {});
      EXPECT_EQ(row.detail(), c.until);
      EXPECT_EQ(row.accessibleDescription(), c.until);
    }
  }
}

}  // namespace

// The narrow map by keys: Backtab into the search field raises the list sheet and the next
// Backtab goes to the grab row, past the corner the raised sheet covers; Space on a row opens
// the alert with its sheet's first control ringed, and Space on that (Close) hands the focus,
// ringed, to the grab row; Space on a segment chooses it once per press.
TEST_F(PhoneLayoutTest, TheSheetByKeys) {
  PhoneLayout* p = openPhone();
  loadIowa();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_GE(console->listed().size(), 1u);
  ASSERT_EQ(p->stopIndex, 0);
  const auto press = [&](Qt::Key key) {
    ovPressAtFocus(window.get(), key);
    p->finishSheet();
    settle();
  };
  const auto pressTo = [&](Qt::Key key, const std::function<bool(QWidget*)>& is) {
    for (int i = 0; i < 120; ++i) {
      press(key);
      if (QWidget* f = QApplication::focusWidget(); f && is(f)) return true;
    }
    return false;
  };
  LocationSearch* search = p->listSheet()->listHead()->search();
  ASSERT_TRUE(search);
  ASSERT_TRUE(pressTo(Qt::Key_Backtab, [&](QWidget* f) { return search->isAncestorOf(f); }));
  EXPECT_EQ(p->stopIndex, int(p->stops.size()) - 1) << "the search field raised the sheet";
  while (search->isAncestorOf(QApplication::focusWidget())) press(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), p->listSheet()->grabRow());
  auto* corner = static_cast<MapCorner*>(p->corner());
  EXPECT_EQ(corner->zoomButtons()->zoomIn()->focusPolicy() & Qt::TabFocus, 0)
      << "the raised sheet covers the corner";

  // An alert by Space, and closed again by Space.
  ASSERT_TRUE(pressTo(Qt::Key_Tab, [](QWidget* f) { return qobject_cast<AlertRow*>(f); }));
  ovPressSpace(QApplication::focusWidget());
  settle();
  ASSERT_TRUE(p->detailSheet());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return p->detailSheet()->isAncestorOf(QApplication::focusWidget()); }, 2000));
  QWidget* close = QApplication::focusWidget();
  EXPECT_EQ(close->accessibleName(), QStringLiteral("Close"));
  EXPECT_EQ(ovRingSides(close->grab().toImage(), QRectF(close->rect())), 4);
  ovPressSpace(close);
  settle();
  EXPECT_FALSE(p->detailSheet());
  EXPECT_EQ(QApplication::focusWidget(), p->listSheet()->grabRow());

  // "Cells" by Space, once per press.
  _Segments* segments = p->listSheet()->sourceRow()->segments();
  p->_raiseFull();
  p->finishSheet();
  settle();
  ASSERT_TRUE(pressTo(Qt::Key_Tab, [&](QWidget* f) { return f == segments->segments()[1]; }));
  ovPressSpace(segments->segments()[1], 4, true);
  settle();
  EXPECT_EQ(console->source(), ListSource::cells);
  EXPECT_EQ(segments->selected(), int(ListSource::cells));
}
