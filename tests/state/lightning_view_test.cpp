// The lightning picture computed from hand-made flash lists: window and alarm, bins,
// figures, storm cells and their identities, and the cached path against the plain one.
#include "state/lightning_view.h"

#include <gtest/gtest.h>

#include "core/geo.h"
#include "support/lightning_storms.h"

using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace {

const LatLng kSite = lightning_storms::kNorman;
const OvInstant kNow{std::chrono::seconds(1714564800)};

SavedLocation place(LatLng at = kSite, qint64 id = 1) {
  SavedLocation p;
  p.id = id;
  p.name = QStringLiteral("Norman");
  p.position = at;
  return p;
}

// The point `miles` from `from` at `bearing`; whole metres when asked in metres.
LatLng metresAway(double metres, double bearing = 90, LatLng from = kSite) {
  return *geodesy::destination(from, metres, bearing);
}
LatLng milesAway(double miles, double bearing = 90, LatLng from = kSite) {
  return metresAway(miles / kMilesPerMetre, bearing, from);
}

OvFlash flash(LatLng at, microseconds age, std::optional<double> femtojoules = {},
              microseconds latency = 1s) {
  static int serial = 0;
  OvFlash f;
  f.key = QStringLiteral("f%1").arg(++serial);
  f.position = at;
  f.time = kNow - age;
  f.receivedAt = f.time + latency;
  if (femtojoules) f.energyJ = *femtojoules * 1e-15;
  return f;
}

struct Run {
  int windowMin = 10;
  int radiusMi = 8;
  OvInstant at = kNow;
};

LightningView viewOf(const std::vector<OvFlash>& flashes, Run run = {}) {
  StormCellMemory memory;
  return lightningView(place(), flashes, run.at, run.windowMin, run.radiusMi, memory);
}

std::vector<int> binsWithFlashes(const LightningView& view) {
  std::vector<int> out;
  for (int i = 0; i < LightningView::kRateBins; ++i)
    for (int n = 0; n < view.rateBins[size_t(i)]; ++n) out.push_back(i);
  return out;
}

}  // namespace

TEST(LightningView, WithoutAPlaceTheViewIsEmpty) {
  StormCellMemory memory;
  const auto view = lightningView(std::nullopt, {flash(kSite, 1s)}, kNow, 30, 20, memory);
  EXPECT_FALSE(view.site);
  EXPECT_EQ(view.at, kNow);
  EXPECT_EQ(view.windowMin, 30);
  EXPECT_EQ(view.radiusMi, 8);
  EXPECT_TRUE(view.fixes.empty());
  EXPECT_FALSE(view.alarm.lastInside);
  EXPECT_EQ(view.alarm.clearAfter, 1800s);
  ASSERT_EQ(view.rings.size(), 3u);
  EXPECT_EQ(view.rings[2].mi, 30);
  EXPECT_EQ(view.peakBin(), 1);
  EXPECT_EQ(view.ratePerMin(), 0);
  EXPECT_FALSE(view.latency);
}

TEST(LightningView, TheWindowAndTheAlarmCountDifferentFlashes) {
  // 5-minute window: a 20-minute-old flash inside the radius is no fix but holds the alarm.
  const OvFlash old = flash(milesAway(3), 20min);
  auto view = viewOf({old}, {.windowMin = 5});
  EXPECT_TRUE(view.fixes.empty());
  EXPECT_EQ(view.alarm.lastInside, microseconds(20min));
  EXPECT_EQ(view.alarm.minutesToClear(), 10);
  EXPECT_EQ(viewOf({old}, {.windowMin = 5, .at = kNow + 10min}).alarm.lastInside,
            microseconds(30min));
  EXPECT_FALSE(viewOf({old}, {.windowMin = 5, .at = kNow + 10min + 1us}).alarm.lastInside);

  // 60-minute window: a 45-minute-old flash is a fix in the rings, with no alarm.
  view = viewOf({flash(milesAway(3), 45min)}, {.windowMin = 60});
  ASSERT_EQ(view.fixes.size(), 1u);
  EXPECT_EQ(view.rings[0].count, 1);
  EXPECT_EQ(view.rings[2].count, 1);
  EXPECT_FALSE(view.alarm.lastInside);

  // The youngest inside flash holds the alarm; outside flashes never do.
  view = viewOf({flash(milesAway(5), 7min), flash(milesAway(2), 3min), flash(milesAway(12), 1min)});
  EXPECT_EQ(view.alarm.lastInside, microseconds(3min));
  EXPECT_EQ(view.total(), 3);
  EXPECT_DOUBLE_EQ(view.nearest->distanceMi, milesBetween(kSite, milesAway(2)));
  EXPECT_EQ(view.rings[0].count, 2);
  EXPECT_EQ(view.rings[1].count, 3);

  // A flash stamped after the view instant is left out.
  EXPECT_TRUE(viewOf({flash(milesAway(1), -1s)}).fixes.empty());
}

