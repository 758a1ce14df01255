#pragma once
// Stand-in: the arrival dialog host, carrying only what the composition root calls.

#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "alerts/alert_arrivals.h"
#include "core/notifier.h"
#include "standins/places.h"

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
