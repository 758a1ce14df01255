/*
 * Turns a list of flashes into the picture around one place at one moment: distances, rings,
 * rates, energies, storm cells and the age of the last strike inside the alarm radius.
 * lightningView filters and measures the flashes, then clusterCells groups them and asks
 * identifyCell for ids that carry over between views through StormCellMemory. applyStrikeMemory
 * comes last and fills in what the flash list may lack, so the caller must have set the view's
 * coverage by then. With a LightningGeoCache, measured distances are reused and the search for the
 * nearest centre takes shortcuts built to give the plain search's answer.
 */
#include "state/lightning_view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "core/number_text.h"
#include "core/geo.h"

using namespace std::chrono_literals;

namespace {

constexpr double kMaxMiles = 40;
// Serves twice: for a flash joining a cluster and for a cluster matching a remembered cell.
constexpr double kJoinMiles = 6;
// Smaller groups are passed over before identifyCell, so they use up no id.
constexpr int kMinCellFlashes = 4;
// Applied after the ids are given, so a cell left out here still keeps its identity for later
// views.
constexpr int kShownCells = 6;

int rounded(double value) { return int(ovRoundToInt(value).value_or(0)); }

// A flash without energy counts as 0 and so sorts behind those with a positive one.
double femtojoules(const OvFlash& flash) { return flash.energyJ.value_or(0.0) * 1e15; }

// Cheap distance for ruling out far points: the plane through a reference latitude, with
// the ellipsoid's radii of curvature there. Within a latitude band of ±kBandDeg around the
// reference, the true distance lies within the returned value's margin; the margin covers
// the change of a degree of longitude across the band, with room to spare.
class Equirect {
 public:
  static constexpr double kBandDeg = 1.0;
  // The margin grows with the tangent of the latitude; beyond this the plain search is used.
  static constexpr double kMaxLatitude = 70.0;

  explicit Equirect(double latitude) : _latitude(latitude) {
    usable = std::isfinite(latitude) && std::abs(latitude) <= kMaxLatitude;
    // The scales stay 0 here, so callers must test usable before they trust miles().
    if (!usable) return;
    constexpr double a = geodesy::kSemiMajorM, f = geodesy::kFlattening;
    constexpr double e2 = f * (2 - f);
    const double phi = latitude * std::numbers::pi / 180;
    const double w = 1 - e2 * std::sin(phi) * std::sin(phi);
    const double meridional = a * (1 - e2) / (w * std::sqrt(w));
    const double primeVertical = a / std::sqrt(w);
    const double perDegree = std::numbers::pi / 180 * kMilesPerMetre;
    _kLat = meridional * perDegree;
    _kLon = primeVertical * std::cos(phi) * perDegree;
    // Over one degree, 0.01745 radians, the length of a degree of longitude changes by about
    // 0.01745 times the tangent of the latitude. The factor 0.02 covers that and 0.01 is added on
    // top; at 45° the margin is 3 percent.
    _relative = 0.01 + 0.02 * std::abs(std::tan(phi));
  }

  bool inBand(LatLng p) const { return std::abs(p.latitude - _latitude) <= kBandDeg; }
  double miles(LatLng a, LatLng b) const {
    double dLon = a.longitude - b.longitude;
    // Takes the short way across the antimeridian: 179.9 and -179.9 differ by 359.8, which becomes
    // -0.2.
    if (dLon > 180)
      dLon -= 360;
    else if (dLon < -180)
      dLon += 360;
    const double x = _kLon * dLon, y = _kLat * (a.latitude - b.latitude);
    return std::sqrt(x * x + y * y);
  }
  // The plane's miles east and north from `from` to `to`, without wrapping.
  std::pair<double, double> offset(LatLng from, LatLng to) const {
    return {_kLon * (to.longitude - from.longitude), _kLat * (to.latitude - from.latitude)};
  }
  // The plane distance beyond which a point is surely farther than a join.
  double reach() const { return (kJoinMiles + kAbsolute) / (1 - _relative); }
  // lower and upper bracket the true distance. At 45°, a plane distance of 5 miles means between
  // 4.848 and 5.152.
  double lower(double approx) const { return approx * (1 - _relative) - kAbsolute; }
  double upper(double approx) const { return approx * (1 + _relative) + kAbsolute; }

  bool usable = false;

