// Push registration on the desktop: shared sync loops over a platform part.
#include "data/push.h"

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QTest>

#include "core/notifier.h"

namespace {

// A platform whose passes wait until the test lets them end.
class GatedPlatform : public OvPushPlatform {
 public:
  OvNotifier* gate;
  int* passes;
  GatedPlatform(OvNotifier* g, int* p) : gate(g), passes(p) {}
  QCoro::Task<void> registrationPass() override {
    ++*passes;
    co_await qCoro(gate, &OvNotifier::changed);
  }
  QCoro::Task<bool> beacon() override { co_return true; }
};

TEST(Push, CallsDuringAPassShareOneFurtherPass) {
  OvNotifier gate;
  int passes = 0, done = 0;
  OvPush push(std::make_unique<GatedPlatform>(&gate, &passes));
  auto call = [](OvPush* p, int* d) -> QCoro::Task<void> {
    co_await p->sync();
    ++*d;
  };
  auto first = call(&push, &done);
  auto second = call(&push, &done);
  auto third = call(&push, &done);
  auto fourth = call(&push, &done);
  EXPECT_EQ(passes, 1);
  gate.notifyListeners();  // first pass ends; one more starts for the three later calls
  ASSERT_TRUE(QTest::qWaitFor([&] { return passes == 2; }, 5000));
  EXPECT_EQ(done, 0);
  gate.notifyListeners();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done == 4; }, 5000));
  EXPECT_EQ(passes, 2);
  // A later sync starts a new loop.
  auto fifth = call(&push, &done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return passes == 3; }, 5000));
  gate.notifyListeners();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done == 5; }, 5000));
}

TEST(Push, DesktopDoesNothing) {
  OvPush push;
  int notified = 0;
  push.addListener(&push, [&] { ++notified; });
  QCoro::waitFor(push.sync());
  EXPECT_FALSE(QCoro::waitFor(push.beacon()));
  EXPECT_EQ(notified, 0);
}

}  // namespace
