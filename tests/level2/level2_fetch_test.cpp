// The Level II fetcher and listing against a loopback edge, and the chunk cache.
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QTest>
#include <variant>

#include "data/level2/chunk_cache.h"
#include "data/level2/fetch.h"
#include "fixture_server.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

using namespace std::chrono_literals;

namespace {

// The value of a task, or the text of what it threw.
template <class T>
struct FetchOutcome {
  // At most one of the two is set: captureFetch() writes value when the task returns and error
  // when it throws. Until then both are empty and done() is false, which is what the waiting loops
  // poll.
  std::optional<T> value;
  std::optional<std::string> error;
  bool done() const { return value || error; }
};

// QCoro tasks run at once up to their first suspension, so calling this already starts the
// download. The task moves into the coroutine frame, but out is a bare pointer: the outcome has to
// outlive the coroutine, or the late write lands in freed memory.
template <class T>
QCoro::Task<void> captureFetch(QCoro::Task<T> task, FetchOutcome<T>* out) {
  try {
    out->value = co_await std::move(task);
  } catch (const std::exception& e) {
    // The text of what() begins with the exception's type name, so tests can check the type and
    // the message in one string comparison.
    out->error = e.what();
  }
}

// Gives each test a loopback server, a clock that moves only when told to, and a list that keeps
// started coroutines. Members are destroyed in reverse order, so running goes before the clock and
// the server its tasks use.
class Edge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(edge.listen());
    // level2AccessToken() hands back a shared, assignable provider. It is set for each test and
    // emptied in TearDown(), so that the token does not carry over into tests that follow.
    level2AccessToken() = []() -> QCoro::Task<std::optional<QString>> {
      co_return QStringLiteral("T0K");
    };
  }
  void TearDown() override { level2AccessToken() = {}; }

  QString path(const char* file = "185-20260811-225858-001-S") const {
    return QStringLiteral("/nexrad/TORD/") + file;
  }
  // With bytes at 0 the notice states no size and the length check is skipped; a positive value
  // makes the fetcher compare it with the body it got.
  Level2Notice notice(qint64 bytes = 0, const char* file = "185-20260811-225858-001-S") const {
    Level2Notice n;
    n.site = "TORD";
    n.url = edge.baseUrl() + path(file);
    n.bytes = bytes;
    return n;
  }
  static FixtureResponse bytes(QByteArray body, int status = 200) {
    FixtureResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "application/octet-stream";
    return r;
  }

  // Starts a download; the test moves the fake clock over the retry wait.
  template <class T>
  std::unique_ptr<FetchOutcome<T>> start(QCoro::Task<T> task) {
    // The outcome lives on the heap so that its address stays the same when the returned pointer
    // is moved. Assigning a second start() to the same variable frees the first outcome, so call
    // finish() on it before reusing the variable.
    auto out = std::make_unique<FetchOutcome<T>>();
    running.push_back(captureFetch(std::move(task), out.get()));
    return out;
  }
  template <class T>
  void finish(const FetchOutcome<T>& out) {
    // Waits in real time while running the Qt event loop, which the sockets need. A failed ASSERT
    // here leaves only this helper, so the calling test goes on with an outcome that may still be
    // empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done(); }, 5000));
  }
  // Waits for the retry timer, checks that nothing is asked early, then lets it run.
  void passRetryWait(const QString& p) {
    // The first answer arrives over a real socket, so its moment is unknown; the armed timer is
    // the sign that the fetcher has seen it. Advancing the fake clock before that would not count
    // towards the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.activeTimerCount() == 1; }, 5000));
    // 399 ms plus the 1 ms below make exactly the 400 ms wait. The 20 ms of real time in between
    // gives a request sent too early the chance to reach the server and be counted.
    clock.advance(399ms);
    QTest::qWait(20);
    // Counts requests since the last clearRequests(), so a test that uses the same path twice has
    // to clear before the second round.
    EXPECT_EQ(edge.requestsTo(p).size(), 1);
    clock.advance(1ms);
  }

  FixtureServer edge;
  OvFakeClock clock;
  std::vector<QCoro::Task<void>> running;
};

TEST_F(Edge, DownloadRetriesOnceAfter400ms) {
  Level2Fetcher fetcher(edge.baseUrl(), &clock);
  // The sequence gives one answer per request: 503 to the first, the chunk to the second.
  edge.setSequence("GET", path(), {bytes("busy", 503), bytes("chunk")});
  auto out = start(fetcher.call(notice()));
  passRetryWait(path());
  finish(*out);
  EXPECT_EQ(out->value.value_or(""), "chunk");
  ASSERT_EQ(edge.requestsTo(path()).size(), 2);
  // A fresh header for every attempt, on the edge only.
  for (const auto& r : edge.requestsTo(path())) EXPECT_EQ(r.header("authorization"), "Bearer T0K");

  edge.clearRequests();
  edge.setSequence("GET", path(), {bytes("busy", 503), bytes("still busy", 502)});
  out = start(fetcher.call(notice()));
  passRetryWait(path());
  finish(*out);
  EXPECT_FALSE(out->value);
  // When both attempts fail, the error tells of the last one: 502 here, not the 503 that caused
  // the retry.
  EXPECT_NE(out->error.value_or("").find("502"), std::string::npos) << *out->error;
}

