// OvMqtt against a real MQTT-over-WebSocket broker (aedes) on loopback.
#include "core/mqtt.h"

#include <gtest/gtest.h>
#include <mqtt/async_client.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "support/test_broker.h"

namespace {

// An MQTT broker drops an existing connection when another client arrives with the same id, so ids
// have to differ. The number changes with the clock's milliseconds; clients made within the same
// one are kept apart by their prefix.
QString clientId(const char* prefix) {
  return QString::fromLatin1(prefix) +
         QString::number(QDateTime::currentMSecsSinceEpoch() * 1000 + QTime::currentTime().msec());
}

OvMqttOptions optionsFor(const OvTestBroker& broker, const char* prefix = "orvanta-app-") {
  OvMqttOptions options;
  options.serverUri = broker.url();
  options.clientId = clientId(prefix);
  return options;
}

// A plain Paho client on the test's side of the broker.
class Publisher {
 public:
  // wait() blocks this thread without running Qt events, so the broker has to answer without help
  // from the test's event loop.
  explicit Publisher(const OvTestBroker& broker)
      : _client(broker.url().toStdString(), clientId("test-pub-").toStdString()) {
    mqtt::connect_options options;
    options.set_mqtt_version(4);
    _client.connect(options)->wait();
  }
  // Needs the broker still running. Publishers are locals of a test body, so they go before the
  // fixture's broker does.
  ~Publisher() { _client.disconnect()->wait(); }
  void publish(const QString& topic, const QByteArray& payload) {
    // Sent at QoS 0 and not retained, so a message published before the subscription is active is
    // lost. The wait covers sending only, which is why the tests first wait for the active status
    // and afterwards poll the inbox.
    _client.publish(topic.toStdString(), payload.constData(), size_t(payload.size()), 0, false)
        ->wait();
  }

 private:
  mqtt::async_client _client;
};

// Collects the messages an OvMqtt reports, and on which thread they came.
struct Inbox {
  // The connection captures this but ends with the client, not with the inbox. No message may be
  // delivered to the client once its inbox is gone.
  explicit Inbox(OvMqtt& client) {
    QObject::connect(&client, &OvMqtt::messagesReceived, &client,
                     [this](const QList<OvMqttMessage>& batch) {
                       if (QThread::currentThread() != qApp->thread()) offThread = true;
                       messages += batch;
                       ++batches;
                     });
  }
  bool has(const QString& topic) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const OvMqttMessage& m) { return m.topic == topic; });
  }
  QList<OvMqttMessage> messages;
  int batches = 0;
  bool offThread = false;
};

// Runs one connection attempt to its end; its error, if any.
std::optional<OvMqttError> attempt(OvMqtt& client) {
  bool done = false;
  std::optional<OvMqttError> error;
  // The coroutine reaches done, error and client by reference after it resumes, so the lambda and
  // these locals must stay alive until it has ended.
  auto run = [&]() -> QCoro::Task<> {
    try {
      co_await client.connectToBroker();
    } catch (const OvMqttError& e) {
      error = e;
    }
    // Set after the try block, so that success and failure both end the wait below.
    done = true;
  };
  auto task = run();
  // qWaitFor runs the event loop, which the coroutine needs in order to resume; a blocking wait
  // here would hold it up.
  if (!QTest::qWaitFor([&] { return done; }, 30000)) ADD_FAILURE() << "connect never finished";
  return error;
}

bool connectNow(OvMqtt& client) {
  const auto error = attempt(client);
  if (error) ADD_FAILURE() << "connect failed: " << error->what();
  return !error;
}

class MqttTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests can rely on a started broker.
  // Each test gets its own.
  void SetUp() override { ASSERT_TRUE(broker.start()) << broker.errors().toStdString(); }
  OvTestBroker broker;
};

}  // namespace

TEST_F(MqttTest, ReceivesAnotherClientsMessageOnTheUiThread) {
  OvMqtt client(optionsFor(broker));
  QSignalSpy connected(&client, &OvMqtt::connected);
  ASSERT_TRUE(connectNow(client));
  EXPECT_TRUE(client.isConnected());
  // The signal may come after the coroutine has finished, so it is waited for instead of being
  // counted at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return connected.count() == 1; }, 5000));

  Inbox inbox(client);
  const QString filter = "orvanta/glm/v1/9/q/#";
  client.subscribe({filter}, 0);
  // No events have run since the call, so the broker's answer cannot have been handled yet.
  EXPECT_EQ(client.subscriptionStatus(filter), OvMqttSubscriptionStatus::pending);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return client.subscriptionStatus(filter) == OvMqttSubscriptionStatus::active; }, 5000));

  Publisher publisher(broker);
  const QByteArray payload = R"({"flashes":[{"t":"2026-05-01T20:00:00Z","lat":35.2,"lon":-97.4}]})";
  publisher.publish("orvanta/glm/v1/9/q/8", payload);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !inbox.messages.isEmpty(); }, 5000));
  EXPECT_FALSE(inbox.offThread);
  EXPECT_EQ(inbox.messages[0].topic, "orvanta/glm/v1/9/q/8");
  EXPECT_EQ(inbox.messages[0].payload, payload);
}

