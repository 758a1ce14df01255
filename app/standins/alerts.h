#pragma once
// Stand-in: the alerts console, its arrival queue and the arrival dialog host,
// carrying only what the composition root calls.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/notifier.h"
#include "models/alert_kind.h"
#include "standins/places.h"

class OvDeviceLocation;
class OvSettings;


struct StandinAlert {
  QString id;
  QString event;
  QString headline;
  AlertKind kind = AlertKind::statement;
};

struct ScopedAlert {
  StandinAlert alert;
  std::optional<SavedLocation> place;
};

class AlertsConsole : public OvNotifier {
  Q_OBJECT
 public:
  AlertsConsole(OvDeviceLocation* device, SavedLocations* locations, QObject* parent = nullptr)
      : OvNotifier(parent), device(device), locations(locations) {}

  QCoro::Task<void> start() {
    started = true;
    co_await refresh();
  }
  QCoro::Task<void> refresh() {
    ++refreshes;
    co_return;
  }
  void setScope(std::optional<int> placeId) {
    scope = placeId;
    notifyListeners();
  }
  void open(const ScopedAlert& a) {
    selected = a.alert.id;
    notifyListeners();
  }
  QCoro::Task<void> openById(QString id) {
    scope.reset();
    selected = id;
    openedById = id;
    notifyListeners();
    co_return;
  }
  // All current alerts, best first.
  std::vector<ScopedAlert> all() const { return feed; }
  // The current alerts of the scope's place.
  std::vector<ScopedAlert> scoped() const {
    std::vector<ScopedAlert> out;
    for (const auto& a : feed)
      if (!scope || (a.place && a.place->id == *scope)) out.push_back(a);
    return out;
  }
  int warningCount() const {
    int n = 0;
    for (const auto& a : scoped()) n += a.alert.kind == AlertKind::warning;
    return n;
  }
  void dispose() { disposed = true; }

  OvDeviceLocation* device;
  SavedLocations* locations;
  std::vector<ScopedAlert> feed;
  std::optional<int> scope;
  std::optional<QString> selected;
  std::optional<QString> openedById;
  bool started = false;
  bool disposed = false;
  int refreshes = 0;
};

struct AlertArrival {
  StandinAlert alert;
};

class AlertArrivals : public OvNotifier {
  Q_OBJECT
 public:
  AlertArrivals(AlertsConsole* alerts, OvSettings* settings, QObject* parent = nullptr)
      : OvNotifier(parent), alerts(alerts), settings(settings) {}
  void start() { started = true; }
  void markOpened(const QString& id) { opened.push_back(id); }
  void dispose() { disposed = true; }

  AlertsConsole* alerts;
  OvSettings* settings;
  std::vector<QString> opened;
  bool started = false;
  bool disposed = false;
};

// Shows the head of the arrival queue above every screen; the stand-in only
// holds the child.
class AlertArrivalHost : public QWidget {
  Q_OBJECT
 public:
  AlertArrivalHost(AlertArrivals* arrivals, std::function<void(const AlertArrival&)> open,
                   QWidget* child, QWidget* parent = nullptr)
      : QWidget(parent), arrivals(arrivals), open(std::move(open)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(child);
  }
  AlertArrivals* arrivals;
  std::function<void(const AlertArrival&)> open;
};
