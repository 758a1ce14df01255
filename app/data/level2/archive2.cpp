#include "data/level2/archive2.h"

#include <bzlib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "data/level2/big_endian.h"
#include "data/level2/inflate_pool.h"
#include "data/level2/page_memory.h"

namespace {

// Header bytes are character codes: map each byte to its Latin-1 character.
std::string latin1(const std::uint8_t* p, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i]));
    } else {
      out.push_back(static_cast<char>(0xC0 | (p[i] >> 6)));
      out.push_back(static_cast<char>(0x80 | (p[i] & 0x3F)));
    }
  }
  return out;
}

const char* bzipErrorText(int rc) {
  switch (rc) {
    case BZ_SEQUENCE_ERROR:
      return "sequence error";
    case BZ_PARAM_ERROR:
      return "parameter error";
    case BZ_MEM_ERROR:
      return "out of memory";
    case BZ_DATA_ERROR:
      return "data integrity error";
    case BZ_DATA_ERROR_MAGIC:
      return "not a bzip2 stream (bad magic)";
    case BZ_IO_ERROR:
      return "i/o error";
    case BZ_UNEXPECTED_EOF:
      return "unexpected end of stream";
    case BZ_OUTBUFF_FULL:
      return "output buffer full";
    case BZ_CONFIG_ERROR:
      return "library misconfigured";
    default:
      return "unknown error";
  }
}

[[noreturn]] void failGuard() {
  throw Level2FormatException("chunk expands past the " + std::to_string(kInflateGuardBytes) +
                              " byte guard");
}

// libbz2's tables for a record (a few megabytes) kept by each inflating thread
// from one record to the next, rather than allocated and faulted in afresh.
class BzipMemory {
 public:
  BzipMemory() = default;
  BzipMemory(const BzipMemory&) = delete;
  BzipMemory& operator=(const BzipMemory&) = delete;
  ~BzipMemory() {
    for (Block& b : _blocks) release(b);
  }

  static void* take(void* self, int n, int m) {
    if (n < 0 || m < 0) return nullptr;
    return static_cast<BzipMemory*>(self)->take(std::size_t(n) * std::size_t(m));
  }
  static void give(void* self, void* p) { static_cast<BzipMemory*>(self)->give(p); }

 private:
  struct Block {
    void* data;
    std::size_t size;
    bool inUse;
  };
  static constexpr std::size_t kMapFrom = std::size_t(1) << 20;
  static constexpr std::size_t kKept = 8;  // a stream takes two or three

  void* take(std::size_t size) {
    for (Block& b : _blocks)
      if (!b.inUse && b.size == size) {
        b.inUse = true;
        return b.data;
      }
    if (_blocks.size() >= kKept)
      std::erase_if(_blocks, [](Block& b) { return !b.inUse && (release(b), true); });
    void* data = size >= kMapFrom ? mapPages(size) : std::malloc(size ? size : 1);
    if (!data) return nullptr;
    if (size >= kMapFrom) makeResident(data, size);
    _blocks.push_back({data, size, true});
    return data;
  }
  void give(void* p) {
    for (Block& b : _blocks)
      if (b.data == p) b.inUse = false;
  }
  static void release(Block& b) {
    if (b.size >= kMapFrom)
      unmapPages(b.data, b.size);
    else
      std::free(b.data);
  }

  std::vector<Block> _blocks;
};

// What the lanes lend each other (libbz2's tables, record buffers): taken for a
// record or a chunk, given back after, and kept between chunks up to a bound.
template <class T>
class Shelf {
 public:
  std::optional<T> take() {
    std::lock_guard lock(_mutex);
    if (_free.empty()) return std::nullopt;
    T t = std::move(_free.back());
    _free.pop_back();
    return t;
  }
  void give(T&& t) noexcept {
    std::lock_guard lock(_mutex);
    try {
      _free.push_back(std::move(t));
    } catch (const std::bad_alloc&) {
    }
  }
  void keepAtMost(std::size_t n) noexcept {
    std::vector<T> gone;
    {
      std::lock_guard lock(_mutex);
      while (_free.size() > n) {
        try {
          gone.push_back(std::move(_free.back()));
        } catch (const std::bad_alloc&) {
        }
        _free.pop_back();
      }
    }
    // What goes back to the system goes outside the lock.
  }

