// The map cards (flash, station, storm report, spotter report) and the storm cell's card and
// popup: their texts, the history's bins, the placement next to the cell, the history
// request over a fixture server, and the popup following the real map controller.
#include "screens/radar_map/widgets/map_cards.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <cmath>

#include "data/api.h"
#include "fixture_server.h"
#include "mapkit/map_controller.h"
#include "screens/radar_map/widgets/storm_popup.h"
#include "support/fake_clock.h"
#include "theme/record_colors.h"
#include "theme/theme.h"

using namespace std::chrono_literals;

namespace {

OvFlash flashAt(OvInstant time, std::optional<double> energy = {}) {
  OvFlash f;
  f.key = QStringLiteral("k");
  f.position = LatLng{41.23456, -93.5};
  f.time = time;
  f.energyJ = energy;
  return f;
}

// Matches a whole line; a text that is only part of a line does not count.
bool hasLine(const QStringList& lines, const QString& text) { return lines.contains(text); }

// ---- map cards ----

TEST(MapCards, StrikeAgeAndMeta) {
  OvFakeClock clock;
  const OvInstant now = clock.now();
  // Seconds are shown below one minute and minutes from exactly 60 s. 90 s is one and a half
  // minutes and rounds up to 2. A flash stamped ahead of the clock keeps its minus sign instead of
  // being set to zero.
  const struct {
    std::chrono::milliseconds old;
    const char* age;
  } ages[] = {{59s, "59s ago"}, {60s, "1m ago"}, {90s, "2m ago"}, {-2s, "-2s ago"}};
  for (const auto& a : ages)
    EXPECT_EQ(strikeAge(flashAt(now - a.old), now).toStdString(), a.age) << a.age;

  // A missing energy and a NaN read the same. The 20 characters compared for the NaN are exactly
  // the words and the separator. 2.5e-14 J is 25 fJ, shown with one decimal.
  EXPECT_EQ(strikeMeta(flashAt(now)).toStdString(),
            "energy unreported · 41.235, -93.500 · GOES-19");
  EXPECT_EQ(strikeMeta(flashAt(now, std::nan(""))).left(20).toStdString(),
            "energy unreported · ");
  EXPECT_EQ(strikeMeta(flashAt(now, 2.5e-14)).toStdString(),
            "25.0 fJ · 41.235, -93.500 · GOES-19");

  // The card does not close itself here: its button calls the function it was given, and the flag
  // shows that the click got there. The card takes the fake clock, so the 90 s stay 90 s.
  bool closed = false;
  StrikeCard card(flashAt(now - 90s), [&] { closed = true; }, 314, clock);
  EXPECT_EQ(card.lines().value(0).toStdString(), "GLM flash · 2m ago");
  card.closeButton()->click();
  EXPECT_TRUE(closed);
}

TEST(MapCards, StationWindSubtitleAndSwatch) {
  OvStation s;
  // The short id is the part after the colon, XYZ, which leads the title and the subtitle while
  // the station has no name.
  s.stationId = QStringLiteral("K:XYZ");
  s.windSpeed = 10;
  s.windGust = 18;
  // Looks the fact up by its label, so the checks don't depend on its place in the list. "(none)"
  // means that the row is absent, not that it is empty.
  const auto wind = [](const OvStation& st, std::optional<QString> unit) -> std::string {
    for (const auto& [label, value] : stationFacts(st, QStringLiteral("°"), unit))
      if (label == "Wind") return value.toStdString();
    return "(none)";
  };
  EXPECT_EQ(wind(s, QStringLiteral("mph")), "10 g18 mph");
  EXPECT_EQ(wind(s, std::nullopt), "10 g18");
  OvStation calm = s;
  calm.windSpeed.reset();
  EXPECT_EQ(wind(calm, QStringLiteral("mph")), "(none)") << "a gust alone shows no wind";
  // The copy still has its gust of 18. With the speed NaN the wind row goes as well, just as it
  // does when the speed is not set.
  OvStation nan = s;
  nan.temperature = std::nan("");
  nan.windSpeed = std::nan("");
  EXPECT_EQ(stationFacts(nan, QStringLiteral("°"), {}).size(), 0u) << "NaN is missing";

  // Ages: 89 s is "now", 90 s one minute; no name or network: the short id leads.
  const struct {
    long long age;
    const char* subtitle;
  } ages[] = {{89, "XYZ · now old"}, {90, "XYZ · 1m old"}};
  // 90 s reads 1m here, while a flash of the same age reads 2m on its card. The two ages round
  // differently, so they can't share one helper.
  for (const auto& a : ages) {
    s.ageSeconds = a.age;
    EXPECT_EQ(stationSubtitle(s).toStdString(), a.subtitle);
  }
  StationCard card(s, QStringLiteral("°"), QStringLiteral("C"), [] {}, 314);
  EXPECT_EQ(card.lines().value(0).toStdString(), "XYZ");
  EXPECT_FALSE(card.squareSwatch());

  // A buoy with waves and no water temperature: square, coloured by the air.
  OvStation buoy;
  buoy.stationId = QStringLiteral("ndbc:45001");
  buoy.temperature = 68;
  buoy.waveHeight = 1.24;
  StationCard b(buoy, QStringLiteral("°F"), QStringLiteral("F"), [] {});
  EXPECT_TRUE(b.squareSwatch());
  EXPECT_EQ(b.swatchColor(), stationTempColor(68, QStringLiteral("F")));
  buoy.waterTemperature = 50;
  EXPECT_EQ(StationCard(buoy, "°F", "F", [] {}).swatchColor(),
            stationTempColor(50, QStringLiteral("F")));
  // No wind was set, so just these three rows remain, in this order. The wave height is rounded to
  // one decimal, from 1.24 to 1.2.
  const auto facts = stationFacts(buoy, QStringLiteral("°F"), {});
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0], MapCardFact("Air", "68°F"));
  EXPECT_EQ(facts[1], MapCardFact("Water", "50°F"));
  EXPECT_EQ(facts[2], MapCardFact("Waves", "1.2 m"));
}

