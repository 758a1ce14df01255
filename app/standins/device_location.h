#pragma once
// Stand-in: the device position, as the composition root uses it.

#include <optional>

#include "core/notifier.h"
#include "data/serial_gps.h"
#include "mapkit/lat_lng.h"

class OvSettings;

class OvDeviceLocation : public OvNotifier {
  Q_OBJECT
 public:
  OvDeviceLocation(OvSerialGps* serial, OvSettings* settings, QObject* parent = nullptr)
      : OvNotifier(parent), serial(serial), settings(settings) {}

  // Location sharing is on and a point is known.
  bool available() const { return sharing && point.has_value(); }
  void restoreSerial() { ++restores; }
  void dispose() { disposed = true; }

  // Stand-in controls.
  void moveTo(std::optional<mapkit::LatLng> p) {
    point = p;
    notifyListeners();
  }

  OvSerialGps* serial;
  OvSettings* settings;
  bool sharing = false;
  std::optional<mapkit::LatLng> point;
  int restores = 0;
  bool disposed = false;
};
