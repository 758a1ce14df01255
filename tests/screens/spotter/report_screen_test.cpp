// The report wizard as a whole: the send step's review, the wide and narrow frames with
// their hints, rail and buttons, and the screen on the page stack over a real spotter
// session and the loopback fake: back requests, the width switch, filing and its outcomes.
// Grabs of every step in both modes at three widths land in the build folder.
#include "screens/spotter/report_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <functional>

#include "data/api.h"
#include "screens/spotter/notes_editor.h"
#include "screens/spotter/report_coordinate_entry.h"
#include "screens/spotter/report_shells.h"
#include "screens/spotter/send_step.h"
#include "screens/spotter/summary_panel.h"
#include "mapkit/map_view.h"
#include "screens/spotter/what_step.h"
#include "screens/spotter/where_step.h"
#include "support/key_walk.h"
#include "support/keyboard_focus.h"
#include "support/tab_cycle.h"
#include "support/recorded_world.h"
#include "theme/significance.h"
#include "theme/theme.h"
#include "widgets/line_text.h"
#include "widgets/location_search.h"
#include "support/print.h"
#include "support/wizard_views.h"

using namespace std::chrono_literals;
using T = OvEventType;
using S = OvReportStep;

namespace {
// Drives the spotter report wizard from its public surface down to the HTTP requests it makes,
// with a fake server in place of the backend. The first tests host a bare send step over a
// hand-made wizard; the later ones push the whole screen on a navigator, so `loadStanding()` has
// to run before `open()`. A push's end is gathered by a coroutine into a shared `End`, which
// `waitClosed()`, `closed()` and `result()` read. Tests fill the wizard through `w()`, call
// `settle()` so that the widgets catch up, then read the wide or the phone shell, whichever the
// width has built. The last two tests use keys for every step and check after each key that the
// focus is still inside the route.
const QString kReports = QStringLiteral("/spotter/reports");
const QString kMe = QStringLiteral("/spotter/me");

// The account the fake server reports for the signed-in spotter. Later checks lean on its parts:
// the handle names the filer of an own report, the callsign names the relayer, and organisation 41
// must come back as `relay_org_id` in a posted relay.
const QByteArray kStanding =
    R"({"handle":"prairie_eyes","callsign":"KF5XYZ","can_submit":true,"can_relay":true,)"
    R"("profile_complete":true,"certified":true,)"
    R"("orgs":[{"id":41,"name":"Cleveland County SKYWARN","role":"operator"}]})";

const LatLng kCentre{35.2226, -97.4395};

// A point due north of the centre, at about 111.2 km to a degree of latitude: `north(1)` adds 1 /
// 111.2 = 0.00899 and gives latitude 35.2316. The longitude stays as it is, so no cosine
// correction is needed.
LatLng north(double km) { return {kCentre.latitude + km / 111.2, kCentre.longitude}; }

// Writes a real, decodable JPEG into the test's folder and returns its path. The check is an
// EXPECT because an ASSERT returns without a value, which a function returning a string cannot do.
QString jpeg(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  QImage image(320, 240, QImage::Format_RGB32);
  image.fill(QColor(0x55, 0x66, 0x77));
  EXPECT_TRUE(image.save(path, "JPG"));
  return path;
}

// The ASSERT stops a null button from being dereferenced but leaves only this helper, so the
// calling test goes on. Qt's `click()` does nothing on a disabled button, which is why tests that
// press a button that is not ready also need it to be enabled.
void click(QAbstractButton* b) {
  ASSERT_TRUE(b);
  b->click();
}
}  // namespace

// The fixture for the whole file: it owns the outcome of the latest push and offers shortcuts to
// fill, resize and walk the wizard. `screen` and `end` are set by `open()`, so the helpers that go
// through them must not be used before it.
class ReportScreenTest : public WizardViewTest {
 protected:
  void SetUp() override {
    WizardViewTest::SetUp();
    ovApplyTheme(ovTheme(OvPalette::dark));  // the grabs show what the program shows
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    server.setResponse(kMe, FixtureResponse::json(kStanding));
    server.setResponse(QStringLiteral("/spotter/event-types/popularity"),
                       FixtureResponse::json(R"({"order":["hail","tornado"]})"));
    // Two seconds each, so that a request left without an answer ends soon enough for a test to
    // wait for it.
    session->api().http().setTimeouts({2s, 2s, 2s});
  }
  void TearDown() override {
    // The fixture does not delete the screen; the pointer is dropped before the base class takes
    // its part down, so that nothing here can reach the screen afterwards.
    screen = nullptr;
    WizardViewTest::TearDown();
    // The endpoints are set through a static call and so outlive the fixture. Putting a default
    // set back keeps the next test in the same process from talking to this test's server.
    OvEndpoints::setCurrent(OvEndpoints());
  }

  // Runs the refresh to its end, so the standing is there when it returns. The ASSERT ends just
  // this helper; a test that goes on without a standing fails at its own checks.
  void loadStanding() {
    ovRunTask(session->refresh());
    ASSERT_TRUE(session->standing());
  }

  // Where a push's end lands; it may outlive the test, whose navigator ends the push later.
  struct End {
    // Needed beside `result`, because an empty result alone could mean a wizard that is still open
    // or one closed without an outcome.
    bool closed = false;
    std::optional<OvFileOutcome> result;
  };
  // Static, with both parameters taken by value, so the coroutine's frame holds its own share of
  // `End` and no pointer to the fixture. A push that ends after the test then writes to memory
  // that is still alive. There is no suspension between the two assignments, so a waiting test
  // cannot see `closed` without the result.
  static QCoro::Task<void> collect(QCoro::Task<std::optional<OvFileOutcome>> pushed,
                                   std::shared_ptr<End> end) {
    const std::optional<OvFileOutcome> outcome = co_await pushed;
    end->closed = true;
    end->result = outcome;
  }

  // The screen pushed on the navigator of a window of that size.
  SpotterReportScreen* open(OvReportMode mode, int width, int height = 720) {
    auto* home = new QWidget;
    host(home, width, height);
    screen = new SpotterReportScreen(kCentre, mode);
    OvRoute* route = SpotterReportScreen::route(screen);
    auto pushed = navigator->push<OvFileOutcome>(route);
    // A new `End` for each opening, so the late end of an earlier push cannot be taken for this
    // one's. It has to exist before `collect()` is called, which takes its own share of it.
    end = std::make_shared<End>();
    // The task is kept in the fixture while the push is open, instead of being dropped at the end
    // of this function.
    waiting = collect(std::move(pushed), end);
    route->settle();
    settle();
    EXPECT_TRUE(screen->wizard());
    return screen;
  }
  // Valid once `open()` has run. The reference survives a change of shell, but another `open()`
  // makes a new screen, so ask again after it.
  OvReportWizard& w() { return *screen->wizard(); }
  void resize(int width, int height = 720) {
    window->resize(width, height);
    settle();
  }
  // For wide windows: under 900 pixels there is no wide shell and this would go through a null
  // pointer.
  ReportWideFooter* wideFooter() { return screen->wideShell()->footer(); }

