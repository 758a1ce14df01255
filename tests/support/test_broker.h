#pragma once
// Runs the aedes MQTT-over-WebSocket broker (tools/broker/broker.js) on 127.0.0.1 for one
// test. It stops with this object; the broker also quits by itself if the test dies.
//
// Lightning for a test, e.g. on a fake clock:
//
//   OvTestBroker broker;
//   broker.withFlashes("norman", clock.now(), 100ms).withLog();
//   ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
//   ...
//   QTRY_VERIFY(broker.errors().contains("subscribe orvanta-app-"));
//
// withFlashes publishes scenario tools/broker/scenarios/<name>.json: one scenario second's
// flashes every `tick` of real time, each stamped 0.4 to 2.5 s before its second; second n
// is start + n s (none: the wall clock). The flashes of second n depend only on the
// scenario's seed and n. withLog makes the broker write one line per connect
// ("broker: connect ID"), subscription ("broker: subscribe ID TOPIC qos N"), unsubscription,
// publication ("broker: publish TOPIC N bytes from ID|world") and disconnect
// ("broker: disconnect ID") to stderr, which errors() holds.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "core/endpoints.h"
#include "core/instant.h"

class OvTestBroker {
 public:
  // Extra arguments for broker.js, e.g. {"--refuse-prefix", "denied-"}.
  explicit OvTestBroker(QStringList arguments = {});
  ~OvTestBroker();
  OvTestBroker(const OvTestBroker&) = delete;
  OvTestBroker& operator=(const OvTestBroker&) = delete;

  // Before start(): publish the flashes of a scenario (see above).
  OvTestBroker& withFlashes(const QString& scenario, std::optional<OvInstant> start = std::nullopt,
                            std::chrono::milliseconds tick = std::chrono::seconds(1));
  // Before start(): log connects, subscriptions, publications and disconnects to errors().
  OvTestBroker& withLog();

  // Starts the broker on `port` (0: a free one) and waits until it listens.
  bool start(quint16 port = 0);
  // Stops it and waits until it has exited.
  void stop();
  // Stops it and starts it again on the same port.
  bool restart();

  quint16 port() const { return _port; }
  // "ws://127.0.0.1:<port>/mqtt"
  QString url() const;
  // What the broker wrote on stderr so far: its log, and failure messages. Grows while the
  // event loop runs (QTRY_VERIFY(broker.errors().contains(...)) waits for a line).
  QString errors() const;

 private:
  QStringList _arguments;
  mutable QProcess _process;
  quint16 _port = 0;
  mutable QString _errors;
};

// Points the app's MQTT endpoint at a started broker while it lives; restores the one before.
class OvBrokerEndpoint {
 public:
  explicit OvBrokerEndpoint(const OvTestBroker& broker);
  ~OvBrokerEndpoint();
  OvBrokerEndpoint(const OvBrokerEndpoint&) = delete;
  OvBrokerEndpoint& operator=(const OvBrokerEndpoint&) = delete;

 private:
  OvEndpoints _saved;
};
