#pragma once
// Waiting on a lightning feed that talks to the test broker.

#include <QString>
#include <QStringList>
#include <QTest>
#include <string>

#include "core/geo.h"
#include "state/lightning_feed.h"

// The topics a feed subscribes for `box`, in its order.
inline QStringList lightningCoverTopics(const GeoBounds& box) {
  QStringList out;
  for (const std::string& cell : geohashCoverAdaptive(box))
    out << QString::fromStdString(glmTopicFor(cell));
  return out;
}

// Until the feed is connected and the broker has acknowledged every topic it holds.
[[nodiscard]] inline bool waitLightningSubscribed(const LightningFeed& feed, int timeoutMs = 20000) {
  return QTest::qWaitFor(
      [&] {
        if (!feed.client() || feed.topics().isEmpty()) return false;
        for (const QString& topic : feed.topics())
          if (feed.client()->subscriptionStatus(topic) != OvMqttSubscriptionStatus::active)
            return false;
        return true;
      },
      timeoutMs);
}