 private:
  // Half a metre of rounding and then some.
  static constexpr double kAbsolute = 0.002;
  double _latitude = 0;
  double _kLat = 0, _kLon = 0, _relative = 1;
};

// The index of the first point, among those `considered`, with the smallest milesBetween to
// `p` when that distance is at most 6 miles; none when there is no such point (a new
// cluster or a new id).
template <typename PointAt, typename Considered>
std::optional<size_t> nearestWithinJoin(size_t count, PointAt pointAt, LatLng p,
                                        Considered considered) {
  std::optional<size_t> best;
  double bestMiles = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < count; ++i) {
    if (!considered(i)) continue;
    const double d = milesBetween(pointAt(i), p);
    // The strict comparison leaves a tie with the lowest index, which the fast search has to
    // match, and a distance that is not a number never wins.
    if (d < bestMiles) {
      bestMiles = d;
      best = i;
    }
  }
  if (best && bestMiles <= kJoinMiles) return best;
  return std::nullopt;
}

template <typename PointAt>
std::optional<size_t> nearestWithinJoin(size_t count, PointAt pointAt, LatLng p) {
  return nearestWithinJoin(count, pointAt, p, [](size_t) { return true; });
}

// A point the plane could not rule out, with its plane distance.
struct Near {
  size_t index;
  double approx;
};

// The same answer, solving the ellipsoid only for points the cheap distance cannot rule
// out, and not at all when one point is surely nearest and surely inside 6 miles. `among`
// (ascending) limits the search to the points that might lie within 6 miles; every other
// point must be farther than Equirect::reach() on the plane.
template <typename PointAt>
std::optional<size_t> nearestWithinJoinFast(size_t count, PointAt pointAt, LatLng p,
                                            const Equirect& plane, const std::vector<size_t>* among,
                                            std::vector<Near>& near) {
  // Each shortcut rests on the plane's margin, so a point outside the latitude band, or a distance
  // that is not finite, sends the whole search back to the plain one. `near` is scratch space the
  // caller lends to save allocations; its old content is discarded.
  if (count == 0) return std::nullopt;
  if (!plane.usable || !plane.inBand(p)) return nearestWithinJoin(count, pointAt, p);
  near.clear();
  double minUpper = std::numeric_limits<double>::infinity();
  const auto consider = [&](size_t i) {
    const LatLng c = pointAt(i);
    const double approx = plane.miles(c, p);
    if (!std::isfinite(approx) || !plane.inBand(c)) return false;
    // Surely beyond 6 miles: never the answer.
    if (plane.lower(approx) > kJoinMiles) return true;
    near.push_back({i, approx});
    // The smallest upper bound: the nearest point lies no farther than this. At 45°, plane
    // distances of 2 and 5 miles give a bound of 2.062, and the second point, at least 4.848 away,
    // is dropped unsolved.
    minUpper = std::min(minUpper, plane.upper(approx));
    return true;
  };
  if (among) {
    for (size_t i : *among)
      if (!consider(i)) return nearestWithinJoin(count, pointAt, p);
  } else {
    for (size_t i = 0; i < count; ++i)
      if (!consider(i)) return nearestWithinJoin(count, pointAt, p);
  }
  // Only those that might be as near as the surely nearest one are solved.
  std::erase_if(near, [&](const Near& n) { return plane.lower(n.approx) > minUpper; });
  if (near.empty()) return std::nullopt;
  // A lone candidate near the limit still has to be solved: at 45° a plane distance of 5.9 miles
  // could be as much as 6.079.
  if (near.size() == 1 && plane.upper(near[0].approx) <= kJoinMiles) return near[0].index;
  std::optional<size_t> best;
  double bestMiles = std::numeric_limits<double>::infinity();
  // The candidates are still in ascending order, so a tie goes to the lowest index here too.
  for (const Near& n : near) {
    const double d = milesBetween(pointAt(n.index), p);
    if (d < bestMiles) {
      bestMiles = d;
      best = n.index;
    }
  }
  if (best && bestMiles <= kJoinMiles) return best;
  return std::nullopt;
}

