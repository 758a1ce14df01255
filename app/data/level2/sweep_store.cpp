/*
 * Keeps the newest gate words of the wanted cuts and moments of one radar site, and works out
 * which cuts its volume has. An ingest runs three steps in order: settle the volume and drop
 * outdated sweeps, route the moment blocks of the radials into sweeps, then clear unwritten bins
 * and note the last cut. _sweeps owns the sweeps while _index points into them by key, so the two
 * must change together. The cut records live apart from the sweeps and, joined with the coverage
 * pattern, give the list of cuts. The functions at the end estimate the gate bytes still to be
 * allocated and make those pages resident ahead of the writing.
 */
#include "data/level2/sweep_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/level2/inflate_pool.h"

namespace {

// A radial further than this from its pattern cut means the pattern is stale.
constexpr double kPatternTolerance = 0.5;

// A value too long for the buffer is cut off at 63 characters rather than overrunning it.
std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string braced(const MomentNames& names) {
  std::string s = "{";
  bool first = true;
  for (const std::string& n : names) {
    if (!first) s += ", ";
    s += n;
    first = false;
  }
  return s + "}";
}

// Null when the cut has no record. The pointer leads into the records, so use it before they next
// change.
const SeenCut* findCut(const CutRecords& records, int number) {
  for (const auto& [n, seen] : records)
    if (n == number) return &seen;
  return nullptr;
}

// Appends an empty record on first sight of a cut, so the records stand in order of first arrival,
// not by number.
SeenCut& cutRecord(CutRecords& records, int number) {
  for (auto& [n, seen] : records)
    if (n == number) return seen;
  records.emplace_back(number, SeenCut{});
  return records.back().second;
}

// First bin of a radial, 0 to 719. fmod keeps huge finite angles in range
// before the conversion to an integer.
int firstBin(double azimuth, double spacing) {
  // A wide radial starts on an even bin and covers two: 359.7 degrees gives 718 and 719. A
  // half-degree radial at 10.7 degrees gives bin 21.
  double bin = spacing > 0.5 ? 2 * std::floor(azimuth) : std::floor(azimuth * 2);
  bin = std::fmod(bin, double(kSweepBins));
  // fmod keeps the sign, so a half-degree radial at -0.2 degrees arrives here as -1 and becomes
  // 719.
  if (bin < 0) bin += kSweepBins;
  const int b = static_cast<int>(bin);
  return b >= kSweepBins ? 0 : b;
}

// Bytes of a sweep's gate words: every bin, a word of wordSize bits (at least a byte) a gate.
std::size_t sweepBytes(int gates, int wordSize) {
  // A negative gate count takes no bytes. 1840 gates of 8 bits take 720 * 1840 = 1,324,800 bytes.
  return std::size_t(kSweepBins) * std::size_t(std::max(gates, 0)) *
         std::size_t(std::max(wordSize / 8, 1));
}

// Gates and word size fix the buffer layout, first gate and spacing the range of each gate; a
// block must match in all four to share a sweep's bins.
bool sameGeometry(const RadarSweep& s, const MomentBlock& m) {
  return s.gates == m.gates && s.firstGate == m.firstGate && s.gateSpacing == m.gateSpacing &&
         s.wordSize == m.wordSize;
}

}  // namespace

// ---- RadarSweep ----

RadarSweep::RadarSweep(std::string site_, std::string moment_, int cut_, int gates_, int firstGate_,
                       int gateSpacing_, int wordSize_, double scale_, double offset_)
    : RadarSweep(Unset{}, std::move(site_), std::move(moment_), cut_, gates_, firstGate_,
                 gateSpacing_, wordSize_, scale_, offset_) {
  // No bin has a time yet, so this zeroes the whole buffer. The Unset constructor skips that for
  // callers about to write radials, who must call clearUnwritten before the codes are read.
  clearUnwritten();
}

RadarSweep::RadarSweep(Unset, std::string site_, std::string moment_, int cut_, int gates_,
                       int firstGate_, int gateSpacing_, int wordSize_, double scale_,
                       double offset_)
    : site(std::move(site_)),
      moment(std::move(moment_)),
      cut(cut_),
      gates(gates_),
      firstGate(firstGate_),
      gateSpacing(gateSpacing_),
      wordSize(wordSize_),
      scale(scale_),
      offset(offset_),
      codes(sweepBytes(gates_, wordSize_)),
      bytesPerGate(std::max(wordSize_ / 8, 1)),
      _unset(true) {}

