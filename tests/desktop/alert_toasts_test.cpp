// Desktop notifications: the baseline, the id gate with its pruning, the body, clicks, and
// a refused post.
#include "desktop/alert_toasts.h"

#include <gtest/gtest.h>

#include "core/instant.h"
#include "data/settings.h"
#include "support/arrivals_fixture.h"
#include "support/local_zone.h"
#include "support/log_capture.h"

namespace {

// Records what the toasts ask of the notification service, in order.
class RecordingNotifier : public OvLocalNotifier {
 public:
  OvPluginStatus setup(const QString&, const QString&) override { return {}; }
  // Keeps the request even when it is refused, so `posted` counts attempts and not successes.
  // `done` runs before this returns, so a test can read the outcome as soon as the pass that
  // posted is over.
  void notify(const OvLocalNotification& n, std::function<void(OvPluginStatus)> done) override {
    posted.push_back(n);
    calls << "notify " + n.title;
    done(refuse ? OvPluginStatus::failure("no notification service") : OvPluginStatus::success());
  }
  void close(const QString& identifier) override { calls << "close " + identifier; }
  void addListener(OvLocalNotifierListener* l) override { listener = l; }
  void removeListener(OvLocalNotifierListener* l) override {
    // Only the listener now registered can clear the slot, so a late removal by an older one does
    // not cut off its successor.
    if (listener == l) listener = nullptr;
  }

  std::vector<OvLocalNotification> posted;
  QStringList calls;
  OvLocalNotifierListener* listener = nullptr;
  bool refuse = false;
};

// A missing label leaves `place` unset, which differs from a place with an empty label. The end
// and the headline are passed on as given, `nullopt` included.
ScopedAlert scopedWith(std::optional<QString> label, std::optional<OvInstant> ends,
                       std::optional<QString> headline) {
  ScopedAlert s;
  s.alert.ends = ends;
  s.alert.headline = headline;
  if (label) s.place = OvAlertPlace{1, {0, 0}, *label, *label};
  return s;
}

}  // namespace

class AlertToastsTest : public AlertArrivalsTest {
 protected:
  void SetUp() override {
    AlertArrivalsTest::SetUp();
    // Must follow the base `SetUp`, since the toasts take the console as a raw pointer. The open
    // callback writes to the notifier's own `calls` list, so one list shows whether the alert
    // opened before or after the close.
    toasts = std::make_unique<OvAlertToasts>(
        console.get(),
        [this](const ScopedAlert& s) {
          notifier.calls << QStringLiteral("open %1").arg(s.alert.id);
        },
        nullptr, &notifier);
  }
  void TearDown() override {
    // Goes before the base `TearDown`, so the toasts stop while the fixture they follow is still
    // whole.
    toasts->dispose();
    AlertArrivalsTest::TearDown();
  }

  // Declared before `toasts`, so it is destroyed after them; they hold its address.
  RecordingNotifier notifier;
  std::unique_ptr<OvAlertToasts> toasts;
};

TEST_F(AlertToastsTest, PostsEachNewWarningOrWatchOnceByItsId) {
  const OvScopedZone zone("America/Chicago");
  toasts->start();  // not loaded yet: no baseline
  EXPECT_FALSE(toasts->primed);
  serve({alert(10, "A")});
  EXPECT_TRUE(notifier.posted.empty());  // the first list is the baseline

  // Three alerts, one post: 10 was in the baseline, 11 is new, and 12 is new but an advisory,
  // which is neither a warning nor a watch.
  serve({alert(10, "A"), alert(11, "W"), alertLike(base, 12, "Flood Advisory", "Y")});
  ASSERT_EQ(notifier.posted.size(), 1u);
  const OvLocalNotification n = notifier.posted[0];  // a copy: posting again moves the list
  EXPECT_EQ(n.title, "Tornado Warning");
  // Ending within the hour of the app's clock (a day long past on the machine's): no day.
  const QDateTime end = ovToDateTime(*console->find(11)->alert.end(), QTimeZone::systemTimeZone());
  // Guards the next check: if the end fell on another local day, the body would carry a date and
  // the expected text would be wrong.
  ASSERT_EQ(end.date(), ovToDateTime(clock.now(), QTimeZone::systemTimeZone()).date());
  EXPECT_EQ(n.body, "Ames \u00b7 until " + ovTimeOfDay(end.time(), false) + "\n" +
                        base["headline"].get<std::string>().c_str());
  EXPECT_TRUE(n.subtitle.isEmpty());
  EXPECT_FALSE(n.silent);
  EXPECT_TRUE(n.actions.isEmpty());
  EXPECT_EQ(QUuid::fromString(n.identifier).version(), QUuid::Random);

  // A watch turned warning under its id, and the advisory again: nothing more.
  serve({alert(10, "W"), alert(11, "W"), alertLike(base, 12, "Flood Advisory", "Y")});
  // Leaves the feed and comes back while still in the expired list: nothing more.
  serve({alert(10, "W")});
  // 11 was missing for one pass only and no time has gone by, so its id is still known and the
  // gate holds.
  serve({alert(10, "W"), alert(11, "W")});
  EXPECT_EQ(notifier.posted.size(), 1u);

  // Comes back after the expired list forgot it: posted again.
  serve({alert(10, "W")});
  clock.advance(std::chrono::minutes(61));
  // Moving the clock alone prunes nothing; it takes another pass. 10 stays in the feed throughout,
  // so only 11 is forgotten.
  serve({alert(10, "W")});
  EXPECT_FALSE(toasts->known.contains(11));
  serve({alert(10, "W"), alert(11, "W")});
  ASSERT_EQ(notifier.posted.size(), 2u);
  // The identifier belongs to the post and not to the alert: the same alert posted again gets a
  // new one.
  EXPECT_NE(notifier.posted[1].identifier, n.identifier);
}

