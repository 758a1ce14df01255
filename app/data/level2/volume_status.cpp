/*
 * Grades a radar volume from the sweeps in a store and the chunk numbers seen so far, and packs
 * the result as JSON. VolumeTracker::note gathers chunk numbers and the closing chunk; assess
 * hands them with the store to assessVolume, which sorts the cuts into lists and picks one grade
 * from them. waitingOn and describe turn the grade and lists into readable text.
 * encodeVolumeStatus and decodeVolumeStatus share one fixed slot order and must change together.
 */
#include "data/level2/volume_status.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Must match both the push_back calls in encodeVolumeStatus and the indexes 0 to 17 in
// decodeVolumeStatus; a field added to one alone breaks decoding.
constexpr std::size_t kSlots = 18;
// Below this share of 720 bins a flown cut counts as thin.
constexpr double kThinFraction = 0.95;
// An awaited cut this far below the highest flown elevation will not come.
constexpr double kPassedElevation = 0.1;
constexpr int kMaxChunkNumber = 65535;

std::string cutList(const std::vector<int>& cuts) {
  if (cuts.empty()) return "nothing";
  std::string s = "cuts ";
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(cuts[i]);
  }
  return s;
}

std::vector<int> sortedUnion(std::initializer_list<const std::vector<int>*> lists) {
  std::set<int> all;
  for (const auto* l : lists) all.insert(l->begin(), l->end());
  return {all.begin(), all.end()};
}

// Sends the raw tick count. readTime takes that number as microseconds, so a round trip holds only
// while OvInstant ticks in microseconds.
nlohmann::json timeForm(const std::optional<OvInstant>& t) {
  if (!t) return nullptr;
  return t->time_since_epoch().count();
}

nlohmann::json optionalInt(const std::optional<int>& v) {
  if (!v) return nullptr;
  return *v;
}

[[noreturn]] void typeError(std::size_t slot, const char* wanted) {
  throw VolumeStatusTypeError("volume status slot " + std::to_string(slot) + " is not " + wanted);
}

std::int64_t readInt(const nlohmann::json& v, std::size_t slot) {
  if (!v.is_number_integer()) typeError(slot, "an integer");
  return v.get<std::int64_t>();
}

// The range is checked on the 64-bit value before the cast, which could not hold 2147483648.
int readInt32(const nlohmann::json& v, std::size_t slot) {
  const std::int64_t n = readInt(v, slot);
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
    typeError(slot, "a 32-bit integer");
  return static_cast<int>(n);
}

std::optional<std::string> readOptionalText(const nlohmann::json& v, std::size_t slot) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) typeError(slot, "a text or null");
  return v.get<std::string>();
}

OvInstant readTime(const nlohmann::json& v, std::size_t slot) {
  return OvInstant(std::chrono::microseconds(readInt(v, slot)));
}

std::optional<OvInstant> readOptionalTime(const nlohmann::json& v, std::size_t slot) {
  if (v.is_null()) return std::nullopt;
  return readTime(v, slot);
}

std::optional<int> readOptionalInt(const nlohmann::json& v, std::size_t slot) {
  if (v.is_null()) return std::nullopt;
  return readInt32(v, slot);
}

std::vector<int> readIntList(const nlohmann::json& v, std::size_t slot) {
  if (!v.is_array()) typeError(slot, "a list of integers");
  std::vector<int> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(readInt32(item, slot));
  return out;
}

const char* jsonTypeName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "Null";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "int";
    case nlohmann::json::value_t::number_float:
      return "double";
    case nlohmann::json::value_t::string:
      return "String";
    case nlohmann::json::value_t::object:
      return "Map";
    case nlohmann::json::value_t::binary:
      return "Uint8List";
    default:
      return "List";
  }
}

}  // namespace

std::string toString(VolumeCompleteness c) { return "VolumeCompleteness." + std::string(name(c)); }

