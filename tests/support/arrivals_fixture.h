/*
 * Puts a console and the arrival queue built on it on one fake clock. serve() replaces the place's
 * alert list and runs a refresh to its end, after which queued() shows what the queue holds.
 * TearDown disposes the queue before its console.
 */
#pragma once
// A console on the loopback backend with one place, "Ames", and its arrival queue.

#include <gtest/gtest.h>

#include <memory>

#include "state/alert_arrivals.h"
#include "support/alerts_support.h"
#include "support/run_task.h"

class AlertArrivalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = recordedAlerts(clock.now())[1];
    console = std::make_unique<AlertsConsole>(
        nullptr, &placesChanged, [this] { return places; }, [] { return true; },
        []() -> QCoro::Task<void> { co_return; }, clock);
    arrivals = std::make_unique<AlertArrivals>(console.get(), nullptr, clock);
  }
  void TearDown() override {
    arrivals->dispose();
    console->dispose();
  }

  nlohmann::json alert(long long id, const char* significance) const {
    // QByteArray compares the text, not the pointers; a significance other than "W" gets the watch
    // event.
    const bool warning = QByteArray(significance) == "W";
    return alertLike(base, id, warning ? "Tornado Warning" : "Tornado Watch", significance);
  }
  void serve(std::vector<nlohmann::json> list) {
    backend.answer(1, nlohmann::json(list));
    ovRunTask(console->refresh());
  }
  std::vector<long long> queued() const {
    std::vector<long long> out;
    for (const auto& a : arrivals->queue()) out.push_back(a.alert.id);
    return out;
  }

  // Declared first and so destroyed last, as the console and the queue are built on it.
  OvFakeClock clock;
  AlertsBackend backend;
  nlohmann::json base;
  OvNotifier placesChanged;
  std::vector<OvAlertPlace> places{placeAt(1, "Ames")};
  std::unique_ptr<AlertsConsole> console;
  std::unique_ptr<AlertArrivals> arrivals;
};