TEST(LightningView, FortyMilesBoundTheFixesAndTheRadiusIsInclusive) {
  // Even under a 50-mile radius a flash 40.2 miles away is ignored entirely.
  auto view = viewOf({flash(milesAway(40.2), 1min)}, {.radiusMi = 50});
  EXPECT_TRUE(view.fixes.empty());
  EXPECT_FALSE(view.alarm.lastInside);
  EXPECT_EQ(viewOf({flash(milesAway(39.9), 1min)}).total(), 1);

  // d = r: a flash on the site under a zero radius; and whole metres around 8 miles
  // (12874 m is 7.9995 mi, 12876 m is 8.0008 mi).
  EXPECT_TRUE(viewOf({flash(kSite, 1min)}, {.radiusMi = 0}).alarm.lastInside);
  EXPECT_TRUE(viewOf({flash(metresAway(12874), 1min)}).alarm.lastInside);
  EXPECT_FALSE(viewOf({flash(metresAway(12876), 1min)}).alarm.lastInside);

  // A position off the globe has no distance: no fix, no alarm, nothing thrown.
  view = viewOf({flash(LatLng{std::nan(""), -97.0}, 1min), flash({35.2, std::nan("")}, 1min)},
                {.radiusMi = 50});
  EXPECT_TRUE(view.fixes.empty());
  EXPECT_FALSE(view.alarm.lastInside);
}

TEST(LightningView, RateAndEnergyBins) {
  // 10-minute window: 0.5 s old in the newest bin, 9:59.9 in the oldest, 10:00 in none.
  auto view = viewOf(
      {flash(milesAway(3), 500ms), flash(milesAway(3), 599900ms), flash(milesAway(3), 600s)});
  EXPECT_EQ(view.total(), 3);
  EXPECT_EQ(binsWithFlashes(view), (std::vector<int>{0, 29}));

  // 1, 3.2, 100, 5000 and 0.05 fJ; none, zero and negative energies count in no bin.
  view = viewOf({flash(kSite, 1s, 1.0), flash(kSite, 1s, 3.2), flash(kSite, 1s, 100.0),
                 flash(kSite, 1s, 5000.0), flash(kSite, 1s, 0.05), flash(kSite, 1s),
                 flash(kSite, 1s, 0.0), flash(kSite, 1s, -4.0)});
  EXPECT_EQ(view.total(), 8);
  EXPECT_EQ(view.energyBins, (std::array<int, 6>{2, 1, 0, 0, 1, 1}));
}

TEST(LightningView, LatencyIsTheUpperMedian) {
  const auto latencyOf = [](std::vector<microseconds> delays) {
    std::vector<OvFlash> flashes;
    for (microseconds d : delays) flashes.push_back(flash(milesAway(3), 10s, {}, d));
    return viewOf(flashes).latency;
  };
  EXPECT_EQ(latencyOf({2500ms, 400ms, 900ms}), 900ms);
  EXPECT_EQ(latencyOf({400ms, 2500ms, 1200ms, 900ms}), 1200ms);
  EXPECT_EQ(latencyOf({1500999us}), 1500ms);
  // Received before it happened: still a fix, but no sample.
  EXPECT_EQ(latencyOf({-2s, 700ms}), 700ms);
  EXPECT_FALSE(latencyOf({-2s}));
  EXPECT_FALSE(latencyOf({}));
}

