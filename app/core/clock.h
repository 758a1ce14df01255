#pragma once
// The injectable clock: the time now and timers that run on it, so tests can move time
// forward instead of sleeping.
//
// An object with timers takes an `OvClock&` (default OvClock::system()) and makes its
// timers with clock.createTimer(this); tests pass an OvFakeClock (tests/support) and call
// advance(), which fires the due timers in order.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <chrono>

#include "core/instant.h"

// A timer of some clock, like QTimer: repeating unless single-shot; start() restarts.
class OvTimer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  void setSingleShot(bool singleShot) { _singleShot = singleShot; }
  bool isSingleShot() const { return _singleShot; }
  std::chrono::milliseconds interval() const { return _interval; }

  void start(std::chrono::milliseconds interval) {
    _interval = interval;
    restart();
  }
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

 signals:
  void timeout();

 protected:
  virtual void restart() = 0;

 private:
  bool _singleShot = false;
  std::chrono::milliseconds _interval{0};
};

class OvClock {
 public:
  virtual ~OvClock() = default;

  virtual OvInstant now() const = 0;
  // A stopped timer owned by `parent` (or by the caller when null).
  virtual OvTimer* createTimer(QObject* parent) = 0;

  // Completes after `duration` on this clock.
  QCoro::Task<void> delay(std::chrono::milliseconds duration);

  // Real time and QTimer.
  static OvClock& system();
};