// A bin with a time was filled to its full length by write, so only bins without one need zeroing.
// The flag makes repeated calls cheap.
void RadarSweep::clearUnwritten() {
  if (!_unset) return;
  const std::size_t slot = std::size_t(gates) * bytesPerGate;
  for (int bin = 0; bin < kSweepBins; ++bin)
    if (!times[bin]) std::memset(codes.data() + bin * slot, 0, slot);
  _unset = false;
}

// Copies one block into the one or two bins its radial covers and returns whether any bin took it.
// The block must have the sweep's geometry; feedIngest checks that first.
bool RadarSweep::write(const Radial& radial, const MomentBlock& block) {
  const int first = firstBin(radial.azimuth, radial.spacing);
  const int span = radial.spacing > 0.5 ? 2 : 1;
  const std::size_t slot = std::size_t(gates) * bytesPerGate;
  // A block longer than a bin is cut, and a shorter one is padded with zeros below so that no
  // gates of an earlier radial remain behind it.
  const std::size_t n = std::min(slot, block.data.size());
  bool wrote = false;
  for (int i = 0; i < span; ++i) {
    const int bin = (first + i) % kSweepBins;
    std::optional<OvInstant>& t = times[bin];
    // Keeps a late, older radial from replacing newer data. An equal time does overwrite.
    if (t && *t > radial.time) continue;
    std::uint8_t* dst = codes.data() + bin * slot;
    if (n) std::memcpy(dst, block.data.data(), n);
    if (n < slot) std::memset(dst + n, 0, slot - n);
    // filled counts bins that hold a time, so overwriting a bin must not count it again.
    if (!t) ++filled;
    t = radial.time;
    wrote = true;
  }
  // Elevation follows the last radial accepted, not the newest by time. Constants stay as they
  // were when the radial carries none.
  if (wrote) {
    elevation = radial.elevation;
    if (radial.constants) constants = radial.constants;
  }
  return wrote;
}

// Clears bins whose time is at or before the cutoff: with an age of 10 minutes at 12:00, a bin of
// 11:50 goes and one of 11:51 stays. Returns the number of bins cleared.
int RadarSweep::expire(std::chrono::microseconds age, OvInstant now) {
  const OvInstant cutoff = now - age;
  const std::size_t slot = std::size_t(gates) * bytesPerGate;
  int cleared = 0;
  for (int bin = 0; bin < kSweepBins; ++bin) {
    if (!times[bin] || *times[bin] > cutoff) continue;
    std::memset(codes.data() + bin * slot, 0, slot);
    times[bin].reset();
    --filled;
    ++cleared;
  }
  return cleared;
}

// Empty when no bin has been written or all have expired.
std::optional<OvInstant> RadarSweep::newest() const {
  std::optional<OvInstant> best;
  for (const auto& t : times)
    if (t && (!best || *t > *best)) best = t;
  return best;
}

// ---- cuts ----

std::string toString(CutState s) { return "CutState." + std::string(name(s)); }

// The mean measured from radials wins over the angle the pattern promises; 0 stands for neither
// being known.
double RadarCut::elevation() const {
  if (measuredElevation) return *measuredElevation;
  if (patternElevation) return *patternElevation;
  return 0;
}

// A confirmed cut lists the moments that arrived, the others those their waveform leads one to
// expect.
std::string RadarCut::toString() const {
  std::string s = "RadarCut(" + std::to_string(number) + ", " + fixed2(elevation()) + " deg, " +
                  std::string(name(state)) + ", " +
                  braced(state == CutState::confirmed ? moments : expected);
  if (supplementalOf) s += ", supplemental of " + std::to_string(*supplementalOf);
  return s + ")";
}

// Only a pattern marks a cut as supplemental, so cuts known from radials alone count as base cuts.
std::vector<RadarCut> baseCuts(const std::vector<RadarCut>& cuts) {
  std::vector<RadarCut> out;
  for (const RadarCut& c : cuts)
    if (!c.supplementalOf) out.push_back(c);
  return out;
}

