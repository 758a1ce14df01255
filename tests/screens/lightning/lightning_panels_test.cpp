// The lightning dashboard's panels drawn offscreen from views of the real view function (or
// built by hand where it cannot produce them): the proximity plot's pixels, the banner's and
// figures' texts, the chart bars, the feed lines and the cell lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "core/geo.h"
#include "screens/lightning/lightning_screen.h"
#include "screens/lightning/widgets/alarm_banner.h"
#include "screens/lightning/widgets/cell_list.h"
#include "screens/lightning/widgets/lightning_charts.h"
#include "screens/lightning/widgets/proximity_plot.h"
#include "support/lightning_storms.h"
#include "support/saved_place.h"
#include "theme/colors.h"
#include "theme/significance.h"

using namespace std::chrono_literals;

namespace {

const LatLng kSite{35.22, -97.44};
const OvInstant kAt = OvInstant(std::chrono::seconds(1714564800));

// The point `miles` due north of the site, to the metre.
LatLng north(double miles) {
  double lo = kSite.latitude, hi = kSite.latitude + 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (milesBetween(kSite, {mid, kSite.longitude}) < miles ? lo : hi) = mid;
  }
  return {lo, kSite.longitude};
}

// A point about `miles` away at `bearing` (a flat-earth step; the view measures it).
LatLng toward(double miles, double bearing) {
  const double t = bearing * M_PI / 180;
  return {kSite.latitude + miles * std::cos(t) / 69.05,
          kSite.longitude + miles * std::sin(t) / (69.05 * std::cos(kSite.latitude * M_PI / 180))};
}

int serial = 0;
OvFlash flash(LatLng at, std::chrono::microseconds age, std::optional<double> energy = std::nullopt,
              std::chrono::microseconds receivedAge = 0s) {
  OvFlash f;
  f.key = QStringLiteral("k%1").arg(++serial);
  f.position = at;
  f.time = kAt - age;
  f.receivedAt = kAt - (receivedAge > 0s ? receivedAge : age);
  f.energyJ = energy;
  return f;
}

// `coverage`: how long the feed has covered the place (an hour unless said).
LightningView viewOf(std::vector<OvFlash> flashes, int window = 10, int radius = 8,
                     OvInstant at = kAt,
                     std::optional<std::chrono::microseconds> coverage = std::chrono::hours(1)) {
  StormCellMemory memory;
  std::sort(flashes.begin(), flashes.end(),
            [](const OvFlash& a, const OvFlash& b) { return a.time < b.time; });
  LightningView view =
      lightningView(savedPlace(1, kSite, true, radius), flashes, at, window, radius, memory);
  view.coverage = coverage;
  return view;
}

// The plot painted at 326 px over the background.
QImage paint(const LightningView& view, const ProximityPlotParams& params, ProximityPlot* plot = nullptr) {
  ProximityPlot own;
  ProximityPlot* p = plot ? plot : &own;
  p->setView(view, params);
  QImage img(326, 326, QImage::Format_ARGB32_Premultiplied);
  img.fill(OvColors::bg());
  QPainter painter(&img);
  p->paintPlot(painter, 326);
  return img;
}

constexpr double kW = 326, kC = 163, kS = 0.42 * 326 / 40;

// A pixel at canvas angle `theta` (radians, clockwise from east) on a circle of `miles`.
QColor at(const QImage& img, double miles, double theta) {
  const int x = int(std::floor(kC + std::cos(theta) * miles * kS));
  const int y = int(std::floor(kC + std::sin(theta) * miles * kS));
  // The strongest of the 3 × 3 pixels about the point: a 1 px line falls across pixels.
  QColor best = img.pixelColor(x, y);
  int most = -1;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) {
      const QColor c = img.pixelColor(x + dx, y + dy);
      const int d = std::abs(c.red() - OvColors::bg().red()) +
                    std::abs(c.green() - OvColors::bg().green()) +
                    std::abs(c.blue() - OvColors::bg().blue());
      if (d > most) most = d, best = c;
    }
  return best;
}
// A point of the plot by distance and compass bearing.
QColor atBearing(const QImage& img, double miles, double bearing) {
  return at(img, miles, (bearing - 90) * M_PI / 180);
}
int fromBg(const QColor& c) {
  const QColor bg = OvColors::bg();
  return std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) +
         std::abs(c.blue() - bg.blue());
}
bool reddish(const QColor& c) { return c.red() > c.green() + 20 && c.red() > c.blue() + 20; }
const double kDash = (1 + 0.275) * M_PI / 8;  // inside the second dash
const double kGap = (1 + 0.8) * M_PI / 8;     // between the second and third dashes

