// The radar loop on the fake clock: ladders and the shown frame, staged mounting, chasing a
// new newest frame, playback steps and holds, seeking, the status and merged notifications.
// Tiles settle here through the same tile events a frame's map layer sends.
#include "state/radar_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/fake_clock.h"

using namespace std::chrono_literals;
using mapkit::TileEvent;

namespace {

// Serves both as the fake clock's start and as the time of frame "f0", so "f11" lies 55 minutes
// after the clock's first reading.
const OvInstant kStart = OvInstant(std::chrono::seconds(1714564800));

// Frames "f<first>" … "f<first+n-1>", five minutes apart.
std::vector<RadarFrame> ladder(int first, int n) {
  // Keys and times come from the absolute number i, so overlapping ladders agree: ladder(0, 12)
  // and ladder(1, 12) share f1 to f11 with equal times, which lets a test slide the window by one
  // frame.
  std::vector<RadarFrame> out;
  for (int i = first; i < first + n; ++i)
    out.push_back(RadarFrame{QStringLiteral("f%1").arg(i), kStart + std::chrono::minutes(5 * i),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png?s={s}"),
                             {{QStringLiteral("s"), QString::number(i)}}});
  return out;
}

class RadarLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&loop, &OvNotifier::changed, [this] { ++notified; });
  }
  void TearDown() override { loop.dispose(); }

  // Returns a shared pointer, so a test can go on sending events to a frame's tiles after the
  // lookup; null means the frame is not mounted.
  std::shared_ptr<_FrameTiles> tilesOf(const QString& key) {
    for (const RadarFrameLayer& l : loop.mounted())
      if (l.frame.key == key) return l.tiles;
    return nullptr;
  }
  // `n` tiles of the frame asked for and (when `settle`) arrived.
  void load(const QString& key, int n = 4, bool settle = true) {
    // A failed assertion leaves only this helper, not the calling test.
    auto tiles = tilesOf(key);
    ASSERT_TRUE(tiles) << key.toStdString();
    // All requests go out before the first arrival, so the frame cannot look complete halfway
    // through.
    for (int i = 0; i < n; ++i) tiles->onTileEvent(TileEvent::Requested);
    // Failures are mixed in on purpose, because a failed tile counts as settled too: with n = 4,
    // tiles 0 and 3 fail while 1 and 2 load.
    if (settle)
      for (int i = 0; i < n; ++i) tiles->onTileEvent(i % 3 ? TileEvent::Loaded : TileEvent::Failed);
  }
  // Opens on `frames`, mounts them all and loads them.
  void openLoaded(const std::vector<RadarFrame>& frames) {
    loop.configure(frames);
    loop.setOpen(true);
    // Opening mounts the newest frame at once and each interval adds one more, so one interval per
    // frame is enough to mount them all.
    clock.advance(RadarLoop::kMountEvery * int(frames.size()));
    for (const RadarFrame& f : frames) load(f.key);
    // Tile completions are announced through the event queue; draining it here keeps a late
    // notification out of the counts a test starts afterwards.
    QCoreApplication::processEvents();
  }
  QString shown() const { return loop.frames()[loop.index()].key; }

  // Must be declared before the loop, which is constructed from it and has to be destroyed first.
  OvFakeClock clock{kStart};
  RadarLoop loop{clock};
  int notified = 0;
};

}  // namespace

TEST_F(RadarLoopTest, ASameLadderChangesNothing) {
  loop.configure(ladder(0, 12));
  ASSERT_EQ(notified, 1);
  auto again = ladder(0, 12);
  // Only the address options differ here; the ladder is compared by its keys, so this counts as
  // the same one.
  again[3].urlOptions = {{QStringLiteral("s"), QStringLiteral("other")}};
  loop.configure(again);
  EXPECT_EQ(notified, 1) << "same keys in the same order";
  EXPECT_EQ(loop.index(), 11);
}

TEST_F(RadarLoopTest, TheShownFrameFollowsItsKeyOrFallsToTheNewest) {
  openLoaded(ladder(0, 12));
  // Leaves the newest frame first, because a loop sitting on the newest would chase the new one
  // instead of holding its key.
  loop.seek(3);
  ASSERT_EQ(shown(), "f3");
  loop.configure(ladder(1, 12));  // the oldest dropped, a new newest
  EXPECT_EQ(loop.index(), 2);
  EXPECT_EQ(shown(), "f3");
  EXPECT_EQ(loop.mounted().front().frame.key, "f1") << "the dropped frame's layer went";
  EXPECT_EQ(loop.mounted().back().frame.key, "f12") << "the single new frame mounts at once";

  // f20 to f31 share no key with f1 to f12, so the index falls to the last position, 11.
  loop.configure(ladder(20, 12));  // the shown key is gone
  EXPECT_EQ(loop.index(), 11);
  EXPECT_FALSE(loop.status().playing);
}

TEST_F(RadarLoopTest, ANewNewestIsChasedUntilItHasLoaded) {
  openLoaded(ladder(0, 12));
  ASSERT_EQ(shown(), "f11");
  loop.configure(ladder(1, 12));
  EXPECT_EQ(shown(), "f11") << "the old newest stays on screen";
  EXPECT_TRUE(loop.chasing());
  // The shown f11 is now at index 10 of 12, yet the status still reports the newest while the
  // chase runs.
  EXPECT_TRUE(loop.status().atNewest);
  // The new newest mounted at once; its tiles arrive, partly failing.
  load(QStringLiteral("f12"), 5, false);
  auto tiles = tilesOf(QStringLiteral("f12"));
  for (int i = 0; i < 4; ++i) tiles->onTileEvent(TileEvent::Loaded);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), "f11") << "one tile still outstanding";
  tiles->onTileEvent(TileEvent::Failed);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), "f12") << "jumps once every tile has settled";
  EXPECT_FALSE(loop.chasing());
}