// Both report cards treat remarks made only of blanks as no remarks. The card then has four lines,
// and real remarks appear as a line of their own.
TEST(MapCards, ReportHeadlinesAndRemarks) {
  OvFakeClock clock;
  OvSpotterReport r;
  r.ref = QStringLiteral("r1");
  r.eventType = QStringLiteral("tornado");
  r.occurredAt = clock.now() - 5min;
  r.onGround = true;
  r.remarks = QStringLiteral("   ");
  EXPECT_TRUE(spotterCardHeadline(r).endsWith(", on the ground"));
  SpotterReportCard card(r, [] {}, 314, clock);
  EXPECT_EQ(card.lines().size(), 4) << card.lines().join(" | ").toStdString()
                                    << ": title, headline, who and age, confidence";
  // onGround is still true from above. The words about the ground must go because of the event
  // type alone.
  r.eventType = QStringLiteral("funnel_cloud");
  EXPECT_FALSE(spotterCardHeadline(r).contains("ground"));
  r.remarks = QStringLiteral("Rope tornado over the field");
  EXPECT_TRUE(hasLine(SpotterReportCard(r, [] {}, 314, clock).lines(), *r.remarks));

  // The storm report goes through the same two steps: blank remarks first, then real ones.
  OvLsrReport lsr;
  lsr.id = 4;
  lsr.event = QStringLiteral("Hail");
  lsr.category = LsrCategory::hail;
  lsr.validAt = clock.now() - 10min;
  lsr.remarks = QStringLiteral(" ");
  LsrCard blank(lsr, [] {}, 314, clock);
  EXPECT_EQ(blank.lines().size(), 4);
  lsr.remarks = QStringLiteral("Quarter size hail");
  EXPECT_TRUE(hasLine(LsrCard(lsr, [] {}, 314, clock).lines(), *lsr.remarks));
}

// ---- storm card and popup ----

OvStormHistoryPoint point(OvInstant at, std::optional<double> tor) {
  // Sets only the tornado probability, so the other hazards stay unset in each point. The last
  // check of the bin test relies on that.
  OvStormHistoryPoint p;
  p.validTime = at;
  p.probTor = tor;
  return p;
}

// Thirty bins of two minutes cover the hour, the oldest first. The ages of 30, 90 and 100 s all
// fall into the last bin, 29, where 35 beats 20 and the NaN is passed over. An age of 3,599,999 ms
// is one millisecond short of the hour and still counts.
TEST(StormPopup, BinsTheLastHour) {
  const OvInstant now = OvFakeClock().now();
  const auto bins = binHistory({point(now - 3'599'999ms, 10),
                                point(now - 60min, 90), point(now + 1s, 80),
                                point(now - 30s, 20), point(now - 90s, 35),
                                point(now - 100s, std::nan(""))},
                               QStringLiteral("Tornado"), now);
  ASSERT_EQ(bins.size(), 30u);
  EXPECT_EQ(bins[0], 10) << "59 min 59.999 s old lands in bin 0";
  EXPECT_EQ(bins[29], 35) << "two in one bin keep the larger, a NaN never replaces it";
  int filled = 0;
  for (const auto& b : bins) filled += b.has_value();
  EXPECT_EQ(filled, 2) << "exactly 60 min old and the future are ignored";
  // The point is one minute old and falls into bin 29, but it carries no hail value, so the bin
  // stays empty rather than borrowing the tornado's.
  EXPECT_FALSE(binHistory({point(now - 1min, 10)}, QStringLiteral("Hail"), now)[29]);
}

