// Records inflated side by side on the shared pool give what one thread gives,
// and the pool's threads end with it. Without Qt: this file also runs under
// ASan and ThreadSanitizer.
#include "data/level2/inflate_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/level2/decode_worker.h"
#include "l2_test_util.h"

namespace {

using json = nlohmann::json;

const OvInstant kNow{std::chrono::seconds(1'786'000'000)};

json everySweep() {
  json keys = json::array();
  for (int cut = 1; cut <= 20; ++cut)
    for (const char* m : {"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"})
      keys.push_back(json::array({cut, m}));
  return keys;
}

// Every ingest reply (radial count, touched keys, status, error text) and a hash
// of every stored sweep's gate words and bin times.
std::vector<std::string> digest(const std::string& site, const std::vector<Bytes>& chunks,
                                const std::vector<std::optional<int>>& numbers,
                                std::shared_ptr<Level2InflatePool> pool) {
  Level2DecodeWorker worker([] { return kNow; }, std::move(pool));
  std::vector<std::string> out;
  bool stop = false;
  json attach = json::array({1, "attach", site, everySweep()});
  worker.handle(attach, stop);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    json request = json::array(
        {int(i) + 2, "ingest", site,
         json::array({json::binary(Bytes(chunks[i])),
                      numbers[i] ? json(*numbers[i]) : json(), false})});
    out.push_back(worker.handle(request, stop)->dump());
  }
  const SweepStore* store = worker.stores()[site];
  if (!store) return out;
  for (const auto& sweep : store->sweeps()) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (std::uint8_t c : sweep->codes) mix(c);
    for (const auto& t : sweep->times) mix(t ? std::uint64_t(t->time_since_epoch().count()) : 0);
    out.push_back(SweepKey{sweep->cut, sweep->moment}.toString() + " " + std::to_string(h) + " " +
                  std::to_string(sweep->filled));
  }
  return out;
}

struct ChunkSet {
  std::string site;
  std::vector<Bytes> chunks;
  std::vector<std::optional<int>> numbers;
};

ChunkSet klotVolume() {
  return {"KLOT", {readFixtureBytes("nexrad/volumes/KLOT20220317_000842_V06")}, {std::nullopt}};
}

ChunkSet tordSet() {
  ChunkSet set{"TORD", {}, {}};
  for (int n = 1; n <= 49; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "20260811-225858-%03d-%c", n,
                  n == 1    ? 'S'
                  : n == 49 ? 'E'
                            : 'I');
    set.chunks.push_back(
        readFixtureBytes("nexrad/chunks/TORD_20260811_225858_v185/" + std::string(name)));
    set.numbers.push_back(n);
  }
  return set;
}

// Offsets of the records' bzip2 bytes in a volume file.
std::vector<std::pair<std::size_t, std::size_t>> recordsOf(const Bytes& b) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t offset = 24;
  while (b.size() - offset >= 4) {
    std::int64_t length = std::int32_t(get32(b, offset));
    length = length < 0 ? -length : length;
    if (length == 0 || std::size_t(length) > b.size() - offset - 4) break;
    out.push_back({offset + 4, std::size_t(length)});
    offset += 4 + std::size_t(length);
  }
  return out;
}

TEST(InflatePool, ParallelDecodeGivesTheSingleThreadResults) {
  auto pool = std::make_shared<Level2InflatePool>(4);
  for (const ChunkSet& set : {klotVolume(), tordSet()}) {
    SCOPED_TRACE(set.site);
    const auto single = digest(set.site, set.chunks, set.numbers, nullptr);
    const auto parallel = digest(set.site, set.chunks, set.numbers, pool);
    EXPECT_EQ(parallel, single);
    EXPECT_GT(single.size(), set.chunks.size());  // sweeps were stored
    EXPECT_EQ(json::parse(single.front())["error"], nullptr);
  }
}

TEST(InflatePool, ParallelDecodeForeseesTheStorePagesItsIngestTakes) {
  auto pool = std::make_shared<Level2InflatePool>(4);
  SweepStore store("KLOT");
  SweepKeys keys;
  for (const json& k : everySweep()) keys.insert({k[0].get<int>(), k[1].get<std::string>()});
  store.want(keys);
  const DecodedChunk chunk =
      decodeBody(inflateChunk(klotVolume().chunks[0], pool.get()), store.moments());
  const std::size_t foreseen = store.gateBytesToCome(chunk, false);
  prepareGateWords(store, chunk, false, pool.get());
  store.ingest(chunk, false, std::nullopt);
  EXPECT_EQ(foreseen, store.retainedBytes());
  EXPECT_GT(foreseen, std::size_t(50) << 20);
  // The same volume once more, live or merged, fills the sweeps it has.
  EXPECT_EQ(store.gateBytesToCome(chunk, false), 0u);
  EXPECT_EQ(store.gateBytesToCome(chunk, true), 0u);
}

