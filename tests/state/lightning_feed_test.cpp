// The lightning feed against the aedes broker on loopback: topics that follow the box,
// flashes taken, de-duplicated, capped and swept, and the connection's state and error.
#include "state/lightning_feed.h"

#include <gtest/gtest.h>

#include <QTest>

#include "core/endpoints.h"
#include "core/mqtt.h"
#include "core/mqtt_client_id.h"
#include "support/fake_clock.h"
#include "support/lightning_broker.h"
#include "support/test_broker.h"
#include "support/test_publisher.h"

using namespace std::chrono_literals;

namespace {

// Norman, Oklahoma and a little around it.
const GeoBounds kBox{-97.6, 35.1, -97.3, 35.3};
const GeoBounds kOtherBox{-90.2, 38.5, -90.0, 38.7};

QStringList coverTopics(const GeoBounds& box) { return lightningCoverTopics(box); }

class LightningFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
    endpoint.emplace(broker);
  }

  // Switched on for kBox, connected and subscribed to the whole cover.
  void startOn(LightningFeed& feed) {
    feed.setEnabled(true);
    feed.setBounds(kBox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.connected(); }, 20000));
    clock.advance(LightningFeed::kDebounce);
    waitSubscribed(feed);
  }
  void waitSubscribed(LightningFeed& feed) { ASSERT_TRUE(waitLightningSubscribed(feed)); }
  // Publishes and waits until the feed holds `count` flashes.
  void deliver(LightningFeed& feed, const QByteArray& payload, int count,
               const QString& topic = {}) {
    OvTestPublisher publisher(broker);
    publisher.publish(topic.isEmpty() ? topicUnder(feed.topics().constFirst()) : topic, payload);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.flashCount() == count; }, 5000))
        << feed.flashCount();
  }

  OvTestBroker broker;
  std::optional<OvBrokerEndpoint> endpoint;
  OvFakeClock clock;
};

TEST_F(LightningFeedTest, FollowsTheBoxAndTakesEachFlashOnce) {
  LightningFeed feed(600, 600s, clock);
  int notified = 0;
  feed.addListener(&feed, [&] { ++notified; });
  feed.setEnabled(true);
  feed.setEnabled(true);
  EXPECT_EQ(notified, 1);
  OvMqtt* first = feed.client();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->options().clientId.startsWith("orvanta-app-"));
  EXPECT_EQ(first->options().serverUri,
            QStringLiteral("ws://127.0.0.1:%1/mqtt").arg(broker.port()));
  EXPECT_EQ(first->options().mqttVersion, 3);
  feed.setBounds(kBox);
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.connected(); }, 20000));
  EXPECT_EQ(feed.client(), first);  // switched on twice, connected once
  clock.advance(LightningFeed::kDebounce);
  waitSubscribed(feed);
  EXPECT_EQ(feed.topics(), coverTopics(kBox));
  EXPECT_FALSE(feed.error());

  const OvInstant now = clock.now();
  const QByteArray norman = flashAt(now - 10s, 35.2, -97.4);
  QList<QByteArray> flashes{
      norman,
      norman,                                                        // twice in one message
      R"({"t":"2024-05-01T11:59:00+00:00","lat":35,"lon":-97.25})",  // whole numbers stay so
      R"({"t":"yesterday","lat":35.2,"lon":-97.4})",
      R"({"lat":35.2,"lon":-97.4})",
      R"({"t":"2024-05-01T11:59:00Z","lat":"35.2","lon":-97.4})",
      R"({"t":"2024-05-01T11:59:00Z","lat":90.5,"lon":-97.4})",  // off the globe
      R"({"t":"2024-05-01T11:59:00Z","lat":35.2,"lon":-180.01})",
      flashAt(now - 5s, 35.21, -97.41, R"(,"energy_j":2e-12)"),
      "7",
  };
  notified = 0;
  deliver(feed, flashBatch(flashes), 3);
  EXPECT_EQ(notified, 1);
  const std::vector<OvFlash>& held = feed.flashes();
  EXPECT_EQ(held[0].key, ovIso8601Utc(now - 10s) + ":35.2:-97.4");
  EXPECT_EQ(held[0].position, (LatLng{35.2, -97.4}));
  EXPECT_EQ(held[0].receivedAt, now);
  EXPECT_FALSE(held[0].energyJ);
  EXPECT_EQ(held[0].sizePx(), 14);
  EXPECT_EQ(held[1].key, "2024-05-01T11:59:00+00:00:35:-97.25");
  EXPECT_EQ(held[1].time, OvInstant(std::chrono::seconds(1714564740)));
  EXPECT_EQ(held[2].energyJ, 2e-12);
  EXPECT_EQ(held[2].sizePx(), 26);

  // A flash already held, a status topic, damaged payloads and a topic outside the cover
  // add nothing; the marker flash that follows them shows they were all handled.
  OvTestPublisher publisher(broker);
  publisher.publish(topicUnder(feed.topics().constFirst(), "status"),
                    flashBatch({flashAt(now, 1, 1)}));
  publisher.publish(topicUnder(feed.topics().constFirst()), flashBatch({norman}));
  publisher.publish(topicUnder(feed.topics().constFirst()), "\xff\xfe{");
  publisher.publish(topicUnder(feed.topics().constFirst()), R"({"flashes":{}})");
  // 100,000 levels of nesting would overflow the parser's stack; a list as the
  // time is no time.
  publisher.publish(topicUnder(feed.topics().constFirst()),
                    R"({"flashes":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}");
  publisher.publish(topicUnder(feed.topics().constFirst()),
                    R"({"flashes":[{"t":[[["2024-05-01T12:00:00Z"]]],"lat":4,"lon":4}]})");
  publisher.publish("orvanta/glm/v1/z/x", flashBatch({flashAt(now, 2, 2)}));
  publisher.publish(topicUnder(feed.topics().constLast()), flashBatch({flashAt(now, 3, 3)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.flashCount() == 4; }, 5000));
  QTest::qWait(100);  // nothing else trickles in late
  EXPECT_EQ(feed.flashCount(), 4);
  EXPECT_EQ(feed.flashes().back().position, (LatLng{3, 3}));

  // Off empties the flashes and the topics and keeps the box; off again does nothing.
  notified = 0;
  feed.setEnabled(false);
  feed.setEnabled(false);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(feed.flashCount(), 0);
  EXPECT_TRUE(feed.topics().isEmpty());
  EXPECT_FALSE(feed.connected());
  EXPECT_FALSE(feed.error());
  ASSERT_TRUE(feed.bounds());
  EXPECT_EQ(feed.bounds()->west, kBox.west);
}