  // Fills a hail report up to the send step (the photo picked as a file).
  void fillHail(bool photo = true) {
    w().chooseType(T::hail);
    w().setMagnitude(1.75);
    w().setEventPoint(north(2));
    if (photo) w().setPhoto(OvSpotterPhoto{jpeg(dir, "hail.jpg"), clock.now(), {}, {}, false});
  }
  // A complete relay without a photo, which a funnel cloud may skip. The observer's id 11 is the
  // number looked for later in the posted body.
  void fillRelay() {
    w().setObserver(OvRosterObserver{11, "rita", "Rita Alvarez", "KD5RTA", "North"});
    w().setPositionSource(OvSpotterPositionSource::unknown);
    w().chooseType(T::funnelCloud);
    w().answer("rotating", true);
    w().setEventPoint(north(3));
  }
  // The where step's basemap tiles from the fake, decoded and faded in.
  void waitTiles() {
    // Either shell may be showing, and the step's widget sits in a different place in each. On
    // another step the cast gives null and the ASSERT leaves the helper.
    QWidget* body = screen->wideShell() ? screen->wideShell()->centre()->body()->view()
                                        : screen->phoneShell()->body()->view();
    auto* where = dynamic_cast<WhereStep*>(body);
    ASSERT_TRUE(where);
    (void)QTest::qWaitFor([&] { return where->basemapShown(); }, 5000);
    // 30 rounds of 20 ms, about 600 ms of running event loop for the fade. The result of the wait
    // above is dropped on purpose: tiles that do not come cost time and a poorer grab, not a
    // failed test.
    for (int i = 0; i < 30; ++i) QTest::qWait(20);
    settle();
  }
  // Runs the event loop until the push has ended, for 5 seconds at most, and returns at once when
  // it has. `closed()` in contrast only looks at the state as it is now.
  bool waitClosed() { return QTest::qWaitFor([&] { return end->closed; }, 5000); }
  // A hail report sent from the narrow wizard, waited until the wizard closes.
  void sendHailOnPhone() {
    open(OvReportMode::self, 800);
    fillHail();
    ASSERT_TRUE(w().goTo(S::send));
    settle();
    click(screen->phoneShell()->footer()->primary());
    ASSERT_TRUE(waitClosed());
  }
  bool closed() const { return end->closed; }

  // The wizard opened in a window of that width, made active, with the backend taking the report:
  // the route it is pushed on, for a walk by keys; null when the window is not active.
  OvRoute* openForKeys(OvReportMode mode, int width) {
    loadStanding();
    server.setResponse("POST", kReports,
                       FixtureResponse::json(R"({"ref":"r-2","visibility":"public"})", 201));
    open(mode, width);
    window->activateWindow();
    // Keyboard focus needs an active window, which some desktops refuse. The null then stops the
    // test at its first ASSERT, before any key is sent.
    if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    // The screen is nested somewhere below its route, so the parents are climbed until one is an
    // `OvRoute`. The route, not the screen, is the bound for the focus checks.
    QWidget* route = screen->parentWidget();
    while (route && !qobject_cast<OvRoute*>(route)) route = route->parentWidget();
    return qobject_cast<OvRoute*>(route);
  }
  // A key where the focus is, the wizard settled after: the focus holds, inside `route`.
  void pressIn(OvRoute* route, Qt::Key key) {
    ovPressAtFocus(window.get(), key);
    settle();
    EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget()))
        << "the focus left the wizard after " << ovKeyName(key).toStdString();
  }
  // Tab until the focus has that name: every stop on the way is inside `route`.
  bool tabIn(OvRoute* route, const QString& name) {
    QStringList met;
    for (int i = 0; i < 120; ++i) {
      pressIn(route, Qt::Key_Tab);
      QWidget* f = QApplication::focusWidget();
      if (!f || !route->isAncestorOf(f)) return false;
      if (f->accessibleName() == name) return true;
      // Names of the first 40 stops, kept for the failure message alone.
      if (met.size() < 40) met << ovStopName(f);
    }
    ADD_FAILURE() << name.toStdString() << " is not reached: " << met.join(" | ").toStdString();
    return false;
  }
  const std::optional<OvFileOutcome>& result() const { return end->result; }

  SpotterReportScreen* screen = nullptr;
  std::optional<QCoro::Task<void>> waiting;
  std::shared_ptr<End> end;
};

// ---- send step ----

