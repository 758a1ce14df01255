// The "Watch a place" dialog on a navigator: the search delay and the latest answer, rows
// already watched, refusals in the prompt line, the sign-in row, and the empty state.
#include "widgets/add_location_dialog.h"

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "data/places_backend.h"
#include "data/saved_locations.h"
#include "fixture_server.h"
#include "support/fake_clock.h"
#include "support/keyboard_focus.h"
#include "support/log_capture.h"
#include "support/result_keys.h"
#include "support/run_task.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"

namespace {

std::string s(const QString& q) { return q.toStdString(); }

// A browser sign-in that waits until the test ends it.
class HeldFlow : public OvAuthFlow {
 public:
  // Suspends until the gate signals a change, then throws, so a sign-in through this flow can be
  // held open and ends in failure. No path returns a token set.
  QCoro::Task<OvTokenSet> authorize() override {
    co_await qCoro(&gate, &OvNotifier::changed);
    throw OvAuthException(QStringLiteral("The browser window was closed."));
  }
  // The co_return after the throw is what makes this a coroutine. Without it the exception would
  // leave the call itself instead of being kept in the task and rethrown to whoever awaits it.
  QCoro::Task<OvTokenSet> refresh(QString) override {
    throw OvAuthException(QStringLiteral("no refresh"));
    co_return OvTokenSet{};
  }
  // Public so that a test can end the wait through the fixture's flow pointer, with
  // gate.notifyListeners().
  OvNotifier gate;
};

// Builds a place whose name doubles as its display name. The position is the same for each call,
// so two places made here differ by id and name alone.
SavedLocation saved(qint64 id, QString name) {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = name;
  p.position = {42, -93};
  return p;
}

// Builds the body of a search reply. Rows passed in list come first and the pairs are appended
// after them: answer({{6, "Boone"}}, {plainAmes}) gives Ames as row 0 and Boone as row 1. An empty
// rows argument gives an empty result list, which is still a valid answer.
QByteArray answer(std::initializer_list<std::pair<int, const char*>> rows,
                  nlohmann::json list = nlohmann::json::array()) {
  for (const auto& [id, name] : rows) {
    nlohmann::json r = {
        {"kind", "city"}, {"name", name}, {"display_name", std::string(name) + ", Iowa"},
        {"lat", 42.0},    {"lon", -93.6}, {"state", "IA"}};
    // A negative id leaves the key out altogether, which is how a test gets a result that has no
    // id.
    if (id >= 0) r["id"] = id;
    list.push_back(r);
  }
  return QByteArray::fromStdString(nlohmann::json{{"results", list}}.dump());
}

}  // namespace