 private:
  std::mutex _mutex;
  std::vector<T> _free;
};

// Sets of libbz2's tables: records inflated side by side take one per lane.
Shelf<std::unique_ptr<BzipMemory>>& bzipShelf() {
  static auto* shelf = new Shelf<std::unique_ptr<BzipMemory>>;  // outlives every worker
  return *shelf;
}

class BorrowedBzipMemory {
 public:
  BorrowedBzipMemory() : _memory(bzipShelf().take().value_or(nullptr)) {
    if (!_memory) _memory = std::make_unique<BzipMemory>();
  }
  ~BorrowedBzipMemory() { bzipShelf().give(std::move(_memory)); }
  BorrowedBzipMemory(const BorrowedBzipMemory&) = delete;
  BorrowedBzipMemory& operator=(const BorrowedBzipMemory&) = delete;
  BzipMemory* get() { return _memory.get(); }

 private:
  std::unique_ptr<BzipMemory> _memory;
};

// How far a buffer on small pages is made resident ahead of the bytes written.
constexpr std::size_t kSmallStep = std::size_t(256) << 10;

// One bz_stream serves every record of a chunk; libbz2 needs a fresh init per
// stream, which this wraps.
class RecordInflater {
 public:
  explicit RecordInflater(BzipMemory* memory) : _memory(memory) {}
  ~RecordInflater() { end(); }

  // Appends one record's inflated bytes to out[0, total) and advances total.
  // The buffer never grows past the guard plus one byte, so a bomb fails after
  // claiming at most that much.
  void inflate(std::span<const std::uint8_t> record, InflatedBytes& out, std::size_t& total) {
    end();
    _stream = bz_stream{};
    _stream.bzalloc = &BzipMemory::take;
    _stream.bzfree = &BzipMemory::give;
    _stream.opaque = _memory;
    if (int rc = BZ2_bzDecompressInit(&_stream, 0, 0); rc != BZ_OK) fail(rc);
    _open = true;
    _stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(record.data()));
    _stream.avail_in = static_cast<unsigned>(record.size());
    constexpr std::size_t kCap = kInflateGuardBytes + 1;
    for (;;) {
      if (total == out.capacity()) {
        if (out.capacity() >= kCap) failGuard();
        // Radar records inflate about tenfold; grow from there by doubling.
        std::size_t want = std::max<std::size_t>(out.capacity() * 2, total + record.size() * 10);
        out.reserveExactly(std::min<std::size_t>(std::max<std::size_t>(want, 4096), kCap));
      }
      // A huge page at a time (a smaller step on small pages), made resident
      // before libbz2 writes it.
      const std::size_t step = out.smallPages() ? kSmallStep : kHugePageBytes;
      const std::size_t room = std::min(out.capacity() - total, step);
      out.makeResidentTo(total + room);
      _stream.next_out = reinterpret_cast<char*>(out.data() + total);
      _stream.avail_out = static_cast<unsigned>(room);
      const unsigned before = _stream.avail_out;
      const int rc = BZ2_bzDecompress(&_stream);
      total += before - _stream.avail_out;
      out.setSize(total);
      if (total > kInflateGuardBytes) failGuard();
      if (rc == BZ_STREAM_END) break;
      if (rc != BZ_OK) fail(rc);
      // Input used up, room left and no stream end: the record was cut short.
      if (_stream.avail_in == 0 && _stream.avail_out > 0) fail(BZ_UNEXPECTED_EOF);
    }
    end();
  }

 private:
  void end() {
    if (_open) BZ2_bzDecompressEnd(&_stream);
    _open = false;
  }
  [[noreturn]] void fail(int rc) {
    throw Level2FormatException(std::string("bzip2 record failed to decompress: ") +
                                bzipErrorText(rc));
  }

  BzipMemory* _memory;
  bz_stream _stream{};
  bool _open = false;
};