TEST_F(MqttTest, SubscribesAndUnsubscribesInBatches) {
  OvMqtt client(optionsFor(broker));
  ASSERT_TRUE(connectNow(client));
  Inbox inbox(client);
  const QStringList topics{"a/1", "a/2", "a/3"};
  client.subscribe(topics, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(topics.begin(), topics.end(), [&](const QString& t) {
          return client.subscriptionStatus(t) == OvMqttSubscriptionStatus::active;
        });
      },
      5000));

  // The records of both topics go at once, without waiting for the broker's answer.
  client.unsubscribe({"a/1", "a/2"});
  EXPECT_EQ(client.subscriptionStatus("a/1"), OvMqttSubscriptionStatus::doesNotExist);
  EXPECT_EQ(client.subscriptionStatus("a/3"), OvMqttSubscriptionStatus::active);
  // Let the broker take the unsubscribe before publishing: a second subscribe round trip.
  client.subscribe({"a/4"}, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return client.subscriptionStatus("a/4") == OvMqttSubscriptionStatus::active; }, 5000));

  Publisher publisher(broker);
  // Binary payload with a zero byte and invalid UTF-8 arrives byte for byte.
  const QByteArray binary("\x00\xff\x01", 3);
  // a/4 goes last as a marker. Messages from one publisher arrive in order, so once it is in, a
  // wrongly delivered a/1 or a/2 would be there as well, and a/3 must be the first message.
  for (const char* topic : {"a/1", "a/2", "a/3", "a/4"}) publisher.publish(topic, binary);
  ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.has("a/4"); }, 5000));
  EXPECT_FALSE(inbox.has("a/1"));
  EXPECT_FALSE(inbox.has("a/2"));
  ASSERT_TRUE(inbox.has("a/3"));
  EXPECT_EQ(inbox.messages[0].topic, "a/3");
  EXPECT_EQ(inbox.messages[0].payload, binary);
}

TEST_F(MqttTest, ConnectFailuresCarryTheRefusalCode) {
  OvTestBroker refusing({"--refuse-prefix", "denied-"});
  ASSERT_TRUE(refusing.start()) << refusing.errors().toStdString();

  // Nothing listens on this one's port once it has stopped.
  OvTestBroker gone;
  // Starting and stopping a broker yields a well-formed address on which nothing answers. The URL
  // is copied before the stop.
  ASSERT_TRUE(gone.start());
  const QString goneUrl = gone.url();
  gone.stop();

  struct Case {
    QString uri;
    const char* prefix;
    std::optional<int> code;
  };
  // A broker that refuses the client (not authorised): its code; no broker at all: none.
  const Case cases[] = {{refusing.url(), "denied-", 5}, {goneUrl, "orvanta-app-", {}}};
  for (const Case& c : cases) {
    OvMqttOptions options;
    options.serverUri = c.uri;
    options.clientId = clientId(c.prefix);
    OvMqtt client(options);
    const auto error = attempt(client);
    ASSERT_TRUE(error) << c.uri.toStdString();
    EXPECT_EQ(error->returnCode(), c.code) << c.uri.toStdString() << ": " << error->what();
    // A failed first attempt ends in disconnected, not in reconnecting: retries belong to
    // connections that were once established.
    EXPECT_EQ(client.state(), OvMqtt::State::disconnected);
  }
}

