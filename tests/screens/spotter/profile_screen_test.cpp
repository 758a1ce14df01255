// The spotter profile page over the loopback fake (its own client on the process's API
// address), under the account, settings and spotter scopes: load, the locked and training
// states, verify, save with its body and its confirmation, the live-map switch's rule, the
// location notice after a save, and the training card's copy button.
#include "screens/spotter/profile_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/endpoints.h"
#include "support/local_zone.h"
#include "theme/theme.h"
#include "widgets/location_purpose_notice.h"
#include "widgets/settings_controls.h"
#include "widgets/snack_bar.h"
#include "support/wizard_views.h"

namespace {

// Loading and saving share this path and differ in the method, which is why tests give PUT its own
// answer and count requests by method.
const QString kProfile = QStringLiteral("/spotter/profile");
const QString kVerify = QStringLiteral("/spotter/callsign/verify");

// The answer each test starts from. Several expectations lean on its flags: the callsign is
// verified, the profile is editable, discoverable is on, and the other two switches are off.
const char* kFullProfile =
    R"({"handle":"prairie_eyes","full_name":"Dana Ruiz","contact_email":"dana@example.org",)"
    R"("contact_phone":"405-555-0101","callsign":"KF5ABC","callsign_verified":true,)"
    R"("show_callsign":false,"discoverable":true,"share_location":false,)"
    R"("training_notes":"SKYWARN Basic 2022","editable":true})";

// The texts are pasted into the JSON unescaped, so they must not contain quotes or backslashes.
// The reason is what the screen acts on, the message is what it shows.
FixtureResponse refusal(const char* message, const char* reason, int status = 403) {
  return FixtureResponse::json(
      QByteArray(R"({"detail":{"message":")") + message + R"(","reason":")" + reason + R"("}})",
      status);
}

// Endpoints are global to the process, so this fixture points them at the loopback server before a
// screen is built and resets them afterwards. Tests set the server's answers first, then call
// open(), then look widgets up by object name in the current window.
class ProfileScreenTest : public WizardViewTest {
 protected:
  void SetUp() override {
    // Has to come first: the server whose address is used below is set up by the base fixture.
    WizardViewTest::SetUp();
    ovApplyTheme(ovTheme(OvPalette::dark));  // the grabs show what the program shows
    OvEndpoints endpoints;
    endpoints.api = server.baseUrl();
    endpoints.website = QStringLiteral("https://orvanta.example");
    OvEndpoints::setCurrent(endpoints);
    // Set without a method, as the general answer for the path. A test that needs another profile
    // replaces it before open().
    server.setResponse(kProfile, FixtureResponse::json(kFullProfile));
  }
  void TearDown() override {
    WizardViewTest::TearDown();
    // Without this, later tests in the same process would still have the address of this test's
    // server.
    OvEndpoints::setCurrent(OvEndpoints());
  }

  // Adds the account and settings scopes to those of the base. Both objects belong to the fixture,
  // so they have to outlive the hosted screen.
  void provideScopes(QWidget* holder) override {
    WizardViewTest::provideScopes(holder);
    OvAuthScope::provide(holder, auth.get());
    OvSettingsScope::provide(holder, &settings);
  }

  void standing(const QByteArray& json) {
    // A refresh still running (after a save) would answer this one with the old standing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->loading(); }, 4000));
    // The answer stays in place after the refresh, so the refresh that follows a save gets the
    // same standing until a test sets another.
    server.setResponse("/spotter/me", FixtureResponse::json(json));
    ovRunTask(session->refresh());
  }

  // Builds a new screen on each call and returns once its load has ended, whether it succeeded or
  // failed. Widgets found before a second open() belong to the old screen and must be looked up
  // again.
  SpotterProfileScreen* open() {
    auto* screen = host(new SpotterProfileScreen, 1280, 720);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->loading(); }, 4000));
    settle();
    return screen;
  }
  // Gives null when no child has that name or when the one that has it is of another type, so a
  // wrong type looks like a missing widget.
  template <class W = QWidget>
  W* find(const QString& name) const {
    return window->findChild<W*>(name);
  }
  bool shown(const QString& name) const {
    QWidget* w = find(name);
    // Asks whether the widget would show if the window did. A hidden ancestor below the window
    // counts as hidden, and the window itself need not be on screen.
    return w && w->isVisibleTo(window.get());
  }
  // Returns an empty string for a missing or hidden label, so comparing with a non-empty text also
  // checks that the label is visible.
  QString text(const QString& name) const {
    auto* l = find<QLabel>(name);
    return l && l->isVisibleTo(window.get()) ? l->text() : QString();
  }
  QString snack() const {
    OvSnackBarView* v = navigator->snackBars()->current();
    return v ? v->text() : QString();
  }
  // Does not settle after the click, so a test can still see the busy state before the reply is
  // handled. The assertion leaves just this helper; the calling test goes on.
  void click(const QString& name) {
    QWidget* w = find(name);
    ASSERT_TRUE(w) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton);
  }
  OvToggle* toggle(const QString& row) const {
    QWidget* r = find(row);
    return r ? r->findChild<OvToggle*>(QStringLiteral("switch")) : nullptr;
  }
  // The body of the last `method` to `path`: the screen's reloads share the path of its save.
  nlohmann::json lastBody(const QByteArray& method, const QString& path) const {
    const auto requests = server.requestsTo(method, path);
    if (requests.isEmpty()) return {};
    // With exceptions turned off, a body that is not JSON gives a discarded value, and the test
    // fails at its comparison instead of throwing.
    return nlohmann::json::parse(requests.last().body.toStdString(), nullptr, false);
  }
};

