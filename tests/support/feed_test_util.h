#pragma once
// Shared bits of the map feed tests: a loopback backend and a client on it.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>
#include <memory>

#include "data/api.h"
#include "fixture_server.h"

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    api = std::make_unique<OvApi>(server.baseUrl(),
                                  OvHttpTimeouts{std::chrono::seconds(5), std::chrono::seconds(5)});
  }

  template <typename T>
  T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
  }

  FixtureServer server;
  std::unique_ptr<OvApi> api;
};

// Counts change notifications while it lives.
struct NotifyCount {
  template <typename Feed>
  explicit NotifyCount(Feed& feed)
      : connection(QObject::connect(&feed, &Feed::changed, [this] { ++count; })) {}
  ~NotifyCount() { QObject::disconnect(connection); }
  NotifyCount(const NotifyCount&) = delete;
  NotifyCount& operator=(const NotifyCount&) = delete;
  QMetaObject::Connection connection;
  int count = 0;
};