TEST_F(LightningFeedTest, BoxMovesAreCoalescedAndOnlyTheDifferenceIsSent) {
  LightningFeed feed(600, 600s, clock);
  startOn(feed);
  int notified = 0;
  feed.addListener(&feed, [&] { ++notified; });
  const QStringList before = feed.topics();

  feed.setBounds(kOtherBox);
  clock.advance(200ms);
  feed.setBounds(kBox);
  clock.advance(200ms);
  feed.setBounds(kOtherBox);
  clock.advance(499ms);
  EXPECT_EQ(notified, 0);
  clock.advance(1ms);
  EXPECT_EQ(notified, 1);  // one resubscribe for three moves
  EXPECT_EQ(feed.topics(), coverTopics(kOtherBox));
  for (const QString& topic : before) {
    if (!feed.topics().contains(topic)) {
      EXPECT_EQ(feed.client()->subscriptionStatus(topic), OvMqttSubscriptionStatus::doesNotExist);
    }
  }
  waitSubscribed(feed);

  // The same cover again: nothing changes at the broker, the listeners still hear of it.
  feed.setBounds(kOtherBox);
  clock.advance(LightningFeed::kDebounce);
  EXPECT_EQ(notified, 2);
  for (const QString& topic : feed.topics())
    EXPECT_EQ(feed.client()->subscriptionStatus(topic), OvMqttSubscriptionStatus::active);
  deliver(feed, flashBatch({flashAt(clock.now(), 38.6, -90.1)}), 1);
}

