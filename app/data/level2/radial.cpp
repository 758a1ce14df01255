/*
 * Decodes one radial from the raw bytes of a message: fixed header fields first, then a table of
 * offsets to the volume, radial and moment blocks. Each read is preceded by a bounds check against
 * the buffer, and a damaged moment block is skipped while a damaged header rejects the radial. A
 * filter decides which moments are kept, remembering its answers by raw name. Kept moments go into
 * a small container that holds its first few elements inside itself and moves to the heap when it
 * outgrows them.
 */
#include "data/level2/radial.h"

#include <cmath>
#include <new>
#include <utility>

#include "data/level2/big_endian.h"

namespace {

// Reads exactly three bytes: "SW " becomes "SW", and three blanks give an empty name.
std::string trimmedName(const std::uint8_t* p) {
  std::size_t begin = 0, end = 3;
  while (begin < end && p[begin] == ' ') ++begin;
  while (end > begin && p[end - 1] == ' ') --end;
  return std::string(reinterpret_cast<const char*>(p + begin), end - begin);
}

}  // namespace

MomentBlocks::MomentBlocks(const MomentBlocks& other) {
  for (const MomentBlock& m : other) push_back(m);
}

MomentBlocks::MomentBlocks(MomentBlocks&& other) noexcept {
  // Elements stored inside the other object cannot be taken over by pointer, so they are moved one
  // by one. A heap block is taken whole, and the other object is pointed back at its own storage
  // so its destructor does not free that block.
  if (other.inPlace()) {
    for (MomentBlock& m : other) push_back(std::move(m));
    other.clear();
    return;
  }
  _data = std::exchange(other._data, reinterpret_cast<MomentBlock*>(other._place));
  _size = std::exchange(other._size, 0);
  _capacity = std::exchange(other._capacity, kInPlace);
}

MomentBlocks& MomentBlocks::operator=(const MomentBlocks& other) {
  if (this != &other) {
    // Clearing keeps the capacity, so a heap block from earlier use is filled again.
    clear();
    for (const MomentBlock& m : other) push_back(m);
  }
  return *this;
}

MomentBlocks& MomentBlocks::operator=(MomentBlocks&& other) noexcept {
  if (this != &other) {
    // Rebuilding in place relies on the move constructor not throwing, since the old object is
    // already destroyed. The self-check above keeps it from moving out of itself.
    this->~MomentBlocks();
    new (this) MomentBlocks(std::move(other));
  }
  return *this;
}

MomentBlocks::~MomentBlocks() {
  clear();
  if (!inPlace()) ::operator delete(_data, std::align_val_t(alignof(MomentBlock)));
}

void MomentBlocks::clear() {
  for (MomentBlock& m : *this) m.~MomentBlock();
  _size = 0;
}

// The block comes by value, so adding an element of this same container still works when growing
// moves the old elements away.
void MomentBlocks::push_back(MomentBlock block) {
  if (_size == _capacity) {
    const std::size_t capacity = _capacity * 2;
    auto* grown = static_cast<MomentBlock*>(
        ::operator new(capacity * sizeof(MomentBlock), std::align_val_t(alignof(MomentBlock))));
    for (std::size_t i = 0; i < _size; ++i) {
      new (grown + i) MomentBlock(std::move(_data[i]));
      _data[i].~MomentBlock();
    }
    if (!inPlace()) ::operator delete(_data, std::align_val_t(alignof(MomentBlock)));
    _data = grown;
    _capacity = capacity;
  }
  new (_data + _size) MomentBlock(std::move(block));
  ++_size;
}

// The pointer is into `moments` and is invalid once that container grows, is cleared or is moved.
const MomentBlock* Radial::moment(std::string_view name) const {
  for (const MomentBlock& m : moments)
    if (m.name == name) return &m;
  return nullptr;
}

bool MomentFilter::wants(const std::uint8_t* raw) {
  // The three raw bytes packed into one integer, so a repeated name costs an integer compare
  // instead of a string and a set lookup. Once 16 names are remembered, further ones are still
  // answered, through the set each time.
  const std::uint32_t key =
      std::uint32_t(raw[0]) | std::uint32_t(raw[1]) << 8 | std::uint32_t(raw[2]) << 16;
  for (int i = 0; i < _count; ++i)
    if (_names[i] == key) return _answers[i];
  const bool wanted = _wanted.contains(trimmedName(raw));
  if (_count < 16) {
    _names[_count] = key;
    _answers[_count] = wanted;
    ++_count;
  }
  return wanted;
}

// The filter lives for this call only; pass one filter to the other overload to keep its answers
// from radial to radial.
std::optional<Radial> decodeMessage31(std::span<const std::uint8_t> buffer, std::size_t bodyOffset,
                                      const MomentNames& wanted) {
  MomentFilter filter(wanted);
  return decodeMessage31(buffer, bodyOffset, filter);
}

