#pragma once
// MapFollow: follow-my-location for the radar map. Switches the device position's watch on
// and off, keeps why no position is there yet and holds one notice at a time for the user.

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "core/notifier.h"
#include "data/device_location.h"

class MapFollow : public OvNotifier {
  Q_OBJECT
 public:
  explicit MapFollow(OvDeviceLocation* device, QObject* parent = nullptr);
  ~MapFollow() override;

  QCoro::Task<std::optional<OvWatchRefusal>> engage();
  void disengage();
  QCoro::Task<void> toggle();
  void pause();
  QCoro::Task<void> resume();
  // The notice, once: clears it and its refusal.
  std::optional<QString> takeNotice();
  std::optional<OvWatchRefusal> refusal() const { return _refusal; }
  bool waiting() const { return following && device && !device->point(); }
  void dispose();

  OvDeviceLocation* device;
  bool following = false;
  bool engaging = false;
  bool paused = false;
  bool disposed = false;

 private:
  void _onDevice();
  void _listen();

  std::optional<QString> _notice;
  std::optional<OvWatchRefusal> _refusal;
  std::optional<QString> _lastReason;
  QMetaObject::Connection _deviceListener;
  QMetaObject::Connection _serialListener;
};