// Each test gets its own server, preferences file, store and window. The usual order is open(),
// type(), fireTimer(), then a wait on the rows or the answer count, because the reply comes over a
// real local connection even though the search delay runs on the fake clock.
class AddPlaceDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    api = std::make_unique<OvApi>(server.baseUrl());
    prefs = std::make_unique<OvIniPrefs>(dir.filePath("prefs.ini"));
    // With no backend the store works as signed out, which leaves room for one place. Tests that
    // save a place have to reckon with that limit.
    locations = std::make_unique<SavedLocations>(nullptr, prefs.get());
    ovRunTask(locations->load());
    auto flowOwned = std::make_unique<HeldFlow>();
    // The raw pointer is taken before the move because auth owns the flow afterwards. It stays
    // good as long as auth does.
    flow = flowOwned.get();
    auth = std::make_unique<OvAuth>(&secrets, std::move(flowOwned), clock);
    window.resize(1000, 700);
    view = new QWidget;
    nav = new OvNavigator(view, clock, &window);
    nav->resize(window.size());
    // show() is not handed the sign-in object, so it is provided on the window, and this must
    // happen before a test opens the dialog.
    OvAuthScope::provide(&window, auth.get());
    window.show();
    window.activateWindow();
    // Qt gives a widget the keyboard focus only in an active window, so the hasFocus() and
    // focusWidget() checks would fail without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Closes a dialog the test left open, then runs the event loop once so that whatever the close
  // posted is handled while the fixture's members still exist.
  void TearDown() override {
    if (nav->top()) nav->top()->close();
    QTest::qWait(0);
  }

  // Starts the dialog and keeps its task without awaiting it, since the task runs as long as the
  // dialog is up. A test that opens a second time first runs the old task to its end with
  // ovRunTask(std::move(*shown)); emplace would otherwise destroy it here. A store passed in
  // replaces the fixture's own.
  void open(SavedLocations* store = nullptr) {
    shown.emplace(AddLocationDialog::show(view, api.get(), store ? store : locations.get(), clock));
    ASSERT_TRUE(QTest::qWaitFor([&] {
      dialog = window.findChild<AddLocationDialog*>();
      return dialog && dialog->isVisible();
    }));
  }
  // Replaces the whole text in one step and sends no key events. Tests that depend on keyboard
  // handling use QTest::keyClicks on the field instead.
  void type(const QString& text) { dialog->field()->setText(text); }
  // Moves the fake clock by exactly the search delay, so a pending search goes out without any
  // real waiting.
  void fireTimer() { clock.advance(AddLocationDialog::kSearchDelay); }
  // One string per row, such as "Ames, Iowa | city" or, for a saved place, "Boone, Iowa |
  // watching".
  QStringList rowTexts() const {
    QStringList out;
    for (const _ResultRow* r : dialog->rows())
      out << r->location().displayName + " | " + r->trailing();
    return out;
  }
  // Asks the navigator whether a route is still on top, so it needs no access to the dialog, which
  // may be gone by then.
  bool closed() const { return !nav->top(); }

  // Members are destroyed in reverse order: the shown task and the window go before auth, the
  // stores, the api and the server that the dialog was given. Keep that order when adding a
  // member.
  FixtureServer server;
  std::unique_ptr<OvApi> api;
  QTemporaryDir dir;
  std::unique_ptr<OvPrefs> prefs;
  std::unique_ptr<SavedLocations> locations;
  OvFakeClock clock;
  OvMemorySecureStore secrets;
  HeldFlow* flow = nullptr;
  std::unique_ptr<OvAuth> auth;
  QWidget window;
  QWidget* view = nullptr;
  OvNavigator* nav = nullptr;
  std::optional<QCoro::Task<void>> shown;
  // Looked up again by each open(). Do not read it once closed() is true.
  AddLocationDialog* dialog = nullptr;
};

TEST_F(AddPlaceDialog, TypingWaitsAndSendsOnlyTheLastText) {
  server.setResponse("/locations/search", FixtureResponse::json(answer({{1, "Ames"}})));
  open();
  EXPECT_EQ(s(dialog->findChild<QLabel*>("title")->text()), "Watch a place");
  EXPECT_EQ(s(dialog->promptText()), "Alerts covering this point will appear in the list.");
  EXPECT_EQ(s(dialog->field()->placeholderText()), "City, county, state or ZIP");
  // The focus can arrive after the dialog has become visible, so it is polled rather than checked
  // once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->field()->hasFocus(); }));
  EXPECT_EQ(dialog->width(), AddLocationDialog::kWidth);

  // The minimum is counted without the surrounding blanks: " a " has three characters but counts
  // as one, and two blanks count as none.
  for (const char* few : {"a", " a ", "  "}) {
    type(few);
    fireTimer();
    EXPECT_EQ(s(dialog->noteText()), "Type at least two characters.") << few;
  }
  type("ab");
  EXPECT_EQ(s(dialog->noteText()), "Searching\u2026");
  // The first wait is still running at this point, so the next edit has to replace it. If it did
  // not, both "ab" and "ab " would be sent and the count below would be 2.
  clock.advance(std::chrono::milliseconds(100));
  type("ab ");  // sent as typed, blanks and all
  fireTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->rows().isEmpty(); }));
  const auto sent = server.requestsTo("/locations/search");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(s(sent[0].queryValue("q")), "ab ");
  EXPECT_EQ(s(sent[0].queryValue("limit")), "8");
  EXPECT_EQ(rowTexts(), (QStringList{"Ames, Iowa | city"}));
  EXPECT_EQ(dialog->noteText(), "");
  EXPECT_LE(dialog->height(), AddLocationDialog::kMaxHeight);

  // Fewer than two characters again: the rows go, nothing is sent.
  type("a");
  // The timer is run out on purpose: the request count staying at 1 means something only once a
  // pending search would have fired.
  fireTimer();
  EXPECT_TRUE(dialog->rows().isEmpty());
  EXPECT_EQ(server.requestsTo("/locations/search").size(), 1);
}