std::string s(const QString& q) { return q.toStdString(); }

}  // namespace

TEST(ProximityPlot, RingsAndTheDashedAlarmRing) {
  const QImage r15 = paint(viewOf({}, 10, 15), ProximityPlotParams::desktop(std::nullopt));
  for (int n : {10, 20, 30, 40}) EXPECT_GT(fromBg(at(r15, n, kGap)), 8) << "solid ring " << n;
  EXPECT_TRUE(reddish(at(r15, 15, kDash))) << "dashed red at 15";
  EXPECT_LT(fromBg(at(r15, 15, kGap)), 4) << "a gap of the dashes";

  const QImage r30 = paint(viewOf({}, 10, 30), ProximityPlotParams::desktop(std::nullopt));
  EXPECT_LT(fromBg(at(r30, 30, kGap)), 4) << "no solid 30 ring";
  EXPECT_TRUE(reddish(at(r30, 30, kDash)));
  EXPECT_GT(fromBg(at(r30, 20, kGap)), 8);
  // The label "30 mi" stays: ink right of the vertical axis at the ring's top.
  int ink = 0;
  for (int x = int(kC) + 6; x < int(kC) + 40; ++x)
    for (int y = int(kC - 30 * kS) - 6; y <= int(kC - 30 * kS) + 6; ++y)
      if (fromBg(r30.pixelColor(x, y)) > 60) ++ink;
  EXPECT_GT(ink, 10);
}

TEST(ProximityPlot, FreshFlashesAreWhiteThenAccent) {
  const auto core = [](std::chrono::seconds age) {
    const QImage img = paint(viewOf({flash(north(20), age, 1e-12)}),
                             ProximityPlotParams::desktop(std::nullopt));
    return img.pixelColor(int(kC), int(std::round(kC - 20 * kS)));
  };
  const QColor young = core(1s), older = core(3s);
  EXPECT_GT(std::min({young.red(), young.green(), young.blue()}), 200) << "white";
  const QColor a200 = OvColors::accent200();
  const auto dist = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
  };
  EXPECT_LT(dist(older, a200), dist(older, QColor(Qt::white))) << "accent 200";
  EXPECT_GT(dist(young, older), 20);
}

TEST(ProximityPlot, FarFixesSitOnTheOuterRingAndFarCellsAreLeftOut) {
  // A fix beyond 40 miles (built by hand: the view function keeps only 40 and nearer).
  LightningView far = viewOf({});
  far.fixes.push_back({flash(toward(41, 45), 60s), 41, 45});
  QImage img = paint(far, ProximityPlotParams::desktop(std::nullopt));
  EXPECT_GT(fromBg(atBearing(img, 40, 45)), 80) << "dot on the 40 ring";

  // A cell centred 41 miles out with a member at 39: the member's dot, no cell ring.
  LightningView cell = viewOf({});
  cell.fixes.push_back({flash(toward(39, 45), 60s), 39, 45});
  StormCell c;
  c.id = 1;
  c.name = QStringLiteral("Cell A");
  c.distanceMi = 41;
  c.bearing = 45;
  c.spreadMi = 1;
  cell.cells.push_back(c);
  img = paint(cell, ProximityPlotParams::desktop(std::nullopt));
  EXPECT_GT(fromBg(atBearing(img, 39, 45)), 80) << "the member's dot";
  // Where the cell's ring would pass (9 px east of its centre).
  const double t = (45 - 90) * M_PI / 180;
  const QPointF centre(kC + std::cos(t) * 41 * kS, kC + std::sin(t) * 41 * kS);
  EXPECT_LT(fromBg(img.pixelColor(int(centre.x() + 9), int(centre.y()) + 1)), 4);

  // A flash 38 miles out from the view function: just inside the outer ring.
  const LightningView v38 = viewOf({flash(north(38), 60s)});
  ASSERT_EQ(v38.total(), 1);
  img = paint(v38, ProximityPlotParams::desktop(std::nullopt));
  const int y38 = int(std::round(kC - 38 * kS)), y40 = int(std::round(kC - 40 * kS));
  EXPECT_GT(fromBg(img.pixelColor(int(kC), y38)), 80);
  EXPECT_GT(y38 - y40, 5);
}