// Every chunk inflates into fresh buffers and libbz2 takes megabytes per
// record. glibc hands such blocks back to the kernel on free, so each chunk
// paid for tens of thousands of new page faults again, which in a virtual
// machine cost more than the decoding itself. Keeping freed memory in the
// heap (up to a bound) lets the next chunk reuse warm pages.
void keepFreedMemory() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
  });
#endif
}

}  // namespace

InflatedBytes::InflatedBytes(std::span<const std::uint8_t> bytes) {
  reserveExactly(bytes.size());
  makeResidentTo(bytes.size());
  if (!bytes.empty()) std::memcpy(_data, bytes.data(), bytes.size());
  _size = bytes.size();
}

InflatedBytes::InflatedBytes(InflatedBytes&& other) noexcept
    : _data(std::exchange(other._data, nullptr)),
      _size(std::exchange(other._size, 0)),
      _capacity(std::exchange(other._capacity, 0)),
      _resident(std::exchange(other._resident, 0)),
      _mapped(std::exchange(other._mapped, false)),
      _smallPages(std::exchange(other._smallPages, false)) {}

InflatedBytes& InflatedBytes::operator=(InflatedBytes&& other) noexcept {
  if (this != &other) {
    release();
    _data = std::exchange(other._data, nullptr);
    _size = std::exchange(other._size, 0);
    _capacity = std::exchange(other._capacity, 0);
    _resident = std::exchange(other._resident, 0);
    _mapped = std::exchange(other._mapped, false);
    _smallPages = std::exchange(other._smallPages, false);
  }
  return *this;
}

InflatedBytes::~InflatedBytes() { release(); }

namespace {

// Buffers from this size on are mappings of their own.
constexpr std::size_t kMapFrom = std::size_t(4) << 20;

}  // namespace

void InflatedBytes::release() noexcept {
  if (_mapped)
    unmapPages(_data, _capacity);
  else
    std::free(_data);
  _data = nullptr;
  _resident = 0;
  _mapped = false;
  _smallPages = false;
}

void InflatedBytes::makeResidentTo(std::size_t end) {
  if (!_mapped || end <= _resident) return;
  // Whole huge pages at a time: a part of one costs the same.
  const std::size_t to =
      std::min(_smallPages ? pageRounded(end) : hugePageRounded(end), pageRounded(_capacity));
  makeResident(_data + _resident, to - _resident);
  _resident = to;
}

void InflatedBytes::useSmallPages() {
  _smallPages = true;
  if (_mapped) ::useSmallPages(_data, _capacity);
}

void InflatedBytes::reserveExactly(std::size_t capacity) {
  if (capacity < _size) capacity = _size;
  if (capacity == _capacity) return;
  if (capacity >= kMapFrom) {
    if (_mapped) {
      void* grown = remapPages(_data, _capacity, capacity);
      if (!grown) throw std::bad_alloc();
      _data = static_cast<std::uint8_t*>(grown);
      if (_smallPages) ::useSmallPages(_data, capacity);
      _resident = std::min(_resident, pageRounded(capacity));
    } else {
      void* mapped = mapPages(capacity);
      if (!mapped) throw std::bad_alloc();
      if (_smallPages) ::useSmallPages(mapped, capacity);
      _resident = 0;
      if (_size) {
        makeResident(mapped, _size);
        _resident = pageRounded(_size);
        std::memcpy(mapped, _data, _size);
      }
      std::free(_data);
      _data = static_cast<std::uint8_t*>(mapped);
      _mapped = true;
    }
    _capacity = capacity;
    return;
  }
  if (_mapped) {
    auto* small = static_cast<std::uint8_t*>(std::malloc(capacity ? capacity : 1));
    if (!small) throw std::bad_alloc();
    if (_size) std::memcpy(small, _data, _size);
    unmapPages(_data, _capacity);
    _data = small;
    _capacity = capacity;
    _resident = 0;
    _mapped = false;
    return;
  }
  void* grown = std::realloc(_data, capacity ? capacity : 1);
  if (!grown) throw std::bad_alloc();
  _data = static_cast<std::uint8_t*>(grown);
  _capacity = capacity;
}

