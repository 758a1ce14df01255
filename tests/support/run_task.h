#pragma once
// Runs a coroutine to its end on the event loop, for tests. An exception out of the task
// fails the test instead of hanging it (QCoro::waitFor never returns when the task throws).

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>
#include <exception>
#include <optional>
#include <utility>

template <typename T>
T ovRunTask(QCoro::Task<T> task, int timeoutMs = 5000) {
  std::optional<T> out;
  bool threw = false;
  auto wrap = [&]() -> QCoro::Task<> {
    try {
      out = co_await std::move(task);
    } catch (...) {
      threw = true;
    }
  };
  auto running = wrap();
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value() || threw; }, timeoutMs));
  EXPECT_FALSE(threw) << "the task threw";
  return out.value_or(T{});
}

inline void ovRunTask(QCoro::Task<> task, int timeoutMs = 5000) {
  bool done = false;
  bool threw = false;
  auto wrap = [&]() -> QCoro::Task<> {
    try {
      co_await std::move(task);
      done = true;
    } catch (...) {
      threw = true;
    }
  };
  auto running = wrap();
  EXPECT_TRUE(QTest::qWaitFor([&] { return done || threw; }, timeoutMs));
  EXPECT_FALSE(threw) << "the task threw";
}

// Whether the task ends in an exception (awaited with QCoro::waitFor or ovRunTask).
inline QCoro::Task<bool> ovThrows(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception&) {
    co_return true;
  }
  co_return false;
}