TEST_F(ProfileScreenTest, LoadsTheProfileIntoTheForm) {
  SpotterProfileScreen* screen = open();
  ASSERT_TRUE(screen->loaded());
  EXPECT_EQ(find<QLineEdit>("profile-handle")->text(), "prairie_eyes");
  EXPECT_TRUE(find("profile-handle")->isEnabled());
  EXPECT_EQ(find<QLineEdit>("profile-email")->text(), "dana@example.org");
  EXPECT_EQ(find<QPlainTextEdit>("profile-training-notes")->toPlainText(), "SKYWARN Basic 2022");
  EXPECT_EQ(text("profile-handle-help"), "The name on every report you file.");
  EXPECT_EQ(text("profile-callsign-help"), "Licence verified against the FCC record.");
  EXPECT_TRUE(toggle("profile-discoverable")->value());
  EXPECT_FALSE(toggle("profile-show-callsign")->value());
  EXPECT_FALSE(shown("profile-locked-card"));
  EXPECT_TRUE(shown("profile-save"));
  // Shows that the screen's own client sends the signed-in account's token with the load.
  EXPECT_EQ(server.requestsTo("GET", kProfile).front().header("authorization"), "Bearer tok");
  grab("profile");
  window->resize(420, 720);  // the window's least width
  grab("profile-narrow");
}

TEST_F(ProfileScreenTest, TrainingRequiredAndLockedProfiles) {
  // Not trained: only the training card.
  server.setResponse(kProfile, refusal("Finish the training first.", "training_required"));
  SpotterProfileScreen* screen = open();
  // At load, the reason "training_required" replaces the whole form with the card. An answer that
  // arrives with "editable" false is different: the form is filled but disabled.
  EXPECT_TRUE(screen->trainingRequired());
  EXPECT_TRUE(shown("profile-training"));
  EXPECT_FALSE(shown("profile-form"));
  auto* card = find<SpotterTrainingCard>("spotter-training-card");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->findChild<QLabel*>("title")->text(),
            "Complete the spotter training to set up your profile");
  // The link is the website address from SetUp with "/training/" added, so it follows the
  // configured endpoints.
  EXPECT_EQ(card->findChild<QLabel*>("link")->text(), "https://orvanta.example/training/");
  grab("profile-training");

  // Not editable: the locked card above a disabled form without Save.
  server.setResponse(kProfile,
                     FixtureResponse::json(R"({"handle":"prairie_eyes","editable":false})"));
  screen = open();
  EXPECT_TRUE(screen->readOnly());
  ASSERT_TRUE(shown("profile-locked-card"));
  EXPECT_EQ(find("profile-locked-card")->findChild<QLabel*>("title")->text(),
            "This profile is locked until you complete the spotter training");
  for (const char* name : {"profile-handle", "profile-full-name", "profile-email",
                           "profile-phone", "profile-callsign", "profile-training-notes",
                           "profile-verify"})
    EXPECT_FALSE(find(name)->isEnabled()) << name;
  for (const char* row :
       {"profile-show-callsign", "profile-share-location", "profile-discoverable"})
    EXPECT_FALSE(toggle(row)->isEnabled()) << row;
  EXPECT_FALSE(shown("profile-save"));
  grab("profile-locked");
}