// A gapped volume leaves its pending cuts out, while a filling one adds them. assessVolume grades
// a volume filling only when no cut is missed or thin, so for its results the filling union equals
// the pending list.
std::vector<int> VolumeStatus::waitingOn() const {
  switch (completeness) {
    case VolumeCompleteness::filling:
      return sortedUnion({&missedCuts, &thinCuts, &pendingCuts});
    case VolumeCompleteness::gapped:
      return sortedUnion({&missedCuts, &thinCuts});
    default:
      return {};
  }
}

std::string VolumeStatus::describe() const {
  const std::string confirmed = std::to_string(confirmedCuts.size());
  const std::string cuts = std::to_string(cutCount);
  switch (completeness) {
    case VolumeCompleteness::allCutsFlown:
      return "whole volume, all " + cuts + " cuts flown";
    case VolumeCompleteness::endedEarly:
      return "whole volume, ended early after " + confirmed + " of " + cuts +
             " cuts (nothing aloft)";
    case VolumeCompleteness::filling:
      return "filling, " + confirmed + " of " + cuts + " cuts, waiting on " + cutList(waitingOn());
    case VolumeCompleteness::gapped: {
      std::string s = "incomplete, missing " + cutList(waitingOn());
      if (!lostChunks.empty()) s += ", " + std::to_string(lostChunks.size()) + " chunks lost";
      return s;
    }
    case VolumeCompleteness::unknownPattern:
      return "pattern unknown, " + confirmed + " cuts seen, no start chunk";
  }
  return {};
}

std::string VolumeStatus::toString() const {
  return "VolumeStatus(" + site + " v" + volumeId.value_or("?") + ", " +
         std::string(name(completeness)) + ", " + describe() + ")";
}

nlohmann::json encodeVolumeStatus(const VolumeStatus& s) {
  nlohmann::json form = nlohmann::json::array();
  form.push_back(s.site);
  form.push_back(s.volumeId ? nlohmann::json(*s.volumeId) : nlohmann::json(nullptr));
  form.push_back(timeForm(s.volumeTime));
  // The grade travels as its position in the enum, so reordering the enumerators changes the
  // meaning of forms already encoded.
  form.push_back(static_cast<int>(s.completeness));
  form.push_back(s.assessedAt.time_since_epoch().count());
  form.push_back(optionalInt(s.vcpNumber));
  form.push_back(s.cutCount);
  form.push_back(s.confirmedCuts);
  form.push_back(s.missedCuts);
  form.push_back(s.pendingCuts);
  form.push_back(s.unwantedCuts);
  form.push_back(s.thinCuts);
  form.push_back(s.supplementalCuts);
  form.push_back(s.lostChunks);
  form.push_back(s.ended);
  form.push_back(optionalInt(s.oldestCut));
  form.push_back(timeForm(s.oldestAt));
  form.push_back(timeForm(s.newestAt));
  return form;
}

// The shape is checked first, so the indexing below stays inside the array. Any bad slot throws,
// so no half-filled status gets out.
VolumeStatus decodeVolumeStatus(const nlohmann::json& form) {
  if (!form.is_array() || form.size() != kSlots) {
    throw VolumeStatusFormatError(
        "a volume status is " + std::to_string(kSlots) + " slots, got " +
        (form.is_array() ? std::to_string(form.size()) : std::string(jsonTypeName(form))));
  }
  VolumeStatus s;
  if (!form[0].is_string()) typeError(0, "a text");
  s.site = form[0].get<std::string>();
  s.volumeId = readOptionalText(form[1], 1);
  s.volumeTime = readOptionalTime(form[2], 2);
  const std::int64_t grade = readInt(form[3], 3);
  if (grade < 0 || grade >= std::int64_t(kVolumeCompletenesses.size()))
    typeError(3, "a completeness index");
  s.completeness = static_cast<VolumeCompleteness>(grade);
  s.assessedAt = readTime(form[4], 4);
  s.vcpNumber = readOptionalInt(form[5], 5);
  s.cutCount = readInt32(form[6], 6);
  s.confirmedCuts = readIntList(form[7], 7);
  s.missedCuts = readIntList(form[8], 8);
  s.pendingCuts = readIntList(form[9], 9);
  s.unwantedCuts = readIntList(form[10], 10);
  s.thinCuts = readIntList(form[11], 11);
  s.supplementalCuts = readIntList(form[12], 12);
  s.lostChunks = readIntList(form[13], 13);
  if (!form[14].is_boolean()) typeError(14, "a bool");
  s.ended = form[14].get<bool>();
  s.oldestCut = readOptionalInt(form[15], 15);
  s.oldestAt = readOptionalTime(form[16], 16);
  s.newestAt = readOptionalTime(form[17], 17);
  return s;
}

