/*
 * Timers enter themselves in their clock's list, and advanceTo() picks from it until none is due
 * by the target time. The list holds plain pointers, so whichever of clock and timer dies first
 * detaches itself from the other.
 */
#include "support/fake_clock.h"

#include <algorithm>

class OvFakeTimer final : public OvTimer {
 public:
  OvFakeTimer(OvFakeClock* clock, QObject* parent) : OvTimer(parent), _clock(clock) {
    _clock->_timers.push_back(this);
  }
  ~OvFakeTimer() override {
    if (_clock) std::erase(_clock->_timers, this);
  }
  void stop() override { _active = false; }
  bool isActive() const override { return _active; }

 protected:
  void restart() override {
    if (!_clock) return;
    _active = true;
    _due = _clock->_now + interval();
    _sequence = ++_clock->_sequence;
  }

 private:
  friend class OvFakeClock;
  OvFakeClock* _clock;
  bool _active = false;
  OvInstant _due{};
  std::uint64_t _sequence = 0;
};

OvFakeClock::OvFakeClock(OvInstant start) : _now(start) {}

OvFakeClock::~OvFakeClock() {
  for (OvFakeTimer* timer : _timers) {
    timer->_clock = nullptr;
    timer->_active = false;
  }
}

OvTimer* OvFakeClock::createTimer(QObject* parent) { return new OvFakeTimer(this, parent); }

void OvFakeClock::advance(std::chrono::microseconds by) { advanceTo(_now + by); }

void OvFakeClock::advanceTo(OvInstant when) {
  for (;;) {
    OvFakeTimer* next = nullptr;
    // Searched afresh for each firing, since a slot may start, stop, create or delete timers.
    for (OvFakeTimer* timer : _timers) {
      if (!timer->_active || timer->_due > when) continue;
      if (!next || timer->_due < next->_due ||
          (timer->_due == next->_due && timer->_sequence < next->_sequence)) {
        next = timer;
      }
    }
    if (!next) break;
    // Time never runs back here, even when setNow() has jumped past the due time.
    _now = std::max(_now, next->_due);
    if (next->isSingleShot()) {
      next->_active = false;
    } else {
      // A zero interval still moves on, or advancing would never end.
      next->_due = _now + std::max(next->interval(), std::chrono::milliseconds(1));
      // State is settled before timeout() because the slot may restart or delete the timer. With a
      // 10 ms interval, advancing 25 ms fires at 10 and 20 and leaves 30 due.
      next->_sequence = ++_sequence;
    }
    emit next->timeout();
  }
  _now = std::max(_now, when);
}

int OvFakeClock::activeTimerCount() const {
  return static_cast<int>(
      std::count_if(_timers.begin(), _timers.end(), [](auto* t) { return t->_active; }));
}
