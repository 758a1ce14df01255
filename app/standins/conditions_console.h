#pragma once
// Stand-in: the conditions console the tray and the home screen read.

#include <qcoro/qcorotask.h>

#include "core/notifier.h"

class SavedLocations;

class StandinConditionsConsole : public OvNotifier {
  Q_OBJECT
 public:
  explicit StandinConditionsConsole(SavedLocations* locations, QObject* parent = nullptr)
      : OvNotifier(parent), locations(locations) {}

  // Kept running: requests to stop are ignored (the tray needs the readings).
  void setKeepRunning(bool on) { keepRunning = on; }
  QCoro::Task<void> start() {
    timerRunning = true;
    co_await refresh();
  }
  void stop() {
    if (!keepRunning) timerRunning = false;
  }
  QCoro::Task<void> refresh() {
    ++refreshes;
    co_return;
  }
  bool periodicRunning() const { return timerRunning; }
  void dispose() {
    disposed = true;
    timerRunning = false;
  }

  SavedLocations* locations;
  bool keepRunning = false;
  bool timerRunning = false;
  bool disposed = false;
  int refreshes = 0;
};