TEST_F(AddPlaceDialog, OnlyTheLatestAnswerIsShown) {
  // "old" is answered 150 ms late in real time, "bad" gets valid JSON of the wrong shape, and
  // other texts get one normal row and one without an id.
  server.setResponder([](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (r.path != "/locations/search") return std::nullopt;
    if (r.queryValue("q") == "old") {
      FixtureResponse slow = FixtureResponse::json(answer({{1, "Old"}}));
      slow.delay = std::chrono::milliseconds(150);
      return slow;
    }
    if (r.queryValue("q") == "bad") return FixtureResponse::json("[1, 2]");
    return FixtureResponse::json(answer({{2, "New"}, {-1, "Nameless"}}));
  });
  open();
  int answers = 0;
  type("old");
  fireTimer();
  // The old request must have reached the server before the text changes. Otherwise the new text
  // could replace it unsent, and the second answer awaited below would not come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("/locations/search").size() == 1; }));
  OvLogCapture log;
  type("new");
  fireTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->rows().isEmpty(); }));
  // The older answer lands later and is dropped.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // The counter includes answers that are dropped, so 2 means the late "Old" has landed.
    // Checking the rows earlier could pass merely because it had not come yet.
    answers = dialog->answersArrived;
    return answers == 2;
  }));
  EXPECT_EQ(rowTexts(), (QStringList{"New, Iowa | city", "Nameless, Iowa | city"}));
  // A result without an id is listed but cannot be added.
  EXPECT_FALSE(dialog->rows()[1]->isEnabled());
  EXPECT_EQ(log.matching("without an id").size(), 1);

  // An answer that is not a list is no answer: nothing can be said to have matched.
  type("bad");
  fireTimer();
  // An answer of the wrong shape is counted as well, which makes the counter a reliable sign that
  // the note is up to date.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->answersArrived == 3; }));
  EXPECT_EQ(s(dialog->noteText()),
            "Could not reach the place search. Change the text to try again.");
}

// A search without an answer says so, never that nothing matched: before any answer, after
// an empty one and after results. Its note goes with the next answer, or when the text
// drops under two characters; a new search shows "Searching…".
TEST_F(AddPlaceDialog, AFailedSearchSaysItCouldNotReachTheSearch) {
  server.setResponder([](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (r.path != "/locations/search") return std::nullopt;
    const QString q = r.queryValue("q");
    // A prefix match, so that "down", "down2" and "down3" all fail while being different texts.
    // Setting the same text again would not count as a change in a QLineEdit.
    if (q.startsWith("down")) return FixtureResponse::json(R"({"detail":"down"})", 503);
    if (q == "zzz") return FixtureResponse::json(answer({}));
    return FixtureResponse::json(answer({{1, "Ames"}}));
  });
  open();
  // Must outlive the steps, which hold pointers into it from c_str().
  const std::string failed = "Could not reach the place search. Change the text to try again.";
  const struct {
    const char* typed;
    const char* note;  // "" while rows show
    bool failed;
  } steps[] = {
      {"down", failed.c_str(), true},           // nothing arrived yet
      {"zzz", "Nothing matched that.", false},  // an answer with no place
      {"down2", failed.c_str(), true},          // after an empty answer
      {"ames", "", false},                      // results
      {"down3", failed.c_str(), true},          // after results
  };
  int answers = 0;
  for (const auto& st : steps) {
    SCOPED_TRACE(st.typed);
    type(st.typed);
    // Earlier results stay while the new search runs.
    EXPECT_EQ(s(dialog->noteText()), dialog->rows().isEmpty() ? "Searching\u2026" : "");
    fireTimer();
    // Waits on the count, not on the note: a 503 raises it too, and two steps in a row could show
    // the same text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->answersArrived == answers + 1; }));
    ++answers;
    EXPECT_EQ(s(dialog->noteText()), st.note);
    EXPECT_EQ(dialog->searchFailed, st.failed);
  }
  // Checked without running the timer, so the failure must be cleared by the edit itself. " d " is
  // one character once the blanks are off.
  type(" d ");
  EXPECT_FALSE(dialog->searchFailed);
  EXPECT_EQ(s(dialog->noteText()), "Type at least two characters.");
}

