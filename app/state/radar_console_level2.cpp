// The radar console's Level II half: one watch per drawn site (at most two), what each
// site's decode worker keeps, the drawn elevation held across scan strategy changes, and
// the renders that put a site's sweep (or the two sites' composite) on the map.

#include <QLoggingCategory>
#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

#include "core/log.h"
#include "core/spawn.h"
#include "data/level2/decode_host.h"
#include "data/level2/declutter.h"
#include "data/level2/feed.h"
#include "data/level2/fetch.h"
#include "data/level2/gpu/tier_session.h"
#include "data/level2/sites.h"
#include "state/level2_watch.h"
#include "state/radar_console.h"
#include "state/sweep_texture_holder.h"

namespace {

// The extra 1e-9 keeps two angles exactly kSameAngle apart equal, even when the subtraction rounds
// slightly above the limit.
bool sameAngle(double a, double b) { return std::abs(a - b) <= RadarConsole::kSameAngle + 1e-9; }

const std::vector<std::string>& maskMoments() {
  static const std::vector<std::string> moments = Declutter::defaults().maskMoments();
  return moments;
}

// The offered cut nearest to an angle; the earlier one on a tie.
const RadarCut* nearestCut(const std::vector<RadarCut>& cuts, double angle) {
  // Stays null for an empty list, so callers check for that first. The result points into the
  // caller's vector and is valid only as long as that vector is.
  const RadarCut* best = nullptr;
  for (const RadarCut& cut : cuts)
    if (!best || std::abs(cut.elevation() - angle) < std::abs(best->elevation() - angle))
      best = &cut;
  return best;
}

const RadarCut* cutNumbered(const std::vector<RadarCut>& cuts, int number) {
  const auto it = std::find_if(cuts.begin(), cuts.end(),
                               [&](const RadarCut& c) { return c.number == number; });
  return it == cuts.end() ? nullptr : &*it;
}

bool holdsWatch(const std::vector<std::shared_ptr<Level2Watch>>& watches,
                const std::shared_ptr<Level2Watch>& watch) {
  return std::find(watches.begin(), watches.end(), watch) != watches.end();
}


}  // namespace

// v is the view a sweep was rendered for and b the view now on screen. With v spanning 10 degrees
// of longitude from -100 to -90, b must be at least 5 wide and stay within -102.5 to -87.5. A
// deeper zoom in or a longer pan therefore fails, and the sweep is rendered again.
bool level2ViewStillCovered(const LatLngBounds& v, const LatLngBounds& b) {
  const double w = v.east - v.west, h = v.north - v.south;
  return b.east - b.west >= w / 2 && b.west >= v.west - w / 4 && b.east <= v.east + w / 4 &&
         b.south >= v.south - h / 4 && b.north <= v.north + h / 4;
}

// ---- getters ----

Level2Feed* RadarConsole::level2() const {
  return _level2Watches.empty() ? nullptr : _level2Watches.front()->feed.data();
}

std::vector<int> RadarConsole::level2Tilts() const {
  std::vector<int> out;
  for (const RadarCut& cut : level2Cuts()) out.push_back(cut.number);
  return out;
}

// Lists the base cuts that can show the current moment. Cuts that also carry the mask moments win;
// only if no cut has them all does the list fall back to cuts with the moment alone. Without a
// product the base cuts come back unfiltered, and the list can be empty when no cut has the
// moment.
std::vector<RadarCut> RadarConsole::level2CutsOf(const Level2Feed* feed) const {
  if (!feed) return {};
  std::vector<RadarCut> base = baseCuts(feed->cuts());
  if (!_level2Product || base.empty()) return base;
  const std::string moment = _level2Product->moment.toStdString();
  const auto offered = [&](bool withMasks) {
    std::vector<RadarCut> out;
    for (const RadarCut& cut : base) {
      // Until a cut is confirmed, its own moment list is not consulted and the expected one stands
      // in for it.
      const MomentNames& names = cut.state == CutState::confirmed ? cut.moments : cut.expected;
      if (!names.contains(moment)) continue;
      if (withMasks && !std::all_of(maskMoments().begin(), maskMoments().end(),
                                    [&](const std::string& m) { return names.contains(m); }))
        continue;
      out.push_back(cut);
    }
    return out;
  };
  std::vector<RadarCut> full = offered(true);
  return full.empty() ? offered(false) : full;
}