TEST(LightningView, DerivedFigures) {
  struct Case {
    std::optional<microseconds> lastInside;
    int minutes;
  };
  for (const Case& c : {Case{29min + 59s, 1}, Case{0s, 30}, Case{10min + 30s, 20}, Case{31min, 0},
                        Case{std::nullopt, 0}}) {
    EXPECT_EQ(LightningAlarm{c.lastInside}.minutesToClear(), c.minutes);
  }

  LightningView view;
  view.windowMin = 10;
  view.fixes.resize(3);
  EXPECT_EQ(view.ratePerMin(), 1);  // round(0.3) = 0, raised to 1
  view.fixes.resize(25);
  EXPECT_EQ(view.ratePerMin(), 3);  // round(2.5)
  view.rateBins[7] = 4;
  EXPECT_EQ(view.peakBin(), 4);
  EXPECT_EQ(view.peakPerMin(), 12);
  view.rateBins = {};
  view.windowMin = 60;
  EXPECT_EQ(view.peakPerMin(), 1);  // round(0.5)
}

// "All clear in N min" rounds the exact remaining quiet time up, so the age the banner shows in
// whole minutes and N make 30 at every age; and it is never sooner than the coverage reaches
// 30 minutes, when the banner may first call it clear.
TEST(LightningView, TheCountdownAddsUpAndWaitsForTheCoverage) {
  const auto minutes = [](microseconds age, std::optional<microseconds> coverage) {
    LightningView view;
    view.alarm.lastInside = age;
    view.coverage = coverage;
    return view.minutesToClear();
  };
  EXPECT_EQ(LightningAlarm{119500ms}.minutesToClear(), 29);
  EXPECT_EQ(minutes(119500ms, 40min), 29);
  EXPECT_EQ(minutes(5min, 3min), 27);  // 25 by the strike's age
  EXPECT_EQ(minutes(2min, 500ms), 30);
  EXPECT_EQ(minutes(45s, std::nullopt), 30);
  EXPECT_EQ(minutes(29min, std::nullopt), 30);
  for (microseconds age = 60s; age <= 30min; age += 500ms)
    ASSERT_EQ(std::chrono::floor<std::chrono::minutes>(age).count() + minutes(age, 40min), 30)
        << age.count();
  LightningView clear;
  clear.coverage = 1min;
  EXPECT_EQ(clear.minutesToClear(), 0);
}

// From when a view holds its whole window: the later of the start of the coverage and the
// youngest flash the cap dropped, or the view's own instant without coverage. A window that
// starts before it is partly held, and the rate bins that reach back before it (the bin
// holding it included) are not held. A view without a place is never partly held.
TEST(LightningView, TheHeldInstantAndTheBinsBeforeIt) {
  struct Case {
    const char* name;
    int window;
    std::optional<microseconds> coverage;
    std::optional<microseconds> droppedAge;
    bool partly;
    int bins;
  };
  const std::vector<Case> cases = {
      {"dropped 20 min ago under 40 min of coverage", 30, 40min, 20min, true, 10},
      {"covered for 90 s", 30, 90s, std::nullopt, true, 29},
      {"covered for 30 s: the newest bin holds the instant", 30, 30s, std::nullopt, true, 30},
      {"covered for half the window", 10, 5min, std::nullopt, true, 15},
      {"no coverage", 10, std::nullopt, std::nullopt, true, 30},
      {"covered for exactly the window", 30, 30min, std::nullopt, false, 0},
      {"dropped older than the window", 10, 1h, 11min, false, 0},
      {"dropped at the window's start: a flash of it, in no bin", 10, 1h, 10min, true, 0},
  };
  for (const Case& c : cases) {
    LightningView view = viewOf({}, {.windowMin = c.window});
    view.coverage = c.coverage;
    std::optional<OvInstant> dropped;
    if (c.droppedAge) dropped = kNow - *c.droppedAge;
    applyStrikeMemory(view, StrikeMemory{}, dropped);
    EXPECT_EQ(view.partlyHeld(), c.partly) << c.name;
    EXPECT_EQ(view.notHeldBins(), c.bins) << c.name;
    EXPECT_EQ(view.countText(3), c.partly ? QStringLiteral("3+") : QStringLiteral("3")) << c.name;
  }
  LightningView nowhere;
  StormCellMemory memory;
  nowhere = lightningView(std::nullopt, {}, kNow, 10, 8, memory);
  applyStrikeMemory(nowhere, StrikeMemory{}, std::nullopt);
  EXPECT_FALSE(nowhere.partlyHeld());
  EXPECT_EQ(nowhere.countText(0), QStringLiteral("0"));
}

