/*
 * Turns a 16 ms precise timer into frame signals stamped with now(), and starts or stops it only
 * on a real change.
 */
#include "mapkit/frame_clock.h"

namespace mapkit {

FrameClock::FrameClock(QObject* parent) : QObject(parent) {
  _elapsed.start();
  _timer.setTimerType(Qt::PreciseTimer);
  _timer.setInterval(16);
  connect(&_timer, &QTimer::timeout, this, [this] { emit frame(now()); });
}

void FrameClock::setRunning(bool running) {
  if (running == _timer.isActive()) return;
  if (running)
    _timer.start();
  else
    _timer.stop();
}

}  // namespace mapkit