TEST_F(AddPlaceDialog, AddsOnceClosesAndMarksWhatIsWatched) {
  ASSERT_EQ(ovRunTask(locations->add(saved(1, "Ames"))).outcome, OvAddOutcome::added);
  // Empties the list again. With Ames still saved, the signed-out limit of one place would have
  // Boone refused.
  ovRunTask(locations->remove(1));
  server.setResponse("/locations/search",
                     FixtureResponse::json(answer({{1, "Ames"}, {2, "Boone"}})));
  open();
  type("am");
  fireTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() == 2; }));
  // Two quick taps add once; the dialog closes on success.
  dialog->rows()[1]->click();
  // Both clicks run before the event loop gets a turn, so the second arrives while the first add
  // is still being dealt with.
  dialog->rows()[1]->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }));
  ASSERT_EQ(locations->places().size(), 1);
  const SavedLocation boone = locations->places()[0];
  EXPECT_EQ(boone.id, 2);
  EXPECT_EQ(s(boone.displayName), "Boone, Iowa");
  // The reply carries neither a radius nor a primary flag, so these two are values filled in on
  // our side, while the state comes from the reply.
  EXPECT_EQ(boone.alertRadiusMi, 8);
  EXPECT_FALSE(boone.primary);
  EXPECT_EQ(boone.state, "IA");
  ovRunTask(std::move(*shown));

  // Opened again: the saved place reads "watching" and ignores taps.
  open();
  type("am");
  fireTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() == 2; }));
  EXPECT_EQ(rowTexts(), (QStringList{"Ames, Iowa | city", "Boone, Iowa | watching"}));
  dialog->rows()[1]->click();
  // Gives an add that was wrongly started a turn to run before the checks that nothing happened.
  QTest::qWait(0);
  EXPECT_FALSE(closed());
  EXPECT_EQ(locations->places().size(), 1);
}

TEST_F(AddPlaceDialog, OneTabFromTheFieldReachesTheFirstResult) {
  server.setResponse("/locations/search", FixtureResponse::json(answer({{4553433, "Tulsa"}})));
  open();
  nav->top()->settle();
  QTest::keyClicks(dialog->field(), QStringLiteral("Tulsa"));
  fireTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() == 1; }));
  _ResultRow* row = dialog->rows()[0];
  // Taken before the row has the focus, so that any difference from the later image comes from the
  // focus alone.
  const QImage before = row->grab().toImage();
  QTest::keyClick(dialog->field(), Qt::Key_Tab);
  ASSERT_TRUE(row->hasFocus()) << (QApplication::focusWidget()
                                       ? QApplication::focusWidget()->metaObject()->className()
                                       : "nothing");
  const QImage ringed = row->grab().toImage();
  // The ring must show on all four sides, and nothing away from it may change, so a ring that is
  // clipped or that shifts the row's text fails here.
  EXPECT_EQ(ovRingSides(ringed, row->rect()), 4);
  EXPECT_EQ(ovChangedOffRing(before, ringed, row->rect(), 8), 0);
  QTest::keyClick(row, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }));
  ASSERT_EQ(locations->places().size(), 1);
  EXPECT_EQ(s(locations->places()[0].displayName), "Tulsa, Iowa");
}

// The store or the sign-in changing under an open list (a sync, a token) must not move the
// focus a keyboard user has put on a result: unchanged rows stay, rebuilt ones give it back.
TEST_F(AddPlaceDialog, TheFocusStaysOnItsResultWhenTheStoreChanges) {
  server.setResponse("/locations/search",
                     FixtureResponse::json(answer({{4553433, "Tulsa"}, {7, "Boone"}})));
  open();
  nav->top()->settle();
  QTest::keyClicks(dialog->field(), QStringLiteral("Tulsa"));
  fireTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() == 2; }));
  QTest::keyClick(dialog->field(), Qt::Key_Tab);
  // The first Tab moved the focus to the Tulsa row, so this one goes to whichever widget holds it
  // now and lands on Boone.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  _ResultRow* boone = dialog->rows()[1];
  ASSERT_TRUE(boone->hasFocus() && boone->keyboardFocus());

  locations->notifyListeners();
  QTest::qWait(0);
  // Comparing pointers shows that the row was kept. A rebuilt row with equal contents would not
  // pass.
  EXPECT_EQ(dialog->rows()[1], boone);
  EXPECT_TRUE(boone->hasFocus() && boone->keyboardFocus());

  // Tulsa saved meanwhile: its row now says so, and Boone's new row holds the ring.
  ASSERT_EQ(ovRunTask(locations->add(saved(4553433, "Tulsa"))).outcome, OvAddOutcome::added);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dialog->rows().size() == 2 && dialog->rows()[0]->watching(); }));
  // Fetched again because the old boone pointer may no longer be valid once the list has been
  // rebuilt.
  _ResultRow* rebuilt = dialog->rows()[1];
  EXPECT_EQ(s(rebuilt->location().name), "Boone");
  EXPECT_TRUE(rebuilt->hasFocus() && rebuilt->keyboardFocus());
}