TEST(StormCells, FourCloseFlashesMakeACellAndThreeDoNot) {
  const auto group = [](int n, LatLng centre, microseconds age = 1min) {
    std::vector<OvFlash> out;
    for (int i = 0; i < n; ++i) out.push_back(flash(milesAway(0.5, 90.0 * i, centre), age));
    return out;
  };
  auto view = viewOf(group(4, milesAway(12, 225)));
  ASSERT_EQ(view.cells.size(), 1u);
  EXPECT_EQ(view.cells[0].count, 4);
  EXPECT_EQ(view.cells[0].name, "Cell A");
  EXPECT_NEAR(view.cells[0].distanceMi, 12, 0.01);
  EXPECT_NEAR(view.cells[0].spreadMi, 0.5, 0.01);
  EXPECT_EQ(positionLine(view.cells[0]), "12.0 mi SW · 0.5 mi across");
  EXPECT_EQ(view.cells[0].perMin, 1);
  EXPECT_EQ(view.cells[0].share, 100);
  EXPECT_TRUE(viewOf(group(3, milesAway(12, 225))).cells.empty());

  // 4 of 7 fixes: 57 percent. Every fix has a cell, however far from it.
  std::vector<OvFlash> flashes = group(4, milesAway(12, 225));
  for (double bearing : {0.0, 90.0, 180.0}) flashes.push_back(flash(milesAway(30, bearing), 1min));
  view = viewOf(flashes);
  ASSERT_EQ(view.cells.size(), 1u);
  EXPECT_EQ(view.cells[0].share, 57);
  EXPECT_EQ(view.forCell(view.cells[0].id).size(), 7u);
  EXPECT_EQ(view.forCell(std::nullopt).size(), 7u);
  EXPECT_FALSE(viewOf({flash(kSite, 1s)}).cellOf(FlashFix{}));

  // 25 flashes on one point in a 10-minute window: 3 a minute, no spread.
  flashes.clear();
  for (int i = 0; i < 25; ++i) flashes.push_back(flash(milesAway(6, 0), 1min));
  view = viewOf(flashes);
  EXPECT_EQ(view.cells[0].perMin, 3);
  EXPECT_EQ(view.cells[0].spreadMi, 0);
  EXPECT_EQ(positionLine(view.cells[0]), "6.0 mi N · 0.0 mi across");
  EXPECT_EQ(viewOf(group(4, kSite), {.windowMin = 60}).cells[0].perMin, 1);
}

TEST(StormCells, JoinsWithinSixMilesOfTheCentreAndSeedsByEnergy) {
  // A strong seed, then a flash 6.0 miles off (joins) or 6.1 (opens its own cluster);
  // three more on the seed make the count tell which.
  const LatLng seed = milesAway(10, 0);
  const auto countWith = [&](double miles) {
    std::vector<OvFlash> flashes{flash(seed, 1min, 100.0)};
    flashes.push_back(flash(milesAway(miles, 90, seed), 1min, 50.0));
    for (int i = 0; i < 3; ++i) flashes.push_back(flash(seed, 1min, 1.0));
    const auto view = viewOf(flashes);
    return view.cells.empty() ? 0 : view.cells[0].count;
  };
  EXPECT_EQ(countWith(6.0), 5);
  EXPECT_EQ(countWith(6.1), 4);

  // X (no energy, oldest), Y (strong) and Z (weaker) lie 20, 25 and 30 miles east, two
  // flashes each. By energy, Y seeds and Z joins it; X, 7.5 miles from their centre, stays
  // apart. In time order X and Y would have formed the cell instead.
  std::vector<OvFlash> flashes;
  for (int i = 0; i < 2; ++i) {
    flashes.push_back(flash(milesAway(20), 5min));
    flashes.push_back(flash(milesAway(25), 4min, 10.0));
    flashes.push_back(flash(milesAway(30), 3min, 5.0));
  }
  const auto view = viewOf(flashes);
  ASSERT_EQ(view.cells.size(), 1u);
  EXPECT_NEAR(view.cells[0].distanceMi, 27.5, 0.05);
}

