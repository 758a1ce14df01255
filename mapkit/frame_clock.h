#pragma once
// The map-wide frame clock: one timer that drives every animation of a map (gestures,
// tile fades, animated layers) and runs only while something animates.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace mapkit {

class FrameClock : public QObject {
  Q_OBJECT
 public:
  explicit FrameClock(QObject* parent = nullptr);

  // Monotonic milliseconds; tests may replace the source.
  qint64 now() const { return _source ? _source() : _elapsed.elapsed(); }
  void setTimeSource(std::function<qint64()> source) { _source = std::move(source); }

  bool isRunning() const { return _timer.isActive(); }
  void setRunning(bool running);
  int intervalMs() const { return _timer.interval(); }
  void setIntervalMs(int ms) { _timer.setInterval(ms); }

 signals:
  void frame(qint64 now);

 private:
  QTimer _timer;
  QElapsedTimer _elapsed;
  std::function<qint64()> _source;
};

}  // namespace mapkit