// Rewrites an optional sign and digits as a plain number: " 007 " becomes "7", "+5" becomes "5"
// and "-0" becomes "0". Texts such as "A01", and digit runs too long for 64 bits, come back merely
// trimmed.
std::string normaliseVolumeId(std::string_view id) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!id.empty() && blank(id.front())) id.remove_prefix(1);
  while (!id.empty() && blank(id.back())) id.remove_suffix(1);
  std::string_view digits = id;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(id);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::string(id);
  if (id.front() == '-') value = -value;
  return std::to_string(value);
}

// Runs in passes whose order matters: confirmed cuts are collected first, because highest and top
// decide below whether an unconfirmed cut was passed over or is still to come. The grade comes
// last, from the finished lists.
VolumeStatus assessVolume(const SweepStore& store, bool ended, std::optional<int> finalChunk,
                          const std::set<int>& chunks, OvInstant now) {
  VolumeStatus s;
  s.assessedAt = now;
  s.site = store.site();
  s.volumeId = store.volumeId();
  s.volumeTime = store.volumeTime();
  s.ended = ended;
  if (const auto& vcp = store.vcp()) {
    s.vcpNumber = vcp->number;
    s.cutCount = static_cast<int>(vcp->cuts.size());
  }

  const std::vector<RadarCut> cuts = store.availableCuts();
  const MomentNames wanted = store.moments();
  // Keeps the worst sweep of a cut: fills of 0.99 and 0.90 leave 0.90, so one poor sweep can make
  // the cut thin.
  std::map<int, double> smallestFill;
  for (const auto& sweep : store.sweeps()) {
    const double fraction = double(sweep->filled) / kSweepBins;
    auto [it, fresh] = smallestFill.emplace(sweep->cut, fraction);
    if (!fresh) it->second = std::min(it->second, fraction);
  }

  // With no confirmed cut, highest stays 0 and top stays infinite, so a wanted cut numbered 1 or
  // more goes to pending and not to missed.
  int highest = 0;
  double top = -std::numeric_limits<double>::infinity();
  for (const RadarCut& c : cuts) {
    if (c.state != CutState::confirmed) continue;
    s.confirmedCuts.push_back(c.number);
    highest = std::max(highest, c.number);
    top = std::max(top, c.elevation());
  }
  std::sort(s.confirmedCuts.begin(), s.confirmedCuts.end());

  for (const RadarCut& c : cuts) {
    if (c.supplementalOf) s.supplementalCuts.push_back(c.number);
    if (c.state == CutState::confirmed) {
      // The highest confirmed cut may still be filling, so it is spared until the volume ends.
      // With cuts 1 to 5 confirmed and not ended, cut 4 at 0.50 is thin and cut 5 at 0.50 is not.
      auto fill = smallestFill.find(c.number);
      if ((ended || c.number < highest) && fill != smallestFill.end() &&
          fill->second < kThinFraction)
        s.thinCuts.push_back(c.number);
      continue;
    }
    // An empty list on either side sets no limit, so the cut counts as wanted; otherwise one
    // shared moment is enough.
    const bool sharesWanted = wanted.empty() || c.expected.empty() ||
                              std::any_of(c.expected.begin(), c.expected.end(),
                                          [&](const std::string& m) { return wanted.contains(m); });
    if (!sharesWanted) {
      s.unwantedCuts.push_back(c.number);
    } else if (c.number < highest || (c.patternElevation && std::isfinite(top) &&
                                      *c.patternElevation <= top - kPassedElevation)) {
      // Passed by number or by angle. With cut 5 the highest confirmed, cut 3 is missed; with top
      // at 19.5, a later cut planned at 10.0 is missed too, while one planned at 19.45 is still
      // pending.
      s.missedCuts.push_back(c.number);
    } else {
      s.pendingCuts.push_back(c.number);
    }
  }
  for (auto* list :
       {&s.missedCuts, &s.pendingCuts, &s.unwantedCuts, &s.supplementalCuts, &s.thinCuts})
    std::sort(list->begin(), list->end());

  if (!chunks.empty()) {
    // Chunk numbers come from outside; a volume has a few hundred at most, so
    // an absurd one must not make the list absurd.
    const int last = std::min(finalChunk ? *finalChunk : *chunks.rbegin(), kMaxChunkNumber);
    // Chunks {1, 2, 5} with no closing chunk lose 3 and 4, since the count stops at the highest
    // number seen; if chunk 7 then closes the volume, 6 is lost as well.
    for (int n = 1; n <= last; ++n)
      if (!chunks.contains(n)) s.lostChunks.push_back(n);
  }

  for (const auto& sweep : store.sweeps()) {
    for (const auto& t : sweep->times) {
      if (!t) continue;
      if (!s.oldestAt || *t < *s.oldestAt) {
        s.oldestAt = t;
        s.oldestCut = sweep->cut;
      }
      if (!s.newestAt || *t > *s.newestAt) s.newestAt = t;
    }
  }

  // The order of these tests is the ranking. A missing pattern outranks even known lost chunks,
  // and a gap outranks completeness, so a volume with all cuts flown and one lost chunk is gapped.
  if (!store.vcp()) {
    s.completeness = VolumeCompleteness::unknownPattern;
  } else if (!s.missedCuts.empty() || !s.thinCuts.empty() || !s.lostChunks.empty()) {
    s.completeness = VolumeCompleteness::gapped;
  } else if (!s.confirmedCuts.empty() && s.pendingCuts.empty()) {
    s.completeness = VolumeCompleteness::allCutsFlown;
  } else if (ended) {
    // Cuts are still pending here, or none was confirmed. Two confirmed cuts are the least that
    // counts as ending early; with 0 or 1 the volume is gapped.
    s.completeness =
        s.confirmedCuts.size() < 2 ? VolumeCompleteness::gapped : VolumeCompleteness::endedEarly;
  } else {
    s.completeness = VolumeCompleteness::filling;
  }
  return s;
}

