// The map's spotter button in the real layer bar, over a real spotter session on the
// loopback fake and the fake clock: when the bar offers it, its badge, tooltip and spoken
// label as the outbox changes, and where pressing it leads (training card, profile, mode
// sheet, outbox); and the sentences of a filing's outcome.
#include "screens/spotter/report_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include "screens/radar_map/widgets/layer_bar.h"
#include "screens/spotter/outbox_screen.h"
#include "screens/spotter/profile_screen.h"
#include "screens/spotter/report_screen.h"
#include "screens/spotter/what_step.h"
#include "screens/radar_map/widgets/radar_transport.h"
#include "state/radar_console.h"
#include "support/key_walk.h"
#include "support/keyboard_focus.h"
#include "support/tab_cycle.h"
#include "support/recorded_world.h"
#include "theme/theme.h"
#include "widgets/snack_bar.h"
#include "support/wizard_views.h"

using namespace std::chrono_literals;

namespace {

// Setting a new answer at kMe changes nothing in the session by itself; the standing changes when
// the session fetches it again. kReports takes the POST of a queued report.
const QString kMe = QStringLiteral("/spotter/me");
const QString kReports = QStringLiteral("/spotter/reports");

// Without can_relay and with an empty outbox there is nothing to choose, so a press opens the
// wizard without a mode sheet.
const QByteArray kCertified =
    R"({"handle":"prairie_eyes","certified":true,"can_submit":true,"profile_complete":true})";
// The relay right adds a second choice, so a press shows the mode sheet even while the outbox is
// empty.
const QByteArray kRelaying =
    R"({"handle":"prairie_eyes","certified":true,"can_submit":true,"can_relay":true,)"
    R"("profile_complete":true})";
// Filing is allowed, yet the unfinished profile comes first: a press leads to the profile page.
const QByteArray kNoProfile =
    R"({"certified":true,"can_submit":true,"profile_complete":false})";
// Refused because of the certification, which still leaves the button offered: its press explains
// how to renew.
const QByteArray kExpired =
    R"({"handle":"prairie_eyes","certified":false,"can_submit":false,"profile_complete":true,)"
    R"("deny_reason":"certification_expired"})";
const QByteArray kRequired =
    R"({"certified":false,"can_submit":false,"deny_reason":"certification_required"})";
// Also refused, but with certified true and a reason that is not about certification. That takes
// the button away.
const QByteArray kSuspended =
    R"({"handle":"prairie_eyes","certified":true,"can_submit":false,"profile_complete":true,)"
    R"("deny_reason":"suspended"})";

// Adds a console and a layer bar to the session, server, clock and navigator of WizardViewTest. A
// test sets the standing, opens the bar, presses the button and then reads the navigator's top
// route or its snack bar.
class ReportButtonTest : public WizardViewTest {
 protected:
  // The base set-up comes first because the console is built from its clock and the server's
  // address.
  void SetUp() override {
    WizardViewTest::SetUp();
    ovApplyTheme(ovTheme(OvPalette::dark));  // the grabs show what the program shows
    // Snack bars then run out by clock.advance(), so a test can look just before and just after
    // their end without waiting.
    snacksOnFakeClock = true;
    console = std::make_unique<RadarConsole>(clock, server.baseUrl());
    console->setCenter(LatLng{35.22, -97.44});
  }
  // The bar was given a bare pointer to the console, so the console is disposed after the base has
  // torn down its part.
  void TearDown() override {
    WizardViewTest::TearDown();
    console->dispose();
  }

  // The hub's standing as the backend answers it now.
  void standing(const QByteArray& json) {
    // The answer is replaced before the refresh that reads it, and settle() lets the bar follow
    // the new standing before a test looks at it.
    server.setResponse(kMe, FixtureResponse::json(json));
    ovRunTask(session->refresh());
    settle();
  }