TEST(ProximityPlot, DotLimitAndPing) {
  const std::vector<OvFlash> busy = lightning_storms::busyHour(kAt, 4000, kSite);
  StormCellMemory memory;
  const LightningView view =
      lightningView(savedPlace(1, kSite, true), busy, kAt, 60, 8, memory);
  ASSERT_GT(view.total(), 300);
  EXPECT_EQ(proximityPicture(view, ProximityPlotParams::desktop(std::nullopt)).dots.size(), 260u);
  EXPECT_EQ(proximityPicture(view, ProximityPlotParams::phone(std::nullopt)).dots.size(), 150u);
  // The youngest are kept.
  EXPECT_EQ(proximityPicture(view, ProximityPlotParams::desktop(std::nullopt)).dots.back().flash.key,
            view.fixes.back().flash.key);

  ProximityPlot plot;
  plot.resize(326, 326);
  plot.show();
  const LightningView fresh = viewOf({flash(north(10), 1s)});
  plot.setView(fresh, ProximityPlotParams::desktop(std::nullopt));
  plot.setView(fresh, ProximityPlotParams::desktop(std::nullopt));
  EXPECT_EQ(plot.pings(), 1) << "the same youngest flash pings once";
  EXPECT_TRUE(plot.pinging());
  const LightningView late = viewOf({flash(north(12), 1s, std::nullopt, 5s)});
  plot.setView(late, ProximityPlotParams::desktop(std::nullopt));
  EXPECT_EQ(plot.pings(), 1) << "received 5 s ago: no ping";
  EXPECT_EQ(plot.lastKey(), late.fixes.back().flash.key);
}

