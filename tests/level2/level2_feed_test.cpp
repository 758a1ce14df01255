// The Level II feed: its planning rules, and one radar followed end to end against a loopback
// edge serving a real chunk set, the aedes broker and a real decode worker.
#include <gtest/gtest.h>
#include <mqtt/async_client.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <set>

#include "core/mqtt_client_id.h"
#include "data/level2/feed.h"
#include "data/level2/fetch.h"
#include "fixture_server.h"
#include "support/fixtures.h"
#include "support/run_task.h"
#include "support/test_broker.h"

using namespace std::chrono_literals;

namespace {

// Volumes are stamped ten minutes apart, so volume 3 starts at 00:30. Chunks of one volume share a
// stamp unless `minute` is given, and then only the chunk number tells them apart.
Level2Notice chunk(int volume, int number, ChunkKind kind, int minute = 0) {
  Level2Notice n;
  n.site = "KTLX";
  n.volume = volume;
  n.chunk = number;
  n.kind = kind;
  n.stamp = OvInstant(std::chrono::sys_days(std::chrono::year(2024) / 5 / 21) +
                      std::chrono::minutes(volume * 10 + minute));
  n.url = QStringLiteral("https://edge.test/nexrad/KTLX/%1-%2").arg(volume).arg(number);
  return n;
}

// A listing of volumes, each given as its chunk count; every volume starts with S, ends with E.
std::vector<Level2Notice> listing(std::initializer_list<std::pair<int, int>> volumes,
                                  bool lastComplete = true) {
  std::vector<Level2Notice> out;
  size_t v = 0;
  for (const auto& [volume, count] : volumes) {
    const bool last = ++v == volumes.size();
    for (int i = 1; i <= count; ++i) {
      // The first chunk is a start even in a volume of one. With `lastComplete` false the newest
      // volume ends on an intermediate chunk, like one still being sent.
      ChunkKind kind = i == 1                                    ? ChunkKind::start
                       : (i == count && (!last || lastComplete)) ? ChunkKind::end
                                                                 : ChunkKind::intermediate;
      out.push_back(chunk(volume, i, kind));
    }
  }
  return out;
}

// Plans are compared as short texts such as "KTLX v2 #1S", so a failed comparison shows site,
// volume, chunk number and kind.
std::vector<QString> texts(const std::vector<Level2Notice>& notices) {
  std::vector<QString> out;
  for (const auto& n : notices) out.push_back(n.text());
  return out;
}

TEST(Level2Plan, YoungVolumeReachesBackIntoTheListing) {
  // 100 entries, the newest volume (still running) 20 of them.
  const auto list = listing({{1, 40}, {2, 40}, {3, 20}}, false);
  // The plan holds 70 of the 100 entries: all 20 of volume 3, all 40 of volume 2 and the last 10
  // of volume 1, numbers 31 to 40. Volume 3's start is moved to the front, so volume 1's chunk 31
  // follows it.
  const auto plan = level2BackfillPlan(list);
  ASSERT_EQ(plan.size(), 70u);
  EXPECT_EQ(plan[0].text(), "KTLX v3 #1S");
  // The rest holds volume 2's end chunk, so nothing is put second.
  EXPECT_EQ(plan[1].text(), "KTLX v1 #31I");
  EXPECT_EQ(plan.back().text(), "KTLX v3 #20I");
}

TEST(Level2Plan, LongVolumeAndItsStartChunk) {
  // 80 chunks: the last 70 hold no start chunk; order kept, no end added.
  const auto list = listing({{1, 5}, {2, 80}}, false);
  // Chunks 11 to 80 make up the 70. Chunk 1 is too old to be among them and is not fetched
  // specially, so the plan opens with an intermediate chunk.
  const auto plan = level2BackfillPlan(list);
  ASSERT_EQ(plan.size(), 70u);
  EXPECT_EQ(plan[0].text(), "KTLX v2 #11I");
  EXPECT_EQ(plan.back().text(), "KTLX v2 #80I");

  // A start and no end in the plan: the listing's last end chunk comes second.
  const auto earlier = listing({{1, 5}});
  // The start sits second here, so the test shows it being moved to the front while chunks 2 and 3
  // keep their order.
  std::vector<Level2Notice> young = {chunk(2, 2, ChunkKind::intermediate),
                                     chunk(2, 1, ChunkKind::start),
                                     chunk(2, 3, ChunkKind::intermediate)};
  EXPECT_EQ(texts(level2PlanFirst(young, earlier)),
            (std::vector<QString>{"KTLX v2 #1S", "KTLX v1 #5E", "KTLX v2 #2I", "KTLX v2 #3I"}));
}

TEST(Level2Queue, TrimKeepsTheNewestVolumeAndItsStartChunks) {
  std::deque<Level2Notice> queue;
  for (int i = 1; i <= 30; ++i) queue.push_back(chunk(1, i, ChunkKind::intermediate));
  for (int i = 1; i <= 100; ++i)
    queue.push_back(chunk(2, i, i == 1 ? ChunkKind::start : ChunkKind::intermediate));
  // The return value is the number of notices dropped. Dropping the 30 of volume 1 leaves 100, few
  // enough that volume 2 loses nothing.
  EXPECT_EQ(level2TrimQueue(queue), 30);
  EXPECT_EQ(queue.size(), 100u);

  // Still too many within one volume: non-start chunks go from the front.
  std::deque<Level2Notice> one;
  // Chunks 2, 52 and 102 are starts. Going from 130 to 128 takes two chunks from the front, and as
  // the start at 2 is passed over, they are 1 and 3.
  for (int i = 1; i <= 130; ++i)
    one.push_back(chunk(2, i, i % 50 == 2 ? ChunkKind::start : ChunkKind::intermediate));
  EXPECT_EQ(level2TrimQueue(one), 2);
  ASSERT_EQ(one.size(), 128u);
  EXPECT_EQ(one[0].chunk, 2);
  EXPECT_EQ(one[1].chunk, 4);
  // A queue already at 128 is left alone, so trimming again after each new notice costs no chunks.
  EXPECT_EQ(level2TrimQueue(one), 0);
}

TEST(Level2Feed, FailuresInWords) {
  // The first row names both 403 and 404, and the 403 must win: a blocked device is told so rather
  // than that its chunks are gone.
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP 403 Forbidden, HTTP 404 Not Found", "the edge has blocked this device"},
      {"HTTP 429 Too Many Requests", "the edge is rate limiting"},
      {"HTTP 404 Not Found", "those chunks have aged off the edge"},
      {"Connection refused", "the edge is unreachable"},
      {"receive time-out after 30 s", "the edge is unreachable"},
      {"HTTP 500", "the edge could not be read"},
  };
  for (const auto& [text, words] : cases)
    EXPECT_EQ(level2DescribeFetchFailure(QString(text)), words) << text;