TEST(InflatePool, LanesForeseeTheStorePagesOfRecordsAsTheyLand) {
  auto pool = std::make_shared<Level2InflatePool>(4);
  const Bytes chunk = klotVolume().chunks[0];
  SweepKeys every;
  for (const json& k : everySweep()) every.insert({k[0].get<int>(), k[1].get<std::string>()});
  const SweepKeys few = {{1, "REF"}, {2, "VEL"}, {3, "ZDR"}, {9, "REF"}};
  for (const SweepKeys& wanted : {every, few}) {
    SCOPED_TRACE(wanted.size());
    SweepStore store("KLOT");
    store.want(wanted);
    GatePageForecast forecast(store);
    inflateRecordsInOrder(
        frameChunk(chunk), pool.get(), [](std::span<const std::uint8_t>) {},
        [&](std::span<const std::uint8_t> record) { forecast.look(record); });
    ASSERT_TRUE(ingestAsRecordsLand(chunk, store, false, pool.get()));
    // What the lanes foresaw is what the store took from the shared regions.
    std::size_t taken = 0;
    for (const auto& sweep : store.sweeps())
      if (sweep->codes.size() >= kRegionGateWords) taken += sweep->codes.size();
    EXPECT_EQ(forecast.foreseen(), taken);
    EXPECT_GT(taken, std::size_t(wanted.size() > 10 ? 50 : 2) << 20);
  }
}

TEST(InflatePool, DamagedRecordsFailTheChunkWithTheSameText) {
  auto pool = std::make_shared<Level2InflatePool>(4);
  const Bytes volume = klotVolume().chunks[0];
  const auto records = recordsOf(volume);
  ASSERT_GT(records.size(), 20u);
  const auto [middle, middleLength] = records[records.size() / 2];

  Bytes corrupt = volume;  // a flipped byte inside a middle record's compressed data
  corrupt[middle + middleLength / 2] ^= 0x55;
  Bytes cut(volume.begin(), volume.begin() + std::ptrdiff_t(middle + middleLength / 2));
  Bytes both = corrupt;  // damaged data before a frame cut short: the data fails first
  both.resize(records[records.size() - 2].first + 10);
  Bytes notBzip = volume;  // a record that is not bzip2 at all
  notBzip[records[3].first] = 'X';

  for (const Bytes& damaged : {corrupt, cut, both, notBzip}) {
    const auto single = digest("KLOT", {damaged}, {std::nullopt}, nullptr);
    const auto parallel = digest("KLOT", {damaged}, {std::nullopt}, pool);
    EXPECT_EQ(parallel, single);
    const json reply = json::parse(single.front());
    EXPECT_TRUE(reply["error"].is_string()) << reply.dump();
    EXPECT_EQ(reply["radials"], 0);
  }
}

SweepStore freshStore(const std::string& site) {
  SweepStore store(site);
  SweepKeys keys;
  for (const json& k : everySweep()) keys.insert({k[0].get<int>(), k[1].get<std::string>()});
  store.want(keys);
  return store;
}

// All a store shows after an ingest: its volume, cuts, and every sweep's words and times.
std::vector<std::string> storeState(const SweepStore& store) {
  std::vector<std::string> out{store.volumeId().value_or("-"),
                               std::to_string(store.finalCut().value_or(-1)),
                               std::to_string(store.vcp() ? store.vcp()->number : -1)};
  for (const RadarCut& c : store.availableCuts()) out.push_back(c.toString());
  for (const auto& [n, seen] : store.seenCuts())
    out.push_back(std::to_string(n) + ": " + std::to_string(seen.radials));
  for (const auto& sweep : store.sweeps()) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (std::uint8_t c : sweep->codes) mix(c);
    for (const auto& t : sweep->times) mix(t ? std::uint64_t(t->time_since_epoch().count()) : 0);
    out.push_back(SweepKey{sweep->cut, sweep->moment}.toString() + " " + std::to_string(h));
  }
  return out;
}

std::string keysOf(const SweepKeys& keys) {
  std::string out;
  for (const SweepKey& k : keys) out += k.toString() + ";";
  return out;
}

// The start of the KLOT volume (its header and first three records) inflated,
// and the size of each record's bytes.
struct Opening {
  Bytes header, chunk, plain;
  std::vector<std::size_t> sizes;
};

