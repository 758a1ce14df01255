/*
 * Checks how the alerts console merges the answers of several places, keeps or drops them on
 * failure, remembers alerts that left, and handles selection, scope and timers. A test sets one
 * answer per place id on the backend, runs refresh() to its end, then reads the merged feed, the
 * ranked list and the flags. Time comes from a fake clock that the tests advance, while answers
 * come through the real event loop, so a test that does not run a task to its end waits with
 * qWaitFor. Only the timer test starts the console; elsewhere a refresh comes from an explicit
 * call or the places signal.
 */
#include "state/alerts_console.h"

#include <gtest/gtest.h>

#include <QTest>

#include "support/alerts_support.h"
#include "support/run_task.h"

namespace {

// Keeps the order of the list, so comparing the result checks the ranking or merge order as well
// as which alerts are there.
std::vector<long long> idsOf(const std::vector<ScopedAlert>& list) {
  std::vector<long long> out;
  for (const auto& s : list) out.push_back(s.alert.id);
  return out;
}

// The console gets a function for the places, so it sees what `places` holds at the time it asks.
// Assigning the member does not announce a change; emitting placesChanged.changed() does. The
// loaded check is fixed to true and the load ends at once, so no test waits for a store.
class AlertsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alerts = recordedAlerts(clock.now());
    console = std::make_unique<AlertsConsole>(
        nullptr, &placesChanged, [this] { return places; }, [] { return true; },
        []() -> QCoro::Task<void> { co_return; }, clock);
  }
  void TearDown() override { console->dispose(); }

  // Ids of the recorded list: tornado warning, severe thunderstorm warning, flood watch,
  // tornado watch, flood warning.
  long long id(int i) const { return alerts[i]["id"].get<long long>(); }
  // Starting from an explicit array makes pick({}) serialize as [] and not as null; tests use it
  // for a place that answers without alerts.
  nlohmann::json pick(std::initializer_list<int> which) const {
    nlohmann::json out = nlohmann::json::array();
    for (int i : which) out.push_back(alerts[i]);
    return out;
  }
  void setPlaces(std::vector<OvAlertPlace> p) { places = std::move(p); }

  OvFakeClock clock;
  AlertsBackend backend;
  nlohmann::json alerts;
  OvNotifier placesChanged;
  std::vector<OvAlertPlace> places{placeAt(1, "Ames"), placeAt(2, "Boone")};
  // Declared last so that it is destroyed first: it was given the address of placesChanged and a
  // function that reads places.
  std::unique_ptr<AlertsConsole> console;
};

TEST_F(AlertsConsoleTest, MergesByIdInPlaceOrderAndFailureKeepsTheOldList) {
  // Alert 3 is in both answers. Its second copy is dropped, which leaves 1, 2, 3, 4, 0, with the
  // shared alert at index 2 of the feed.
  backend.answer(1, pick({1, 2, 3}));
  backend.answer(2, pick({3, 4, 0}));
  ovRunTask(console->refresh());

  EXPECT_TRUE(console->loaded());
  EXPECT_FALSE(console->stale());
  EXPECT_EQ(idsOf(console->feed()), (std::vector<long long>{id(1), id(2), id(3), id(4), id(0)}));
  EXPECT_EQ(console->feed()[2].place->id, 1) << "the first place in the user's order owns it";
  EXPECT_EQ(console->feed()[3].place->id, 2);
  // The watch both places returned is in force at both.
  EXPECT_EQ(console->countForScope(2), 3);
  // Ranked: warnings (three) ahead of watches (two).
  const auto ranked = console->all();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ranked[i].alert.kind(), AlertKind::warning);
  for (int i = 3; i < 5; ++i) EXPECT_EQ(ranked[i].alert.kind(), AlertKind::watch);
  EXPECT_EQ(console->warningCount(), 3);
  ASSERT_EQ(console->groups().size(), 2u);
  EXPECT_EQ(console->groups()[1].kind, AlertKind::watch);

  const auto before = idsOf(console->feed());
  const auto updated = console->updatedAt();
  // Without this step the clock would still read the time of the first refresh, and the
  // updatedAt() check below could not tell a kept time from a new one.
  clock.advance(std::chrono::seconds(30));
  backend.fail(2);
  // Place 1 answers well, but without alerts 2 and 3. Because place 2 fails, nothing of this
  // refresh is used: all five old alerts stay, and the two missing ones do not count as expired.
  backend.answer(1, pick({1}));
  int notified = 0;
  console->addListener(console.get(), [&] { ++notified; });
  ovRunTask(console->refresh());
  EXPECT_TRUE(console->stale());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(idsOf(console->feed()), before);
  EXPECT_EQ(console->updatedAt(), updated);
  EXPECT_TRUE(console->expired().empty());
  EXPECT_TRUE(console->notUpdating()) << "the list shown is the last set";

  // A refresh while it is out leaves the list the last set; a good answer renews it.
  backend.answers[2] = FixtureResponse::stalled();
  auto held = console->refresh();
  // Three refreshes of two places make six requests. Waiting for the sixth ensures that the
  // stalled refresh is really out before the flag is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend.server.requestsTo("/alerts/at").size() == 6; }));
  EXPECT_TRUE(console->notUpdating());
  backend.answer(2, pick({}));
  ovRunTask(console->refresh());
  ovRunTask(std::move(held));  // cancelled by the newer one
  EXPECT_FALSE(console->stale());
  EXPECT_FALSE(console->notUpdating());
  EXPECT_EQ(idsOf(console->feed()), (std::vector<long long>{id(1)}));
}