  // Typed failures go by their status, not by digits in the address.
  OvHttpResponse gone;
  // The address below has 403 in its file name while the status is 404, so a search through the
  // exception's text would pick the wrong words.
  gone.status = 404;
  gone.error = "HTTP 404 Not Found";
  EXPECT_EQ(level2DescribeFetchFailure(std::make_exception_ptr(
                Level2HttpException("https://e/nexrad/KTLX/403-20240403-000000-1-S", gone))),
            "those chunks have aged off the edge");
  // Here 403 stands only in the address, so the general wording is expected and not the one for a
  // blocked device.
  EXPECT_EQ(level2DescribeFetchFailure(
                std::make_exception_ptr(Level2UnauthorisedException("https://e/nexrad/403/"))),
            "the edge could not be read");
}

TEST(Level2Feed, NoticeAddressesFetchedOnlyOnTheEdge) {
  const QString edge = "https://level2.example";
  // After the valid first row, the others change one thing at a time: host, scheme, port, site
  // folder, a path that climbs out, the same and a slash in percent encoding, an empty file name,
  // a query and a user name.
  const std::pair<const char*, bool> cases[] = {
      {"https://level2.example/nexrad/KTLX/123-20240521-203012-004-I", true},
      {"https://other.example/nexrad/KTLX/123-20240521-203012-004-I", false},
      {"http://level2.example/nexrad/KTLX/123-20240521-203012-004-I", false},
      {"https://level2.example:8443/nexrad/KTLX/123-x", false},
      {"https://level2.example/nexrad/KOUN/123-x", false},
      {"https://level2.example/nexrad/KTLX/../KOUN/123-x", false},
      {"https://level2.example/nexrad/KTLX/%2E%2E/x", false},
      {"https://level2.example/nexrad/KTLX/a%2Fb", false},
      {"https://level2.example/nexrad/KTLX/", false},
      {"https://level2.example/nexrad/KTLX/x?y=1", false},
      {"https://user@level2.example/nexrad/KTLX/x", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(level2NoticeUrlOk(url, "KTLX", edge), ok) << url;
  // Plain http only when the edge itself is on loopback.
  EXPECT_TRUE(
      level2NoticeUrlOk("http://127.0.0.1:81/nexrad/KTLX/x", "KTLX", "http://127.0.0.1:81"));
  // The notice matches its edge exactly and is still refused, because a private network address is
  // not loopback.
  EXPECT_FALSE(level2NoticeUrlOk("http://10.0.0.1:81/nexrad/KTLX/x", "KTLX", "http://10.0.0.1:81"));
}

TEST(MqttClientId, UniqueWithinTheProcess) {
  std::set<QString> ids;
  for (int i = 0; i < 2000; ++i) ids.insert(ovMqttClientId("orvanta-l2-"));
  // The set drops duplicates, so a single repeated id would leave fewer than 2000.
  EXPECT_EQ(ids.size(), 2000u);
  EXPECT_TRUE(ids.begin()->startsWith("orvanta-l2-1"));
}

// ---- end to end

// A plain Paho client on the test's side of the broker.
class Publisher {
 public:
  // Each publisher takes a fresh client id, because an MQTT broker closes the older connection
  // when a second client arrives with the same id.
  explicit Publisher(const OvTestBroker& broker)
      : _client(broker.url().toStdString(), ovMqttClientId("test-pub-").toStdString()) {
    mqtt::connect_options options;
    // Protocol level 4 is MQTT 3.1.1.
    options.set_mqtt_version(4);
    _client.connect(options)->wait();
  }
  // The disconnect is waited for, so it has finished before the client itself is destroyed.
  ~Publisher() { _client.disconnect()->wait(); }
  void publish(const QString& topic, const nlohmann::json& payload) {
    publishText(topic, payload.dump());
  }
  // Takes raw text so that a test can also send payloads that are not valid JSON.
  void publishText(const QString& topic, const std::string& text) {
    // Sent at QoS 0 and not retained, so only clients subscribed at that moment get it. The wait
    // does not show that the feed has the message, so tests wait for subscribed() before
    // publishing and for a count afterwards.
    _client.publish(topic.toStdString(), text.data(), text.size(), 0, false)->wait();
  }

 private:
  mqtt::async_client _client;
};

const char* const kChunks = "nexrad/chunks/TORD_20260811_225858_v185";

// The number is padded to three digits, as in the fixture file names: 7 gives
// "20260811-225858-007-I".
QString chunkName(int n) {
  return QStringLiteral("20260811-225858-%1-%2")
      .arg(n, 3, 10, QLatin1Char('0'))
      .arg(n == 1    ? 'S'
           : n == 49 ? 'E'
                     : 'I');
}

// Joins a loopback edge, a real broker and a real decoder pool for one feed per test. All 49 chunk
// files are served from the start, but a feed learns of them only through list() or a published
// notice, which lets a test choose what comes by backfill and what comes live.
class FeedEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test starts without its
    // servers.
    ASSERT_TRUE(edge.listen());
    ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
    for (int n = 1; n <= 49; ++n) {
      QFile file(fixturePath(QStringLiteral("%1/%2").arg(kChunks, chunkName(n))));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      FixtureResponse r;
      r.body = file.readAll();
      r.contentType = "application/octet-stream";
      // Kept because the listing and the notices both state a chunk's size, and both are built
      // later than this.
      sizes[n] = r.body.size();
      edge.setResponse("/nexrad/TORD/185-" + chunkName(n), r);
    }
    fetcher = std::make_unique<Level2Fetcher>(edge.baseUrl());
    // The token source is shared by the whole process, not owned by the fetcher, so it has to be
    // replaced before the first request.
    level2AccessToken() = []() -> QCoro::Task<std::optional<QString>> {
      co_return QStringLiteral("T0K");
    };
  }
  // Clears the shared token source, or later tests in this process would inherit this one.
  void TearDown() override { level2AccessToken() = {}; }

  // The edge lists chunks 1 to `count`.
  void list(int count) {
    nlohmann::json entries = nlohmann::json::array();
    // Listed from the highest number down to 1, so a feed that took the listing's order as it
    // stands would not ask for the start chunk first.
    for (int n = count; n >= 1; --n)
      entries.push_back({{"type", "file"},
                         {"name", ("185-" + chunkName(n)).toStdString()},
                         {"size", sizes[n]},
                         {"mtime", "Tue, 11 Aug 2026 23:00:00 GMT"}});
    edge.setResponse("/nexrad/TORD/",
                     FixtureResponse::json(QByteArray::fromStdString(entries.dump())));
  }

  // The address can be replaced while everything else still describes chunk `n`, so a refusal can
  // only come from the address.
  nlohmann::json notice(int n, QString url = {}) {
    if (url.isEmpty()) url = edge.baseUrl() + "/nexrad/TORD/185-" + chunkName(n);
    return {{"site", "TORD"},
            {"url", url.toStdString()},
            {"chunk", chunkName(n).toStdString()},
            {"type", n == 1    ? "S"
                     : n == 49 ? "E"
                               : "I"},
            {"bytes", sizes[n]},
            {"volume", 185}};
  }

  std::unique_ptr<Level2Feed> makeFeed(QString brokerUri = {},
                                       std::chrono::milliseconds retry = 2000ms) {
    Level2FeedOptions options;
    options.brokerUri = brokerUri.isEmpty() ? broker.url() : brokerUri;
    options.edgeBase = edge.baseUrl();
    options.firstAttemptRetry = retry;
    // The longest wait between attempts is four times the first: 50 ms grows to at most 200 ms,
    // the default 2 s to 8 s.
    options.lastAttemptRetry = retry * 4;
    const QString base = edge.baseUrl();
    // Two of the callbacks hold `this`, so a feed must not outlive the fixture. Tests keep it in a
    // local, which is gone before the fixture's members are.
    return std::make_unique<Level2Feed>(
        [this](Level2Notice n) { return fetcher->call(std::move(n)); },
        [base](QString site) { return listChunks(site, nullptr, base); },
        [this](QString site, SweepKeys wanted) {
          // Counts requests for a decoder, which shows whether a second watch() reused the one it
          // had.
          ++attaches;
          return pool.attach(site.toStdString(), std::move(wanted));
        },
        options);
  }

  // The "185-" in the prefix keeps requests for the listing itself out of the count.
  QList<FixtureRequest> chunkRequests() const {
    QList<FixtureRequest> out;
    for (const auto& r : edge.requests())
      if (r.path.startsWith("/nexrad/TORD/185-")) out.push_back(r);
    return out;
  }

  FixtureServer edge;
  OvTestBroker broker;
  Level2DecodeHostPool pool{1};
  std::unique_ptr<Level2Fetcher> fetcher;
  std::map<int, qint64> sizes;
  int attaches = 0;
};

