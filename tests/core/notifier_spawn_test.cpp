/*
 * Checks how listeners are called and what becomes of coroutines that nobody awaits. The spawn
 * tests start tasks that wait for a notifier's changed signal, fire it once and then run the event
 * loop until the outcome shows in a log capture or a callback. Exceptions have to end up as log
 * lines, and results must reach a callback only while its context object exists.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <QTest>
#include <memory>
#include <stdexcept>

#include "core/log.h"
#include "core/notifier.h"
#include "core/spawn.h"
#include "support/log_capture.h"

TEST(OvNotifier, CallsListenersInConnectionOrderAndSkipsDeadReceivers) {
  OvNotifier notifier;
  QStringList calls;
  QObject a, c;
  auto b = std::make_unique<QObject>();
  notifier.addListener(&a, [&] { calls << "a"; });
  notifier.addListener(b.get(), [&] { calls << "b"; });
  notifier.addListener(&c, [&] {
    calls << "c";
    // Added while notifying: heard from the next change on.
    notifier.addListener(&c, [&] { calls << "late"; });
  });
  notifier.notifyListeners();
  EXPECT_EQ(calls.join(","), "a,b,c");
  calls.clear();
  // Destroying the receiver is enough to end its listener; nothing is removed by hand.
  b.reset();
  // c runs again and adds a second late listener, which again has to wait for the next change.
  // That leaves one "late" in the result.
  notifier.notifyListeners();
  EXPECT_EQ(calls.join(","), "a,c,late");
}

namespace {
QCoro::Task<int> throwsAtOnce() {
  throw std::runtime_error("boom at once");
  // Never reached, but it makes this a coroutine. Without it the exception would leave the call
  // itself instead of being stored in the task.
  co_return 1;
}

QCoro::Task<int> answerAfter(OvNotifier* trigger, int value, bool fail) {
  co_await qCoro(trigger, &OvNotifier::changed);
  if (fail) throw std::runtime_error("boom later");
  co_return value;
}

QCoro::Task<void> throwsNonStd(OvNotifier* trigger) {
  co_await qCoro(trigger, &OvNotifier::changed);
  throw 42;
}
}  // namespace

TEST(OvSpawn, EscapedExceptionsAreLoggedNotFatal) {
  OvLogCapture log;
  OvNotifier context;
  OvNotifier trigger;
  ovSpawn(&context, throwsAtOnce());
  ovSpawn(&context, answerAfter(&trigger, 1, true));
  ovSpawn(&context, throwsNonStd(&trigger));
  // Must come after the spawns: a task that is not yet waiting on the signal would miss it and
  // never end.
  trigger.notifyListeners();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.matching(" failed: ").size() == 3; }));
  EXPECT_EQ(log.matching("boom at once").size(), 1);
  EXPECT_EQ(log.matching("boom later").size(), 1);
  EXPECT_EQ(log.matching("unknown exception").size(), 1);
  EXPECT_TRUE(log.matching("OvNotifier task failed: boom later").size() == 1)
      << log.matching("boom").join("\n").toStdString();
  for (const auto& e : log.entries()) {
    EXPECT_EQ(e.type, QtWarningMsg);
    EXPECT_EQ(e.category, "orvanta.core");
  }
}

TEST(OvSpawn, CallbackRunsOnlyWhileContextLives) {
  OvNotifier trigger;
  auto alive = std::make_unique<QObject>();
  auto dead = std::make_unique<QObject>();
  int seenAlive = 0, seenDead = 0;
  ovSpawn(alive.get(), answerAfter(&trigger, 7, false), [&](int v) { seenAlive = v; });
  ovSpawn(dead.get(), answerAfter(&trigger, 8, false), [&](int v) { seenDead = v; });
  // The context goes while its task is still waiting, before the value 8 exists.
  dead.reset();
  trigger.notifyListeners();
  ASSERT_TRUE(QTest::qWaitFor([&] { return seenAlive == 7; }));
  // Gives a late callback one more chance to run; otherwise the zero below could just mean too
  // early.
  QCoreApplication::processEvents();
  EXPECT_EQ(seenDead, 0);
}

TEST(OvLog, FailureLineForm) {
  OvLogCapture log;
  ovLogFailure(lcOvCore(), "alertsAt", "connection refused");
  ASSERT_EQ(log.entries().size(), 1);
  EXPECT_EQ(log.entries()[0].type, QtDebugMsg);
  EXPECT_EQ(log.entries()[0].text, "alertsAt failed: connection refused");
}