TEST_F(AlertsConsoleTest, AlertsThatLeftTheFeedAreRememberedForExactlyAnHour) {
  backend.answer(1, pick({0, 1}));
  backend.answer(2, pick({2}));
  ovRunTask(console->refresh());

  backend.answer(1, pick({1}));
  // Alert 0 is missing from a good refresh here, and its hour counts from this one, not from when
  // it was first seen.
  ovRunTask(console->refresh());
  EXPECT_EQ(idsOf(console->expired()), (std::vector<long long>{id(0)}));
  // The feed holds only alerts 1 and 2 by now, so find() has to look in the expired memory as
  // well.
  ASSERT_TRUE(console->find(id(0)));

  clock.advance(std::chrono::hours(1));
  // No timer runs in this test, so a refresh follows each advance to apply the limit: at 3600 s
  // alert 0 is kept, one microsecond later it is gone.
  ovRunTask(console->refresh());
  EXPECT_EQ(idsOf(console->expired()), (std::vector<long long>{id(0)})) << "exactly an hour stays";
  clock.advance(std::chrono::microseconds(1));
  ovRunTask(console->refresh());
  EXPECT_TRUE(console->expired().empty());

  // Back within the hour: out of the memory, in the feed again.
  backend.answer(2, pick({}));
  ovRunTask(console->refresh());
  EXPECT_EQ(idsOf(console->expired()), (std::vector<long long>{id(2)}));
  clock.advance(std::chrono::minutes(10));
  backend.answer(2, pick({2}));
  ovRunTask(console->refresh());
  EXPECT_TRUE(console->expired().empty());
  EXPECT_EQ(idsOf(console->feed()), (std::vector<long long>{id(1), id(2)}));
}

TEST_F(AlertsConsoleTest, ANewerRefreshCancelsTheOlderOne) {
  FixtureResponse late = FixtureResponse::json(QByteArray::fromStdString(pick({0, 1}).dump()));
  late.delay = std::chrono::milliseconds(300);
  backend.answers[1] = late;
  backend.answer(2, pick({}));
  bool olderDone = false;
  // The captures live in the lambda object and not in the coroutine, so `older` must stay a named
  // variable for as long as its task runs.
  auto older = [&]() -> QCoro::Task<void> {
    co_await console->refresh();
    olderDone = true;
  };
  auto olderTask = older();

  backend.answer(1, pick({3}));
  ovRunTask(console->refresh());
  EXPECT_EQ(idsOf(console->feed()), (std::vector<long long>{id(3)}));
  // A cancelled refresh still completes, so a caller that awaits it is not left hanging.
  ASSERT_TRUE(QTest::qWaitFor([&] { return olderDone; }));
  EXPECT_EQ(idsOf(console->feed()), (std::vector<long long>{id(3)}))
      << "the late answer is ignored";
  EXPECT_FALSE(console->stale());
}

