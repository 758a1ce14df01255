/*
 * Stops, replaces and freezes the broker and backend that a real-program test talks to. read()
 * takes their ids and ports from the log and the rest from /proc, while plan() fills in the same
 * records for servers not yet started; one of them must come before any stop, start or signal. A
 * started replacement is a child process held in its server's record, and from then on it is the
 * one stopped or signalled while it runs. Failures go through fail(), which keeps the text for
 * error().
 */
#include "support/world_servers.h"

#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Whether something on 127.0.0.1 takes a connection on the port now.
bool listening(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  const bool ok = socket.waitForConnected(1000);
  // Drops the connection at once, without a closing handshake to wait for.
  socket.abort();
  return ok;
}

// The NUL-separated entries of a /proc file.
QStringList procEntries(qint64 pid, const char* file) {
  QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  // The entries end in a NUL, so the split leaves an empty last piece, which is skipped.
  for (const QByteArray& entry : f.readAll().split('\0'))
    if (!entry.isEmpty()) out << QString::fromLocal8Bit(entry);
  return out;
}

}  // namespace

OvWorldServers::OvWorldServers(QString log) : _log(std::move(log)) {}

// Binding to port 0 lets the system choose. The probe closes on return, so the number is free
// again but not reserved.
quint16 OvWorldServers::freePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Ends only the replacements; the servers found through the log are left running.
OvWorldServers::~OvWorldServers() {
  for (Server* server : {&_broker, &_backend}) {
    if (!server->replacement || server->replacement->state() == QProcess::NotRunning) continue;
    // A frozen replacement could not see its input close.
    ::kill(pid_t(server->replacement->processId()), SIGCONT);
    // Closing the input is the normal way to quit; kill() follows only if the process is still
    // there after 5 s.
    server->replacement->closeWriteChannel();
    if (!server->replacement->waitForFinished(5000)) {
      server->replacement->kill();
      server->replacement->waitForFinished(5000);
    }
  }
}

bool OvWorldServers::fail(const QString& error) {
  _error = error;
  return false;
}

bool OvWorldServers::read(int timeoutMs) {
  static const QRegularExpression line(
      QStringLiteral(R"(world: broker pid (\d+) on ws://127\.0\.0\.1:(\d+), backend pid (\d+) on )"
                     R"(http://127\.0\.0\.1:(\d+))"));
  QRegularExpressionMatch m;
  const bool found = QTest::qWaitFor(
      [&] {
        // The log may still be growing, or not exist yet, so each poll opens and reads it afresh.
        // The match is kept in m for the captures below.
        QFile f(_log);
        m = f.open(QIODevice::ReadOnly) ? line.match(QString::fromUtf8(f.readAll()))
                                        : QRegularExpressionMatch();
        return m.hasMatch();
      },
      timeoutMs);
  if (!found) return fail(QStringLiteral("the world log names no servers: ") + _log);
  _broker.pid = m.captured(1).toLongLong();
  _broker.port = quint16(m.captured(2).toUInt());
  _backend.pid = m.captured(3).toLongLong();
  _backend.port = quint16(m.captured(4).toUInt());
  // The broker comes first, and if it fails the backend is not tried, so error() names the broker.
  return readProcess(_broker) && readProcess(_backend);
}

void OvWorldServers::plan(quint16 brokerPort, quint16 backendPort) {
  const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
  _broker.port = brokerPort;
  _broker.command = {QStringLiteral("node"), QStringLiteral("tools/broker/broker.js"),
                     QStringLiteral("--flashes"), QStringLiteral("norman"),
                     QStringLiteral("--log")};
  _backend.port = backendPort;
  // The "0" only holds the port's place, and argumentsOf() overwrites it. The broker's port is
  // fixed here, so a restarted backend looks for the broker where it was.
  _backend.command = {QStringLiteral(ORVANTA_BINARY_DIR "/fixture-backend"),
                      QStringLiteral("0"),
                      QStringLiteral("--broker"),
                      QString::number(brokerPort),
                      QStringLiteral("--sign-in"),
                      QStringLiteral("--exit-with-stdin")};
  for (Server* server : {&_broker, &_backend}) {
    // The broker's script path is relative and resolves against this folder.
    server->folder = QStringLiteral(ORVANTA_SOURCE_DIR);
    server->environment = environment;
  }
}

bool OvWorldServers::readProcess(Server& server) {
  // These entries vanish when the process exits, so they are copied now, before any stop.
  server.command = procEntries(server.pid, "cmdline");
  server.environment = procEntries(server.pid, "environ");
  // The cwd entry is a link to the working directory. A replacement starts there, so relative
  // paths in its command line still resolve.
  server.folder = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(server.pid)).symLinkTarget();
  // A program and at least one argument are needed, since argumentsOf() drops the first and may
  // write to the second.
  if (server.command.size() < 2 || server.folder.isEmpty())
    return fail(QStringLiteral("cannot read the %1's process %2").arg(server.name).arg(server.pid));
  return true;
}