// The product's cut number belongs to the front watch. Another site may number the same elevation
// differently, so its cut is found by the held angle, and it stays on its present cut when it
// offers nothing at that angle.
int RadarConsole::level2TiltFor(const Level2Watch& watch) const {
  if (!_level2Product) return watch.cut;
  if (!_level2Watches.empty() && _level2Watches.front().get() == &watch) return _level2Product->cut;
  // The list needs a named local because nearestCut returns a pointer into it.
  const std::vector<RadarCut> cuts = level2CutsOf(watch.feed.data());
  if (!_level2Angle || cuts.empty()) return _level2Product->cut;
  const RadarCut* nearest = nearestCut(cuts, *_level2Angle);
  return sameAngle(nearest->elevation(), *_level2Angle) ? nearest->number : watch.cut;
}

// Finds the first other cut at the same elevation that carries the moment. It reads only the cut's
// own moments, not the expected ones, so the answer can change as the feed learns more;
// _onLevel2Changed recomputes the wanted keys for that reason.
std::optional<int> RadarConsole::_siblingTilt(const Level2Feed& feed, int cut,
                                              const std::string& moment) {
  const RadarCut* own = cutNumbered(feed.cuts(), cut);
  if (!own) return std::nullopt;
  for (const RadarCut& other : feed.cuts())
    if (other.number != cut && other.moments.contains(moment) &&
        sameAngle(other.elevation(), own->elevation()))
      return other.number;
  return std::nullopt;
}

// Asks for the drawn moment plus each mask moment, on the drawn cut and on a sibling at the same
// angle. With VEL drawn from cut 2 and mask moment m also on cut 1 at that angle, the keys are (2,
// VEL), (2, m) and (1, m).
SweepKeys RadarConsole::_level2Wanted(const Level2Product& p, const Level2Feed& feed,
                                      int cut) const {
  SweepKeys wanted{{cut, p.moment.toStdString()}};
  for (const std::string& m : maskMoments()) {
    wanted.insert({cut, m});
    if (const std::optional<int> sibling = _siblingTilt(feed, cut, m)) wanted.insert({*sibling, m});
  }
  return wanted;
}

// ---- watches ----

Level2Feed* RadarConsole::_buildLevel2Feed() {
  if (!_fetcher) _fetcher = std::make_unique<Level2Fetcher>(_level2Base, &_clock);
  if (!_decodePool) _decodePool = std::make_unique<Level2DecodeHostPool>();
  Level2Fetcher* fetch = _fetcher.get();
  // The feed's attach callback keeps this raw pointer, so the pool may be dropped only once the
  // watches using it are disposed. _startLevel2 and _stopLevel2 both keep that order.
  Level2DecodeHostPool* pool = _decodePool.get();
  const QString edge = _level2Base;
  Level2FeedOptions options;
  options.brokerUri = _level2Broker;
  options.edgeBase = _level2Base;
  options.clock = &_clock;
  return new Level2Feed(
      [fetch](Level2Notice n) { return fetch->call(std::move(n)); },
      [edge](QString s) { return listChunks(std::move(s), nullptr, edge); },
      [pool](QString s, SweepKeys wanted) { return pool->attach(s.toStdString(), std::move(wanted)); },
      options, this);
}

std::shared_ptr<Level2Watch> RadarConsole::_buildLevel2Watch(const QString& icao) {
  auto watch = std::make_shared<Level2Watch>();
  watch->icao = icao;
  watch->feed = _buildLevel2Feed();
  watch->texture = new SweepTextureHolder(this);
  watch->cut = _level2Product ? _level2Product->cut : 1;
  // The listener holds the watch weakly so that the connection alone does not keep it alive; the
  // lock then holds it for the length of one callback.
  std::weak_ptr<Level2Watch> weak = watch;
  watch->onChanged = watch->feed->addListener(this, [this, weak] {
    if (const auto w = weak.lock()) _onLevel2Changed(w);
  });
  return watch;
}

void RadarConsole::_disposeLevel2Watch(Level2Watch& watch) {
  // Disconnecting comes first, so nothing the feed emits while it is disposed reaches
  // _onLevel2Changed. Deletion is left to the event loop because this can run while a feed's own
  // coroutine or signal is still on the stack.
  QObject::disconnect(watch.onChanged);
  if (watch.feed) {
    watch.feed->dispose();
    watch.feed->deleteLater();
  }
  if (watch.texture) {
    watch.texture->dispose();
    watch.texture->deleteLater();
  }
  watch.raster.reset();
}

// Splits one fixed budget evenly, so two watches get half each and a single one gets it all. The
// empty check also prevents a division by zero.
void RadarConsole::_shareLevel2CacheBudget() {
  if (_level2Watches.empty()) return;
  const qint64 each = kLevel2CacheBudget / qint64(_level2Watches.size());
  for (const std::shared_ptr<Level2Watch>& watch : _level2Watches)
    if (watch->feed && watch->feed->cacheBudget() != each) watch->feed->setCacheBudget(each);
}

