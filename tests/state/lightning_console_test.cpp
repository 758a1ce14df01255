// The lightning console on a fake clock, with the real feed against the aedes broker on
// loopback and the saved places on a temporary preference file: counted starts, the
// ticker, pause, the watched place, the feed box, the cell selection, and the alarm's
// memory of strikes that the feed's cap has dropped, for the alarm and for the figures.
#include "state/lightning_console.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "screens/home/home_lightning_panel.h"
#include "screens/lightning/lightning_screen.h"
#include "screens/lightning/widgets/alarm_banner.h"
#include "screens/lightning/widgets/cell_list.h"
#include "screens/lightning/widgets/lightning_charts.h"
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

// The figures a user reads off one view: the banner's, the toolbar's, the rate chart's, the
// narrow layout's band tiles and the Home card's.
struct Shown {
  explicit Shown(const LightningView& view) {
    const std::vector<KpiFigure> kpis = alarmFigures(view);
    nearest = kpis[0].value;
    bearing = kpis[1].value;
    rate = kpis[2].value;
    insideLabel = kpis[3].label;
    inside = kpis[3].value;
    toolbar = subline(view);
    chart = rateSubtitle(view);
    for (const LightningRing& ring : view.rings) {
      _BandTile tile;
      tile.set(ring, view);
      bands << QString::number(ring.mi) + u':' + tile.countText();
    }
    for (const HomeLightningPanel::Cell& cell : HomeLightningPanel::cellsOf(view, false)) {
      if (cell.label == QStringLiteral("NEAREST")) homeNearest = cell.value;
      if (cell.label == QStringLiteral("IN RADIUS")) homeInRadius = cell.value;
    }
    homeStatus = HomeLightningPanel::statusOf(view);
  }
  QStringList all() const {
    return QStringList{nearest, bearing, rate, inside, toolbar, chart, homeNearest, homeInRadius} +
           bands;
  }
  QString nearest, bearing, rate, insideLabel, inside, toolbar, chart, homeNearest, homeInRadius,
      homeStatus;
  QStringList bands;
};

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
  // A new console running around the one saved place, at Norman, its feed subscribed.
  void watchNorman(std::optional<LightningConsole>& console) {
    if (!store.loaded()) {
      plant({place(1, kNorman, true)});
      load();
    }
    console.emplace(&store, clock);
    QCoro::waitFor(console->start());
    waitSubscribed(*console);
  }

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
  std::optional<LightningConsole> watching;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
    LightningConsole& console = *watching;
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
  std::optional<LightningConsole> watching;
  ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
  LightningConsole& console = *watching;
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
// before it; one stamped after the pause waits for Live.
TEST_F(LightningConsoleTest, APauseFreezesTheRememberedStrikes) {
  std::optional<LightningConsole> watching;
  ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
  LightningConsole& console = *watching;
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
}