Level2FormatException::Level2FormatException(const std::string& message)
    : std::runtime_error("Level2FormatException: " + message), _message(message) {}

OvInstant julianToUtc(std::int64_t days, std::int64_t milliseconds) {
  // The widest range an instant of the app may hold; also keeps the
  // microsecond count far inside 64 bits.
  constexpr std::int64_t kMaxMs = 8'640'000'000'000'000;
  constexpr std::int64_t kMaxDays = kMaxMs / 86'400'000 + 2;
  if (days > kMaxDays || days < -kMaxDays || milliseconds > kMaxMs || milliseconds < -kMaxMs)
    throw std::range_error("julian date out of range");
  const std::int64_t ms = (days - 1) * 86'400'000 + milliseconds;
  if (ms > kMaxMs || ms < -kMaxMs) throw std::range_error("julian date out of range");
  return OvInstant(std::chrono::microseconds(ms * 1000));
}

std::optional<VolumeHeader> VolumeHeader::tryRead(std::span<const std::uint8_t> chunk) {
  if (chunk.size() < 24) return std::nullopt;
  const std::uint8_t* p = chunk.data();
  if (p[0] != 'A' || p[1] != 'R' || p[2] != '2' || p[3] != 'V') return std::nullopt;
  VolumeHeader h;
  h.volumeId = latin1(p + 9, 3);
  h.time = julianToUtc(be::s32(p + 12), be::s32(p + 16));
  h.icao = latin1(p + 20, 4);
  return h;
}

namespace {

// One record of a chunk inflated on its own, for the parallel path.
struct RecordPart {
  InflatedBytes bytes;
  std::size_t total = 0;  // bytes inflated, up to the failure should there be one
  std::exception_ptr error;
  std::size_t offset = 0;  // in the chunk, once placed
};

// Buffers for the records inflated on their own: the lanes take them and give
// each back once its bytes are in the chunk, so a volume's records land in a
// few resident buffers rather than each in new memory. Between chunks the shelf
// keeps as many as a pool's lanes hold at once: a buffer mapped afresh costs a
// fault per page written, which in a virtual machine is dearer than the bzip2
// work that fills it.
Shelf<InflatedBytes>& recordShelf() {
  static auto* shelf = new Shelf<InflatedBytes>;  // outlives every worker
  return *shelf;
}

InflatedBytes takeRecordBuffer() {
  if (std::optional<InflatedBytes> kept = recordShelf().take()) return std::move(*kept);
  // A mapping from the start: a record inflates to a megabyte or so, which
  // small pages hold with little to spare.
  InflatedBytes b;
  b.useSmallPages();
  b.reserveExactly(kMapFrom);
  return b;
}

void giveRecordBuffer(InflatedBytes&& b) noexcept {
  // One that grew for an outsize record goes back to the system.
  if (b.capacity() > kMapFrom) {
    b = InflatedBytes();
    return;
  }
  b.setSize(0);
  recordShelf().give(std::move(b));
}

// Where each record's bytes go in the chunk, known once every record before it
// has inflated whole. The thread that learns a record's place copies it there,
// so the copies, and the fresh pages they fault in, spread over the lanes
// rather than queueing on the calling worker. The chunk's buffer must not move
// meanwhile: it holds the guard's worth of addresses from the start.
class Placement {
 public:
  Placement(std::vector<RecordPart>& parts, std::uint8_t* out)
      : _parts(parts), _finished(parts.size(), 0), _state(parts.size(), kWaiting), _out(out) {}