// Matches the watches to the drawn sites: a site that already has one keeps it, a new site takes
// over a spare, and a watch is built only when no spare is left. Calling it again with the same
// sites therefore keeps their feeds and what they hold.
QCoro::Task<void> RadarConsole::_startLevel2() {
  if (!_level2Product) co_return;
  ovSpawn(this, _refreshLevel2Sites());

  std::vector<QString> ids;
  for (const RadarSite& s : drawnSites()) {
    if (ids.size() == std::size_t(kLevel2SiteLimit)) break;
    const std::optional<QString> icao = level2Sites().icaoFor(s.id);
    // Two drawn sites can map to the same ICAO id, and a second watch on it would render the same
    // sweep twice.
    if (!icao || std::find(ids.begin(), ids.end(), *icao) != ids.end()) continue;
    ids.push_back(*icao);
  }

  std::vector<std::shared_ptr<Level2Watch>> spare;
  for (const std::shared_ptr<Level2Watch>& watch : _level2Watches)
    if (std::find(ids.begin(), ids.end(), watch->icao) == ids.end()) spare.push_back(watch);

  std::vector<std::shared_ptr<Level2Watch>> next;
  for (const QString& id : ids) {
    const auto kept = std::find_if(_level2Watches.begin(), _level2Watches.end(),
                                   [&](const auto& w) { return w->icao == id; });
    if (kept != _level2Watches.end()) {
      next.push_back(*kept);
    } else if (!spare.empty()) {
      std::shared_ptr<Level2Watch> watch = spare.front();
      spare.erase(spare.begin());
      watch->icao = id;
      // A reused watch still holds the former site's picture. Clearing the viewport also makes the
      // next settled view render it again instead of counting it as covered.
      watch->viewport.reset();
      watch->raster.reset();
      if (watch->texture) watch->texture->clear();
      next.push_back(std::move(watch));
    } else {
      next.push_back(_buildLevel2Watch(id));
    }
  }
  for (const std::shared_ptr<Level2Watch>& watch : spare) _disposeLevel2Watch(*watch);
  _level2Watches = next;

  if (_level2Watches.size() < 2) {
    // A single site draws through its own texture and two sites through the mosaic. Whichever is
    // not in use is cleared here, or the old picture would stay on the map beside the new one.
    _level2Mosaic->clear();
    _mosaicFrame.reset();
    for (const std::shared_ptr<Level2Watch>& watch : _level2Watches) watch->raster.reset();
  } else {
    for (const std::shared_ptr<Level2Watch>& watch : _level2Watches)
      if (watch->texture) watch->texture->clear();
  }
  _shareLevel2CacheBudget();

  if (_level2Watches.empty()) {
    _dropDecodePool();
    co_return;
  }
  // The tasks start as they are created, so both sites are under way before the first is awaited.
  // The loop uses the local list because _level2Watches can be replaced during a wait.
  std::vector<QCoro::Task<void>> runs;
  for (const std::shared_ptr<Level2Watch>& watch : next)
    runs.push_back(_watchLevel2(watch, *_level2Product));
  for (QCoro::Task<void>& run : runs) co_await run;
}

// A feed's attach may still be waiting on the pool: it goes with the next turn of the loop.
void RadarConsole::_dropDecodePool() {
  if (!_decodePool) return;
  _decodePool->dispose();
  _decodePool.release()->deleteLater();
}

// The watches go before the pool, since their feeds hold a raw pointer to it.
void RadarConsole::_stopLevel2() {
  for (const std::shared_ptr<Level2Watch>& watch : _level2Watches) _disposeLevel2Watch(*watch);
  _level2Watches.clear();
  _level2Mosaic->clear();
  _mosaicPixels.reset();
  _mosaicFrame.reset();
  _dropDecodePool();
}

QCoro::Task<void> RadarConsole::_watchLevel2(std::shared_ptr<Level2Watch> watch,
                                             Level2Product p) {
  if (!watch->feed) co_return;
  watch->cut = level2TiltFor(*watch);
  // The wanted keys are stored before the feed is started, so a change it reports meanwhile
  // compares against the new set and does not start the same watch again.
  watch->wanted = _level2Wanted(p, *watch->feed, watch->cut);
  auto run = watch->feed->watch(watch->icao, watch->wanted);
  co_await run;
}

// ---- elevation ----

