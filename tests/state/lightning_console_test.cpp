// The lightning console on a fake clock, with the real feed against the aedes broker on
// loopback and the saved places on a temporary preference file: counted starts, the
// ticker, pause, the watched place, the feed box, the cell selection, and the alarm's
// memory of strikes that the feed's cap has dropped.
#include "state/lightning_console.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "screens/lightning/widgets/alarm_banner.h"
#include "support/fake_clock.h"
#include "support/lightning_broker.h"
#include "support/lightning_storms.h"
#include "support/saved_place.h"
#include "support/saved_places.h"
#include "support/test_broker.h"
#include "support/test_publisher.h"

using namespace std::chrono_literals;

namespace {

SavedLocation place(qint64 id, LatLng at, bool primary = false, int radius = 8) {
  return savedPlace(id, at, primary, radius);
}

const LatLng kNorman = lightning_storms::kNorman;
const LatLng kTulsa{36.154, -95.993};

class LightningConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
    endpoint.emplace(broker);
  }

  // Stores the places as a user would have saved them; the store reads them at its load.
  void plant(std::initializer_list<SavedLocation> places) {
    ASSERT_TRUE(ovPlantPlaces(prefs, places));
  }
  void load() { QCoro::waitFor(store.load()); }

  // Until the feed is connected and subscribed to its whole cover.
  void waitSubscribed(LightningConsole& console) {
    LightningFeed& feed = console.feed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.connected(); }, 20000));
    clock.advance(LightningFeed::kDebounce);
    ASSERT_TRUE(waitLightningSubscribed(feed));
  }
  // One message on a topic the feed holds, from one publisher per test (connecting one
  // takes a while).
  void publish(LightningConsole& console, const QList<QByteArray>& flashes) {
    if (!publisher) publisher.emplace(broker);
    publisher->publish(topicUnder(console.feed().topics().constFirst()), flashBatch(flashes));
  }
  void deliver(LightningConsole& console, const QList<QByteArray>& flashes) {
    const int before = console.feed().flashCount();
    publish(console, flashes);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return console.feed().flashCount() == before + flashes.size(); }, 5000));
  }
  // Publishes one message and waits until the feed has taken it (whatever the cap drops).
  void send(LightningConsole& console, const QList<QByteArray>& flashes) {
    int heard = 0;
    const auto listener = console.feed().addListener(&console, [&] { ++heard; });
    publish(console, flashes);
    const bool taken = QTest::qWaitFor([&] { return heard > 0; }, 10000);
    QObject::disconnect(listener);
    ASSERT_TRUE(taken);
  }
  // A flash `miles` due north of Norman (as the crow flies, near enough), `age` old.
  QByteArray strike(std::chrono::seconds age, double miles) const {
    return flashAt(clock.now() - age, kNorman.latitude + miles / 69.05, kNorman.longitude);
  }
  // `count` flashes 30 miles south of Norman, a millisecond apart, the youngest `age` old:
  // outside every radius the tests use, and enough to push older flashes out of the cap.
  QList<QByteArray> farOff(std::chrono::microseconds age,
                           int count = LightningConsole::kMaxFlashes) const {
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i)
      out << flashAt(clock.now() - age - std::chrono::milliseconds(i), kNorman.latitude - 0.4345,
                     kNorman.longitude);
    return out;
  }
  // The store's radius for the watched place, as the dashboard's picker sets it.
  void radius(LightningConsole& console, int miles) {
    console.setRadius(miles);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.radiusMi() == miles; }, 5000));
  }
  // No held flash lies inside the radius: whatever alarm there is comes from the memory.
  static bool noneHeldInside(LightningConsole& console) {
    for (const OvFlash& flash : console.feed().flashes())
      if (milesBetween(kNorman, flash.position) <= console.radiusMi()) return false;
    return true;
  }

  // Four flashes a mile or so apart around `at`: one storm cell.
  static QList<QByteArray> cellAt(OvInstant when, LatLng at) {
    QList<QByteArray> out;
    for (int i = 0; i < 4; ++i)
      out << flashAt(when - std::chrono::seconds(10 + i), at.latitude + 0.01 * i, at.longitude);
    return out;
  }

  QTemporaryDir dir;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  SavedLocations store{nullptr, &prefs};
  OvTestBroker broker;
  std::optional<OvBrokerEndpoint> endpoint;
  OvFakeClock clock;
  std::optional<OvTestPublisher> publisher;  // goes before the broker
};

}  // namespace