TEST_F(MqttTest, ReconnectsAfterTheBrokerRestarts) {
  OvMqttOptions options = optionsFor(broker);
  // Equal first and last waits keep the pause between attempts from growing, so the reconnect fits
  // into the 20 seconds allowed below.
  options.keepAlive = std::chrono::seconds(2);
  options.reconnectFirstWait = std::chrono::seconds(1);
  options.reconnectLastWait = std::chrono::seconds(1);
  OvMqtt client(options);
  // The spies are set up before connecting, so the first connection counts as 1 and the reconnect
  // as 2.
  QSignalSpy connected(&client, &OvMqtt::connected);
  QSignalSpy lost(&client, &OvMqtt::connectionLost);
  QSignalSpy disconnected(&client, &OvMqtt::disconnected);
  ASSERT_TRUE(connectNow(client));
  client.subscribe({"r/1"}, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return client.subscriptionStatus("r/1") == OvMqttSubscriptionStatus::active; }, 5000));

  ASSERT_TRUE(broker.restart()) << broker.errors().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1; }, 10000));
  EXPECT_FALSE(client.isConnected());
  // The one-second wait before the first retry keeps the client in this state long enough to be
  // seen here.
  EXPECT_EQ(client.state(), OvMqtt::State::reconnecting);
  ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() == 2; }, 20000));
  EXPECT_TRUE(client.isConnected());
  // A lost connection that will be retried reports connectionLost only; disconnected is for an end
  // that was asked for.
  EXPECT_EQ(disconnected.count(), 0);
  // A clean session starts without subscriptions: the records say so too.
  EXPECT_EQ(client.subscriptionStatus("r/1"), OvMqttSubscriptionStatus::doesNotExist);

  Inbox inbox(client);
  // The client does not subscribe again by itself, so its user has to do so after a reconnect.
  client.subscribe({"r/1"}, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return client.subscriptionStatus("r/1") == OvMqttSubscriptionStatus::active; }, 5000));
  Publisher publisher(broker);
  publisher.publish("r/1", "again");
  EXPECT_TRUE(QTest::qWaitFor([&] { return inbox.has("r/1"); }, 5000));
}

TEST_F(MqttTest, DisconnectEndsTheConnectionForGood) {
  OvMqtt client(optionsFor(broker));
  QSignalSpy disconnected(&client, &OvMqtt::disconnected);
  QSignalSpy connected(&client, &OvMqtt::connected);
  ASSERT_TRUE(connectNow(client));
  client.subscribe({"d/1"}, 0);
  client.disconnectFromBroker();
  // Counted without running the event loop: the signal is emitted before disconnectFromBroker
  // returns.
  EXPECT_EQ(disconnected.count(), 1);
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(client.subscriptionStatus("d/1"), OvMqttSubscriptionStatus::doesNotExist);
  client.disconnectFromBroker();  // a second time does nothing
  EXPECT_EQ(disconnected.count(), 1);

  // The same client connects again when asked.
  ASSERT_TRUE(connectNow(client));
  EXPECT_TRUE(QTest::qWaitFor([&] { return connected.count() == 2; }, 5000));
}

TEST_F(MqttTest, DestroyingAClientAtAnyMomentIsSafe) {
  Publisher publisher(broker);
  // Gone while connecting: the waiting coroutine still ends (a frame left suspended would
  // leak), with an error, and only after the destructor has returned.
  {
    // A raw pointer lets the test pick the exact moment of destruction.
    auto* client = new OvMqtt(optionsFor(broker));
    bool done = false;
    std::optional<OvMqttError> error;
    auto run = [&]() -> QCoro::Task<> {
      try {
        auto connecting = client->connectToBroker();
        co_await connecting;
      } catch (const OvMqttError& e) {
        error = e;
      }
      done = true;
    };
    // QCoro tasks start at once, so when run() returns the coroutine has already called
    // connectToBroker and is suspended on it. It does not touch client again after resuming.
    auto task = run();
    auto dropped = client->connectToBroker();  // a waiter nobody awaits
    delete client;
    // No events have run since the delete, so a true here would mean that the destructor itself
    // had resumed the coroutine.
    EXPECT_FALSE(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    ASSERT_TRUE(error);
    // No broker refused this attempt, so its error has no return code, as with an unreachable
    // broker.
    EXPECT_EQ(error->returnCode(), std::nullopt);
  }
  // Gone while messages pour in.
  {
    auto* client = new OvMqtt(optionsFor(broker));
    // Lives longer than the client, which is deleted before the end of this block, so the captured
    // inbox stays valid throughout.
    Inbox inbox(*client);
    ASSERT_TRUE(connectNow(*client));
    client->subscribe({"flood/#"}, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->subscriptionStatus("flood/#") == OvMqttSubscriptionStatus::active; },
        5000));
    // Publishing blocks this thread and runs no Qt events, so messages pile up. Deleting the
    // client right after the first batch leaves it little time to handle the rest.
    for (int i = 0; i < 200; ++i) publisher.publish("flood/1", QByteArray::number(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inbox.messages.isEmpty(); }, 5000));
    delete client;
  }
  // Nothing late reaches the dead clients, and a new connection is not disturbed by the
  // bytes still in flight to the old one.
  OvMqtt client(optionsFor(broker));
  Inbox inbox(client);
  ASSERT_TRUE(connectNow(client));
  // A topic of its own, so that leftovers of the flood cannot pass for this message.
  client.subscribe({"after"}, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return client.subscriptionStatus("after") == OvMqttSubscriptionStatus::active; },
      5000));
  publisher.publish("after", "1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return inbox.has("after"); }, 5000));
}