Level2TiltHold level2HoldTilt(const std::vector<RadarCut>& offered, int held,
                              std::optional<double> angle, std::optional<double> lastAngle) {
  // The held angle outranks the cut number. Holding cut 2 at 1.5 degrees when a new list has 1.5
  // as cut 3 gives a move to 3.
  Level2TiltHold out{std::nullopt, angle};
  if (offered.empty()) return out;
  const RadarCut* current = cutNumbered(offered, held);
  // With no angle held yet, the angle of the current cut is adopted.
  if (!out.angle && current) out.angle = current->elevation();
  if (out.angle) {
    const RadarCut* nearest = nearestCut(offered, *out.angle);
    if (sameAngle(nearest->elevation(), *out.angle)) {
      if (nearest->number != held) out.moveTo = nearest->number;
      return out;
    }
  }
  // The angle is not offered but the number still is: stay on that cut and keep the held angle, so
  // a later list that offers it again moves back.
  if (current) return out;
  // Neither angle nor number is left, so the nearest cut is taken: a held 2.4 among 0.5, 1.5 and
  // 3.1 goes to 3.1. lastAngle only steers this choice and is not stored as held; with no angle at
  // all the first cut is used.
  const std::optional<double> from = out.angle ? out.angle : lastAngle;
  out.moveTo = (from ? nearestCut(offered, *from) : &offered.front())->number;
  return out;
}

void RadarConsole::_holdLevel2Tilt() {
  if (!_level2Product) return;
  std::optional<double> last;
  // Looks in the feed's full cut list, because the drawn cut may still exist there after it has
  // dropped out of the offered ones.
  if (const RadarCut* old = level2() ? cutNumbered(level2()->cuts(), _level2Product->cut) : nullptr)
    last = old->elevation();
  const Level2TiltHold hold = level2HoldTilt(level2Cuts(), _level2Product->cut, _level2Angle, last);
  _level2Angle = hold.angle;
  if (hold.moveTo) ovSpawn(this, _moveToCut(*hold.moveTo));
}

QCoro::Task<void> RadarConsole::_moveToCut(int cut) {
  if (!_level2Product || cut == _level2Product->cut) co_return;
  QPointer<RadarConsole> self(this);
  // The product must change before _startLevel2 runs, since level2TiltFor and the wanted keys are
  // derived from it.
  _level2Product = _level2Product->withCut(cut);
  for (const std::shared_ptr<Level2Watch>& watch : _level2Watches) {
    if (watch->texture) watch->texture->clear();
    watch->raster.reset();
    watch->viewport.reset();
  }
  _level2Mosaic->clear();
  _mosaicFrame.reset();
  auto start = _startLevel2();
  co_await start;
  // The console may be destroyed or disposed during the wait, so self is tested before any member
  // is read.
  if (!self || _disposed) co_return;
  notifyListeners();
}

QCoro::Task<void> RadarConsole::setLevel2Tilt(int tilt) {
  if (!_level2Product) co_return;
  const std::vector<RadarCut> offered = level2Cuts();
  const RadarCut* cut = cutNumbered(offered, tilt);
  if (!cut) co_return;
  // The angle is set before the move. Left at the old value, it would make the next feed change
  // pull the console back to the former elevation.
  _level2Angle = cut->elevation();
  if (tilt != _level2Product->cut) {
    auto move = _moveToCut(tilt);
    co_await move;
  }
}

// ---- feed changes and renders ----

void RadarConsole::_onLevel2Changed(const std::shared_ptr<Level2Watch>& watch) {
  if (_disposed) return;
  _holdLevel2Tilt();
  if (_level2Product && watch->feed) {
    const int cut = level2TiltFor(*watch);
    SweepKeys wanted = _level2Wanted(*_level2Product, *watch->feed, cut);
    // Feed changes are frequent, and the watch is restarted only when the set of keys differs, for
    // example once a sibling cut turns up.
    if (wanted != watch->wanted) {
      watch->cut = cut;
      watch->wanted = wanted;
      ovSpawn(watch->feed.data(), watch->feed->watch(watch->icao, std::move(wanted)));
    }
  }
  if (watch->feed && !watch->feed->takeDirty().empty()) {
    watch->dirty = true;
    ovSpawn(this, _renderLevel2(watch));
  }
  notifyListeners();
}

