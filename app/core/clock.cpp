/*
 * Backs the clock interface with the system's wall time and QTimer, and builds delay() from
 * createTimer(), so a delay follows whichever clock it is called on.
 */
#include "core/clock.h"

#include <qcoro/qcorosignal.h>

#include <QTimer>
#include <memory>

namespace {
class SystemTimer final : public OvTimer {
 public:
  explicit SystemTimer(QObject* parent) : OvTimer(parent), _timer(this) {
    connect(&_timer, &QTimer::timeout, this, &OvTimer::timeout);
  }
  void stop() override { _timer.stop(); }
  bool isActive() const override { return _timer.isActive(); }

 protected:
  void restart() override {
    // The mode is read at each start, so a change made while running waits for the next one.
    _timer.setSingleShot(isSingleShot());
    _timer.start(interval());
  }

 private:
  QTimer _timer;
};

class SystemClock final : public OvClock {
 public:
  OvInstant now() const override {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
  }
  OvTimer* createTimer(QObject* parent) override { return new SystemTimer(parent); }
};
}  // namespace

OvClock& OvClock::system() {
  static SystemClock clock;
  return clock;
}

QCoro::Task<void> OvClock::delay(std::chrono::milliseconds duration) {
  // No parent owns this timer: the coroutine frame keeps it until the wait ends.
  std::unique_ptr<OvTimer> timer(createTimer(nullptr));
  timer->setSingleShot(true);
  timer->start(duration);
  co_await qCoro(timer.get(), &OvTimer::timeout);
}
