#pragma once
// The product's serial port access, over libserialport.

#include "data/serial_ports.h"

class OvLibSerialPorts final : public OvSerialPorts {
 public:
  QList<OvSerialPortChoice> list() override;
  std::unique_ptr<OvSerialSession> open(const QString& port, int baud) override;
};
