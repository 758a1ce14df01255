#pragma once
// A clock for tests: time stands still until advance(), which fires the due timers.

#include <cstdint>
#include <vector>

#include "core/clock.h"

class OvFakeTimer;

class OvFakeClock final : public OvClock {
 public:
  // 2024-05-01T12:00:00Z unless told otherwise.
  explicit OvFakeClock(OvInstant start = OvInstant(std::chrono::seconds(1714564800)));
  ~OvFakeClock() override;

  OvInstant now() const override { return _now; }
  OvTimer* createTimer(QObject* parent) override;

  // Moves time forward, firing each timer that falls due on the way, earliest first (ties
  // in the order they were started), with now() set to its due time while it fires.
  void advance(std::chrono::microseconds by);
  void advanceTo(OvInstant when);
  // Sets the time without firing anything (a jump of the wall clock).
  void setNow(OvInstant when) { _now = when; }
  int activeTimerCount() const;

 private:
  friend class OvFakeTimer;
  OvInstant _now;
  std::uint64_t _sequence = 0;
  std::vector<OvFakeTimer*> _timers;
};