TEST_F(LightningConsoleTest, CountedStartsAndATickEachSecondWhileLive) {
  plant({place(1, kNorman, true)});
  load();
  LightningConsole console(&store, clock);
  EXPECT_FALSE(console.running());
  EXPECT_FALSE(console.feed().enabled());
  EXPECT_EQ(console.feed().maxFlashes(), 4000);
  EXPECT_EQ(console.feed().ttl(), 3660s);
  int notes = 0, feedNotes = 0;
  console.addListener(&console, [&] { ++notes; });
  console.feed().addListener(&console, [&] { ++feedNotes; });

  QCoro::waitFor(console.start());
  QCoro::waitFor(console.start());
  console.stop();
  EXPECT_TRUE(console.running());
  EXPECT_EQ(console.starts(), 1);
  EXPECT_TRUE(console.feed().enabled());
  waitSubscribed(console);

  const auto ticksOver = [&](std::chrono::seconds span) {
    notes = feedNotes = 0;
    clock.advance(span);
    return notes - feedNotes;  // the feed's own changes reach the listeners too
  };
  EXPECT_EQ(ticksOver(3s), 3);
  console.toggleLive();
  EXPECT_EQ(ticksOver(3s), 0);  // paused: the ticker ticks without a word
  console.toggleLive();
  EXPECT_EQ(ticksOver(2s), 2);

  console.stop();
  EXPECT_FALSE(console.running());
  EXPECT_FALSE(console.feed().enabled());
  EXPECT_FALSE(console.feedCenter());
  EXPECT_EQ(ticksOver(3s), 0);
  console.stop();
  EXPECT_EQ(console.starts(), 0);
  QCoro::waitFor(console.start());
  EXPECT_EQ(console.starts(), 1);
  EXPECT_TRUE(console.running());

  console.dispose();
  EXPECT_TRUE(console.disposed());
  EXPECT_EQ(ticksOver(3s), 0);
  EXPECT_FALSE(console.feed().enabled() && console.feed().connected());
}

TEST_F(LightningConsoleTest, AStopOrADisposeDuringTheLoadLeavesItIdle) {
  plant({place(1, kNorman, true)});
  {
    LightningConsole console(&store, clock);
    // The store tells its listeners as it loads, while the start still waits for it.
    store.addListener(&console, [&] { console.stop(); });
    QCoro::waitFor(console.start());
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(console.starts(), 0);
    EXPECT_FALSE(console.running());
    EXPECT_FALSE(console.feed().enabled());
    EXPECT_EQ(console.feed().client(), nullptr);
    clock.advance(3s);
    EXPECT_EQ(clock.activeTimerCount(), 0);
  }
  SavedLocations other(nullptr, &prefs);
  LightningConsole console(&other, clock);
  other.addListener(&console, [&] { console.dispose(); });
  QCoro::waitFor(console.start());
  EXPECT_FALSE(console.running());
  EXPECT_EQ(console.feed().client(), nullptr);
}

TEST_F(LightningConsoleTest, PausingFreezesTheInstant) {
  plant({place(1, kNorman, true)});
  load();
  LightningConsole console(&store, clock);
  QCoro::waitFor(console.start());
  waitSubscribed(console);

  console.toggleLive();
  const OvInstant pausedAt = clock.now();
  EXPECT_EQ(console.pausedAt(), pausedAt);
  clock.advance(3s);
  EXPECT_EQ(console.view().at, pausedAt);
  // After the pause instant (not shown yet), and before it but arriving late (shown).
  deliver(console, {flashAt(pausedAt + 2s, 35.25, -97.45), flashAt(pausedAt - 5s, 35.3, -97.5)});
  auto view = console.view();
  ASSERT_EQ(view.total(), 1);
  EXPECT_EQ(view.fixes[0].flash.time, pausedAt - 5s);
  EXPECT_EQ(view.rateBins[29], 1);

  console.toggleLive();
  EXPECT_FALSE(console.pausedAt());
  view = console.view();
  EXPECT_EQ(view.at, clock.now());
  EXPECT_EQ(view.total(), 2);
}