// Where the cap has dropped a flash of the window, the figures take in the remembered strikes:
// the nearest is the nearer of the held and the remembered one, and every count of the window
// says it is a lower bound. Where the cap cut nothing of a window the feed has covered for an
// hour, nothing changes.
TEST_F(LightningConsoleTest, TheFiguresOfACutWindowTakeInTheDroppedStrikes) {
  using std::chrono::minutes;
  struct Message {
    QList<std::pair<std::chrono::seconds, double>> strikes;  // (age, miles north)
    int far = 0;                                             // flashes 30 miles south
    std::chrono::seconds farAge{0};                          // the youngest of them
  };
  struct Row {
    const char* name;
    int window, radius;
    QList<Message> messages;
    minutes later;  // the clock moves on this much after the messages
    bool cut;
    double nearestMi;
    const char* bearing;
    const char* inside;
    const char* total;
    std::optional<minutes> alarm;
    const char* bands = nullptr;  // "8:n 15:n 30:n"
  };
  const int cap = LightningConsole::kMaxFlashes;
  // clang-format off
  const std::vector<Row> rows = {
      {"a strike and 4000 younger flashes in one message", 10, 8,
       {{{{3min, 3.1}}, cap, 1min}}, 0min, true, 3.1, "N", "1+", "4000+", 3min},
      {"the same once the strike has left the window", 10, 8,
       {{{{3min, 3.1}}, cap, 1min}}, 8min, false, 30.0, "S", "0", "4000", 11min},
      {"a 60-minute window and a strike 45 minutes old", 60, 8,
       {{{{45min, 3}}, 0, 0s}, {{}, cap, 40min}}, 0min, true, 3.0, "N", "1+", "4000+", std::nullopt},
      {"never capped", 10, 8, {{{{2min, 5}}, 10, 1min}}, 0min, false, 5.0, "N", "1", "11", 2min},
      {"capped, every dropped flash older than the window", 10, 8,
       {{{}, 100, 20min}, {{}, cap, 1min}}, 0min, false, 30.0, "S", "0", "4000", std::nullopt},
      // A radius none of the bands has.
      {"a radius of 10", 10, 10,
       {{{{1min, 9}, {2min, 9}, {3min, 9}, {1min, 12}, {2min, 12}}, 0, 0s}}, 0min, false, 9.0,
       "N", "3", "5", 1min, "8:0 15:5 30:5"},
  };
  // clang-format on
  std::optional<LightningConsole> watching;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
    LightningConsole& console = *watching;
    clock.advance(1h);
    radius(console, row.radius);
    console.setWindow(row.window);
    for (const Message& m : row.messages) {
      QList<QByteArray> message;
      for (const auto& [age, miles] : m.strikes) message << strike(age, miles);
      if (m.far) message << farOff(m.farAge, m.far);
      send(console, message);
    }
    clock.advance(row.later);

    const LightningView view = console.view();
    EXPECT_EQ(view.partlyHeld(), row.cut);
    EXPECT_EQ(view.windowCut(), row.cut);
    const Shown shown(view);
    EXPECT_NEAR(shown.nearest.toDouble(), row.nearestMi, 0.1) << shown.nearest.toStdString();
    EXPECT_EQ(shown.bearing.toStdString(), row.bearing);
    EXPECT_EQ(shown.homeNearest, shown.nearest + QStringLiteral(" mi"));
    EXPECT_EQ(shown.insideLabel, QStringLiteral("Inside %1 mi").arg(row.radius));
    EXPECT_EQ(shown.inside.toStdString(), row.inside);
    EXPECT_EQ(shown.homeInRadius.toStdString(), row.inside);
    const QString total = QString::fromLatin1(row.total);
    EXPECT_EQ(shown.toolbar,
              QStringLiteral("Place 1 · %1 flashes in %2 min").arg(total).arg(row.window));
    EXPECT_TRUE(shown.chart.endsWith(QStringLiteral(" · ") + total + QStringLiteral(" total")))
        << shown.chart.toStdString();
    EXPECT_EQ(shown.homeStatus, row.nearestMi <= row.radius
                                    ? QStringLiteral("Inside your radius")
                                    : QStringLiteral("Outside your radius"));
    if (row.bands) {
      EXPECT_EQ(shown.bands.join(u' ').toStdString(), row.bands);
    }
    // Every count says whether it is whole; a text of a whole window is as it always was.
    for (const QString& text : {shown.rate, shown.inside, shown.toolbar, shown.chart})
      EXPECT_EQ(text.contains(u'+'), row.cut) << text.toStdString();
    for (const QString& band : shown.bands) EXPECT_EQ(band.endsWith(u'+'), row.cut);
    if (row.alarm)
      EXPECT_EQ(view.alarm.lastInside, std::chrono::microseconds(*row.alarm));
    else
      EXPECT_FALSE(view.alarm.lastInside);
    console.dispose();
  }
}

// While the window is cut, a new radius reads the remembered strikes up to it, for the
// Inside figure as for the alarm.
TEST_F(LightningConsoleTest, ANewRadiusWhileCutReadsTheStrikesUpToIt) {
  std::optional<LightningConsole> watching;
  ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
  LightningConsole& console = *watching;
  console.setWindow(30);
  send(console, {strike(20min, 5), strike(15min, 12)});
  send(console, farOff(10min));
  ASSERT_TRUE(noneHeldInside(console));
  for (const auto& [miles, inside, alarm] :
       {std::tuple{8, "1+", 20min}, std::tuple{15, "2+", 15min}, std::tuple{8, "1+", 20min}}) {
    radius(console, miles);
    const LightningView view = console.view();
    EXPECT_EQ(Shown(view).inside.toStdString(), inside) << miles;
    EXPECT_EQ(view.alarm.lastInside, alarm) << miles;
  }
}

