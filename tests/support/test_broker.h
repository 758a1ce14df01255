#pragma once
// Runs the aedes MQTT-over-WebSocket broker (tools/broker/broker.js) on 127.0.0.1 for one
// test. It stops with this object; the broker also quits by itself if the test dies.

#include <QProcess>
#include <QString>
#include <QStringList>

class OvTestBroker {
 public:
  // Extra arguments for broker.js, e.g. {"--refuse-prefix", "denied-"}.
  explicit OvTestBroker(QStringList arguments = {});
  ~OvTestBroker();
  OvTestBroker(const OvTestBroker&) = delete;
  OvTestBroker& operator=(const OvTestBroker&) = delete;

  // Starts the broker on `port` (0: a free one) and waits until it listens.
  bool start(quint16 port = 0);
  // Stops it and waits until it has exited.
  void stop();
  // Stops it and starts it again on the same port.
  bool restart();

  quint16 port() const { return _port; }
  // "ws://127.0.0.1:<port>/mqtt"
  QString url() const;
  // What the broker wrote on stderr (for failure messages).
  QString errors() const { return _errors; }

 private:
  QStringList _arguments;
  QProcess _process;
  quint16 _port = 0;
  QString _errors;
};
