#pragma once
// Un-framing of Level II chunks: the volume header, the bzip2 records and the
// message frames inside the inflated bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// UTC instant with microsecond resolution (the app's instant type).
using Level2Time = std::chrono::sys_time<std::chrono::microseconds>;

// A malformed chunk. what() gives the printed form, message() the bare text.
class Level2FormatException : public std::runtime_error {
 public:
  explicit Level2FormatException(const std::string& message);
  const std::string& message() const { return _message; }

 private:
  std::string _message;
};

struct VolumeHeader {
  std::string volumeId;  // 3 characters, e.g. "001"
  std::string icao;      // 4 characters
  Level2Time time;

  // The first 24 bytes when they start with "AR2V"; none for anything shorter.
  static std::optional<VolumeHeader> tryRead(std::span<const std::uint8_t> chunk);
};

struct InflatedChunk {
  std::vector<std::uint8_t> bytes;  // every record's inflated bytes, in order
  std::optional<VolumeHeader> header;
  bool ended = false;  // a record had a negative length: the volume ends here
  int records = 0;     // records inflated
};

// Most bytes one chunk may inflate to; bounds a worker's memory per chunk.
inline constexpr std::uint64_t kInflateGuardBytes = 67108864;

// Throws Level2FormatException for a malformed chunk, std::range_error for a
// header date no instant can hold.
InflatedChunk inflateChunk(std::span<const std::uint8_t> chunk);

// (days - 1) * 86,400,000 + ms milliseconds after the epoch; std::range_error
// beyond 100,000,000 days either side of it.
Level2Time julianToUtc(std::int64_t days, std::int64_t milliseconds);

struct MessageSpan {
  int type = 0;
  std::size_t bodyOffset = 0;
  bool complete = false;
};

// Lazy walk over the message frames of an inflated buffer; stops after the
// first incomplete frame.
class MessageWalk {
 public:
  explicit MessageWalk(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}
  std::optional<MessageSpan> next();

 private:
  std::span<const std::uint8_t> _bytes;
  std::size_t _offset = 0;
  bool _done = false;
};

inline MessageWalk walkMessages(std::span<const std::uint8_t> bytes) { return MessageWalk(bytes); }