// One render runs per watch. A call made meanwhile returns at once, its caller having set dirty,
// which the loop tests before another pass. The watch is taken by value so that it outlives the
// waits even if the console drops it.
QCoro::Task<void> RadarConsole::_renderLevel2(std::shared_ptr<Level2Watch> watch) {
  if (watch->rendering) co_return;
  if (!_level2Product || !watch->feed || !watch->feed->decoder()) co_return;
  QPointer<RadarConsole> self(this);
  watch->rendering = true;
  const QString key = _level2Product->key();
  const std::string moment = _level2Product->moment.toStdString();
  try {
    while (watch->dirty) {
      watch->dirty = false;
      const std::optional<LatLngBounds> b = _bounds;
      std::optional<SweepBox> window;
      if (b) window = sweepWindowFrame(SweepBox{b->north, b->south, b->west, b->east});
      // Two sites must be rendered into the same window to be combined, so without bounds there is
      // nothing to compose on. A single site gets the plain view instead.
      const bool composite = _level2Watches.size() >= 2;
      if (composite && !window) break;
      std::shared_ptr<Level2Decoder> decoder = watch->feed->decoder();
      if (!decoder) break;
      std::optional<SweepBox> view;
      if (!composite && b) view = SweepBox{b->north, b->south, b->west, b->east};
      auto render = decoder->render(SweepKey{watch->cut, moment}, composite,
                                    composite ? window : std::nullopt, view);
      std::optional<SweepRaster> raster = co_await render;
      // During the wait the product, the list of watches or the site of a reused watch can change.
      // A raster for any earlier state is dropped here rather than drawn.
      if (!self || _disposed || !raster || !_level2Product || _level2Product->key() != key ||
          !holdsWatch(_level2Watches, watch) || QString::fromStdString(raster->site) != watch->icao)
        break;
      if (raster->holdsCodes) {
        watch->raster = std::move(*raster);
        // Both the raster and the frame must be in place before composing, because composeLevel2
        // takes only rasters whose box equals _mosaicFrame.
        _mosaicFrame = window;
        if (watch->texture) watch->texture->clear();
        auto compose = composeLevel2();
        co_await compose;
        if (!self) co_return;
      } else {
        watch->raster.reset();
        if (!watch->texture) break;
        auto upload = watch->texture->replaceWith(std::move(*raster));
        co_await upload;
        if (!self) co_return;
      }
      // Records the bounds read before the render, not the present ones, so a pan made meanwhile
      // is still noticed by _rerenderLevel2OnSettle.
      watch->viewport = b;
      if (!_disposed) notifyListeners();
    }
  } catch (...) {
    Level2TierSession::instance().noteRenderFailure(ovExceptionText(std::current_exception()).toStdString());
  }
  // Reached after a failure too; a flag left set would block later renders of this watch.
  watch->rendering = false;
}

// Combines the sites' rasters into the mosaic, one run at a time. A call during a run only sets
// _composeAgain, and the running loop then makes another pass with the newer rasters.
QCoro::Task<void> RadarConsole::composeLevel2() {
  if (_composing) {
    _composeAgain = true;
    co_return;
  }
  if (!_level2Product) co_return;
  QPointer<RadarConsole> self(this);
  _composing = true;
  const QString key = _level2Product->key();
  const SweepCombine rule = _level2Product->moment == QLatin1String("VEL")
                                ? SweepCombine::nearest
                                : SweepCombine::strongest;
  try {
    do {
      _composeAgain = false;
      if (!_mosaicFrame) break;
      std::vector<SweepRaster> rasters;
      for (const std::shared_ptr<Level2Watch>& watch : _level2Watches)
        if (watch->raster && watch->raster->box() == *_mosaicFrame)
          rasters.push_back(*watch->raster);
      if (rasters.empty()) break;
      std::optional<SweepRaster> combined = combineSweepRasters(rasters, _mosaicPixels, rule);
      if (!combined) break;
      // On a repeated pass, the upload awaited before it may have let the product change or a site
      // leave.
      if (_disposed || !_level2Product || _level2Product->key() != key || _level2Watches.size() < 2)
        break;
      auto upload = _level2Mosaic->replaceWith(std::move(*combined));
      co_await upload;
      if (!self) co_return;
      if (!_disposed) notifyListeners();
    } while (_composeAgain);
  } catch (...) {
    // The flag is cleared before rethrowing, or later calls would only queue behind a run that has
    // ended.
    if (self) _composing = false;
    throw;
  }
  _composing = false;
}

void RadarConsole::_rerenderLevel2OnSettle() {
  if (!_radarOn || !_level2Product) return;
  for (const std::shared_ptr<Level2Watch>& watch : _level2Watches) {
    // A watch with no recorded viewport, such as one just moved to another cut or site, is
    // rendered whatever the bounds are.
    if (watch->viewport && _bounds && level2ViewStillCovered(*watch->viewport, *_bounds)) continue;
    watch->dirty = true;
    ovSpawn(this, _renderLevel2(watch));
  }
}