TEST_F(AlertToastsTest, AnEmptyBaselineLetsTheFirstPlacesAlertsThrough) {
  places.clear();
  toasts->start();
  ovRunTask(console->refresh());
  // A finished refresh with no places counts as a baseline, though an empty one. Alert 10 is
  // therefore new when the place is added, whereas in the test above the same alert was swallowed
  // as part of the first list.
  EXPECT_TRUE(toasts->primed);
  places = {placeAt(1, "Ames")};
  serve({alert(10, "A")});
  ASSERT_EQ(notifier.posted.size(), 1u);
  EXPECT_EQ(notifier.posted[0].title, "Tornado Watch");
}

TEST_F(AlertToastsTest, AClickOpensTheAlertThenClosesTheNotification) {
  toasts->start();
  // Takes the empty baseline; without it alert 11 would be the baseline itself and nothing would
  // be posted.
  serve({});
  serve({alert(11, "W")});
  ASSERT_EQ(notifier.posted.size(), 1u);
  ASSERT_EQ(notifier.listener, toasts.get());
  const QString id = notifier.posted[0].identifier;
  // An identifier the toasts never issued must add nothing to `calls`, which the exact three-entry
  // list below proves.
  notifier.listener->onNotificationClick("someone else's");
  notifier.listener->onNotificationClick(id);
  EXPECT_EQ(notifier.calls, (QStringList{"notify Tornado Warning", "open 11", "close " + id}));

  // Disposed: no more passes, but a notification still on screen still opens.
  serve({});
  serve({alert(13, "W")});
  const int posts = int(notifier.posted.size());
  toasts->dispose();
  serve({alert(13, "W"), alert(14, "W")});
  EXPECT_EQ(int(notifier.posted.size()), posts);
  // Works only because `dispose` leaves the listener registered. 14 was never posted, so the last
  // post is still the one for 13.
  notifier.listener->onNotificationClick(notifier.posted.back().identifier);
  // The last two calls are the open and the close, in that order, so the first of the pair is the
  // open.
  EXPECT_EQ(notifier.calls.mid(notifier.calls.size() - 2).first(), "open 13");
}

TEST_F(AlertToastsTest, ARefusedPostIsOneDebugLineAndIsNotRetried) {
  OvLogCapture log;
  notifier.refuse = true;
  toasts->start();
  serve({});
  serve({alert(11, "W")});
  EXPECT_EQ(
      log.matching("could not post"),
      (QStringList{"Orvanta: could not post a desktop notification: no notification service"}));
  notifier.refuse = false;
  serve({alert(11, "W")});
  // The one entry is the refused attempt itself. The id became known although the post failed, so
  // the same alert is not tried again once the service accepts posts.
  EXPECT_EQ(notifier.posted.size(), 1u);
  EXPECT_TRUE(toasts->known.contains(11));
}

TEST(ToastBody, PlaceEndAndHeadlineAsTheyAreKnown) {
  const OvScopedZone zone("America/Chicago");
  // The expected texts use the 12-hour clock, so a clock choice left in the shared settings by
  // another test must not leak in.
  OvSettings::resetMirrors();
  const OvInstant now = ovParseIso8601("2024-05-21T18:00:00Z").value();  // 1:00 PM CDT
  // Chicago is five hours behind UTC on this date, so this is 3:00 PM on the same day as `now`.
  // The 60 hours added in one case lead to 08:00 UTC on May 24, 3:00 AM local, and so to a text
  // with its day.
  const OvInstant end = ovParseIso8601("2024-05-21T20:00:00Z").value();
  const QString until = "until 3:00 PM";
  const struct {
    const char* name;
    ScopedAlert scoped;
    QString expected;
  } cases[] = {
      {"all three", scopedWith("Ames", end, "Take cover"), "Ames \u00b7 " + until + "\nTake cover"},
      {"ends another day", scopedWith("Ames", end + std::chrono::hours(60), "Take cover"),
       "Ames \u00b7 until May 24, 3:00 AM\nTake cover"},
      {"no headline", scopedWith("Ames", end, std::nullopt), "Ames \u00b7 " + until},
      {"empty headline", scopedWith(std::nullopt, end, ""), until},
      {"headline alone", scopedWith(std::nullopt, std::nullopt, "Take cover"), "Take cover"},
      {"nothing", scopedWith(std::nullopt, std::nullopt, std::nullopt), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(toastBody(c.scoped, now), c.expected) << c.name;
}
