/*
 * Tests timers and delays on a fake clock that moves only through advance, then checks the system
 * clock briefly. Fake timers fire inside advance, so their results can be checked straight away,
 * while the delay and the real timer need the event loop.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "core/spawn.h"
#include "support/fake_clock.h"

using namespace std::chrono_literals;

TEST(OvFakeClock, FiresDueTimersInOrderAtTheirTimes) {
  OvFakeClock clock;
  const OvInstant t0 = clock.now();
  QObject owner;
  QStringList fired;
  OvTimer* every30 = clock.createTimer(&owner);
  OvTimer* once45 = clock.createTimer(&owner);
  OvTimer* once30 = clock.createTimer(&owner);
  once45->setSingleShot(true);
  once30->setSingleShot(true);
  auto note = [&](const char* name) {
    // The name is captured by value because the parameter is gone by the time the timer fires.
    return [&, name] {
      fired << QString("%1@%2").arg(name).arg(
          std::chrono::duration_cast<std::chrono::seconds>(clock.now() - t0).count());
    };
  };
  QObject::connect(every30, &OvTimer::timeout, note("r"));
  QObject::connect(once45, &OvTimer::timeout, note("s45"));
  QObject::connect(once30, &OvTimer::timeout, note("s30"));
  every30->start(30s);
  once45->start(45s);
  once30->start(30s);  // due with every30: started later, fires after it
  clock.advance(29s);
  EXPECT_TRUE(fired.isEmpty());
  // One jump from 29 s to 90 s must fire each timer at its own due time, with now() showing that
  // time: the repeating one at 30, 60 and 90, the single shots at 30 and 45.
  clock.advance(61s);
  EXPECT_EQ(fired.join(" "), "r@30 s30@30 s45@45 r@60 r@90");
  EXPECT_EQ(clock.now(), t0 + 90s);
  EXPECT_TRUE(every30->isActive());
  EXPECT_FALSE(once45->isActive());
  every30->stop();
  clock.advance(1h);
  // Still the five entries from before: a stopped timer stays silent for the whole hour.
  EXPECT_EQ(fired.size(), 5);
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(OvFakeClock, RestartStopAndDeleteFromHandler) {
  OvFakeClock clock;
  auto* debounce = clock.createTimer(nullptr);
  // Created without a parent, so the test must own the timer.
  std::unique_ptr<OvTimer> owned(debounce);
  debounce->setSingleShot(true);
  int fired = 0;
  QObject::connect(debounce, &OvTimer::timeout, [&] { ++fired; });
  debounce->start(400ms);
  clock.advance(300ms);
  // The restart at 300 ms moves the due time from 400 to 700 ms. At 600 ms nothing has fired; the
  // last 100 ms reach it.
  debounce->start(400ms);  // a restart pushes the due time back
  clock.advance(300ms);
  EXPECT_EQ(fired, 0);
  clock.advance(100ms);
  EXPECT_EQ(fired, 1);

  OvTimer* selfDeleting = clock.createTimer(nullptr);
  // The clock must not touch the timer again after its handler, or a repeating timer would be
  // rescheduled after deletion.
  QObject::connect(selfDeleting, &OvTimer::timeout, [&] { delete selfDeleting; });
  selfDeleting->start(1s);
  clock.advance(10s);  // deleted on the first tick; nothing fires afterwards
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(OvClock, DelayCompletesWhenFakeTimeArrives) {
  OvFakeClock clock;
  QObject context;
  bool done = false;
  ovSpawn(&context, clock.delay(5s), [&] { done = true; });
  clock.advance(4s);
  // Gives queued work a chance to run, so the check below would notice a delay that ended too
  // early.
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  clock.advance(1s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
}

TEST(OvClock, SystemClockIsNowAndItsTimersFire) {
  const auto before = std::chrono::system_clock::now();
  const OvInstant now = OvClock::system().now();
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(now - before).count(), 1000);
  // The earlier reading is cut to whole microseconds; otherwise its finer digits could make it
  // look later than now.
  EXPECT_GE(now, std::chrono::time_point_cast<std::chrono::microseconds>(before));
  QObject owner;
  OvTimer* timer = OvClock::system().createTimer(&owner);
  timer->setSingleShot(true);
  bool fired = false;
  QObject::connect(timer, &OvTimer::timeout, [&] { fired = true; });
  timer->start(0ms);
  // Even a timeout of zero fires only from the event loop, so the test has to wait for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }));
  EXPECT_FALSE(timer->isActive());
}
