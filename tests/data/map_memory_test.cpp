// What the map memory readers accept from the preference store, and what the savers write.
#include "data/map_memory.h"

#include <gtest/gtest.h>

#include <map>

#include "core/prefs.h"
#include "support/run_task.h"

namespace {

// Puts values into an in-memory preference store, as raw JSON text or through the savers, then
// runs the load tasks to completion with ovRunTask and compares the results. SetUp installs the
// fixture's own store as the shared OvPrefs instance, which is how the static MapMemory calls
// reach it without being handed one. TearDown takes the pointer back before the store is
// destroyed. Keys stay in the store for the length of one test, so later steps build on earlier
// ones unless they overwrite or remove them.
struct MapMemoryTest : ::testing::Test {
  OvMemoryPrefs prefs;
  void SetUp() override { OvPrefs::setInstance(&prefs); }
  void TearDown() override { OvPrefs::setInstance(nullptr); }
  // The text goes in as stored JSON, so a string value needs its own quotes inside the C++
  // literal. Keys that are not named keep what they held.
  void plant(const std::map<QString, QString>& raw) {
    for (const auto& [key, text] : raw) prefs.setRaw(key, text);
  }
};

struct ViewCase {
  const char* name;
  std::map<QString, QString> raw;
  bool accepted;
};

// Both ends of each range belong to it: latitude -90 to 90, longitude -180 to 180, zoom 2 to 19.
// One missing, damaged or wrongly typed number refuses the whole view.
TEST_F(MapMemoryTest, ViewIsReadOnlyWhenAllThreeNumbersAreInRange) {
  const QString lat = "ov.map.lat", lon = "ov.map.lon", zoom = "ov.map.zoom";
  const ViewCase cases[] = {
      {"edges", {{lat, "90"}, {lon, "-180"}, {zoom, "2"}}, true},
      {"other edges", {{lat, "-90"}, {lon, "180"}, {zoom, "19"}}, true},
      {"fractional zoom", {{lat, "35.2"}, {lon, "-97.4"}, {zoom, "7.5"}}, true},
      {"latitude 90.5", {{lat, "90.5"}, {lon, "0"}, {zoom, "5"}}, false},
      {"longitude -180.1", {{lat, "0"}, {lon, "-180.1"}, {zoom, "5"}}, false},
      {"zoom 19.5", {{lat, "0"}, {lon, "0"}, {zoom, "19.5"}}, false},
      {"zoom 1.9", {{lat, "0"}, {lon, "0"}, {zoom, "1.9"}}, false},
      {"longitude missing", {{lat, "0"}, {zoom, "5"}}, false},
      {"latitude as text", {{lat, "\"35\""}, {lon, "0"}, {zoom, "5"}}, false},
      {"damaged zoom", {{lat, "0"}, {lon, "0"}, {zoom, "{"}}, false},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, "longitude missing" would find the longitude planted by the case before it and
    // be accepted.
    for (const QString& key : prefs.keys()) prefs.remove(key);
    plant(c.raw);
    const auto view = ovRunTask(MapMemory::loadView());
    ASSERT_EQ(view.has_value(), c.accepted);
    if (view) {
      EXPECT_EQ(view->center.latitude, prefs.getDouble(lat).value());
      EXPECT_EQ(view->center.longitude, prefs.getDouble(lon).value());
      EXPECT_EQ(view->zoom, prefs.getDouble(zoom).value());
    }
  }
}

// Matching is case-sensitive, and a form of the right shape still fails outside the known values:
// day3 passes, day4 does not.
TEST_F(MapMemoryTest, TextReadersAcceptOnlyTheirExactForms) {
  struct Case {
    const char* stored;  // compact JSON as the store keeps it
    bool rainAccepted;
    bool outlookAccepted;
  };
  const Case cases[] = {
      {R"("rain_1h")", true, false},    {R"("rain_24h")", true, false},
      {R"("RAIN_1H")", false, false},   {R"("rain_6h")", false, false},
      {R"("day1-otlk")", false, true},  {R"("day3-prob")", false, true},
      {R"("day4-otlk")", false, false}, {R"("day1-Otlk")", false, false},
      {R"("day1-")", false, false},     {"7", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The same text goes under both keys, which also shows that neither reader takes the other's
    // form.
    plant({{"ov.map.rain", c.stored}, {"ov.map.outlook", c.stored}});
    EXPECT_EQ(ovRunTask(MapMemory::loadRainWindow()).has_value(), c.rainAccepted);
    EXPECT_EQ(ovRunTask(MapMemory::loadOutlook()).has_value(), c.outlookAccepted);
  }
  prefs.remove("ov.map.rain");
  EXPECT_FALSE(ovRunTask(MapMemory::loadRainWindow()).has_value());
}

TEST_F(MapMemoryTest, WindStyleAndBarbSourceAreReadEachOnItsOwn) {
  // "streamlines" is no accepted style, and its failure must not take the valid barb source down
  // with it.
  plant({{"ov.map.wind.style", R"("streamlines")"}, {"ov.map.wind.barbs", R"("grid")"}});
  auto [style, source] = ovRunTask(MapMemory::loadWind());
  EXPECT_FALSE(style.has_value());
  EXPECT_EQ(source, BarbSource::grid);

  ovRunTask(MapMemory::saveWind(WindStyle::barbs, BarbSource::stations));
  EXPECT_EQ(prefs.getString("ov.map.wind.style"), QString("barbs"));
  EXPECT_EQ(prefs.getString("ov.map.wind.barbs"), QString("stations"));
  std::tie(style, source) = ovRunTask(MapMemory::loadWind());
  EXPECT_EQ(style, WindStyle::barbs);
  EXPECT_EQ(source, BarbSource::stations);
}

// The saved kinds decide whether a filter exists at all. The list of hidden types alone gives
// none.
TEST_F(MapMemoryTest, AlertFilterIsAbsentUntilItsKindsWereSaved) {
  plant({{"ov.map.alertTypesOff", R"(["tornado_warning"])"}});
  EXPECT_FALSE(ovRunTask(MapMemory::loadAlertTypes()).has_value());

  plant({{"ov.map.alertKinds", "[]"}});
  auto filter = ovRunTask(MapMemory::loadAlertTypes());
  ASSERT_TRUE(filter.has_value());
  EXPECT_TRUE(filter->kinds.isEmpty());  // no kind shown, unlike "never saved"
  EXPECT_EQ(filter->hidden, QStringList{"tornado_warning"});

  // A missing hidden list reads as empty, while missing kinds read as no filter.
  prefs.remove("ov.map.alertTypesOff");
  filter = ovRunTask(MapMemory::loadAlertTypes());
  ASSERT_TRUE(filter.has_value());
  EXPECT_TRUE(filter->hidden.isEmpty());

  // The first list becomes the hidden types and the second the kinds.
  ovRunTask(MapMemory::saveAlertTypes({"a", "b"}, {"warning", "watch"}));
  filter = ovRunTask(MapMemory::loadAlertTypes());
  ASSERT_TRUE(filter.has_value());
  EXPECT_EQ(filter->kinds, (QStringList{"warning", "watch"}));
  EXPECT_EQ(filter->hidden, (QStringList{"a", "b"}));
}

TEST_F(MapMemoryTest, SavedViewAndLayersReadBack) {
  // These numbers have exact binary forms, so plain equality holds after the trip through text.
  ovRunTask(MapMemory::saveView({35.25, -97.5}, 8.5));
  const auto view = ovRunTask(MapMemory::loadView());
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->center, (LatLng{35.25, -97.5}));
  EXPECT_EQ(view->zoom, 8.5);

  EXPECT_FALSE(ovRunTask(MapMemory::loadLayers()).has_value());
  ovRunTask(MapMemory::saveLayers({"radar", "borders", "wind"}));
  EXPECT_EQ(ovRunTask(MapMemory::loadLayers()), (QStringList{"radar", "borders", "wind"}));
  // A repeated layer is kept at its first place, and the order of the rest is unchanged.
  plant({{"ov.map.layers", R"(["radar","radar","lsr"])"}});
  EXPECT_EQ(ovRunTask(MapMemory::loadLayers()), (QStringList{"radar", "lsr"}));
}

TEST_F(MapMemoryTest, ARefusedWriteReachesTheCaller) {
  prefs.setFailWrites(true);
  bool threw = false;
  // The exception surfaces at the co_await, so it is caught inside the coroutine. The captures
  // live in the lambda object, which is why it has a name and outlives the task.
  auto attempt = [&]() -> QCoro::Task<> {
    try {
      co_await MapMemory::saveRainWindow("rain_1h");
    } catch (const std::exception&) {
      threw = true;
    }
  };
  ovRunTask(attempt());
  EXPECT_TRUE(threw);
}

}  // namespace