TEST(AlarmBanner, TextsAndFigures) {
  struct Case {
    const char* name;
    LightningView view;
    const char* title;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"inside 45 s", viewOf({flash(north(3), 45s)}), "Alarm · lightning within 8 mi",
       "Last flash inside the radius 45 s ago. All clear in 30 min if nothing else strikes "
       "inside it."},
      {"inside 61 s", viewOf({flash(north(3), 61s)}), "Alarm · lightning within 8 mi",
       "Last flash inside the radius 1 min ago. All clear in 29 min if nothing else strikes "
       "inside it."},
      {"outside only", viewOf({flash(north(12), 30s)}), "All clear within 8 mi",
       "Nothing inside the radius for over 30 minutes. Outdoor activity may resume."},
      {"nothing", viewOf({}), "All clear within 8 mi", "No flashes within 40 miles in this window."},
      // The feed has watched for less than the quiet time: nothing is called clear.
      {"outside only, 2 min watched", viewOf({flash(north(12), 30s)}, 10, 8, kAt, 2min),
       "Watching within 8 mi", "No flash inside the radius since watching began 2 min ago."},
      {"nothing, 45 s watched", viewOf({}, 10, 8, kAt, 45s), "Watching within 8 mi",
       "No flashes within 40 miles since watching began 45 s ago."},
      {"nothing, 12 min watched", viewOf({}, 10, 8, kAt, 12min), "Watching within 8 mi",
       "No flashes within 40 miles in this window."},
      {"nothing, 31 min watched, 60 min window", viewOf({}, 60, 8, kAt, 31min),
       "All clear within 8 mi", "No flashes within 40 miles since watching began 31 min ago."},
      {"not watching", viewOf({flash(north(12), 30s)}, 10, 8, kAt, std::nullopt),
       "Waiting for the lightning feed",
       "The feed is not delivering flashes for this place yet, so nothing can be said about "
       "lightning near it."},
      // Not watched: the all clear waits for the feed, and no countdown passes for quiet
      // time; watched, the countdown is the alarm's.
      {"inside 7 min ago, not watching", viewOf({flash(north(3), 7min)}, 10, 8, kAt, std::nullopt),
       "Alarm · lightning within 8 mi",
       "Last flash inside the radius 7 min ago. The feed is not delivering flashes for this "
       "place, so the all clear waits until it does."},
      {"inside 7 min ago, 10 min watched", viewOf({flash(north(3), 7min)}, 10, 8, kAt, 10min),
       "Alarm · lightning within 8 mi",
       "Last flash inside the radius 7 min ago. All clear in 23 min if nothing else strikes "
       "inside it."},
  };
  AlarmBanner banner(new AlarmKpis, nullptr, {});
  for (const Case& c : cases) {
    banner.setView(c.view);
    EXPECT_EQ(s(banner.titleText()), c.title) << c.name;
    EXPECT_EQ(s(banner.bodyText()), c.body) << c.name;
    // Green, and the all-clear ink, only for an all clear.
    EXPECT_EQ(banner.allClear(), QString(c.title).startsWith("All clear")) << c.name;
    EXPECT_EQ(alarmInk(c.view) == OvColors::okBright(), banner.allClear()) << c.name;
  }
  // Outside only: Inside 0 in green.
  std::vector<KpiFigure> f = alarmFigures(cases[2].view);
  EXPECT_EQ(s(f[3].label), "Inside 8 mi");
  EXPECT_EQ(s(f[3].value), "0");
  EXPECT_EQ(f[3].color, OvColors::okBright());
  // Nothing: dashes, empty bearing unit, rate 0.
  f = alarmFigures(cases[3].view);
  EXPECT_EQ(s(f[0].value), "–");
  EXPECT_EQ(s(f[1].value), "–");
  EXPECT_EQ(s(f[1].unit), "");
  EXPECT_EQ(s(f[2].value), "0");
  // Inside: the nearest in the warning ink.
  f = alarmFigures(cases[0].view);
  EXPECT_EQ(f[0].color, OvSignificance::warningInk());
  EXPECT_EQ(f[3].color, OvSignificance::warningInk());

  // Nearest at 359.6°, and a 10-mile radius none of the rings has: Inside still counts the
  // flash 5 miles out.
  LightningView odd = viewOf({flash(north(5), 30s)}, 10, 10);
  odd.nearest->bearing = 359.6;
  f = alarmFigures(odd);
  EXPECT_EQ(s(f[1].value), "N");
  EXPECT_EQ(s(f[1].unit), "360°");
  EXPECT_EQ(s(f[3].label), "Inside 10 mi");
  EXPECT_EQ(s(f[3].value), "1");
  EXPECT_EQ(s(alarmTitle(odd)), "Alarm · lightning within 10 mi");
}

TEST(AlarmBanner, TheGlyphPulsesOnlyWhileTheAlarmHolds) {
  AlarmBanner banner(nullptr, nullptr, {});
  banner.setView(viewOf({flash(north(3), 45s)}));
  EXPECT_TRUE(banner.glyph()->pulsing());
  banner.setView(viewOf({}));
  EXPECT_FALSE(banner.glyph()->pulsing());
  EXPECT_EQ(banner.glyph()->opacity(), 1.0);
}

