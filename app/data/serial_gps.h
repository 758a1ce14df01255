#pragma once
// The serial GPS receiver: the chosen port and rate, the connection state with its
// reconnection, silence and stale timers, baud detection, the last fix and the decoder's
// counters. The device location is the only consumer of its fixes.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/notifier.h"
#include "data/nmea_decoder.h"
#include "data/serial_ports.h"

enum class OvSerialState { closed, opening, searching, fixed, failed };

class OvSerialGps : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr int kDefaultBaud = 9600;
  static constexpr std::chrono::milliseconds kRetry{5000};
  static constexpr std::chrono::milliseconds kSilence{12000};
  static constexpr std::chrono::milliseconds kStale{30000};
  static constexpr std::chrono::milliseconds kBaudProbe{2500};
  static constexpr int kBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};

  explicit OvSerialGps(OvSerialPorts& ports, OvClock& clock = OvClock::system(),
                       QObject* parent = nullptr);
  ~OvSerialGps() override;

  const QList<OvSerialPortChoice>& ports() const { return _ports; }
  const std::optional<QString>& port() const { return _port; }
  int baud() const { return _baud; }
  OvSerialState state() const { return _state; }
  const std::optional<QString>& error() const { return _error; }
  bool silent() const { return _silent; }
  std::optional<OvInstant> fixAt() const { return _fixAt; }
  const OvNmeaStats& stats() const { return _decoder.stats(); }
  // The last fix while it is younger than 30 s.
  std::optional<OvNmeaFix> fix() const;

  // Lists the ports, likely receivers first, then by name.
  void scan();
  // Opens `port` at `baud` (the current rate when none), unless it is already open so.
  // Ends a running baud detection.
  QCoro::Task<void> use(QString port, std::optional<int> baud = std::nullopt);
  // Ends a running baud detection too.
  QCoro::Task<void> close();
  // Keeps `baud` for the next port opened, without opening anything.
  void holdBaud(int baud);
  // Tries the usual rates until one brings NMEA sentences; the port stays open at it.
  // None when nothing answered, or when use() or close() ended it first.
  QCoro::Task<std::optional<int>> detectBaud(QString port);
  bool detecting() const { return _detecting; }
  void dispose();

 private:
  QCoro::Task<void> _use(QString port, std::optional<int> baud);
  QCoro::Task<void> _close();
  void _connect();
  void _reopen();
  void _scheduleRetry();
  void _onBytes(const QByteArray& chunk);
  void _onStreamFailed(OvSerialSession* session, const QString& error);
  void _onStreamEnded(OvSerialSession* session);
  void _onSilence();
  void _onStale();
  std::unique_ptr<OvSerialSession> _forgetSession();
  void _notify();
  static QString _explain(const QString& failure, const QString& port);
  static QCoro::Task<void> _release(std::unique_ptr<OvSerialSession> session);

  OvSerialPorts& _portsProvider;
  OvClock& _clock;
  QList<OvSerialPortChoice> _ports;
  std::optional<QString> _port;
  int _baud = kDefaultBaud;
  OvSerialState _state = OvSerialState::closed;
  std::optional<QString> _error;
  bool _silent = false;
  OvNmeaDecoder _decoder;
  std::optional<OvNmeaFix> _fix;
  std::optional<OvInstant> _fixAt;
  std::unique_ptr<OvSerialSession> _session;
  OvTimer* _retryTimer;
  OvTimer* _silenceTimer;
  OvTimer* _staleTimer;
  // Bumped by every use() and close() from outside, which ends a running detection.
  quint64 _detection = 0;
  bool _detecting = false;
  bool _disposed = false;
};