// Cluster centres by square of the plane, each square as wide as the reach of a join, so
// that every centre a flash might join lies in the flash's square or one of its eight
// neighbours. Covers 50 miles around the origin; a centre outside it (or an origin near
// the antimeridian, where the plane's longitudes would wrap) gives the grid up.
class CentreGrid {
 public:
  CentreGrid(const Equirect& plane, LatLng origin) : _plane(plane), _origin(origin) {
    // Once usable is false it stays false, and clusterCells goes on without the grid.
    usable = plane.usable && std::abs(origin.longitude) <= 178;
    // An unusable plane has a margin of 1, which makes the reach infinite and leaves one square
    // that is never allocated. On the equator the reach is 6.002 / 0.99, a square is about 6.12
    // miles wide, and 9 squares on each side of the origin make a side of 19.
    _size = plane.reach() * 1.01;
    _half = int(std::ceil(kCover / _size));
    _side = 2 * _half + 1;
    if (usable) _cells.resize(size_t(_side) * size_t(_side));
  }

  void add(size_t index, LatLng c) {
    const int cell = _cellOf(c);
    // A centre that cannot be stored would be missed by around(), so the whole grid is given up
    // rather than left incomplete.
    if (cell < 0) {
      usable = false;
      return;
    }
    _cells[size_t(cell)].push_back(index);
  }
  // `from` must be the position under which the index was last stored; otherwise it is not in the
  // square it is erased from.
  void move(size_t index, LatLng from, LatLng to) {
    const int was = _cellOf(from), now = _cellOf(to);
    if (now < 0) {
      usable = false;
      return;
    }
    if (was == now) return;
    auto& old = _cells[size_t(was)];
    old.erase(std::find(old.begin(), old.end(), index));
    _cells[size_t(now)].push_back(index);
  }
  // The centres in the 3 by 3 squares around p, ascending; false when p is off the grid.
  bool around(LatLng p, std::vector<size_t>& out) const {
    out.clear();
    int x = 0, y = 0;
    if (!_square(p, x, y)) return false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int cx = x + dx, cy = y + dy;
        // Squares past the edge hold nothing to miss, since a centre out there would have ended
        // the grid.
        if (cx < 0 || cy < 0 || cx >= _side || cy >= _side) continue;
        const auto& cell = _cells[size_t(cy * _side + cx)];
        out.insert(out.end(), cell.begin(), cell.end());
      }
    // move() appends, so the squares are not in index order. The search needs ascending indexes to
    // settle ties as the plain one does.
    std::sort(out.begin(), out.end());
    return true;
  }

  bool usable = false;

 private:
  static constexpr double kCover = 50;
  bool _square(LatLng p, int& x, int& y) const {
    const auto [px, py] = _plane.offset(_origin, p);
    // The origin sits on the lower corner of square _half. With squares of 6.12 miles and a _half
    // of 9, 13 miles east gives 2 + 9 = 11 and 1 mile west gives -1 + 9 = 8.
    const double fx = std::floor(px / _size) + _half, fy = std::floor(py / _size) + _half;
    // Tested as doubles and in the negative, so that NaN and huge values are refused before the
    // conversion to int.
    if (!(fx >= 0 && fy >= 0 && fx < _side && fy < _side)) return false;
    x = int(fx);
    y = int(fy);
    return true;
  }
  int _cellOf(LatLng p) const {
    int x = 0, y = 0;
    return _square(p, x, y) ? y * _side + x : -1;
  }

  // Held by reference, so the plane must outlive the grid.
  const Equirect& _plane;
  LatLng _origin;
  double _size = 1;
  int _half = 0, _side = 1;
  std::vector<std::vector<size_t>> _cells;
};

QString cellName(int id) {
  // The second remainder brings negative ids into range. Letters repeat after 26 ids: 1 and 27 are
  // both Cell B.
  const int letter = ((id % 26) + 26) % 26;
  return QStringLiteral("Cell ") + QChar(u'A' + letter);
}

}  // namespace

namespace {

// A time still to pass, in whole minutes rounded up; 0 once it has passed.
int minutesLeft(std::chrono::microseconds left) {
  // Ten seconds left still reads as 1 minute, so 0 appears only when the time is up.
  return left > std::chrono::microseconds::zero()
             ? int(std::chrono::ceil<std::chrono::minutes>(left).count())
             : 0;
}

}  // namespace

// lastInside is an age, not an instant. With a clearAfter of 30 minutes and a strike 12.5 minutes
// ago, 17.5 minutes are left and 18 is returned.
int LightningAlarm::minutesToClear() const {
  return lastInside ? minutesLeft(std::chrono::microseconds(clearAfter) - *lastInside) : 0;
}

