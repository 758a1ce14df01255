// The feeds read the fixture backend's recorded bodies as the app would see them.
#include "support/feed_test_util.h"
#include "fixture_folder.h"
#include "state/lsr_feed.h"
#include "state/station_feed.h"
#include "state/storm_feed.h"

namespace {

// Loads the recorded bodies into the fake server before the test, then drives the station, storm
// and report feeds in turn through the client inherited from FeedTest. Each feed is enabled before
// its load, and wait runs that load to its end, so the checks below it see parsed results.
class RecordedBackendTest : public FeedTest {
 protected:
  void SetUp() override {
    FeedTest::SetUp();
    // A count of zero fails here and the test body is not run, so a wrong data path does not show
    // up later as empty feeds.
    ASSERT_GT(
        loadFixtureFolder(
            server, QStringLiteral(ORVANTA_SOURCE_DIR) + "/tools/fixture-backend/data", nullptr),
        0);
  }
};

TEST_F(RecordedBackendTest, StationsStormsAndReports) {
  StationFeed stations(api.get(), false);
  stations.setEnabled(true);
  wait(stations.load({-80.6, 25.5, -79.9, 26.4}, 9));
  ASSERT_FALSE(stations.unreachable());
  // Stops the test before the index below could read past a short list.
  ASSERT_GE(stations.stations().size(), 5u);
  const OvStation& kfll = stations.stations()[0];
  EXPECT_EQ(kfll.label(), "Fort Lauderdale/Hollywood Intl");
  EXPECT_EQ(kfll.temperature, 22.8);
  EXPECT_EQ(stationCardinal(kfll.windDirection), "NNE");
  EXPECT_TRUE(kfll.raw->startsWith("KFLL 022353Z"));
  EXPECT_EQ(stations.temperatureUnit(), "C");

  StormFeed storms(api.get());
  storms.setEnabled(true);
  wait(storms.load({-96, 40.5, -94.5, 41.6}));
  ASSERT_EQ(storms.count(), 2);
  EXPECT_EQ(storms.alerted(), 1);
  EXPECT_EQ(storms.rotations(), 1);
  EXPECT_EQ(storms.ranked().front().tierName, "Tornado likely");
  EXPECT_EQ(storms.scan().forecastTracks.at(0).ticks.size(), 2u);
  // The recorded history is asked for by the id of the top-ranked storm, so this also ties the two
  // recordings together.
  const auto history = wait(api->stormHistory(storms.ranked().front().stormId, {}));
  ASSERT_TRUE(history);
  EXPECT_EQ(history->size(), 12u);

  LsrFeed reports(api.get());
  reports.setEnabled(true);
  wait(reports.load({-95, 41, -92, 44}));
  ASSERT_GT(reports.reports().size(), 50u);
  const OvLsrReport& first = reports.reports()[0];
  EXPECT_EQ(first.headline(), "HAIL 1 in estimated");
  EXPECT_EQ(first.place(), "1 NW Forest City Airpor · Hancock, IA");
  EXPECT_EQ(first.provenance(), "Emergency Mngr via DMX");
}

}  // namespace
