// The recorded world's Level II: the replay serves real chunk sets on the edge paths and
// publishes their notices on the broker at a fixed gap; the real feed and decode worker
// follow it. TORD's volumes come whole; KLOT's damaged chunk fails once per volume and the
// volume reads gapped.
#include "level2_replay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "core/clock.h"
#include "core/spawn.h"
#include "data/level2/archive2.h"
#include "data/level2/feed.h"
#include "data/level2/fetch.h"
#include "data/level2/radial.h"
#include "fixture_server.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/test_broker.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kGap = 250ms;

class WorldLevel2 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.withLog().start()) << broker.errors().toStdString();
    ASSERT_TRUE(edge.listen());
    QString error;
    ASSERT_TRUE(replay.load(
        QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/level2/sites.json"), &error))
        << error.toStdString();
    fetcher = std::make_unique<Level2Fetcher>(edge.baseUrl());
  }

  void startReplay(std::chrono::milliseconds gap = kGap) {
    replay.start(edge, QStringLiteral("http://127.0.0.1:%1").arg(broker.port()), gap);
  }

  std::unique_ptr<Level2Feed> makeFeed() {
    Level2FeedOptions options;
    options.brokerUri = broker.url();
    options.edgeBase = edge.baseUrl();
    const QString base = edge.baseUrl();
    return std::make_unique<Level2Feed>(
        [this](Level2Notice n) { return fetcher->call(std::move(n)); },
        [base](QString site) { return listChunks(site, nullptr, base); },
        [this](QString site, SweepKeys wanted) {
          return pool.attach(site.toStdString(), std::move(wanted));
        },
        options);
  }

  // After every chunk the feed takes, the decoder's view of the volume (an empty ingest
  // changes nothing and answers with the status).
  void recordStatuses(Level2Feed& feed) {
    feed.addListener(&feed, [this, &feed] {
      if (feed.ingested() + feed.failures() == _seen || !feed.decoder()) return;
      _seen = feed.ingested() + feed.failures();
      ovSpawn(&feed, feed.decoder()->ingest({}, std::nullopt),
              [this](IngestResult r) { statuses.push_back(r.status); });
    });
  }

  OvTestBroker broker;
  FixtureServer edge;
  Level2Replay replay;
  Level2DecodeHostPool pool{1};
  std::unique_ptr<Level2Fetcher> fetcher;
  std::vector<VolumeStatus> statuses;
  int _seen = 0;
  // Last, so it goes first; disposed also when an assertion ends the test early.
  std::unique_ptr<Level2Feed> feed;

  void TearDown() override {
    if (feed) feed->dispose();
    feed.reset();
  }
};

TEST_F(WorldLevel2, TheEdgeListsAWholeVolumeAndSaysWhichSitesItCarries) {
  const OvInstant started = OvClock::system().now();
  startReplay(1h);  // the live volume's first chunk stays the only one
  const auto& sites = replay.sites();
  ASSERT_EQ(sites.size(), 3);
  EXPECT_EQ(sites[0].chunks.size(), 49);  // TORD whole
  EXPECT_EQ(sites[1].chunks.size(), 4);   // KLOT start, two middle chunks, end

  OvHttp http;
  const auto dir = ovRunTask(http.send(OvHttpRequest::get(edge.baseUrl() + "/nexrad/")));
  ASSERT_TRUE(dir.ok());
  const auto json = nlohmann::json::parse(dir.body.toStdString());
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[0]["name"], "TORD");
  EXPECT_TRUE(level2ParseHttpDate(QString::fromStdString(json[0]["mtime"].get<std::string>())));

  // The listing: the whole volume before the start, then the live one's first chunk.
  const auto listing = ovRunTask(listChunks("TORD", nullptr, edge.baseUrl()));
  const OvInstant listed = OvClock::system().now();
  ASSERT_EQ(listing.size(), 50u);
  EXPECT_EQ(listing[0].volume, 185);
  EXPECT_EQ(listing[0].kind, ChunkKind::start);
  EXPECT_EQ(listing[48].kind, ChunkKind::end);
  EXPECT_EQ(listing[49].volume, 186);
  EXPECT_EQ(listing[49].kind, ChunkKind::start);
  // The newest volume started with the replay, at the real time (bounded by wall-clock
  // readings, not by a time budget a loaded machine overruns).
  EXPECT_GE(listing[49].stamp, started - 1s);
  EXPECT_LE(listing[49].stamp, listed + 1s);
  ASSERT_TRUE(listing[48].cachedAt);
  EXPECT_LT(*listing[48].cachedAt, listing[49].stamp);
  const auto chunk = ovRunTask(http.send(OvHttpRequest::get(listing[3].url)));
  EXPECT_EQ(chunk.status, 200);
  EXPECT_EQ(chunk.body.size(), listing[3].bytes);

  // A chunk not yet on the edge, and the site that is down.
  QString future = listing[49].url;
  future.replace("-001-S", "-002-I");
  EXPECT_EQ(ovRunTask(http.send(OvHttpRequest::get(future))).status, 404);
  EXPECT_EQ(ovRunTask(http.send(OvHttpRequest::get(edge.baseUrl() + "/nexrad/KICT/"))).status, 404);
}