// Paused while the window is cut: the figures are those of the pause, from the strikes as they
// stood then; flashes stamped after the pause that push more out change none of them, and a
// late flash stamped before the pause still counts.
TEST_F(LightningConsoleTest, APauseWhileCutKeepsTheFiguresOfThePause) {
  std::optional<LightningConsole> watching;
  ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
  LightningConsole& console = *watching;
  QList<QByteArray> message{strike(3min, 3.1)};
  send(console, message << farOff(1min));
  console.toggleLive();
  const LightningView atPause = console.view();
  ASSERT_TRUE(atPause.windowCut());
  ASSERT_TRUE(atPause.nearest);
  EXPECT_NEAR(atPause.nearest->distanceMi, 3.1, 0.1);

  clock.advance(2min);
  send(console, farOff(30s));  // stamped after the pause: every held flash of the pause goes
  send(console, {strike(2min + 30s, 6)});  // stamped 30 s before the pause, arriving now
  ASSERT_TRUE(noneHeldInside(console));
  const LightningView view = console.view();
  EXPECT_TRUE(view.fixes.empty());
  EXPECT_TRUE(view.windowCut());
  ASSERT_TRUE(view.nearest);
  EXPECT_LE(view.nearest->distanceMi, atPause.nearest->distanceMi);
  EXPECT_EQ(compassPoint(view.nearest->bearing), "N");
  const Shown shown(view);
  EXPECT_EQ(shown.inside, QStringLiteral("2+"));
  // The two strikes and the far flashes, which share one place.
  EXPECT_EQ(shown.toolbar, QStringLiteral("Place 1 · 3+ flashes in 10 min"));
  EXPECT_EQ(shown.rate, QStringLiteral("1+"));
  EXPECT_EQ(view.alarm.lastInside, 30s);
  for (const QString& band : shown.bands) EXPECT_TRUE(band.endsWith(u'+')) << band.toStdString();
}

// Off Home and Lightning the console stops and its feed empties, but the strikes it measured
// stay with their place: back within 30 minutes of a strike inside the radius, the alarm still
// holds, the strike is the nearest and every count of the barely watched window is a lower
// bound. The cell memory empties at the start as ever. Another place, or a return after the
// half hour, finds nothing.
TEST_F(LightningConsoleTest, TheAlarmOutlivesAStopAtTheSamePlace) {
  plant({place(1, kNorman, true), place(2, kTulsa)});
  load();
  struct Row {
    const char* name;
    std::optional<qint64> site;  // watched after the stop
    std::chrono::seconds away;
    bool alarm;
  };
  for (const Row& row :
       {Row{"back 2 minutes later", std::nullopt, 2min, true}, Row{"another place", 2, 2min, false},
        Row{"back 31 minutes later", std::nullopt, 31min, false}}) {
    SCOPED_TRACE(row.name);
    std::optional<LightningConsole> watching;
    ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
    LightningConsole& console = *watching;
    const LatLng north20{kNorman.latitude + 20 / 69.05, kNorman.longitude};
    send(console, QList<QByteArray>{strike(0s, 3)} << cellAt(clock.now(), north20));
    ASSERT_TRUE(console.view().alarm.lastInside);
    ASSERT_FALSE(console.cellMemory().cellMemory.empty());

    console.stop();
    ASSERT_EQ(console.feed().flashCount(), 0);
    console.setSite(row.site);
    clock.advance(row.away);
    QCoro::waitFor(console.start());
    ASSERT_NO_FATAL_FAILURE(waitSubscribed(console));
    const LightningView view = console.view();
    ASSERT_TRUE(view.fixes.empty());
    EXPECT_TRUE(console.cellMemory().cellMemory.empty());
    EXPECT_TRUE(view.partlyHeld());
    const QString body = alarmBody(view);
    if (!row.alarm) {
      EXPECT_FALSE(view.alarm.lastInside);
      EXPECT_FALSE(view.nearest);
      EXPECT_TRUE(body.contains(QStringLiteral("since watching began"))) << body.toStdString();
      continue;
    }
    ASSERT_TRUE(view.alarm.lastInside);
    EXPECT_EQ(*view.alarm.lastInside, row.away + LightningFeed::kDebounce);
    EXPECT_EQ(alarmTitle(view), QStringLiteral("Alarm · lightning within 8 mi"));
    // Half a second watched: the all clear is 30 minutes of watching away.
    EXPECT_EQ(body, QStringLiteral("Last flash inside the radius 2 min ago. All clear in 30 min "
                                   "if nothing else strikes inside it."));
    const Shown shown(view);
    EXPECT_NEAR(shown.nearest.toDouble(), 3.0, 0.1) << shown.nearest.toStdString();
    EXPECT_EQ(shown.bearing, QStringLiteral("N"));
    EXPECT_EQ(shown.inside, QStringLiteral("1+"));
    EXPECT_EQ(shown.rate, QStringLiteral("1+"));
    // The strike and the cell's four flashes, remembered a slot each.
    EXPECT_EQ(shown.toolbar, QStringLiteral("Place 1 · 5+ flashes in 10 min"));
    EXPECT_EQ(shown.homeStatus, QStringLiteral("Inside your radius"));
  }
}