QStringList OvWorldServers::argumentsOf(const Server& server) const {
  // Drops the program, which start() sets separately. With port 41000, "node broker.js --port 0
  // --log" becomes "broker.js --port 41000 --log"; without a --port, the pair is appended.
  QStringList args = server.command.mid(1);
  const QString port = QString::number(server.port);
  if (&server == &_backend) {
    // fixture-backend PORT [options]
    args[0] = port;
    return args;
  }
  // node broker.js [options]: a free port unless --port names one.
  const qsizetype at = args.indexOf(QStringLiteral("--port"));
  if (at >= 0 && at + 1 < args.size())
    args[at + 1] = port;
  else
    args << QStringLiteral("--port") << port;
  return args;
}

bool OvWorldServers::stop(Server& server) {
  // Port 0 means that neither read() nor plan() has filled in this record.
  if (server.port == 0) return fail(QStringLiteral("read() first"));
  // A live replacement is asked to quit through its input. The world's own process is no child of
  // this object, so it has no such channel and gets SIGTERM.
  if (server.replacement && server.replacement->state() != QProcess::NotRunning) {
    server.replacement->closeWriteChannel();
    if (!server.replacement->waitForFinished(10000)) server.replacement->kill();
  } else if (::kill(pid_t(server.pid), SIGTERM) != 0) {
    return fail(QStringLiteral("cannot stop the %1 (pid %2)").arg(server.name).arg(server.pid));
  }
  // The port is polled because a process that is not a child cannot be waited for, and because a
  // replacement needs this port free.
  if (!QTest::qWaitFor([&] { return !listening(server.port); }, 15000))
    return fail(QStringLiteral("the %1 still listens on %2").arg(server.name).arg(server.port));
  return true;
}

bool OvWorldServers::start(Server& server) {
  if (server.port == 0) return fail(QStringLiteral("read() first"));
  if (server.replacement && server.replacement->state() != QProcess::NotRunning)
    return fail(QStringLiteral("the %1 runs already").arg(server.name));
  auto process = std::make_unique<QProcess>();
  process->setProgram(server.command.constFirst());
  process->setArguments(argumentsOf(server));
  process->setWorkingDirectory(server.folder);
  process->setEnvironment(server.environment);
  // As scripts/run has them write: the broker its log on stderr (stdout only names its port),
  // the backend everything.
  if (&server == &_broker) {
    process->setStandardOutputFile(QProcess::nullDevice());
    // Appending keeps the world line that read() looks for, along with the earlier output.
    process->setStandardErrorFile(_log, QIODevice::Append);
  } else {
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(_log, QIODevice::Append);
  }
  process->start();
  // Until the start succeeds the new process is only a local, so a failure here leaves the
  // server's record unchanged.
  if (!process->waitForStarted(10000))
    return fail(QStringLiteral("the %1 did not start: ").arg(server.name) + process->errorString());
  server.replacement = std::move(process);
  QProcess* running = server.replacement.get();
  // A started process may not listen yet, so both conditions must hold within 30 s.
  if (!QTest::qWaitFor(
          [&] { return running->state() == QProcess::Running && listening(server.port); }, 30000))
    return fail(QStringLiteral("the %1 does not listen on %2").arg(server.name).arg(server.port));
  return true;
}

bool OvWorldServers::sendSignal(Server& server, int number) {
  if (server.port == 0) return fail(QStringLiteral("read() first"));
  // The pid in the record stays that of the world's first process, so a running replacement has to
  // be asked for its own.
  const qint64 pid = server.replacement && server.replacement->state() != QProcess::NotRunning
                         ? server.replacement->processId()
                         : server.pid;
  if (::kill(pid_t(pid), number) != 0)
    return fail(QStringLiteral("cannot signal the %1 (pid %2)").arg(server.name).arg(pid));
  return true;
}

QProcessEnvironment OvWorldServers::programEnvironment(QProcessEnvironment base) const {
  // The one backend answers for all the HTTP services, so the six variables share its address;
  // other variables in base stay as they are.
  const QString api = QStringLiteral("http://127.0.0.1:%1").arg(_backend.port);
  for (const char* name : {"ORVANTA_API_URL", "ORVANTA_AUTH_URL", "ORVANTA_LEVEL2_URL",
                           "ORVANTA_RADAR_URL", "ORVANTA_BASEMAP_URL", "ORVANTA_PHOTO_URL"})
    base.insert(QString::fromLatin1(name), api);
  base.insert(QStringLiteral("ORVANTA_MQTT_URL"),
              QStringLiteral("ws://127.0.0.1:%1").arg(_broker.port));
  return base;
}