TEST_F(WorldLevel2, TordArrivesAtTheGapAndItsVolumesFlyEveryCut) {
  startReplay();
  feed = makeFeed();
  recordStatuses(*feed);
  ovRunTask(feed->watch("TORD", {{1, "REF"}, {2, "VEL"}}));
  // The backfill reads the whole volume before the start, then the live volume follows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed->backfilled() >= 49; }, 60000))
      << feed->backfillFailure().value_or("").toStdString();
  const auto whole = [](const VolumeStatus& s) {
    return s.completeness == VolumeCompleteness::allCutsFlown;
  };
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return std::any_of(statuses.begin(), statuses.end(), whole); }, 60000));
  const auto it = std::find_if(statuses.begin(), statuses.end(), whole);
  EXPECT_EQ(it->cutCount, 16);
  EXPECT_EQ(it->describe().rfind("whole volume, all 16 cuts flown", 0), 0u) << it->describe();

  // Live notices at the gap, each chunk fetched once and decoded.
  const int ingestedBefore = feed->ingested();
  const int published = int(broker.errors().count("publish orvanta/nexrad/v1/chunk/TORD/"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed->ingested() >= ingestedBefore + 4; }, 60000));
  EXPECT_EQ(feed->failures(), 0);
  EXPECT_EQ(feed->state(), FeedState::streaming);
  // The broker's log comes through a pipe: a line may trail the delivery it describes.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return broker.errors().contains(" orvanta/nexrad/v1/chunk/TORD/+ qos 0"); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return int(broker.errors().count("publish orvanta/nexrad/v1/chunk/TORD/")) > published;
      },
      10000));
  // Every live chunk was fetched once from the edge.
  QSet<QString> fetched;
  for (const auto& r : edge.requests()) {
    if (!r.path.startsWith("/nexrad/TORD/") || r.path == "/nexrad/TORD/") continue;
    EXPECT_FALSE(fetched.contains(r.path)) << r.path.toStdString() << " fetched twice";
    fetched.insert(r.path);
  }
}

