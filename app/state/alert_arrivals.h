#pragma once
// AlertArrivals: the queue of newly arrived warnings and watches that the app announces
// in the window, swept after every change of the alerts console.

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "state/alerts_console.h"
#include "core/clock.h"
#include "core/notifier.h"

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
  const AlertArrival* current() const { return queue.empty() ? nullptr : &queue.front(); }
  int waiting() const { return queue.empty() ? 0 : static_cast<int>(queue.size()) - 1; }
  bool hasEnded(const AlertArrival& arrival) const { return ended.contains(arrival.alert.id); }
  void dismiss();
  void markOpened(long long id);
  void dispose();

  // Its id in decimal, a colon and its significance letter as received.
  static QString keyOf(const OvAlert& alert);

  QHash<QString, OvInstant> seen;
  QHash<QString, OvInstant> announced;
  QSet<long long> opened;
  // Index 0 is on screen.
  std::vector<AlertArrival> queue;
  QSet<long long> ended;
  bool primed = false;
  bool started = false;
  bool disposed = false;

 private:
  void _onSwept();
  void _enqueue(AlertArrival arrival);

  AlertsConsole* _alerts;
  OvSettings* _settings;
  OvClock& _clock;
  quint64 _serials = 0;
  QMetaObject::Connection _connection;
};