// Above the cell is the first choice. The card needs 200 of height: with the cell's top at 400
// there is room, with its top at 100 only the space below will do.
TEST(StormPopup, PlacementNextToTheCell) {
  const QRectF area(0, 0, 800, 600);
  const QSizeF card(300, 200);
  const struct {
    const char* name;
    QRectF anchor;
    bool below;
    bool arrow;
  } cases[] = {
      {"fits above", QRectF(380, 400, 40, 40), false, true},
      {"fits only below", QRectF(380, 100, 40, 40), true, true},
  };
  // The cell's centre is at x = 400 and the card is 300 wide, so its left edge is at 400 - 150 =
  // 250. The tip stands 8 off the card, on the side facing the cell: over a card placed below,
  // under one placed above.
  for (const auto& c : cases) {
    const PopupPlacement p = placePopup(area, card, c.anchor);
    EXPECT_EQ(p.below, c.below) << c.name;
    EXPECT_EQ(p.showArrow, c.arrow) << c.name;
    EXPECT_EQ(p.tip.x(), 400) << c.name;
    EXPECT_EQ(p.topLeft.x(), 250) << c.name;
    EXPECT_EQ(p.tip.y(), c.below ? p.topLeft.y() - 8 : p.topLeft.y() + 200 + 8) << c.name;
  }
  // Fits nowhere with equal room: above, clamped into the area; the clamp hides the arrow.
  const PopupPlacement tie = placePopup(QRectF(0, 0, 800, 300), QSizeF(300, 200),
                                        QRectF(380, 130, 40, 40));
  // The cell spans 130 to 170 in an area 300 high, which leaves 130 on each side, less than the
  // card's 200. Equal room goes to the upper side, where the clamp holds the top at 0.
  EXPECT_FALSE(tie.below);
  EXPECT_EQ(tie.topLeft.y(), 0);
  EXPECT_FALSE(tie.showArrow);
  // Panned out to the left: the card follows, the centre 16 inside its edge, arrow shown.
  const PopupPlacement out = placePopup(area, card, QRectF(-200, 400, 40, 40));
  // The cell spans -200 to -160, so its centre is at -180. The card's left edge lies 16 further
  // left and may leave the area; sideways there is no clamp.
  EXPECT_EQ(out.topLeft.x(), -180 - 16);
  EXPECT_TRUE(out.showArrow);
  // For a card 20 wide, half the width is 10. That is less than 16, so the margin shrinks to it.
  EXPECT_EQ(placePopup(area, QSizeF(20, 50), QRectF(-200, 400, 40, 40)).topLeft.x(), -180 - 10)
      << "m is W / 2 for a narrow card";
  EXPECT_EQ(qHash(out), qHash(PopupPlacement(out)));
}

// One cell is changed step by step, so each check also depends on the fields set before it.
TEST(StormPopup, TextsOfTheCard) {
  OvStormCell cell;
  cell.stormId = 7;
  cell.probSevere = 72;
  // 56 km/h is 34.8 mph, which rounds to 35. A bearing of 48 degrees is named by the nearest
  // compass point, NE. Without a speed the bearing alone is not shown.
  cell.speedKmh = 56;
  EXPECT_EQ(stormNote(cell).value_or("").toStdString(),
            "Severe hazard likely: 72% for damaging wind, hail or a tornado.");
  EXPECT_EQ(stormMotion(cell).toStdString(), " 35 mph") << "no bearing: the blank leads";
  cell.bearingDeg = 48;
  EXPECT_EQ(stormMotion(cell).toStdString(), "NE 35 mph");
  cell.speedKmh.reset();
  EXPECT_EQ(stormMotion(cell).toStdString(), "not yet fitted");
  // The limit for the severe note lies between 69.4 and 72. An alerted cell gets a note even below
  // it, and then the text speaks of rotation.
  cell.probSevere = 69.4;
  EXPECT_FALSE(stormNote(cell));
  cell.alerted = true;
  EXPECT_TRUE(stormNote(cell)->startsWith("Rotation"));
  // Bar heights are bounded rather than proportional: 90 is more than 128 times 0.7, but its bar
  // is only about 13 times as high, 20 against 1.5. A small chance thus stays visible.
  EXPECT_EQ(_Histogram::barHeight(0.7, 70), 1.5);
  EXPECT_EQ(_Histogram::barHeight(90, 70), 20);
  EXPECT_EQ(ProbRow("Tornado", std::nan(""), 70, Qt::red, {}).valueText().toStdString(), "\u2013");
}