TEST(LightningCharts, BarsAxisAndSubtitle) {
  // Every flash in the newest bin.
  const LightningView newest = viewOf({flash(north(5), 2s), flash(north(6), 3s), flash(north(7), 4s)});
  const std::vector<double> bars = rateBarHeights(newest, 96);
  ASSERT_EQ(bars.size(), 30u);
  EXPECT_EQ(bars.back(), 96);
  for (size_t i = 0; i + 1 < bars.size(); ++i) EXPECT_EQ(bars[i], 1) << i;
  EXPECT_EQ(s(rateSubtitle(newest)), "peak 9/min · 3 total");

  // An empty window has no peak; its bars keep their floor.
  const LightningView empty = viewOf({});
  EXPECT_EQ(s(rateSubtitle(empty)), "peak 0/min · 0 total");
  EXPECT_EQ(s(rateSubtitle(viewOf({}, 10, 8, kAt, 1min))), "peak 0+/min · 0+ total");
  for (double h : rateBarHeights(empty, 56)) EXPECT_EQ(h, 1);
  for (double h : energyBarHeights(empty, 72)) EXPECT_EQ(h, 2);

  // Nothing held, 217 strikes remembered from before a visit to another screen: the peak is
  // no less than the window's mean rate.
  StrikeMemory remembered;
  for (int i = 1; i <= 217; ++i) {
    const double miles = 0.1 * i - 0.05;  // a slot of its own each
    remembered.remember(flash(north(miles), 2min + 1s * i), miles);
  }
  LightningView back = viewOf({}, 10, 8, kAt, 1s);
  applyStrikeMemory(back, remembered, std::nullopt);
  ASSERT_EQ(back.total(), 217);
  EXPECT_EQ(s(rateSubtitle(back)), "peak 22+/min · 217+ total");

  EXPECT_EQ(rateAxisLabels(5, true),
            (QStringList{QStringLiteral("−5 min"), QStringLiteral("−3 min"), QStringLiteral("now")}));
  EXPECT_EQ(rateAxisLabels(10, false),
            (QStringList{QStringLiteral("−10 min"), QString(), QStringLiteral("now")}));
}

