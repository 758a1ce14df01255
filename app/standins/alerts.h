#pragma once
// Stand-in: the arrival queue and the arrival dialog host, carrying only what the
// composition root calls.

#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "alerts/alerts_console.h"
#include "core/notifier.h"
#include "standins/places.h"

class OvSettings;

struct AlertArrival {
  OvAlert alert;
};

class AlertArrivals : public OvNotifier {
  Q_OBJECT
 public:
  AlertArrivals(AlertsConsole* alerts, OvSettings* settings, QObject* parent = nullptr)
      : OvNotifier(parent), alerts(alerts), settings(settings) {}
  void start() { started = true; }
  void markOpened(long long id) { opened.push_back(id); }
  void dispose() { disposed = true; }

  AlertsConsole* alerts;
  OvSettings* settings;
  std::vector<long long> opened;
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