QString positionLine(const StormCell& cell) {
  return ovFixed(cell.distanceMi, 1) + QStringLiteral(" mi ") +
         QString::fromLatin1(compassPoint(cell.bearing)) + QStringLiteral(" · ") +
         ovFixed(cell.spreadMi, 1) + QStringLiteral(" mi across");
}

// The plus marks the count as a minimum, because flashes of the window may be missing.
QString LightningView::countText(int count) const {
  return QString::number(count) + (partlyHeld() ? QStringLiteral("+") : QString());
}

// youngestDropped is filled in by applyStrikeMemory; until then this is false.
bool LightningView::windowCut() const {
  return youngestDropped && *youngestDropped >= at - std::chrono::minutes(windowMin);
}

// Flashes are complete from the later of two moments: the start of the cover and the youngest
// drop. Without cover that is `at` itself, so nothing counts as complete.
OvInstant LightningView::heldFrom() const {
  const OvInstant covered = coverage ? at - *coverage : at;
  return youngestDropped ? std::max(covered, *youngestDropped) : covered;
}

bool LightningView::partlyHeld() const { return site && (windowCut() || !windowCovered()); }

// Quiet counts only while the feed was covering. With 30 minutes to wait, a last strike 25 minutes
// ago and 10 minutes of cover, the alarm alone would say 5, but the result is 20. Without cover
// the full wait stands.
int LightningView::minutesToClear() const {
  if (!alarm.lastInside) return 0;
  const std::chrono::microseconds quiet = alarm.clearAfter;
  return std::max(alarm.minutesToClear(), minutesLeft(coverage ? quiet - *coverage : quiet));
}

int LightningView::notHeldBins() const {
  if (!partlyHeld()) return 0;
  const OvInstant windowStart = at - std::chrono::minutes(windowMin);
  const long long reach = (heldFrom() - windowStart).count();
  const long long windowUs =
      std::max<long long>(std::chrono::microseconds(std::chrono::minutes(windowMin)).count(), 1);
  if (reach <= 0) return 0;
  // Bin b's older edge lies at windowStart + b·window/30: those before heldFrom.
  const long long bins = (reach * kRateBins + windowUs - 1) / windowUs;
  return int(std::min<long long>(bins, kRateBins));
}

int LightningView::inside() const {
  const auto held = std::count_if(fixes.begin(), fixes.end(),
                                  [&](const FlashFix& fix) { return fix.distanceMi <= radiusMi; });
  // The larger of the two and not the sum, since a remembered strike may also be among the held
  // ones.
  return std::max(int(held), rememberedInside);
}

int LightningView::ratePerMin() const {
  if (total() == 0) return 0;
  // Some lightning never reads as none: 3 flashes in 10 minutes round to 0 and are shown as 1.
  return std::max(rounded(double(total()) / windowMin), 1);
}

int LightningView::peakBin() const {
  // At least 1, so bar heights can be divided by it.
  return std::max(*std::max_element(rateBins.begin(), rateBins.end()), 1);
}

// A bin covers a thirtieth of the window: in a 10 minute window that is a third of a minute, and a
// peak of 4 flashes means 12 a minute.
int LightningView::peakPerMin() const { return rounded(peakBin() / (windowMin / 30.0)); }

std::vector<FlashFix> LightningView::forCell(std::optional<int> cellId) const {
  if (!cellId) return fixes;
  std::vector<FlashFix> out;
  for (const FlashFix& fix : fixes)
    if (cellOf(fix) == cellId) out.push_back(fix);
  return out;
}

// Picks the cell with the nearest centre in plain degrees, whatever the distance. The result can
// therefore differ from the cluster the flash was counted in, and flashes from groups too small
// for a cell get one as well. On a tie the earlier cell stays.
std::optional<int> LightningView::cellOf(const FlashFix& fix) const {
  std::optional<int> best;
  double bestMeasure = std::numeric_limits<double>::infinity();
  for (const StormCell& cell : cells) {
    const double dLat = cell.center.latitude - fix.flash.position.latitude;
    const double dLon = cell.center.longitude - fix.flash.position.longitude;
    const double measure = dLat * dLat + dLon * dLon;
    if (!best || measure < bestMeasure) {
      best = cell.id;
      bestMeasure = measure;
    }
  }
  return best;
}