  // The bar at the foot of a window of the given size, as under the map.
  LayerBar* open(int width = 1280, int height = 720) {
    // The stretch above the bar pushes it to the bottom edge. A width under 900 makes the narrow
    // bar: 800 does, 1280 does not. Each call puts a new bar in the member, so earlier pointers to
    // it must not be used.
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->addStretch(1);
    bar = new LayerBar(console.get(), width < 900);
    box->addWidget(bar);
    host(column, width, height);
    return bar;
  }
  // Ask for the button anew each time: the bar drops it at sign-out and makes another after the
  // next sign-in.
  SpotterReportButton* button() const { return bar ? bar->spotterButton() : nullptr; }
  // The click goes to the middle of the drawn circle, not of the widget's rectangle. A failed
  // assertion here leaves press() and not the calling test, so callers check for themselves what
  // came up.
  void press() {
    ASSERT_TRUE(button());
    QTest::mouseClick(button(), Qt::LeftButton, {}, button()->circle().center().toPoint());
    settle();
  }
  // Null means either that no route is open or that its content is of another type, so one check
  // covers both.
  template <class W = QWidget>
  W* top() const {
    OvRoute* route = navigator->top();
    return route ? dynamic_cast<W*>(route->content()) : nullptr;
  }
  template <class W = QWidget>
  W* inTop(const QString& name) const {
    OvRoute* route = navigator->top();
    return route ? route->findChild<W*>(name) : nullptr;
  }
  // An empty text stands for no snack bar, which lets tests compare with "" without a null check.
  QString snack() const {
    OvSnackBarView* v = navigator->snackBars()->current();
    return v ? v->text() : QString();
  }
  // All open routes are settled before the picture is taken, not just the top one, as those below
  // may show around a sheet.
  void grabRoute(const QString& name) {
    for (OvRoute* r : navigator->routes()) r->settle();
    grab(name);
  }

  // Times count back from the fake clock: seen 20 minutes ago, queued 15 minutes ago, so the event
  // comes before its queueing. The key is what sendNow() later finds the draft by.
  OvSpotterDraft draft(const QString& key) {
    OvSpotterDraft d;
    d.eventType = OvEventType::hail;
    d.occurredAt = clock.now() - 20min;
    d.queuedAt = clock.now() - 15min;
    d.submissionKey = key;
    d.remarks = QStringLiteral("Quarter hail on Main Street.");
    return d;
  }

