#pragma once
// AlertArrivals: the queue of newly arrived warnings and watches that the app announces
// in the window, swept after every change of the alerts console.

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/notifier.h"
#include "state/alerts_console.h"

class OvSettings;

enum class ArrivalSource { sweep };

struct AlertArrival {
  OvAlert alert;
  ArrivalSource source = ArrivalSource::sweep;
  std::optional<QString> placeLabel;
  // Tells one queued arrival from another of the same alert.
  quint64 serial = 0;
};

class AlertArrivals : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::hours kForgetAfter{12};

  AlertArrivals(AlertsConsole* alerts, OvSettings* settings, OvClock& clock = OvClock::system(),
                QObject* parent = nullptr);

  void start();
  const AlertArrival* current() const { return _queue.empty() ? nullptr : &_queue.front(); }
  int waiting() const { return _queue.empty() ? 0 : static_cast<int>(_queue.size()) - 1; }
  bool hasEnded(const AlertArrival& arrival) const { return _ended.contains(arrival.alert.id); }
  void dismiss();
  void markOpened(long long id);
  void dispose();

  // Its id in decimal, a colon and its significance letter as received.
  static QString keyOf(const OvAlert& alert);

  const QHash<QString, OvInstant>& seen() const { return _seen; }
  const QHash<QString, OvInstant>& announced() const { return _announced; }
  const QSet<long long>& opened() const { return _opened; }
  // Index 0 is on screen.
  const std::vector<AlertArrival>& queue() const { return _queue; }
  const QSet<long long>& ended() const { return _ended; }
  bool primed() const { return _primed; }
  bool started() const { return _started; }
  bool disposed() const { return _disposed; }
  // The app's present moment, as this queue's clock reads it.
  OvInstant now() const { return _clock.now(); }

 private:
  void _onSwept();
  void _enqueue(AlertArrival arrival);

  AlertsConsole* _alerts;
  OvSettings* _settings;
  OvClock& _clock;
  quint64 _serials = 0;
  QHash<QString, OvInstant> _seen;
  QHash<QString, OvInstant> _announced;
  QSet<long long> _opened;
  std::vector<AlertArrival> _queue;
  QSet<long long> _ended;
  bool _primed = false;
  bool _started = false;
  bool _disposed = false;
  QMetaObject::Connection _connection;
};
