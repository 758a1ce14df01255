#pragma once
// One message 31 radial: its angles, time, radar constants and the moment
// blocks the caller wants, viewing the inflated chunk bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/level2/archive2.h"

// A set of moment names ("REF", "VEL", ...), searchable by string_view.
using MomentNames = std::set<std::string, std::less<>>;

// More gates than any radar sends; a block claiming more is damaged.
inline constexpr int kMaxGates = 4096;

struct MomentBlock {
  std::string name;  // trimmed, e.g. "SW"
  int gates = 0;
  int firstGate = 0;    // metres to the first gate centre
  int gateSpacing = 0;  // metres between gate centres
  int wordSize = 8;     // 8 or 16
  double scale = 0;
  double offset = 0;
  std::span<const std::uint8_t> data;  // gates words, 16-bit ones big-endian
};

// The moment blocks of one radial, in place up to eight (a radar sends seven
// moments at most), so decoding a radial allocates nothing; a damaged radial
// with more spills to the heap.
class MomentBlocks {
 public:
  MomentBlocks() = default;
  MomentBlocks(const MomentBlocks& other);
  MomentBlocks(MomentBlocks&& other) noexcept;
  MomentBlocks& operator=(const MomentBlocks& other);
  MomentBlocks& operator=(MomentBlocks&& other) noexcept;
  ~MomentBlocks();

  MomentBlock* begin() { return _data; }
  MomentBlock* end() { return _data + _size; }
  const MomentBlock* begin() const { return _data; }
  const MomentBlock* end() const { return _data + _size; }
  std::size_t size() const { return _size; }
  bool empty() const { return _size == 0; }
  MomentBlock& operator[](std::size_t i) { return _data[i]; }
  const MomentBlock& operator[](std::size_t i) const { return _data[i]; }
  void push_back(MomentBlock block);
  void clear();

 private:
  static constexpr std::size_t kInPlace = 8;
  bool inPlace() const { return _data == reinterpret_cast<const MomentBlock*>(_place); }

  alignas(MomentBlock) unsigned char _place[kInPlace * sizeof(MomentBlock)];
  MomentBlock* _data = reinterpret_cast<MomentBlock*>(_place);
  std::size_t _size = 0;
  std::size_t _capacity = kInPlace;
};

struct RadarConstants {
  double latitude = 0;
  double longitude = 0;
  int siteHeight = 0;      // metres above sea level
  int feedhornHeight = 0;  // metres above the site
  double nyquist = 0;      // m/s, 0 without a radial block
  bool operator==(const RadarConstants&) const = default;
};

struct Radial {
  double azimuth = 0;
  double elevation = 0;
  int elevationNumber = 0;
  double spacing = 1.0;  // degrees: 0.5 or 1.0
  OvInstant time;
  MomentBlocks moments;  // block order, one per name
  std::optional<RadarConstants> constants;

  const MomentBlock* moment(std::string_view name) const;
};

// Which moment blocks a decode keeps, by their raw three-byte names. Each name
// is looked up in the set once and remembered, as a chunk repeats a few names
// on every radial.
class MomentFilter {
 public:
  explicit MomentFilter(const MomentNames& wanted) : _wanted(wanted) {}
  bool wants(const std::uint8_t* rawName);

 private:
  const MomentNames& _wanted;
  std::uint32_t _names[16] = {};
  bool _answers[16] = {};
  int _count = 0;
};

// Decodes the message 31 whose body starts at bodyOffset. Gives none for
// short or odd data; throws std::range_error only for an impossible date.
std::optional<Radial> decodeMessage31(std::span<const std::uint8_t> buffer, std::size_t bodyOffset,
                                      const MomentNames& wanted);
std::optional<Radial> decodeMessage31(std::span<const std::uint8_t> buffer, std::size_t bodyOffset,
                                      MomentFilter& wanted);
// The same into a fresh radial in place (a chunk's list); false where the
// above gives none, with r left partly set. With `reach`, raises it to the end
// of the furthest bytes the answer depended on: a longer buffer that agrees
// before there gives the same answer.
bool decodeMessage31Into(Radial& r, std::span<const std::uint8_t> buffer, std::size_t bodyOffset,
                         MomentFilter& wanted, std::uint64_t* reach = nullptr);

// The value of a raw gate word: none for codes 0 (below threshold) and 1
// (range folded) and for a zero scale.
std::optional<double> momentValue(unsigned code, double scale, double offset);