TEST_F(ReportScreenTest, SendStepReviewRows) {
  struct Case {
    const char* name;
    OvReportMode mode;
    std::function<void(OvReportWizard&)> fill;
    QStringList labels;
    QString photoLabel, photoLink;
  };
  const QString file = jpeg(dir, "sent.jpg");
  OvSpotterStanding standing;
  standing.handle = QStringLiteral("prairie_eyes");
  const std::vector<Case> cases{
      {"hail with one photo", OvReportMode::self,
       [&](OvReportWizard& w) {
         w.chooseType(T::hail);
         w.setMagnitude(1.75);
         w.setEventPoint(north(1));
         w.setPhoto(OvSpotterPhoto{file, clock.now(), {}, {}, false});
       },
       {"What", "When", "Where", "Photos", "Filed as"}, "Photos", "Edit"},
      {"wind without a photo", OvReportMode::self,
       [&](OvReportWizard& w) {
         w.chooseType(T::funnelCloud);
         w.answer("rotating", true);
         w.setEventPoint(north(1));
       },
       {"What", "When", "Where", "Photo", "Filed as"}, "Photo", "Add"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window with the former step goes first, because that step was given a bare pointer to
    // the wizard the next line replaces.
    window.reset();
    // The `wizard` of the fixture and the `w` the fill functions take are the same object here; no
    // screen is open in this test, so the `w()` helper cannot be used.
    wizard = std::make_unique<OvReportWizard>(std::nullopt, c.mode, standing, std::nullopt, clock);
    c.fill(*wizard);
    ASSERT_TRUE(wizard->goTo(S::send));
    auto* step = host(new SendStep(wizard.get(), {16, 14, 16, 24}), 720, 900);
    QStringList labels;
    for (const OvSendRow& r : step->rows()) labels << r.label;
    EXPECT_EQ(labels, c.labels);
    ASSERT_TRUE(step->rowLink(c.photoLabel));
    // The spoken name joins the link with the row's label, giving "Edit photos" and "Add photo",
    // so that a listener can tell one row's link from another's.
    EXPECT_EQ(step->rowLink(c.photoLabel)->accessibleName(), c.photoLink + " " + c.photoLabel.toLower());
    EXPECT_EQ(step->rows().back().main, "prairie_eyes");
    // The filer comes from the standing and is nothing the wizard can change, so this row offers
    // no way back to a step.
    EXPECT_FALSE(step->rowLink("Filed as"));
    EXPECT_FALSE(step->missingCard());
    EXPECT_FALSE(step->refusalCard());
    EXPECT_EQ(step->headline()->text(), "Ready to send");
    EXPECT_TRUE(step->publicationNote()->text().endsWith("Report only what you saw yourself."));
    // A link goes back to its step.
    step->rowLink(c.photoLabel)->click();
    EXPECT_EQ(wizard->step(), S::photo);
  }
}

// Starts from a complete relay, then takes the observer away while the send step is on show. The
// review has to turn from complete to blocked in place and name the step that lacks something.
TEST_F(ReportScreenTest, SendStepOfARelayWithoutObserver) {
  OvSpotterStanding standing;
  standing.callsign = QStringLiteral("KF5XYZ");
  standing.orgs.push_back({41, QStringLiteral("Cleveland County SKYWARN"), QStringLiteral("operator")});
  wizard = std::make_unique<OvReportWizard>(std::nullopt, OvReportMode::relay, standing,
                                            std::nullopt, clock);
  // A walk-up observer with a name and nothing else is enough to reach the send step; the lack of
  // a number is only told in the row's detail.
  wizard->setObserver(OvWalkUpObserver{"Ann", {}, {}, {}});
  wizard->setPositionSource(OvSpotterPositionSource::unknown);
  wizard->chooseType(T::funnelCloud);
  wizard->answer("rotating", true);
  wizard->setEventPoint(north(1));
  ASSERT_TRUE(wizard->goTo(S::send));
  auto* step = host(new SendStep(wizard.get(), {16, 14, 16, 24}), 720, 900);
  EXPECT_EQ(step->rows().front().label, "Observer");
  EXPECT_EQ(step->rows().front().detail, "Walk-up \u00B7 no callback number");
  EXPECT_TRUE(step->publicationNote()->text().contains("as relayed by Cleveland County SKYWARN."));

  // Removing the observer does not move the wizard off the send step. Had it been missing from the
  // start, `goTo(S::send)` would not be the way in, so it is removed afterwards.
  wizard->setObserver(std::nullopt);
  settle();
  // Taken after `settle()`, when the review has caught up; a reference to a row from before the
  // change could point into a list that has been replaced.
  const OvSendRow& observer = step->rows().front();
  EXPECT_EQ(observer.main, "Nobody yet");
  EXPECT_FALSE(observer.detail);
  ASSERT_TRUE(step->missingCard());
  EXPECT_EQ(step->missingCard()->borderColor(), OvSignificance::warningInk());
  EXPECT_EQ(step->missingText()->text(), "Who still needs who saw it.");
  EXPECT_TRUE(step->rows()[2].detail->startsWith("As said on air, "));
  // The button leads to the step named in the missing text, here Who, rather than one step back.
  step->fixButton()->click();
  EXPECT_EQ(wizard->step(), S::who);
}

// Typing changes the wizard's notes, and the review follows the wizard. The notes field must be
// the same widget after that: a rebuilt one would lose the focus in the middle of a word.
TEST_F(ReportScreenTest, SendStepKeepsTheNotesFieldWhileTyping) {
  makeWizard();
  wizard->chooseType(T::funnelCloud);
  wizard->answer("rotating", true);
  wizard->setEventPoint(north(1));
  ASSERT_TRUE(wizard->goTo(S::send));
  auto* step = host(new SendStep(wizard.get(), {16, 14, 16, 24}), 720, 900);
  EXPECT_TRUE(step->publicationNote()->text().contains("under your spotter handle"));
  _NotesField* field = step->notes()->field();
  field->setFocus();
  QTest::keyClicks(field, "Slow moving.");
  settle();
  // Compares the pointers, so a new field with the same text would fail too.
  EXPECT_EQ(step->notes()->field(), field);
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(wizard->notes(), "Slow moving.");
  // An own report has no observer row, so the list begins What, When, Where and index 2 is Where.
  EXPECT_EQ(step->rows()[2].label, "Where");
}

// ---- shells ----

TEST_F(ReportScreenTest, PrimaryButtonOnTheWhatAndPhotoSteps) {
  loadStanding();
  open(OvReportMode::self, 1280);
  // Fetched once and used on later steps too: the footer keeps its button and gives it a new label
  // when the step changes.
  ReportPrimaryButton* primary = wideFooter()->primary();
  EXPECT_EQ(primary->label(), "Pick a type");
  EXPECT_FALSE(primary->ready());
  EXPECT_TRUE(primary->isEnabled());
  // Read out as not enabled until ready, though it can be pressed.
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(primary);
  ASSERT_TRUE(spoken);
  EXPECT_EQ(spoken->role(), QAccessible::Button);
  EXPECT_TRUE(spoken->state().disabled);
  EXPECT_EQ(spoken->text(QAccessible::Name), "Pick a type");
  EXPECT_EQ(wideFooter()->hint()->text(), "Pick one to continue. Enter takes the first search match.");
  // A press on an incomplete step does not move the wizard; it turns the neutral hint into the
  // list of what is needed, in the warning ink.
  click(primary);
  settle();
  EXPECT_EQ(w().step(), S::what);
  EXPECT_EQ(wideFooter()->hint()->text(), "Still needed: what was seen");
  EXPECT_EQ(wideFooter()->hint()->color(), OvSignificance::warningInk());

  struct Case {
    T type;
    QString label;
    bool ready;
  };
  // The two sides of the photo rule. Hail without a photo is blocked, so the button names the next
  // step and is not ready; a funnel cloud may go without one, so it offers to skip.
  for (const Case& c : {Case{T::hail, "Next: Review", false}, Case{T::funnelCloud, "Skip photo", true}}) {
    SCOPED_TRACE(c.label.toStdString());
    w().chooseType(c.type);
    if (c.type == T::hail) w().setMagnitude(1.0);
    else w().answer("rotating", true);
    w().setEventPoint(north(1));
    ASSERT_TRUE(w().goTo(S::photo));
    settle();
    EXPECT_EQ(primary->label(), c.label);
    EXPECT_EQ(primary->ready(), c.ready);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(primary)->state().disabled, !c.ready);
    // Back to the first step, so the second case chooses its type from there like the first.
    ASSERT_TRUE(w().goTo(S::what));
  }
}

