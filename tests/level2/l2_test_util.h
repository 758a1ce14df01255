/*
 * Builds Level II test input from the bottom up and reads fixture files. The put helpers write
 * big-endian values into a buffer that already has room, the frame builders use them to lay out
 * messages at fixed offsets, and buildChunk compresses plain bytes into length-prefixed records
 * behind an optional header. Nothing here checks offsets or string lengths, so callers must pass
 * buffers and names of the size each helper copies. File and compression failures throw
 * std::runtime_error.
 */
#pragma once
// Builders for Level II test inputs: fixture files, bzip2 records, chunks and
// message frames. Free of Qt so the sanitizer build can use it too.

#include <bzlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFixtureBytes(const std::string& relative) {
  std::ifstream in(std::string(ORVANTA_FIXTURES) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + relative);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  const std::uint8_t word[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                                std::uint8_t(v)};
  std::copy(word, word + 4, b.begin() + std::ptrdiff_t(at));
}
// Reads four bytes without a bounds check, so a caller walking a file must first see that at least
// four are left.
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline void putFloat(Bytes& b, std::size_t at, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(b, at, u);
}
// A negative value is stored in two's complement: -5 becomes FF FF FF FB, which a reader gets back
// by casting to a signed 32-bit value.
inline void append32(Bytes& b, std::int32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, static_cast<std::uint32_t>(v));
}
inline void appendBytes(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

inline Bytes bzip(const Bytes& plain, int blockSize = 9) {
  // Room for input that does not shrink: 1000 plain bytes get 1000 + 10 + 600 = 1610. Without the
  // constant, very short inputs would not fit, since bzip2 adds its own framing.
  unsigned len = static_cast<unsigned>(plain.size() + plain.size() / 100 + 600);
  Bytes out(len);
  // `len` goes in as the capacity and comes back as the compressed size, which is why the buffer
  // is cut to it afterwards.
  int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                                    const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                                    static_cast<unsigned>(plain.size()), blockSize, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compress failed");
  out.resize(len);
  return out;
}

// The copies take three bytes of `volumeId` and four of `icao` whatever their length, so shorter
// strings would be read past their end.
inline Bytes volumeHeaderBytes(const std::string& volumeId = "001",
                               const std::string& icao = "KTST", std::int32_t days = 20000,
                               std::int32_t ms = 3600000) {
  Bytes h(24, 0);
  std::memcpy(h.data(), "AR2V0006.", 9);
  std::memcpy(h.data() + 9, volumeId.data(), 3);
  put32(h, 12, static_cast<std::uint32_t>(days));
  put32(h, 16, static_cast<std::uint32_t>(ms));
  std::memcpy(h.data() + 20, icao.data(), 4);
  return h;
}

// A chunk of records: each entry's bytes are bzip2-compressed behind a length,
// negated when `last` is set.
struct RecordSpec {
  Bytes plain;
  bool last = false;
};
inline Bytes buildChunk(const std::vector<RecordSpec>& records, const Bytes& header = {}) {
  Bytes chunk = header;
  for (const RecordSpec& r : records) {
    Bytes z = bzip(r.plain);
    append32(chunk, r.last ? -std::int32_t(z.size()) : std::int32_t(z.size()));
    appendBytes(chunk, z);
  }
  return chunk;
}

// A 2432-byte legacy frame of the given type.
inline Bytes legacyFrame(int type) {
  Bytes f(2432, 0);
  f[15] = std::uint8_t(type);
  return f;
}

struct Cut5 {
  unsigned angleCode;
  int waveformCode;
  bool dualPol = false;
};
// A negative angle wraps by a full turn before scaling: 0.5 degrees gives 91, and -1 becomes 359
// and gives 65354.
inline unsigned angleCode(double degrees) {
  return static_cast<unsigned>(
      std::lround((degrees < 0 ? degrees + 360 : degrees) / 0.0054931640625));
}
// Message 5 frame; sizeHalfwords 0 means "just big enough".
inline Bytes message5Frame(int pattern, const std::vector<Cut5>& cuts, unsigned sizeHalfwords = 0) {
  Bytes f = legacyFrame(5);
  const std::size_t B = 28;
  // Size in halfwords of a 22-byte head and 46 bytes per cut: two cuts take 114 bytes, so 57.
  const unsigned need = static_cast<unsigned>((22 + 46 * cuts.size() + 1) / 2);
  put16(f, B, sizeHalfwords ? sizeHalfwords : need);
  put16(f, B + 4, static_cast<unsigned>(pattern));
  put16(f, B + 6, static_cast<unsigned>(cuts.size()));
  // Cuts past the frame's end are left out though the count written above still includes them; 51
  // fit in 2432 bytes.
  for (std::size_t i = 0; i < cuts.size() && B + 22 + 46 * (i + 1) <= f.size(); ++i) {
    const std::size_t c = B + 22 + 46 * i;
    put16(f, c, cuts[i].angleCode);
    f[c + 3] = std::uint8_t(cuts[i].waveformCode);
    f[c + 4] = cuts[i].dualPol ? 0x08 : 0;
  }
  return f;
}

struct Block31 {
  std::string name;  // 3 characters, e.g. "REF" or "SW "
  int gates = 10;
  int wordSize = 8;
  char type = 'D';
  int firstGate = 2125;
  int gateSpacing = 250;
  float scale = 2;
  float offset = 66;
};
struct Radial31 {
  float azimuth = 10.25f;
  float elevation = 0.5f;
  int elevationNumber = 1;
  int spacingCode = 1;
  std::uint16_t julian = 19000;
  std::uint32_t ms = 1000;
  float latitude = 41.6f;
  float longitude = -88.08f;
  std::vector<Block31> blocks;
  bool volumeBlock = true;
  bool radialBlock = true;
};

// A message 31 frame with the volume and radial blocks first, then the moment
// blocks; gate words are 1, 2, 3, ...
inline Bytes message31Frame(const Radial31& r) {
  std::vector<Bytes> blocks;
  if (r.volumeBlock) {
    Bytes v(44, 0);
    std::memcpy(v.data(), "RVOL", 4);
    putFloat(v, 8, r.latitude);
    putFloat(v, 12, r.longitude);
    put16(v, 16, 202);
    put16(v, 18, 20);
    blocks.push_back(v);
  }
  if (r.radialBlock) {
    Bytes v(28, 0);
    std::memcpy(v.data(), "RRAD", 4);
    put16(v, 16, 2675);
    blocks.push_back(v);
  }
  for (const Block31& m : r.blocks) {
    // An 8-bit gate takes one byte and a 16-bit gate two, so 10 gates take 10 or 20 bytes.
    const std::size_t bytes = std::size_t(m.gates) * std::max(m.wordSize / 8, 1);
    Bytes v(28 + bytes, 0);
    v[0] = std::uint8_t(m.type);
    std::memcpy(v.data() + 1, m.name.data(), 3);
    put16(v, 8, static_cast<unsigned>(m.gates));
    put16(v, 10, static_cast<unsigned>(m.firstGate));
    put16(v, 12, static_cast<unsigned>(m.gateSpacing));
    v[19] = std::uint8_t(m.wordSize);
    putFloat(v, 20, m.scale);
    putFloat(v, 24, m.offset);
    // The pattern runs by byte, not by word: it wraps to 0 after 255, and the first 16-bit gate
    // reads 0x0102.
    for (std::size_t i = 0; i < bytes; ++i) v[28 + i] = std::uint8_t(i + 1);
    blocks.push_back(v);
  }
  Bytes body(32 + 4 * blocks.size(), 0);
  putFloat(body, 12, r.azimuth);
  body[20] = std::uint8_t(r.spacingCode);
  body[22] = std::uint8_t(r.elevationNumber);
  putFloat(body, 24, r.elevation);
  put32(body, 4, r.ms);
  put16(body, 8, r.julian);
  put16(body, 30, static_cast<unsigned>(blocks.size()));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // The pointer is the body's size before the block is appended, so it counts from the body's
    // start. With two blocks the table ends at 40, and a 44-byte volume block puts the next one at
    // 84.
    put32(body, 32 + 4 * i, static_cast<std::uint32_t>(body.size()));
    appendBytes(body, blocks[i]);
  }
  Bytes frame(28, 0);
  appendBytes(frame, body);
  // The size field counts halfwords, so an odd frame is padded first or its last byte would fall
  // outside the count.
  if (frame.size() % 2) frame.push_back(0);
  // The first 12 bytes of the frame are not counted: with the volume and radial blocks alone it is
  // 140 bytes, giving 64.
  put16(frame, 12, static_cast<unsigned>((frame.size() - 12) / 2));
  frame[15] = 31;
  return frame;
}
