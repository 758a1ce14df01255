/*
 * Keeps the last fix of the serial receiver as a point stamped with the time it arrived, and
 * answers position queries from that copy. Receiver changes come in through _onSerial(), which
 * stores or clears the point and notifies listeners. The serial actions write the settings and
 * drive the receiver across several suspensions, so each checks after a wait that the object still
 * exists.
 */
#include "data/device_location.h"

#include <QPointer>

OvDeviceLocation::OvDeviceLocation(OvSerialGps& serial, OvLocationSettings& settings,
                                   OvClock& clock, QObject* parent)
    : OvNotifier(parent), _serial(serial), _settings(settings), _clock(clock) {
  _serialListener = _serial.addListener(this, [this] { _onSerial(); });
}

// Age counts from when the fix was stored, by this clock: a point stored at 10:00 is still given
// at 10:30 exactly and withheld after that. Running out sends no notification; readers find out
// when they ask.
std::optional<LatLng> OvDeviceLocation::point() const {
  if (!_point || !_storedAt || _clock.now() - *_storedAt > kPointFreshness) return std::nullopt;
  return _point;
}

// Asking point() first makes accuracy and heading lapse together with the point they belong to.
std::optional<double> OvDeviceLocation::accuracyM() const {
  return point() ? _accuracyM : std::nullopt;
}

std::optional<double> OvDeviceLocation::headingDeg() const {
  return point() ? _headingDeg : std::nullopt;
}

QCoro::Task<std::optional<LatLng>> OvDeviceLocation::current() {
  co_return sharing() ? point() : std::nullopt;
}

QCoro::Task<bool> OvDeviceLocation::locationPermitted() { co_return _serial.fix().has_value(); }

// Unlike current(), this needs a live fix rather than the sharing setting, so a point that is
// merely fresh is not enough.
QCoro::Task<std::optional<LatLng>> OvDeviceLocation::currentForPublish() {
  co_return _serial.fix() ? point() : std::nullopt;
}

// The order decides which reason wins: no port, then a failure, silence, a closed port, and last
// the wait for a fix. The port in use is named before the one in the settings.
std::optional<QString> OvDeviceLocation::waitingReason() const {
  if (point()) return std::nullopt;
  const std::optional<QString> p = _serial.port() ? _serial.port() : _settings.serialGpsPort();
  if (!p) return notice(OvWatchRefusal::noReceiver);
  if (_serial.state() == OvSerialState::failed) {
    return _serial.error().value_or("The GPS receiver on " + *p + " could not be read.");
  }
  if (_serial.silent()) {
    return "The GPS receiver on " + *p +
           " has stopped sending anything. Check the cable, or choose it again in Settings, "
           "Delivery.";
  }
  if (_serial.state() == OvSerialState::closed) return notice(OvWatchRefusal::receiverOff);
  return "Waiting for the GPS receiver on " + *p +
         " to get a fix. It needs a clear view of the sky.";
}

QCoro::Task<std::optional<OvWatchRefusal>> OvDeviceLocation::watch() {
  // An earlier refusal is forgotten even when watching already runs. A refusal found here is only
  // returned; stopSerial() is what sets _lastRefusal.
  _lastRefusal.reset();
  if (_watching) co_return std::nullopt;
  if (!_settings.serialGpsPort()) co_return OvWatchRefusal::noReceiver;
  if (!_settings.serialGpsEnabled()) co_return OvWatchRefusal::receiverOff;
  _watching = true;
  _notify();
  co_return std::nullopt;
}

void OvDeviceLocation::unwatch() {
  if (!_watching) return;
  _watching = false;
  _notify();
}

QCoro::Task<void> OvDeviceLocation::restoreSerial() {
  _serial.scan();
  const auto port = _settings.serialGpsPort();
  if (port && _settings.serialGpsEnabled()) {
    co_await _serial.use(*port, _settings.serialGpsBaud());
  } else {
    // A rate chosen without a port waits for the next port chosen.
    _serial.holdBaud(_settings.serialGpsBaud());
  }
}

QCoro::Task<void> OvDeviceLocation::useSerialPort(QString port, std::optional<int> baud) {
  // Without a given rate the receiver's present one is saved, while use() below still gets the
  // empty value.
  const int rate = baud.value_or(_serial.baud());
  QPointer<OvDeviceLocation> self(this);
  // Each write lands before the receiver is touched.
  co_await _settings.setSerialGps(rate, port);
  if (!self) co_return;
  co_await _settings.setSerialGpsEnabled(true);
  if (!self) co_return;
  co_await _settings.setLocationSharing();
  if (!self) co_return;
  co_await _serial.use(port, baud);
  if (!self) co_return;
  _notify();
}

QCoro::Task<std::optional<int>> OvDeviceLocation::detectSerialBaud(QString port) {
  QPointer<OvDeviceLocation> self(this);
  const std::optional<int> rate = co_await _serial.detectBaud(port);
  if (!self) co_return rate;
  // Nothing is saved when no rate was found, but listeners are told either way. The port is not
  // opened through use() here.
  if (rate) {
    co_await _settings.setSerialGps(*rate, port);
    if (!self) co_return rate;
    co_await _settings.setSerialGpsEnabled(true);
    if (!self) co_return rate;
    co_await _settings.setLocationSharing();
    if (!self) co_return rate;
  }
  _notify();
  co_return rate;
}

QCoro::Task<void> OvDeviceLocation::stopSerial() {
  QPointer<OvDeviceLocation> self(this);
  co_await _serial.close();
  if (!self) co_return;
  co_await _settings.setSerialGpsEnabled(false);
  if (!self) co_return;
  if (_watching) {
    _watching = false;
    // Tells why following ended, since the user stopped the receiver and not the watch.
    _lastRefusal = OvWatchRefusal::receiverOff;
  }
  // Otherwise point() could go on giving the last position for up to 30 minutes.
  _clearPoint();
  _notify();
}

void OvDeviceLocation::dispose() {
  // The flag is needed besides the disconnect: an action still suspended may reach _notify()
  // later.
  _disposed = true;
  disconnect(_serialListener);
}

void OvDeviceLocation::_onSerial() {
  if (_disposed) return;
  const auto fix = _serial.fix();
  if (fix) {
    std::optional<double> heading;
    // A course means little when barely moving. 3 knots is about 1.54 m/s, under 1.8, and gives no
    // heading; 4 knots is about 2.06 and does. A fix without a speed gives none.
    if (fix->speedKnots && *fix->speedKnots * kMetresPerSecondPerKnot >= kHeadingMinSpeedMs) {
      heading = fix->courseDeg;
    }
    _point = fix->point;
    _accuracyM = fix->accuracyM;
    _headingDeg = heading;
    _storedAt = _clock.now();
    // A lost fix drops the point at once, fresh or not, and notifies only if there was one to
    // drop.
    _notify();
  } else if (_point) {
    _clearPoint();
    _notify();
  }
}

void OvDeviceLocation::_clearPoint() {
  _point.reset();
  _accuracyM.reset();
  _headingDeg.reset();
  _storedAt.reset();
}

void OvDeviceLocation::_notify() {
  if (!_disposed) notifyListeners();
}