// Runs the Qt event loop between checks, so queued events are still delivered in this thread; a
// plain sleep would hold them up. It returns false on time-out, so callers assert on the result.
bool waitFor(const std::function<bool()>& done, int ms = 60000) {
  return QTest::qWaitFor(done, ms);
}

TEST_F(FeedEndToEnd, BackfillsThenFollowsTheBroker) {
  list(40);
  auto feed = makeFeed();
  // The site is given in lower case and comes back as "TORD", the spelling that the edge paths and
  // the topic use.
  ovRunTask(feed->watch("tord", {{1, "REF"}}));
  EXPECT_EQ(feed->site(), "TORD");
  ASSERT_TRUE(waitFor([&] { return feed->backfilled() == 40; }))
      << feed->backfilled() << " " << feed->backfillFailure().value_or("").toStdString();
  EXPECT_EQ(feed->ingested(), 40);
  EXPECT_EQ(feed->failures(), 0);
  EXPECT_EQ(feed->state(), FeedState::streaming);
  EXPECT_FALSE(feed->cuts().empty());
  // Taking the dirty sweeps also clears them: the second call finds none until more data is
  // written.
  EXPECT_EQ(feed->takeDirty(), (SweepKeys{{1, "REF"}}));
  EXPECT_TRUE(feed->takeDirty().empty());
  // The start chunk first, with the bearer.
  ASSERT_EQ(chunkRequests().size(), 40);
  EXPECT_EQ(chunkRequests()[0].path, "/nexrad/TORD/185-" + chunkName(1));
  EXPECT_EQ(chunkRequests()[0].header("authorization"), "Bearer T0K");

  // Another set of sweeps for the same site: backfilled again from the cache.
  ovRunTask(feed->watch("TORD", {{1, "REF"}, {2, "VEL"}}));
  // backfilled() starts again with each watch() while ingested() keeps adding up, so the second
  // pass ends at 40 and 80. Waiting on both keeps the first pass's 40 from satisfying the
  // condition.
  ASSERT_TRUE(waitFor([&] { return feed->backfilled() == 40 && feed->ingested() == 80; }));
  // The second pass downloads no chunk again. Only the listing is requested twice, and the decoder
  // attached for the first watch is kept.
  EXPECT_EQ(chunkRequests().size(), 40);
  EXPECT_EQ(edge.requestsTo("/nexrad/TORD/").size(), 2);
  EXPECT_EQ(attaches, 1);

  // Nothing may be published before this: the messages are not retained, so an early one would be
  // lost and the counts below never reached.
  ASSERT_TRUE(waitFor([&] { return feed->subscribed(); }));
  EXPECT_EQ(feed->topic(), "orvanta/nexrad/v1/chunk/TORD/+");
  EXPECT_TRUE(feed->clientId().startsWith("orvanta-l2-"));
  // A second server that answers requests, so a feed that followed the foreign address would leave
  // a trace here.
  FixtureServer elsewhere;
  ASSERT_TRUE(elsewhere.listen());
  {
    Publisher publisher(broker);
    const QString topic = "orvanta/nexrad/v1/chunk/TORD/41";
    // A chunk address off the edge, and one in another radar's folder: never fetched.
    publisher.publish(topic, notice(41, elsewhere.baseUrl() + "/nexrad/TORD/185-" + chunkName(41)));
    publisher.publish(topic, notice(41, edge.baseUrl() + "/nexrad/KTLX/185-" + chunkName(41)));
    // Not a notice, nesting deep enough to overflow the parser's stack, a site that
    // is a list, and a notice of another radar.
    publisher.publish(topic, "hello");
    publisher.publishText(topic, std::string(100000, '[') + std::string(100000, ']'));
    auto listed = notice(41);
    listed["site"] = nlohmann::json::array({12});
    publisher.publish(topic, listed);
    auto other = notice(41);
    other["site"] = "KTLX";
    publisher.publish(topic, other);
    // The valid notice goes last on the same connection and topic. MQTT keeps that order, so once
    // it has been ingested the bad ones have already reached the feed, and the checks below do not
    // run too early.
    publisher.publish(topic, notice(41));
    ASSERT_TRUE(waitFor([&] { return feed->ingested() == 81; }));
  }
  EXPECT_TRUE(elsewhere.requests().isEmpty());
  // The 40 of the backfill and one for chunk 41, although several of the refused messages named
  // that chunk too.
  EXPECT_EQ(chunkRequests().size(), 41);
  EXPECT_EQ(edge.requestsTo("/nexrad/KTLX/185-" + chunkName(41)).size(), 0);

  // The broker restarts on the same port: the feed subscribes again and notices still arrive.
  ASSERT_TRUE(broker.restart());
  // The drop has to be seen first. Right after the restart subscribed() could still be true for
  // the old connection, and the next wait would pass at once.
  ASSERT_TRUE(waitFor([&] { return feed->state() == FeedState::connecting; }));
  ASSERT_TRUE(waitFor([&] { return feed->subscribed(); }));
  // A new subscription alone does not count as streaming; the state returns to that after the next
  // chunks arrive.
  EXPECT_EQ(feed->state(), FeedState::waiting);
  {
    Publisher publisher(broker);
    for (int n = 42; n <= 49; ++n)
      publisher.publish("orvanta/nexrad/v1/chunk/TORD/" + QString::number(n), notice(n));
    // Eight notices, 42 to 49, on top of 81 make 89. A second backfill after the reconnect would
    // push the count past that.
    ASSERT_TRUE(waitFor([&] { return feed->ingested() == 89; }));
  }
  EXPECT_EQ(feed->failures(), 0);
  EXPECT_EQ(feed->state(), FeedState::streaming);

  // Disposing lets go of the decoder and empties the chunk cache, while the feed object can still
  // be asked about both.
  feed->dispose();
  EXPECT_EQ(feed->decoder(), nullptr);
  EXPECT_EQ(feed->cache().total(), 0);
}