  // On the lane that inflated part i: places it and the records after it that
  // waited for it, copies those and gives their buffers back. Places nothing
  // from a record that fails or passes the guard on: the chunk fails there.
  void finished(std::size_t i) noexcept {
    std::size_t from, to;
    {
      std::lock_guard lock(_mutex);
      _finished[i] = 1;
      from = to = _known;
      while (to < _parts.size() && _finished[to]) {
        RecordPart& part = _parts[to];
        if (part.error || _end + part.total > kInflateGuardBytes) {
          _known = _parts.size();
          break;
        }
        part.offset = _end;
        _end += part.total;
        _state[to++] = kCopying;
        _known = to;
      }
    }
    if (from == to) return;
    for (std::size_t k = from; k < to; ++k) {
      RecordPart& part = _parts[k];
      if (part.total) {
        makeResident(_out + part.offset, part.total);
        std::memcpy(_out + part.offset, part.bytes.data(), part.total);
      }
      giveRecordBuffer(std::move(part.bytes));
    }
    {
      std::lock_guard lock(_mutex);
      for (std::size_t k = from; k < to; ++k) _state[k] = kCopied;
    }
    _copied.notify_all();
  }

  // On the calling worker, in order, once part i finished: true when its bytes
  // are in place (waiting for a copy under way), false when it has no place.
  bool placed(std::size_t i) {
    std::unique_lock lock(_mutex);
    if (_state[i] == kWaiting) return false;
    _copied.wait(lock, [&] { return _state[i] == kCopied; });
    return true;
  }

 private:
  static constexpr char kWaiting = 0, kCopying = 1, kCopied = 2;
  std::mutex _mutex;
  std::condition_variable _copied;
  std::vector<RecordPart>& _parts;
  std::vector<char> _finished;
  std::vector<char> _state;
  std::size_t _known = 0;  // records before this one have their place
  std::size_t _end = 0;    // where the next placed record starts
  std::uint8_t* _out;
};

// Appends a record inflated on its own as the serial path would have: past the
// guard, the guard's failure wins over the record's own.
void appendPart(RecordPart& part, InflatedBytes& out, std::size_t& total) {
  if (total + part.total > kInflateGuardBytes) failGuard();
  if (part.error) std::rethrow_exception(part.error);
  if (out.capacity() < total + part.total)
    out.reserveExactly(std::max(total + part.total, out.capacity() + out.capacity() / 2));
  out.makeResidentTo(total + part.total);
  if (part.total) std::memcpy(out.data() + total, part.bytes.data(), part.total);
  total += part.total;
  out.setSize(total);
}

// One record into a part buffer of its own, on a pool lane; its failure stays
// with the part, for the in-order delivery to raise in its turn.
void inflatePart(std::span<const std::uint8_t> record, RecordPart& part) {
  try {
    part.bytes = takeRecordBuffer();
    BorrowedBzipMemory memory;
    RecordInflater inflater(memory.get());
    inflater.inflate(record, part.bytes, part.total);
  } catch (...) {
    part.error = std::current_exception();
  }
}

// Once a chunk is in, the shelves keep what the lanes of its pool hold at once:
// a set of libbz2's tables per lane, and a record buffer for each record a
// batch may have in hand (its window and the one being taken).
struct ShelveLaneMemory {
  std::size_t lanes;
  ~ShelveLaneMemory() {
    bzipShelf().keepAtMost(lanes);
    recordShelf().keepAtMost(Level2InflatePool::kAheadPerLane * lanes + 1);
  }
};

void inflateRecords(const std::vector<std::span<const std::uint8_t>>& records,
                    Level2InflatePool* pool, InflatedChunk& result);

}  // namespace

void InflateBuffer::keep(InflatedBytes&& bytes) {
  constexpr std::size_t kAlwaysKept = std::size_t(8) << 20;
  if (bytes.capacity() > kAlwaysKept && bytes.capacity() / 4 > bytes.size())
    bytes = InflatedBytes();
  bytes.setSize(0);
  _bytes = std::move(bytes);
}

