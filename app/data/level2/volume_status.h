#pragma once
// Grading of a site's current volume (has every cut of the pattern been
// flown, did it end early, are cuts or chunks missing) and the tracker of the
// volume's chunk numbers.

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_table.h"
#include "data/level2/archive2.h"
#include "data/level2/sweep_store.h"

enum class VolumeCompleteness { allCutsFlown, endedEarly, filling, gapped, unknownPattern };
inline constexpr std::array<OvEnumName<VolumeCompleteness>, 5> kVolumeCompletenesses{{
    {VolumeCompleteness::allCutsFlown, "allCutsFlown"},
    {VolumeCompleteness::endedEarly, "endedEarly"},
    {VolumeCompleteness::filling, "filling"},
    {VolumeCompleteness::gapped, "gapped"},
    {VolumeCompleteness::unknownPattern, "unknownPattern"},
}};
constexpr const auto& ovEnumTable(VolumeCompleteness) { return kVolumeCompletenesses; }
static_assert(ovEnumTableInOrder(kVolumeCompletenesses));
std::string toString(VolumeCompleteness c);  // "VolumeCompleteness." + name

struct VolumeStatus {
  std::string site;
  std::optional<std::string> volumeId;
  std::optional<OvInstant> volumeTime;
  VolumeCompleteness completeness = VolumeCompleteness::unknownPattern;
  OvInstant assessedAt;
  std::optional<int> vcpNumber;
  int cutCount = 0;
  std::vector<int> confirmedCuts;
  std::vector<int> missedCuts;
  std::vector<int> pendingCuts;
  std::vector<int> unwantedCuts;
  std::vector<int> supplementalCuts;
  std::vector<int> thinCuts;
  std::vector<int> lostChunks;
  bool ended = false;
  std::optional<int> oldestCut;
  std::optional<OvInstant> oldestAt;
  std::optional<OvInstant> newestAt;

  // The cuts the volume still waits for.
  std::vector<int> waitingOn() const;
  std::string describe() const;
  std::string toString() const;
  bool operator==(const VolumeStatus&) const = default;
};

// A message form that is not a list of 18 slots.
class VolumeStatusFormatError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A slot of the wrong type.
class VolumeStatusTypeError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The 18-slot list that carries a status between threads.
nlohmann::json encodeVolumeStatus(const VolumeStatus& status);
VolumeStatus decodeVolumeStatus(const nlohmann::json& form);

// "001" and " 1 " both read "1"; other texts only lose surrounding blanks.
std::string normaliseVolumeId(std::string_view id);

VolumeStatus assessVolume(const SweepStore& store, bool ended, std::optional<int> finalChunk,
                          const std::set<int>& chunks, OvInstant now);

// Follows the chunk numbers of one site's volume so lost chunks can be named.
class VolumeTracker {
 public:
  void reset();
  void note(bool ended, int chunk, std::optional<OvInstant> volumeTime,
            const std::optional<std::string>& volumeId);
  VolumeStatus assess(const SweepStore& store, OvInstant now) const;

  const std::optional<std::string>& volumeId() const { return _volumeId; }
  std::optional<OvInstant> volumeTime() const { return _volumeTime; }
  std::optional<int> finalChunk() const { return _finalChunk; }
  const std::set<int>& chunks() const { return _chunks; }

 private:
  std::optional<std::string> _volumeId;
  std::optional<OvInstant> _volumeTime;
  std::optional<int> _finalChunk;
  std::set<int> _chunks;
};