Opening klotOpening() {
  const Bytes volume = klotVolume().chunks[0];
  const auto records = recordsOf(volume);
  Opening o;
  o.header.assign(volume.begin(), volume.begin() + 24);
  for (std::size_t r = 0; r < 3; ++r) {
    const auto end = std::ptrdiff_t(records[r].first + records[r].second);
    Bytes one = o.header;
    one.insert(one.end(), volume.begin() + std::ptrdiff_t(records[r].first) - 4, volume.begin() + end);
    one[24] &= 0x7f;  // lengths here are positive
    const InflatedChunk in = inflateChunk(one);
    o.sizes.push_back(in.bytes.size());
    o.plain.insert(o.plain.end(), in.bytes.begin(), in.bytes.end());
  }
  o.chunk.assign(volume.begin(), volume.begin() + std::ptrdiff_t(records[2].first + records[2].second));
  return o;
}

// Records of `plain` cut every `step` bytes, mid-frame.
std::vector<RecordSpec> cutEvery(const Bytes& plain, std::size_t step) {
  std::vector<RecordSpec> specs;
  for (std::size_t at = 0; at < plain.size(); at += step)
    specs.push_back({Bytes(plain.begin() + std::ptrdiff_t(at),
                           plain.begin() + std::ptrdiff_t(std::min(plain.size(), at + step)))});
  return specs;
}

TEST(InflatePool, RecordsIngestedAsTheyLandEndAsTheWholeChunk) {
  auto pool = std::make_shared<Level2InflatePool>(4);
  const Opening o = klotOpening();
  ASSERT_EQ(o.sizes.size(), 3u);
  const auto at = [&](std::size_t n) { return o.plain.begin() + std::ptrdiff_t(n); };
  // A radial record before the one with the pattern: nothing can go in until the pattern is known.
  const Bytes radialsFirst =
      buildChunk({{Bytes(at(o.sizes[0]), at(o.sizes[0] + o.sizes[1]))},
                  {Bytes(at(0), at(o.sizes[0]))},
                  {Bytes(at(o.sizes[0] + o.sizes[1]), o.plain.end())}},
                 o.header);
  Bytes cutShort(o.plain.begin(), o.plain.end() - 1000);  // the last frame never completes
  const std::vector<std::pair<std::string, Bytes>> chunks = {
      {"as sent", o.chunk},
      {"records cut mid-frame", buildChunk(cutEvery(o.plain, 700001), o.header)},
      {"last frame cut short", buildChunk(cutEvery(cutShort, 333333), o.header)},
      {"radials before the pattern", radialsFirst},
  };
  for (const auto& [name, chunk] : chunks) {
    SCOPED_TRACE(name);
    SweepStore whole = freshStore("KLOT");
    const DecodedChunk decoded = decodeBody(inflateChunk(chunk), whole.moments());
    const std::string wholeKeys = keysOf(whole.ingest(decoded, false, decoded.vcp));
    ASSERT_GT(decoded.radials.size(), 200u);
    for (Level2InflatePool* p : {static_cast<Level2InflatePool*>(nullptr), pool.get()}) {
      SweepStore store = freshStore("KLOT");
      const auto landed = ingestAsRecordsLand(chunk, store, false, p);
      ASSERT_TRUE(landed);
      EXPECT_EQ(landed->radials, int(decoded.radials.size()));
      EXPECT_EQ(keysOf(landed->written), wholeKeys);
      EXPECT_EQ(storeState(store), storeState(whole));
    }
  }
}

TEST(InflatePool, ADamagedRecordLeavesTheStoreAsItWas) {
  auto pool = std::make_shared<Level2InflatePool>(4);
  const Opening o = klotOpening();
  // The store knows a volume (its pattern record) but holds no sweeps yet.
  SweepStore store = freshStore("KLOT");
  const DecodedChunk pattern =
      decodeBody(inflateChunk(buildChunk({{Bytes(o.plain.begin(), o.plain.begin() +
                                                                      std::ptrdiff_t(o.sizes[0]))}},
                                         o.header)),
                 store.moments());
  store.ingest(pattern, false, pattern.vcp);
  ASSERT_TRUE(store.volumeId());
  ASSERT_TRUE(store.sweeps().empty());
  const std::vector<std::string> before = storeState(store);

  Bytes next = o.header;  // the next volume, a record in the middle damaged
  next[11] = std::uint8_t(next[11] == '9' ? '8' : next[11] + 1);
  Bytes chunk = buildChunk(cutEvery(o.plain, 500000), next);
  const auto records = recordsOf(chunk);
  ASSERT_GT(records.size(), 4u);
  chunk[records[3].first + records[3].second / 2] ^= 0x55;
  std::string wholeError;
  try {
    inflateChunk(chunk);
  } catch (const Level2FormatException& e) {
    wholeError = e.what();
  }
  ASSERT_FALSE(wholeError.empty());
  for (Level2InflatePool* p : {static_cast<Level2InflatePool*>(nullptr), pool.get()}) {
    try {
      ingestAsRecordsLand(chunk, store, false, p);
      ADD_FAILURE() << "the damaged chunk went in";
    } catch (const Level2FormatException& e) {
      EXPECT_EQ(std::string(e.what()), wholeError);
    }
    EXPECT_EQ(storeState(store), before);
    EXPECT_TRUE(store.sweeps().empty());
  }
}