TEST_F(Edge, AFetcherDroppedDuringTheRetryWaitIsNotTouchedAfter) {
  auto fetcher = std::make_unique<Level2Fetcher>(edge.baseUrl(), &clock);
  edge.setSequence("GET", path(), {bytes("busy", 503), bytes("chunk")});
  auto out = start(fetcher->call(notice()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.activeTimerCount() == 1; }, 5000));
  // Destroys the fetcher while its coroutine is suspended on the timer. On waking, the coroutine
  // has to notice this without reading members of the fetcher, and end with an error instead of
  // asking again.
  fetcher.reset();  // the feed let go of its site while the chunk waited for its retry
  clock.advance(400ms);
  finish(*out);
  EXPECT_NE(out->error.value_or("").find("closed"), std::string::npos);
  EXPECT_EQ(edge.requestsTo(path()).size(), 1) << "no second request from a dropped fetcher";
}

TEST_F(Edge, RefusalsThatFailAtOnce) {
  Level2Fetcher fetcher(edge.baseUrl(), &clock);
  edge.setResponse(path(), bytes("gone", 404));
  auto out = start(fetcher.call(notice()));
  finish(*out);
  EXPECT_NE(out->error.value_or("").find("404"), std::string::npos);
  // No timer is armed after a 404: the retry is for answers such as 503, while a missing chunk is
  // reported straight away.
  EXPECT_EQ(clock.activeTimerCount(), 0);

  edge.clearRequests();
  edge.setResponse(path(), bytes("no", 401));
  out = start(fetcher.call(notice()));
  finish(*out);
  // A 401 has its own exception type and a message for the user, and is not retried, since the
  // same credential would be sent again.
  EXPECT_EQ(out->error.value_or(""),
            ("Level2UnauthorisedException: " + notice().url +
             " refused the credential. Level II needs a signed-in account.")
                .toStdString());
  EXPECT_EQ(edge.requestsTo(path()).size(), 1);
}

TEST_F(Edge, BodyChecks) {
  Level2Fetcher fetcher(edge.baseUrl(), &clock);
  const QByteArray body(999, 'x');
  edge.setResponse(path(), bytes(body));
  auto out = start(fetcher.call(notice(0)));
  finish(*out);
  EXPECT_EQ(out->value.value_or(""), body);

  // One byte short of the 1000 announced is an error. The clock is not moved here, so the mismatch
  // must be reported without a retry wait, or finish() would time out.
  out = start(fetcher.call(notice(1000)));
  finish(*out);
  EXPECT_EQ(out->error.value_or(""),
            ("Level2FetchException: " + notice().url + " returned 999 bytes, expected 1000")
                .toStdString());

  // An empty body is refused even though this notice gives no size, so 0 announced bytes does not
  // mean that an empty chunk is acceptable.
  edge.setResponse(path(), bytes({}));
  out = start(fetcher.call(notice()));
  finish(*out);
  EXPECT_EQ(out->error.value_or(""),
            ("Level2FetchException: " + notice().url + " returned no body").toStdString());
}

TEST_F(Edge, TheBearerStaysOnTheEdge) {
  FixtureServer elsewhere;
  ASSERT_TRUE(elsewhere.listen());
  elsewhere.setResponse("/chunk", bytes("moved"));
  // A refused redirect counts as no answer and is tried once more: no wait here.
  Level2Fetcher fetcher(edge.baseUrl(), nullptr, 0ms);

  // A redirect that leaves the edge (another port is another origin) is not followed with it.
  FixtureResponse moved = bytes({}, 302);
  // The target is absolute and differs from the edge in its port alone, which is enough to make it
  // another origin.
  moved.headers = {{"Location", (elsewhere.baseUrl() + "/chunk").toUtf8()}};
  edge.setResponse(path(), moved);
  auto out = start(fetcher.call(notice()));
  finish(*out);
  EXPECT_FALSE(out->value);
  for (const auto& r : elsewhere.requests()) EXPECT_FALSE(r.hasHeader("authorization"));

  // A notice naming another host is fetched without it.
  Level2Notice foreign = notice();
  foreign.url = elsewhere.baseUrl() + "/chunk";
  out = start(fetcher.call(foreign));
  finish(*out);
  EXPECT_EQ(out->value.value_or(""), "moved");
  // Guards back() below, which must not be called on an empty list.
  ASSERT_FALSE(elsewhere.requests().isEmpty());
  EXPECT_FALSE(elsewhere.requests().back().hasHeader("authorization"));

  // Without a token there is no header at all.
  level2AccessToken() = []() -> QCoro::Task<std::optional<QString>> { co_return QString(); };
  edge.setResponse(path(), bytes("chunk"));
  edge.clearRequests();
  out = start(fetcher.call(notice()));
  finish(*out);
  ASSERT_EQ(edge.requests().size(), 1);
  EXPECT_FALSE(edge.requests()[0].hasHeader("authorization"));
}

