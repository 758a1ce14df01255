#pragma once
// OvMqtt: one MQTT connection to the broker over a WebSocket ("wss://", or "ws://" on
// loopback), with keep-alive, a connect time-out and automatic reconnection. Paho runs the
// connection on its own threads; every signal of this class arrives on the thread the object
// lives on (the UI thread), in the order Paho reported the events.
//
// Destroying an OvMqtt at any time is safe: nothing that Paho reports afterwards reaches it,
// the connection is closed and freed in the background, and a connectToBroker() still waiting
// ends with an OvMqttError on a later turn of the loop.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

struct OvMqttOptions {
  // "wss://host:443/mqtt" or "ws://127.0.0.1:port/mqtt".
  QString serverUri;
  QString clientId;
  std::chrono::seconds keepAlive{30};
  std::chrono::milliseconds connectTimeout{15000};
  bool autoReconnect = true;
  // Pacing of the automatic reconnection: the wait doubles from the first to the last.
  std::chrono::seconds reconnectFirstWait{1};
  std::chrono::seconds reconnectLastWait{30};
  // 3 = MQTT 3.1 (protocol name "MQIsdp"), 4 = MQTT 3.1.1.
  int mqttVersion = 3;
  bool cleanSession = true;
};

struct OvMqttMessage {
  QString topic;
  QByteArray payload;
};

// A failed connection attempt. `returnCode` is the broker's CONNACK refusal (1 to 5) when it
// refused; none for a time-out or a network failure.
class OvMqttError : public std::runtime_error {
 public:
  OvMqttError(const QString& message, std::optional<int> returnCode)
      : std::runtime_error(message.toStdString()), _returnCode(returnCode) {}
  std::optional<int> returnCode() const { return _returnCode; }

 private:
  std::optional<int> _returnCode;
};

enum class OvMqttSubscriptionStatus { doesNotExist, pending, active };

class OvMqtt : public QObject {
  Q_OBJECT

 public:
  enum class State { disconnected, connecting, connected, reconnecting };

  explicit OvMqtt(OvMqttOptions options, QObject* parent = nullptr);
  ~OvMqtt() override;

  const OvMqttOptions& options() const { return _options; }
  State state() const { return _state; }
  bool isConnected() const { return _state == State::connected; }

  // Connects; throws OvMqttError when the attempt fails (no automatic retry follows a failed
  // first attempt). Once connected, a dropped connection is retried automatically and each
  // accepted connection emits connected(). Awaiting while an attempt runs joins it.
  QCoro::Task<> connectToBroker();
  // Ends the connection and any reconnection; emits disconnected() when one was running.
  void disconnectFromBroker();

  // One SUBSCRIBE for all topics at one QoS. Ignored (and logged) when not connected.
  void subscribe(const QStringList& topics, int qos);
  // One UNSUBSCRIBE for all topics. Ignored (and logged) when not connected.
  void unsubscribe(const QStringList& topics);
  // What this client asked the broker for: pending until the broker acknowledged it. A clean
  // session starts with none, so every accepted connection forgets the earlier records.
  OvMqttSubscriptionStatus subscriptionStatus(const QString& topic) const;

  struct Bridge;
  struct Attempt;

 signals:
  // Every accepted connection, also one made by the automatic reconnection.
  void connected();
  // An established connection dropped and the automatic reconnection took over.
  void connectionLost(const QString& cause);
  // The connection ended and no reconnection follows (disconnectFromBroker, or a drop with
  // automatic reconnection off).
  void disconnected();
  // Messages that arrived since the last batch, in arrival order.
  void messagesReceived(const QList<OvMqttMessage>& messages);

 private:
  void _drain();
  // Gives the current Paho client up (closing it in the background) for a fresh one.
  void _renewBridge();
  void _finishAttempt(bool ok, std::optional<int> returnCode, const QString& message);
  void _setSubscriptionResult(quint64 operation, bool ok);

  OvMqttOptions _options;
  std::shared_ptr<Bridge> _bridge;
  State _state = State::disconnected;
  // The attempt that runs, shared with the coroutines waiting for it; none between attempts.
  std::shared_ptr<Attempt> _attempt;
  // Topic -> id of the SUBSCRIBE that asked for it, and whether the broker acknowledged it.
  struct Record {
    quint64 operation;
    bool acknowledged;
  };
  QHash<QString, Record> _records;
  quint64 _nextOperation = 1;

  friend struct Bridge;
};

Q_DECLARE_METATYPE(OvMqttMessage)