TEST_F(LightningConsoleTest, TheWatchedPlaceMovesTheBoxAndForgetsTheCells) {
  const SavedLocation norman = place(1, kNorman, true, 10);
  const SavedLocation twin = place(2, kNorman);  // another place at the same position
  const SavedLocation tulsa = place(3, kTulsa);
  plant({norman, twin, tulsa});
  load();
  LightningConsole console(&store, clock);
  EXPECT_EQ(console.home()->id, 1);
  EXPECT_EQ(console.radiusMi(), 10);
  EXPECT_EQ(console.sites().size(), 3);
  EXPECT_TRUE(console.isWatching(norman));
  EXPECT_FALSE(console.offsetFromHome(norman));
  EXPECT_FALSE(console.offsetFromHome(twin));  // under 0.05 mi
  ASSERT_TRUE(console.offsetFromHome(tulsa));
  EXPECT_NEAR(console.offsetFromHome(tulsa)->miles, 103.6, 0.1);
  EXPECT_EQ(compassPoint(console.offsetFromHome(tulsa)->bearing), "NE");

  QCoro::waitFor(console.start());
  ASSERT_TRUE(console.feed().bounds());
  const GeoBounds box = *console.feed().bounds();
  const double d = LightningConsole::kBoxDegrees;
  const double c = std::cos(kNorman.latitude * M_PI / 180);
  EXPECT_DOUBLE_EQ(box.south, kNorman.latitude - d);
  EXPECT_DOUBLE_EQ(box.north, kNorman.latitude + d);
  EXPECT_DOUBLE_EQ(box.west, kNorman.longitude - d / c);
  EXPECT_DOUBLE_EQ(box.east, kNorman.longitude + d / c);
  waitSubscribed(console);

  deliver(console, cellAt(clock.now(), {35.3, -97.3}));
  auto view = console.view();
  ASSERT_EQ(view.cells.size(), 1u);
  console.toggleCell(view.cells[0].id);
  EXPECT_EQ(console.cellMemory().cellMemory.size(), 1u);

  // Same position: the box, the memory and the selection stay.
  QStringList topics = console.feed().topics();
  console.setSite(2);
  EXPECT_EQ(console.home()->id, 2);
  EXPECT_EQ(console.cellMemory().cellMemory.size(), 1u);
  EXPECT_TRUE(console.selectedCell());
  clock.advance(LightningFeed::kDebounce);
  EXPECT_EQ(console.feed().topics(), topics);

  // Elsewhere: a new box; memory and selection go, the id counter runs on.
  console.setSite(3);
  EXPECT_EQ(console.feedCenter()->latitude, kTulsa.latitude);
  EXPECT_TRUE(console.cellMemory().cellMemory.empty());
  EXPECT_EQ(console.cellMemory().nextCellId, 1);
  EXPECT_FALSE(console.selectedCell());
  waitSubscribed(console);
  EXPECT_NE(console.feed().topics(), topics);

  // The watched place removed: back to the primary place at the store's change.
  QCoro::waitFor(store.remove(3));
  EXPECT_FALSE(console.siteId());
  EXPECT_EQ(console.home()->id, 1);
  EXPECT_EQ(console.feedCenter()->longitude, kNorman.longitude);
}

TEST_F(LightningConsoleTest, RadiusGoesToTheStoreAndSelectionFollowsTheWindow) {
  plant({place(1, kNorman, true), place(2, kTulsa)});
  load();
  LightningConsole console(&store, clock);
  console.setSite(2);
  int notes = 0;
  console.addListener(&console, [&] { ++notes; });

  console.setRadius(15);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.radiusMi() == 15; }, 2000));
  EXPECT_EQ(notes, 1);  // the store's notification, passed on
  const auto stored = nlohmann::json::parse(prefs.getString(SavedLocations::kKey)->toStdString());
  EXPECT_EQ(stored[0]["alert_radius_mi"], 8);
  EXPECT_EQ(stored[1]["alert_radius_mi"], 15);
  notes = 0;
  console.setRadius(15);
  QTest::qWait(20);
  EXPECT_EQ(notes, 0);

  console.toggleCell(4);
  EXPECT_EQ(console.selectedCell(), 4);
  console.setWindow(30);
  EXPECT_FALSE(console.selectedCell());
  EXPECT_EQ(console.windowMin(), 30);
  console.toggleCell(4);
  console.toggleCell(4);
  EXPECT_FALSE(console.selectedCell());
  console.toggleCell(5);
  console.clearCell();
  EXPECT_FALSE(console.selectedCell());
  notes = 0;
  console.setWindow(30);
  EXPECT_EQ(notes, 0);
  EXPECT_EQ(console.view().windowMin, 30);
}