  // Being a member of the derived class, the console is destroyed before the members of the base.
  std::unique_ptr<RadarConsole> console;
  LayerBar* bar = nullptr;
};

// One bar lives through all the cases, so this also covers the button coming and going in a bar
// already shown.
TEST_F(ReportButtonTest, OfferedByTheHub) {
  struct Case {
    const char* name;
    // Three states in one field: nullopt is signed out, an empty array is signed in with a failing
    // server, and other content is the server's answer.
    std::optional<QByteArray> me;  // none: signed out
    bool offered;
    QString tooltip;
  };
  const Case cases[] = {
      {"signed out", std::nullopt, false, {}},
      {"no standing yet", QByteArray(), true, "File a spotter report"},
      {"certified", kCertified, true, "File a spotter report"},
      {"expired", kExpired, true, "Spotter reports need a current certification"},
      {"required", kRequired, true, "Spotter reports need a current certification"},
      {"refused otherwise", kSuspended, false, {}},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.me) {
      ovRunTask(auth->signOut());
    } else {
      // Signing in here means putting a token in the secure store and letting auth read it from
      // there.
      ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
      ovRunTask(auth->load());
      // An empty answer leaves the standing unloaded.
      if (c.me->isEmpty()) server.setResponse(kMe, FixtureResponse::json("", 503));
      else server.setResponse(kMe, FixtureResponse::json(*c.me));
      // The sign-in can set off a load that still gets the previous case's answer. Waiting for it
      // to end and then refreshing makes the standing below come from this case.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !session->loading(); }, 4000));
      ovRunTask(session->refresh());
      // Case order matters: the case without a standing follows the signed-out one, so no
      // certified standing from an earlier case can remain when the 503 arrives.
      EXPECT_EQ(bool(session->standing()), !c.me->isEmpty());
    }
    settle();
    // The static question, the button's existence and the slot's visibility must agree, or the bar
    // would keep an empty gap or hide a button it has.
    EXPECT_EQ(SpotterReportButton::offeredIn(bar), c.offered);
    ASSERT_EQ(button() != nullptr, c.offered);
    EXPECT_EQ(bar->spotterSlot()->isVisibleTo(bar), c.offered);
    if (!c.offered) continue;
    const BarButtonLook& look = button()->look();
    EXPECT_EQ(look.label, "File report");
    EXPECT_EQ(look.glyph, BarGlyph::pinAdd);
    // The colour is written alpha first: FF is opaque, then F0 red, AA green and 28 blue.
    EXPECT_EQ(look.color, QColor::fromRgba(0xFFF0AA28));
    EXPECT_TRUE(look.lit);
    EXPECT_FALSE(look.on);
    EXPECT_FALSE(look.toggle);
    EXPECT_EQ(look.tooltip, c.tooltip);
    // With an empty outbox the spoken label equals the tooltip; waiting reports add a second
    // sentence to it.
    EXPECT_EQ(look.spokenLabel, c.tooltip);
    EXPECT_EQ(look.badge, 0);
    // Before "All layers", with the map's centre.
    EXPECT_LT(button()->mapTo(bar, QPoint()).x(), bar->allLayersButton()->mapTo(bar, QPoint()).x());
    EXPECT_EQ(button()->point(), console->center());
  }
  // Without a hub above it nothing is offered.
  QWidget alone;
  EXPECT_FALSE(SpotterReportButton::offeredIn(&alone));
}

// Draft a waits after an offline failure and draft b is driven until it stops retrying, so the
// badge is seen with one waiting, with one stuck beside it, and with none.
TEST_F(ReportButtonTest, BadgeFollowsTheOutbox) {
  standing(kCertified);
  open();
  ASSERT_TRUE(button());
  grab("spotter-button-bar");

  // Queued while the map is shown: the badge at once, without a console notification.
  ovRunTask(session->queue().add(draft("a"), OvSendFailure::offline));
  EXPECT_EQ(button()->look().badge, 1);
  EXPECT_EQ(button()->look().badgeColor, QColor::fromRgba(0xFFE79C3C));
  EXPECT_EQ(button()->look().spokenLabel, "File a spotter report. 1 report waiting to send");

  // A second one that stopped retrying after six server errors.
  server.setResponse("POST", kReports, FixtureResponse::json("", 503));
  ovRunTask(session->queue().add(draft("b"), OvSendFailure::serverError));
  // Adding b as a server error counts as its first failure, and five failed sends make 1 + 5 = 6,
  // the point where it counts as stuck. Draft a is not sent here and stays merely waiting.
  for (int i = 0; i < 5; ++i) ovRunTask(session->queue().sendNow("b"));
  ASSERT_EQ(session->queue().stuck().size(), 1u);
  // The number counts waiting and stuck reports together, 1 + 1 = 2; a stuck one shows in the
  // badge's colour, not in its count.
  EXPECT_EQ(button()->look().badge, 2);
  EXPECT_EQ(button()->look().badgeColor, QColor::fromRgba(0xFFF04A46));
  EXPECT_EQ(button()->look().spokenLabel, "File a spotter report. 2 reports waiting to send");
  grab("spotter-button-bar-stuck");

  // The sheet: the own report and the outbox, no relay.
  press();
  // This standing has no relay right, so it is the filled outbox that brings up the sheet instead
  // of the wizard.
  auto* sheet = top<_ModeSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->findChild<_ModeOption*>("spotter-sheet-self"));
  EXPECT_FALSE(sheet->findChild<_ModeOption*>("spotter-sheet-relay"));
  auto* outbox = sheet->findChild<_ModeOption*>("spotter-sheet-outbox");
  ASSERT_TRUE(outbox);
  EXPECT_EQ(outbox->title(), "Outbox, 2 waiting to send");
  EXPECT_EQ(outbox->line(), "One has stopped retrying and needs you");
  grabRoute("spotter-mode-sheet");

  // The outbox option opens the outbox page.
  QTest::mouseClick(outbox, Qt::LeftButton);
  // The page follows once the sheet has given back its choice, so the test waits for it instead of
  // looking at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return top<SpotterOutboxScreen>() != nullptr; }, 2000));
  navigator->pop();
  settle();

  // Both gone: no badge.
  server.setResponse("POST", kReports, FixtureResponse::json(R"({"ref":"r-1"})", 201));
  ovRunTask(session->queue().sendNow("a"));
  // A send by hand also works for b, which no longer retries by itself. With the 201 both leave
  // the queue and the count falls from 2 to 0.
  ovRunTask(session->queue().sendNow("b"));
  EXPECT_EQ(button()->look().badge, 0);
  EXPECT_EQ(button()->look().spokenLabel, "File a spotter report");
}