ChunkRecords frameChunk(std::span<const std::uint8_t> chunk) {
  if (chunk.size() < 8) throw Level2FormatException("chunk is too short to be framed");
  ChunkRecords out;
  out.header = VolumeHeader::tryRead(chunk);
  std::size_t offset = out.header ? 24 : 0;
  // The records, up to the first frame that claims more bytes than remain.
  while (chunk.size() - offset >= 4) {
    std::int64_t length = be::s32(chunk.data() + offset);
    if (length < 0) {
      out.ended = true;
      length = -length;
    }
    if (length == 0) break;
    const std::uint64_t remain = chunk.size() - (offset + 4);
    if (static_cast<std::uint64_t>(length) > remain) {
      out.framing = "record claims " + std::to_string(length) + " bytes but only " +
                    std::to_string(remain) + " remain";
      break;
    }
    out.records.push_back(chunk.subspan(offset + 4, static_cast<std::size_t>(length)));
    offset += 4 + static_cast<std::size_t>(length);
  }
  return out;
}

InflatedChunk inflateChunk(std::span<const std::uint8_t> chunk, Level2InflatePool* pool,
                           InflateBuffer* buffer) {
  keepFreedMemory();
  ChunkRecords framed = frameChunk(chunk);
  InflatedChunk result;
  result.header = std::move(framed.header);
  result.ended = framed.ended;
  const auto& records = framed.records;
  const auto& framing = framed.framing;
  if (buffer) result.bytes = buffer->take();
  try {
    inflateRecords(records, pool, result);
    if (framing) throw Level2FormatException(*framing);
    if (result.records == 0) throw Level2FormatException("chunk carried no LDM records");
  } catch (...) {
    // A damaged chunk leaves the worker its buffer all the same.
    if (buffer) buffer->keep(std::move(result.bytes));
    throw;
  }
  // Give back a large unused tail; shrinking keeps the block where it is. A kept
  // buffer keeps its size for the next chunk.
  if (!buffer && result.bytes.capacity() - result.bytes.size() > result.bytes.size() / 4 + 65536)
    result.bytes.reserveExactly(result.bytes.size());
  return result;
}

namespace {

void inflateRecords(const std::vector<std::span<const std::uint8_t>>& records,
                    Level2InflatePool* pool, InflatedChunk& result) {
  std::size_t total = 0;
  const int lanes = pool ? pool->lanes() : 1;
  if (lanes > 1 && records.size() > 1) {
    ShelveLaneMemory shelve{std::size_t(lanes)};
    std::vector<RecordPart> parts(records.size());
    // Addresses for the most a chunk may hold, so the buffer stays put while
    // the lanes copy into it; pages become resident only where bytes land.
    const std::size_t kept = result.bytes.capacity();
    result.bytes.reserveExactly(std::max(kept, std::size_t(kInflateGuardBytes)));
    Placement placement(parts, result.bytes.data());
    // Back to what the chunk needs, however the batch ends; a mapping still, so
    // a kept buffer is not copied back to the heap.
    struct Trim {
      InflatedBytes& bytes;
      std::size_t kept;
      ~Trim() {
        try {
          bytes.reserveExactly(std::max({bytes.size(), kept, kMapFrom}));
        } catch (const std::bad_alloc&) {
        }
      }
    } trim{result.bytes, kept};
    pool->forEachInOrder(
        records.size(),
        [&](std::size_t i) {
          inflatePart(records[i], parts[i]);
          placement.finished(i);
        },
        [&](std::size_t i) {
          if (placement.placed(i)) {
            total += parts[i].total;
            result.bytes.setSize(total);
          } else {
            appendPart(parts[i], result.bytes, total);
            giveRecordBuffer(std::move(parts[i].bytes));
          }
          ++result.records;
        });
    result.bytes.makeResidentTo(total);
  } else {
    BorrowedBzipMemory memory;
    RecordInflater inflater(memory.get());
    for (const auto& record : records) {
      inflater.inflate(record, result.bytes, total);
      ++result.records;
    }
  }
}

}  // namespace