// On a narrow window the footer says what is missing only after the user has tried to go on, so a
// step just opened does not greet them with a warning.
TEST_F(ReportScreenTest, NarrowFooterShowsWhatIsMissingOnlyAfterAPress) {
  loadStanding();
  open(OvReportMode::self, 800);
  ASSERT_TRUE(screen->phoneShell());
  ReportFooter* footer = screen->phoneShell()->footer();
  // Choosing a type is enough to move the wizard on: the step is Details right after it, with no
  // press on the primary button.
  w().chooseType(T::hail);
  settle();
  EXPECT_EQ(w().step(), S::details);
  EXPECT_FALSE(footer->stillNeeded()->isVisible());
  EXPECT_EQ(footer->backButton()->label(), "Back");
  click(footer->primary());
  settle();
  EXPECT_TRUE(footer->stillNeeded()->isVisible());
  EXPECT_EQ(footer->stillNeeded()->text(), "Still needed: largest stone");
  ReportHeader* header = screen->phoneShell()->header();
  EXPECT_EQ(header->title()->text(), "Spotter report");
  EXPECT_EQ(header->subtitle()->text(), "Filing as prairie_eyes \u00B7 Cleveland County SKYWARN");
  EXPECT_EQ(header->progress()->accessibleName(), "Step 2 of 5, Details, Hail");
  EXPECT_EQ(header->closeButton()->toolTip(), "Close report");
}

// A relay has six steps where an own report has five, as it begins with who saw the event. On that
// first step the back button reads Cancel, and the bar speaks of the desk until an observer is
// chosen.
TEST_F(ReportScreenTest, RelayOnItsFirstStep) {
  loadStanding();
  open(OvReportMode::relay, 1280);
  EXPECT_EQ(wideFooter()->backButton()->label(), "Cancel");
  EXPECT_EQ(wideFooter()->hint()->text(), "Step 1 of 6 \u00B7 then the same steps as a spotter");
  ReportWideTopBar* top = screen->wideShell()->topBar();
  EXPECT_EQ(top->org()->text(), "Relay \u00B7 Cleveland County SKYWARN");
  EXPECT_EQ(top->filer(), "Relaying as KF5XYZ");
  EXPECT_EQ(top->forLine()->text(), "Desk station");
  EXPECT_EQ(top->cancelButton()->label(), "Cancel relay");
  EXPECT_TRUE(screen->relayApi());
  w().setObserver(OvRosterObserver{11, "rita", "Rita Alvarez", "KD5RTA", "North"});
  settle();
  EXPECT_EQ(top->forLine()->text(), "For KD5RTA");
  EXPECT_EQ(ovReportSubtitle(w()), "For KD5RTA \u00B7 relaying as KF5XYZ \u00B7 Cleveland County SKYWARN");
  // Cancel on the first step closes with nothing.
  click(wideFooter()->backButton());
  ASSERT_TRUE(waitClosed());
  EXPECT_FALSE(result());
}

// Goes forward to Where and back to What, then reads the rail. `furthest()` counts from 0, so
// Where gives 2: Details, at index 1, lies before it and is done; Where itself is not done but can
// be tapped, as it has been reached.
TEST_F(ReportScreenTest, RailCountsOnlyStepsBeforeTheFurthestReached) {
  loadStanding();
  open(OvReportMode::self, 1280);
  w().chooseType(T::funnelCloud);
  w().answer("rotating", true);
  ASSERT_TRUE(w().goTo(S::where));
  settle();
  ASSERT_TRUE(w().goTo(S::what));
  settle();
  ReportRail* rail = screen->wideShell()->rail();
  EXPECT_EQ(screen->wideShell()->furthest(), 2);
  const auto steps = rail->steps();
  // An ASSERT, since the lines below index into the list.
  ASSERT_EQ(steps.size(), 5);
  EXPECT_TRUE(steps[0]->current());
  EXPECT_TRUE(steps[1]->done());
  EXPECT_FALSE(steps[2]->done());
  EXPECT_TRUE(steps[1]->tappable());
  EXPECT_TRUE(steps[2]->tappable());
  EXPECT_FALSE(steps[3]->done());
  EXPECT_EQ(steps[1]->accessibleName(), "Step 2, Details, done");
  EXPECT_EQ(steps[0]->accessibleName(), "Step 1, What, current");
  click(steps[2]);
  settle();
  EXPECT_EQ(w().step(), S::where);
}

// The widths lie on both sides of the two limits: 899 and 900 for the narrow or wide shell, 1099
// and 1100 for the slim or full rail and panel. The order also crosses from wide to narrow and
// back in one window.
TEST_F(ReportScreenTest, WidthsChooseTheShellRailAndPanel) {
  loadStanding();
  open(OvReportMode::self, 1280);
  struct Case {
    int width;
    bool wide;
    int rail, panel;
  };
  for (const Case c : {Case{1099, true, 72, 300}, Case{1100, true, 220, 340}, Case{899, false, 0, 0},
                       Case{900, true, 72, 300}}) {
    SCOPED_TRACE(c.width);
    resize(c.width);
    ASSERT_EQ(bool(screen->wideShell()), c.wide);
    EXPECT_EQ(bool(screen->phoneShell()), !c.wide);
    // There is no wide shell to measure at 899; the zeros in that case are never compared.
    if (!c.wide) continue;
    EXPECT_EQ(screen->wideShell()->rail()->width(), c.rail);
    EXPECT_EQ(screen->wideShell()->panel()->width(), c.panel);
  }
}