TEST_F(AddPlaceDialog, RefusalsStayInThePromptWithASignInOffer) {
  // One place is the limit while signed out; a second "Ames" is the same place.
  ASSERT_EQ(ovRunTask(locations->add(saved(1, "Ames"))).outcome, OvAddOutcome::added);
  // Its id is 5 while the saved Ames has 1, so the row is not marked as watched and can be tapped.
  // The store then refuses it as the same place.
  const nlohmann::json plainAmes = {{"id", 5}, {"name", "Ames"}, {"lat", 42.0}, {"lon", -93.6}};
  server.setResponse("/locations/search",
                     FixtureResponse::json(answer({{6, "Boone"}}, {plainAmes})));
  open();
  // The list is full before anything is tapped, so the limit and the sign-in row show as soon as
  // the dialog opens.
  EXPECT_EQ(s(dialog->promptText()),
            "1 place is your limit while signed out. Sign in to watch up to 12.");
  ASSERT_TRUE(dialog->signInRow()->isVisible());
  EXPECT_EQ(s(dialog->signInRow()->label()), "Sign in");

  type("am");
  fireTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() == 2; }));
  dialog->rows()[0]->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->message.has_value(); }));
  EXPECT_FALSE(closed());
  EXPECT_EQ(s(dialog->promptText()),
            "You already watch Ames, which is this same place under a name it already answers "
            "to.");
  dialog->rows()[1]->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dialog->message.has_value() && dialog->promptText().startsWith("1 place"); }));
  EXPECT_EQ(s(dialog->promptText()),
            "1 place is your limit while signed out. Sign in to watch up to 12.");

  // The sign-in row waits for the browser and ignores taps meanwhile.
  dialog->signInRow()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->waitingForSignIn; }));
  EXPECT_EQ(s(dialog->signInRow()->label()), "Waiting for the browser\u2026");
  dialog->signInRow()->click();
  // Lets authorize() go on to its throw, which ends the sign-in as a failure.
  flow->gate.notifyListeners();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->waitingForSignIn; }));
  EXPECT_EQ(s(dialog->promptText()), s(auth->error().value_or("Sign-in did not complete.")));
  EXPECT_TRUE(dialog->signInRow()->isVisible());

  // The list gets room again: the refusal goes.
  ovRunTask(locations->remove(1));
  EXPECT_FALSE(dialog->message);
  EXPECT_EQ(s(dialog->promptText()), "Alerts covering this point will appear in the list.");
  EXPECT_FALSE(dialog->signInRow()->isVisible());
}

TEST_F(AddPlaceDialog, AnUnreachableAccountStillAddsAndCloses) {
  // Nothing is expected to listen on this port, so the account's requests fail. The search is
  // unaffected, since the dialog is given the fixture's api.
  OvApi deadApi(QStringLiteral("http://127.0.0.1:1"));
  OvApiPlacesBackend backend(
      OvPlacesAccount{[] { return true; },
                      []() -> QCoro::Task<std::optional<QString>> { co_return QString("t"); }},
      &deadApi);
  SavedLocations store(&backend, prefs.get());
  ovRunTask(store.load());
  server.setResponse("/locations/search", FixtureResponse::json(answer({{3, "Nevada"}})));
  open(&store);
  type("ne");
  fireTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() == 1; }));
  dialog->rows()[0]->click();
  // Longer than the default wait, because the account call may have to fail before the dialog
  // closes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }, 15000));
  EXPECT_EQ(store.places().size(), 1);
}

