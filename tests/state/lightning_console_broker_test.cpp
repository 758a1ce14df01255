// The lightning console against the broker's Norman scenario, stamped on the test's fake
// clock: the topics it subscribes and drops, the flashes that become fixes, the disconnect
// when the last holder stops, and a half-hour window that the flash cap cuts.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/prefs.h"
#include "screens/lightning/lightning_screen.h"
#include "state/lightning_console.h"
#include "support/fake_clock.h"
#include "support/lightning_broker.h"
#include "support/saved_places.h"
#include "support/test_broker.h"

using namespace std::chrono_literals;

namespace {

SavedLocation place(qint64 id, LatLng at, bool primary = false) {
  SavedLocation p;
  p.id = id;
  p.name = QStringLiteral("Place %1").arg(id);
  p.position = at;
  p.primary = primary;
  return p;
}

const LatLng kNorman{35.22, -97.44};
const LatLng kTulsa{36.154, -95.993};

QStringList coverTopics(LatLng p) {
  const double d = LightningConsole::kBoxDegrees;
  const double c = std::max(std::cos(p.latitude * M_PI / 180), 0.1);
  return lightningCoverTopics(
      {p.longitude - d / c, p.latitude - d, p.longitude + d / c, p.latitude + d});
}

class LightningConsoleBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker.withFlashes(QStringLiteral("norman"), clock.now(), 50ms).withLog();
    ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
    endpoint.emplace(broker);
    ASSERT_TRUE(ovPlantPlaces(prefs, {place(1, kNorman, true), place(2, kNorman), place(3, kTulsa)}));
    QCoro::waitFor(store.load());
  }

  // The broker's log lines of this client that start with `what`.
  QStringList logged(const QString& what, const QString& clientId) {
    QStringList out;
    for (const QString& line : broker.errors().split(u'\n')) {
      const QString prefix = QStringLiteral("broker: ") + what + u' ' + clientId;
      if (line.startsWith(prefix)) out << line.mid(prefix.size()).trimmed();
    }
    return out;
  }
  QStringList subscribed(const QString& clientId) {
    QStringList topics;
    for (const QString& rest : logged(QStringLiteral("subscribe"), clientId))
      topics << rest.section(u' ', 0, 0);
    return topics;
  }
  // Until the broker has logged every topic of the cover as subscribed.
  void waitCover(const QString& clientId, LatLng p) {
    clock.advance(LightningFeed::kDebounce);
    const QStringList cover = coverTopics(p);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QStringList topics = subscribed(clientId);
          return std::all_of(cover.begin(), cover.end(),
                             [&](const QString& t) { return topics.contains(t); });
        },
        20000))
        << broker.errors().toStdString();
  }

  OvFakeClock clock;
  OvTestBroker broker;
  std::optional<OvBrokerEndpoint> endpoint;
  QTemporaryDir dir;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  SavedLocations store{nullptr, &prefs};
};

}  // namespace

TEST_F(LightningConsoleBrokerTest, TheScenarioBecomesFixesAroundTheWatchedPlace) {
  LightningConsole console(&store, clock);
  QCoro::waitFor(console.start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.feed().connected(); }, 20000));
  const QString id = console.feed().client()->options().clientId;
  waitCover(id, kNorman);
  EXPECT_EQ(console.feed().topics(), coverTopics(kNorman));

  // Scenario seconds arrive every 50 ms; the view instant follows them on the fake clock.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.feed().flashCount() >= 150; }, 20000));
  OvInstant newest = clock.now();
  for (const OvFlash& f : console.feed().flashes()) newest = std::max(newest, f.time);
  clock.advanceTo(newest);
  const LightningView view = console.view();
  ASSERT_GT(view.total(), 50);
  for (const FlashFix& fix : view.fixes) {
    EXPECT_EQ(fix.distanceMi, milesBetween(kNorman, fix.flash.position));
    EXPECT_EQ(fix.bearing, bearingBetween(kNorman, fix.flash.position));
    EXPECT_LE(fix.distanceMi, 40);
  }
  EXPECT_FALSE(view.cells.empty());
  EXPECT_FALSE(console.cellMemory().cellMemory.empty());
  console.toggleCell(view.cells[0].id);

  // Another place at the same position: no new subscription, the memory stays.
  const int subscriptions = subscribed(id).size();
  console.setSite(2);
  clock.advance(LightningFeed::kDebounce);
  QCoreApplication::processEvents();
  EXPECT_EQ(console.feed().topics(), coverTopics(kNorman));
  EXPECT_EQ(subscribed(id).size(), subscriptions);
  EXPECT_FALSE(console.cellMemory().cellMemory.empty());
  EXPECT_TRUE(console.selectedCell());

  // Tulsa: the topics that only Norman needed go, Tulsa's come; memory and selection clear.
  console.setSite(3);
  EXPECT_TRUE(console.cellMemory().cellMemory.empty());
  EXPECT_FALSE(console.selectedCell());
  waitCover(id, kTulsa);
  const QStringList norman = coverTopics(kNorman), tulsa = coverTopics(kTulsa);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList gone = logged(QStringLiteral("unsubscribe"), id);
        for (const QString& t : norman)
          if (!tulsa.contains(t) && !gone.contains(t)) return false;
        return true;
      },
      10000))
      << broker.errors().toStdString();
  EXPECT_EQ(console.feed().topics(), tulsa);
}