TEST(StormCells, TrendComparesTheHalvesOfTheWindow) {
  struct Case {
    int members, recent;
    CellTrend trend;
  };
  for (const Case& c :
       {Case{10, 6, CellTrend::up}, Case{10, 5, CellTrend::flat}, Case{10, 4, CellTrend::down},
        Case{4, 3, CellTrend::up}, Case{4, 2, CellTrend::flat}, Case{4, 1, CellTrend::down}}) {
    std::vector<OvFlash> flashes;
    // The half mark of a 10-minute window is 5 minutes back; exactly on it counts as older.
    for (int i = 0; i < c.members; ++i)
      flashes.push_back(flash(milesAway(10), i < c.recent ? 4min + 59s : 5min));
    const auto view = viewOf(flashes);
    ASSERT_EQ(view.cells.size(), 1u);
    EXPECT_EQ(view.cells[0].trend, c.trend) << c.members << " members, " << c.recent << " recent";
  }
}

TEST(StormCells, SevenClustersUseSevenIdsAndShowSix) {
  std::vector<OvFlash> flashes;
  for (int k = 0; k < 7; ++k)
    for (int i = 0; i < 4 + k; ++i) flashes.push_back(flash(milesAway(20, 360.0 / 7 * k), 1min));
  StormCellMemory memory;
  const auto view = lightningView(place(), flashes, kNow, 10, 8, memory);
  EXPECT_EQ(memory.nextCellId, 7);
  EXPECT_EQ(memory.cellMemory.size(), 7u);
  ASSERT_EQ(view.cells.size(), 6u);
  EXPECT_EQ(view.cells.front().count, 10);
  EXPECT_EQ(view.cells.back().count, 5);
  // The nearest centre in plain degrees decides a fix's cell.
  for (const FlashFix& fix : view.fixes) {
    if (fix.flash.position == view.cells[2].center) {
      EXPECT_EQ(view.cellOf(fix), view.cells[2].id);
    }
  }
}

TEST(StormCells, IdentityFollowsADriftingStorm) {
  StormCellMemory memory;
  const auto cellAt = [&](LatLng centre) {
    std::vector<OvFlash> flashes(4, flash(centre, 1min));
    const auto view = lightningView(place(), flashes, kNow, 10, 8, memory);
    return view.cells.at(0);
  };
  const LatLng start = milesAway(15, 300);
  EXPECT_EQ(cellAt(start).id, 0);
  EXPECT_EQ(cellAt(milesAway(2, 45, start)).id, 0);  // drifted 2 miles
  const StormCell jumped = cellAt(milesAway(10 + 2, 45, start));
  EXPECT_EQ(jumped.id, 1);  // 10 miles from where the memory last saw it
  EXPECT_EQ(jumped.name, "Cell B");
  // Back near the first storm's last place: its id again.
  EXPECT_EQ(cellAt(milesAway(3, 45, start)).id, 0);
}

TEST(StormCells, ARememberedCellNamesOneClusterOfAView) {
  // Two clusters more than 6 miles apart, both within 6 miles of the one remembered
  // centre: the first opened keeps the name, the other gets a new one.
  struct Case {
    double miles, bearing;            // the first cluster from the remembered centre
    double otherMiles, otherBearing;  // the second
  };
  const LatLng remembered = milesAway(15, 300);
  for (const Case& c : std::vector<Case>{
           {4, 0, 4, 180}, {3.5, 0, 3.5, 180}, {5.5, 45, 5.5, 250}, {2, 270, 5, 100}}) {
    for (const bool cached : {false, true}) {
      StormCellMemory memory{{{remembered, 0}}, 1};
      LightningGeoCache cache;
      const LatLng first = milesAway(c.miles, c.bearing, remembered);
      const LatLng second = milesAway(c.otherMiles, c.otherBearing, remembered);
      // The stronger flashes seed the first cluster.
      std::vector<OvFlash> flashes(5, flash(first, 1min, 100));
      for (int i = 0; i < 4; ++i) flashes.push_back(flash(second, 2min, 10));
      const auto view =
          lightningView(place(), flashes, kNow, 10, 8, memory, cached ? &cache : nullptr);
      ASSERT_EQ(view.cells.size(), 2u) << c.miles << " " << c.bearing;
      EXPECT_EQ(view.cells[0].id, 0);
      EXPECT_EQ(view.cells[1].id, 1);
      EXPECT_NE(view.cells[0].name, view.cells[1].name);
      // The memory holds both: the next view names them the same way.
      const auto again =
          lightningView(place(), flashes, kNow, 10, 8, memory, cached ? &cache : nullptr);
      EXPECT_EQ(again.cells[0].id, 0);
      EXPECT_EQ(again.cells[1].id, 1);
    }
  }
}