TEST_F(ReportButtonTest, ModeSheetOffersRelayAndDismissesQuietly) {
  standing(kRelaying);
  // 800 is under the limit of 900, so this sheet is opened from the narrow bar.
  open(800);
  press();
  auto* sheet = top<_ModeSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->findChild<QLabel*>("title")->text(), "File a report");
  auto* relay = sheet->findChild<_ModeOption*>("spotter-sheet-relay");
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->title(), "Relay a report");
  EXPECT_EQ(relay->line(), "Pass on what a spotter said on the net");
  EXPECT_GE(relay->height(), 64);
  // The outbox choice depends on its content: nothing is queued here, so the sheet leaves it out.
  EXPECT_FALSE(sheet->findChild<_ModeOption*>("spotter-sheet-outbox"));
  grabRoute("spotter-mode-sheet-relay");
  // Dismissed without a choice: nothing follows.
  navigator->back();
  settle();
  EXPECT_FALSE(navigator->top());
  EXPECT_EQ(snack(), "");
}

TEST_F(ReportButtonTest, CertificationBlockShowsTheTrainingCard) {
  // The deny reason picks the card: certification_expired asks for a renewal,
  // certification_required for a first certification.
  const std::pair<QByteArray, SpotterTrainingNeed> cases[] = {
      {kExpired, SpotterTrainingNeed::renewal},
      {kRequired, SpotterTrainingNeed::certification},
  };
  open();
  for (const auto& [me, need] : cases) {
    standing(me);
    press();
    OvRoute* route = navigator->top();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->kind(), OvRouteKind::sheet);
    // The card is searched for in the whole route, so it may sit inside other widgets of the
    // sheet.
    auto* card = route->findChild<SpotterTrainingCard*>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->need(), need);
    if (need == SpotterTrainingNeed::renewal) grabRoute("spotter-training-sheet");
    // Closing the sheet uncovers the button for the next turn and makes sure that the next top
    // route is a new card.
    navigator->pop();
    settle();
  }
}

TEST_F(ReportButtonTest, UnfinishedProfileLeadsToTheProfile) {
  standing(kNoProfile);
  open();
  press();
  EXPECT_EQ(snack(),
            "Finish your spotter profile first. It takes a minute and is attached to everything "
            "you file afterwards.");
  EXPECT_TRUE(top<SpotterProfileScreen>());
  // The hint stays for four seconds: at 3.9 s it is still there, and at 3.9 + 0.2 = 4.1 s it is
  // gone.
  clock.advance(3900ms);
  settle();
  EXPECT_NE(snack(), "");
  clock.advance(200ms);
  settle();
  EXPECT_EQ(snack(), "");
}