// Surveillance cuts carry no velocity, and the ambiguity-resolving Doppler cuts no
// dual-polarisation moments. A dual-pol surveillance cut thus gives REF, ZDR, PHI, RHO and CFP,
// but no VEL or SW.
MomentNames momentsExpectedFrom(const VcpCut& cut) {
  MomentNames e{"REF"};
  if (cut.waveform != VcpWaveform::contiguousSurveillance) e.insert({"VEL", "SW"});
  if (cut.dualPol && cut.waveform != VcpWaveform::contiguousDopplerWithAmbiguityResolution)
    e.insert({"ZDR", "PHI", "RHO", "CFP"});
  return e;
}

// ---- SweepStore ----

SweepStore::SweepStore(std::string site) : _site(std::move(site)) {}

RadarSweep* SweepStore::findSweep(const SweepKey& key) const {
  auto it = _index.find(key);
  return it == _index.end() ? nullptr : it->second;
}

const RadarSweep* SweepStore::sweep(const SweepKey& key) const { return findSweep(key); }

// The index entry goes before its sweep is destroyed, or findSweep would return a dangling
// pointer. Pointers that callers hold to dropped sweeps end here too.
void SweepStore::dropSweepsIf(const std::function<bool(const RadarSweep&)>& drop) {
  std::erase_if(_sweeps, [&](const std::unique_ptr<RadarSweep>& s) {
    if (!drop(*s)) return false;
    _index.erase(SweepKey{s->cut, s->moment});
    return true;
  });
}

// Sweeps no longer wanted are freed at once; newly wanted ones appear only when a radial brings
// their data. _wantedMoments is derived from the keys and must be rebuilt with them.
void SweepStore::want(const SweepKeys& keys) {
  _wanted = keys;
  _wantedMoments.clear();
  for (const SweepKey& k : _wanted) _wantedMoments.insert(k.moment);
  dropSweepsIf([&](const RadarSweep& s) { return !_wanted.contains({s.cut, s.moment}); });
}

// The final cut holds only for the pattern shape it was seen with, so a missing or differently
// shaped pattern forgets it. If a volume ended without a pattern, the next one adopted takes over
// its final cut.
void SweepStore::adopt(const std::optional<VolumeCoveragePattern>& pattern) {
  _volume.vcp = pattern;
  if (pattern && (!_volume.finalVcp || _volume.finalVcp->sameShape(*pattern))) {
    if (_volume.finalCut) _volume.finalVcp = pattern;
  } else {
    _volume.finalCut.reset();
    _volume.finalVcp.reset();
  }
}

// A pattern passed in takes precedence over the chunk's own. Returns the keys of sweeps in which
// at least one bin was written.
SweepKeys SweepStore::ingest(const DecodedChunk& chunk, bool merge,
                             const std::optional<VolumeCoveragePattern>& pattern) {
  beginIngest(chunk.header, merge, pattern ? pattern : chunk.vcp);
  SweepKeys written;
  {
    // New sweeps start unset; the bins no radial wrote are cleared however this ends.
    struct ClearUnwritten {
      std::vector<std::unique_ptr<RadarSweep>>& sweeps;
      ~ClearUnwritten() {
        for (auto& s : sweeps) s->clearUnwritten();
      }
    } clearUnwritten{_sweeps};
    feedIngest(chunk.radials, merge, written);
  }
  finishIngest(chunk.ended, chunk.elevationNumbers);
  return written;
}