void StrikeMemory::remember(const OvFlash& flash, double distanceMi) {
  // Written so that a distance that is not a number is refused too.
  if (!(distanceMi >= 0 && distanceMi <= kMaxMiles)) return;
  // Rounding up puts a distance of exactly r miles in slot r times kSlotsPerMile and anything
  // farther in a later slot, up to the last one. A radius in whole miles therefore falls on the
  // edge of a slot.
  const auto slot = std::min(int(std::ceil(distanceMi * kSlotsPerMile)), kSlots - 1);
  std::optional<Strike>& kept = _slots[size_t(slot)];
  // A slot keeps its youngest strike, and the one it replaces is lost; memory stays bounded
  // however many flashes arrive.
  if (!kept || flash.time > kept->flash.time) kept = Strike{flash, distanceMi};
}

std::optional<std::chrono::microseconds> StrikeMemory::lastInside(OvInstant at,
                                                                  int radiusMi) const {
  std::optional<std::chrono::microseconds> youngest;
  for (int slot = 0; slot <= _lastSlot(radiusMi); ++slot) {
    const std::optional<Strike>& s = _slots[size_t(slot)];
    // A strike after `at` is passed over, but the older one it replaced cannot be recovered. A
    // view of a past moment therefore needs a copy of the memory taken then.
    if (!s || s->flash.time > at) continue;
    const auto age = at - s->flash.time;
    if (age <= LightningAlarm::kClearAfter && (!youngest || age < *youngest)) youngest = age;
  }
  return youngest;
}

// The pointer leads into the memory's own slots and is good until the memory changes.
const StrikeMemory::Strike* StrikeMemory::nearestIn(OvInstant from, OvInstant to) const {
  const Strike* nearest = nullptr;
  for (const std::optional<Strike>& s : _slots) {
    if (!s || s->flash.time < from || s->flash.time > to) continue;
    if (!nearest || s->distanceMi < nearest->distanceMi) nearest = &*s;
  }
  return nearest;
}

// A minimum: strikes that shared a slot count once. Callers use it to raise a count, not to
// replace one.
int StrikeMemory::countIn(OvInstant from, OvInstant to, int miles) const {
  int count = 0;
  for (int slot = 0; slot <= _lastSlot(miles); ++slot) {
    const std::optional<Strike>& s = _slots[size_t(slot)];
    count += s && s->flash.time >= from && s->flash.time <= to;
  }
  return count;
}

void applyStrikeMemory(LightningView& view, const StrikeMemory& strikes,
                       std::optional<OvInstant> youngestDropped) {
  if (!view.site) return;
  const auto remembered = strikes.lastInside(view.at, view.radiusMi);
  std::optional<std::chrono::microseconds>& lastInside = view.alarm.lastInside;
  // The alarm is corrected on each call, even when the window is held in full, because its span
  // can reach further back than the window.
  if (remembered && (!lastInside || *remembered < *lastInside)) lastInside = remembered;

  // Must be set before partlyHeld(), which reads it through windowCut().
  view.youngestDropped = youngestDropped;
  if (!view.partlyHeld()) return;
  const OvInstant windowStart = view.at - std::chrono::minutes(view.windowMin);
  if (const StrikeMemory::Strike* s = strikes.nearestIn(windowStart, view.at);
      s && (!view.nearest || s->distanceMi < view.nearest->distanceMi)) {
    view.nearest =
        FlashFix{s->flash, s->distanceMi, bearingBetween(view.site->position, s->flash.position)};
  }
  for (LightningRing& ring : view.rings)
    ring.count = std::max(ring.count, strikes.countIn(windowStart, view.at, ring.mi));
  // LightningView::inside() takes the larger of this and its own count.
  view.rememberedInside = strikes.countIn(windowStart, view.at, view.radiusMi);
  view.rememberedInWindow = strikes.countIn(windowStart, view.at, StrikeMemory::kMaxMiles);
}

LightningGeoCache::Geo LightningGeoCache::at(LatLng origin, const OvFlash& flash) {
  // Entries hold distances from one origin, so another watched place empties them all. The key
  // contains the flash's position, so an entry cannot go stale otherwise.
  if (!_origin || _origin->latitude != origin.latitude || _origin->longitude != origin.longitude) {
    _entries.clear();
    _origin = origin;
  }
  auto found = _entries.find(flash.key);
  if (found == _entries.end()) {
    const Geo geo{milesBetween(origin, flash.position), bearingBetween(origin, flash.position)};
    found = _entries.insert(flash.key, Entry{geo, _generation});
  }
  found->seen = _generation;
  return found->geo;
}

