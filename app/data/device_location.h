#pragma once
// The one source of this machine's position: turns the serial GPS receiver's fixes into
// a point with accuracy and heading, judges its freshness, says why it is missing, holds
// the map's follow-watch flag and carries out the settings card's serial actions.

#include <qcoro/qcorotask.h>

#include <QString>
#include <array>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "core/enum_table.h"
#include "core/notifier.h"
#include "core/geodesy.h"
#include "data/serial_gps.h"

// Why follow-watching cannot run.
enum class OvWatchRefusal { noReceiver, receiverOff };

struct OvWatchRefusalInfo {
  OvWatchRefusal value;
  std::string_view name;
  const char* notice;
};

inline constexpr std::array<OvWatchRefusalInfo, 2> kOvWatchRefusals{{
    {OvWatchRefusal::noReceiver, "noReceiver",
     "No GPS receiver is chosen. Pick its port under Settings, Delivery to follow your "
     "location."},
    {OvWatchRefusal::receiverOff, "receiverOff",
     "The GPS receiver is disconnected. Choose it again under Settings, Delivery to follow "
     "your location."},
}};

constexpr const auto& ovEnumTable(OvWatchRefusal) { return kOvWatchRefusals; }
static_assert(ovEnumTableInOrder(kOvWatchRefusals));
inline QString notice(OvWatchRefusal r) {
  return QString::fromUtf8(kOvWatchRefusals[static_cast<std::size_t>(r)].notice);
}

// What the device location reads and writes of the settings store.
class OvLocationSettings {
 public:
  virtual ~OvLocationSettings() = default;
  virtual bool locationSharing() const = 0;
  virtual bool serialGpsEnabled() const = 0;
  virtual std::optional<QString> serialGpsPort() const = 0;
  virtual int serialGpsBaud() const = 0;
  // Each completes once the settings document is written.
  virtual QCoro::Task<void> setLocationSharing() = 0;  // turns it on; nothing turns it off
  virtual QCoro::Task<void> setSerialGpsEnabled(bool enabled) = 0;
  virtual QCoro::Task<void> setSerialGps(int baud, std::optional<QString> port) = 0;
};

class OvDeviceLocation : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::minutes kPointFreshness{30};
  static constexpr double kHeadingMinSpeedMs = 1.8;
  static constexpr double kMetresPerSecondPerKnot = 0.514444;

  OvDeviceLocation(OvSerialGps& serial, OvLocationSettings& settings,
                   OvClock& clock = OvClock::system(), QObject* parent = nullptr);

  OvSerialGps& serial() const { return _serial; }

  // The stored point while it is at most 30 minutes old.
  std::optional<LatLng> point() const;
  std::optional<double> accuracyM() const;
  std::optional<double> headingDeg() const;
  bool sharing() const { return _settings.locationSharing(); }
  bool available() const { return sharing() && point().has_value(); }

  // The point while the user shares the position.
  QCoro::Task<std::optional<LatLng>> current();
  // Whether the receiver holds a fix younger than 30 s; sharing is not asked.
  QCoro::Task<bool> locationPermitted();
  QCoro::Task<std::optional<LatLng>> currentForPublish();

  bool watching() const { return _watching; }
  std::optional<OvWatchRefusal> lastRefusal() const { return _lastRefusal; }
  // Why there is no point, as a sentence; none while there is one.
  std::optional<QString> waitingReason() const;
  QCoro::Task<std::optional<OvWatchRefusal>> watch();
  void unwatch();

  // Reopens the receiver chosen in the settings; run once they have loaded.
  QCoro::Task<void> restoreSerial();
  QCoro::Task<void> useSerialPort(QString port, std::optional<int> baud = std::nullopt);
  QCoro::Task<std::optional<int>> detectSerialBaud(QString port);
  QCoro::Task<void> stopSerial();
  void dispose();

 private:
  void _onSerial();
  void _clearPoint();
  void _notify();

  OvSerialGps& _serial;
  OvLocationSettings& _settings;
  OvClock& _clock;
  std::optional<LatLng> _point;
  std::optional<double> _accuracyM;
  std::optional<double> _headingDeg;
  std::optional<OvInstant> _storedAt;
  bool _watching = false;
  std::optional<OvWatchRefusal> _lastRefusal;
  QMetaObject::Connection _serialListener;
  bool _disposed = false;
};