TEST_F(ProfileScreenTest, AFailedLoadOffersNoSave) {
  server.setResponse(kProfile, FixtureResponse::json("", 503));
  SpotterProfileScreen* screen = open();
  EXPECT_FALSE(screen->loaded());
  EXPECT_EQ(text("profile-load-error"), "Could not load your profile. Check your connection.");
  EXPECT_FALSE(shown("profile-save"));
  EXPECT_EQ(find<QLineEdit>("profile-handle")->text(), "");
  grab("profile-load-failed");
  EXPECT_EQ(find<QLabel>("profile-load-error")->palette().color(QPalette::WindowText),
            OvColors::current().warningInk);
  ovRunTask(screen->_save());  // nothing to save over the stored profile
  // The save is called directly because its button is hidden in this state. The guard must
  // therefore be in the save itself: sending the empty form would overwrite the stored profile.
  EXPECT_TRUE(server.requestsTo("PUT", kProfile).isEmpty());

  // Signed out: no request, the same text.
  ovRunTask(auth->signOut());
  // Drops the requests of the first part, so the check below counts just what the signed-out
  // screen sends.
  server.clearRequests();
  open();
  EXPECT_EQ(text("profile-load-error"), "Could not load your profile. Check your connection.");
  EXPECT_TRUE(server.requestsTo(kProfile).isEmpty());

  // A refusal without a message of its own.
  ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
  // Signs in again by putting the token back into the secure store and loading the account from
  // it. Otherwise the next screen would stop at the signed-out case and not reach the 403.
  ovRunTask(auth->load());
  server.setResponse(kProfile, FixtureResponse::json("{}", 403));
  open();
  EXPECT_EQ(text("profile-load-error"), "This account cannot have a spotter profile yet.");
}

TEST_F(ProfileScreenTest, ALockedHandleIsLeftOutOfTheSave) {
  // The help text shows a date without a time, so the zone is fixed: 15:00 UTC is 10:00 in Chicago
  // in summer time, still 30 April.
  OvScopedZone zone("America/Chicago");
  server.setResponse(kProfile, FixtureResponse::json(
                                   R"({"handle":"prairie_eyes","full_name":"Dana Ruiz",)"
                                   R"("handle_change_allowed_at":"2025-04-30T15:00:00Z"})"));
  // Given to PUT alone, so loading still returns the profile with the locked handle.
  server.setResponse("PUT", kProfile, FixtureResponse::json(R"({"handle":"prairie_eyes"})"));
  SpotterProfileScreen* screen = open();
  EXPECT_TRUE(screen->handleLocked());
  EXPECT_FALSE(find("profile-handle")->isEnabled());
  EXPECT_EQ(text("profile-handle-help"),
            "Your handle appears on every report you file, so it can only be changed "
            "occasionally. Next change after 2025-04-30.");
  // Blank private fields go as null; the rest trimmed.
  find<QLineEdit>("profile-full-name")->setText("  Dana Ruiz ");
  find<QLineEdit>("profile-email")->setText("   ");
  click("profile-save");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->confirmation().has_value(); }, 4000));
  const nlohmann::json body = lastBody("PUT", kProfile);
  EXPECT_FALSE(body.contains("handle"));
  // This profile has no callsign, and the key is missing altogether, unlike the blank private
  // fields, which are sent as null.
  EXPECT_FALSE(body.contains("callsign"));
  EXPECT_EQ(body["full_name"], "Dana Ruiz");
  for (const char* key : {"contact_email", "contact_phone", "training_notes"})
    EXPECT_TRUE(body[key].is_null()) << key;
  EXPECT_EQ(server.requestsTo("PUT", kProfile).size(), 1);
}