TEST_F(LightningConsoleTest, WithoutAPlaceThereIsNothingToWatch) {
  load();
  LightningConsole console(&store, clock);
  QCoro::waitFor(console.start());
  EXPECT_TRUE(console.running());
  EXPECT_FALSE(console.feed().enabled());
  EXPECT_FALSE(console.home());
  EXPECT_EQ(console.radiusMi(), 8);
  EXPECT_FALSE(console.isWatching(place(1, kNorman)));
  EXPECT_FALSE(console.offsetFromHome(place(1, kNorman)));
  console.setRadius(20);
  QTest::qWait(20);
  EXPECT_FALSE(prefs.contains(SavedLocations::kKey));
  const auto view = console.view();
  EXPECT_FALSE(view.site);
  EXPECT_EQ(view.radiusMi, 8);

  // The first place saved switches the feed on around it; the box is left unclamped.
  QCoro::waitFor(store.add(place(7, {89.9, 10}, true)));
  EXPECT_TRUE(console.feed().enabled());
  ASSERT_TRUE(console.feed().bounds());
  EXPECT_DOUBLE_EQ(console.feed().bounds()->north, 89.9 + LightningConsole::kBoxDegrees);
  EXPECT_DOUBLE_EQ(console.feed().bounds()->east, 10 + LightningConsole::kBoxDegrees / 0.1);
  console.dispose();
}

// The feed holds 4000 flashes and drops the oldest by flash time inside each message's
// merge; a strike inside the radius under 30 minutes old still holds the alarm, and the
// banner says so, never that it is all clear or that nothing struck since watching began.
TEST_F(LightningConsoleTest, AStrikeTheCapDroppedStillHoldsTheAlarm) {
  using std::chrono::minutes;
  struct Row {
    const char* name;
    int radius;
    bool coveredHalfAnHour;                     // the feed covered the place for 31 minutes first
    int before;                                 // far flashes in a message ahead of the strikes
    QList<std::pair<minutes, double>> strikes;  // (age, miles north), in one message
    int with;   // far flashes, younger than the strikes, in that message
    int after;  // far flashes, younger still, in a later message
    minutes expected;
  };
  const int cap = LightningConsole::kMaxFlashes;
  // clang-format off
  const std::vector<Row> rows = {
      {"evicted by a later message", 8, false, 0, {{minutes(20), 5}}, 0, cap, minutes(20)},
      // 9.6 mi counts for a 10-mile radius, 10.6 mi does not.
      {"a radius of 10 set through the store", 10, false, 0,
       {{minutes(7), 9.6}, {minutes(3), 10.6}}, 0, cap, minutes(7)},
      {"a late strike older than every held flash", 8, false, cap, {{minutes(25), 4}}, 0, 0,
       minutes(25)},
      {"one message: a strike and 4000 younger flashes", 8, false, 0, {{minutes(14), 6}}, cap, 0,
       minutes(14)},
      {"capped after half an hour of coverage", 8, true, 0, {{minutes(12), 3}}, 0, cap,
       minutes(12)},
  };
  // clang-format on
  plant({place(1, kNorman, true)});
  load();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LightningConsole console(&store, clock);
    QCoro::waitFor(console.start());
    waitSubscribed(console);
    radius(console, row.radius);
    if (row.coveredHalfAnHour) clock.advance(31min);
    // The far flashes are 5 minutes old and younger, so they are fixes of the window.
    if (row.before) send(console, farOff(6min, row.before));
    QList<QByteArray> message;
    for (const auto& [age, miles] : row.strikes) message << strike(age, miles);
    if (row.with) message << farOff(5min + 10s, row.with);
    send(console, message);
    if (row.after) send(console, farOff(5min, row.after));
    ASSERT_EQ(console.feed().flashCount(), cap);
    ASSERT_TRUE(noneHeldInside(console));

    const LightningView view = console.view();
    ASSERT_TRUE(view.alarm.lastInside);
    EXPECT_EQ(std::chrono::duration_cast<minutes>(*view.alarm.lastInside), row.expected);
    const QString miles = QString::number(row.radius) + QStringLiteral(" mi");
    EXPECT_EQ(alarmTitle(view), QStringLiteral("Alarm · lightning within ") + miles);
    const QString body = alarmBody(view);
    EXPECT_TRUE(body.startsWith(
        QStringLiteral("Last flash inside the radius %1 min ago.").arg(row.expected.count())))
        << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("Outdoor activity may resume")));
    EXPECT_FALSE(body.contains(QStringLiteral("since watching began")));
    console.dispose();
  }
}