// A header with another volume id starts a new volume. Only a later one takes over the id and
// time; an older one may at most supply a pattern where none is held. With merge, sweeps and cut
// records stay untouched.
void SweepStore::beginIngest(const std::optional<VolumeHeader>& header, bool merge,
                             const std::optional<VolumeCoveragePattern>& p) {
  if (header && (!_volume.volumeId || header->volumeId != *_volume.volumeId)) {
    // Copied before adopt replaces it, for the shape comparison below.
    const std::optional<VolumeCoveragePattern> old = _volume.vcp;
    if (!_volume.volumeTime || header->time > *_volume.volumeTime) {
      _volume.volumeId = header->volumeId;
      _volume.volumeTime = header->time;
      adopt(p);
    } else if (!_volume.vcp && p) {
      adopt(p);
    }
    if (!merge) {
      // Sweeps of the volume just ended stay on until new radials overwrite them, while a cut it
      // never saw is older still and goes. If it saw cuts 1 to 3, a held sweep of cut 4 is dropped
      // now. A pattern unknown on either side counts as unchanged.
      if (!old || !_volume.vcp || old->sameShape(*_volume.vcp)) {
        dropSweepsIf([&](const RadarSweep& s) { return !findCut(_volume.seenCuts, s.cut); });
        _volume.previousCuts = _volume.seenCuts;
      } else {
        dropSweepsIf([](const RadarSweep&) { return true; });
        _volume.previousCuts.clear();
      }
      // Must come last: the drop and the copy above both read these records.
      _volume.seenCuts.clear();
    }
  } else if (p) {
    adopt(p);
  }
}

// Routes each block of each radial to the sweep of its cut and moment, creating or replacing
// sweeps as needed, and adds to `written` the keys that took data. With merge, neither the pattern
// nor a held sweep's geometry is replaced.
void SweepStore::feedIngest(std::span<const Radial> radials, bool merge, SweepKeys& written) {
  // Where each (cut, redirect, moment) of the chunk goes, worked out once per chunk
  // rather than per radial: the keys, the wanted set and the sweep index are
  // looked up by string.
  struct Target {
    SweepKey key;
    // Null until a block creates the sweep; must be repointed whenever the sweep is replaced.
    RadarSweep* sweep = nullptr;
    bool written = false;
  };
  struct Route {
    int cut = 0;       // the radial's elevation number
    int redirect = 0;  // the cut its pattern makes it a supplement of, else cut
    // Views a name inside the chunk's radials, which outlive the routes.
    std::string_view moment;
    bool redirected = false;
    int target = -1;    // into targets; -1 when not wanted
    bool seen = false;  // the moment is already in the cut's seen record
  };
  std::vector<Target> targets;
  std::vector<Route> routes;
  // Tries the hint, then scans, then adds a route. The returned reference holds only until the
  // next call, since adding may move the routes.
  auto routeOf = [&](int a, int b, const MomentBlock& m, std::size_t hint) -> Route& {
    if (hint < routes.size()) {
      Route& r = routes[hint];
      if (r.cut == a && r.redirect == b && r.moment == m.name) return r;
    }
    for (Route& r : routes)
      if (r.cut == a && r.redirect == b && r.moment == m.name) return r;
    Route r{a, b, m.name, false, -1, false};
    SweepKey key{a, m.name};
    // A supplemental cut feeds its base cut only if it is not wanted itself. With cut 5
    // supplementing cut 1 and only (1, REF) wanted, REF of cut 5 goes to cut 1; with (5, REF)
    // wanted too, it stays in cut 5.
    r.redirected = b != a && !_wanted.contains(key);
    if (r.redirected) key.cut = b;
    if (_wanted.contains(key)) {
      // A base cut and its supplement can share one target, so look for the key before adding it.
      for (std::size_t t = 0; t < targets.size() && r.target < 0; ++t)
        if (targets[t].key == key) r.target = int(t);
      if (r.target < 0) {
        r.target = int(targets.size());
        RadarSweep* sweep = findSweep(key);
        targets.push_back({std::move(key), sweep, false});
      }
    }
    routes.push_back(r);
    return routes.back();
  };
  std::vector<std::size_t> hints;  // the route of each block of the previous radial

  for (const Radial& radial : radials) {
    const int a = radial.elevationNumber;
    const VcpCut* cut = _volume.vcp ? _volume.vcp->cut(a) : nullptr;
    const bool agrees = cut && std::abs(cut->elevation - radial.elevation) <= kPatternTolerance;
    // A pattern angle of 0.5 against a measured 1.3 differs by 0.8, so the whole pattern is given
    // up for the radials that follow. `cut` points into that pattern and must be cleared with it.
    if (!merge && cut && !agrees) {
      _volume.vcp.reset();
      cut = nullptr;
    }
    const int b = (cut && agrees && cut->supplementalOf) ? *cut->supplementalOf : a;

    // Recorded under the radial's own number even when its gates go to the base cut, and whether
    // or not the moments are wanted.
    SeenCut& seen = cutRecord(_volume.seenCuts, a);
    seen.elevationSum += radial.elevation;
    ++seen.radials;

    // New hints start past the last route. A wrong hint costs only a scan, as routeOf checks it
    // before use.
    hints.resize(std::max(hints.size(), radial.moments.size()), routes.size());
    for (std::size_t i = 0; i < radial.moments.size(); ++i) {
      const MomentBlock& m = radial.moments[i];
      Route& route = routeOf(a, b, m, hints[i]);
      hints[i] = std::size_t(&route - routes.data());
      if (!route.seen) {
        seen.moments.insert(m.name);
        route.seen = true;
      }
      if (route.target < 0) continue;
      Target& target = targets[std::size_t(route.target)];
      RadarSweep* s = target.sweep;
      if (s && !sameGeometry(*s, m)) {
        // A supplement or a merged chunk must not wipe out the cut's own sweep, so its block is
        // left out when the geometry differs.
        if (route.redirected || merge) continue;
        // Otherwise the new geometry wins: an empty sweep takes the old one's place in _sweeps,
        // and all old bins are lost.
        auto fresh = std::unique_ptr<RadarSweep>(
            new RadarSweep(RadarSweep::Unset{}, _site, m.name, target.key.cut, m.gates, m.firstGate,
                           m.gateSpacing, m.wordSize, m.scale, m.offset));
        s = fresh.get();
        for (auto& held : _sweeps)
          if (held->cut == target.key.cut && held->moment == target.key.moment)
            held = std::move(fresh);
        // The old sweep is already destroyed, so the index and the target must both move to the
        // new one before anything looks them up.
        _index[target.key] = s;
        target.sweep = s;
      }
      if (!s) {
        _sweeps.push_back(std::unique_ptr<RadarSweep>(
            new RadarSweep(RadarSweep::Unset{}, _site, m.name, target.key.cut, m.gates, m.firstGate,
                           m.gateSpacing, m.wordSize, m.scale, m.offset)));
        s = _sweeps.back().get();
        _index[target.key] = s;
        target.sweep = s;
      }
      if (s->write(radial, m)) target.written = true;
    }
    if (radial.constants) _volume.constants = radial.constants;
  }
  for (Target& t : targets)
    if (t.written) written.insert(std::move(t.key));
}