// The shell is replaced when the width crosses the switch, and the wizard is not. The step, the
// type and the record of a failed attempt must therefore live in the wizard, which is why the
// narrow footer can show the missing photo without another press.
TEST_F(ReportScreenTest, ResizingAcrossTheSwitchKeepsTheWizard) {
  loadStanding();
  open(OvReportMode::self, 1280);
  OvReportWizard* before = &w();
  fillHail(false);
  ASSERT_TRUE(w().goTo(S::photo));
  click(wideFooter()->primary());  // blocked: no photo
  settle();
  EXPECT_TRUE(w().attempted(S::photo));
  resize(800);
  ASSERT_TRUE(screen->phoneShell());
  EXPECT_EQ(&w(), before);
  EXPECT_EQ(w().step(), S::photo);
  EXPECT_EQ(w().eventType(), T::hail);
  EXPECT_TRUE(w().attempted(S::photo));
  EXPECT_EQ(screen->phoneShell()->footer()->stillNeeded()->text(), "Still needed: a photo of the hail");
  resize(1280);
  ASSERT_TRUE(screen->wideShell());
  // The furthest step belongs to the wide shell, not to the wizard. The new shell therefore knows
  // just the current step, and Photo is index 3.
  EXPECT_EQ(screen->wideShell()->furthest(), 3);  // starts again at the current step
}

// Notes are checked while the report is still on this side, so the hint changes and the button
// stops being ready before anything is sent.
TEST_F(ReportScreenTest, SendHintForNotesProblems) {
  loadStanding();
  open(OvReportMode::self, 1280);
  w().chooseType(T::funnelCloud);
  w().answer("rotating", true);
  w().setEventPoint(north(1));
  ASSERT_TRUE(w().goTo(S::send));
  settle();
  EXPECT_EQ(wideFooter()->hint()->text(), "Check, then send.");
  EXPECT_EQ(wideFooter()->primary()->label(), "Send report");
  EXPECT_TRUE(wideFooter()->primary()->ready());
  struct Case {
    QString notes, hint;
  };
  // Three wordings: two flagged sentences give the plural, a bad word is to be fixed rather than
  // removed, and one flagged sentence gives the singular. `setNotes()` puts in a whole new text,
  // so no case carries over to the next.
  for (const Case& c : {Case{"This is a test. Please issue a severe thunderstorm warning.",
                             "Remove the flagged sentences to send."},
                        Case{"Holy SHIT the hail", "Fix the marked notes to send."},
                        Case{"Please issue a warning now.", "Remove the flagged sentence to send."}}) {
    w().setNotes(c.notes);
    settle();
    EXPECT_EQ(wideFooter()->hint()->text(), c.hint) << c.notes.toStdString();
    EXPECT_EQ(wideFooter()->hint()->color(), OvSignificance::warningInk());
    EXPECT_FALSE(wideFooter()->primary()->ready());
  }
}

// Holds a send in flight and looks at both shells during it, then closes the wizard before the
// answer. The outcome is dropped with the wizard, yet the report must still reach the session's
// outbox.
TEST_F(ReportScreenTest, WhileSendingTheButtonsRest) {
  loadStanding();
  // The fake holds the answer until the client gives up on it and saves the report.
  server.setResponse("POST", kReports, FixtureResponse::stalled());
  // The second value goes from 2 to 4 seconds, so that the checks and the switch to the narrow
  // shell below happen while the request is still out.
  session->api().http().setTimeouts({2s, 4s, 2s});
  open(OvReportMode::self, 1280);
  w().chooseType(T::funnelCloud);
  w().answer("rotating", true);
  w().setEventPoint(north(1));
  ASSERT_TRUE(w().goTo(S::send));
  settle();
  click(wideFooter()->primary());
  // Checked right after the click, before the event loop runs: the wizard counts as sending from
  // the press on, which leaves no gap for a second press.
  ASSERT_TRUE(w().sending());
  settle();
  EXPECT_EQ(wideFooter()->primary()->label(), "Sending");
  EXPECT_FALSE(wideFooter()->primary()->isEnabled());
  EXPECT_FALSE(wideFooter()->backButton()->isEnabled());
  EXPECT_FALSE(screen->wideShell()->topBar()->cancelButton()->isEnabled());
  // The narrow close stays on and drops the outcome; the report is saved all the same.
  resize(800);
  ASSERT_TRUE(w().sending());
  ReportHeader* header = screen->phoneShell()->header();
  EXPECT_FALSE(screen->phoneShell()->footer()->backButton()->isEnabled());
  EXPECT_EQ(screen->phoneShell()->footer()->primary()->label(), "Sending");
  EXPECT_TRUE(header->closeButton()->isEnabled());
  click(header->closeButton());
  ASSERT_TRUE(waitClosed());
  EXPECT_FALSE(result());
  // The send outlives its screen, so the queue is watched on the session. The 10 seconds leave
  // room for the longer timeout.
  EXPECT_TRUE(QTest::qWaitFor([&] { return session->queue().waiting().size() == 1; }, 10000));
  settle();
}

// ---- screen ----

TEST_F(ReportScreenTest, BackRequests) {
  loadStanding();
  open(OvReportMode::self, 1280);
  w().chooseType(T::funnelCloud);
  w().answer("rotating", true);
  ASSERT_TRUE(w().goTo(S::where));
  settle();
  EXPECT_TRUE(navigator->back());
  settle();
  EXPECT_FALSE(closed());
  EXPECT_EQ(w().step(), S::details);
  EXPECT_TRUE(navigator->back());
  // No `settle()` between these two: the second request must find the wizard already on its first
  // step.
  EXPECT_TRUE(navigator->back());
  settle();
  ASSERT_TRUE(waitClosed());
  EXPECT_FALSE(result());
}

// The send step is reached with a complete report and the point is removed afterwards, which
// leaves an earlier step blocked behind it. Pressing send then has to mark the attempt and make no
// request.
TEST_F(ReportScreenTest, SendWithAnEarlierStepBlockedMakesNoRequest) {
  loadStanding();
  server.setResponse("POST", kReports,
                     FixtureResponse::json(R"({"ref":"r-1","visibility":"public"})", 201));
  open(OvReportMode::self, 1280);
  w().chooseType(T::funnelCloud);
  w().answer("rotating", true);
  w().setEventPoint(north(1));
  ASSERT_TRUE(w().goTo(S::send));
  w().setEventPoint(std::nullopt);
  settle();
  EXPECT_FALSE(wideFooter()->primary()->ready());
  EXPECT_EQ(wideFooter()->hint()->text(), "Where still needs where it is.");
  click(wideFooter()->primary());
  settle();
  EXPECT_TRUE(w().attempted(S::send));
  EXPECT_EQ(server.requestsTo("POST", kReports).size(), 0);
  // The static cast is right only because the wizard is known to be on the send step; on another
  // step it would give a wrong pointer instead of null.
  auto* step = static_cast<SendStep*>(screen->wideShell()->centre()->body()->view());
  ASSERT_TRUE(step->missingCard());
  step->fixButton()->click();
  EXPECT_EQ(w().step(), S::where);
}

