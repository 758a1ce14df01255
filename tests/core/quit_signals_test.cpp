// OvQuitSignals, each case in a process of its own (the death test runs this binary again):
// the first signal asks for the end once; a further SIGTERM or SIGHUP is ignored, and a
// signal ignored at the start stays ignored; a SIGINT during the end, or an end that takes
// longer than its grace, ends the process by that signal.
#include "core/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTest>

namespace {

class QuitSignalsDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// In the child: raises `number` and waits until the end is asked for.
[[nodiscard]] bool endAskedBy(OvQuitSignals& watch, int number, QList<int>& asked) {
  QObject::connect(&watch, &OvQuitSignals::endRequested, [&asked](int s) { asked << s; });
  ::raise(number);
  return QTest::qWaitFor([&] { return !asked.isEmpty(); }, 5000);
}

// An ignored SIGINT, then SIGHUP, then all three again: 0 when the end was asked for once, by
// SIGHUP, and the process is still there.
int firstAsksOnce() {
  ::signal(SIGINT, SIG_IGN);  // as a background job of a script starts
  OvQuitSignals watch;
  QList<int> asked;
  const bool watched = watch.watched() == QList<int>{SIGTERM, SIGHUP};
  ::raise(SIGINT);
  QCoreApplication::processEvents();
  const bool quiet = asked.isEmpty();
  const bool ended = endAskedBy(watch, SIGHUP, asked);
  for (const int later : {SIGTERM, SIGHUP, SIGINT}) ::raise(later);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  return watched && quiet && ended && asked == QList<int>{SIGHUP} ? 0 : 1;
}

[[noreturn]] void interruptedEnd() {
  OvQuitSignals watch;
  QList<int> asked;
  if (!endAskedBy(watch, SIGTERM, asked)) ::_exit(1);
  ::raise(SIGINT);
  ::_exit(2);
}

[[noreturn]] void endThatNeverComes() {
  OvQuitSignals watch;
  QList<int> asked;
  if (!endAskedBy(watch, SIGTERM, asked)) ::_exit(1);
  for (;;) ::pause();
}

}  // namespace

TEST_F(QuitSignalsDeathTest, TheFirstSignalAsksOnceAndAnIgnoredOneStaysIgnored) {
  EXPECT_EXIT(::_exit(firstAsksOnce()), ::testing::ExitedWithCode(0), "");
}

TEST_F(QuitSignalsDeathTest, AnInterruptDuringTheEndEndsAtOnce) {
  EXPECT_EXIT(interruptedEnd(), ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(QuitSignalsDeathTest, AnEndLongerThanItsGraceEndsByTheSignal) {
  QElapsedTimer took;
  took.start();
  EXPECT_EXIT(endThatNeverComes(), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_GE(took.elapsed(), 5000);
}
