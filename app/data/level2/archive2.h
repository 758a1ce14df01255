#pragma once
// Un-framing of Level II chunks: the volume header, the bzip2 records and the
// message frames inside the inflated bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/time_point.h"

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
  OvInstant time;

  // The first 24 bytes when they start with "AR2V"; none for anything shorter.
  static std::optional<VolumeHeader> tryRead(std::span<const std::uint8_t> chunk);
};

// The inflated bytes of one chunk. Grows without zero-filling; past a few
// megabytes it is a mapping of its own that grows by remapping pages, never by
// copying them, and leaves no hole in the heap when it goes. Moves, never copies.
class InflatedBytes {
 public:
  InflatedBytes() = default;
  explicit InflatedBytes(std::span<const std::uint8_t> bytes);
  InflatedBytes(InflatedBytes&& other) noexcept;
  InflatedBytes& operator=(InflatedBytes&& other) noexcept;
  InflatedBytes(const InflatedBytes&) = delete;
  InflatedBytes& operator=(const InflatedBytes&) = delete;
  ~InflatedBytes();

  const std::uint8_t* data() const { return _data; }
  std::uint8_t* data() { return _data; }
  std::size_t size() const { return _size; }
  std::size_t capacity() const { return _capacity; }
  bool empty() const { return _size == 0; }
  std::uint8_t operator[](std::size_t i) const { return _data[i]; }
  const std::uint8_t* begin() const { return _data; }
  const std::uint8_t* end() const { return _data + _size; }
  operator std::span<const std::uint8_t>() const { return {_data, _size}; }

  // Capacity becomes exactly `capacity` (at least the size); throws
  // std::bad_alloc when memory runs out.
  void reserveExactly(std::size_t capacity);
  // Size within the capacity; bytes past the old size are as written.
  void setSize(std::size_t size) { _size = size < _capacity ? size : _capacity; }
  // Makes the bytes before `end` (within the capacity) resident in one go
  // before they are written, where the buffer is a mapping.
  void makeResidentTo(std::size_t end);
  // Resident by the 4 KB page rather than the huge page: for buffers of about
  // a megabyte, where a huge page would leave most of itself unused.
  void useSmallPages();
  bool smallPages() const { return _smallPages; }

 private:
  void release() noexcept;

  std::uint8_t* _data = nullptr;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
  std::size_t _resident = 0;  // of a mapping, from its start
  bool _mapped = false;
  bool _smallPages = false;
};

struct InflatedChunk {
  InflatedBytes bytes;  // every record's inflated bytes, in order
  std::optional<VolumeHeader> header;
  bool ended = false;  // a record had a negative length: the volume ends here
  int records = 0;     // records inflated
};

// Most bytes one chunk may inflate to; bounds a worker's memory per chunk.
inline constexpr std::uint64_t kInflateGuardBytes = 67108864;

class Level2InflatePool;

// The inflate buffer a decode worker keeps from one chunk to the next. A fresh
// buffer per chunk costs a page fault per 4 KB written, which in a virtual
// machine is dearer than the bzip2 work; a kept one is already mapped.
class InflateBuffer {
 public:
  InflatedBytes take() { return std::move(_bytes); }
  // Keeps a used buffer unless it is large and mostly empty (a whole volume's
  // buffer is given back once small live chunks follow).
  void keep(InflatedBytes&& bytes);
  std::size_t capacity() const { return _bytes.capacity(); }

 private:
  InflatedBytes _bytes;
};

// Throws Level2FormatException for a malformed chunk, std::range_error for a
// header date no instant can hold. With a pool, the records inflate side by
// side; the bytes, counts and the error of a damaged chunk stay the same. With
// a kept buffer, the chunk inflates into it (give it back with keep()).
InflatedChunk inflateChunk(std::span<const std::uint8_t> chunk, Level2InflatePool* pool = nullptr,
                           InflateBuffer* buffer = nullptr);

// A chunk's records as framed, before any is inflated.
struct ChunkRecords {
  std::optional<VolumeHeader> header;
  bool ended = false;  // a record had a negative length
  std::vector<std::span<const std::uint8_t>> records;  // bzip2 bytes, in order
  std::optional<std::string> framing;  // the fault of a frame claiming more than remains
};

// Throws as inflateChunk does before inflating (too short, a bad header date).
ChunkRecords frameChunk(std::span<const std::uint8_t> chunk);

// Inflates the records and hands each one's bytes to `take` on the calling
// thread, in order (the span lasts until `take` returns); with a pool, they
// inflate side by side. Fails as inflateChunk does, with the same text: at a
// damaged record, once the records before it were taken, and after the last
// for a framing fault or a chunk without records. With a pool, `look` sees each
// record that inflated whole on the thread that inflated it, as soon as it is
// in and while `take` may still be busy with earlier ones; it must not throw.
void inflateRecordsInOrder(const ChunkRecords& chunk, Level2InflatePool* pool,
                           const std::function<void(std::span<const std::uint8_t>)>& take,
                           const std::function<void(std::span<const std::uint8_t>)>& look = {});

// Readies what inflating takes before the first chunk comes: `tableSets` sets
// of libbz2's tables and `buffers` record buffers, made resident and written
// once on the calling thread, then shelved for whichever lane inflates next.
// The inflate pool's helpers call it as they start; its dispose gives all that
// back with releaseInflateMemory(). Never throws: what cannot be readied now
// is taken when a chunk needs it.
void readyToInflate(std::size_t tableSets, std::size_t buffers) noexcept;
void releaseInflateMemory() noexcept;

// (days - 1) * 86,400,000 + ms milliseconds after the epoch; std::range_error
// beyond 100,000,000 days either side of it.
OvInstant julianToUtc(std::int64_t days, std::int64_t milliseconds);

struct MessageSpan {
  int type = 0;
  std::size_t bodyOffset = 0;
  std::size_t length = 0;  // as the frame claims; 12 or less is no frame at all
  bool complete = false;
};

// Lazy walk over the message frames of an inflated buffer; stops after the
// first incomplete frame.
class MessageWalk {
 public:
  explicit MessageWalk(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}
  std::optional<MessageSpan> next();
  // Where the frame after the last complete one starts.
  std::size_t offset() const { return _offset; }

 private:
  std::span<const std::uint8_t> _bytes;
  std::size_t _offset = 0;
  bool _done = false;
};

inline MessageWalk walkMessages(std::span<const std::uint8_t> bytes) { return MessageWalk(bytes); }
