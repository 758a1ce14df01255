#include "data/level2/page_memory.h"

// Under AddressSanitizer every block comes from the heap, where an overrun shows.
#if defined(__SANITIZE_ADDRESS__)
#define LEVEL2_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEVEL2_HEAP_ONLY 1
#endif
#endif

#if defined(__linux__) && !defined(LEVEL2_HEAP_ONLY)
#define LEVEL2_MAPPED 1
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(LEVEL2_MAPPED) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kPageBytes = 4096;

}  // namespace

std::size_t pageRounded(std::size_t bytes) {
  return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

std::size_t hugePageRounded(std::size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

#if defined(LEVEL2_MAPPED)

void* mapPages(std::size_t bytes) {
  const std::size_t size = pageRounded(bytes ? bytes : 1);
  // Map a huge page more and trim, so the block starts on a huge-page boundary.
  void* raw = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + size + kHugePageBytes - (aligned + size);
  if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* p = reinterpret_cast<void*>(aligned);
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void unmapPages(void* p, std::size_t bytes) {
  if (p) munmap(p, pageRounded(bytes ? bytes : 1));
}

void* remapPages(void* p, std::size_t oldBytes, std::size_t newBytes) {
  const std::size_t from = pageRounded(oldBytes ? oldBytes : 1);
  const std::size_t to = pageRounded(newBytes ? newBytes : 1);
  if (to == from) return p;
  // Shrinking, or growing where the addresses after the mapping are free, keeps it in place.
  if (void* same = mremap(p, from, to, 0); same != MAP_FAILED) return same;
  // Else the pages move, without a copy, to a new place on a huge-page boundary.
  void* place = mapPages(to);
  if (!place) return nullptr;
  void* moved = mremap(p, from, to, MREMAP_MAYMOVE | MREMAP_FIXED, place);
  if (moved == MAP_FAILED) {
    unmapPages(place, to);
    return nullptr;
  }
  return moved;
}

void useSmallPages(void* p, std::size_t bytes) {
  if (p) madvise(p, pageRounded(bytes ? bytes : 1), MADV_NOHUGEPAGE);
}

void makeResident(void* p, std::size_t bytes) {
  if (!bytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(kPageBytes - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + bytes;
  madvise(reinterpret_cast<void*>(start), pageRounded(end - start), MADV_POPULATE_WRITE);
}

#else

void* mapPages(std::size_t bytes) { return std::malloc(pageRounded(bytes ? bytes : 1)); }
void unmapPages(void* p, std::size_t) { std::free(p); }
void* remapPages(void* p, std::size_t, std::size_t newBytes) {
  return std::realloc(p, pageRounded(newBytes ? newBytes : 1));
}
void useSmallPages(void*, std::size_t) {}
void makeResident(void*, std::size_t) {}

#endif

#if defined(LEVEL2_MAPPED)

namespace {

// Blocks of gate words from regions of a few huge pages each: first fit in the
// oldest region, so blocks go back to pages made resident before; neighbours
// are joined when freed. Empty regions are kept up to a bound, so a store that
// replaces another reuses resident pages.
class GateHeap {
 public:
  void* allocate(std::size_t bytes) {
    const std::size_t n = pageRounded(bytes);
    char* p = nullptr;
    {
      std::lock_guard lock(_mutex);
      for (auto& region : _regions) {
        auto it = region->free.begin();
        while (it != region->free.end() && it->second < n) ++it;
        if (it != region->free.end()) {
          p = carve(*region, it, n);
          break;
        }
      }
      if (!p) {
        Region* region = addRegion(n);
        if (!region) throw std::bad_alloc();
        p = carve(*region, region->free.begin(), n);
      }
    }
    makeResident(p, n);
    return p;
  }

  std::size_t handedOut() {
    std::lock_guard lock(_mutex);
    return _handedOut;
  }

  std::vector<std::pair<void*, std::size_t>> claimFresh(std::size_t bytes) {
    std::vector<std::pair<void*, std::size_t>> fresh;
    std::size_t left = pageRounded(bytes);
    std::lock_guard lock(_mutex);
    auto claim = [&](Region& region) {
      for (const auto& [start, size] : region.free) {
        if (!left) return;
        const std::size_t take = std::min(size, left);
        left -= take;
        char* from = std::max(start, region.base + region.residentEnd);
        char* to = start + take;
        if (to <= from) continue;
        fresh.emplace_back(from, std::size_t(to - from));
        region.residentEnd = std::size_t(to - region.base);
      }
    };
    for (auto& region : _regions) claim(*region);
    while (left) {
      Region* region = addRegion(left);
      if (!region) break;
      claim(*region);
    }
    return fresh;
  }

  void free(void* block, std::size_t bytes) noexcept {
    auto* p = static_cast<char*>(block);
    const std::size_t n = pageRounded(bytes);
    std::lock_guard lock(_mutex);
    Region& region = *std::prev(_byBase.upper_bound(p))->second;
    char* start = p;
    std::size_t size = n;
    auto next = region.free.lower_bound(p);
    if (next != region.free.end() && next->first == p + n) {
      size += next->second;
      next = region.free.erase(next);
    }
    if (next != region.free.begin()) {
      auto before = std::prev(next);
      if (before->first + before->second == p) {
        start = before->first;
        size += before->second;
        region.free.erase(before);
      }
    }
    region.free.emplace(start, size);
    region.used -= n;
    if (region.used > 0) return;
    _emptyBytes += region.size;
    if (_emptyBytes <= kKeptEmptyBytes) return;
    _emptyBytes -= region.size;
    unmapPages(region.base, region.size);
    _byBase.erase(region.base);
    std::erase_if(_regions, [&](const auto& r) { return r.get() == &region; });
  }

 private:
  static constexpr std::size_t kRegionBytes = std::size_t(64) << 20;
  static constexpr std::size_t kKeptEmptyBytes = std::size_t(128) << 20;

  struct Region {
    char* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    // Blocks are carved lowest first and freed ones stay resident, so every
    // page below this offset has been (or is being) made resident.
    std::size_t residentEnd = 0;
    std::map<char*, std::size_t> free;  // spans by start, none touching
  };

  // A new empty region for at least n bytes, under the lock; nullptr when memory runs out.
  Region* addRegion(std::size_t n) {
    const std::size_t size = std::max(kRegionBytes, hugePageRounded(n));
    auto* base = static_cast<char*>(mapPages(size));
    if (!base) return nullptr;
    auto region = std::make_unique<Region>();
    region->base = base;
    region->size = size;
    region->free.emplace(base, size);
    _emptyBytes += size;
    _byBase.emplace(base, region.get());
    _regions.push_back(std::move(region));
    return _regions.back().get();
  }

  char* carve(Region& region, std::map<char*, std::size_t>::iterator span, std::size_t n) {
    char* p = span->first;
    const std::size_t left = span->second - n;
    region.free.erase(span);
    if (left) region.free.emplace(p + n, left);
    region.residentEnd = std::max(region.residentEnd, std::size_t(p + n - region.base));
    if (region.used == 0) _emptyBytes -= region.size;
    region.used += n;
    _handedOut += n;
    return p;
  }

  std::mutex _mutex;
  std::vector<std::unique_ptr<Region>> _regions;  // oldest first
  std::map<char*, Region*> _byBase;
  std::size_t _emptyBytes = 0;  // of regions with no block in use
  std::size_t _handedOut = 0;
};

GateHeap& gateHeap() {
  // Never destroyed: stores held by static objects may free their words late.
  static GateHeap* heap = new GateHeap;
  return *heap;
}

}  // namespace

void* allocateGateWords(std::size_t bytes) {
  if (bytes >= kRegionGateWords) return gateHeap().allocate(bytes);
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void freeGateWords(void* p, std::size_t bytes) noexcept {
  if (p && bytes >= kRegionGateWords)
    gateHeap().free(p, bytes);
  else
    std::free(p);
}

std::vector<std::pair<void*, std::size_t>> claimFreshGatePages(std::size_t bytes) {
  if (bytes == 0) return {};
  return gateHeap().claimFresh(bytes);
}

std::size_t gateBytesHandedOut() { return gateHeap().handedOut(); }

#else

void* allocateGateWords(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void freeGateWords(void* p, std::size_t) noexcept { std::free(p); }

std::vector<std::pair<void*, std::size_t>> claimFreshGatePages(std::size_t) { return {}; }

std::size_t gateBytesHandedOut() { return 0; }

#endif
