#include "core/mqtt.h"

#include <mqtt/async_client.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <coroutine>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/mqtt_relay.h"

Q_LOGGING_CATEGORY(lcOvMqtt, "orvanta.mqtt")

namespace {

// What Paho reported, queued for the owner's thread.
struct Event {
  enum Kind { connected, lost, message, attemptDone, subscribeDone };
  explicit Event(Kind k) : kind(k) {}
  Kind kind;
  bool ok = false;
  int code = 0;
  quint64 operation = 0;
  QString text;
  QByteArray payload;
};

QString reasonText(int rc) { return QString::fromStdString(mqtt::exception::error_str(rc)); }

// Work for the application's thread on a later turn of its loop, posted from any thread. A
// queued call that is still waiting when the application ends would be dropped, leaking what
// it frees or leaving a coroutine suspended for good; so every job is kept here until it has
// run, and the ones left run from a post routine (at the start of the application's
// destructor, while Qt objects can still be destroyed).
class Deferred {
 public:
  static void post(std::function<void()> job) {
    Jobs& d = jobs();
    quint64 id;
    {
      std::lock_guard lock(d.mutex);
      id = d.next++;
      d.waiting.emplace(id, std::move(job));
      // Qt empties its list of post routines when it calls them: once per application.
      if (!d.routineAdded) {
        d.routineAdded = true;
        qAddPostRoutine(&Deferred::runAll);
      }
    }
    if (auto* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(app, [id] { run(id); }, Qt::QueuedConnection);
    }
  }

 private:
  struct Jobs {
    std::mutex mutex;
    std::map<quint64, std::function<void()>> waiting;
    quint64 next = 1;
    bool routineAdded = false;
  };
  // Never destroyed: a job posted after the application has gone (Paho's last callback) is
  // left alone rather than run among the static destructors.
  static Jobs& jobs() {
    static Jobs* const all = new Jobs;
    return *all;
  }

  static void run(quint64 id) {
    Jobs& d = jobs();
    std::function<void()> job;
    {
      std::lock_guard lock(d.mutex);
      const auto it = d.waiting.find(id);
      if (it == d.waiting.end()) return;
      job = std::move(it->second);
      d.waiting.erase(it);
    }
    job();
  }

  static void runAll() {
    Jobs& d = jobs();
    for (;;) {
      std::map<quint64, std::function<void()>> due;
      {
        std::lock_guard lock(d.mutex);
        d.routineAdded = false;
        due.swap(d.waiting);
      }
      if (due.empty()) return;
      // A job may post more (a resumed coroutine giving up its client): run those too.
      for (auto& [id, job] : due) std::exchange(job, {})();
    }
  }
};

}  // namespace

// One connection attempt, shared by the client and the coroutines waiting for it, so that
// they can be resumed after the client is gone.
struct OvMqtt::Attempt {
  // Resumes every waiter (each may start a new attempt or destroy the client); the caller
  // holds a reference, so this outlives the loop.
  void finish(std::optional<OvMqttError> outcome) {
    finished = true;
    error = std::move(outcome);
    for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) waiter.resume();
  }

  struct Awaiter {
    std::shared_ptr<Attempt> attempt;
    bool await_ready() const noexcept { return attempt->finished; }
    void await_suspend(std::coroutine_handle<> waiter) { attempt->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };

  bool finished = false;
  std::optional<OvMqttError> error;
  std::vector<std::coroutine_handle<>> waiters;
};