// Ten flashes of one cell in the last minute of a 30-minute window, the feed's coverage 40
// minutes long. Where the cap has dropped a flash 20 minutes old, the view holds its window
// only from then: the counts are lower bounds, the cell's share and trend are unknown, and
// the chart shades its first ten bins, where an empty bin has no bar. Where the feed holds
// the whole window, everything reads as it always did.
TEST(LightningCharts, APartlyHeldWindow) {
  std::vector<OvFlash> burst;
  for (int i = 0; i < 10; ++i) burst.push_back(flash(toward(12 + 0.1 * i, 200), 5s + 5s * i));
  LightningView whole = viewOf(burst, 30, 8, kAt, 40min);
  applyStrikeMemory(whole, StrikeMemory{}, kAt - 45min);
  LightningView partly = viewOf(burst, 30, 8, kAt, 40min);
  applyStrikeMemory(partly, StrikeMemory{}, kAt - 20min);
  ASSERT_EQ(partly.cells.size(), 1u);

  struct Row {
    const LightningView* view;
    const char* subtitle;
    const char* count;
    const char* perMin;
    const char* share;
    const char* trend;
    int notHeld;
  };
  for (const Row& r : {Row{&partly, "peak 10+/min · 10+ total", "10+", "1+", "–", "–", 10},
                       Row{&whole, "peak 10/min · 10 total", "10", "1", "100%", "building", 0}}) {
    const LightningView& view = *r.view;
    SCOPED_TRACE(r.subtitle);
    EXPECT_EQ(s(rateSubtitle(view)), r.subtitle);
    CellTable table({}, kLightningNote);
    table.setView(view, std::nullopt);
    CellCards cards({});
    cards.setView(view, std::nullopt);
    ASSERT_EQ(table.rows().size(), 1);
    ASSERT_EQ(cards.cards().size(), 1);
    for (const CellFigures& f : {table.rows()[0]->figures(), cards.cards()[0]->figures()}) {
      EXPECT_EQ(s(f.count), r.count);
      EXPECT_EQ(s(f.perMin), r.perMin);
      EXPECT_EQ(s(f.shareText()), r.share);
      EXPECT_EQ(s(f.trendText()), r.trend);
    }
    const std::vector<double> bars = rateBarHeights(view, 96);
    for (int i = 0; i < 29; ++i) EXPECT_EQ(bars[size_t(i)], i < r.notHeld ? 0 : 1) << i;
    EXPECT_EQ(bars[29], 96);

    // The band on the bars as drawn: behind the first ten bars, up to the eleventh.
    FlashRateChart chart(96, true);
    chart.setView(view);
    chart.resize(384, chart.sizeHint().height());
    chart.ensurePolished();
    QImage img(chart.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(OvColors::bg());
    chart.render(&img);
    _RateBars* strip = chart.bars();
    const QRectF band = strip->notHeldRect();
    const double step = (strip->width() + 2) / 30.0;
    if (!r.notHeld) {
      EXPECT_TRUE(band.isEmpty());
      continue;
    }
    EXPECT_EQ(band.left(), 0);
    EXPECT_NEAR(band.right(), 10 * step - 2, 0.01);
    EXPECT_EQ(band.height(), 96);
    const QPoint origin = strip->mapTo(&chart, QPoint(0, 0));
    const auto pixel = [&](double x, double y) {
      return img.pixelColor(origin + QPoint(int(x), int(y))).rgb();
    };
    EXPECT_EQ(pixel(band.right() - 3, 60), OvColors::neutral900().rgb());
    EXPECT_NE(pixel(band.right() + 3 + step, 60), OvColors::neutral900().rgb());
  }
}

TEST(LightningCharts, FeedLines) {
  const QColor amber = QColor::fromRgba(0xFFE79C3C), green = QColor::fromRgba(0xFF3FA66A);
  struct Case {
    const char* name;
    FeedFacts feed;
    bool live;
    const char* value;
    QColor dot;
  };
  const std::vector<Case> cases = {
      {"off", {}, true, "off", amber},
      {"connecting", {.enabled = true}, true, "connecting…", amber},
      {"refused", {.enabled = true, .error = true}, true, "unreachable", amber},
      {"live", {.enabled = true, .connected = true}, true, "connected", green},
      {"paused", {.enabled = true, .connected = true}, false, "connected · plot paused",
       OvColors::neutral600()},
  };
  for (const Case& c : cases) {
    const std::vector<FeedStatusLine> lines = feedStatusLines(c.feed, std::nullopt, c.live);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(s(lines[0].value), c.value) << c.name;
    EXPECT_EQ(lines[0].dot, c.dot) << c.name;
    EXPECT_EQ(s(lines[1].value), "No Data");
  }
  const std::vector<FeedStatusLine> held = feedStatusLines(
      {.enabled = true, .connected = true, .capped = true, .flashCount = 4000, .boxes = 6},
      std::chrono::milliseconds(2349), true);
  EXPECT_EQ(s(held[1].value), "2.3 s");
  EXPECT_EQ(held[1].dot, green);
  EXPECT_EQ(s(held[2].value), "4000 flashes · 6 boxes");
  EXPECT_EQ(held[2].dot, amber);
}

TEST(CellLists, EmptyNotesKeyColoursAndShareBars) {
  std::vector<OvFlash> scattered;
  for (int i = 0; i < 5; ++i) scattered.push_back(flash(toward(5 + 7 * i, 72.0 * i), 30s));
  const LightningView view = viewOf(scattered);
  ASSERT_EQ(view.total(), 5);
  ASSERT_TRUE(view.cells.empty());
  CellTable table({}, kLightningNote);
  table.setView(view, std::nullopt);
  EXPECT_EQ(s(table.emptyText()),
            "Too few flashes to resolve a cell; the window has 5 scattered across the range.");
  CellCards cards({});
  cards.setView(view, std::nullopt);
  EXPECT_EQ(s(cards.emptyText()), "Too few flashes to resolve a cell.");
  cards.setView(viewOf({}), std::nullopt);
  EXPECT_EQ(s(cards.emptyText()), "No flashes in this window.");
  // Back from another screen: the feed holds nothing yet, but a strike is remembered.
  StrikeMemory remembered;
  OvFlash near = flash(north(3), 2min);
  remembered.remember(near, 3);
  LightningView back = viewOf({}, 10, 8, kAt, 1s);
  applyStrikeMemory(back, remembered, std::nullopt);
  table.setView(back, std::nullopt);
  EXPECT_EQ(s(table.emptyText()), "No held flashes to resolve a cell from; the window had 1+.");
  cards.setView(back, std::nullopt);
  EXPECT_EQ(s(cards.emptyText()), "No held flashes to resolve a cell from.");

  StormCell cell;
  cell.distanceMi = 7.9;
  EXPECT_EQ(cellKeyColor(cell, 8), QColor::fromRgba(0xFFF04A46));
  cell.distanceMi = 8.1;
  EXPECT_EQ(cellKeyColor(cell, 8), OvColors::accent400());
  EXPECT_EQ(ShareBar::fillWidth(100, 80), 80);
  EXPECT_EQ(ShareBar::fillWidth(0, 80), 0);
}

// No flash in the window: "none" only once the feed has watched the whole window, in the
// cell notes and in the narrow layout's line under the nearest flash.
TEST(CellLists, TheEmptyNoteFollowsWhatTheFeedHasWatched) {
  const struct {
    const char* coverage;
    std::optional<std::chrono::microseconds> covered;
    const char* note;
    const char* nearest;  // the narrow layout's line under the nearest flash
  } cases[] = {
      {"none", std::nullopt,
       "Nothing can be counted until the feed delivers flashes for this place.",
       "Not watching yet"},
      {"part of the window", 4min, "No flashes since watching began.",
       "No flashes since watching began"},
      {"the whole window", 10min, "No flashes in this window.", "No flashes in window"},
  };
  CellTable table({}, kLightningNote);
  CellCards cards({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coverage);
    const LightningView view = viewOf({}, 10, 8, kAt, c.covered);
    table.setView(view, std::nullopt);
    cards.setView(view, std::nullopt);
    EXPECT_EQ(s(table.emptyText()), c.note);
    EXPECT_EQ(s(cards.emptyText()), c.note);
    EXPECT_EQ(s(_nearestLine(view)), c.nearest);
  }
}

TEST(LightningTexts, SublineAndNearestLine) {
  EXPECT_EQ(s(subline(viewOf({flash(north(5), 30s)}))), "Place 1 · 1 flash in 10 min");
  EXPECT_EQ(s(subline(viewOf({flash(north(5), 30s), flash(north(6), 20s)}))),
            "Place 1 · 2 flashes in 10 min");
  LightningView none = viewOf({});
  none.site.reset();
  EXPECT_EQ(s(subline(none)), "No place saved · 0 flashes in 10 min");

  const LightningView v59 = viewOf({flash(north(5), 59s)});
  EXPECT_EQ(s(_nearestMeta(v59.nearest, v59.at)), "N 0° · 59 s ago");
  const LightningView v60 = viewOf({flash(north(5), 60s, 12.34e-15)});
  EXPECT_EQ(s(_nearestMeta(v60.nearest, v60.at)), "N 0° · 1 min ago · 12.3 fJ");
  EXPECT_EQ(s(_nearestMeta(std::nullopt, kAt)), "No flashes in window");

  // The wide plot draws its youngest 260.
  EXPECT_EQ(s(plotMeta(4000, 260)), "260 of 4000 plotted");
  EXPECT_EQ(s(plotMeta(300, 260)), "260 of 300 plotted");
  EXPECT_EQ(s(plotMeta(260, 260)), "260 plotted");
  EXPECT_EQ(s(plotMeta(200, 260)), "200 plotted");
}