// Two strikes at 5 and 12 miles, both dropped by the cap: the alarm follows the radius both
// ways, and clears only when the youngest strike inside the radius is 30 minutes old.
TEST_F(LightningConsoleTest, TheRememberedStrikesFollowTheRadius) {
  plant({place(1, kNorman, true)});
  load();
  LightningConsole console(&store, clock);
  QCoro::waitFor(console.start());
  waitSubscribed(console);
  send(console, {strike(20min, 5), strike(15min, 12)});
  send(console, farOff(10min));
  radius(console, 15);
  ASSERT_TRUE(noneHeldInside(console));

  const auto alarmAt = [&](int miles) -> std::optional<std::chrono::microseconds> {
    radius(console, miles);
    return console.view().alarm.lastInside;
  };
  EXPECT_EQ(alarmAt(8), 20min);
  EXPECT_EQ(alarmAt(15), 15min);
  EXPECT_EQ(alarmAt(8), 20min);
  EXPECT_FALSE(alarmAt(4));
  clock.advance(10min);
  EXPECT_EQ(alarmAt(8), 30min);  // exactly 30 minutes: still up
  EXPECT_EQ(alarmAt(15), 25min);
  clock.advance(1s);
  EXPECT_FALSE(alarmAt(8));
  EXPECT_EQ(alarmAt(15), 25min + 1s);
  clock.advance(5min);
  EXPECT_FALSE(alarmAt(15));
}

// Paused, the alarm reads the strikes as they stood at the pause, with late ones stamped
// before it; one stamped after the pause waits for Live. Stopping forgets them all.
TEST_F(LightningConsoleTest, APauseFreezesTheRememberedStrikes) {
  plant({place(1, kNorman, true)});
  load();
  LightningConsole console(&store, clock);
  QCoro::waitFor(console.start());
  waitSubscribed(console);
  send(console, {strike(10min, 5)});
  console.toggleLive();
  const OvInstant pausedAt = clock.now();
  clock.advance(1min);

  // Stamped 30 s after the pause, then pushed out of the cap.
  send(console, {strike(30s, 4)});
  send(console, farOff(20s));
  ASSERT_TRUE(noneHeldInside(console));
  EXPECT_EQ(console.view().alarm.lastInside, 10min);
  // Stamped 2 minutes before the pause, arriving now: older than every held flash.
  send(console, {strike(3min, 6)});
  ASSERT_TRUE(noneHeldInside(console));
  LightningView view = console.view();
  EXPECT_EQ(view.at, pausedAt);
  EXPECT_EQ(view.alarm.lastInside, 2min);

  console.toggleLive();
  EXPECT_EQ(console.view().alarm.lastInside, 30s);
  // A flash stamped ahead of the clock gives no alarm, not even once its time has come.
  send(console, {flashAt(clock.now() + 2s, kNorman.latitude, kNorman.longitude)});
  send(console, farOff(-7s));
  clock.advance(8s);
  ASSERT_TRUE(noneHeldInside(console));
  EXPECT_EQ(console.view().alarm.lastInside, 38s);

  console.stop();
  EXPECT_FALSE(console.strikeMemory().lastInside(clock.now(), 40));
}