TEST_F(ProfileScreenTest, VerifyTheCallsign) {
  SpotterProfileScreen* screen = open();
  auto* field = find<QLineEdit>("profile-callsign");
  // Blanks count as empty: the text is trimmed before the check, and the error appears without a
  // request.
  field->setText("  ");
  click("profile-verify");
  EXPECT_EQ(screen->error(), "Enter a callsign first.");
  EXPECT_TRUE(server.requestsTo(kVerify).isEmpty());

  // A name that differs still verifies; the field takes the callsign as the backend wrote it.
  server.setResponse("POST", kVerify,
                     FixtureResponse::json(R"({"callsign":"KF5XYZ","name_mismatch":true})"));
  field->setText(" kf5xyz ");
  click("profile-verify");
  // Read straight after the click, before the event loop can deliver the reply. Waiting or
  // settling first could miss the label.
  EXPECT_EQ(find<ReportOutlineButton>("profile-verify")->label(), "Checking…");
  EXPECT_FALSE(find("profile-verify")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->verifying(); }, 4000));
  // The request carries the callsign trimmed and in capitals: " kf5xyz " goes out as "KF5XYZ".
  EXPECT_EQ(lastBody("POST", kVerify)["callsign"], "KF5XYZ");
  EXPECT_EQ(field->text(), "KF5XYZ");
  EXPECT_FALSE(screen->error());
  EXPECT_EQ(text("profile-confirmation"), "Callsign verified.");
  EXPECT_EQ(text("profile-callsign-help"),
            "Licence found, but the name on it does not match your profile. That still counts, "
            "just for less.");

  // An answer without "callsign" keeps the text that was sent.
  server.setResponse("POST", kVerify, FixtureResponse::json(R"({"name_mismatch":false})"));
  field->setText(" w5abc");
  ovRunTask(screen->_verify());
  // The field ends up trimmed but in the letter case that was typed: " w5abc" becomes "w5abc".
  EXPECT_EQ(field->text(), "w5abc");
  EXPECT_EQ(text("profile-callsign-help"), "Licence verified against the FCC record.");

  // A refusal shows its message; "training_required" locks the form.
  server.setResponse("POST", kVerify, refusal("Training lapsed.", "training_required"));
  ovRunTask(screen->_verify());
  EXPECT_EQ(text("profile-error"), "Training lapsed.");
  // A form that was open for editing locks here without a reload, because the verify refusal
  // carries the same reason that a load can.
  EXPECT_TRUE(screen->readOnly());
  EXPECT_TRUE(shown("profile-locked-card"));
  EXPECT_FALSE(shown("profile-save"));
}

TEST_F(ProfileScreenTest, SaveConfirmationsFollowTheStanding) {
  server.setResponse("PUT", kProfile, FixtureResponse::json(kFullProfile));
  // Set before the screen opens. The save refreshes the standing, and the confirmation is worded
  // from it: "certified" with "can_submit" promises reports from the map, an expired certification
  // asks for renewal.
  standing(R"({"certified":true,"can_submit":true})");
  SpotterProfileScreen* screen = open();
  click("profile-save");
  EXPECT_EQ(find<QPushButton>("profile-save")->text(), "Saving…");
  EXPECT_FALSE(find("profile-save")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->saving(); }, 4000));
  EXPECT_EQ(text("profile-confirmation"), "Saved. You can file reports from the map now.");
  EXPECT_EQ(lastBody("PUT", kProfile)["handle"], "prairie_eyes");
  auto* form = find<QScrollArea>("profile-form");
  // Scrolls to the end so that the image shows the foot of the form.
  form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
  grab("profile-saved");

  standing(R"({"certified":false,"deny_reason":"certification_expired"})");
  ovRunTask(screen->_save());
  EXPECT_EQ(screen->confirmation(), "Saved. Renew your certification to file reports again.");

  // A refusal keeps the form and shows the backend's words.
  server.setResponse("PUT", kProfile, refusal("Handle taken.", "handle_taken", 409));
  ovRunTask(screen->_save());
  EXPECT_EQ(text("profile-error"), "Handle taken.");
  EXPECT_FALSE(screen->confirmation());
  // The reason decides, not the failure: "handle_taken" leaves the form open so another handle can
  // be tried, while "training_required" would lock it. The confirmation of the save before is gone
  // too.
  EXPECT_FALSE(screen->readOnly());
}