// The highest cut number in the chunk that ends a volume is taken as that volume's last cut,
// together with the pattern it was flown under.
void SweepStore::finishIngest(bool ended, const std::set<int>& elevationNumbers) {
  for (auto& s : _sweeps) s->clearUnwritten();
  if (ended && !elevationNumbers.empty()) {
    _volume.finalCut = *elevationNumbers.rbegin();
    _volume.finalVcp = _volume.vcp;
  }
}

// A copy of the volume's state without any gate words, to hand back to rollBack.
SweepStore::VolumeState SweepStore::volumeState() const {
  return _volume;
}

// Sweeps are not part of the saved state, so they are all dropped and must be filled again by
// later chunks. The wanted keys stay.
void SweepStore::rollBack(VolumeState state) {
  _sweeps.clear();
  _index.clear();
  _volume = std::move(state);
}

// A sweep whose bins have all expired remains in the store, empty.
void SweepStore::expire(std::chrono::microseconds age, OvInstant now) {
  for (auto& s : _sweeps) s->expire(age, now);
}

void SweepStore::clear() {
  _sweeps.clear();
  _index.clear();
  // The radar's constants stay: they belong to the site, not to the volume.
  VolumeState cleared;
  cleared.constants = std::move(_volume.constants);
  _volume = std::move(cleared);
}

