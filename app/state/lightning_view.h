#pragma once
// One computed lightning picture of the watched place at one instant: the window's
// flashes with distance and bearing, the nearest, the proximity alarm, ring counts, rate
// and energy bins, the feed latency and the storm cells with identities that persist
// between views. Built by one pure function of its inputs and the cell memory it updates.

#include <QHash>
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/instant.h"
#include "models/saved_location.h"
#include "state/lightning_feed.h"

struct FlashFix {
  OvFlash flash;
  double distanceMi = 0;
  double bearing = 0;  // degrees from the site, 0 inclusive to 360 exclusive
};

struct LightningAlarm {
  static constexpr std::chrono::seconds kClearAfter{1800};

  // Age of the youngest flash inside the radius that is at most 30 minutes old; none: all
  // clear.
  std::optional<std::chrono::microseconds> lastInside;
  std::chrono::seconds clearAfter = kClearAfter;

  // The exact remaining quiet time rounded up to whole minutes, so that an age shown in whole
  // minutes and this always add up to the quiet time; 0 when clear.
  int minutesToClear() const;
};

enum class CellTrend { up, flat, down };

struct StormCell {
  int id = 0;
  QString name;
  LatLng center{0, 0};
  double distanceMi = 0;
  double bearing = 0;
  double spreadMi = 0;
  int count = 0;
  int perMin = 0;
  int share = 0;
  CellTrend trend = CellTrend::flat;
};

// "12.4 mi SW · 2.1 mi across"
QString positionLine(const StormCell& cell);

struct LightningRing {
  int count = 0;
  int mi = 0;
};

struct LightningView {
  static constexpr int kRateBins = 30;
  static constexpr int kEnergyBins = 6;

  std::optional<SavedLocation> site;
  OvInstant at;
  int windowMin = 10;
  int radiusMi = 8;
  std::vector<FlashFix> fixes;  // oldest first
  std::optional<FlashFix> nearest;
  LightningAlarm alarm;
  std::vector<LightningRing> rings;  // 8, 15 and 30 miles
  std::vector<StormCell> cells;      // most flashes first, at most 6
  std::array<int, kRateBins> rateBins{};
  std::array<int, kEnergyBins> energyBins{};
  std::optional<std::chrono::milliseconds> latency;
  // How long the feed had been covering the place at `at`; none when it was not. Flashes
  // older than that may never have reached the feed.
  std::optional<std::chrono::microseconds> coverage;
  // The flash time of the youngest flash the feed's cap had dropped; none when it dropped none.
  std::optional<OvInstant> youngestDropped;
  // Where the window is partly held: the remembered strikes of the window and those at most
  // radiusMi away, at least one flash each.
  int rememberedInWindow = 0;
  int rememberedInside = 0;

  // The cap dropped flashes of this window.
  bool windowCut() const;
  // From when the view holds every flash of its window: the later of the start of the
  // coverage and the youngest dropped flash; `at` without coverage.
  OvInstant heldFrom() const;
  // A view of a place whose window starts before heldFrom, or that the cap cut: its counts
  // are lower bounds, and a share or a trend of its halves says nothing.
  bool partlyHeld() const;
  // The window's flashes: the fixes, or as many as the remembered strikes where the window
  // is partly held and they are more.
  int total() const { return std::max(int(fixes.size()), rememberedInWindow); }
  // The window's flashes at most radiusMi away, for any radius; counted as total() is.
  int inside() const;
  // A count of the window as shown: "12", or "12+" where the window is partly held.
  QString countText(int count) const;
  // No flash inside the radius, and the feed has covered the place for the whole quiet
  // time: only then may a screen call it all clear.
  bool allClear() const { return !alarm.lastInside && coverage && *coverage >= alarm.clearAfter; }
  // The feed has covered the place for the whole window.
  bool windowCovered() const { return coverage && *coverage >= std::chrono::minutes(windowMin); }
  // The alarm's minutes to the all clear, never sooner than the coverage reaches the quiet
  // time (30 without coverage): the banner cannot call it clear before then.
  int minutesToClear() const;
  // How many of the oldest rate bins reach back before heldFrom (the bin holding it
  // included); 0 where the window is wholly held.
  int notHeldBins() const;
  int ratePerMin() const;
  int peakBin() const;
  int peakPerMin() const;
  // All fixes for none, else those whose cellOf is the id, in order.
  std::vector<FlashFix> forCell(std::optional<int> cellId) const;
  // The cell whose centre is nearest in plain degrees; none without cells.
  std::optional<int> cellOf(const FlashFix& fix) const;
};

// Remembered storm cell centres, oldest first, and the next id to hand out (never reset).
struct StormCellMemory {
  static constexpr int kMaxEntries = 64;
  struct Entry {
    LatLng center{0, 0};
    int id = 0;
  };
  std::vector<Entry> cellMemory;
  int nextCellId = 0;
};

