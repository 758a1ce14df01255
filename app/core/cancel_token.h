#pragma once
// A cancel token: a shared flag that the owner of a request sets, plus hooks
// that stop the work at once (the HTTP client aborts its reply there). Copies
// share one state. A cancelled request completes with nothing; the caller
// still compares its token after every await, because an answer may already
// be on its way back when the flag is set.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class OvCancelToken {
 public:
  // A fresh, live token.
  OvCancelToken();

  // Sets the flag and runs the hooks once, in the order they were added.
  // Later calls do nothing. UI thread only.
  void cancel() const;
  // Safe to read from any thread (a worker may poll it).
  bool isCancelled() const;

  // Runs hook on cancel (at once when already cancelled). The hook stays
  // registered while the returned handle lives.
  class Hook {
   public:
    Hook() = default;
    Hook(Hook&&) noexcept = default;
    Hook& operator=(Hook&&) noexcept;
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;
    ~Hook();
    void release();

   private:
    friend class OvCancelToken;
    struct State;
    Hook(std::weak_ptr<State> state, int id) : _state(std::move(state)), _id(id) {}
    std::weak_ptr<State> _state;
    int _id = 0;
  };
  [[nodiscard]] Hook onCancel(std::function<void()> hook) const;

  bool operator==(const OvCancelToken& other) const { return _state == other._state; }

 private:
  std::shared_ptr<Hook::State> _state;
};