// Owns the Paho client and stands between its threads and the OvMqtt. Paho's callbacks only
// ever touch the bridge; the bridge forwards them to its target while the target lives, and
// outlives the target until Paho has finished with the connection.
struct OvMqtt::Bridge {
  struct ConnectListener : mqtt::iaction_listener {
    Bridge* bridge = nullptr;
    void on_success(const mqtt::token&) override {
      Event event{Event::attemptDone};
      event.ok = true;
      bridge->post(std::move(event));
    }
    void on_failure(const mqtt::token& token) override {
      Event event{Event::attemptDone};
      event.code = token.get_return_code();
      bridge->post(std::move(event));
    }
  };
  struct SubscribeListener : mqtt::iaction_listener {
    Bridge* bridge = nullptr;
    void on_success(const mqtt::token& token) override { done(token, true); }
    void on_failure(const mqtt::token& token) override { done(token, false); }
    void done(const mqtt::token& token, bool ok) {
      Event event{Event::subscribeDone};
      event.ok = ok;
      event.operation = reinterpret_cast<quintptr>(token.get_user_context());
      bridge->post(std::move(event));
    }
  };
  struct RetireListener : mqtt::iaction_listener {
    Bridge* bridge = nullptr;
    void on_success(const mqtt::token&) override { bridge->release(); }
    void on_failure(const mqtt::token&) override { bridge->release(); }
  };

  explicit Bridge(OvMqtt* owner, const OvMqttOptions& options) : target(owner) {
    QString uri = options.serverUri;
    const QUrl url(uri);
    if (url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("wss")) {
      relay = std::make_unique<OvMqttRelay>(url);
      if (relay->listen()) {
        uri = relay->localUri();
      } else {
        ovLogFailure(lcOvMqtt(), QStringLiteral("MQTT relay"), QStringLiteral("no local port"));
      }
    }
    client =
        std::make_unique<mqtt::async_client>(uri.toStdString(), options.clientId.toStdString());
    connectListener.bridge = this;
    subscribeListener.bridge = this;
    retireListener.bridge = this;
    client->set_connected_handler([this](const std::string&) { post(Event{Event::connected}); });
    client->set_connection_lost_handler([this](const std::string& cause) {
      Event event{Event::lost};
      event.text = QString::fromStdString(cause);
      post(std::move(event));
    });
    client->set_message_callback([this](mqtt::const_message_ptr message) {
      const auto& payload = message->get_payload();
      Event event{Event::message};
      event.text = QString::fromStdString(message->get_topic());
      event.payload = QByteArray(payload.data(), qsizetype(payload.size()));
      post(std::move(event));
    });
  }

  // Any thread. Queues the event and makes sure one drain is pending on the target.
  void post(Event event) {
    std::lock_guard lock(mutex);
    if (!target) return;
    events.push_back(std::move(event));
    if (drainPosted) return;
    drainPosted = true;
    QMetaObject::invokeMethod(target, &OvMqtt::_drain, Qt::QueuedConnection);
  }

  std::vector<Event> take() {
    std::lock_guard lock(mutex);
    drainPosted = false;
    return std::exchange(events, {});
  }

  // The owner is gone or gave this connection up: detach, close the connection, and free the
  // client once Paho is done with it (on the application's thread, never on one of Paho's
  // own). Freeing the client is also what ends Paho's reconnection attempts.
  static void retire(std::shared_ptr<Bridge> bridge) {
    {
      std::lock_guard lock(bridge->mutex);
      bridge->target = nullptr;
      bridge->events.clear();
    }
    if (bridge->client->is_connected()) {
      bridge->self = bridge;
      try {
        bridge->client->disconnect(0, nullptr, bridge->retireListener);
        return;
      } catch (const mqtt::exception&) {
        bridge->self.reset();
      }
    }
    freeLater(std::move(bridge));
  }

  void release() {
    std::shared_ptr<Bridge> keep;
    {
      std::lock_guard lock(mutex);
      keep = std::move(self);
    }
    if (keep) freeLater(std::move(keep));
  }

  // Frees the bridge on the application's thread: it owns Qt objects, and Paho cannot free a
  // client from inside one of its own callbacks.
  static void freeLater(std::shared_ptr<Bridge> bridge) {
    Deferred::post([bridge = std::move(bridge)]() mutable { bridge.reset(); });
  }

  std::mutex mutex;
  OvMqtt* target;  // guarded by mutex
  std::vector<Event> events;
  bool drainPosted = false;
  std::shared_ptr<Bridge> self;  // keeps a retiring bridge alive until Paho has disconnected
  ConnectListener connectListener;
  SubscribeListener subscribeListener;
  RetireListener retireListener;
  std::unique_ptr<OvMqttRelay> relay;  // outlives the client
  std::unique_ptr<mqtt::async_client> client;
};