void readyToInflate(std::size_t tableSets, std::size_t buffers) noexcept {
  keepFreedMemory();
  // An empty stream of the largest block size: libbz2 takes its tables for it.
  static constexpr std::uint8_t kEmptyStream[] = {0x42, 0x5a, 0x68, 0x39, 0x17, 0x72, 0x45,
                                                  0x38, 0x50, 0x90, 0x00, 0x00, 0x00, 0x00};
  // About what a radar record inflates to.
  constexpr std::size_t kRecordBytes = 5 * kSmallStep;
  try {
    // All held at once, so each is a set or buffer of its own.
    std::vector<std::unique_ptr<BorrowedBzipMemory>> sets;
    for (std::size_t i = 0; i < tableSets; ++i) {
      sets.push_back(std::make_unique<BorrowedBzipMemory>());
      RecordInflater inflater(sets.back()->get());
      InflatedBytes out;
      std::size_t total = 0;
      inflater.inflate(kEmptyStream, out, total);
    }
    std::vector<InflatedBytes> held;
    for (std::size_t i = 0; i < buffers; ++i) {
      InflatedBytes b = takeRecordBuffer();
      b.makeResidentTo(kRecordBytes);
      // Written once too: in a virtual machine the first write to a page
      // costs a fault even once it is resident.
      std::memset(b.data(), 0, std::min(kRecordBytes, b.capacity()));
      held.push_back(std::move(b));
    }
    for (InflatedBytes& b : held) giveRecordBuffer(std::move(b));
  } catch (...) {
  }
}

void releaseInflateMemory() noexcept {
  bzipShelf().keepAtMost(0);
  recordShelf().keepAtMost(0);
}

void inflateRecordsInOrder(const ChunkRecords& chunk, Level2InflatePool* pool,
                           const std::function<void(std::span<const std::uint8_t>)>& take,
                           const std::function<void(std::span<const std::uint8_t>)>& look) {
  keepFreedMemory();
  const auto& records = chunk.records;
  std::size_t total = 0;
  // As a record is appended to a chunk: past the guard, the guard's failure
  // wins over the record's own.
  auto deliver = [&](const RecordPart& part) {
    if (total + part.total > kInflateGuardBytes) failGuard();
    if (part.error) std::rethrow_exception(part.error);
    total += part.total;
    take({part.bytes.data(), part.total});
  };
  const int lanes = pool ? pool->lanes() : 1;
  if (lanes > 1 && records.size() > 1) {
    ShelveLaneMemory shelve{std::size_t(lanes)};
    std::vector<RecordPart> parts(records.size());
    pool->forEachInOrder(
        records.size(),
        [&](std::size_t i) {
          inflatePart(records[i], parts[i]);
          if (look && !parts[i].error) look({parts[i].bytes.data(), parts[i].total});
        },
        [&](std::size_t i) {
          deliver(parts[i]);
          giveRecordBuffer(std::move(parts[i].bytes));
        });
  } else {
    BorrowedBzipMemory memory;
    RecordInflater inflater(memory.get());
    for (const auto& record : records) {
      RecordPart part;
      try {
        part.bytes = takeRecordBuffer();
        inflater.inflate(record, part.bytes, part.total);
      } catch (...) {
        part.error = std::current_exception();
      }
      deliver(part);
      giveRecordBuffer(std::move(part.bytes));
    }
  }
  if (chunk.framing) throw Level2FormatException(*chunk.framing);
  if (records.empty()) throw Level2FormatException("chunk carried no LDM records");
}

std::optional<MessageSpan> MessageWalk::next() {
  if (_done || _offset + 28 > _bytes.size()) {
    _done = true;
    return std::nullopt;
  }
  const std::uint8_t* frame = _bytes.data() + _offset;
  MessageSpan span;
  span.type = frame[15];
  span.length = span.type == 31 ? std::size_t{be::u16(frame + 12)} * 2 + 12 : 2432;
  span.bodyOffset = _offset + 28;
  span.complete = span.length > 12 && _offset + span.length <= _bytes.size();
  if (span.complete)
    _offset += span.length;
  else
    _done = true;
  return span;
}
