/*
 * Pins down the cancel token's contract: copies share one state, and a hook lives as long as the
 * handle returned for it. The cases cover order, release, late registration and handles that
 * outlive the token.
 */
#include "core/cancel_token.h"

#include <gtest/gtest.h>

TEST(CancelToken, CopiesShareOneFlagAndHooksRunOnce) {
  OvCancelToken token;
  const OvCancelToken copy = token;
  std::vector<int> order;
  auto a = copy.onCancel([&] { order.push_back(1); });
  auto b = token.onCancel([&] { order.push_back(2); });
  EXPECT_FALSE(copy.isCancelled());
  token.cancel();
  token.cancel();
  copy.cancel();
  EXPECT_TRUE(copy.isCancelled());
  // Three cancels through two copies still run each hook once, in the order of registration.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(copy == token);
  // Equality means sharing the same state, so an unrelated token differs.
  EXPECT_FALSE(OvCancelToken() == token);
}

TEST(CancelToken, ReleasedHookDoesNotRunAndLateHookRunsAtOnce) {
  OvCancelToken token;
  int runs = 0;
  {
    auto hook = token.onCancel([&] { ++runs; });
  }  // the request ended before the cancel
  auto released = token.onCancel([&] { ++runs; });
  released.release();
  token.cancel();
  EXPECT_EQ(runs, 0);
  // With the token already cancelled, the hook runs inside onCancel itself, taking runs from 0 to
  // 1.
  auto late = token.onCancel([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(CancelToken, HookMayDropAnotherHookWhileCancelling) {
  OvCancelToken token;
  int runs = 0;
  // Declared before the first hook so that its lambda can capture it.
  OvCancelToken::Hook second;
  auto first = token.onCancel([&] {
    ++runs;
    second.release();
  });
  second = token.onCancel([&] { ++runs; });
  token.cancel();  // both were taken before the first ran
  EXPECT_EQ(runs, 2);
}

TEST(CancelToken, HookOutlivingItsTokenIsHarmless) {
  OvCancelToken::Hook hook;
  {
    OvCancelToken token;
    hook = token.onCancel([] {});
  }
  hook.release();
  SUCCEED();
}