void VolumeTracker::reset() {
  _volumeId.reset();
  _volumeTime.reset();
  _finalChunk.reset();
  _chunks.clear();
}

// A changed id must clear the old state before the chunk goes in, or the new volume would inherit
// numbers that hide its losses. A call without an id counts towards the current volume.
void VolumeTracker::note(bool ended, int chunk, std::optional<OvInstant> volumeTime,
                         const std::optional<std::string>& volumeId) {
  if (volumeId) {
    std::string id = normaliseVolumeId(*volumeId);
    // An unset _volumeId differs from any id, so the first id also clears chunks noted before it.
    // Both sides are normalised, so "001" after "1" is no change.
    if (id != _volumeId) {
      reset();
      _volumeId = std::move(id);
    }
  }
  // The first time and the first closing chunk stand until the next reset.
  if (volumeTime && !_volumeTime) _volumeTime = volumeTime;
  _chunks.insert(chunk);
  if (ended && !_finalChunk) _finalChunk = chunk;
}

// The volume counts as ended once a closing chunk was noted, even if earlier chunks are absent. Id
// and time in the status come from the store, not from this tracker.
VolumeStatus VolumeTracker::assess(const SweepStore& store, OvInstant now) const {
  return assessVolume(store, _finalChunk.has_value(), _finalChunk, _chunks, now);
}
