/*
 * Keeps one serial receiver connected and turns its bytes into a current position fix. Chunks from
 * the live session go through the decoder, and a decoded fix restarts the stale timer, while
 * failures drop the session and start the retry timer. Public use() and close() bump the detection
 * counter and hand over to _use() and _close(); detectBaud() calls those inner two directly, so
 * its own steps do not end it. Sessions leave through _forgetSession(), which cuts their signals,
 * and then _release(), which closes them.
 */
#include "data/serial_gps.h"

#include <QPointer>
#include <algorithm>

#include "core/spawn.h"
#include "data/serial_log.h"

OvSerialGps::OvSerialGps(OvSerialPorts& ports, OvClock& clock, QObject* parent)
    : OvNotifier(parent),
      _portsProvider(ports),
      _clock(clock),
      _retryTimer(clock.createTimer(this)),
      _silenceTimer(clock.createTimer(this)),
      _staleTimer(clock.createTimer(this)) {
  // Each start is one deadline; starting a timer again pushes that deadline back.
  for (OvTimer* timer : {_retryTimer, _silenceTimer, _staleTimer}) timer->setSingleShot(true);
  connect(_retryTimer, &OvTimer::timeout, this, [this] {
    if (!_disposed && !_session) _connect();
  });
  connect(_silenceTimer, &OvTimer::timeout, this, &OvSerialGps::_onSilence);
  connect(_staleTimer, &OvTimer::timeout, this, &OvSerialGps::_onStale);
}

OvSerialGps::~OvSerialGps() {
  if (!_disposed) dispose();
}

std::optional<OvNmeaFix> OvSerialGps::fix() const {
  // The age is tested here, not left to the stale timer: a fix is returned at 29.999 s and
  // withheld at exactly 30 s, even if the timer has not fired yet.
  if (!_fix || !_fixAt || _clock.now() - *_fixAt >= kStale) return std::nullopt;
  return _fix;
}

void OvSerialGps::scan() {
  try {
    QList<OvSerialPortChoice> found = _portsProvider.list();
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      const bool likelyA = a.likelyGps(), likelyB = b.likelyGps();
      if (likelyA != likelyB) return likelyA;
      return a.name < b.name;
    });
    _ports = std::move(found);
  } catch (const std::exception& e) {
    const auto* serial = dynamic_cast<const OvSerialError*>(&e);
    qCDebug(lcOvSerial).noquote() << "Could not list serial ports: " +
                                         (serial ? serial->message() : QString::fromUtf8(e.what()));
    _ports.clear();
  }
  _notify();
}

QCoro::Task<void> OvSerialGps::use(QString port, std::optional<int> baud) {
  // Bumped before any waiting, so a running detectBaud() sees at its next check that it has ended.
  ++_detection;
  _detecting = false;
  auto task = _use(std::move(port), baud);
  co_await task;
}

QCoro::Task<void> OvSerialGps::close() {
  ++_detection;
  _detecting = false;
  auto task = _close();
  co_await task;
}

void OvSerialGps::holdBaud(int baud) {
  if (_disposed || baud == _baud) return;
  _baud = baud;
  _notify();
}

QCoro::Task<void> OvSerialGps::_use(QString port, std::optional<int> baud) {
  const int rate = baud.value_or(_baud);
  // The session is part of the test: after a failure there is none, so asking again for the same
  // port and rate reconnects at once instead of waiting for the retry.
  if (_port == port && rate == _baud && _session) co_return;
  QPointer<OvSerialGps> self(this);
  auto closing = _close();
  co_await closing;
  // The object may have been destroyed or disposed of during the wait. Test self first, because
  // _disposed is a member.
  if (!self || _disposed) co_return;
  _port = port;
  _baud = rate;
  _connect();
}

QCoro::Task<void> OvSerialGps::_close() {
  // Stopped before the wait below, so the retry timer cannot open a port while the old session is
  // still closing.
  for (OvTimer* timer : {_retryTimer, _silenceTimer, _staleTimer}) timer->stop();
  _silent = false;
  if (auto session = _forgetSession()) {
    QPointer<OvSerialGps> self(this);
    co_await _release(std::move(session));
    if (!self) co_return;
  }
  _decoder = OvNmeaDecoder();
  _fix.reset();
  _fixAt.reset();
  _state = OvSerialState::closed;
  _error.reset();
  _notify();
}

QCoro::Task<std::optional<int>> OvSerialGps::detectBaud(QString port) {
  // The current rate goes first and is not tried twice: with 9600 the order is 9600, 4800, 19200,
  // 38400, 57600, 115200. Six silent rates take about 15 s of probing.
  QList<int> candidates{_baud};
  for (int rate : kBaudRates) {
    if (rate != _baud) candidates.append(rate);
  }
  const quint64 run = ++_detection;
  QPointer<OvSerialGps> self(this);
  // Ended by use() or close() from outside: the caller's port and rate stand.
  const auto ended = [&] { return !self || _disposed || _detection != run; };
  _detecting = true;
  const auto done = [&] {
    // A newer run owns the flag, so an older one must leave it alone.
    if (self && _detection == run) _detecting = false;
  };
  for (int rate : candidates) {
    if (ended()) co_return std::nullopt;
    auto opening = _use(port, rate);
    co_await opening;
    if (ended()) co_return std::nullopt;
    // The port did not open, so there is nothing to listen to. The retry that _connect() scheduled
    // is stopped by the next _close().
    if (_state == OvSerialState::failed) continue;
    // Read after opening, because _connect() starts a new decoder and with it new counters.
    const auto before = stats().sentences;
    co_await _clock.delay(kBaudProbe);
    if (ended()) co_return std::nullopt;
    // Any sentence that passes its checksum will do, with or without a fix.
    if (stats().sentences > before) {
      done();
      co_return rate;
    }
  }
  auto closing = _close();
  co_await closing;
  if (ended()) co_return std::nullopt;
  done();
  // Set after _close(), which clears the error and sets the state to closed.
  _error = QStringLiteral(
      "No NMEA sentences at any of the usual baud rates. Check that this is the right device.");
  _state = OvSerialState::failed;
  _notify();
  co_return std::nullopt;
}

