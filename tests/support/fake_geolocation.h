#pragma once
// A position source for views that ask the machine where it is.
#include <functional>
#include <optional>
#include <utility>

#include "platform/geolocation.h"

// A position source answering as the case needs; `answer` false keeps the request open.
class OvFakeGeolocation final : public OvGeolocation {
 public:
  bool isLocationServiceEnabled() const override { return enabled; }
  OvLocationPermission checkPermission() const override { return permission; }
  OvLocationPermission requestPermission() override {
    ++requests;
    return granted;
  }
  void getCurrentPosition(OvLocationAccuracy accuracy, int timeLimitMs,
                          std::function<void(std::optional<OvPosition>, OvPluginStatus)> done) override {
    asked = {accuracy, timeLimitMs};
    if (!answer) {
      held = std::move(done);
      return;
    }
    if (position)
      done(position, OvPluginStatus::success());
    else
      done(std::nullopt, OvPluginStatus::failure("no satellites"));
  }
  bool enabled = true;
  bool answer = true;
  OvLocationPermission permission = OvLocationPermission::whileInUse;
  OvLocationPermission granted = OvLocationPermission::denied;
  std::optional<OvPosition> position = OvPosition{35.22, -97.44, 20, {}};
  std::optional<std::pair<OvLocationAccuracy, int>> asked;
  std::function<void(std::optional<OvPosition>, OvPluginStatus)> held;
  int requests = 0;
};
