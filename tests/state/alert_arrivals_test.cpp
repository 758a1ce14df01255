/*
 * Checks how newly reported alerts become a queue of announcements. The first list loaded after
 * start() is taken as already known, and each later list is compared with what was seen before.
 * New warnings go ahead of waiting watches, but the entry at the head keeps its place. Most tests
 * feed whole lists through serve and read the ids back with queued, so leaving an alert out of a
 * list means that it has gone. The last two tests replace the fixture's object with one that also
 * consults the user's settings.
 */
#include "state/alert_arrivals.h"
#include "models/alert_catalogue.h"

#include <gtest/gtest.h>

#include <QTest>

#include "support/arrivals_fixture.h"
#include "core/prefs.h"
#include "data/settings.h"

namespace {

TEST_F(AlertArrivalsTest, TheFirstListIsKnownAndLaterWarningsAndWatchesQueueInRankOrder) {
  arrivals->start();
  EXPECT_FALSE(arrivals->primed()) << "nothing loaded yet";
  serve({alert(1, "W"), alert(2, "A")});
  EXPECT_TRUE(arrivals->primed());
  EXPECT_TRUE(arrivals->queue().empty());

  // Watches A and B, then warning C and watch D: [A, C, B, D].
  serve({alert(1, "W"), alert(2, "A"), alert(10, "A")});
  serve({alert(1, "W"), alert(2, "A"), alert(10, "A"), alert(11, "A")});
  EXPECT_EQ(queued(), (std::vector<long long>{10, 11}));
  serve({alert(1, "W"), alert(2, "A"), alert(10, "A"), alert(11, "A"), alert(12, "W"),
         alert(13, "A"), alert(14, "Y"), alert(15, "S")});
  // Warning 12 passes the waiting watch 11 but not the head 10, which may already be on screen.
  // Watch 13 joins at the end, and 14 and 15, with letters Y and S, are not queued.
  EXPECT_EQ(queued(), (std::vector<long long>{10, 12, 11, 13}));
  EXPECT_EQ(arrivals->current()->placeLabel, "Ames");
  // The head is not counted as waiting, so four entries give 3.
  EXPECT_EQ(arrivals->waiting(), 3);

  // Reported again: nothing new. Upgraded watch 2 to a warning: announced again.
  serve({alert(1, "W"), alert(2, "W"), alert(10, "A"), alert(11, "A"), alert(12, "W"),
         alert(13, "A")});
  // Alert 2 was known as a watch from the first list, so it is its new rank that makes it count as
  // new. It lines up behind warning 12, which came earlier, and ahead of the watches.
  EXPECT_EQ(queued(), (std::vector<long long>{10, 12, 2, 11, 13}));

  // Opened from outside the list: removed at once, head included, never queued again.
  arrivals->markOpened(10);
  arrivals->markOpened(13);
  EXPECT_EQ(queued(), (std::vector<long long>{12, 2, 11}));
  arrivals->dismiss();
  EXPECT_EQ(queued(), (std::vector<long long>{2, 11}));
}

TEST_F(AlertArrivalsTest, BurstOfFiftyQueuesWarningsAheadOfWatches) {
  arrivals->start();
  // The empty list uses up the first-list rule. Without it the whole burst would be taken as known
  // and nothing would be queued.
  serve({});
  std::vector<nlohmann::json> burst;
  // Multiples of 3 from 0 to 48 make 17 warnings, which must fill positions 0 to 16. The first
  // alert is itself a warning, so no watch can hold the head.
  for (int i = 0; i < 50; ++i) burst.push_back(alert(100 + i, i % 3 == 0 ? "W" : "A"));
  serve(burst);
  ASSERT_EQ(arrivals->queue().size(), 50u);
  for (size_t i = 0; i < 50; ++i)
    EXPECT_EQ(arrivals->queue()[i].alert.kind(), i < 17 ? AlertKind::warning : AlertKind::watch);
}

TEST_F(AlertArrivalsTest, GoneArrivalsLeaveExceptTheHeadWhichEnds) {
  arrivals->start();
  serve({});
  serve({alert(1, "A"), alert(2, "A"), alert(3, "A")});
  ASSERT_EQ(queued(), (std::vector<long long>{1, 2, 3}));
  // Alerts 1 and 2 are both gone. Alert 2 was waiting and simply leaves, while 1 is the head and
  // stays, marked as ended, until it is dismissed.
  serve({alert(3, "A")});
  EXPECT_EQ(queued(), (std::vector<long long>{1, 3}));
  EXPECT_TRUE(arrivals->hasEnded(arrivals->queue()[0]));
  arrivals->dismiss();
  EXPECT_TRUE(arrivals->ended().isEmpty() || !arrivals->hasEnded(arrivals->queue()[0]));
}

TEST_F(AlertArrivalsTest, KeysAreForgottenAfterTwelveHoursAway) {
  arrivals->start();
  serve({});
  serve({alert(1, "W")});
  arrivals->dismiss();
  // The absence starts here. Exactly 12 hours later the alert is still remembered, so the limit
  // itself counts as within it.
  serve({});
  clock.advance(std::chrono::hours(12));
  serve({alert(1, "W")});
  EXPECT_TRUE(arrivals->queue().empty()) << "back within 12 hours";
  // Its return renewed the memory, so a new absence starts here. After 12 hours and one second
  // another empty list is served, which gives the key a refresh in which to expire before the
  // alert comes back.
  serve({});
  clock.advance(std::chrono::hours(12) + std::chrono::seconds(1));
  serve({});
  serve({alert(1, "W")});
  EXPECT_EQ(queued(), (std::vector<long long>{1}));
}

TEST_F(AlertArrivalsTest, TheSettingsDecidePerPlaceAndARefusedKeyStaysUnannounced) {
  OvMemoryPrefs prefs;
  OvSettings settings(&prefs);
  QCoro::waitFor(settings.load());
  QCoro::waitFor(settings.setMode(1, OvLocationMode::advance));
  QCoro::waitFor(settings.setMode(2, OvLocationMode::off));
  // Place 3 keeps the default mode, basic: warnings only.
  places = {placeAt(1, "Ames"), placeAt(2, "Boone"), placeAt(3, "Cass")};
  // The fixture's own object is shut down before its replacement is attached to the same console.
  arrivals->dispose();
  arrivals = std::make_unique<AlertArrivals>(console.get(), &settings, clock);
  arrivals->start();
  ovRunTask(console->refresh());
  ASSERT_TRUE(arrivals->primed());

  backend.answer(1, nlohmann::json::array({alert(1, "A")}));
  backend.answer(2, nlohmann::json::array({alert(2, "W")}));
  backend.answer(3, nlohmann::json::array({alert(3, "A"), alert(4, "W")}));
  ovRunTask(console->refresh());
  // Place 1 is on advance, so its watch counts. Place 2 is off, and place 3 lets warning 4 through
  // but not watch 3. Both arrive in one refresh, so the warning takes the head.
  EXPECT_EQ(queued(), (std::vector<long long>{4, 1}));
  EXPECT_EQ(arrivals->queue()[0].placeLabel, "Cass");

  // Turning the place on later does not announce what it already saw.
  QCoro::waitFor(settings.setMode(2, OvLocationMode::advance));
  ovRunTask(console->refresh());
  EXPECT_EQ(queued(), (std::vector<long long>{4, 1}));
}

TEST_F(AlertArrivalsTest, AnAlertAtTwoPlacesIsSilencedOnlyWhereBothMuteIt) {
  OvMemoryPrefs prefs;
  OvSettings settings(&prefs);
  QCoro::waitFor(settings.load());
  places = {placeAt(1, "Ames"), placeAt(2, "Boone")};
  arrivals->dispose();
  arrivals = std::make_unique<AlertArrivals>(console.get(), &settings, clock);
  arrivals->start();
  ovRunTask(console->refresh());
  ASSERT_TRUE(arrivals->primed());
  // Tornado is the first type of the catalogue.
  QCoro::waitFor(settings.setTypeMutedAt(1, ovAlertTypes()[0], true));
  // The phenomena code ties the alert to the muted tornado type.
  nlohmann::json tornado = alert(7, "W");
  tornado["phenomena"] = "TO";
  backend.answer(1, nlohmann::json::array({tornado}));
  backend.answer(2, nlohmann::json::array({tornado}));
  ovRunTask(console->refresh());
  // Place 1 mutes the type but place 2 does not, so the alert is announced once, under the name of
  // the place that still wants it.
  EXPECT_EQ(queued(), (std::vector<long long>{7}));
  EXPECT_EQ(arrivals->queue()[0].placeLabel, "Boone");

  QCoro::waitFor(settings.setTypeMutedAt(2, ovAlertTypes()[0], true));
  nlohmann::json next = alert(8, "W");
  next["phenomena"] = "TO";
  backend.answer(1, nlohmann::json::array({tornado, next}));
  backend.answer(2, nlohmann::json::array({tornado, next}));
  ovRunTask(console->refresh());
  // Alert 8 is muted at both places and stays out. Alert 7 was queued before the second mute and
  // is not withdrawn by it.
  EXPECT_EQ(queued(), (std::vector<long long>{7}));
}

}  // namespace
