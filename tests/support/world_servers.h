#pragma once
// The recorded world's broker and backend that scripts/run started for a real-program test,
// found by the process ids and ports its log names ("world: broker pid ... on ws://...,
// backend pid ... on http://..."). A test stops one by its id, as an outage would, and starts
// a replacement on the same port with the same command line and environment; the
// replacement's output goes to the same log, and its standard input stays open until this
// goes (both servers quit when it closes).
//
//   OvWorldServers servers(world.log);
//   ASSERT_TRUE(servers.read());   // or servers.plan(brokerPort, backendPort)
//   ASSERT_TRUE(servers.stopBroker());
//   ...
//   ASSERT_TRUE(servers.startBroker());
#include <signal.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class OvWorldServers {
 public:
  explicit OvWorldServers(QString log);
  ~OvWorldServers();
  OvWorldServers(const OvWorldServers&) = delete;
  OvWorldServers& operator=(const OvWorldServers&) = delete;

  // Waits for the log's line and takes each server's id, port, command line, folder and
  // environment while it runs; false, with error(), when they cannot be read.
  [[nodiscard]] bool read(int timeoutMs = 30000);
  // For a program started on ports where nothing listens yet: the broker and the backend as
  // scripts/run starts them, on these ports, started later by startBroker() and
  // startBackend().
  void plan(quint16 brokerPort, quint16 backendPort);
  const QString& error() const { return _error; }
  // A loopback port nothing listens on (the system handed it out and it was let go); 0 when
  // none was handed out.
  static quint16 freePort();

  quint16 brokerPort() const { return _broker.port; }
  quint16 backendPort() const { return _backend.port; }
  // `base` with every ORVANTA_*_URL naming these servers: a program started again with it
  // runs on this world without a world of its own.
  QProcessEnvironment programEnvironment(QProcessEnvironment base) const;

  // Stops the server (the world's one by its id, a replacement by closing its input) and
  // waits until its port takes no connection.
  [[nodiscard]] bool stopBroker() { return stop(_broker); }
  [[nodiscard]] bool stopBackend() { return stop(_backend); }
  // Starts a replacement on the same port and waits until the port takes connections.
  [[nodiscard]] bool startBroker() { return start(_broker); }
  [[nodiscard]] bool startBackend() { return start(_backend); }
  // Freezes the backend where it stands (SIGSTOP), or lets it go on (SIGCONT): while frozen
  // its port still takes connections, and nothing answers them.
  [[nodiscard]] bool freezeBackend() { return sendSignal(_backend, SIGSTOP); }
  [[nodiscard]] bool continueBackend() { return sendSignal(_backend, SIGCONT); }

 private:
  struct Server {
    explicit Server(QString n) : name(std::move(n)) {}
    QString name;
    qint64 pid = 0;
    quint16 port = 0;
    QStringList command;  // as it was started, the program first
    QString folder;
    QStringList environment;
    std::unique_ptr<QProcess> replacement;
  };

  bool fail(const QString& error);
  bool readProcess(Server& server);
  bool stop(Server& server);
  bool start(Server& server);
  bool sendSignal(Server& server, int number);
  // The arguments that put the server on its port.
  QStringList argumentsOf(const Server& server) const;

  QString _log;
  QString _error;
  Server _broker{QStringLiteral("broker")};
  Server _backend{QStringLiteral("backend")};
};