TEST_F(Edge, Listing) {
  const QString listing = "/nexrad/TORD/";
  // The busy answer comes first, so the listing shows the same single retry after 400 ms as a
  // chunk download. The entries are out of order, and the directory among them must not become a
  // chunk.
  edge.setSequence(
      "GET", listing,
      {FixtureResponse::json("{}", 503),
       FixtureResponse::json(R"([{"type":"file","name":"185-20260811-225858-002-I","size":7},
         {"type":"file","name":"185-20260811-225858-001-S","size":5},
         {"type":"directory","name":"x"}])")});
  // The site is given in lower case while the server only knows the upper-case path, so the
  // listing address has to be built from the upper-cased id.
  auto out = start(listChunks("tord", nullptr, edge.baseUrl(), &clock));
  passRetryWait(listing);
  finish(*out);
  ASSERT_TRUE(out->value) << out->error.value_or("");
  ASSERT_EQ(out->value->size(), 2u);
  // Chunk 1 is second in the JSON but first in the result, so the reader sorts. Its url is put
  // together from the base address, the site and the file name.
  EXPECT_EQ((*out->value)[0].chunk, 1);
  EXPECT_EQ((*out->value)[0].url, edge.baseUrl() + path());
  EXPECT_EQ((*out->value)[1].bytes, 7);
  EXPECT_EQ(edge.requestsTo(listing)[1].header("authorization"), "Bearer T0K");

  struct Case {
    int status;
    QByteArray body;
    // A body of null with status 200 is a valid, empty listing, hence 0 entries, whereas an object
    // in place of the array is an error.
    std::optional<size_t> entries;  // none: the listing fails
    const char* error;
  } cases[] = {
      {200, "null", 0, ""},
      {200, R"({"a":1})", std::nullopt, "returned no listing"},
      {401, "{}", std::nullopt, "refused the credential"},
      {404, "{}", std::nullopt, "404"},
  };
  for (const auto& c : cases) {
    edge.setResponse(listing, FixtureResponse::json(c.body, c.status));
    auto o = start(listChunks("TORD", nullptr, edge.baseUrl(), &clock));
    finish(*o);
    if (c.entries) {
      ASSERT_TRUE(o->value) << c.body.constData();
      EXPECT_EQ(o->value->size(), *c.entries);
    } else {
      EXPECT_NE(o->error.value_or("").find(c.error), std::string::npos)
          << c.body.constData() << ": " << o->error.value_or("(none)");
    }
  }
  edge.setResponse(listing, FixtureResponse::json("{}", 401));
  auto refused = start(listChunks("TORD", nullptr, edge.baseUrl(), &clock));
  finish(*refused);
  EXPECT_NE(refused->error.value_or("").find((edge.baseUrl() + listing).toStdString()),
            std::string::npos);
}

// A fetch function whose downloads the test completes by hand.
struct ManualFetch {
  // One requested download. done carries the result, or the error, and the signal that wakes
  // whoever waits for it.
  struct Waiting {
    Level2Notice notice;
    std::shared_ptr<Level2PendingChunk> done = std::make_shared<Level2PendingChunk>();
  };
  std::vector<std::shared_ptr<Waiting>> calls;

  // Takes the shared pointer by value so that the coroutine frame keeps the entry alive while
  // suspended, whatever happens to the calls list.
  static QCoro::Task<QByteArray> run(std::shared_ptr<Waiting> w) {
    // Checked before waiting because a signal that was emitted earlier is not repeated: a
    // coroutine that awaited it after the answer would hang.
    if (!w->done->done) {
      auto finished = qCoro(w->done.get(), &Level2PendingChunk::finished);
      co_await std::move(finished);
    }
    if (w->done->error) std::rethrow_exception(w->done->error);
    co_return QByteArray(w->done->bytes);
  }
  Level2ChunkCache::Fetch fetch() {
    // Captures this, so the source must outlive the functions it hands out. Each call is recorded
    // before its coroutine starts, which makes calls.size() the number of downloads the cache
    // really asked for.
    return [this](Level2Notice n) {
      calls.push_back(std::make_shared<Waiting>(Waiting{std::move(n)}));
      return run(calls.back());
    };
  }
  void answer(int i, QByteArray bytes) {
    // The bytes go in before finish(), because run() reads them as soon as it is let through.
    calls[i]->done->bytes = std::move(bytes);
    calls[i]->done->finish();
  }
};

// Sets the url alone, which is enough here because the cache tells chunks apart by their url.
Level2Notice at(const char* url) {
  Level2Notice n;
  n.url = url;
  return n;
}

TEST(ChunkCache, StaysWithinItsBudgetOldestFirst) {
  Level2ChunkCache cache;
  cache.setBudget(10);
  ManualFetch source;
  // Answers the newest recorded call, so it works only for a url the cache does not hold. On a hit
  // nothing would be recorded and an older call would be answered again.
  auto fetchNow = [&](const char* url, QByteArray bytes) {
    FetchOutcome<QByteArray> out;
    auto task = captureFetch(cache.fetchCached(at(url), source.fetch()), &out);
    source.answer(int(source.calls.size()) - 1, bytes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.done(); }, 2000));
    return out.value.value_or("");
  };
  fetchNow("a", "1111");
  fetchNow("b", "2222");
  fetchNow("c", "3333");
  // Three entries of 4 bytes make 12, over the budget of 10, so the oldest, a, is dropped and 8
  // bytes stay.
  EXPECT_EQ(cache.total(), 8);
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_TRUE(cache.contains("b") && cache.contains("c"));

  // A hit makes no request, and leaves the entry as it was.
  EXPECT_EQ(ovRunTask(cache.fetchCached(at("c"), source.fetch())), "3333");
  EXPECT_EQ(ovRunTask(cache.fetchCached(at("c"), source.fetch())), "3333");
  EXPECT_EQ(source.calls.size(), 3u);

  // Larger than the whole budget: handed out, not kept.
  EXPECT_EQ(fetchNow("d", "01234567890"), "01234567890");
  EXPECT_FALSE(cache.contains("d"));
  EXPECT_EQ(cache.total(), 8);

  // Lowering the budget evicts at once: 8 bytes exceed 5, b goes as the oldest, and the 4 bytes of
  // c remain.
  cache.setBudget(5);
  EXPECT_EQ(cache.total(), 4);
  EXPECT_TRUE(cache.contains("c"));
  cache.clear();
  EXPECT_EQ(cache.total(), 0);
  EXPECT_EQ(cache.size(), 0);
}