TEST_F(FeedEndToEnd, ANewSiteDiscardsTheOldBackfill) {
  // KAAA's chunks come slowly; TORD's listing comes after them.
  nlohmann::json entries = nlohmann::json::array();
  for (int n = 1; n <= 5; ++n) {
    entries.push_back({{"type", "file"}, {"name", ("185-" + chunkName(n)).toStdString()}});
    FixtureResponse slow;
    slow.body = readFixture(QStringLiteral("%1/%2").arg(kChunks, chunkName(n)));
    slow.contentType = "application/octet-stream";
    // Long enough for the site to be switched while downloads are still running.
    slow.delay = 300ms;
    edge.setResponse("/nexrad/KAAA/185-" + chunkName(n), slow);
  }
  edge.setResponse("/nexrad/KAAA/",
                   FixtureResponse::json(QByteArray::fromStdString(entries.dump())));
  list(5);
  FixtureResponse tordListing = FixtureResponse::json(
      QByteArray::fromStdString(nlohmann::json(nlohmann::json::array()).dump()));
  {
    // The same listing as list(5), held back.
    nlohmann::json five = nlohmann::json::array();
    for (int n = 1; n <= 5; ++n)
      five.push_back({{"type", "file"}, {"name", ("185-" + chunkName(n)).toStdString()}});
    tordListing.body = QByteArray::fromStdString(five.dump());
    // Longer than the 300 ms of a KAAA chunk, so the old downloads end while the new site still
    // waits for its listing. That is when a late result could be taken for the new site's.
    tordListing.delay = 800ms;
  }
  edge.setResponse("/nexrad/TORD/", tordListing);

  auto feed = makeFeed();
  ovRunTask(feed->watch("KAAA", {{1, "REF"}}));
  // The listing and two chunks have been requested, so two downloads are under way at the switch
  // and three have not begun.
  ASSERT_TRUE(waitFor([&] { return edge.requests().size() >= 3; }));  // listing, two chunks
  ovRunTask(feed->watch("TORD", {{1, "REF"}}));
  ASSERT_TRUE(waitFor([&] { return feed->backfilled() == 5; }));
  // KAAA's two downloads ended after the switch and went no further.
  int kaaa = 0;
  // Adds 1 for each chunk request and 0 for the listing, whose path is shorter than the prefix.
  for (const auto& r : edge.requests()) kaaa += r.path.startsWith("/nexrad/KAAA/185-");
  EXPECT_EQ(kaaa, 2);
  // Only TORD's five. Had the two late KAAA chunks been passed on, the count would be 7.
  EXPECT_EQ(feed->ingested(), 5);
  EXPECT_EQ(feed->failures(), 0);
  EXPECT_EQ(feed->decoder()->site(), "TORD");
  // One decoder per site, unlike a second watch() on the same site, which keeps the one it has.
  EXPECT_EQ(attaches, 2);
}