TEST_F(LightningFeedTest, TheCapKeepsTheNewestAndTheSweepDropsTheOld) {
  LightningFeed feed(600, 600s, clock);
  startOn(feed);
  const OvInstant now = clock.now();
  QList<QByteArray> first;
  for (int i = 0; i < 600; ++i)
    first << flashAt(now - std::chrono::seconds(100 + i), 35, -97 - i * 1e-3);
  deliver(feed, flashBatch(first), 600);
  EXPECT_TRUE(feed.capped());

  // Five more: two newer than all, three older than all. The five oldest overall go.
  QList<QByteArray> more{flashAt(now - 1s, 36, -97), flashAt(now - 2s, 36, -98),
                         flashAt(now - 9000s, 36, -99), flashAt(now - 9001s, 36, -100),
                         flashAt(now - 9002s, 36, -101)};
  OvTestPublisher publisher(broker);
  publisher.publish(topicUnder(feed.topics().constFirst()), flashBatch(more));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return feed.flashes().back().position == LatLng{36, -98};
      },
      5000));
  ASSERT_EQ(feed.flashCount(), 600);
  EXPECT_TRUE(feed.capped());
  OvInstant oldest = now;
  for (const OvFlash& flash : feed.flashes()) oldest = std::min(oldest, flash.time);
  EXPECT_EQ(oldest, now - 697s);  // 698 and 699 s old are gone, and the three ancient ones
  EXPECT_EQ(feed.flashes()[0].time, now - 100s);  // arrival order kept

  // The sweep runs every 5 s from the switching on: the first at now + 4.5 s takes the
  // flashes older than 595.5 s (596 to 697 s old), the next those older than 590.5 s.
  int notified = 0;
  feed.addListener(&feed, [&] { ++notified; });
  clock.advance(LightningFeed::kSweepEvery);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(feed.flashCount(), 600 - 102);
  EXPECT_FALSE(feed.capped());
  clock.advance(LightningFeed::kSweepEvery);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(feed.flashCount(), 600 - 102 - 5);
  clock.advance(LightningFeed::kSweepEvery);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(feed.flashCount(), 600 - 102 - 10);
}

TEST_F(LightningFeedTest, AFlashOlderThanTheTtlComesAndGoesAtTheNextSweep) {
  LightningFeed feed(4000, 3660s, clock);
  startOn(feed);
  // The next sweep runs 4.5 s from now; only a flash more than the ttl old then goes.
  const OvInstant sweep = clock.now() + 4500ms;
  deliver(
      feed,
      flashBatch({flashAt(clock.now() - 3661s, 35.2, -97.4), flashAt(sweep - 3660s, 35.2, -97.5),
                  flashAt(sweep - 3660s - 1us, 35.2, -97.6)}),
      3);
  clock.advance(LightningFeed::kSweepEvery);
  ASSERT_EQ(feed.flashCount(), 1);
  EXPECT_EQ(feed.flashes()[0].position, (LatLng{35.2, -97.5}));
}

TEST_F(LightningFeedTest, ADroppedConnectionReconnectsAndResubscribesKeepingTheFlashes) {
  LightningFeed feed(600, 600s, clock);
  startOn(feed);
  deliver(feed, flashBatch({flashAt(clock.now(), 35.2, -97.4)}), 1);
  ASSERT_TRUE(broker.restart());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !feed.connected(); }, 10000));
  EXPECT_FALSE(feed.error());  // reconnecting, not failed
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.connected(); }, 20000));
  waitSubscribed(feed);
  EXPECT_EQ(feed.topics(), coverTopics(kBox));
  EXPECT_EQ(feed.flashCount(), 1);
  deliver(feed, flashBatch({flashAt(clock.now(), 35.21, -97.41)}), 2);
}

TEST_F(LightningFeedTest, ARefusedOrFailedConnectionSaysWhy) {
  OvTestBroker refusing({"--refuse-prefix", "orvanta-app-"});
  ASSERT_TRUE(refusing.start()) << refusing.errors().toStdString();
  OvEndpoints endpoints = OvEndpoints::current();
  endpoints.mqtt = QStringLiteral("ws://127.0.0.1:%1").arg(refusing.port());
  OvEndpoints::setCurrent(endpoints);

  LightningFeed feed(600, 600s, clock);
  int notified = 0;
  feed.addListener(&feed, [&] { ++notified; });
  feed.setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.error().has_value(); }, 20000));
  EXPECT_EQ(*feed.error(), "the broker refused this account");
  EXPECT_EQ(notified, 2);
  EXPECT_FALSE(feed.connected());
  // The sweep keeps running while the connection fails, and notifies with nothing to drop;
  // the refusal is tried again on the way (2 s after it) and refused again, with the same
  // text all along.
  OvMqtt* client = feed.client();
  clock.advance(LightningFeed::kSweepEvery);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(*feed.error(), "the broker refused this account");
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.failures() == 2; }, 20000));
  EXPECT_EQ(notified, 4);
  EXPECT_EQ(*feed.error(), "the broker refused this account");
  EXPECT_EQ(feed.client(), client);

  feed.setEnabled(false);
  EXPECT_FALSE(feed.error());

  // Nothing listens there any more: the failure's own description.
  refusing.stop();
  feed.setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.error().has_value(); }, 20000));
  EXPECT_FALSE(feed.error()->isEmpty());
  EXPECT_NE(*feed.error(), "the broker refused this account");
}