// Lists the pattern's cuts with what is known of each, adds cuts seen that the pattern lacks, and
// sorts by elevation, then number.
std::vector<RadarCut> SweepStore::availableCuts() const {
  const MomentNames w = moments();
  // This volume's record comes first; the previous volume fills in for cuts not yet reached.
  auto known = [&](int n) -> const SeenCut* {
    if (const SeenCut* s = findCut(_volume.seenCuts, n)) return s;
    return findCut(_volume.previousCuts, n);
  };
  int highestSeen = 0;
  for (const auto& [n, _] : _volume.seenCuts) highestSeen = std::max(highestSeen, n);
  auto measured = [](const SeenCut& s) { return s.radials ? s.elevationSum / s.radials : 0.0; };

  std::vector<RadarCut> out;
  if (_volume.vcp) {
    for (const VcpCut& cut : _volume.vcp->cuts) {
      const SeenCut* record = known(cut.number);
      // When a volume ended early, at cut 10 of 14 say, cuts 11 to 14 are left out unless radials
      // of them were seen.
      if (!record && _volume.finalCut && cut.number > *_volume.finalCut) continue;
      MomentNames expected = momentsExpectedFrom(cut);
      // True when the cut can bring none of the wanted moments. With nothing wanted, no cut is
      // excluded.
      const bool excluded =
          !w.empty() && std::none_of(expected.begin(), expected.end(),
                                     [&](const auto& m) { return w.contains(m); });
      RadarCut rc;
      rc.number = cut.number;
      // Confirmed needs a radial in this volume; a record from the previous one is not enough.
      // With cuts 1, 2 and 4 seen, 3 is missed and 5 is awaited.
      rc.state = findCut(_volume.seenCuts, cut.number)           ? CutState::confirmed
                 : (excluded || cut.number < highestSeen) ? CutState::missed
                                                          : CutState::awaited;
      if (record) {
        rc.measuredElevation = measured(*record);
        rc.moments = record->moments;
      }
      rc.patternElevation = cut.elevation;
      rc.expected = std::move(expected);
      rc.supplementalOf = cut.supplementalOf;
      out.push_back(std::move(rc));
    }
  }
  auto addUnlisted = [&](int n) {
    if (_volume.vcp && _volume.vcp->cut(n)) return;
    const SeenCut* record = known(n);
    RadarCut rc;
    rc.number = n;
    // The record cannot be null, since each number passed in comes from one of the two lists that
    // known searches.
    rc.measuredElevation = measured(*record);
    rc.moments = record->moments;
    rc.state = CutState::confirmed;
    out.push_back(std::move(rc));
  };
  for (const auto& [n, _] : _volume.previousCuts) addUnlisted(n);
  // Cuts in both lists were added by the loop above.
  for (const auto& [n, _] : _volume.seenCuts)
    if (!findCut(_volume.previousCuts, n)) addUnlisted(n);

  std::stable_sort(out.begin(), out.end(), [](const RadarCut& x, const RadarCut& y) {
    if (x.elevation() != y.elevation()) return x.elevation() < y.elevation();
    return x.number < y.number;
  });
  return out;
}

// The set removes the duplicates of cuts held in several moments and puts the numbers in ascending
// order.
std::vector<int> SweepStore::tilts() const {
  std::set<int> cuts;
  for (const auto& s : _sweeps) cuts.insert(s->cut);
  return {cuts.begin(), cuts.end()};
}

const MomentNames& SweepStore::moments() const { return _wantedMoments; }

std::vector<SweepKey> SweepStore::keys() const {
  std::vector<SweepKey> out;
  out.reserve(_sweeps.size());
  for (const auto& s : _sweeps) out.push_back({s->cut, s->moment});
  return out;
}

std::size_t SweepStore::retainedBytes() const {
  std::size_t total = 0;
  for (const auto& s : _sweeps) total += s->codes.size();
  return total;
}