TEST_F(AlertsConsoleTest, ABurstOfFiftyAlertsIsMergedAndRanked) {
  nlohmann::json burst = nlohmann::json::array();
  for (int i = 0; i < 50; ++i) {
    // True for 0, 3, 6 and so on up to 48: 17 warnings and 33 watches.
    const bool warning = i % 3 == 0;
    auto a = alertLike(alerts[0], 1000 + i, warning ? "Tornado Warning" : "Tornado Watch",
                       warning ? "W" : "A");
    // Each alert is a minute older than the one before, so no two times are equal and the strict
    // comparison below can hold.
    a["issued_at"] = ovIso8601Utc(clock.now() - std::chrono::minutes(i)).toStdString();
    burst.push_back(a);
  }
  backend.answer(1, burst);
  backend.answer(2, burst);
  ovRunTask(console->refresh());
  ASSERT_EQ(console->feed().size(), 50u);
  const auto ranked = console->all();
  // Seventeen warnings, newest issued first, then the watches.
  for (size_t i = 0; i < ranked.size(); ++i) {
    EXPECT_EQ(ranked[i].alert.kind(), i < 17 ? AlertKind::warning : AlertKind::watch) << i;
    EXPECT_EQ(ranked[i].place->id, 1);
    // Times are compared only within a kind. At rank 17 the first watch is 1 minute old, while the
    // warning before it is 48 minutes old.
    if (i > 0 && ranked[i].alert.kind() == ranked[i - 1].alert.kind()) {
      EXPECT_GT(*ranked[i - 1].alert.issued, *ranked[i].alert.issued);
    }
  }
}

TEST_F(AlertsConsoleTest, ScopeSelectionAndOpenById) {
  backend.answer(1, pick({0}));
  backend.answer(2, pick({2, 4}));
  ovRunTask(console->refresh());

  console->open(console->feed()[0]);
  EXPECT_TRUE(console->seen().contains(id(0)));
  console->setScope(2);
  EXPECT_FALSE(console->selectedId()) << "the new scope does not hold the selected alert";
  // Scoping keeps the feed's order: the flood watch stays ahead of the flood warning, where the
  // ranked list would turn them round.
  EXPECT_EQ(idsOf(console->scoped()), (std::vector<long long>{id(2), id(4)}));
  console->setKind(AlertKind::watch);
  EXPECT_EQ(idsOf(console->visible()), (std::vector<long long>{id(2)}));
  console->setKind(std::nullopt);

  // Removing the scoped place clears the scope.
  places = {placeAt(1, "Ames")};
  // The scope is cleared during the signal itself, as the next line checks it without running the
  // event loop. The refresh it sets off ends later, hence the wait for the feed to shrink from
  // three alerts to one.
  emit placesChanged.changed();
  EXPECT_FALSE(console->scopeId());
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->feed().size() == 1; }));

  // From the expired memory without a request.
  console->setScope(1);
  backend.server.clearRequests();
  ovRunTask(console->openById(id(2)));
  EXPECT_FALSE(console->scopeId());
  ASSERT_TRUE(console->selected());
  EXPECT_EQ(console->selected()->place->id, 2);
  EXPECT_TRUE(backend.server.requests().isEmpty());

  // Unknown: selected at once, filled when the single-alert request answers.
  auto single = alerts[1];
  single["id"] = 77;
  backend.server.setResponse(QStringLiteral("/alerts/77"),
                             FixtureResponse::json(QByteArray::fromStdString(single.dump())));
  ovRunTask(console->openById(77));
  EXPECT_EQ(console->selectedId(), 77);
  ASSERT_TRUE(console->selected());
  EXPECT_FALSE(console->selected()->place);
  EXPECT_EQ(console->selected()->alert.event, single["event"].get<std::string>().c_str());

  ovRunTask(console->openById(78));  // 404
  EXPECT_EQ(console->selectedId(), 78);
  EXPECT_TRUE(console->seen().contains(78));
  EXPECT_FALSE(console->selected());
}