TEST_F(AddPlaceDialog, EscapeAndATapOutsideCloseWithoutAWarning) {
  // Starts before the first open so that both ways of closing are covered by the warning check at
  // the end.
  OvLogCapture log;
  open();
  // Hidden and shown again (the window back from the tray) watches the same route once.
  window.hide();
  window.show();
  QTest::keyClick(dialog->field(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }));
  ovRunTask(std::move(*shown));
  open();
  nav->top()->settle();
  // A point near the corner of the route, which lies outside the dialog's panel.
  QTest::mouseClick(nav->top(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }));
  ovRunTask(std::move(*shown));
  QStringList warnings;
  for (const OvLogCapture::Entry& e : log.entries())
    if (e.type != QtDebugMsg && e.type != QtInfoMsg) warnings << e.text;
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST(NoLocationsState, SaysWhatTheTabIsForAndOffersTheDialog) {
  int taps = 0;
  // The callback counts taps, so one click must give exactly 1.
  NoLocationsState state([&] { ++taps; });
  state.resize(600, 500);
  state.show();
  QStringList texts;
  for (const QLabel* l : state.findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("No places watched yet"));
  EXPECT_TRUE(texts.contains(
      "This tab lists what is in effect where you care about, rather than wherever the map is "
      "pointing. Add a place and its alerts appear here."));
  EXPECT_EQ(state.button()->text(), "Add a place");
  EXPECT_EQ(state.button()->height(), NoLocationsState::kButtonHeight);
  EXPECT_LE(state.button()->parentWidget()->width(), NoLocationsState::kMaxWidth);
  state.button()->click();
  EXPECT_EQ(taps, 1);
}

// The results by keys, as in every place search: Down from the field to the first result, Down
// to the next, Enter or Space picks it (the place is saved); a letter on a result goes back to
// the field and is typed there; Up on the first result and Escape go back to the field.
TEST_F(AddPlaceDialog, TheResultsByKeys) {
  nlohmann::json list = nlohmann::json::array();
  int id = 10;
  // The ids run 10, 11, 12 and the name is the same in all three, so only the display name tells
  // which row was picked. Iowa is the second.
  for (const char* state : {"Texas", "Iowa", "North Carolina"})
    list.push_back({{"id", id++},
                    {"kind", "city"},
                    {"name", "Red Oak"},
                    {"display_name", std::string("Red Oak, ") + state},
                    {"lat", 41.0},
                    {"lon", -95.2}});
  server.setResponse("/locations/search",
                     FixtureResponse::json(QByteArray::fromStdString(
                         nlohmann::json{{"results", list}}.dump())));
  std::vector<OvResultKeysCase> cases = ovResultKeysCases();
  // Goes to the first result, back to the field and down again, so Escape is pressed on a result
  // and must return to the field without closing the dialog.
  cases.push_back({"Down, Up, Down, Escape",
                   {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Escape},
                   false});
  for (const OvResultKeysCase& c : cases) {
    SCOPED_TRACE(c.keys);
    open();
    nav->top()->settle();
    QTest::keyClicks(dialog->field(), QStringLiteral("Red Oak"));
    fireTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() == 3; }));
    for (Qt::Key key : c.press) {
      // Each key goes to whatever has the focus at that moment, because the earlier keys move it
      // between the field and the rows.
      QWidget* at = QApplication::focusWidget();
      ASSERT_TRUE(at);
      QTest::keyClick(at, key);
      if (key == Qt::Key_Down && !c.picks && QApplication::focusWidget() != dialog->field()) {
        EXPECT_EQ(ovRingSides(QApplication::focusWidget()->grab().toImage(),
                              QApplication::focusWidget()->rect()),
                  4);
      }
    }
    if (c.picks) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }));
      ASSERT_EQ(locations->places().size(), 1);
      EXPECT_EQ(s(locations->places()[0].displayName), "Red Oak, Iowa");
      // Empties the list for the next case, which would otherwise meet the one-place limit.
      ovRunTask(locations->remove(locations->places()[0].id));
      ovRunTask(std::move(*shown));
      continue;
    }
    EXPECT_FALSE(closed());
    EXPECT_EQ(QApplication::focusWidget(), dialog->field());
    // The letter pressed on a result must reach the field at the end of its text, turning "Red
    // Oak" into "Red Oaks".
    EXPECT_EQ(s(dialog->field()->text()), c.press.back() == Qt::Key_S ? "Red Oaks" : "Red Oak");
    EXPECT_TRUE(locations->places().isEmpty());
    // A case that picks nothing leaves the dialog up, so it is closed here before the next open().
    nav->top()->close();
    ovRunTask(std::move(*shown));
  }
}