// Estimates the large gate buffers that ingesting this chunk would allocate, less those it would
// free. Call it before ingest and with the same merge flag, because it tests the store's state
// against the header as beginIngest does.
std::size_t SweepStore::gateBytesToCome(const DecodedChunk& chunk, bool merge) const {
  const bool dropping = !merge && chunk.header && (!_volume.volumeId || chunk.header->volumeId != *_volume.volumeId);
  auto dropped = [&](const RadarSweep& s) { return dropping && !findCut(_volume.seenCuts, s.cut); };
  std::size_t freed = 0;
  for (const auto& s : _sweeps)
    if (dropped(*s) && s->codes.size() >= kRegionGateWords) freed += s->codes.size();
  // Each (cut, moment, geometry) of the chunk once; a radial mostly repeats the
  // blocks of the one before.
  struct Shape {
    int cut;
    const MomentBlock* block;
  };
  std::vector<Shape> shapes;
  std::vector<std::size_t> hints;
  auto same = [](const Shape& x, int cut, const MomentBlock& m) {
    return x.cut == cut && x.block->name == m.name && x.block->gates == m.gates &&
           x.block->firstGate == m.firstGate && x.block->gateSpacing == m.gateSpacing &&
           x.block->wordSize == m.wordSize;
  };
  for (const Radial& r : chunk.radials) {
    hints.resize(std::max(hints.size(), r.moments.size()), 0);
    for (std::size_t i = 0; i < r.moments.size(); ++i) {
      const MomentBlock& m = r.moments[i];
      if (hints[i] < shapes.size() && same(shapes[hints[i]], r.elevationNumber, m)) continue;
      auto it = std::find_if(shapes.begin(), shapes.end(),
                             [&](const Shape& x) { return same(x, r.elevationNumber, m); });
      if (it == shapes.end()) it = shapes.insert(shapes.end(), Shape{r.elevationNumber, &m});
      hints[i] = std::size_t(it - shapes.begin());
    }
  }
  std::size_t fresh = 0;
  for (const Shape& shape : shapes) {
    const SweepKey key{shape.cut, shape.block->name};
    if (!_wanted.contains(key)) continue;
    const RadarSweep* s = findSweep(key);
    // A sweep that stays and fits is written in place and needs no new memory.
    if (s && !dropped(*s) && sameGeometry(*s, *shape.block)) continue;
    const std::size_t bytes = sweepBytes(shape.block->gates, shape.block->wordSize);
    if (bytes >= kRegionGateWords) fresh += bytes;
  }
  // The sizes are unsigned, so the difference is taken only when it is positive.
  return fresh > freed ? fresh - freed : 0;
}

namespace {

// The largest sweep of a moment: 460 km of reflectivity (and its clutter filter
// map) at 250 m, 300 km of the others, 16-bit words for differential
// reflectivity and phase; a moment not known here takes the most of both.
std::size_t largestSweepBytes(const std::string& moment) {
  // In bytes: 1,324,800 here, 864,000 for the next group, 1,728,000 for the 16-bit one and
  // 2,649,600 for an unknown moment.
  if (moment == "REF" || moment == "CFP") return sweepBytes(1840, 8);
  if (moment == "VEL" || moment == "SW" || moment == "RHO") return sweepBytes(1200, 8);
  if (moment == "ZDR" || moment == "PHI") return sweepBytes(1200, 16);
  return sweepBytes(1840, 16);
}

}  // namespace

// Upper estimate for wanted keys that have no sweep yet, capped at kReadyGateBytes. Buffers below
// kRegionGateWords are not counted.
std::size_t SweepStore::gateBytesWanted() const {
  std::size_t total = 0;
  for (const SweepKey& key : _wanted) {
    if (findSweep(key)) continue;
    const std::size_t bytes = largestSweepBytes(key.moment);
    if (bytes >= kRegionGateWords) total += bytes;
    if (total >= kReadyGateBytes) return kReadyGateBytes;
  }
  return total;
}

// The goal rises by one huge page a step so that idle is asked in between: two and a half pages
// take three steps. Returns the bytes made resident, which may be fewer than wanted if idle turns
// false.
std::size_t readyWantedGateWords(const SweepStore& store, const std::function<bool()>& idle) {
  const std::size_t wanted = store.gateBytesWanted();
  std::size_t made = 0;
  for (std::size_t total = 0; total < wanted && idle();) {
    total = std::min(wanted, total + kHugePageBytes);
    for (const auto& [start, size] : claimFreshGatePages(total)) {
      makeResident(start, size);
      made += size;
    }
  }
  return made;
}