TEST_F(AlertsConsoleTest, TimersRefreshAndTickAndNoPlacesMeansAnEmptyLoadedList) {
  places.clear();
  int notified = 0;
  console->addListener(console.get(), [&] { ++notified; });
  ovRunTask(console->start());
  EXPECT_TRUE(console->loaded());
  EXPECT_TRUE(console->feed().empty());
  EXPECT_TRUE(backend.server.requests().isEmpty());
  // Drops the notifications of start(), so that the count below is the tick alone.
  notified = 0;
  clock.advance(std::chrono::seconds(20));
  EXPECT_EQ(notified, 1) << "the tick";
  // The signal is not emitted, so only the refresh timer can pick up the new place, by 30 s after
  // the start.
  places = {placeAt(1)};
  backend.answer(1, pick({0}));
  clock.advance(std::chrono::seconds(10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->feed().size() == 1; }));
  // TearDown disposes the console again, so dispose() has to accept a second call.
  console->dispose();
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

// A set has arrived only with a good refresh that asked for a place (the empty list for no
// place is no answer); it stays through failures and a place added since, whose own scope has
// no answer, and goes when no place is left.
TEST_F(AlertsConsoleTest, ASetArrivesOnlyWithAGoodRefreshThatAskedForAPlace) {
  places.clear();
  ovRunTask(console->refresh());
  EXPECT_TRUE(console->loaded());
  EXPECT_FALSE(console->arrived());
  places = {placeAt(1)};
  backend.fail(1);
  ovRunTask(console->refresh());
  EXPECT_FALSE(console->arrived());
  EXPECT_FALSE(console->answeredForScope());
  EXPECT_FALSE(console->notUpdating()) << "no set to be the last of";

  backend.answer(1, pick({0}));
  ovRunTask(console->refresh());
  EXPECT_TRUE(console->arrived());
  // Place 2 fails on its first request, so the set is still the one place 1 gave. Without a scope
  // or with scope 1 that counts as answered, with scope 2 it does not.
  places.push_back(placeAt(2));
  backend.fail(2);
  ovRunTask(console->refresh());
  EXPECT_TRUE(console->stale());
  EXPECT_TRUE(console->arrived());
  EXPECT_TRUE(console->notUpdating());
  EXPECT_TRUE(console->answeredForScope());
  console->setScope(2);
  EXPECT_FALSE(console->answeredForScope());
  console->setScope(1);
  EXPECT_TRUE(console->answeredForScope());

  places.clear();
  ovRunTask(console->refresh());
  EXPECT_FALSE(console->arrived());
  places = {placeAt(1)};
  backend.fail(1);
  ovRunTask(console->refresh());
  EXPECT_FALSE(console->arrived()) << "the last set went with the last place";
}

}  // namespace

TEST_F(AlertsConsoleTest, AnAlertFoundForTwoPlacesIsInForceAtBoth) {
  // The tornado warning comes back for both places; the flood watch only for Boone.
  backend.answer(1, pick({0}));
  backend.answer(2, pick({0, 2}));
  ovRunTask(console->refresh());
  EXPECT_EQ(idsOf(console->all()), (std::vector<long long>{id(0), id(2)}));
  EXPECT_EQ(console->feed()[0].place->id, 1) << "the first place still owns it";
  ASSERT_EQ(console->placesOf(console->feed()[0]).size(), 2u);
  EXPECT_EQ(idsOf(console->alertsFor(1)), (std::vector<long long>{id(0)}));
  EXPECT_EQ(idsOf(console->alertsFor(2)), (std::vector<long long>{id(0), id(2)}));
  // The shared warning counts at each place but once in the total: place 1 has one alert and place
  // 2 has two, yet the total is two and not three.
  EXPECT_EQ(console->countForScope(2), 2);
  EXPECT_EQ(console->countForScope(std::nullopt), 2);
  console->setScope(2);
  EXPECT_EQ(idsOf(console->scoped()), (std::vector<long long>{id(0), id(2)}));
  EXPECT_EQ(console->warningCount(), 1);
  ASSERT_EQ(console->groups().size(), 2u);
  EXPECT_EQ(console->groups()[0].rows.size(), 1u);
  // Gone from both: the expired memory of either place holds it.
  backend.answer(1, pick({}));
  backend.answer(2, pick({2}));
  ovRunTask(console->refresh());
  EXPECT_EQ(idsOf(console->expired()), (std::vector<long long>{id(0)}));
  console->setScope(1);
  // The scope was still place 2 for the check before. Seeing alert 0 under both scopes shows that
  // the memory keeps all its places, not just the owner.
  EXPECT_EQ(idsOf(console->expired()), (std::vector<long long>{id(0)}));
  EXPECT_TRUE(console->scoped().empty());
}
