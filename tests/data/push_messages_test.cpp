// Data-only push messages about alerts: the alert, the place, the text and the
// announcement rule before one local notification.
#include "data/push_messages.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "core/prefs.h"
#include "data/saved_locations.h"
#include "data/settings.h"
#include "platform/local_notifier.h"
#include "support/log_capture.h"

namespace {

// Feeds data-only messages to an OvPushMessages that works on in-memory prefs and on a notifier
// that keeps whatever it is asked to post. The first tests check the steps one at a time: the
// alert record, the body text, the critical flag and the search for a place id. The later ones
// send whole messages through handle() and count what reached the notifier. Modes reach the
// handler only through the shared prefs, so they must be stored before the message is handled.
class RecordingNotifier final : public OvLocalNotifier {
 public:
  OvPluginStatus setup(const QString&, const QString&) override { return {}; }
  void notify(const OvLocalNotification& n, std::function<void(OvPluginStatus)> done) override {
    posted.push_back(n);
    done(OvPluginStatus::success());
  }
  void close(const QString&) override {}
  void addListener(OvLocalNotifierListener*) override {}
  void removeListener(OvLocalNotifierListener*) override {}
  std::vector<OvLocalNotification> posted;
};

QVariantMap tornado() {
  return {{"event", "Tornado Warning"},    {"alert_id", "4021"}, {"phenomena", "TO"},
          {"significance", "W"},           {"place", "Norman"},  {"headline", " Take cover now "},
          {"ends", "2030-05-01T20:00:00Z"}};
}

struct PushMessagesTest : ::testing::Test {
  OvMemoryPrefs prefs;
  RecordingNotifier notifier;
  // Ids 1 and 2 differ only in case, so the name "Home" is ambiguous, while "Norman" has a single
  // match.
  std::vector<std::pair<qint64, QString>> places{{1, "Home"}, {2, "home"}, {3, "Norman"}};
  // A copy per reading (g++ 12 moves from a member named in co_return).
  QCoro::Task<std::vector<std::pair<qint64, QString>>> readPlaces() {
    std::vector<std::pair<qint64, QString>> copy = places;
    co_return copy;
  }
  // Declared last because it holds pointers to prefs and notifier and its callback reads places;
  // members are destroyed in reverse order, so it goes first.
  OvPushMessages messages{&prefs, &notifier, [this] { return readPlaces(); }};
  void handle(QVariantMap data, bool hasNotification = false) {
    QCoro::waitFor(messages.handle({hasNotification, std::move(data)}));
  }
};

TEST_F(PushMessagesTest, AlertFromTheData) {
  const OvAlert a = *OvPushMessages::_alertFrom(tornado());
  EXPECT_EQ(a.id, 4021);
  EXPECT_EQ(a.event, "Tornado Warning");
  EXPECT_EQ(a.area, "Norman");
  EXPECT_EQ(a.phenomena, "TO");
  EXPECT_EQ(a.headline, " Take cover now ");
  EXPECT_TRUE(a.ends.has_value());

  QVariantMap noId = tornado();
  noId.remove("alert_id");
  // Without a usable alert_id the id is the hash of the event name. The fixed seed 0 gives equal
  // names equal ids; "x7" below is no number and takes the same path.
  EXPECT_EQ(OvPushMessages::_alertFrom(noId)->id, (long long)qHash(QString("Tornado Warning"), 0));
  noId["alert_id"] = "x7";
  EXPECT_EQ(OvPushMessages::_alertFrom(noId)->id, (long long)qHash(QString("Tornado Warning"), 0));

  EXPECT_FALSE(OvPushMessages::_alertFrom({{"alert_id", "1"}}));
  EXPECT_FALSE(OvPushMessages::_alertFrom({{"event", 5}}));
}

TEST_F(PushMessagesTest, BodyAndCriticalFlag) {
  // The body trims the headline, though the alert record above keeps its spaces. A blank headline
  // counts as none, and the sentence is then built from the place.
  EXPECT_EQ(OvPushMessages::_body(tornado()), "Take cover now");
  EXPECT_EQ(OvPushMessages::_body({{"headline", "  "}, {"place", "Norman"}}),
            "In effect for Norman.");
  EXPECT_EQ(OvPushMessages::_body({{"headline", ""}}), "In effect for your area.");

  // For kind "storm" the rung alone decides: 80 is critical, 79 is not, and phenomena "TO" without
  // a rung does not help. Without that kind the phenomena code decides, in either case of letters.
  const struct {
    QVariantMap data;
    bool critical;
  } cases[] = {{{{"kind", "storm"}, {"rung", "80"}}, true},
               {{{"kind", "storm"}, {"rung", "79"}}, false},
               {{{"kind", "storm"}, {"phenomena", "TO"}}, false},
               {{{"phenomena", "sv"}}, true},
               {{{"phenomena", "FA"}}, false},
               {{{"phenomena", "SS"}}, true},
               {{}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(OvPushMessages::_isCritical(c.data), c.critical)
        << c.data.keys().join(',').toStdString();
}

TEST_F(PushMessagesTest, PlaceIdOnlyForExactlyOneMatch) {
  const auto placeId = [&](std::optional<QString> name) {
    return QCoro::waitFor(messages._placeIdFor(std::move(name)));
  };
  EXPECT_EQ(placeId(" norman "), 3);
  EXPECT_EQ(placeId("Home"), std::nullopt);  // two places are named home
  EXPECT_EQ(placeId("Tulsa"), std::nullopt);
  EXPECT_EQ(placeId("  "), std::nullopt);
  EXPECT_EQ(placeId(std::nullopt), std::nullopt);
}

TEST_F(PushMessagesTest, PlacesComeFromTheSavedPlacesStore) {
  SavedLocations store(nullptr, &prefs);
  QCoro::waitFor(store.load());
  SavedLocation norman;
  norman.name = "Norman";
  norman.position = {35.22, -97.44};
  QCoro::waitFor(store.add(norman));
  ASSERT_EQ(store.places().size(), 1);
  OvPushMessages fromStore(&prefs, &notifier);
  EXPECT_EQ(QCoro::waitFor(fromStore._placeIdFor(QString(" NORMAN"))), store.places()[0].id);
}

TEST_F(PushMessagesTest, PostsOneNotificationWhenTheRuleAnnounces) {
  handle(tornado());
  ASSERT_EQ(notifier.posted.size(), 1u);
  EXPECT_EQ(notifier.posted[0].identifier, "push-alert-4021");
  EXPECT_EQ(notifier.posted[0].title, "Tornado Warning");
  EXPECT_EQ(notifier.posted[0].body, "Take cover now");
  EXPECT_FALSE(notifier.posted[0].silent);  // critical

  handle(tornado(), /*hasNotification=*/true);  // the platform shows it
  handle({{"headline", "no event"}});
  EXPECT_EQ(notifier.posted.size(), 1u);

  // The place's own mode decides; an ambiguous name falls back to the default mode.
  OvSettings settings(&prefs);
  QCoro::waitFor(settings.load());
  // With all three places off, Norman resolves to id 3 and stays quiet. "Home" matches ids 1 and
  // 2, so no id is chosen, neither "off" applies, and the count rises to 2.
  for (qint64 id : {1, 2, 3}) QCoro::waitFor(settings.setMode(id, OvLocationMode::off));
  handle(tornado());
  EXPECT_EQ(notifier.posted.size(), 1u);
  QVariantMap atHome = tornado();
  atHome["place"] = "Home";
  handle(atHome);
  EXPECT_EQ(notifier.posted.size(), 2u);
}

TEST_F(PushMessagesTest, BackgroundFailuresAreOneDebugLine) {
  OvLogCapture log;
  OvPushMessages::setNotifier(&notifier);
  QVariantMap bad = tornado();
  bad["headline"] = 5;  // not a text: the record refuses it
  QCoro::waitFor(backgroundHandler({false, bad}));
  EXPECT_TRUE(notifier.posted.empty());
  EXPECT_EQ(log.matching("Background push not handled: ").size(), 1);
  // The notifier set here belongs to the fixture and dies with this test, so the static pointer
  // must not outlive it.
  OvPushMessages::setNotifier(nullptr);
}

}  // namespace
