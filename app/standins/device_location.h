#pragma once
// Stand-in: the serial GPS receiver and the device position, as the entry point
// and the composition root use them.

#include <optional>

#include "core/notifier.h"
#include "mapkit/lat_lng.h"

class OvSettings;

class OvLibSerialPorts : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
};

class OvSerialGps : public OvNotifier {
  Q_OBJECT
 public:
  OvSerialGps(OvLibSerialPorts* ports, int baud, QObject* parent = nullptr)
      : OvNotifier(parent), ports(ports), baud(baud) {}
  void dispose() { disposed = true; }

  OvLibSerialPorts* ports;
  int baud;
  bool disposed = false;
};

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