// Filing a photo takes two requests in a fixed order: the answer to the first carries the
// reference, "r-1", that forms the path of the second. Both outcomes come back in one result, the
// filed report and the attached photo.
TEST_F(ReportScreenTest, OwnHailWithAPhotoIsFiledAndCloses) {
  loadStanding();
  server.setResponse("POST", kReports,
                     FixtureResponse::json(R"({"ref":"r-1","visibility":"public"})", 201));
  server.setResponse("POST", "/spotter/reports/r-1/photos",
                     FixtureResponse::json(R"({"provenance":"exif"})", 201));
  open(OvReportMode::self, 1280);
  fillHail();
  ASSERT_TRUE(w().goTo(S::send));
  settle();
  EXPECT_EQ(wideFooter()->primary()->label(), "Send report");
  click(wideFooter()->primary());
  ASSERT_TRUE(waitClosed());
  ASSERT_TRUE(result());
  ASSERT_TRUE(result()->filed);
  EXPECT_EQ(result()->photo, OvPhotoOutcome::attached);
  QStringList paths;
  // The server's log also holds the reads made while opening, such as the standing, so only the
  // POSTs are compared.
  for (const FixtureRequest& r : server.requests())
    if (r.method == "POST") paths << r.path;
  EXPECT_EQ(paths, (QStringList{kReports, "/spotter/reports/r-1/photos"}));
}

// The notes pass the wizard's own check and are refused by the server with a 422. A refusal keeps
// the wizard open on the send step with the server's reason, so the user can change the text and
// try again, where a server error would close it and queue the report.
TEST_F(ReportScreenTest, RefusedNotesStayOnTheSendStep) {
  loadStanding();
  server.setResponse("POST", kReports,
                     FixtureResponse::json(R"({"detail":{"reason":"remarks_rejected",)"
                                           R"("message":"Take out the marked words.",)"
                                           R"("problems":[{"start":0,"end":5,"code":"profanity"}]}})",
                                           422));
  open(OvReportMode::self, 1280);
  fillHail();
  w().setNotes("Darn big stones.");
  ASSERT_TRUE(w().goTo(S::send));
  settle();
  click(wideFooter()->primary());
  // Waits for both: the request has to be over and its refusal kept in the wizard before the card
  // can be looked for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w().sending() && w().refusalMessage(); }, 5000));
  settle();
  EXPECT_FALSE(closed());
  EXPECT_EQ(w().step(), S::send);
  auto* step = static_cast<SendStep*>(screen->wideShell()->centre()->body()->view());
  ASSERT_TRUE(step->refusalCard());
  EXPECT_TRUE(step->refusalText()->text().startsWith("Not sent. "));
  EXPECT_EQ(step->refusalCard()->borderColor(), OvSignificance::watchInk());
  EXPECT_FALSE(step->notes()->field()->drawn().empty());
  grab("wizard-refused-1280");
}

TEST_F(ReportScreenTest, ServerErrorClosesWithTheQueuedOutcome) {
  loadStanding();
  // A missing endpoint's 404 is the server's fault too: the report is kept, not refused.
  server.setSequence("POST", kReports,
                     {FixtureResponse::json("", 503),
                      FixtureResponse::json(R"({"detail":"Not Found"})", 404)});
  // Takes the first answer of the sequence, the 503. The call further down takes the second, the
  // 404.
  sendHailOnPhone();
  ASSERT_TRUE(result());
  EXPECT_TRUE(result()->queued);
  EXPECT_EQ(result()->message,
            "The server could not take it just now. Your report is saved in the outbox and will "
            "be sent again in a minute.");
  ASSERT_EQ(session->queue().waiting().size(), 1u);
  // The photo's path is kept with the waiting report, so a later sending can still include it.
  EXPECT_TRUE(session->queue().waiting()[0].photoPath);

  // A new screen and a new wizard, but the same session. Its queue therefore grows to two, the
  // first report still waiting.
  sendHailOnPhone();
  ASSERT_TRUE(result());
  EXPECT_TRUE(result()->queued);
  EXPECT_FALSE(result()->refused());
  EXPECT_TRUE(result()->message->contains("saved in the outbox"));
  EXPECT_EQ(session->queue().waiting().size(), 2u);
}

