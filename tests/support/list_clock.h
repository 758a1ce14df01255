#pragma once
// The list texts' clock (listClock) set for one scope, as the tests need it, and put back after.
#include <functional>
#include <utility>

#include "widgets/time_texts.h"

class OvListClockPin {
 public:
  explicit OvListClockPin(std::function<OvInstant()> clock)
      : _saved(std::exchange(listClock(), std::move(clock))) {}
  explicit OvListClockPin(OvInstant at) : OvListClockPin([at] { return at; }) {}
  OvListClockPin(const OvListClockPin&) = delete;
  OvListClockPin& operator=(const OvListClockPin&) = delete;
  ~OvListClockPin() { listClock() = std::move(_saved); }

 private:
  std::function<OvInstant()> _saved;
};
