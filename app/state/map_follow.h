#pragma once
// MapFollow: the follow-my-location mode of the radar map over the device position. So far
// it carries the device and the lifecycle calls the composition root makes.

#include <qcoro/qcorotask.h>

#include "core/notifier.h"
#include "data/device_location.h"

class MapFollow : public OvNotifier {
  Q_OBJECT
 public:
  explicit MapFollow(OvDeviceLocation* device, QObject* parent = nullptr)
      : OvNotifier(parent), device(device) {}
  void pause() { paused = true; }
  QCoro::Task<void> resume() {
    paused = false;
    co_return;
  }
  void dispose() { disposed = true; }
  OvDeviceLocation* device;
  bool paused = false;
  bool disposed = false;
};