// Checks the posted JSON itself: 11 is the id of the observer chosen from the roster, 41 the
// organisation in the standing on whose behalf the relay is made.
TEST_F(ReportScreenTest, RelayWithARosterObserverNamesThemAndTheOrganisation) {
  loadStanding();
  server.setResponse("POST", kReports,
                     FixtureResponse::json(R"({"ref":"r-2","visibility":"public"})", 201));
  open(OvReportMode::relay, 1280);
  fillRelay();
  ASSERT_TRUE(w().goTo(S::send));
  settle();
  EXPECT_EQ(wideFooter()->primary()->label(), "Send relay");
  click(wideFooter()->primary());
  ASSERT_TRUE(waitClosed());
  ASSERT_TRUE(result() && result()->filed);
  const auto posted = server.requestsTo("POST", kReports);
  ASSERT_EQ(posted.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(posted[0].body).object();
  EXPECT_EQ(body.value("observer_user_id").toInteger(), 11);
  EXPECT_EQ(body.value("relay_org_id").toInteger(), 41);
}

// ---- grabs ----

TEST_F(ReportScreenTest, GrabsOfEveryStep) {
  loadStanding();
  for (const OvReportMode mode : {OvReportMode::self, OvReportMode::relay}) {
    for (const int width : {1280, 1099, 800}) {
      open(mode, width);
      const QString name = mode == OvReportMode::self ? "own" : "relay";
      if (mode == OvReportMode::relay) fillRelay();
      else {
        fillHail();
        w().setNotes("Stones still falling, some bouncing off the road.");
      }
      // Filling moved the wizard on, as choosing a type does, so it is sent back to its first step
      // before the walk.
      ASSERT_TRUE(w().goTo(w().steps().front()));
      for (const S step : w().steps()) {
        ASSERT_TRUE(w().goTo(step));
        settle();
        // The map's tiles arrive after the step is shown; without this wait the picture could
        // catch it before they are drawn.
        if (step == S::where) waitTiles();
        grab(QStringLiteral("wizard-%1-%2-%3").arg(name).arg(width).arg(label(step).toLower()));
      }
      screen->cancel();
      // The wizard must be gone before the next round opens another and replaces `end`.
      ASSERT_TRUE(waitClosed());
    }
  }
}

// ---- keyboard ----

// The wizard by keys alone, wide and narrow, over the map's own point or typed coordinates: Tab
// goes round the frame as it reads (the top bar or header, the step, then its footer) and never
// leaves the wizard, also after a field's Enter and after Next; Space on a type goes on with
// the details' first control ringed; Space on Next keeps Next and its ring; Send files it.
TEST_F(ReportScreenTest, TheWizardByKeysAlone) {
  for (const int width : {1280, 800}) {
    SCOPED_TRACE(width);
    OvRoute* route = openForKeys(OvReportMode::self, width);
    ASSERT_TRUE(route);
    const auto press = [&](Qt::Key key) { pressIn(route, key); };
    const auto named = [](const QWidget* f, const QString& name) {
      return f && f->accessibleName() == name;
    };
    const auto tabTo = [&](const QString& name) { return tabIn(route, name); };
    // Counts the sides of the widget's picture that carry the ring's ink; 4 means the ring is
    // whole and not cut off on any side.
    const auto ringed = [](QWidget* f, double inset = 0) {
      return ovRingSides(f->grab().toImage(), QRectF(f->rect()).adjusted(inset, inset, -inset, -inset),
                         inset > 0 ? OvColors::onAccent() : OvColors::accent400());
    };
    // Held for the whole walk. The button stays the same widget while its spoken name changes from
    // step to step, which is why `tabTo()` looks for a new name each time.
    ReportPrimaryButton* next = screen->wideShell() ? screen->wideShell()->footer()->primary()
                                                    : screen->phoneShell()->footer()->primary();

    // The frame's cycle from the page itself (the wizard opens on its first control): 911 comes
    // before the step, the footer's button after it.
    route->setFocus(Qt::OtherFocusReason);
    std::vector<QWidget*> cycle;
    for (int i = 0; i < 120; ++i) {
      press(Qt::Key_Tab);
      QWidget* f = QApplication::focusWidget();
      ASSERT_TRUE(f && route->isAncestorOf(f));
      // The first widget met a second time closes the cycle. It need not be the first one in the
      // list for the loop to end.
      if (std::find(cycle.begin(), cycle.end(), f) != cycle.end()) break;
      cycle.push_back(f);
    }
    // The place of the first match in the cycle, or the cycle's size when nothing matches. A
    // missing 911 or wall cloud therefore fails the "less than" checks by itself; a missing Next
    // would pass them, so the last check tests for it.
    const auto at = [&](const std::function<bool(QWidget*)>& is) {
      return std::find_if(cycle.begin(), cycle.end(), is) - cycle.begin();
    };
    const auto wallCloud = at([&](QWidget* f) { return named(f, QStringLiteral("Wall cloud")); });
    EXPECT_LT(at([&](QWidget* f) { return named(f, QStringLiteral("911")); }), wallCloud);
    EXPECT_LT(wallCloud, at([&](QWidget* f) { return f == next; }));
    EXPECT_LT(at([&](QWidget* f) { return f == next; }), qsizetype(cycle.size()));

    // What: a wall cloud; the details' first control takes the focus and the ring.
    ASSERT_TRUE(tabTo(QStringLiteral("Wall cloud")));
    // Space chooses the type and so replaces the step with the focused row in it. The focus has to
    // be handed to the new step, or it would fall out of the wizard.
    ovPressSpace(QApplication::focusWidget());
    settle();
    ASSERT_EQ(w().step(), S::details);
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(first && route->isAncestorOf(first));
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Change type"));
    EXPECT_EQ(ringed(first), 4);

    // Details, then Next: the focus stays on Next, ringed in the accent fill's own ink.
    ASSERT_TRUE(tabTo(QStringLiteral("Rotation was visible and persisted")));
    ovPressSpace(QApplication::focusWidget());
    ASSERT_TRUE(tabTo(QStringLiteral("Next: Where")));
    ovPressSpace(next);
    settle();
    ASSERT_EQ(w().step(), S::where);
    EXPECT_EQ(QApplication::focusWidget(), next);
    // The button is filled with the accent, on which an accent ring would not show, so the ink is
    // worked out from the fill. The frame is measured one pixel inside the edge.
    const QColor ink = ovFocusRingInk(OvColors::accent(), OvColors::onAccent());
    EXPECT_EQ(ovRingSides(next->grab().toImage(),
                          QRectF(next->rect()).adjusted(1, 1, -1, -1), ink), 4);

    // Where: typed coordinates where the step offers them, Enter placing them; else the map's
    // own point.
    auto* where = dynamic_cast<WhereStep*>(screen->wideShell()
                                               ? screen->wideShell()->centre()->body()->view()
                                               : screen->phoneShell()->body()->view());
    ASSERT_TRUE(where);
    // The entry may be absent or hidden. The walk then goes on with the point the map gives by
    // itself, which is enough for Next.
    if (ReportCoordinateEntry* typed = where->coordinates(); typed && typed->isVisible()) {
      ASSERT_TRUE(tabTo(QStringLiteral("Latitude")));
      // Selects what the field holds, so that the typed number replaces it instead of being added
      // to it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("35.2401"));
      ASSERT_TRUE(tabTo(QStringLiteral("Longitude")));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("-97.4001"));
      press(Qt::Key_Return);
      ASSERT_TRUE(w().eventPoint());
      // 1e-4 of a degree of latitude is about 11 m, which leaves room for rounding but not for a
      // point left at the map's centre.
      EXPECT_NEAR(w().eventPoint()->latitude, 35.2401, 1e-4);
      EXPECT_NEAR(w().eventPoint()->longitude, -97.4001, 1e-4);
      EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget()));
    }
    ASSERT_TRUE(tabTo(QStringLiteral("Next: Photo")));
    ovPressSpace(next);
    settle();
    ASSERT_EQ(w().step(), S::photo);
    ASSERT_TRUE(tabTo(QStringLiteral("Skip photo")));
    ovPressSpace(next);
    settle();
    ASSERT_EQ(w().step(), S::send);
    ASSERT_TRUE(tabTo(QStringLiteral("Send report")));
    ovPressSpace(next);
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(result() && result()->filed);
    navigator->pop();
    settle();
  }
}

