/*
 * Keeps a cancel flag and a numbered hook list in one shared state. Tokens own that state while
 * hook handles hold it weakly, so a handle may outlive the tokens and then releases nothing.
 */
#include "core/cancel_token.h"

#include <algorithm>
#include <utility>

struct OvCancelToken::Hook::State {
  std::atomic<bool> cancelled{false};
  int nextId = 1;
  std::vector<std::pair<int, std::function<void()>>> hooks;
};

OvCancelToken::OvCancelToken() : _state(std::make_shared<Hook::State>()) {}

void OvCancelToken::cancel() const {
  // The flag goes up first, so a hook added while the list runs is called at once by onCancel().
  if (_state->cancelled.exchange(true)) return;
  // A hook may drop other hooks or add new ones: take the list first.
  auto hooks = std::exchange(_state->hooks, {});
  for (auto& [id, hook] : hooks)
    if (hook) hook();
}

bool OvCancelToken::isCancelled() const { return _state->cancelled.load(); }

OvCancelToken::Hook OvCancelToken::onCancel(std::function<void()> hook) const {
  if (isCancelled()) {
    if (hook) hook();
    return {};
  }
  const int id = _state->nextId++;
  _state->hooks.emplace_back(id, std::move(hook));
  return Hook(_state, id);
}

OvCancelToken::Hook& OvCancelToken::Hook::operator=(Hook&& other) noexcept {
  if (this != &other) {
    // Drops the registration this handle held before it takes over the other's.
    release();
    _state = std::move(other._state);
    _id = std::exchange(other._id, 0);
  }
  return *this;
}

OvCancelToken::Hook::~Hook() { release(); }

void OvCancelToken::Hook::release() {
  if (auto state = _state.lock()) {
    std::erase_if(state->hooks, [id = _id](const auto& h) { return h.first == id; });
  }
  _state.reset();
  _id = 0;
}