// Must run before the chunk is ingested, while its sweeps are still to be allocated. Without a
// pool of at least two lanes it does nothing.
void prepareGateWords(const SweepStore& store, const DecodedChunk& chunk, bool merge,
                      Level2InflatePool* pool) {
  if (!pool || pool->lanes() < 2) return;
  // Below this, the hop to the pool costs more than faulting the pages in.
  constexpr std::size_t kWorthSharing = std::size_t(8) << 20;
  const std::size_t bytes = store.gateBytesToCome(chunk, merge);
  if (bytes < kWorthSharing) return;
  // Pieces of a huge page: the lanes share the work evenly.
  std::vector<std::pair<void*, std::size_t>> pieces;
  for (const auto& [start, size] : claimFreshGatePages(bytes))
    for (std::size_t at = 0; at < size; at += kHugePageBytes)
      pieces.emplace_back(static_cast<char*>(start) + at, std::min(kHugePageBytes, size - at));
  pool->forEachInOrder(
      pieces.size(), [&](std::size_t i) { makeResident(pieces[i].first, pieces[i].second); },
      [](std::size_t) {});
}

// Construct it on the thread that will ingest, since look treats the constructing thread as the
// worker. The count of bytes handed out so far is the baseline for what the worker takes later.
// The store must outlive the forecast.
GatePageForecast::GatePageForecast(const SweepStore& store)
    : _store(store), _worker(std::this_thread::get_id()), _handedOutBefore(gateBytesHandedOut()) {}

std::size_t GatePageForecast::foreseen() const {
  std::lock_guard lock(_mutex);
  return _foreseen;
}

// Reads the moment blocks of one record, adds sweeps not met before to the forecast, and makes a
// few pieces resident on the calling lane. Lanes may call it at once; the shared counters and
// queue are touched only under the lock.
void GatePageForecast::look(std::span<const std::uint8_t> record) noexcept {
  // Pieces a lane makes resident after each record it inflates: the lanes
  // between them keep ahead of the worker without holding back the records.
  constexpr std::size_t kPiecesPerRecord = 2;
  try {
    // The sweeps this record shows, with the bytes of their gate words.
    std::map<SweepKey, std::size_t> shown;
    MomentFilter filter(_store.moments());
    Radial radial;
    MessageWalk walk(record);
    while (auto span = walk.next()) {
      if (!span->complete) break;
      if (span->type != 31) continue;
      radial.moments.clear();
      try {
        // A message that cannot be decoded is skipped alone, so the rest of the record still
        // counts.
        if (!decodeMessage31Into(radial, record, span->bodyOffset, filter)) continue;
      } catch (const std::range_error&) {
        continue;
      }
      for (const MomentBlock& m : radial.moments) {
        const std::size_t bytes = sweepBytes(m.gates, m.wordSize);
        if (bytes >= kRegionGateWords) shown.try_emplace({radial.elevationNumber, m.name}, bytes);
      }
    }
    // Pieces are taken under the lock but made resident after it is released, so lanes do not wait
    // for each other's page faults.
    std::vector<std::pair<void*, std::size_t>> mine;
    {
      std::lock_guard lock(_mutex);
      // The insert runs only for wanted keys and succeeds once per key, so a sweep spread over
      // many records is counted once.
      for (const auto& [key, bytes] : shown)
        if (_store.wanted().contains(key) && _seen.insert(key).second) _foreseen += bytes;
      // The worker's blocks are carved lowest first from the free space: what
      // it has not taken yet of the sweeps foreseen lies at the start of it.
      const std::size_t taken = gateBytesHandedOut() - _handedOutBefore;
      for (const auto& [start, size] :
           claimFreshGatePages(_foreseen > taken ? _foreseen - taken : 0))
        for (std::size_t at = 0; at < size; at += kHugePageBytes)
          _pieces.emplace_back(static_cast<char*>(start) + at, std::min(kHugePageBytes, size - at));
      // The worker leaves its pieces in the queue for the other lanes and goes back to ingesting.
      if (std::this_thread::get_id() == _worker) return;
      while (!_pieces.empty() && mine.size() < kPiecesPerRecord) {
        mine.push_back(_pieces.front());
        _pieces.pop_front();
      }
    }
    for (const auto& [start, size] : mine) makeResident(start, size);
  } catch (...) {
    // Only a forecast: the worker makes the pages resident itself.
  }
}
