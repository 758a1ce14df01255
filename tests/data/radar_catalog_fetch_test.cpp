// Catalogue fetches asked for by an object that goes while the server is still silent.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "data/radar_catalog.h"

namespace {

QCoro::Task<void> catalogInto(QString base, QObject* requester,
                              std::optional<std::optional<RadarCatalog>>* out) {
  auto fetching = RadarCatalog::fetch(base, requester);
  *out = co_await std::move(fetching);
}

QCoro::Task<void> scansInto(QString base, QObject* requester,
                            std::optional<std::vector<RadarScanTime>>* out) {
  auto fetching = RadarCatalog::fetchScans(QStringLiteral("KTLX"), QStringLiteral("n0q"), base,
                                           requester);
  *out = co_await std::move(fetching);
}

}  // namespace

TEST(RadarCatalogFetch, ARequesterThatGoesEndsItsFetchAtOnceWithNoAnswer) {
  // Takes each connection and never answers: without the requester's end, both fetches
  // would wait out their 10 s time-out.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  std::vector<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = silent.nextPendingConnection()) held.push_back(socket);
  });
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());

  auto requester = std::make_unique<QObject>();
  std::optional<std::optional<RadarCatalog>> catalog;
  std::optional<std::vector<RadarScanTime>> scans;
  auto catalogTask = catalogInto(base, requester.get(), &catalog);
  auto scansTask = scansInto(base, requester.get(), &scans);
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 2; }, 5000));
  EXPECT_FALSE(catalog);
  EXPECT_FALSE(scans);

  requester.reset();
  // Ended inside the requester's end, not on a later turn of the loop.
  ASSERT_TRUE(catalog);
  EXPECT_FALSE(*catalog);
  ASSERT_TRUE(scans);
  EXPECT_TRUE(scans->empty());
}