TEST(ChunkCache, OneDownloadPerChunk) {
  Level2ChunkCache cache;
  ManualFetch source;
  FetchOutcome<QByteArray> first, second;
  auto a = captureFetch(cache.fetchCached(at("u"), source.fetch()), &first);
  auto b = captureFetch(cache.fetchCached(at("u"), source.fetch()), &second);
  // The second request came while the first was still open, so it joined that download and the
  // source was asked once.
  ASSERT_EQ(source.calls.size(), 1u);
  source.answer(0, "12345");
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.done() && second.done(); }, 2000));
  EXPECT_EQ(first.value.value_or(""), "12345");
  EXPECT_EQ(second.value.value_or(""), "12345");
  EXPECT_EQ(cache.total(), 5);

  // A failed download fails everyone waiting for it, and is not kept.
  FetchOutcome<QByteArray> third, fourth;
  auto c = captureFetch(cache.fetchCached(at("v"), source.fetch()), &third);
  auto d = captureFetch(cache.fetchCached(at("v"), source.fetch()), &fourth);
  // Index 1 because u took call 0, and the two requests for v share one call. The error is set
  // before finish() so that run() rethrows it.
  source.calls[1]->done->error = std::make_exception_ptr(Level2FetchException("v broke"));
  source.calls[1]->done->finish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return third.done() && fourth.done(); }, 2000));
  EXPECT_EQ(second.error.value_or(""), "");
  EXPECT_EQ(third.error.value_or(""), "Level2FetchException: v broke");
  EXPECT_EQ(fourth.error.value_or(""), "Level2FetchException: v broke");
  EXPECT_FALSE(cache.contains("v"));

  // A download that ends after the cache was emptied is handed out but not kept.
  FetchOutcome<QByteArray> late;
  auto e = captureFetch(cache.fetchCached(at("w"), source.fetch()), &late);
  // Clears the cache while w is still downloading. The waiting caller must get its bytes all the
  // same, but the finished download must not refill the emptied cache.
  cache.clear();
  source.answer(2, "abc");
  ASSERT_TRUE(QTest::qWaitFor([&] { return late.done(); }, 2000));
  EXPECT_EQ(late.value.value_or(""), "abc");
  EXPECT_EQ(cache.total(), 0);
}

}  // namespace
