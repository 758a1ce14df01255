/*
 * Checks the filter that decides which alerts are shown, from two stored choices: the kinds
 * switched on and the hazard types switched off. An alert has to pass both. Changes take effect in
 * memory at once and are written to the preferences in the background, so tests wait for the write
 * before reading the store. A new filter starts with everything shown and takes up stored choices
 * only when restore is run. The fixture installs in-memory preferences as the shared instance
 * around each test.
 */
#include "state/alert_type_filter.h"

#include <gtest/gtest.h>

#include <QTest>

#include "core/prefs.h"
#include "support/run_task.h"

namespace {

class AlertTypeFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { OvPrefs::setInstance(&prefs); }
  // The shared instance is a plain pointer to this fixture's member, so it is cleared before the
  // member is destroyed.
  void TearDown() override { OvPrefs::setInstance(nullptr); }

  static OvAlert alert(const char* event, const char* significance, const char* phenomena = "") {
    OvAlert a;
    a.event = QString::fromUtf8(event);
    // An empty argument leaves the field untouched, so an alert without a letter differs from one
    // whose letter is an empty string.
    if (*significance) a.significance = QString::fromUtf8(significance);
    if (*phenomena) a.phenomena = QString::fromUtf8(phenomena);
    return a;
  }
  // Waits for the write a change starts.
  void waitForWrite(const QStringList& kinds) {
    // A missing key does not equal an empty list, so waiting for {} succeeds only once an empty
    // list has really been stored.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return prefs.getStringList(QStringLiteral("ov.map.alertKinds")) == kinds; }));
  }

  OvMemoryPrefs prefs;
};

TEST_F(AlertTypeFilterTest, ANewInstallShowsEverything) {
  AlertTypeFilter filter;
  ovRunTask(filter.restore());
  EXPECT_TRUE(filter.wide());
  EXPECT_EQ(filter.summary(), "Every alert type");
  EXPECT_EQ(filter.shownTypes(), 73);
  EXPECT_TRUE(filter.matches(alert("Tornado Warning", "W", "TO")));
  EXPECT_TRUE(prefs.keys().isEmpty()) << "restore writes nothing";
}

TEST_F(AlertTypeFilterTest, RestoreDropsUnknownNamesAndKeys) {
  prefs.setStringList(QStringLiteral("ov.map.alertKinds"), {"watch", "storm"});
  prefs.setStringList(QStringLiteral("ov.map.alertTypesOff"), {"tornado", "nonsense"});
  AlertTypeFilter filter;
  int notified = 0;
  filter.addListener(&filter, [&] { ++notified; });
  ovRunTask(filter.restore());
  // Kinds and hidden types are restored together, so listeners hear of it once.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(filter.kinds(), std::vector<AlertKind>{AlertKind::watch});
  EXPECT_EQ(filter.hidden(), QStringList{"tornado"});
  EXPECT_EQ(filter.summary(), "Watches, 72 of 73 types");
  // The kind fits but the type is hidden. The Flood Watch passes both tests, and the Flood Warning
  // fails on its kind.
  EXPECT_FALSE(filter.matches(alert("Tornado Watch", "A", "TO")));
  EXPECT_TRUE(filter.matches(alert("Flood Watch", "A", "FA")));
  EXPECT_FALSE(filter.matches(alert("Flood Warning", "W", "FL")));
  EXPECT_EQ(prefs.getStringList(QStringLiteral("ov.map.alertTypesOff")).value_or(QStringList()),
            (QStringList{"tornado", "nonsense"}))
      << "nothing written back";

  // A disposed filter is left alone.
  AlertTypeFilter late;
  // The stored choices would narrow this filter if they were applied, so wide() staying true shows
  // that restore did nothing after dispose.
  late.dispose();
  ovRunTask(late.restore());
  EXPECT_TRUE(late.wide());
}

TEST_F(AlertTypeFilterTest, ChangesAreStoredAndSummarised) {
  AlertTypeFilter filter;
  filter.setKinds({AlertKind::watch, AlertKind::warning});
  waitForWrite({"watch", "warning"});
  EXPECT_EQ(filter.summary(), "Warnings and watches") << "rank order, not set order";
  EXPECT_FALSE(filter.onlyKind(AlertKind::warning));

  filter.toggleKind(AlertKind::watch);
  EXPECT_TRUE(filter.onlyKind(AlertKind::warning));
  filter.setHazards({"tornado"}, false);
  EXPECT_EQ(filter.summary(), "Warnings, 72 of 73 types");
  waitForWrite({"warning"});
  EXPECT_EQ(prefs.getStringList(QStringLiteral("ov.map.alertTypesOff")).value_or(QStringList()),
            QStringList{"tornado"});

  // Reset brings back all kinds and types, so the three types hidden next leave 70 of 73.
  filter.reset();
  filter.setHazards({"tornado", "severe-thunderstorm", "flash-flood"}, false);
  EXPECT_EQ(filter.summary(), "70 of 73 types");
  filter.setHazards({"severe-thunderstorm"}, true);
  // Showing one type again removes that key and keeps the order of the others.
  EXPECT_EQ(filter.hidden(), (QStringList{"tornado", "flash-flood"}));

  // Stored choices come back in a new filter.
  waitForWrite({"warning", "watch", "advisory", "statement"});
  AlertTypeFilter again;
  ovRunTask(again.restore());
  EXPECT_EQ(again.hidden(), filter.hidden());
  EXPECT_EQ(again.kinds(), filter.kinds());

  // Every kind off: nothing matches. An empty list is stored as such.
  for (AlertKind kind : AlertTypeFilter::kAllKinds) filter.toggleKind(kind);
  EXPECT_EQ(filter.summary(), "No warning, watch, advisory or statement selected");
  EXPECT_FALSE(filter.matches(alert("Tornado Warning", "W", "TO")));
  EXPECT_FALSE(filter.matches(alert("Special Weather Statement", "S")));
  waitForWrite({});
  EXPECT_TRUE(prefs.contains(QStringLiteral("ov.map.alertKinds")));
}

TEST_F(AlertTypeFilterTest, TheEventNamesTheKindWithoutALetter) {
  AlertTypeFilter filter;
  filter.setKinds({AlertKind::warning});
  // With no letter, kind() falls back to statement, which the filter would hide here. The filter
  // therefore takes the kind from the event's wording, and it reads both the letter and the event
  // without regard to case.
  const OvAlert bare = alert("Extreme Wind Warning", "");
  EXPECT_EQ(bare.kind(), AlertKind::statement) << "the console's strict rule";
  EXPECT_TRUE(filter.matches(bare));
  EXPECT_TRUE(filter.matches(alert("tornado warning", "w")));
  // Reading the wording does not let everything through: a statement without a letter is still a
  // statement.
  EXPECT_FALSE(filter.matches(alert("Special Weather Statement", "")));
}

}  // namespace