TEST_F(RadarLoopTest, OneFrameNeitherOpensNorPlays) {
  loop.configure(ladder(0, 1));
  // Configuring has already notified, so the count restarts to catch only what opening and playing
  // would send.
  notified = 0;
  loop.setOpen(true);
  loop.play();
  EXPECT_FALSE(loop.isOpen());
  EXPECT_FALSE(loop.playing());
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(loop.status().ready);
  EXPECT_EQ(loop.status().spanMinutes, 0);
}

TEST_F(RadarLoopTest, MountsTheNewestFirstThenOneFrameEvery120Ms) {
  loop.configure(ladder(0, 12));
  loop.setOpen(true);
  ASSERT_EQ(loop.mounted().size(), 1u);
  EXPECT_EQ(loop.mounted().front().frame.key, "f11");
  clock.advance(RadarLoop::kMountEvery);
  ASSERT_EQ(loop.mounted().size(), 2u);
  EXPECT_EQ(loop.mounted().front().frame.key, "f10") << "ladder order, oldest first";
  // Ten frames are left and twenty intervals pass, so a timer that kept running would still show
  // up in the count below.
  clock.advance(RadarLoop::kMountEvery * 20);
  EXPECT_EQ(loop.mounted().size(), 12u);
  EXPECT_EQ(clock.activeTimerCount(), 0) << "the mount timer stops when done";
  loop.setOpen(false);
  EXPECT_TRUE(loop.mounted().empty());
}

TEST_F(RadarLoopTest, PlaysIn500MsStepsHoldsTheNewestAndWaitsForUnloadedFrames) {
  openLoaded(ladder(0, 12));
  loop.play();
  // Starting on the newest takes the ordinary 500 ms step; the longer hold applies when playback
  // itself arrives there.
  clock.advance(500ms);
  EXPECT_EQ(loop.index(), 0) << "from the newest to the oldest";
  for (int i = 1; i <= 11; ++i) {
    clock.advance(500ms);
    EXPECT_EQ(loop.index(), i);
  }
  clock.advance(1000ms);
  EXPECT_EQ(loop.index(), 11) << "the newest stays 1,500 ms";
  clock.advance(500ms);
  EXPECT_EQ(loop.index(), 0);

  // A frame that has not loaded holds the loop, retried every 500 ms.
  loop.configure(ladder(0, 12));
  auto next = ladder(0, 12);
  // Renaming f1 puts an unloaded frame right after the shown f0, which keeps its place because its
  // own key is still in the ladder.
  next[1].key = QStringLiteral("late");
  loop.configure(next);
  clock.advance(RadarLoop::kMountEvery);
  load(QStringLiteral("late"), 2, false);
  notified = 0;
  clock.advance(1500ms);
  EXPECT_EQ(loop.index(), 0);
  EXPECT_EQ(notified, 0) << "holding is silent";
  EXPECT_TRUE(loop.playing());
  auto late = tilesOf(QStringLiteral("late"));
  late->onTileEvent(TileEvent::Loaded);
  // A cancelled tile settles as well: with one of two loaded and the other cancelled, nothing is
  // outstanding and the next retry moves on.
  late->onTileEvent(TileEvent::Cancelled);
  clock.advance(500ms);
  EXPECT_EQ(loop.index(), 1);
}

TEST_F(RadarLoopTest, SeekClampsAndStopsPlayback) {
  openLoaded(ladder(0, 12));
  loop.play();
  // 99 is clamped to 11, the frame already shown, so playback goes on; -3 is clamped to 0, a real
  // move, and stops it.
  loop.seek(99);
  EXPECT_TRUE(loop.playing()) << "seeking to the shown frame changes nothing";
  loop.seek(-3);
  EXPECT_EQ(loop.index(), 0);
  EXPECT_FALSE(loop.playing());
  loop.seek(99);
  EXPECT_EQ(loop.index(), 11);
}

TEST_F(RadarLoopTest, StatusCountsLoadedFramesAndTruncatesTheSpan) {
  auto frames = ladder(0, 12);
  frames.back().time = frames.front().time + 55min + 59s;
  loop.configure(frames);
  loop.setOpen(true);
  clock.advance(RadarLoop::kMountEvery * 12);
  // Frames 5 to 11 make the seven loaded ones. Frame 0 has three tiles outstanding and frames 1 to
  // 4 were never asked for tiles, so none of those count.
  for (int i = 5; i < 12; ++i) load(frames[std::size_t(i)].key);
  load(frames[0].key, 3, false);
  const RadarLoopStatus s = loop.status();
  EXPECT_TRUE(s.ready && s.open);
  EXPECT_EQ(s.frames, 12);
  EXPECT_EQ(s.loaded, 7);
  EXPECT_EQ(s.spanMinutes, 55);
  EXPECT_EQ(s.time, frames.back().time);
  EXPECT_TRUE(s.atNewest);
}

TEST_F(RadarLoopTest, ManyTileCompletionsInOneTurnNotifyOnce) {
  openLoaded(ladder(0, 12));
  notified = 0;
  for (int f = 0; f < 12; ++f) load(QStringLiteral("f%1").arg(f), 20);
  EXPECT_EQ(notified, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(notified, 1) << "240 completions, one notification";
  // TearDown disposes the loop again, so disposing twice has to be harmless.
  loop.dispose();
  loop.configure(ladder(5, 3));
  loop.setOpen(false);
  EXPECT_EQ(notified, 1) << "a disposed loop does nothing";
}