// The first seconds and minutes of a watch: the window reaches back before the feed's
// coverage, so every count of it is a lower bound, the Home card says how long it has watched
// when nothing is inside, and a storm cell has no share or trend.
TEST_F(LightningConsoleTest, AShortWatchGivesLowerBounds) {
  struct Row {
    const char* name;
    std::chrono::seconds covered;
    int flashes;  // in the last 5 seconds, at one point
    double miles;
    const char* rate;
    const char* total;
    const char* homeStatus;
    const char* perMin;
  };
  // clang-format off
  for (const Row& row : {
           Row{"5 s covered", 5s, 27, 11.9, "3+", "27+", "Outside your radius · watched 5 s", "3+"},
           Row{"2 min covered", 2min, 600, 20, "60+", "600+", "Outside your radius · watched 2 min",
               "60+"},
           Row{"2 min covered, a cell of 40", 2min, 40, 12, "4+", "40+",
               "Outside your radius · watched 2 min", "4+"}}) {
    // clang-format on
    SCOPED_TRACE(row.name);
    std::optional<LightningConsole> watching;
    ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
    LightningConsole& console = *watching;
    clock.advance(row.covered - console.view().coverage.value_or(0s));
    QList<QByteArray> message;
    for (int i = 0; i < row.flashes; ++i)
      message << flashAt(clock.now() - std::chrono::milliseconds(8 * i),
                         kNorman.latitude + row.miles / 69.05, kNorman.longitude);
    send(console, message);
    const LightningView view = console.view();
    ASSERT_EQ(view.coverage, std::chrono::microseconds(row.covered));
    const Shown shown(view);
    EXPECT_EQ(shown.rate.toStdString(), row.rate);
    EXPECT_EQ(shown.toolbar.toStdString(),
              "Place 1 · " + std::string(row.total) + " flashes in 10 min");
    EXPECT_EQ(shown.homeStatus.toStdString(), row.homeStatus);
    EXPECT_EQ(shown.inside, QStringLiteral("0+"));
    EXPECT_EQ(shown.homeInRadius, QStringLiteral("0+"));
    ASSERT_EQ(view.cells.size(), 1u);
    const CellFigures cell = CellFigures::of(view.cells[0], view);
    EXPECT_EQ(cell.count.toStdString(), row.total);
    EXPECT_EQ(cell.perMin.toStdString(), row.perMin);
    EXPECT_EQ(cell.shareText(), QStringLiteral("–"));
    EXPECT_EQ(cell.trendText(), QStringLiteral("–"));
  }
}

// A strike inside the radius, then the broker goes: the alarm stands, but no countdown passes
// for quiet time while nothing is watched, on the banner as on the Home card. A view paused
// before the drop says what it said at the pause; back to live, it says the feed is down.
TEST_F(LightningConsoleTest, WithTheFeedDownTheAllClearWaitsForIt) {
  std::optional<LightningConsole> watching;
  ASSERT_NO_FATAL_FAILURE(watchNorman(watching));
  LightningConsole& console = *watching;
  send(console, {strike(7min, 3)});
  const QString watched = QStringLiteral(
      "Last flash inside the radius 7 min ago. All clear in 30 min if nothing else strikes "
      "inside it.");
  ASSERT_EQ(alarmBody(console.view()), watched);

  console.toggleLive();
  publisher.reset();  // its client cannot say goodbye to a broker that is gone
  broker.stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console.feed().connected(); }, 10000));
  ASSERT_FALSE(console.coveredSince());
  clock.advance(1min);
  LightningView view = console.view();
  EXPECT_EQ(alarmBody(view), watched);
  EXPECT_EQ(HomeLightningPanel::statusOf(view), QStringLiteral("Inside your radius"));

  console.toggleLive();
  view = console.view();
  EXPECT_EQ(alarmTitle(view), QStringLiteral("Alarm · lightning within 8 mi"));
  EXPECT_EQ(alarmBody(view),
            QStringLiteral("Last flash inside the radius 8 min ago. The feed is not delivering "
                           "flashes for this place, so the all clear waits until it does."));
  EXPECT_EQ(HomeLightningPanel::statusOf(view),
            QStringLiteral("Inside your radius · waiting for the feed"));
}
