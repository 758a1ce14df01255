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
  bool waiting() const { return _following && _device && !_device->point(); }
  void dispose();

  OvDeviceLocation* device() const { return _device; }
  bool following() const { return _following; }
  bool engaging() const { return _engaging; }
  // Stands in for a watch being asked for (tests).
  void setEngaging(bool on) { _engaging = on; }
  bool paused() const { return _paused; }
  bool disposed() const { return _disposed; }

 private:
  void _onDevice();
  void _listen();

  OvDeviceLocation* _device;
  bool _following = false;
  bool _engaging = false;
  bool _paused = false;
  bool _disposed = false;
  std::optional<QString> _notice;
  std::optional<OvWatchRefusal> _refusal;
  std::optional<QString> _lastReason;
  QMetaObject::Connection _deviceListener;
  QMetaObject::Connection _serialListener;
};