OvMqtt::OvMqtt(OvMqttOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {
  qRegisterMetaType<OvMqttMessage>();
  qRegisterMetaType<QList<OvMqttMessage>>();
  _bridge = std::make_shared<Bridge>(this, _options);
}

OvMqtt::~OvMqtt() {
  Bridge::retire(std::move(_bridge));
  // Waiters resume on a later turn, when whatever destroyed this client is done: resumed
  // from here, they would run inside their owners' destructors.
  if (std::shared_ptr<Attempt> attempt = std::move(_attempt)) {
    Deferred::post([attempt] {
      attempt->finish(OvMqttError(QStringLiteral("the client was closed"), std::nullopt));
    });
  }
}

QCoro::Task<> OvMqtt::connectToBroker() {
  if (_state == State::connected || _state == State::reconnecting) co_return;
  std::shared_ptr<Attempt> attempt = _attempt;
  if (!attempt) {
    mqtt::connect_options connect;
    connect.set_mqtt_version(_options.mqttVersion);
    connect.set_keep_alive_interval(_options.keepAlive);
    // Paho counts whole seconds.
    const auto timeout = std::chrono::ceil<std::chrono::seconds>(_options.connectTimeout);
    connect.set_connect_timeout(std::max<int>(1, int(timeout.count())));
    connect.set_clean_session(_options.cleanSession);
    if (_options.autoReconnect) {
      connect.set_automatic_reconnect(std::max<int>(1, int(_options.reconnectFirstWait.count())),
                                      std::max<int>(1, int(_options.reconnectLastWait.count())));
    }
    _state = State::connecting;
    attempt = _attempt = std::make_shared<Attempt>();
    try {
      _bridge->client->connect(connect, nullptr, _bridge->connectListener);
    } catch (const mqtt::exception& e) {
      _finishAttempt(false, std::nullopt, QString::fromUtf8(e.what()));
    }
  }
  Attempt::Awaiter waiting{attempt};
  co_await waiting;
  // This client may be gone by now: only the attempt is read. A later attempt may have begun
  // meanwhile; what counts is whether this one connected.
  if (attempt->error) throw *attempt->error;
}

void OvMqtt::_finishAttempt(bool ok, std::optional<int> returnCode, const QString& message) {
  const std::shared_ptr<Attempt> attempt = std::exchange(_attempt, nullptr);
  if (!attempt) return;
  std::optional<OvMqttError> error;
  if (ok) {
    if (_state == State::connecting) _state = State::connected;
  } else {
    error = OvMqttError(message, returnCode);
    _state = State::disconnected;
    // No automatic retry after a failed first attempt: the caller decides.
    _renewBridge();
    ovLogFailure(lcOvMqtt(), QStringLiteral("MQTT connect"), message);
  }
  // The waiters may destroy this client: nothing follows.
  attempt->finish(std::move(error));
}

void OvMqtt::disconnectFromBroker() {
  const State was = _state;
  if (was == State::disconnected && !_attempt) return;
  _state = State::disconnected;
  _records.clear();
  QPointer<OvMqtt> self(this);
  if (_attempt) {
    _finishAttempt(false, std::nullopt, QStringLiteral("the connection was closed"));
  } else {
    _renewBridge();
  }
  if (self && (was == State::connected || was == State::reconnecting)) emit disconnected();
}

void OvMqtt::subscribe(const QStringList& topics, int qos) {
  if (topics.isEmpty()) return;
  if (!isConnected()) {
    ovLogFailure(lcOvMqtt(), QStringLiteral("MQTT subscribe"), QStringLiteral("not connected"));
    return;
  }
  const quint64 operation = _nextOperation++;
  std::vector<std::string> filters;
  for (const QString& topic : topics) {
    filters.push_back(topic.toStdString());
    _records.insert(topic, {operation, false});
  }
  try {
    _bridge->client->subscribe(mqtt::string_collection::create(filters),
                               mqtt::iasync_client::qos_collection(filters.size(), qos),
                               reinterpret_cast<void*>(quintptr(operation)),
                               _bridge->subscribeListener);
  } catch (const mqtt::exception& e) {
    _setSubscriptionResult(operation, false);
    ovLogFailure(lcOvMqtt(), QStringLiteral("MQTT subscribe"), QString::fromUtf8(e.what()));
  }
}

void OvMqtt::unsubscribe(const QStringList& topics) {
  if (topics.isEmpty()) return;
  std::vector<std::string> filters;
  for (const QString& topic : topics) {
    filters.push_back(topic.toStdString());
    _records.remove(topic);
  }
  if (!isConnected()) {
    ovLogFailure(lcOvMqtt(), QStringLiteral("MQTT unsubscribe"), QStringLiteral("not connected"));
    return;
  }
  try {
    _bridge->client->unsubscribe(mqtt::string_collection::create(filters));
  } catch (const mqtt::exception& e) {
    ovLogFailure(lcOvMqtt(), QStringLiteral("MQTT unsubscribe"), QString::fromUtf8(e.what()));
  }
}

OvMqttSubscriptionStatus OvMqtt::subscriptionStatus(const QString& topic) const {
  const auto it = _records.constFind(topic);
  if (it == _records.constEnd()) return OvMqttSubscriptionStatus::doesNotExist;
  return it->acknowledged ? OvMqttSubscriptionStatus::active : OvMqttSubscriptionStatus::pending;
}

void OvMqtt::_setSubscriptionResult(quint64 operation, bool ok) {
  for (auto it = _records.begin(); it != _records.end();) {
    if (it->operation != operation) {
      ++it;
    } else if (ok) {
      it->acknowledged = true;
      ++it;
    } else {
      it = _records.erase(it);
    }
  }
}

void OvMqtt::_drain() {
  Bridge* const bridge = _bridge.get();
  const std::vector<Event> events = bridge->take();
  QPointer<OvMqtt> self(this);
  QList<OvMqttMessage> batch;
  // Messages go out in runs, in order with the connection events around them.
  auto flush = [&] {
    if (batch.isEmpty()) return;
    emit messagesReceived(std::exchange(batch, {}));
  };
  for (const Event& event : events) {
    // A slot may have given this connection up (or destroyed this object) meanwhile.
    if (!self || _bridge.get() != bridge) return;
    if (event.kind != Event::message) flush();
    if (!self) return;
    switch (event.kind) {
      case Event::message:
        batch.append({event.text, event.payload});
        break;
      case Event::attemptDone:
        if (event.ok) {
          _finishAttempt(true, std::nullopt, {});
        } else {
          // A CONNACK refusal carries its return code (1 to 5); other failures are negative.
          std::optional<int> code;
          if (event.code > 0 && event.code <= 5) code = event.code;
          _finishAttempt(
              false, code,
              code ? QStringLiteral("the broker refused the connection (code %1)").arg(*code)
                   : QStringLiteral("the broker could not be reached (%1)")
                         .arg(reasonText(event.code)));
        }
        break;
      case Event::connected:
        if (_state == State::disconnected) break;
        _state = State::connected;
        if (_options.cleanSession) _records.clear();
        emit connected();
        break;
      case Event::lost:
        if (_state == State::disconnected) break;
        if (_options.cleanSession) _records.clear();
        if (_options.autoReconnect) {
          _state = State::reconnecting;
          emit connectionLost(event.text);
        } else {
          _state = State::disconnected;
          emit disconnected();
        }
        break;
      case Event::subscribeDone:
        _setSubscriptionResult(event.operation, event.ok);
        break;
    }
  }
  if (self && _bridge.get() == bridge) flush();
}

void OvMqtt::_renewBridge() {
  Bridge::retire(std::exchange(_bridge, std::make_shared<Bridge>(this, _options)));
}
