/*
 * Attaches radar sites to a pool of decode workers and checks where each site lands, what its
 * decoder answers, and how requests end once a decoder, host or pool is disposed. Replies arrive
 * through coroutines, so the helpers start a task, turn the Qt event loop until its outcome is
 * filled in, and hand the test a plain value or the text of the exception.
 */
#include "data/level2/decode_host.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>
#include <variant>

#include "l2_test_util.h"

namespace {

// Index 0 means still pending, 1 a value and 2 the text of an exception. The helpers below test
// the index, so the order of the alternatives matters.
template <class T>
using Outcome = std::variant<std::monostate, T, std::string>;

template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T>* out) {
  try {
    *out = co_await std::move(task);
  } catch (const std::exception& e) {
    *out = std::string(e.what());
  }
}

QCoro::Task<void> captureVoid(QCoro::Task<void> task, Outcome<bool>* out) {
  try {
    co_await std::move(task);
    *out = true;
  } catch (const std::exception& e) {
    *out = std::string(e.what());
  }
}

template <class T>
Outcome<T> await(QCoro::Task<T> task) {
  Outcome<T> out;
  auto running = capture(std::move(task), &out);
  // If 20 seconds pass first, the expectation fails and the outcome is returned still at index 0,
  // on which ok() throws std::bad_variant_access.
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.index() != 0; }, 20000));
  return out;
}

Outcome<bool> awaitVoid(QCoro::Task<void> task) {
  Outcome<bool> out;
  auto running = captureVoid(std::move(task), &out);
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.index() != 0; }, 20000));
  return out;
}

// The reference points into the outcome, which is often a temporary, so callers copy or use the
// value within the same statement.
template <class T>
const T& ok(const Outcome<T>& o) {
  if (o.index() == 2) throw std::runtime_error("failed: " + std::get<2>(o));
  return std::get<1>(o);
}
template <class T>
std::string failure(const Outcome<T>& o) {
  return o.index() == 2 ? std::get<2>(o) : std::string("(no failure)");
}

// The pinned values fit processors minus one, held between 1 and 4: 3 gives 2, and 16 gives 4.
TEST(DecodePool, WorkerCountFollowsTheProcessors) {
  EXPECT_EQ(recommendedDecodeWorkers(1), 1);
  EXPECT_EQ(recommendedDecodeWorkers(2), 1);
  EXPECT_EQ(recommendedDecodeWorkers(3), 2);
  EXPECT_EQ(recommendedDecodeWorkers(5), 4);
  EXPECT_EQ(recommendedDecodeWorkers(16), 4);
}

std::vector<int> loads(const Level2DecodeHostPool& pool) {
  std::vector<int> out;
  for (const auto& h : pool.hosts()) out.push_back(h->attachedRadars());
  return out;
}

TEST(DecodePool, SitesSpreadOverWorkersByLoad) {
  Level2DecodeHostPool four(4);
  std::vector<std::shared_ptr<Level2Decoder>> decoders;
  // A site goes to the least loaded worker, and a tie goes to the first: KA to KD fill the four,
  // then KE joins KA.
  for (const char* site : {"KA", "KB", "KC", "KD", "KE"})
    decoders.push_back(ok(await(four.attach(site, {}))));
  EXPECT_EQ(loads(four), (std::vector<int>{2, 1, 1, 1}));
  EXPECT_EQ(four.hosts()[1]->debugName(), "level2-decode-2");

  Level2DecodeHostPool two(2);
  auto a = ok(await(two.attach("KA", {})));
  auto b = ok(await(two.attach("KB", {})));
  EXPECT_EQ(two.hosts().size(), 2u);
  a->dispose();  // worker 1 has no site left: it takes the next one
  EXPECT_EQ(loads(two), (std::vector<int>{0, 1}));
  // Loads are 0 and 1, so KC takes the first worker; at 1 and 1 the tie sends KD there too.
  auto c = ok(await(two.attach("KC", {})));
  auto d = ok(await(two.attach("KD", {})));
  EXPECT_EQ(loads(two), (std::vector<int>{2, 1}));

  Level2DecodeHostPool one(1);
  // The returned decoders are dropped at once, yet all three sites stay counted: dropping the
  // pointer does not release a site as dispose() does.
  for (const char* site : {"KA", "KB", "KC"}) ok(await(one.attach(site, {})));
  EXPECT_EQ(loads(one), (std::vector<int>{3}));
}