TEST_F(ReportButtonTest, NoChoiceOpensTheOwnWizardAtOnce) {
  // A certified spotter without the relay right and an empty outbox; then one whose
  // standing has not loaded yet.
  open();
  for (const QByteArray& me : {kCertified, QByteArray()}) {
    if (me.isEmpty()) {
      // The failing answer is set before the sign-out and sign-in, otherwise the new session could
      // still load the certified standing of the first turn.
      server.setResponse(kMe, FixtureResponse::json("", 503));
      ovRunTask(auth->signOut());
      ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
      ovRunTask(auth->load());
      EXPECT_TRUE(QTest::qWaitFor([&] { return !session->loading(); }, 4000));
      ASSERT_FALSE(session->standing());
    } else {
      standing(me);
    }
    press();
    // The wizard must be the top route straight after the press; a mode sheet in between would
    // make this null.
    auto* report = top<SpotterReportScreen>();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->mode(), OvReportMode::self);
    EXPECT_EQ(report->point(), console->center());
    navigator->pop();
    settle();
    // Left without an outcome: no snack bar.
    EXPECT_EQ(snack(), "");
  }
}

// File report takes Tab where it stands, after the strip and before "All layers", whatever the
// bar shows above it (no playback row, the playback row) and when it is made again after a new
// sign-in; Space on it opens the report as a click does.
TEST_F(ReportButtonTest, FileReportIsATabStopBeforeAllLayersInEveryState) {
  // The radar catalogue of the recorded world readies the loop the playback row shows.
  ASSERT_GT(ovLoadRecordedWorld(server), 0);
  ovPointEndpointsAt(server);
  // The endpoints are global, so they are put back by a destructor, which also runs when a failed
  // assertion leaves the test early.
  struct Back {
    ~Back() { OvEndpoints::setCurrent(OvEndpoints()); }
  } back;
  standing(kCertified);
  open();
  // Tab moves the focus only in an active window, so the walk waits for that.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const auto cycle = [&] { return ovTabStops(window.get(), 100); };
  // Looks up the button in the Tab order and checks both neighbours: "All layers" right after it,
  // and something inside the strip right before it. The end checks come before next and prev are
  // read, as neither may step outside the list.
  const auto holdsItBeforeAllLayers = [&](const char* state) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(button());
    const std::vector<QWidget*> stops = cycle();
    const auto at = std::find(stops.begin(), stops.end(), button());
    ASSERT_NE(at, stops.end()) << "File report takes no Tab";
    ASSERT_NE(std::next(at), stops.end());
    EXPECT_EQ(*std::next(at), bar->allLayersButton());
    ASSERT_NE(at, stops.begin());
    EXPECT_TRUE(bar->strip()->widget()->isAncestorOf(*std::prev(at)))
        << "the strip's last button comes before it";
  };
  ASSERT_FALSE(bar->transport()->isVisible());
  holdsItBeforeAllLayers("no playback row");
  ovRunTask(console->loadCatalog());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->transport()->isVisible(); }, 4000));
  holdsItBeforeAllLayers("the playback row");
  ovRunTask(auth->signOut());
  settle();
  // The next sign-in makes a new widget. Qt puts new widgets last in the focus chain, so the bar
  // has to move it back to its place before "All layers".
  ASSERT_FALSE(button());
  ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
  ovRunTask(auth->load());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !session->loading(); }, 4000));
  standing(kCertified);
  holdsItBeforeAllLayers("made again after a new sign-in");

  // The limit of 100 ends the walk if Tab never reaches the button; the assertion below then
  // reports it.
  for (int i = 0; i < 100 && QApplication::focusWidget() != button(); ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), button());
  ovPressSpace(button());
  settle();
  auto* report = top<SpotterReportScreen>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->mode(), OvReportMode::self);
}