TEST(InflatePool, DeliversInOrderAndStopsWhenDoneThrows) {
  Level2InflatePool pool(4);
  std::vector<int> seen;
  std::vector<std::atomic<int>> ran(64);
  // No item starts further past the last one done than the window allows (the memory in flight).
  std::atomic<std::size_t> doneCount{0}, furthestAhead{0};
  pool.forEachInOrder(
      64,
      [&](std::size_t i) {
        ran[i] += 1;
        const std::size_t ahead = i - doneCount.load();
        std::size_t seenAhead = furthestAhead.load();
        while (ahead > seenAhead && !furthestAhead.compare_exchange_weak(seenAhead, ahead)) {
        }
      },
      [&](std::size_t i) {
        seen.push_back(int(i));
        ++doneCount;
      });
  ASSERT_EQ(seen.size(), 64u);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(seen[std::size_t(i)], i);
    EXPECT_EQ(ran[std::size_t(i)], 1);
  }
  EXPECT_LT(furthestAhead.load(), Level2InflatePool::kAheadPerLane * 4);

  auto stopAtTwo = [](std::size_t i) {
    if (i == 2) throw std::runtime_error("stop");
  };
  // On one lane the caller alone claims items, so nothing past the throwing one starts.
  Level2InflatePool serial(1);
  std::atomic<int> serialStarted{0};
  EXPECT_THROW(serial.forEachInOrder(1000, [&](std::size_t) { ++serialStarted; }, stopAtTwo),
               std::runtime_error);
  EXPECT_EQ(serialStarted.load(), 3);

  // With helpers, how many items started is up to the scheduler; once the call is back,
  // none of its work runs any more, even while the helpers take the next batch.
  std::atomic<int> started{0};
  EXPECT_THROW(pool.forEachInOrder(1000, [&](std::size_t) { ++started; }, stopAtTwo),
               std::runtime_error);
  const int atReturn = started.load();
  pool.forEachInOrder(64, [](std::size_t) {}, [](std::size_t) {});
  EXPECT_EQ(started.load(), atReturn);
}

TEST(InflatePool, RecordsLandInOrderWhileWorkersShareThePool) {
  // Records of uneven sizes (some a byte), so the lanes finish out of order and
  // place each other's bytes; two workers inflate on the pool at once.
  std::vector<RecordSpec> specs;
  for (int r = 0; r < 24; ++r) {
    Bytes plain(std::size_t(r % 5 == 3 ? 1 : 1000 + (r * 7919) % 90000));
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = std::uint8_t(r * 31 + i % 251);
    specs.push_back({std::move(plain)});
  }
  const Bytes chunk = buildChunk(specs);
  Bytes damaged = chunk;  // a flipped byte in a middle record
  damaged[damaged.size() / 2] ^= 0x5a;
  auto outcome = [](const Bytes& c, Level2InflatePool* pool) {
    try {
      InflatedChunk in = inflateChunk(c, pool);
      return std::to_string(in.records) + " " + std::string(in.bytes.begin(), in.bytes.end());
    } catch (const Level2FormatException& e) {
      return "error " + e.message();
    }
  };
  const std::string whole = outcome(chunk, nullptr), broken = outcome(damaged, nullptr);
  ASSERT_EQ(whole.rfind("24 ", 0), 0u);
  ASSERT_EQ(broken.rfind("error ", 0), 0u);

  Level2InflatePool pool(4);
  std::vector<std::string> got(4);
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&, w] {
      got[std::size_t(w) * 2] = outcome(chunk, &pool);
      got[std::size_t(w) * 2 + 1] = outcome(damaged, &pool);
    });
  for (std::thread& t : workers) t.join();
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i % 2 ? broken : whole) << i;
}

TEST(InflatePool, WorkersShareThePoolAndFinishAfterItsDispose) {
  auto pool = std::make_shared<Level2InflatePool>(3);
  EXPECT_EQ(pool->lanes(), 3);
  std::atomic<bool> disposeNow{false};
  std::vector<std::thread> callers;
  std::vector<std::uint64_t> sums(4);
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::uint64_t> values(50);
        pool->forEachInOrder(
            values.size(), [&](std::size_t i) { values[i] = i * i; },
            [&](std::size_t i) { sums[std::size_t(c)] += values[i]; });
        if (round == 5) disposeNow = true;
      }
    });
  while (!disposeNow) std::this_thread::yield();
  pool->dispose();
  EXPECT_TRUE(pool->disposed());
  for (std::thread& t : callers) t.join();
  for (std::uint64_t s : sums) EXPECT_EQ(s, 20u * 40425u);  // sum of i*i below 50, 20 times
}

}  // namespace