TEST(DecodePool, ClosedPoolHostsAndDecoders) {
  Level2DecodeHostPool pool(2);
  auto decoder = ok(await(pool.attach("TORD", {{1, "REF"}})));
  // Render and probe of a site without data answer null.
  EXPECT_FALSE(ok(await(decoder->render({1, "REF"}, false, std::nullopt, std::nullopt))));
  // Sent straight to the first host, because the first site attached to a fresh pool lands there.
  EXPECT_EQ(std::get<1>(await(pool.hosts()[0]->send(
                "probe", "TORD", nlohmann::json::parse(R"([[1,"REF"],41,-88])")))),
            nlohmann::json());
  decoder->dispose();
  decoder->dispose();  // once: the host lost the site once
  EXPECT_EQ(pool.hosts()[0]->attachedRadars(), 0);
  EXPECT_EQ(failure(awaitVoid(decoder->expire())), "decoder is closed");

  pool.dispose();
  pool.dispose();
  EXPECT_TRUE(pool.hosts()[0]->closed());
  EXPECT_EQ(failure(await(pool.attach("KB", {}))), "decode pool is closed");
  EXPECT_EQ(failure(await(pool.hosts()[0]->send("want", "KB", nullptr))), "decoder is closed");
}

TEST(DecodePool, DisposeFailsPendingRequests) {
  Level2DecodeHostPool pool(1);
  auto decoder = ok(await(pool.attach("TORD", {{1, "REF"}})));
  Outcome<IngestResult> pending;
  auto running = capture(
      decoder->ingest(readFixtureBytes("nexrad/volumes/KLOT20220317_000842_V06"), 1), &pending);
  pool.dispose();  // before the reply can arrive
  ASSERT_TRUE(QTest::qWaitFor([&] { return pending.index() != 0; }, 20000));
  // A request cut off in flight fails with "decoder closed"; one made after closing fails with
  // "decoder is closed".
  EXPECT_EQ(failure(pending), "decoder closed");
}

TEST(DecodePool, IngestAndRenderThroughTheWorkers) {
  Level2DecodeHostPool pool(2);
  auto decoder = ok(await(pool.attach("TORD", {{1, "REF"}, {2, "REF"}})));
  IngestResult last;
  for (int n = 1; n <= 4; ++n) {
    char name[96];
    std::snprintf(name, sizeof name,
                  "nexrad/chunks/TORD_20260811_225858_v185/20260811-225858-%03d-%c", n,
                  n == 1 ? 'S' : 'I');
    last = ok(await(decoder->ingest(readFixtureBytes(name), n)));
  }
  EXPECT_EQ(last.site, "TORD");
  EXPECT_EQ(last.volume, "185");
  EXPECT_FALSE(last.error);
  EXPECT_EQ(last.available.size(), 16u);
  EXPECT_GT(last.retained, 0);
  EXPECT_EQ(last.status.volumeId, "185");

  // Undecodable bytes come back as a normal result with error set, not as an exception, and the
  // render below still finds the earlier sweep.
  const IngestResult wrong = ok(await(decoder->ingest(Bytes{1, 2, 3}, std::nullopt, true)));
  ASSERT_TRUE(wrong.error);
  EXPECT_TRUE(wrong.touched.empty());

  const auto raster = ok(await(decoder->render({1, "REF"}, true, std::nullopt, std::nullopt)));
  ASSERT_TRUE(raster);
  EXPECT_TRUE(raster->holdsCodes);
  ASSERT_TRUE(raster->beam);
  EXPECT_EQ(raster->beam->heights.size(), 1024u);
  EXPECT_EQ(raster->pixels->size(), std::size_t(raster->width) * raster->height * 2);
  EXPECT_TRUE(ok(awaitVoid(decoder->expire())));
  EXPECT_TRUE(ok(awaitVoid(decoder->want({{1, "VEL"}}))));
}

}  // namespace
