#pragma once
// Awaits a plugin call that answers through a callback on the UI thread:
//
//   auto choosing = ovPluginCall<std::optional<QString>>(
//       [&](auto done) { selector->openFile(types, dir, label, done); });
//   std::optional<QString> path = co_await std::move(choosing);
//
// Keep the call in a variable and co_await that: GCC 12 corrupts the heap when the
// coroutine call and its lambda sit inside the co_await expression itself.
//
// A plugin may answer at once (inside the call), later, twice (the first answer counts) or
// never (the awaiting coroutine then never resumes). The answer lives in state shared with
// the callback, so a callback that outlives the awaiting frame touches nothing freed.

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace ov_plugin_await {

template <class T>
struct Answer {
  std::optional<T> value;
  std::coroutine_handle<> waiter;
  bool suspended = false;
};

template <class T, class Call>
struct Awaiter {
  std::shared_ptr<Answer<T>> answer = std::make_shared<Answer<T>>();
  Call& call;

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> waiter) {
    answer->waiter = waiter;
    call([answer = answer](T value) {
      if (answer->value) return;
      answer->value.emplace(std::move(value));
      if (!answer->suspended) return;
      answer->suspended = false;
      answer->waiter.resume();
    });
    if (answer->value) return false;  // answered inside the call: go straight on
    answer->suspended = true;
    return true;
  }
  T await_resume() { return std::move(*answer->value); }
};

struct Done {};

}  // namespace ov_plugin_await

template <class T, class Call>
QCoro::Task<T> ovPluginCall(Call call) {
  // A named awaiter: GCC 12 destroys an awaiter temporary of the co_await expression
  // twice, which drops the shared answer twice and corrupts the heap.
  ov_plugin_await::Awaiter<T, Call> awaiter{.call = call};
  co_return co_await awaiter;
}

template <class Call>
QCoro::Task<void> ovPluginCallVoid(Call call) {
  auto unit = [&call](auto done) { call([done] { done(ov_plugin_await::Done{}); }); };
  ov_plugin_await::Awaiter<ov_plugin_await::Done, decltype(unit)> awaiter{.call = unit};
  co_await awaiter;
}
