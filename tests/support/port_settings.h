#pragma once
// What the map tests share: location settings with a serial port to point at, and NMEA
// sentences with their checksum.
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <optional>

#include "data/device_location.h"

// Sharing on; the serial receiver on `port` (none until a test sets it) while `enabled`.
class PortSettings final : public OvLocationSettings {
 public:
  std::optional<QString> port;
  bool enabled = true;
  bool locationSharing() const override { return true; }
  bool serialGpsEnabled() const override { return enabled; }
  std::optional<QString> serialGpsPort() const override { return port; }
  int serialGpsBaud() const override { return 9600; }
  QCoro::Task<void> setLocationSharing() override { co_return; }
  QCoro::Task<void> setSerialGpsEnabled(bool) override { co_return; }
  QCoro::Task<void> setSerialGps(int, std::optional<QString>) override { co_return; }
};

// "$body*CS\r\n".
inline QByteArray nmea(const QByteArray& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}