TEST_F(WorldLevel2, KlotsDamagedChunkFailsOnceAndItsVolumeReadsGapped) {
  OvLogCapture log;
  startReplay();
  feed = makeFeed();
  recordStatuses(*feed);
  ovRunTask(feed->watch("KLOT", {{1, "REF"}}));
  // Four chunks a volume: wait for a live volume from the third on (233) to end; the first
  // ones may mix with the backfill of the volume before the start. A feed that falls behind
  // goes straight to the newest volume, and the statuses are sampled after the chunks, so the
  // first end seen may be a later volume's; each volume is damaged alike.
  const auto endedLive = [](const VolumeStatus& s) {
    return s.ended && s.volumeId && std::atoi(s.volumeId->c_str()) >= 233;
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::any_of(statuses.begin(), statuses.end(), endedLive); }, 60000));
  const auto ended = std::find_if(statuses.begin(), statuses.end(), endedLive);
  EXPECT_EQ(ended->completeness, VolumeCompleteness::gapped) << ended->describe();
  EXPECT_NE(std::find(ended->lostChunks.begin(), ended->lostChunks.end(), 3),
            ended->lostChunks.end());

  // Chunk 3 is never fetched twice; each decode of it fails, and says which chunk, once. (A
  // feed behind may skip a chunk, or drop one it fetched when its volume is already past.)
  QMap<QString, int> fetched, failed;
  static const QRegularExpression damagedChunk(QStringLiteral("^/nexrad/KLOT/(\\d+)-.*-003-I$"));
  for (const auto& r : edge.requests())
    if (const auto m = damagedChunk.match(r.path); m.hasMatch()) ++fetched[m.captured(1)];
  static const QRegularExpression failure(QStringLiteral("Level II decode KLOT v(\\d+) (.*)$"));
  for (const QString& line : log.matching(QStringLiteral("Level II decode KLOT v"))) {
    const auto m = failure.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.toStdString();
    EXPECT_TRUE(m.captured(2).startsWith(QStringLiteral("#3I failed: Level2FormatException")))
        << line.toStdString();
    ++failed[m.captured(1)];
  }
  EXPECT_FALSE(failed.isEmpty());
  for (auto it = fetched.begin(); it != fetched.end(); ++it)
    EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " fetched again";
  for (auto it = failed.begin(); it != failed.end(); ++it) {
    EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " reported again";
    EXPECT_EQ(fetched.value(it.key()), 1) << it.key().toStdString();
  }
  EXPECT_GE(feed->failures(), int(failed.size()));
}

// Every radial the replay serves carries its volume's shifted time: the same radials, the same
// gates, each collection time moved exactly as the volume header's (the damaged chunk stays
// damaged).
TEST(Level2Shift, RadialTimesMoveWithTheVolume) {
  const qint64 shift = 4 * 365 * 86400000LL + 12345;
  // The radials keep spans into the inflated bytes, which live beside them.
  struct Decoded {
    InflatedChunk inflated;
    std::vector<Radial> radials;
  };
  auto decode = [](const QByteArray& chunk) {
    Decoded d{inflateChunk(
                  {reinterpret_cast<const std::uint8_t*>(chunk.constData()), size_t(chunk.size())}),
              {}};
    const std::span<const std::uint8_t> all = d.inflated.bytes;
    for (auto walk = walkMessages(all); auto m = walk.next();)
      if (m->type == 31)
        if (auto r = decodeMessage31(all, m->bodyOffset, {"REF"}))
          d.radials.push_back(std::move(*r));
    return d;
  };
  const QDir dir(
      QStringLiteral(ORVANTA_SOURCE_DIR "/tests/fixtures/nexrad/chunks/TORD_20260811_225858_v185"));
  int compared = 0;
  for (const QString& name :
       {QStringLiteral("20260811-225858-001-S"), QStringLiteral("20260811-225858-002-I"),
        QStringLiteral("20260811-225858-003-I")}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray recorded = file.readAll();
    const QByteArray shifted = level2ShiftChunk(recorded, shift, 7);
    const Decoded was = decode(recorded), is = decode(shifted);
    const auto& header = was.inflated.header;
    const auto& shiftedHeader = is.inflated.header;
    const auto& before = was.radials;
    const auto& after = is.radials;
    ASSERT_EQ(before.size(), after.size()) << name.toStdString();
    if (header) {
      ASSERT_TRUE(shiftedHeader);
      EXPECT_EQ(shiftedHeader->time - header->time, std::chrono::milliseconds(shift));
      EXPECT_EQ(shiftedHeader->volumeId, "007");
    }
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].time - before[i].time, std::chrono::milliseconds(shift));
      EXPECT_EQ(after[i].azimuth, before[i].azimuth);
      ASSERT_TRUE(before[i].moment("REF") && after[i].moment("REF"));
      const auto a = after[i].moment("REF")->data, b = before[i].moment("REF")->data;
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);

  // A record that does not inflate goes out as recorded.
  QFile damaged(QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/level2/KLOT_damaged"));
  for (const QString& name : QDir(damaged.fileName()).entryList(QDir::Files)) {
    QFile f(damaged.fileName() + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(level2ShiftChunk(bytes, shift, 7).size(), bytes.size());
  }
}

}  // namespace