TEST_F(FeedEndToEnd, FirstConnectionIsRetriedUntilTheBrokerAnswers) {
  // A port where no broker listens yet.
  OvTestBroker late;
  ASSERT_TRUE(late.start());
  // Starting the broker once finds a free port. The number is read before the stop, and the same
  // port is used again below.
  const quint16 port = late.port();
  late.stop();

  // The edge has no listing for the site.
  auto feed = makeFeed(QStringLiteral("ws://127.0.0.1:%1/mqtt").arg(port), 50ms);
  ovRunTask(feed->watch("TORD", {{1, "REF"}}));
  // A failed state is not final: the attempts go on every 50 to 200 ms, and the feed connects once
  // the broker is there.
  ASSERT_TRUE(waitFor([&] { return feed->state() == FeedState::failed; }));
  ASSERT_TRUE(waitFor([&] { return feed->backfillFailure().has_value(); }));
  // The missing listing gives the words used for a 404. This failure concerns the backfill alone
  // and does not stop the broker side.
  EXPECT_EQ(*feed->backfillFailure(), "those chunks have aged off the edge");

  ASSERT_TRUE(late.start(port));
  ASSERT_TRUE(waitFor([&] { return feed->subscribed(); }));
  EXPECT_EQ(feed->state(), FeedState::waiting);
  {
    Publisher publisher(late);
    publisher.publish("orvanta/nexrad/v1/chunk/TORD/1", notice(1));
    // Live chunks are ingested although the backfill failed, so the feed does not depend on a
    // listing.
    ASSERT_TRUE(waitFor([&] { return feed->ingested() == 1; }));
  }
}

TEST_F(FeedEndToEnd, RefusesSiteIdsThatAreNotRadarIds) {
  auto feed = makeFeed();
  // Some have the wrong length, others hold "/", "#" or "+". The site becomes part of the edge
  // path and of the MQTT topic, where "/" separates levels and "#" and "+" are wildcards.
  for (const char* site : {"", "KT", "KTLXX", "K/TL", "KT#", "ktl+"}) {
    ovRunTask(feed->watch(site, {{1, "REF"}}));
    EXPECT_EQ(feed->site(), "") << site;
  }
  EXPECT_EQ(feed->state(), FeedState::off);
  // The id is refused before any work starts: no decoder is attached and the edge sees no request.
  EXPECT_EQ(attaches, 0);
  EXPECT_TRUE(edge.requests().isEmpty());
}

}  // namespace