// Gives each test a fixture server and an API client that talks to it. The client is declared
// after the server and so is destroyed before it.
class StormCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));
    ASSERT_TRUE(server.listen());
    api = std::make_unique<OvApi>(server.baseUrl());
  }
  // Writes a track answer with points five minutes apart from 11:30 on and a tornado probability
  // rising by 10. The minutes are 30 + 5 * i, so the times are valid for up to six points; a
  // seventh would read 11:60.
  static QByteArray history(int points) {
    QByteArray out = "{\"points\":[";
    for (int i = 0; i < points; ++i)
      out += QByteArray(i ? "," : "") + "{\"valid_time\":\"2024-05-01T11:" +
             QByteArray::number(30 + 5 * i) + ":00Z\",\"prob_tor\":" +
             QByteArray::number(10 * (i + 1)) + ",\"prob_severe\":80}";
    return out + "]}";
  }
  static OvStormCell cell(long long id) {
    OvStormCell c;
    c.stormId = id;
    c.position = LatLng{41.5, -93.6};
    // Eight corners, 45 degrees apart, on an ellipse around the position. The outline is
    // symmetric, so its middle from west to east is the position itself.
    for (int k = 0; k < 8; ++k)
      c.outline.push_back(LatLng{41.5 + 0.05 * std::sin(k * M_PI / 4),
                                 -93.6 + 0.07 * std::cos(k * M_PI / 4)});
    c.probTor = 35;
    c.probSevere = 72;
    return c;
  }
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<OvApi> api;
};

// A histogram needs at least two points. With one, the history counts as loaded but the rows keep
// their plain bars.
TEST_F(StormCardTest, LoadsTheHistoryOfTheShownCell) {
  const struct {
    int points;
    bool histogram;
  } cases[] = {{1, false}, {2, true}};
  for (const auto& c : cases) {
    // The server outlives the round, so its list is emptied to let each round expect exactly one
    // request.
    server.clearRequests();
    server.setResponse(QStringLiteral("/storms/42/track"), FixtureResponse::json(history(c.points)));
    StormCard card(cell(42), api.get(), [] {}, 314, clock);
    card.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.history().has_value(); }, 5000));
    ASSERT_EQ(server.requestsTo(QStringLiteral("/storms/42/track")).size(), 1);
    const FixtureRequest request = server.requestsTo(QStringLiteral("/storms/42/track")).front();
    // Exactly one parameter is sent, and its 60 minutes are the hour the bins cover.
    EXPECT_EQ(request.query, (QList<std::pair<QString, QString>>{{"minutes", "60"}}));
    EXPECT_EQ(card.historyShown(), c.histogram) << c.points;
    EXPECT_EQ(card.rows().size(), 4);
    for (ProbRow* row : card.rows()) EXPECT_EQ(row->histogram(), c.histogram);
  }
}

// The two answers differ in length, three points against two, so the size alone tells which one
// the card took.
TEST_F(StormCardTest, AnotherCellDropsTheLateAnswer) {
  // The delays fix the order: the first cell's answer after 200 ms arrives while the second
  // cell's, after 600 ms, is still under way.
  FixtureResponse late = FixtureResponse::json(history(3));
  late.delay = 200ms;
  FixtureResponse later = FixtureResponse::json(history(2));
  later.delay = 600ms;
  server.setResponse(QStringLiteral("/storms/1/track"), late);
  server.setResponse(QStringLiteral("/storms/2/track"), later);
  StormCard card(cell(1), api.get(), [] {}, 314, clock);
  card.show();
  // The first request must be at the server before the cell changes, otherwise there would be no
  // late answer to drop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/storms/1/track").size() == 1; }));
  card.setCell(cell(2));
  EXPECT_FALSE(card.historyShown()) << "plain bars until the new cell's answer";
  EXPECT_EQ(card.cell().stormId, 2);
  // The old answer comes first and is dropped; the new cell's own answer is shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return card.history().has_value(); }, 5000));
  EXPECT_EQ(card.history()->size(), 2u);

  // The same id in a new cell object keeps what was loaded and asks nothing.
  server.setResponse(QStringLiteral("/storms/3/track"), FixtureResponse::json(history(2)));
  card.setCell(cell(3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return card.historyShown(); }, 5000));
  // A new object with the same id and another probability, as a data refresh would deliver. The
  // card compares ids, so the histogram stays and the request count remains 1.
  OvStormCell again = cell(3);
  again.probTor = 60;
  card.setCell(again);
  EXPECT_TRUE(card.historyShown());
  EXPECT_EQ(server.requestsTo("/storms/3/track").size(), 1);
}

