/*
 * Runs broker.js under node as a child process of a test. The with... methods only append to the
 * argument list, so they count from the next start(), which passes the list, waits for a port
 * number on stdout and keeps it for url() and restart(). Standard error gathers in one string, fed
 * by the ready-read signal, start(), stop() and errors() itself. OvBrokerEndpoint separately swaps
 * the app's current endpoints for as long as it lives.
 */
#include "support/test_broker.h"

#include <QDeadlineTimer>

OvTestBroker::OvTestBroker(QStringList arguments) : _arguments(std::move(arguments)) {
  QObject::connect(&_process, &QProcess::readyReadStandardError,
                   [this] { _errors += QString::fromUtf8(_process.readAllStandardError()); });
}

OvTestBroker::~OvTestBroker() { stop(); }

OvTestBroker& OvTestBroker::withFlashes(const QString& scenario, std::optional<OvInstant> start,
                                        std::chrono::milliseconds tick) {
  _arguments << QStringLiteral("--flashes") << scenario << QStringLiteral("--tick")
             << QString::number(tick.count());
  if (start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(start->time_since_epoch());
    _arguments << QStringLiteral("--start") << QString::number(ms.count());
  }
  return *this;
}

OvTestBroker& OvTestBroker::withLog() {
  _arguments << QStringLiteral("--log");
  return *this;
}

bool OvTestBroker::start(quint16 port) {
  stop();
  QStringList args{QStringLiteral(ORVANTA_SOURCE_DIR "/tools/broker/broker.js")};
  // Port 0 adds no --port, so the broker picks one; restart() passes the earlier port, which keeps
  // url() the same.
  if (port != 0) args << QStringLiteral("--port") << QString::number(port);
  args << _arguments;
  _process.setProgram(QStringLiteral("node"));
  _process.setArguments(args);
  _process.start();
  if (!_process.waitForStarted(10000)) {
    _errors = _process.errorString();
    return false;
  }
  // The broker prints its port once it listens.
  QByteArray line;
  // The 15 s cover the whole wait, not each pass: the line may arrive in pieces, and every pass
  // waits only for the time left.
  QDeadlineTimer deadline(15000);
  while (!line.contains('\n')) {
    if (deadline.hasExpired() || _process.state() != QProcess::Running) break;
    if (_process.waitForReadyRead(int(deadline.remainingTime())))
      line += _process.readAllStandardOutput();
  }
  _errors += QString::fromUtf8(_process.readAllStandardError());
  bool ok = false;
  // "41873\n" gives 41873; an empty or non-numeric line leaves ok false, and the process is
  // stopped again.
  _port = quint16(line.trimmed().toUInt(&ok));
  if (!ok || _port == 0) {
    stop();
    return false;
  }
  return true;
}

void OvTestBroker::stop() {
  if (_process.state() == QProcess::NotRunning) return;
  _process.closeWriteChannel();  // the broker quits when its stdin closes
  if (!_process.waitForFinished(5000)) {
    _process.kill();
    _process.waitForFinished(5000);
  }
  _errors += QString::fromUtf8(_process.readAllStandardError());
}

bool OvTestBroker::restart() {
  const quint16 port = _port;
  stop();
  return start(port);
}

QString OvTestBroker::url() const { return QStringLiteral("ws://127.0.0.1:%1/mqtt").arg(_port); }

QString OvTestBroker::errors() const {
  _errors += QString::fromUtf8(_process.readAllStandardError());
  return _errors;
}

OvBrokerEndpoint::OvBrokerEndpoint(const OvTestBroker& broker) : _saved(OvEndpoints::current()) {
  // Starting from a copy keeps the other endpoints as they were.
  OvEndpoints endpoints = _saved;
  endpoints.mqtt = QStringLiteral("ws://127.0.0.1:%1").arg(broker.port());
  OvEndpoints::setCurrent(endpoints);
}

OvBrokerEndpoint::~OvBrokerEndpoint() { OvEndpoints::setCurrent(_saved); }