// Drops what was not asked for since the last prune, then opens a new generation. lightningView
// calls it once after measuring, so the cache follows the flashes in use.
void LightningGeoCache::prune() {
  for (auto it = _entries.begin(); it != _entries.end();) {
    if (it->seen != _generation)
      it = _entries.erase(it);
    else
      ++it;
  }
  ++_generation;
}

double LightningGeoCache::spreadMi(LatLng center, const std::vector<LatLng>& members) {
  const auto bits = [](double v) { return std::bit_cast<quint64>(v); };
  // This key merely picks a bucket. The centre and all members are compared before a stored spread
  // is returned, so two clusters with the same key cannot mix.
  const quint64 key =
      bits(center.latitude) ^ (bits(center.longitude) * 0x9E3779B97F4A7C15ull) ^ members.size();
  std::vector<Spread>& bucket = _spreads[key];
  for (Spread& s : bucket) {
    if (s.center == center && s.members == members) {
      s.seen = true;
      return s.spreadMi;
    }
  }
  double sum = 0;
  for (const LatLng& p : members) sum += milesBetween(center, p);
  // The members must not be empty; clusterCells asks for groups of at least four.
  const double spread = sum / double(members.size());
  bucket.push_back({center, members, spread, true});
  return spread;
}

void LightningGeoCache::endClustering() {
  for (auto it = _spreads.begin(); it != _spreads.end();) {
    std::erase_if(it->second, [](const Spread& s) { return !s.seen; });
    // Marks are cleared for the next pass, in which a cluster that does not come back loses its
    // entry. New entries start marked and so survive the pass that made them.
    for (Spread& s : it->second) s.seen = false;
    if (it->second.empty())
      it = _spreads.erase(it);
    else
      ++it;
  }
}

// Finds the nearest remembered centre within 6 miles that no other cell of this view has taken, or
// hands out the next id. As the shortcut cannot skip taken ids, it serves while none is taken.
int identifyCell(StormCellMemory& memory, LatLng center, bool fast, const std::vector<int>& taken) {
  auto& entries = memory.cellMemory;
  const auto pointAt = [&](size_t i) { return entries[i].center; };
  std::optional<size_t> match;
  if (!taken.empty()) {
    // A remembered storm is one cell of this view: the ids already given are out.
    match = nearestWithinJoin(entries.size(), pointAt, center, [&](size_t i) {
      return std::find(taken.begin(), taken.end(), entries[i].id) == taken.end();
    });
  } else if (fast) {
    thread_local std::vector<Near> near;
    match = nearestWithinJoinFast(entries.size(), pointAt, center, Equirect(center.latitude),
                                  nullptr, near);
  } else {
    match = nearestWithinJoin(entries.size(), pointAt, center);
  }
  if (match) {
    // The remembered centre follows the storm, so one drifting 5 miles between each two views
    // keeps its id however far it travels in all.
    entries[*match].center = center;
    return entries[*match].id;
  }
  const int id = memory.nextCellId++;
  entries.push_back({center, id});
  // The entry that was created first goes, even if it was matched just now. Its id is not given
  // out again, as the counter runs on.
  if (int(entries.size()) > StormCellMemory::kMaxEntries) entries.erase(entries.begin());
  return id;
}