TEST(StormCells, TheMemoryHoldsSixtyFourAndTheCounterRuns) {
  StormCellMemory memory;
  // 65 new ids, each 10 miles from the others.
  for (int i = 0; i < 65; ++i)
    EXPECT_EQ(identifyCell(memory, LatLng{30.0 + 0.15 * (i / 8), -100.0 + 0.18 * (i % 8)}), i);
  ASSERT_EQ(memory.cellMemory.size(), 64u);
  EXPECT_EQ(memory.cellMemory.front().id, 1);
  EXPECT_EQ(memory.cellMemory.back().id, 64);
  // The first place again: forgotten, so a new id, and the oldest goes.
  EXPECT_EQ(identifyCell(memory, LatLng{30.0, -100.0}), 65);
  EXPECT_EQ(memory.cellMemory.front().id, 2);
  // A match keeps the entry's place in the list and moves its centre.
  EXPECT_EQ(identifyCell(memory, LatLng{30.16, -99.82}), 9);
  EXPECT_EQ(memory.cellMemory[7].center.latitude, 30.16);

  // Id 26 is the 27th handed out: Cell A again.
  StormCellMemory later{{}, 26};
  std::vector<OvFlash> flashes(4, flash(milesAway(5), 1min));
  EXPECT_EQ(lightningView(place(), flashes, kNow, 10, 8, later).cells.at(0).name, "Cell A");
}

TEST(LightningView, TheCachedPathGivesTheSameViewsAsThePlainOne) {
  // The bench's busy hour at Norman and a dense one far north, over every window, a few
  // instants, and a cache carried from view to view as the console carries it.
  const OvInstant last = kNow;
  struct Scenario {
    LatLng site;
    unsigned seed;
  };
  for (const Scenario& s : {Scenario{kSite, 29}, Scenario{{64.84, -147.72}, 7}}) {
    const auto flashes = lightning_storms::busyHour(last, 4000, s.site, s.seed);
    SavedLocation where = place(s.site);
    LightningGeoCache cache;
    StormCellMemory plainMemory, fastMemory;
    for (int windowMin : {5, 10, 30, 60}) {
      for (auto at : {last + 1s, last + 90s, last - 15min}) {
        const auto plain = lightningView(where, flashes, at, windowMin, 8, plainMemory);
        const auto fast = lightningView(where, flashes, at, windowMin, 8, fastMemory, &cache);
        ASSERT_EQ(plain.fixes.size(), fast.fixes.size());
        for (size_t i = 0; i < plain.fixes.size(); ++i) {
          ASSERT_EQ(plain.fixes[i].flash.key, fast.fixes[i].flash.key);
          ASSERT_EQ(plain.fixes[i].distanceMi, fast.fixes[i].distanceMi);
          ASSERT_EQ(plain.fixes[i].bearing, fast.fixes[i].bearing);
        }
        EXPECT_EQ(plain.alarm.lastInside, fast.alarm.lastInside);
        EXPECT_EQ(plain.rateBins, fast.rateBins);
        EXPECT_EQ(plain.energyBins, fast.energyBins);
        EXPECT_EQ(plain.latency, fast.latency);
        ASSERT_EQ(plain.cells.size(), fast.cells.size()) << windowMin;
        EXPECT_GE(plain.cells.size(), 3u) << windowMin;
        for (size_t i = 0; i < plain.cells.size(); ++i) {
          const StormCell &a = plain.cells[i], &b = fast.cells[i];
          EXPECT_EQ(a.id, b.id);
          EXPECT_EQ(a.center.latitude, b.center.latitude);
          EXPECT_EQ(a.center.longitude, b.center.longitude);
          EXPECT_EQ(a.spreadMi, b.spreadMi);
          EXPECT_EQ(a.count, b.count);
          EXPECT_EQ(a.trend, b.trend);
        }
        EXPECT_EQ(plainMemory.nextCellId, fastMemory.nextCellId);
        EXPECT_LE(cache.size(), int(flashes.size()));
      }
    }
  }
}
