#pragma once
// The geolocation plugin: whether location services are on, the permission, and
// one current position.

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "platform/plugin_registry.h"

enum class OvLocationPermission { denied, deniedForever, whileInUse, always };
enum class OvLocationAccuracy { lowest, low, medium, high, best };

struct OvPosition {
  double latitude = 0;
  double longitude = 0;
  double accuracyMeters = 0;
  QDateTime timestamp;
};

class OvGeolocation : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "geolocation";
  std::string channel() const override { return kChannel; }

  virtual bool isLocationServiceEnabled() const = 0;
  virtual OvLocationPermission checkPermission() const = 0;
  virtual OvLocationPermission requestPermission() = 0;
  // One fix; `done` gets the position, or none with the reason when there is no
  // fix within `timeLimitMs`.
  virtual void getCurrentPosition(
      OvLocationAccuracy accuracy, int timeLimitMs,
      std::function<void(std::optional<OvPosition> position, OvPluginStatus status)> done) = 0;
};