// One greedy pass: each flash joins the nearest centre within 6 miles or starts a cluster of its
// own, and it is not moved later when centres shift. The result depends on the order of the
// flashes, which is why it is fixed below. A null cache selects the plain searches.
std::vector<StormCell> clusterCells(const std::vector<FlashFix>& fixes, LatLng origin, OvInstant at,
                                    int windowMin, StormCellMemory& memory,
                                    LightningGeoCache* cache) {
  const bool fast = cache != nullptr;
  std::vector<StormCell> cells;
  if (fixes.empty()) return cells;

  // Strongest first; equal energies (all the flashes without one) keep their time order.
  std::vector<double> energy(fixes.size());
  for (size_t i = 0; i < fixes.size(); ++i) {
    const double e = femtojoules(fixes[i].flash);
    // A NaN among the energies would break the ordering that the sort relies on.
    energy[i] = std::isnan(e) ? 0.0 : e;
  }
  std::vector<size_t> order(fixes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return energy[a] > energy[b]; });

  struct Cluster {
    LatLng center;
    std::vector<size_t> members;
  };
  std::vector<Cluster> clusters;
  const Equirect plane(origin.latitude);
  CentreGrid grid(plane, origin);
  thread_local std::vector<Near> near;
  thread_local std::vector<size_t> around;
  const auto centerAt = [&](size_t i) { return clusters[i].center; };
  for (size_t index : order) {
    const LatLng p = fixes[index].flash.position;
    std::optional<size_t> join;
    if (!fast)
      join = nearestWithinJoin(clusters.size(), centerAt, p);
    else if (grid.usable && grid.around(p, around))
      join = nearestWithinJoinFast(clusters.size(), centerAt, p, plane, &around, near);
    else
      join = nearestWithinJoinFast(clusters.size(), centerAt, p, plane, nullptr, near);
    if (!join) {
      clusters.push_back({p, {index}});
      if (fast && grid.usable) grid.add(clusters.size() - 1, p);
      continue;
    }
    Cluster& cluster = clusters[*join];
    cluster.members.push_back(index);
    // The grid needs the old position to find the square the centre is leaving.
    const LatLng was = cluster.center;
    const double n = double(cluster.members.size());
    // A running mean: a centre at 35.0 joined by 35.06 moves to 35.03, and a third member at 35.09
    // moves it to 35.05.
    cluster.center.latitude += (p.latitude - cluster.center.latitude) / n;
    cluster.center.longitude += (p.longitude - cluster.center.longitude) / n;
    if (fast && grid.usable) grid.move(*join, was, cluster.center);
  }

  // Halved in microseconds, so a window of 5 minutes splits at 2.5.
  const OvInstant half =
      at - std::chrono::microseconds(
               std::chrono::microseconds(std::chrono::minutes(windowMin)).count() / 2);
  const size_t total = fixes.size();
  std::vector<int> taken;
  for (const Cluster& cluster : clusters) {
    const int n = int(cluster.members.size());
    if (n < kMinCellFlashes) continue;
    StormCell cell;
    int recent = 0;
    for (size_t index : cluster.members)
      if (fixes[index].flash.time > half) ++recent;
    if (cache) {
      thread_local std::vector<LatLng> positions;
      positions.clear();
      // Kept in member order, because the cache compares the lists element by element.
      for (size_t index : cluster.members) positions.push_back(fixes[index].flash.position);
      cell.spreadMi = cache->spreadMi(cluster.center, positions);
    } else {
      double spread = 0;
      for (size_t index : cluster.members)
        spread += milesBetween(cluster.center, fixes[index].flash.position);
      cell.spreadMi = spread / n;
    }
    // Younger half of the window minus older half, judged against a tenth of the members. Of 20
    // flashes, 12 recent ones give 4, which is over 2 and means up; 11 give 2, which is flat.
    const int delta = recent - (n - recent);
    cell.trend = delta > 0.1 * n    ? CellTrend::up
                 : delta < -0.1 * n ? CellTrend::down
                                    : CellTrend::flat;
    cell.id = identifyCell(memory, cluster.center, fast, taken);
    // Without this, two clusters near one remembered storm could both receive its id.
    taken.push_back(cell.id);
    cell.name = cellName(cell.id);
    cell.center = cluster.center;
    cell.distanceMi = milesBetween(origin, cluster.center);
    cell.bearing = bearingBetween(origin, cluster.center);
    cell.count = n;
    cell.perMin = std::max(rounded(double(n) / windowMin), 1);
    // A share of all fixes, including those in no cell, so the shares need not add up to 100.
    cell.share = total == 0 ? 0 : rounded(n * 100.0 / double(total));
    cells.push_back(std::move(cell));
  }
  if (cache) cache->endClustering();
  std::stable_sort(cells.begin(), cells.end(),
                   [](const StormCell& a, const StormCell& b) { return a.count > b.count; });
  if (cells.size() > size_t(kShownCells)) cells.resize(kShownCells);
  return cells;
}