// The strikes the alarm and the figures need beyond the feed's cap, which drops the oldest
// flashes: per tenth of a mile of distance (rounded up) out to the 40 miles a view covers,
// the youngest flash at that distance. A whole-mile radius r reads the slots up to 10·r,
// which hold exactly the flashes at most r miles away, so a change of radius neither
// forgets nor invents a strike. A slot forgets its older flashes: a remembered nearest is
// within a tenth of a mile of the true nearest, and a count of slots is a lower bound.
class StrikeMemory {
 public:
  static constexpr int kMaxMiles = 40;
  static constexpr int kSlotsPerMile = 10;
  // As far back as the longest window looks.
  static constexpr std::chrono::minutes kKeep{60};

  struct Strike {
    OvFlash flash;
    double distanceMi = 0;
  };

  // A flash `distanceMi` from the watched place; farther than 40 miles (or no distance):
  // nothing.
  void remember(const OvFlash& flash, double distanceMi);
  // The age at `at` of the youngest remembered flash at most `radiusMi` away that is not
  // after `at` and at most the alarm's quiet time old; none otherwise.
  std::optional<std::chrono::microseconds> lastInside(OvInstant at, int radiusMi) const;
  // The nearest remembered flash stamped from `from` to `to`; none.
  const Strike* nearestIn(OvInstant from, OvInstant to) const;
  // How many slots up to `miles` hold a flash stamped from `from` to `to`: at least that
  // many flashes struck there then.
  int countIn(OvInstant from, OvInstant to, int miles) const;
  void clear() { _slots.fill(std::nullopt); }

 private:
  static constexpr int kSlots = kMaxMiles * kSlotsPerMile + 1;
  static int _lastSlot(int miles) { return std::clamp(miles, 0, kMaxMiles) * kSlotsPerMile; }
  std::array<std::optional<Strike>, kSlots> _slots{};
};

// The remembered strikes in a view whose coverage is set: the alarm takes the younger of the
// held and the remembered inside flash. With the youngest flash the feed's cap dropped, the
// view knows whether it holds its whole window; where it does not, the nearest is the nearer
// of the held and the remembered one and the counts inside a distance are at least the
// remembered slots there.
void applyStrikeMemory(LightningView& view, const StrikeMemory& strikes,
                       std::optional<OvInstant> youngestDropped);

// What one view leaves for the next on the console's fast path: the distance and bearing
// of each flash from one position, by flash key (flashes never change, so an entry holds
// until the position moves or the feed drops the flash), and the spread of each storm
// cell by its centre and member positions (a cell no flash joined or left keeps it).
class LightningGeoCache {
 public:
  struct Geo {
    double distanceMi = 0;
    double bearing = 0;
  };
  Geo at(LatLng origin, const OvFlash& flash);
  // Drops the entries not asked for since the last prune.
  void prune();
  int size() const { return int(_entries.size()); }

  // The mean milesBetween from `center` to the members, remembered from the last
  // clustering when it had a cell with the same centre and members.
  double spreadMi(LatLng center, const std::vector<LatLng>& members);
  // Forgets the spreads the clustering just ended did not ask for.
  void endClustering();

 private:
  struct Entry {
    Geo geo;
    quint32 seen = 0;
  };
  struct Spread {
    LatLng center;
    std::vector<LatLng> members;
    double spreadMi = 0;
    bool seen = false;
  };
  std::optional<LatLng> _origin;
  QHash<QString, Entry> _entries;
  quint32 _generation = 1;
  std::unordered_map<quint64, std::vector<Spread>> _spreads;
};

// The whole computation. `cache` null: every distance solved afresh and the plain
// clustering; given: what the last view left, and the clustering that skips far centres.
// Both give the same view. Updates `memory`. Never throws on odd flashes.
LightningView lightningView(const std::optional<SavedLocation>& site,
                            const std::vector<OvFlash>& flashes, OvInstant at, int windowMin,
                            int radiusMi, StormCellMemory& memory,
                            LightningGeoCache* cache = nullptr);

// The storm cells of time-sorted fixes seen from `origin` at `at`: clusters of 4 or more,
// identified through `memory`, most flashes first, at most 6. The fast path with a cache.
std::vector<StormCell> clusterCells(const std::vector<FlashFix>& fixes, LatLng origin, OvInstant at,
                                    int windowMin, StormCellMemory& memory,
                                    LightningGeoCache* cache = nullptr);
// The id for a cell centred at `center`: the nearest remembered one within 6 miles whose id
// is not in `taken` (the ids this view already gave out), else a new one.
int identifyCell(StormCellMemory& memory, LatLng center, bool fast = false,
                 const std::vector<int>& taken = {});
