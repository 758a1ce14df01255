#pragma once
// The big buffers of a decode (inflated bytes, sweep gate words, libbz2's
// tables) in mappings of their own, on huge pages where the system gives them
// on request and made resident in one call. In a virtual machine a fault per
// 4 KB page costs more than inflating the bytes written into it.

#include <cstddef>
#include <utility>
#include <vector>

inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

std::size_t pageRounded(std::size_t bytes);
std::size_t hugePageRounded(std::size_t bytes);

// A new mapping of pageRounded(bytes), aligned to a huge page; nullptr when
// memory runs out. Nothing is resident until written or made resident.
void* mapPages(std::size_t bytes);
void unmapPages(void* p, std::size_t bytes);
// Grows a mapping without copying its pages; nullptr when memory runs out,
// the old mapping then left as it was.
void* remapPages(void* p, std::size_t oldBytes, std::size_t newBytes);
// Keeps a mapping on 4 KB pages, so making part of it resident takes no more.
void useSmallPages(void* p, std::size_t bytes);
// Makes [p, p + bytes) of a mapping resident at once; a no-op where the system
// cannot (the pages then fault in as they are written).
void makeResident(void* p, std::size_t bytes);

// Gate words of the sweep stores: page-sized blocks carved from shared
// huge-page regions, resident when handed out. Small blocks come from the heap.
// Thread-safe; a freed block is reused by the next one that fits.
inline constexpr std::size_t kRegionGateWords = std::size_t(256) << 10;  // and up from the regions
void* allocateGateWords(std::size_t bytes);
void freeGateWords(void* p, std::size_t bytes) noexcept;

// The pages that gate-word blocks of `bytes` in all would take next (free space
// in the order blocks are carved, new regions mapped where it runs out) and that
// no block has held yet. They count as resident from here on: the caller makes
// them so, on several threads at once if it likes. None under a heap-only build.
std::vector<std::pair<void*, std::size_t>> claimFreshGatePages(std::size_t bytes);
// Bytes of gate-word blocks the shared regions have handed out so far, freed
// ones included: the difference between two readings is what was taken between.
std::size_t gateBytesHandedOut();