// Works in one pass over the flashes, then sorts and counts. The list may be in any order and may
// hold flashes after `at`, as happens in a paused view. Without a site the view stays empty.
LightningView lightningView(const std::optional<SavedLocation>& site,
                            const std::vector<OvFlash>& flashes, OvInstant at, int windowMin,
                            int radiusMi, StormCellMemory& memory, LightningGeoCache* cache) {
  LightningView view;
  view.site = site;
  view.at = at;
  view.windowMin = windowMin;
  view.rings = {{0, 8}, {0, 15}, {0, 30}};
  if (!site) return view;
  view.radiusMi = radiusMi;

  const LatLng origin = site->position;
  const OvInstant windowStart = at - std::chrono::minutes(windowMin);
  const OvInstant alarmStart = at - LightningAlarm::kClearAfter;
  std::optional<std::chrono::microseconds> youngestInside;
  std::vector<long long> latencies;
  view.fixes.reserve(flashes.size());
  for (const OvFlash& flash : flashes) {
    const OvInstant t = flash.time;
    // A flash is kept if either the alarm or the window needs it. With a 10 minute window, a
    // strike 20 minutes old can still hold the alarm, yet it is no fix.
    if (t > at || (t < alarmStart && t < windowStart)) continue;
    LightningGeoCache::Geo geo;
    if (cache) {
      geo = cache->at(origin, flash);
    } else {
      geo.distanceMi = milesBetween(origin, flash.position);
    }
    const double d = geo.distanceMi;
    // A position off the globe gives no distance: never a fix, never drawn.
    if (!(std::isfinite(d) && d <= kMaxMiles)) continue;
    const auto age = at - t;
    if (d <= radiusMi && age <= LightningAlarm::kClearAfter &&
        (!youngestInside || age < *youngestInside))
      youngestInside = age;
    if (t < windowStart) continue;
    // Without a cache the bearing is worked out this late so that flashes outside the window do
    // not cost it.
    if (!cache) geo.bearing = bearingBetween(origin, flash.position);
    view.fixes.push_back({flash, d, geo.bearing});
    // In milliseconds. A flash stamped later than its arrival, by clocks that disagree, says
    // nothing about delay and is left out.
    if (flash.receivedAt >= t) latencies.push_back((flash.receivedAt - t).count() / 1000);
  }
  if (cache) cache->prune();

  // clusterCells relies on this time order for equal energies, and below it gives a tie for the
  // nearest flash to the older one.
  std::stable_sort(view.fixes.begin(), view.fixes.end(), [](const FlashFix& a, const FlashFix& b) {
    return a.flash.time < b.flash.time;
  });

  for (const FlashFix& fix : view.fixes)
    if (!view.nearest || fix.distanceMi < view.nearest->distanceMi) view.nearest = fix;

  const long long windowMs = std::max<long long>(windowMin * 60000LL, 1);
  for (const FlashFix& fix : view.fixes) {
    const long long ageMs = (at - fix.flash.time).count() / 1000;
    const long long q = ageMs * LightningView::kRateBins / windowMs;
    // The newest flashes go in the last bin. In a 10 minute window an age of 45 seconds gives q =
    // 2 and bin 27; an age of exactly 10 minutes gives bin -1 and is not counted.
    const long long bin = LightningView::kRateBins - 1 - q;
    if (bin >= 0 && bin < LightningView::kRateBins) ++view.rateBins[size_t(bin)];

    if (!fix.flash.energyJ) continue;
    const double e = *fix.flash.energyJ * 1e15;
    if (!(e > 0)) continue;
    // Two bins for each tenfold rise: 10 fJ gives 2 and 100 fJ gives 4, while 1 fJ or less falls
    // in bin 0. The upper limit is tested before rounding, so an infinite value lands in the last
    // bin.
    const double k = 2 * std::log10(e);
    const int energyBin = k <= 0 ? 0
                          : k >= LightningView::kEnergyBins - 1
                              ? LightningView::kEnergyBins - 1
                              : std::min(rounded(k), LightningView::kEnergyBins - 1);
    ++view.energyBins[size_t(energyBin)];
  }

  std::sort(latencies.begin(), latencies.end());
  view.alarm.lastInside = youngestInside;
  for (LightningRing& ring : view.rings)
    ring.count = int(std::count_if(view.fixes.begin(), view.fixes.end(),
                                   [&](const FlashFix& fix) { return fix.distanceMi <= ring.mi; }));
  view.cells = clusterCells(view.fixes, origin, at, windowMin, memory, cache);
  // The median, which a few very late messages hardly move. With an even number it is the upper of
  // the middle two.
  if (!latencies.empty()) view.latency = std::chrono::milliseconds(latencies[latencies.size() / 2]);
  return view;
}