// "File my own report" chosen by keys or by clicks, wide and narrow: the wizard's first step
// opens with its first control focused, the type search (typed letters go there) or the first
// tile, ringed after keys only.
TEST_F(ReportButtonTest, TheWizardOpensOnItsFirstControlHoweverItWasOpened) {
  standing(kRelaying);
  for (const int width : {1280, 800})
    for (const bool byKey : {true, false}) {
      SCOPED_TRACE(QStringLiteral("%1, %2").arg(width).arg(byKey ? "keys" : "clicks").toStdString());
      // Each of the four rounds hosts a fresh bar, so the window has to be made active again
      // before keys are sent.
      open(width);
      window->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
      // False means that 100 presses of Tab did not reach the target.
      const auto tabTo = [&](QWidget* target) {
        for (int i = 0; i < 100 && QApplication::focusWidget() != target; ++i)
          ovPressAtFocus(window.get(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
      };
      if (byKey) {
        ASSERT_TRUE(tabTo(button()));
        ovPressSpace(button());
      } else {
        press();
      }
      settle();
      auto* sheet = top<_ModeSheet>();
      ASSERT_TRUE(sheet);
      navigator->top()->settle();
      if (byKey) {
        // Opened by a key: on the sheet's first choice, ringed.
        ovExpectFocusHolds(window.get(), QStringLiteral("Space"));
        EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
      }
      auto* self = sheet->findChild<_ModeOption*>("spotter-sheet-self");
      ASSERT_TRUE(self);
      if (byKey) {
        ASSERT_TRUE(tabTo(self));
        ovPressSpace(self);
      } else {
        QTest::mouseClick(self, Qt::LeftButton);
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return top<SpotterReportScreen>() != nullptr; }, 4000));
      navigator->top()->settle();
      // The same limit as in open(): at 1280 the wizard starts on the search field, at 800 on a
      // row of types.
      if (width >= 900) {
        QLineEdit* search = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
              // The cast gives null while something else has the focus, and the accessible name
              // tells this field from other line edits. On a failure the message names the widget
              // that held the focus instead.
              search = dynamic_cast<QLineEdit*>(QApplication::focusWidget());
              return search && search->accessibleName() == "Search event types";
            },
            4000))
            << (QApplication::focusWidget() ? ovStopName(QApplication::focusWidget()).toStdString()
                                            : std::string("no focus"));
        // The letters go to whatever has the focus, not to the field directly, which shows that
        // typing works without a click first.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hai"));
        EXPECT_EQ(search->text(), "hai");
      } else {
        // The first of the type choices as drawn, a row of the most reported types, in the step
        // shown now (made again as the wizard fills itself in).
        const auto firstRow = [&]() -> _TypeRow* {
          for (QWidget* w : top<SpotterReportScreen>()->findChildren<QWidget*>())
            if (auto* s = dynamic_cast<WhatStep*>(w); s && s->isVisible() && !s->rows().isEmpty())
              return s->rows().constFirst();
          return nullptr;
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return firstRow() && QApplication::focusWidget() == firstRow(); }, 4000))
            << (QApplication::focusWidget() ? ovStopName(QApplication::focusWidget()).toStdString()
                                            : std::string("no focus"));
        _TypeRow* first = firstRow();
        const int sides = ovRingSides(first->grab().toImage(), QRectF(first->rect()));
        // Read from the drawn picture: three ringed sides are enough after keys, and after clicks
        // there must be fewer than three.
        EXPECT_EQ(sides >= 3, byKey) << sides;
        EXPECT_EQ(first->keyboardFocus(), byKey);
        // It keeps the focus while the wizard goes on filling itself in (the place found).
        QTest::qWait(300);
        // Compared with the row of this moment: if the step was made again during the wait, the
        // focus must have moved to its new first row.
        EXPECT_EQ(QApplication::focusWidget(), firstRow());
      }
      navigator->pop();
      settle();
    }
}