// A relay by keys alone, wide and narrow: an observer from the roster, Next onto the types
// (the focus in their search, where typed letters go), a wall cloud found by the search, its
// detail, then Where: a place picked from the relay bar's search with Down, Down and Space (the
// focus stays in the search's field), the relayed spotter placed through the switch, and on to
// Send. The focus holds after every key and never leaves the wizard; the bar's search is clear of
// the switch and comes first in the Tab order, as drawn.
TEST_F(ReportScreenTest, ARelayByKeysAloneWithAPlaceFromItsSearch) {
  for (const int width : {1280, 800}) {
    SCOPED_TRACE(width);
    OvRoute* route = openForKeys(OvReportMode::relay, width);
    ASSERT_TRUE(route);
    const auto press = [&](Qt::Key key) { pressIn(route, key); };
    // Presses Space on whatever has the focus and then checks that the focus held and is inside
    // the route. Not for the last press of the walk, which closes the wizard.
    const auto space = [&] {
      ovPressSpace(QApplication::focusWidget());
      settle();
      ovExpectFocusHolds(window.get(), QStringLiteral("Space"));
      EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget()))
          << "the focus left the wizard after Space";
    };
    const auto tabTo = [&](const QString& name) { return tabIn(route, name); };
    ReportPrimaryButton* next = screen->wideShell() ? screen->wideShell()->footer()->primary()
                                                    : screen->phoneShell()->footer()->primary();

    // Who: a roster observer, said on air.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The roster comes from the server, so its rows appear some time after the step. Inside
          // this lambda `w` is a plain widget and hides the helper of the same name.
          for (QWidget* w : route->findChildren<QWidget*>())
            if (w->isVisible() && w->accessibleName() == "Rita Alvarez") return true;
          return false;
        },
        5000));
    ASSERT_TRUE(tabTo(QStringLiteral("Rita Alvarez")));
    space();
    ASSERT_TRUE(w().observer());
    ASSERT_TRUE(tabTo(QStringLiteral("Next: What")));
    space();
    ASSERT_EQ(w().step(), S::what);
    ASSERT_TRUE(QApplication::focusWidget());
    // What and Details: as on an own report's first step, wide the keys go to the types' search,
    // narrow to the first type as drawn.
    if (width >= 900) {
      EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Search event types"));
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("wall cloud"));
      press(Qt::Key_Return);
    } else {
      EXPECT_TRUE(dynamic_cast<_TypeRow*>(QApplication::focusWidget()))
          << ovStopName(QApplication::focusWidget()).toStdString();
      ASSERT_TRUE(tabTo(QStringLiteral("Wall cloud")));
      space();
    }
    ASSERT_EQ(w().step(), S::details);
    ASSERT_TRUE(tabTo(QStringLiteral("Rotation was visible and persisted")));
    space();
    ASSERT_TRUE(tabTo(QStringLiteral("Next: Where")));
    space();
    ASSERT_EQ(w().step(), S::where);

    // Where: the bar's search drawn clear of the switch, first in the Tab order.
    auto* where = dynamic_cast<WhereStep*>(screen->wideShell()
                                               ? screen->wideShell()->centre()->body()->view()
                                               : screen->phoneShell()->body()->view());
    ASSERT_TRUE(where && where->relayBar());
    ASSERT_TRUE(QTest::qWaitFor([&] { return where->relayBar()->search() != nullptr; }, 5000));
    settle();
    LocationSearch* search = where->relayBar()->search();
    QWidget* placing = where->relayBar()->placingSwitch();
    ASSERT_TRUE(placing);
    // Both rectangles are in the coordinates of the widgets' parents, so comparing them makes
    // sense as long as the two share one.
    EXPECT_FALSE(search->geometry().intersects(placing->geometry()))
        << "the search under the switch";
    ASSERT_TRUE(tabTo(QStringLiteral("Search places")));
    QWidget* field = QApplication::focusWidget();
    bool switchFirst = false, mapFirst = false;
    QStringList met;
    // Goes on until the focus reaches the switch or the map, whichever is first, for 12 presses at
    // most. Reaching the map first, or neither, leaves `switchFirst` false and fails the check
    // with the stops that were met.
    for (int i = 0; i < 12 && !switchFirst && !mapFirst; ++i) {
      press(Qt::Key_Tab);
      met << ovStopName(QApplication::focusWidget());
      // Asked as an ancestor, since the focus may be on a part inside the switch.
      switchFirst = placing->isAncestorOf(QApplication::focusWidget());
      mapFirst = QApplication::focusWidget() == static_cast<QWidget*>(where->map());
    }
    EXPECT_TRUE(switchFirst) << "not the switch under the search next: "
                             << met.join(" | ").toStdString();
    ASSERT_TRUE(tabTo(QStringLiteral("Search places")));
    QTest::keyClicks(field, QStringLiteral("Red Oak"));
    // The search waits for a pause in the typing, measured on the test's clock. Moving that clock
    // lets it start without real waiting.
    clock.advance(LocationSearch::kSearchDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->dropdown() != nullptr; }, 5000));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Red Oak, Iowa"));
    space();
    // Choosing from the list closes it, so the focus has to be back in the field instead of going
    // away with the chosen row.
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(search->field()->text(), QStringLiteral("Red Oak, Iowa"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The map starts near latitude 35.2 and the picked town lies near 41.0, so a tolerance
          // of 0.1 cannot be met by the starting point.
          return w().eventPoint() && std::abs(w().eventPoint()->latitude - 41.0) < 0.1;
        },
        5000))
        << "the map did not go to the picked place";

    // The relayed spotter, by the switch and a zoom that commits where the crosshair is.
    ASSERT_TRUE(tabTo(QStringLiteral("Placing: KD5RTA")));
    space();
    EXPECT_EQ(w().placing(), OvPlacingPoint::spotter);
    // The switch alone sets no position for the spotter. The map has to be moved or zoomed before
    // the point under the crosshair is taken.
    ASSERT_TRUE(tabTo(QStringLiteral("Zoom in")));
    space();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w().relaySpotterPoint().has_value(); }, 5000));
    ASSERT_TRUE(tabTo(QStringLiteral("Next: Photo")));
    space();
    ASSERT_EQ(w().step(), S::photo);
    ASSERT_TRUE(tabTo(QStringLiteral("Skip photo")));
    space();
    ASSERT_EQ(w().step(), S::send);
    ASSERT_TRUE(tabTo(QStringLiteral("Send relay")));
    // Pressed directly and not through `space()`: sending closes the wizard, so its focus checks
    // on the route would no longer make sense.
    ovPressSpace(next);
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(result() && result()->filed);
    navigator->pop();
    settle();
  }
}
