#pragma once
// Serial ports over pseudo-terminals, for the GPS receiver's tests. libserialport cannot
// open ptys, so OvPtySerialPorts opens them with termios behind the same interface.
// OvPtyGps is the receiver's side: a pty whose slave is reachable under a fixed link
// path (the port name), written to by the test.

#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "data/serial_ports.h"

class OvPtyGps {
 public:
  // Creates the pty and the link `port` to its slave.
  explicit OvPtyGps(QString port);
  ~OvPtyGps();
  OvPtyGps(const OvPtyGps&) = delete;
  OvPtyGps& operator=(const OvPtyGps&) = delete;

  const QString& port() const { return _port; }
  bool write(const QByteArray& bytes);
  // The receiver is unplugged: the pty goes and so does the link.
  void vanish();
  // Plugged in again under the same name.
  void plugIn();

 private:
  QString _port;
  int _master = -1;
};

class OvPtySerialPorts final : public OvSerialPorts {
 public:
  QList<OvSerialPortChoice> list() override;
  std::unique_ptr<OvSerialSession> open(const QString& port, int baud) override;

  // What list() gives, or the failure it throws.
  QList<OvSerialPortChoice> choices;
  std::optional<QString> listFailure;

  // Every open attempt, and the rate of the last one that succeeded.
  int attempts() const { return _attempts.load(); }
  int opens() const { return _opens.load(); }
  int openBaud() const { return _openBaud.load(); }

 private:
  std::atomic<int> _attempts{0};
  std::atomic<int> _opens{0};
  std::atomic<int> _openBaud{0};
};

class OvFakeClock;

// Drives a baud detection on a silent port to its end: each time another port opens, lets
// that rate's wait for sentences run out. False when nothing happened within 5 s.
bool ovRunOutSilentProbes(const OvPtySerialPorts& ports, OvFakeClock& clock, const bool& done,
                          std::chrono::milliseconds wait);