TEST_F(ReportButtonTest, TheOutcomeIsSaidInASnackBar) {
  standing(kCertified);
  open();
  // Closes the wizard's route with a ready-made outcome, so the sentence is tested without filling
  // in or sending a report.
  const auto closeWith = [&](const OvFileOutcome& outcome) {
    press();
    auto* report = top<SpotterReportScreen>();
    ASSERT_TRUE(report);
    OvRoute::of(report)->close(outcome);
    settle();
  };

  OvFileOutcome filed;
  filed.filed = OvFiledReport{QStringLiteral("r-1"), QStringLiteral("office")};
  filed.photo = OvPhotoOutcome::failed;
  closeWith(filed);
  EXPECT_EQ(snack(),
            "Filed. It has gone to the forecast office but is not on the public map yet. The "
            "photo did not go up   the report is unaffected.");
  EXPECT_FALSE(navigator->snackBars()->current()->action());
  // The filed sentence stays for six seconds: still there at 5.9 s, gone at 5.9 + 0.2 = 6.1 s.
  clock.advance(5900ms);
  settle();
  EXPECT_NE(snack(), "");
  clock.advance(200ms);
  settle();
  EXPECT_EQ(snack(), "");

  // Saved to the outbox: the bar stays, and its action opens the outbox.
  OvFileOutcome queued;
  queued.queued = true;
  queued.message = QStringLiteral("No signal. It is in the outbox and will go by itself.");
  closeWith(queued);
  EXPECT_EQ(snack(), *queued.message);
  // A minute is ten times the stay of the filed sentence, so a bar still there is not on that
  // timer.
  clock.advance(60s);
  settle();
  // From here on bar means the snack bar and hides the fixture's layer bar of the same name.
  OvSnackBarView* bar = navigator->snackBars()->current();
  ASSERT_TRUE(bar);
  ASSERT_TRUE(bar->action());
  EXPECT_EQ(bar->action()->text(), "Outbox");
  QTest::mouseClick(bar->action(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return top<SpotterOutboxScreen>() != nullptr; }, 2000));
}

// Needs no window or session: the sentence depends on the outcome alone. A filed report gets one
// part for where it went and, if there was a photo, a second part for that.
TEST(ReportButtonSay, OutcomeSentences) {
  const auto filed = [](const char* visibility, OvPhotoOutcome photo) {
    OvFileOutcome o;
    o.filed = OvFiledReport{QStringLiteral("r-1"), QString::fromLatin1(visibility)};
    o.photo = photo;
    return o;
  };
  OvFileOutcome queued;
  queued.queued = true;
  queued.message = QStringLiteral("No signal. Saved to the outbox.");
  OvFileOutcome refused;
  refused.reason = QStringLiteral("rate_limited");
  refused.message = QStringLiteral("Too many reports. Try again later.");
  // Visibility "public" puts the report on the map; "office" and an empty one both read as not
  // public yet. A server fault changes the wording for a failed photo. Queued and refused outcomes
  // show their own message unchanged.
  const std::pair<OvFileOutcome, QString> cases[] = {
      {filed("public", OvPhotoOutcome::none), "Filed. It is on the map."},
      {filed("public", OvPhotoOutcome::attached),
       "Filed. It is on the map. Your photo went with it. Photos are not shown publicly yet."},
      {filed("office", OvPhotoOutcome::failed),
       "Filed. It has gone to the forecast office but is not on the public map yet. The photo "
       "did not go up   the report is unaffected."},
      {[&] {
         OvFileOutcome o = filed("public", OvPhotoOutcome::failed);
         o.photoServerFault = true;
         return o;
       }(),
       "Filed. It is on the map. The server failed to take the photo   the report is "
       "unaffected."},
      {filed("", OvPhotoOutcome::refused),
       "Filed. It has gone to the forecast office but is not on the public map yet. The photo "
       "was not accepted   the report is unaffected."},
      {queued, "No signal. Saved to the outbox."},
      {refused, "Too many reports. Try again later."},
  };
  for (const auto& [outcome, text] : cases) EXPECT_EQ(SpotterReportButton::_say(outcome), text);
}

}  // namespace
