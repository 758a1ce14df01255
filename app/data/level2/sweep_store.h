#pragma once
// Per-site sweep store of a decode worker: one 720-bin ring of raw gate words
// per wanted (cut, moment), the volume the chunks belong to, and the cuts the
// volume has shown.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/enum_table.h"
#include "data/level2/archive2.h"
#include "data/level2/page_memory.h"
#include "data/level2/radial.h"
#include "data/level2/vcp.h"

inline constexpr int kSweepBins = 720;  // half-degree azimuth bins

struct SweepKey {
  int cut = 0;
  std::string moment;

  std::string toString() const { return "tilt " + std::to_string(cut) + " " + moment; }
  auto operator<=>(const SweepKey&) const = default;
  bool operator==(const SweepKey&) const = default;
};

using SweepKeys = std::set<SweepKey>;

// Allocates without setting the bytes, so a store that writes every bin of a new
// sweep does not clear it first; big blocks come resident from huge pages.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocateGateWords(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { freeGateWords(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

using GateWords = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

// One moment of one cut. Bin b, gate g lives at (b * gates + g) * bytesPerGate
// of codes; a bin never written or expired holds zeros and no time.
class RadarSweep {
 public:
  RadarSweep(std::string site, std::string moment, int cut, int gates, int firstGate,
             int gateSpacing, int wordSize, double scale, double offset);

  std::string site;
  std::string moment;
  int cut;
  int gates;
  int firstGate;
  int gateSpacing;
  int wordSize;
  double scale;
  double offset;
  GateWords codes;
  std::array<std::optional<OvInstant>, kSweepBins> times{};
  int bytesPerGate;
  double elevation = 0;
  int filled = 0;
  std::optional<RadarConstants> constants;

  // True when at least one bin took the radial; an older radial never
  // overwrites a newer bin.
  bool write(const Radial& radial, const MomentBlock& block);
  // Clears the bins whose time is at or before now - age; gives their count.
  int expire(std::chrono::microseconds age, OvInstant now);
  std::optional<OvInstant> newest() const;

 private:
  friend class SweepStore;
  struct Unset {};
  // Gate words left unset until clearUnwritten(); only a store's ingest uses it.
  RadarSweep(Unset, std::string site, std::string moment, int cut, int gates, int firstGate,
             int gateSpacing, int wordSize, double scale, double offset);
  void clearUnwritten();
  bool _unset = false;
};

// What the store has seen of one cut number in one volume.
struct SeenCut {
  MomentNames moments;
  double elevationSum = 0;
  int radials = 0;
};

// Cut records in the order they were first seen.
using CutRecords = std::vector<std::pair<int, SeenCut>>;

enum class CutState { awaited, confirmed, missed };
inline constexpr std::array<OvEnumName<CutState>, 3> kCutStates{{
    {CutState::awaited, "awaited"},
    {CutState::confirmed, "confirmed"},
    {CutState::missed, "missed"},
}};
constexpr const auto& ovEnumTable(CutState) { return kCutStates; }
static_assert(ovEnumTableInOrder(kCutStates));
std::string toString(CutState s);  // "CutState." + name

struct RadarCut {
  int number = 0;
  std::optional<double> measuredElevation;
  std::optional<double> patternElevation;
  MomentNames moments;
  MomentNames expected;
  CutState state = CutState::awaited;
  std::optional<int> supplementalOf;

  // Measured, else pattern, else 0.
  double elevation() const;
  std::string toString() const;
  bool operator==(const RadarCut&) const = default;
};

std::vector<RadarCut> baseCuts(const std::vector<RadarCut>& cuts);
MomentNames momentsExpectedFrom(const VcpCut& cut);

// The kinds of per-site store a worker can hold (only SweepStore today).
class RadarStore {
 public:
  virtual ~RadarStore() = default;
  virtual const std::string& site() const = 0;
  virtual void want(const SweepKeys& keys) = 0;
  virtual SweepKeys ingest(const DecodedChunk& chunk, bool merge,
                           const std::optional<VolumeCoveragePattern>& pattern) = 0;
  virtual void expire(std::chrono::microseconds age, OvInstant now) = 0;
  virtual void clear() = 0;
  virtual std::vector<RadarCut> availableCuts() const = 0;
  virtual std::vector<int> tilts() const = 0;
  virtual const MomentNames& moments() const = 0;
  virtual std::vector<SweepKey> keys() const = 0;
  virtual std::size_t retainedBytes() const = 0;
  virtual const RadarSweep* sweep(const SweepKey& key) const = 0;
};

class Level2InflatePool;

class SweepStore : public RadarStore {
 public:
  explicit SweepStore(std::string site);

  const std::string& site() const override { return _site; }
  void want(const SweepKeys& keys) override;
  // Live chunks pass merge false, backfilled ones true. Gives the keys whose
  // sweep gained at least one bin.
  SweepKeys ingest(const DecodedChunk& chunk, bool merge,
                   const std::optional<VolumeCoveragePattern>& pattern) override;
  void expire(std::chrono::microseconds age, OvInstant now) override;
  void clear() override;
  std::vector<RadarCut> availableCuts() const override;
  std::vector<int> tilts() const override;
  const MomentNames& moments() const override;  // of the wanted keys
  std::vector<SweepKey> keys() const override;
  std::size_t retainedBytes() const override;
  const RadarSweep* sweep(const SweepKey& key) const override;
  const RadarSweep* operator[](const SweepKey& key) const { return sweep(key); }