// Pans the real controller under an open popup. The popup must move its card with the cell and
// leave the card's widgets alone.
TEST_F(StormCardTest, PopupFollowsTheCameraWithoutRebuildingTheCard) {
  server.setResponse(QStringLiteral("/storms/5/track"), FixtureResponse::json(history(4)));
  mapkit::MapController controller(LatLng{41.5, -93.6}, 8);
  // The same size as the area below, so a position projected by the camera is also a position in
  // the widget.
  controller.setViewportSize(QSizeF(1000, 700));
  // Declared after the controller and therefore destroyed first: the popup goes with its parent
  // while the controller it follows still exists.
  QWidget area;
  area.resize(1000, 700);
  auto* card = new StormCard(cell(5), api.get(), [] {}, 314, clock);
  auto* popup = new StormPopup(&controller, cell(5), card, QMargins(14, 14, 14, 14), &area);
  popup->setGeometry(area.rect());
  area.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->historyShown(); }, 5000));
  QWidget* content = card->content();

  // The card must sit at the placement rounded to whole pixels. The tip points at the middle of
  // the part of the cell that is visible inside the 14 pixel margins, not at the middle of the
  // whole cell.
  const auto check = [&](const char* step) {
    const PopupPlacement p = *popup->placement();
    const QRectF anchor = popup->anchor();
    EXPECT_EQ(popup->scroller()->geometry().topLeft(), p.topLeft.toPoint()) << step;
    EXPECT_NEAR(p.tip.x(), QRectF(anchor).intersected(QRectF(area.rect()).adjusted(14, 14, -14, -14))
                               .center()
                               .x(),
                1e-6)
        << step;
  };
  check("opened");
  // Taken after opening, because the first layout has already counted some changes; only the
  // difference matters below.
  const int changes = popup->placementChanges();
  for (int step = 1; step <= 5; ++step) {
    controller.change(LatLng{41.5, -93.6 + 0.1 * step}, 8, mapkit::CameraSource::Drag,
                      mapkit::CameraPhase::Update);
    check("pan");
  }
  EXPECT_EQ(popup->placementChanges(), changes + 5) << "every camera event moves the card";
  // The camera is the one of the last pan step and only the phase differs. The placement comes out
  // equal, so the counter must not move.
  controller.change(LatLng{41.5, -93.6 + 0.5}, 8, mapkit::CameraSource::Drag,
                    mapkit::CameraPhase::End);
  EXPECT_EQ(popup->placementChanges(), changes + 5) << "an equal placement changes nothing";
  EXPECT_EQ(card->content(), content) << "the card was not rebuilt";

  // Only the card takes input: the popup's box lets the map have the rest.
  EXPECT_TRUE(popup->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The popup fills the area, so the scroller's geometry can be used as area coordinates. A point
  // on the card finds a widget inside it, while one at (5, 5) finds nothing and is left to the
  // map.
  QWidget* hit = area.childAt(popup->scroller()->geometry().center());
  EXPECT_TRUE(popup->scroller()->isAncestorOf(hit));
  // The card is at its full height for that width, so nothing needs scrolling here.
  EXPECT_EQ(popup->scroller()->height(), card->heightForWidth(314));
  EXPECT_EQ(area.childAt(QPoint(5, 5)), nullptr);

  // A cell without outline anchors at its position.
  OvStormCell dot = cell(5);
  // Without corners there is no box to take a middle from, so the tip must stand exactly at the
  // projected position.
  dot.outline.clear();
  popup->setCell(dot);
  EXPECT_EQ(popup->placement()->tip.x(), controller.camera().project(dot.position).x());
}

}  // namespace