void OvSerialGps::dispose() {
  // Set first, so that timer handlers and _notify() do nothing from here on. _release() is static
  // and owns the session, so closing it needs nothing from this object.
  _disposed = true;
  for (OvTimer* timer : {_retryTimer, _silenceTimer, _staleTimer}) timer->stop();
  if (auto session = _forgetSession()) ovSpawn(nullptr, _release(std::move(session)));
}

void OvSerialGps::_connect() {
  if (!_port) return;
  const QString port = *_port;
  _state = OvSerialState::opening;
  _error.reset();
  // A sentence cut off by the old connection must not join the first bytes of the new one. The
  // last fix is kept, so fix() still returns it across a short reconnection.
  _decoder = OvNmeaDecoder();
  _notify();
  std::unique_ptr<OvSerialSession> session;
  try {
    session = _portsProvider.open(port, _baud);
  } catch (const std::exception& e) {
    const auto* serial = dynamic_cast<const OvSerialError*>(&e);
    _error = _explain(serial ? serial->message() : QString::fromUtf8(e.what()), port);
    _state = OvSerialState::failed;
    _notify();
    _scheduleRetry();
    return;
  }
  _session = std::move(session);
  _state = OvSerialState::searching;
  _silent = false;
  _silenceTimer->start(kSilence);
  _notify();
  // Serves as the session's identity: the handlers compare it with the current session and ignore
  // signals from one already replaced.
  OvSerialSession* s = _session.get();
  connect(s, &OvSerialSession::chunk, this, [this, s](const QByteArray& bytes) {
    if (_session.get() == s) _onBytes(bytes);
  });
  connect(s, &OvSerialSession::failed, this,
          [this, s](const QString& error) { _onStreamFailed(s, error); });
  connect(s, &OvSerialSession::ended, this, [this, s] { _onStreamEnded(s); });
}

void OvSerialGps::_onStreamFailed(OvSerialSession* session, const QString& error) {
  if (_disposed || _session.get() != session || !_port) return;
  _error = _explain(error, *_port);
  _state = OvSerialState::failed;
  _notify();
  // Disconnects the session, so the ended() that follows a failure cannot replace this error text.
  _reopen();
}

void OvSerialGps::_onStreamEnded(OvSerialSession* session) {
  if (_disposed || _session.get() != session || !_port) return;
  _error = "The receiver on " + *_port + " stopped responding.";
  _state = OvSerialState::failed;
  _notify();
  _reopen();
}

void OvSerialGps::_reopen() {
  if (auto session = _forgetSession()) ovSpawn(this, _release(std::move(session)));
  _scheduleRetry();
}

void OvSerialGps::_scheduleRetry() {
  if (_disposed || !_port) return;
  _retryTimer->start(kRetry);
}

void OvSerialGps::_onBytes(const QByteArray& chunk) {
  _silent = false;
  // Any bytes count as life, even if they decode to nothing.
  _silenceTimer->start(kSilence);
  const auto fixes = _decoder.addBytes(std::string_view(chunk.constData(), chunk.size()));
  if (!fixes.empty()) {
    // One chunk can complete several fixes; the newest wins.
    _fix = fixes.back();
    _fixAt = _clock.now();
    _state = OvSerialState::fixed;
    _staleTimer->start(kStale);
  }
  _notify();
}

void OvSerialGps::_onSilence() {
  if (_disposed || !_session || _silent) return;
  _silent = true;
  _notify();
}

void OvSerialGps::_onStale() {
  if (_disposed || !_session) return;
  if (fix()) {
    // A timer may fire a little early; look again when the fix really is 30 s old.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(kStale - (_clock.now() - *_fixAt));
    _staleTimer->start(std::max(left, std::chrono::milliseconds(1)));
    return;
  }
  _state = OvSerialState::searching;
  _notify();
}

std::unique_ptr<OvSerialSession> OvSerialGps::_forgetSession() {
  if (_session) disconnect(_session.get(), nullptr, this, nullptr);
  // Moving out leaves _session null, which lets the retry timer connect again.
  return std::move(_session);
}

void OvSerialGps::_notify() {
  if (!_disposed) notifyListeners();
}

QString OvSerialGps::_explain(const QString& failure, const QString& port) {
  const QString t = failure.toLower();
  if (t.contains(QLatin1String("permission"))) {
    return "No permission to open " + port +
           ". On Linux your account usually has to be in the \"dialout\" group before it can "
           "read a USB serial device.";
  }
  if (t.contains(QLatin1String("no such")) || t.contains(QLatin1String("not found"))) {
    return port + " is not there any more. Is the receiver still plugged in?";
  }
  return "Could not read " + port + ": " + failure;
}

QCoro::Task<void> OvSerialGps::_release(std::unique_ptr<OvSerialSession> session) {
  const auto failure = co_await session->close();
  if (failure) qCDebug(lcOvSerial).noquote() << "Serial port did not close cleanly: " + *failure;
  // Not deleted here: this may run inside the session's own end-of-stream signal.
  session.release()->deleteLater();
}
