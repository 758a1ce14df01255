// The recorded world's lightning: the broker's Norman scenario reaches the real lightning
// feed once a second, every flash inside the feed's cover and freshly stamped.
#include <gtest/gtest.h>

#include <QSet>
#include <QTest>
#include <set>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/geo.h"
#include "state/lightning_feed.h"
#include "support/lightning_broker.h"
#include "support/test_broker.h"

using namespace std::chrono_literals;

namespace {

// About 40 miles on a side around Norman, Oklahoma (35.22, -97.44).
const GeoBounds kNorman{-97.795, 34.93, -97.085, 35.51};

TEST(WorldLightning, TheNormanScenarioArrivesEverySecondInsideTheCover) {
  OvTestBroker broker;
  broker.withFlashes(QStringLiteral("norman")).withLog();
  ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
  const OvBrokerEndpoint endpoint(broker);

  LightningFeed feed;
  feed.setEnabled(true);
  feed.setBounds(kNorman);
  ASSERT_TRUE(waitLightningSubscribed(feed));
  // The broker's log shows what the app asked for.
  EXPECT_TRUE(broker.errors().contains(QStringLiteral("connect orvanta-app-")));
  EXPECT_TRUE(broker.errors().contains(QStringLiteral(" ") + feed.topics().constFirst() +
                                       QStringLiteral(" qos 0")));

  // Four batches of the scenario or more, taken as they come.
  const int before = feed.flashCount();
  std::vector<OvInstant> arrivals;
  feed.addListener(&feed, [&] { arrivals.push_back(OvClock::system().now()); });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return arrivals.size() >= 4 && int(feed.flashes().size()) > before + 8; }, 20000))
      << "too few flashes for six storms: " << feed.flashes().size() - before;
  const auto& flashes = feed.flashes();

  const auto cells = geohashCoverAdaptive(kNorman);
  const std::set<std::string> cover(cells.begin(), cells.end());
  const int precision = int(cells.front().size());
  for (const OvFlash& f : flashes) {
    EXPECT_TRUE(cover.count(geohashEncode(precision, f.position.latitude, f.position.longitude)))
        << f.key.toStdString();
    EXPECT_LE(f.receivedAt - f.time, 3s) << f.key.toStdString();
    EXPECT_GE(f.receivedAt - f.time, 400ms) << f.key.toStdString();
    ASSERT_TRUE(f.energyJ);
  }
  // Every second brings some: no gap between arrivals is much longer than one tick.
  for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_LT(arrivals[i] - arrivals[i - 1], 2s);
  EXPECT_LT(OvClock::system().now() - arrivals.back(), 2s);

  feed.dispose();
}

}  // namespace