// On false, `r` may be partly written. Its moments are not cleared here, so it must come in
// without any: leftovers would be kept and would satisfy the check for an empty result.
bool decodeMessage31Into(Radial& r, std::span<const std::uint8_t> buffer, std::size_t bodyOffset,
                         MomentFilter& wanted, std::uint64_t* reach) {
  // All arithmetic in 64 bits: pointers are 32-bit and the buffer may be large.
  const std::uint64_t L = buffer.size();
  const std::uint64_t B = bodyOffset;
  // Whether the buffer holds [.., end); notes the furthest end asked about.
  auto within = [&](std::uint64_t end) {
    // Recorded even when the check fails, so the caller can learn how far the data would have had
    // to extend. It is only ever raised; the caller sets the starting value.
    if (reach && end > *reach) *reach = end;
    return end <= L;
  };
  if (B > L || !within(B + 32)) return false;
  const std::uint8_t* body = buffer.data() + B;
  r.azimuth = be::f32(body + 12);
  r.spacing = body[20] == 1 ? 0.5 : 1.0;
  r.elevationNumber = body[22];
  r.elevation = be::f32(body + 24);
  // Angles feed bin arithmetic later; a NaN or infinity there has no meaning.
  if (!std::isfinite(r.azimuth) || !std::isfinite(r.elevation)) return false;
  const std::uint64_t count = be::u16(body + 30);
  if (count == 0 || count > 32 || !within(B + 32 + 4 * count)) return false;

  bool haveVolume = false;
  RadarConstants constants;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Block offsets count from the message body, not from the start of the buffer. An offset
    // pointing past the end drops that block alone.
    const std::uint64_t S = B + be::u32(body + 32 + 4 * i);
    if (!within(S + 28)) continue;
    const std::uint8_t* block = buffer.data() + S;
    const char type = static_cast<char>(block[0]);
    if (type == 'R') {
      if (block[1] == 'V' && block[2] == 'O' && block[3] == 'L' && within(S + 42)) {
        // The negated comparisons below also reject NaN, which would pass a plain "greater than"
        // test.
        constants.latitude = be::f32(block + 8);
        constants.longitude = be::f32(block + 12);
        // The radar's position places every pixel of a render: a radial that
        // puts it nowhere on Earth is damaged, like one without angles.
        if (!(std::abs(constants.latitude) <= 90) || !(std::abs(constants.longitude) <= 360))
          return false;
        constants.siteHeight = be::s16(block + 16);
        constants.feedhornHeight = be::u16(block + 18);
        haveVolume = true;
      } else if (block[1] == 'R' && block[2] == 'A' && block[3] == 'D' && within(S + 20)) {
        // Stored in hundredths: 2650 becomes 26.5.
        constants.nyquist = be::u16(block + 16) / 100.0;
      }
    } else if (type == 'D') {
      // Asked before the gate data is bounds-checked, so an unwanted moment neither needs its
      // gates in the buffer nor raises `reach` beyond its header.
      if (!wanted.wants(block + 1)) continue;
      const int gates = be::u16(block + 8);
      const int wordSize = block[19];
      if (gates == 0 || gates > kMaxGates || (wordSize != 8 && wordSize != 16)) continue;
      // For example, 1200 gates of 16 bits take 2400 bytes, starting after the 28-byte block
      // header.
      const std::uint64_t bytes = std::uint64_t(gates) * (wordSize / 8);
      if (!within(S + 28 + bytes)) continue;
      MomentBlock m;
      m.name = trimmedName(block + 1);
      m.gates = gates;
      m.firstGate = be::s16(block + 10);
      m.gateSpacing = be::s16(block + 12);
      m.wordSize = wordSize;
      m.scale = be::f32(block + 20);
      m.offset = be::f32(block + 24);
      m.data = buffer.subspan(static_cast<std::size_t>(S + 28), static_cast<std::size_t>(bytes));
      // When a name occurs twice the later block wins, in the position of the first.
      bool replaced = false;
      for (MomentBlock& existing : r.moments) {
        if (existing.name == m.name) {
          existing = std::move(m);
          replaced = true;
          break;
        }
      }
      if (!replaced) r.moments.push_back(std::move(m));
    }
  }
  if (r.moments.empty()) return false;
  r.time = julianToUtc(be::u16(body + 8), be::u32(body + 4));
  // Constants are kept only if a volume block was found; a Nyquist value without one is dropped.
  // They are gathered aside first, so the order of the two blocks does not matter.
  if (haveVolume) r.constants = constants;
  return true;
}

std::optional<Radial> decodeMessage31(std::span<const std::uint8_t> buffer, std::size_t bodyOffset,
                                      MomentFilter& wanted) {
  Radial r;
  if (!decodeMessage31Into(r, buffer, bodyOffset, wanted)) return std::nullopt;
  return r;
}

// Codes 0 and 1 carry no value, matching the colour tables, which start at 2. With scale 2 and
// offset 66, code 106 gives 20 and code 2 gives -32.
std::optional<double> momentValue(unsigned code, double scale, double offset) {
  if (code <= 1 || scale == 0) return std::nullopt;
  return (code - offset) / scale;
}