// Nothing listens on the broker's port at the first attempt: the feed tries again on the same
// client 2 s later, then 4, 8 ... at most 60 s, reporting the failure all the while; once the
// broker is up, the next attempt connects and subscribes the box with no switching. Switched
// off during a wait, it tries no more.
TEST_F(LightningFeedTest, AFailedFirstConnectionIsTriedAgainUntilTheBrokerIsUp) {
  const quint16 port = broker.port();
  broker.stop();
  LightningFeed feed(600, 600s, clock);
  feed.setEnabled(true);
  feed.setBounds(kBox);
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.failures() == 1; }, 20000));
  OvMqtt* client = feed.client();
  ASSERT_NE(client, nullptr);
  const QString error = feed.error().value_or(QString());
  EXPECT_FALSE(error.isEmpty());

  // Each wait: nothing at its last millisecond, an attempt at its end, the error set
  // throughout.
  const auto attemptAfter = [&](std::chrono::milliseconds wait, bool fails) {
    clock.advance(wait - 1ms);
    EXPECT_EQ(client->state(), OvMqtt::State::disconnected);
    EXPECT_EQ(feed.error(), error);
    const int before = feed.failures();
    clock.advance(1ms);
    EXPECT_EQ(client->state(), OvMqtt::State::connecting);
    EXPECT_EQ(feed.error(), error);
    EXPECT_EQ(feed.client(), client);
    if (fails) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return feed.failures() == before + 1; }, 20000));
    }
  };
  for (const auto wait : {2s, 4s, 8s, 16s, 32s, 60s, 60s}) {
    SCOPED_TRACE(wait.count());
    attemptAfter(wait, true);
  }
  ASSERT_TRUE(broker.start(port)) << broker.errors().toStdString();
  attemptAfter(60s, false);
  ASSERT_TRUE(waitLightningSubscribed(feed));
  EXPECT_EQ(feed.topics(), coverTopics(kBox));
  EXPECT_FALSE(feed.error());
  EXPECT_EQ(feed.failures(), 0);
  deliver(feed, flashBatch({flashAt(clock.now(), 35.2, -97.4)}), 1);

  // Down again at the start: off during the wait, nothing is left to fire.
  broker.stop();
  feed.setEnabled(false);
  feed.setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.failures() == 1; }, 20000));
  client = feed.client();
  feed.setEnabled(false);
  EXPECT_EQ(clock.activeTimerCount(), 0);
  EXPECT_FALSE(feed.client());
  EXPECT_FALSE(feed.error());
}

TEST(LightningFeedParts, RefusalTextsAndSymbolSizes) {
  EXPECT_EQ(LightningFeed::reasonFor(1), "the broker rejected the protocol version");
  EXPECT_EQ(LightningFeed::reasonFor(2), "the broker rejected the client id");
  EXPECT_EQ(LightningFeed::reasonFor(3), "the broker is unavailable");
  EXPECT_EQ(LightningFeed::reasonFor(4), "the broker rejected the credentials");
  EXPECT_EQ(LightningFeed::reasonFor(5), "the broker refused this account");
  EXPECT_FALSE(LightningFeed::reasonFor(6));
  EXPECT_FALSE(LightningFeed::reasonFor(std::nullopt));

  const std::pair<std::optional<double>, double> sizes[] = {
      {std::nullopt, 14}, {0.0, 14},   {-1e-13, 14}, {1e-16, 11},
      {2e-15, 11},        {2e-12, 26}, {1.0, 26},    {2e-15 * std::pow(1000.0, 0.5), 18.5}};
  for (const auto& [energy, size] : sizes) {
    OvFlash flash;
    flash.energyJ = energy;
    EXPECT_NEAR(flash.sizePx(), size, 1e-9) << energy.value_or(-1);
  }
}

}  // namespace
