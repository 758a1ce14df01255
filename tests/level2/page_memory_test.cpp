// Gate words from the shared huge-page regions: blocks never overlap, also when
// several workers take them at once, and freed blocks are joined and reused.
// Without Qt: this file also runs under ASan and ThreadSanitizer.
#include "data/level2/page_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Sweep sizes: a reflectivity sweep, a Doppler one, a 16-bit one, and one small
// enough for the heap.
constexpr std::size_t kSizes[] = {1'319'040, 864'000, 2'638'080, 100'000, 1'036'800};

TEST(GateWords, FreedBlocksAreJoinedAndReused) {
  std::vector<void*> first;
  for (int round = 0; round < 3; ++round)
    for (std::size_t size : kSizes) first.push_back(allocateGateWords(size));
  for (std::size_t i = 0; i < first.size(); ++i)
    freeGateWords(first[i], kSizes[i % std::size(kSizes)]);

  // Every block went back and its neighbours joined it, so the same blocks in
  // the same order land where they did.
  std::vector<void*> again;
  for (std::size_t i = 0; i < first.size(); ++i)
    again.push_back(allocateGateWords(kSizes[i % std::size(kSizes)]));
  for (std::size_t i = 0; i < first.size(); ++i) {
#if !defined(__SANITIZE_ADDRESS__)  // there every block is the heap's
    if (kSizes[i % std::size(kSizes)] >= 256'000) {
      EXPECT_EQ(again[i], first[i]) << i;
    }
#endif
    freeGateWords(again[i], kSizes[i % std::size(kSizes)]);
  }

  // A block larger than a region has one of its own.
  const std::size_t huge = std::size_t(96) << 20;
  auto* big = static_cast<std::uint8_t*>(allocateGateWords(huge));
  big[0] = 1;
  big[huge - 1] = 2;
  EXPECT_EQ(big[0] + big[huge - 1], 3);
  freeGateWords(big, huge);
}

TEST(GateWords, WorkersTakingBlocksAtOnceNeverShareBytes) {
  auto worker = [](int id, bool& intact) {
    intact = true;
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint8_t*> blocks;
      for (std::size_t size : kSizes) {
        auto* p = static_cast<std::uint8_t*>(allocateGateWords(size));
        std::memset(p, id + round, size);
        blocks.push_back(p);
      }
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t size = kSizes[i];
        const std::uint8_t want = std::uint8_t(id + round);
        if (blocks[i][0] != want || blocks[i][size / 2] != want || blocks[i][size - 1] != want)
          intact = false;
        freeGateWords(blocks[i], size);
      }
    }
  };
  constexpr int kWorkers = 4;
  bool intact[kWorkers];
  std::vector<std::thread> threads;
  for (int id = 0; id < kWorkers; ++id) threads.emplace_back(worker, id * 50, std::ref(intact[id]));
  for (std::thread& t : threads) t.join();
  for (bool ok : intact) EXPECT_TRUE(ok);
}

TEST(GateWords, PagesClaimedOnceAreNotClaimedAgain) {
  // Claimed pages count as resident: a second claim of the same bytes finds
  // them so and hands out nothing, so no page is made resident twice over.
  const std::size_t bytes = std::size_t(80) << 20;  // more than one region
  std::size_t claimed = 0;
  for (const auto& [start, size] : claimFreshGatePages(bytes)) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % 4096, 0u);
    claimed += size;
  }
  EXPECT_LE(claimed, bytes);
  EXPECT_TRUE(claimFreshGatePages(bytes).empty());
  EXPECT_TRUE(claimFreshGatePages(0).empty());

  // A block then taken lies in pages claimed or held before; writing it works.
  auto* block = static_cast<std::uint8_t*>(allocateGateWords(kSizes[0]));
  std::memset(block, 7, kSizes[0]);
  EXPECT_EQ(block[kSizes[0] - 1], 7);
  freeGateWords(block, kSizes[0]);
}

}  // namespace