TEST_F(LightningConsoleBrokerTest, TheLastStopDisconnects) {
  LightningConsole console(&store, clock);
  QCoro::waitFor(console.start());
  QCoro::waitFor(console.start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.feed().connected(); }, 20000));
  const QString id = console.feed().client()->options().clientId;
  waitCover(id, kNorman);

  console.stop();
  QCoreApplication::processEvents();
  EXPECT_TRUE(console.running());
  EXPECT_TRUE(console.feed().connected());
  console.stop();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !logged(QStringLiteral("disconnect"), id).isEmpty(); }, 10000))
      << broker.errors().toStdString();
  console.stop();
  EXPECT_EQ(console.starts(), 0);
  EXPECT_FALSE(console.running());
}

TEST_F(LightningConsoleBrokerTest, CoverRunsFromTheSubscribeUntilTheBoxOrTheFeedChanges) {
  LightningConsole console(&store, clock);
  // Idle, the feed is off: no cover, nothing may be called clear.
  EXPECT_FALSE(console.coveredSince());
  EXPECT_FALSE(console.view().coverage);
  EXPECT_FALSE(console.view().allClear());
  QCoro::waitFor(console.start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.feed().connected(); }, 20000));
  const QString id = console.feed().client()->options().clientId;
  waitCover(id, kNorman);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.coveredSince().has_value(); }, 5000));
  const OvInstant began = *console.coveredSince();

  clock.advance(2min);
  LightningView view = console.view();
  ASSERT_TRUE(view.coverage);
  EXPECT_EQ(*view.coverage, clock.now() - began);
  EXPECT_FALSE(view.allClear());
  clock.advance(28min);
  const LightningView later = console.view();
  EXPECT_GE(*later.coverage, 30min);
  EXPECT_EQ(later.allClear(), !later.alarm.lastInside);

  // The same position under another id keeps the box and the cover; another box starts over.
  console.setSite(2);
  EXPECT_EQ(console.coveredSince(), began);
  console.setSite(3);
  EXPECT_FALSE(console.coveredSince());
  waitCover(id, kTulsa);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.coveredSince().has_value(); }, 5000));
  EXPECT_GT(*console.coveredSince(), began);

  // The broker goes away: the feed drops, and the cover with it.
  broker.stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console.feed().connected(); }, 20000));
  QCoreApplication::processEvents();
  EXPECT_FALSE(console.coveredSince());
  EXPECT_FALSE(console.view().coverage);
  console.stop();
  EXPECT_FALSE(console.coveredSince());
}

// The Norman storm fills the feed's 4000 flashes in about ten minutes of its flashes: a
// 30-minute window then holds only its last part, and the toolbar's count says it is a
// lower bound.
TEST_F(LightningConsoleBrokerTest, TheStormOutgrowsTheCapOfAHalfHourWindow) {
  OvTestBroker storm;
  // Scenario seconds ten times as fast as the fixture's, stamped from 40 minutes before now.
  storm.withFlashes(QStringLiteral("norman"), clock.now() - 40min, 5ms);
  ASSERT_TRUE(storm.start()) << storm.errors().toStdString();
  const OvBrokerEndpoint here(storm);
  LightningConsole console(&store, clock);
  console.setWindow(30);
  QCoro::waitFor(console.start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.feed().connected(); }, 20000));
  clock.advance(LightningFeed::kDebounce);
  ASSERT_TRUE(waitLightningSubscribed(console.feed()));
  EXPECT_FALSE(console.view().windowCut());

  LightningView view;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        view = console.view();
        return view.windowCut();
      },
      60000))
      << console.feed().flashCount() << " flashes held";
  EXPECT_EQ(console.feed().flashCount(), LightningConsole::kMaxFlashes);
  EXPECT_GE(*console.feed().youngestDropped(), clock.now() - 30min);
  const QString line = subline(view);
  EXPECT_TRUE(line.endsWith(QStringLiteral("+ flashes in 30 min"))) << line.toStdString();
  EXPECT_GE(view.total(), int(view.fixes.size()));
}