  const SweepKeys& wanted() const { return _wanted; }
  const std::vector<std::unique_ptr<RadarSweep>>& sweeps() const { return _sweeps; }
  const std::optional<std::string>& volumeId() const { return _volume.volumeId; }
  const std::optional<RadarConstants>& constants() const { return _volume.constants; }
  const CutRecords& seenCuts() const { return _volume.seenCuts; }
  const CutRecords& previousCuts() const { return _volume.previousCuts; }
  const std::optional<VolumeCoveragePattern>& vcp() const { return _volume.vcp; }
  std::optional<int> finalCut() const { return _volume.finalCut; }
  const std::optional<VolumeCoveragePattern>& finalVcp() const { return _volume.finalVcp; }
  std::optional<OvInstant> volumeTime() const { return _volume.volumeTime; }

  // An ingest in parts, for a chunk whose radials land record by record:
  // beginIngest once, feedIngest with each part's radials in order (adding the
  // keys that gained a bin to `written`), finishIngest once. ingest() is the
  // three in one.
  void beginIngest(const std::optional<VolumeHeader>& header, bool merge,
                   const std::optional<VolumeCoveragePattern>& pattern);
  void feedIngest(std::span<const Radial> radials, bool merge, SweepKeys& written);
  void finishIngest(bool ended, const std::set<int>& elevationNumbers);

  // What an ingest changes besides the sweeps.
  struct VolumeState {
    std::optional<std::string> volumeId;
    std::optional<RadarConstants> constants;
    CutRecords seenCuts;
    CutRecords previousCuts;
    std::optional<VolumeCoveragePattern> vcp;
    std::optional<int> finalCut;
    std::optional<VolumeCoveragePattern> finalVcp;
    std::optional<OvInstant> volumeTime;
  };
  VolumeState volumeState() const;
  // Back to `state`, with no sweeps: for a store that held none when it was taken.
  void rollBack(VolumeState state);

  // About how many bytes of gate words from the shared regions an ingest of
  // `chunk` takes that it does not free first: the wanted sweeps it starts or
  // reshapes, less those a new volume drops. Supplements redirected to their
  // base cut are not counted.
  std::size_t gateBytesToCome(const DecodedChunk& chunk, bool merge) const;
  // Before the pattern is known: at most how many bytes of gate words from the
  // shared regions the wanted sweeps it does not hold yet will take, by the
  // largest sweep each moment can have, and never more than kReadyGateBytes.
  std::size_t gateBytesWanted() const;

 private:
  void adopt(const std::optional<VolumeCoveragePattern>& pattern);
  RadarSweep* findSweep(const SweepKey& key) const;
  void dropSweepsIf(const std::function<bool(const RadarSweep&)>& drop);

  std::string _site;
  SweepKeys _wanted;
  MomentNames _wantedMoments;
  std::vector<std::unique_ptr<RadarSweep>> _sweeps;  // insertion order
  std::map<SweepKey, RadarSweep*> _index;
  VolumeState _volume;
};

// Makes resident, on the lanes of `pool` at once, the fresh pages the ingest of
// `chunk` into `store` is about to take, rather than one page after another on
// the ingesting thread. Changes nothing the store holds; without a pool, a no-op.
void prepareGateWords(const SweepStore& store, const DecodedChunk& chunk, bool merge,
                      Level2InflatePool* pool);

// About the gate words of one whole volume (a dual-polarisation volume of 12
// cuts holds 68 MB): what a watch readies ahead never runs past what its first
// volume fills.
inline constexpr std::size_t kReadyGateBytes = std::size_t(64) << 20;

// Makes resident, a huge page at a time while `idle` holds, the fresh pages the
// wanted sweeps of `store` will take (gateBytesWanted()). A worker runs it as a
// watch attaches, so the first volume's page faults fall in the wait for its
// download rather than in its decode. Gives the bytes it made resident.
std::size_t readyWantedGateWords(const SweepStore& store, const std::function<bool()>& idle);

// The same for a chunk whose records are ingested as they land, made on the
// ingesting worker. look() takes a record's inflated bytes on the pool lane
// that inflated it, while the worker is still busy with the records before it:
// it queues the gate pages of the wanted sweeps that record is the first to
// show, then makes a few queued pieces resident. The worker queues only, as it
// has the records to take in order, so the pages of the next cuts are made
// resident on the other lanes, a piece between records, before it reaches them.
// Only a forecast: a record that starts mid-frame or a supplement's redirected
// sweep leaves the worker pages to make resident itself. Thread-safe; reads
// only what the store wants, which stays put while it ingests.
class GatePageForecast {
 public:
  explicit GatePageForecast(const SweepStore& store);
  void look(std::span<const std::uint8_t> record) noexcept;
  // Gate bytes of the wanted sweeps the records looked at so far show.
  std::size_t foreseen() const;

 private:
  const SweepStore& _store;
  const std::thread::id _worker;
  const std::size_t _handedOutBefore;  // gateBytesHandedOut() when the ingest began
  mutable std::mutex _mutex;
  std::size_t _foreseen = 0;                          // gate bytes of the sweeps queued so far
  SweepKeys _seen;                                    // sweeps whose pages are queued
  std::deque<std::pair<void*, std::size_t>> _pieces;  // claimed, not yet resident
};