TEST_F(ProfileScreenTest, AnUncertifiedSpotterCanOnlyLeaveTheLiveMap) {
  standing(R"({"certified":false,"deny_reason":"certification_expired"})");
  open();
  OvToggle* share = toggle("profile-share-location");
  EXPECT_FALSE(share->isEnabled());
  const QString renew =
      "Only a spotter with a current certification can appear on the live map. Renew your "
      "certification to turn this on.";
  EXPECT_EQ(find("profile-share-location")->findChild<QLabel*>("explanation")->text(), renew);

  // Switched on in the stored profile: it can still be turned off, not on again.
  server.setResponse(kProfile, FixtureResponse::json(R"({"handle":"a","share_location":true})"));
  open();
  share = toggle("profile-share-location");
  // The switch is enabled if the spotter is certified or its value is on. Here the second holds,
  // and the click that turns it off removes it, so the switch disables itself at once.
  ASSERT_TRUE(share->isEnabled());
  QTest::mouseClick(share, Qt::LeftButton);
  EXPECT_FALSE(share->value());
  EXPECT_FALSE(share->isEnabled());
  EXPECT_EQ(find("profile-share-location")->findChild<QLabel*>("explanation")->text(), renew);
}

TEST_F(ProfileScreenTest, ASaveThatSplitsTheTwoUsesOfLocationTellsOnce) {
  // The stored profile and the standing after the save: on the live map, while alerts
  // do not follow the user.
  server.setResponse("PUT", kProfile, FixtureResponse::json(R"({"share_location":true})"));
  standing(R"({"certified":true,"can_submit":true})");
  SpotterProfileScreen* screen = open();
  // Changed after the screen has loaded, so the refresh after the save is the first to report the
  // shared location. The standing before it had no such flag.
  server.setResponse("/spotter/me",
                     FixtureResponse::json(R"({"certified":true,"share_location":true})"));
  // The loaded profile has sharing off, so one click turns it on. Certification keeps the switch
  // enabled.
  QTest::mouseClick(toggle("profile-share-location"), Qt::LeftButton);
  click("profile-save");
  OvLocationNoticeDialog* notice = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        OvRoute* top = navigator->top();
        // The wait looks at the top route's content and not at its mere presence, and it hands the
        // dialog out through the outer pointer. With no route open it stays null and polling goes
        // on.
        notice = top ? qobject_cast<OvLocationNoticeDialog*>(top->content()) : nullptr;
        return notice != nullptr;
      },
      4000));
  EXPECT_EQ(notice->accessibleName(), "Alerts will not follow you");
  EXPECT_TRUE(settings.sawLocationNotice(OvLocationNotice::mapWithoutAlerts));
  EXPECT_EQ(lastBody("PUT", kProfile)["share_location"], true);
  navigator->top()->close();
  settle();

  ovRunTask(screen->_save());
  settle();
  // The standing still splits the two uses, so it is the remembered notice that keeps the dialog
  // from opening again.
  EXPECT_EQ(navigator->top(), nullptr);
}

TEST_F(ProfileScreenTest, TheRenewalCardCopiesTheExamLink) {
  struct Case {
    SpotterTrainingNeed need;
    const char* title;
    const char* link;
    const char* snack;
  } const cases[] = {
      {SpotterTrainingNeed::renewal, "Renew your certification to file reports",
       "https://orvanta.example/training/exam/", "Exam link copied."},
      {SpotterTrainingNeed::certification, "Get certified to file spotter reports",
       "https://orvanta.example/training/", "Training link copied."},
  };
  for (const Case& c : cases) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    // The card is hosted without the profile page, so its copy button and snack bar have to work
    // from the scopes of the host alone. The need picks the title, the link and the message.
    auto* card = new SpotterTrainingCard(c.need);
    col->addWidget(card);
    col->addStretch(1);
    host(page, 720, 420);
    EXPECT_EQ(card->findChild<QLabel*>("title")->text(), c.title);
    EXPECT_EQ(card->findChild<QLabel*>("heading")->text(), "SPOTTER TRAINING");
    auto* link = card->findChild<QLabel*>("link");
    EXPECT_EQ(link->text(), c.link);
    EXPECT_TRUE(link->textInteractionFlags() & Qt::TextSelectableByMouse);
    QTest::mouseClick(card->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.link);
    EXPECT_EQ(snack(), c.snack);
    if (c.need == SpotterTrainingNeed::renewal) {
      // Takes the message away before the image is made, so it shows the card alone.
      navigator->snackBars()->clear();
      grab("training-renewal");
    }
  }
}

}  // namespace
