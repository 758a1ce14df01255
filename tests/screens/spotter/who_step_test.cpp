// The who step over the loopback backend: the debounced search and Enter, no organisation,
// overlapping searches, the roster/directory merge, the error texts, walk-up mode, the
// position chips and the observer card.
#include "screens/spotter/who_step.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "theme/significance.h"
#include "widgets/line_text.h"
#include "fixture_folder.h"
#include "support/print.h"
#include "support/wizard_views.h"

using namespace std::chrono_literals;

namespace {
// Organisation 41 is the one relayWizard lists with the operator role. Organisation 40 comes
// before it as a plain member, so a step that simply took the first organisation would ask a path
// with no answer here.
const QString kRoster = QStringLiteral("/spotter/orgs/41/roster");
const QString kDirectory = QStringLiteral("/spotter/directory");

QByteArray rosterOf(std::initializer_list<const char*> entries) {
  QByteArray out = "[";
  // The opening bracket counts as one byte, so the first entry sees a size of 1 and gets no comma.
  // An empty list gives "[]".
  for (const char* e : entries) out += (out.size() > 1 ? "," : "") + QByteArray(e);
  return out + "]";
}

// Returns an empty list while the step has no result list, so it can be called at any moment, for
// instance while a search is being polled.
QStringList titles(const WhoStep* step) {
  QStringList out;
  if (step->results())
    for (const _HitRow* r : step->results()->rows()) out << r->title();
  return out;
}
}  // namespace

class WhoStepTest : public WizardViewTest {
 protected:
  void SetUp() override {
    WizardViewTest::SetUp();
    // The entries lose one field after another: 11 has everything, 12 has no full name or team, 13
    // has nothing but its id, and the last has no id at all. The tests expect three rows, since an
    // entry without an id cannot be picked and is dropped.
    server.setResponse(kRoster, FixtureResponse::json(rosterOf(
        {R"({"user_id": 11, "handle": "ok_storm", "full_name": "Rita Alvarez", "callsign": "KD5RTA", "team": "Norman North"})",
         R"({"user_id": 12, "handle": "moore_watch", "callsign": "N5MWX"})",
         R"({"user_id": 13})", R"({"handle": "no id"})"})));
    // Id 12 also stands in the roster, 30 comes twice, and 31 has neither handle nor callsign. The
    // line break inside the first handle of 30 must come out as a space wherever it is shown.
    server.setResponse(kDirectory, FixtureResponse::json(rosterOf(
        {R"({"user_id": 12, "handle": "moore_watch_dir"})", R"({"user_id": 30, "handle": "plains\nwalker", "callsign": "W5PW"})",
         R"({"user_id": 30, "handle": "plainswalker2"})", R"({"user_id": 31})"})));
  }

  OvReportWizard& relayWizard(bool withOrg = true) {
    // The window is dropped before the wizard is replaced. A step holds a raw pointer to its
    // wizard, and the assignment further down destroys the old one.
    window.reset();
    OvSpotterStanding standing;
    standing.handle = QStringLiteral("prairie_eyes");
    standing.callsign = QStringLiteral("KF5XYZ");
    standing.canRelay = true;
    if (withOrg) {
      standing.orgs.push_back({40, QStringLiteral("Plains Weather Club"), QStringLiteral("member")});
      standing.orgs.push_back(
          {41, QStringLiteral("Cleveland County SKYWARN"), QStringLiteral("operator")});
    }
    // The test clock goes into the wizard, which is why the tests can step through the search
    // delay with clock.advance instead of sleeping.
    wizard = std::make_unique<OvReportWizard>(std::nullopt, OvReportMode::relay, standing,
                                              std::nullopt, clock);
    return *wizard;
  }

  // Builds a fresh step on the current wizard and returns once its entry search is over. Calling
  // it twice in a test imitates leaving the step and coming back, because the choices live in the
  // wizard. With card set to false the step is built for the wide layout.
  WhoStep* show(bool card = true, int width = 520) {
    WhoStep* step = host(new WhoStep(wizard.get(), QMargins(24, 20, 24, 24), card), width);
    waitIdle(step);
    return step;
  }
  // Runs the event loop in real time until no search is under way, then lets the widgets catch up.
  // It does not move the test clock, so a search still held back by the debounce has to be
  // released first, by clock.advance or Enter.
  void waitIdle(WhoStep* step) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !step->searching(); }));
    settle();
  }
  // Gives one entry per request, in the order received. Comparing it with a one-element list
  // therefore checks the number of requests as well as the text.
  QStringList queries(const QString& path) const {
    QStringList out;
    for (const FixtureRequest& r : server.requestsTo(path)) out << r.queryValue("q");
    return out;
  }
};

TEST_F(WhoStepTest, TypingIsDebouncedAndEnterSearchesAtOnce) {
  relayWizard();
  WhoStep* step = show();
  // On entry the roster is listed without a query; the directory is not asked.
  EXPECT_EQ(server.requestsTo(kRoster).size(), 1);
  EXPECT_TRUE(server.requestsTo(kRoster)[0].rawQuery.isEmpty());
  EXPECT_TRUE(server.requestsTo(kDirectory).isEmpty());
  EXPECT_EQ(titles(step), (QStringList{"Rita Alvarez", "moore_watch", "Member 13"}));
  server.clearRequests();

  // Each keystroke restarts a 250 ms wait. "ab" is typed at 0 ms and "c" at 100 ms, so nothing may
  // be sent at 349 ms, although 250 ms have passed since "ab". The request leaves at 350 ms.
  QTest::keyClicks(step->query(), "ab");
  clock.advance(100ms);
  QTest::keyClicks(step->query(), "c");
  clock.advance(249ms);
  EXPECT_TRUE(server.requests().isEmpty());
  clock.advance(1ms);
  waitIdle(step);
  EXPECT_EQ(queries(kRoster), QStringList{"abc"});
  EXPECT_EQ(queries(kDirectory), QStringList{"abc"});

  server.clearRequests();
  // The space starts another 250 ms wait and Enter comes 100 ms into it. The later 500 ms step
  // runs well past the point where that wait would have ended, so a leftover search would show up
  // as a second "abc".
  QTest::keyClicks(step->query(), " ");
  clock.advance(100ms);
  QTest::keyClick(step->query(), Qt::Key_Return);
  waitIdle(step);
  clock.advance(500ms);
  settle();
  EXPECT_EQ(queries(kRoster), QStringList{"abc"}) << "trimmed, and the pending one cancelled";
  EXPECT_EQ(queries(kDirectory), QStringList{"abc"});
}

TEST_F(WhoStepTest, MergesRosterAndDirectoryAndPicks) {
  relayWizard();
  WhoStep* step = show();
  // The fixture server gives the same answers whatever the query, so the rows below show how the
  // two lists are joined and not how they are filtered. That is why entries that do not contain
  // "moore" are still listed.
  step->query()->setText("moore");
  QTest::keyClick(step->query(), Qt::Key_Return);
  waitIdle(step);
  // 12 is in the roster: its directory entry is hidden; 30 comes twice and stays twice.
  EXPECT_EQ(titles(step), (QStringList{"Rita Alvarez", "moore_watch", "Member 13", "plains walker",
                                       "plainswalker2", "Spotter 31"}));
  const auto rows = step->results()->rows();
  EXPECT_EQ(rows[0]->callsignShown(), "KD5RTA");
  // A roster row shows the team as its subtitle. Entry 12 has no team, so the next check finds the
  // organisation's name in its place.
  EXPECT_EQ(rows[0]->subtitle(), "Norman North");
  EXPECT_EQ(rows[1]->subtitle(), "Cleveland County SKYWARN") << "the relay organisation";
  EXPECT_EQ(rows[1]->tag()->text(), "Roster");
  EXPECT_EQ(rows[3]->subtitle(), "Opted in to the directory");
  EXPECT_EQ(rows[3]->tag()->text(), "Directory");
  EXPECT_EQ(rows[5]->callsignShown(), "");

  QTest::mouseClick(rows[3], Qt::LeftButton);
  ASSERT_TRUE(wizard->observer());
  ASSERT_NE(wizard->observer()->as<OvDirectoryObserver>(), nullptr);
  EXPECT_EQ(wizard->observer()->as<OvDirectoryObserver>()->userId, 30);
  // The wizard holds the new observer as soon as the click returns, but the rows are read again
  // only after the widgets have settled. The picked mark follows the user id, which is why one
  // click marks two rows.
  settle();
  // Both directory rows of 30 show as picked; the roster rows do not.
  QList<bool> picked;
  for (const _HitRow* r : step->results()->rows()) picked << r->picked();
  EXPECT_EQ(picked, (QList<bool>{false, false, false, true, true, false}));
  EXPECT_EQ(step->results()->rows()[3]->accessibleDescription(), "selected");
  ASSERT_NE(step->observerCard(), nullptr);
  EXPECT_EQ(step->observerCard()->rows()[0].value, "plains walker") << "one line";
  grab("who-relay");

  // Picking a roster row replaces the directory observer. The wizard holds one observer at a time,
  // so the earlier mark has to go.
  QTest::mouseClick(step->results()->rows()[0], Qt::LeftButton);
  EXPECT_EQ(wizard->observer()->as<OvRosterObserver>()->userId, 11);
  settle();
  EXPECT_TRUE(step->results()->rows()[0]->picked());
  EXPECT_FALSE(step->results()->rows()[3]->picked());

  // The wide layout leaves the card to the summary panel.
  WhoStep* wide = show(false);
  EXPECT_EQ(wide->observerCard(), nullptr);
}

TEST_F(WhoStepTest, WithoutAnOrganisationOnlyTheDirectoryIsAsked) {
  relayWizard(false);
  WhoStep* step = show();
  ASSERT_NE(step->noOrganisation(), nullptr);
  EXPECT_EQ(step->noOrganisation()->borderColor().rgb(), OvSignificance::watchInk().rgb());
  EXPECT_TRUE(server.requests().isEmpty()) << "an empty query asks nothing";
  // Before anything is typed there are no hits, yet this counts neither as an error nor as a
  // search that found nobody, so both of those messages stay away.
  EXPECT_TRUE(step->hits().empty());
  EXPECT_FALSE(step->error()->isVisible());
  EXPECT_EQ(step->nobody(), nullptr);

  QTest::keyClicks(step->query(), "ab");
  clock.advance(250ms);
  waitIdle(step);
  EXPECT_TRUE(server.requestsTo(kRoster).isEmpty());
  EXPECT_EQ(queries(kDirectory), QStringList{"ab"});
  // With no roster to hide it, the directory entry of 12 is listed too: 12, 30, 30 and 31 make
  // four rows.
  EXPECT_EQ(titles(step).size(), 4);
}

TEST_F(WhoStepTest, AnOlderSearchNeverOverwritesANewerOne) {
  relayWizard();
  auto older = FixtureResponse::json(rosterOf({R"({"user_id": 90, "full_name": "Old Answer"})"}));
  older.delay = 150ms;
  auto newer = FixtureResponse::json(rosterOf({R"({"user_id": 91, "full_name": "New Answer"})"}));
  newer.delay = 400ms;
  // The roster answers in turn: an empty list for the entry search, then the old answer after 150
  // ms, then the new one after 400 ms. The old answer is thus due while the newer search is still
  // waiting, which is the moment it could wrongly be shown.
  server.setSequence("GET", kRoster, {FixtureResponse::json("[]"), older, newer});
  server.setResponse(kDirectory, FixtureResponse::json("[]"));
  WhoStep* step = show();
  step->query()->setText("old");
  QTest::keyClick(step->query(), Qt::Key_Return);
  // The second search may start only once the first has reached the server. Otherwise the two
  // could take each other's place in the sequence of answers.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(kRoster).size() == 2; }));
  step->query()->setText("new");
  QTest::keyClick(step->query(), Qt::Key_Return);
  // The titles are looked at on each poll as well as at the end, because an old answer that
  // appeared briefly and was then replaced would leave no trace in the final list.
  bool sawOld = false;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    sawOld = sawOld || titles(step).contains("Old Answer");
    return !step->searching();
  }));
  EXPECT_FALSE(sawOld);
  EXPECT_EQ(titles(step), QStringList{"New Answer"});
  // The entry search counts as the first, "old" as the second and "new" as the third.
  EXPECT_EQ(step->sequence(), 3);
}

TEST_F(WhoStepTest, ErrorTexts) {
  struct Case {
    const char* name;
    FixtureResponse roster;
    FixtureResponse directory;
    QString error;
  };
  // A 401 from either side reads as unreachable. A 403 shows the server's own detail when there is
  // one and otherwise a fixed text for the list concerned. In the third case both sides fail, and
  // the roster's message wins over the directory's.
  const Case cases[] = {
      {"roster 401", FixtureResponse::json("{}", 401), FixtureResponse::json("[]"),
       WhoStep::kUnreachable},
      {"directory down", FixtureResponse::json("[]"), FixtureResponse::json("{}", 401),
       WhoStep::kUnreachable},
      {"roster refused with detail", FixtureResponse::json(R"({"detail": "Not your roster."})", 403),
       FixtureResponse::json("{}", 500), "Not your roster."},
      {"directory refused", FixtureResponse::json("[]"), FixtureResponse::json("{}", 403),
       "The spotter directory could not be searched."},
      {"roster refused", FixtureResponse::json("{}", 403), FixtureResponse::json("[]"),
       "That roster could not be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers are set before the step is built, so the entry search already meets the failing
    // roster. The typed query then brings in the directory, which an empty query does not ask.
    server.setResponse(kRoster, c.roster);
    server.setResponse(kDirectory, c.directory);
    relayWizard();
    WhoStep* step = show();
    step->query()->setText("w5");
    QTest::keyClick(step->query(), Qt::Key_Return);
    waitIdle(step);
    EXPECT_TRUE(step->error()->isVisible());
    EXPECT_EQ(step->error()->text(), c.error);
    EXPECT_EQ(step->error()->palette().color(QPalette::WindowText).rgb(),
              OvSignificance::watchInk().rgb());
  }
  // A 401 on the roster alone empties the list for that search.
  server.setResponse(kRoster, FixtureResponse::json("{}", 401));
  server.setResponse(kDirectory, FixtureResponse::json(R"([{"user_id": 5}])"));
  relayWizard();
  WhoStep* step = show();
  step->query()->setText("w5");
  QTest::keyClick(step->query(), Qt::Key_Return);
  waitIdle(step);
  // One failing side does not cost the user the other: the directory's row is listed while the
  // error is on show.
  EXPECT_EQ(titles(step), QStringList{"Spotter 5"});
  EXPECT_EQ(step->error()->text(), WhoStep::kUnreachable);

  // Signing out comes last, since the cases above need a signed-in session to get as far as the
  // server's status codes.
  ovRunTask(auth->signOut());
  relayWizard();
  step = show();
  EXPECT_EQ(step->error()->text(), "Sign in to search the roster.");
  // Without an organisation the entry search asks nothing and so reports nothing. A query has to
  // be entered before the sign-in text for the directory can appear.
  relayWizard(false);
  step = show();
  step->query()->setText("w5");
  QTest::keyClick(step->query(), Qt::Key_Return);
  waitIdle(step);
  EXPECT_EQ(step->error()->text(), "Sign in to search the directory.");
}

TEST_F(WhoStepTest, WalkUpMode) {
  relayWizard();
  WhoStep* step = show();
  EXPECT_EQ(step->toggle()->text(), "Not listed? Enter a walk-up observer");
  QTest::mouseClick(step->toggle(), Qt::LeftButton);
  EXPECT_TRUE(step->walkUp());
  EXPECT_EQ(step->toggle()->text(), "Search the roster instead");
  // Switching the mode on puts an empty walk-up observer into the wizard at once, with its fields
  // unset. This also takes the place of any earlier pick.
  ASSERT_TRUE(wizard->observer());
  const OvWalkUpObserver* walkUp = wizard->observer()->as<OvWalkUpObserver>();
  ASSERT_NE(walkUp, nullptr);
  EXPECT_FALSE(walkUp->name);
  EXPECT_FALSE(walkUp->callsign);
  EXPECT_TRUE(step->form()->isVisible());
  EXPECT_FALSE(step->query()->isVisible());
  EXPECT_EQ(step->form()->hint()->text(),
            "A name or a callsign is enough. Phone and email stay private.");

  // The refused advance is what turns the neutral hint into a warning; an untouched form does not
  // complain.
  EXPECT_FALSE(wizard->advance());
  settle();
  EXPECT_EQ(step->form()->hint()->text(), "A name or a callsign is needed.");
  EXPECT_EQ(step->form()->hint()->palette().color(QPalette::WindowText).rgb(),
            OvSignificance::warningInk().rgb());

  // The callsign is trimmed and put in capitals, while the phone number is only trimmed. The
  // callsign alone lifts the warning and lets the wizard advance, with no name given.
  QTest::keyClicks(step->form()->callsign(), " w5abc ");
  QTest::keyClicks(step->form()->phone(), " 405 555 0100 ");
  EXPECT_EQ(wizard->observer()->as<OvWalkUpObserver>()->callsign, "W5ABC");
  EXPECT_EQ(wizard->observer()->as<OvWalkUpObserver>()->phone, "405 555 0100");
  EXPECT_FALSE(step->form()->warning());
  EXPECT_TRUE(wizard->canAdvance());

  // A new entry rebuilds the form from the wizard's walk-up observer.
  WhoStep* again = show();
  EXPECT_TRUE(again->walkUp());
  EXPECT_EQ(again->form()->callsign()->text(), "W5ABC");

  // Off again with no hits listed: the observer is cleared and the roster asked again.
  server.clearRequests();
  QTest::mouseClick(again->toggle(), Qt::LeftButton);
  EXPECT_FALSE(wizard->observer());
  waitIdle(again);
  EXPECT_EQ(server.requestsTo(kRoster).size(), 1);
  EXPECT_EQ(titles(again).size(), 3);
}

TEST_F(WhoStepTest, PositionSourceChips) {
  relayWizard();
  // A relayed point is set beforehand so that the test can see it disappear when the source
  // changes to unknown.
  wizard->setRelaySpotterPoint(LatLng{35.2, -97.4});
  WhoStep* step = show();
  const auto chips = step->sourceChips();
  ASSERT_EQ(chips.size(), 3);
  EXPECT_EQ(chips[0]->label(), "Said on air");
  EXPECT_EQ(chips[0]->sublabel(), "place on map");
  EXPECT_EQ(chips[1]->label(), "Unknown");
  EXPECT_EQ(chips[1]->sublabel(), "event only");
  EXPECT_EQ(chips[2]->label(), "From APRS");
  EXPECT_EQ(chips[2]->sublabel(), "planned");
  EXPECT_TRUE(chips[0]->selected());
  EXPECT_FALSE(chips[2]->isEnabled());
  // The third chip is disabled, so this click must leave the source as it was.
  QTest::mouseClick(chips[2], Qt::LeftButton);
  EXPECT_EQ(wizard->positionSource(), OvSpotterPositionSource::saidOnAir);
  QTest::mouseClick(chips[1], Qt::LeftButton);
  EXPECT_EQ(wizard->positionSource(), OvSpotterPositionSource::unknown);
  EXPECT_FALSE(wizard->relaySpotterPoint()) << "the relayed point goes";
  EXPECT_TRUE(chips[1]->selected());
  EXPECT_FALSE(chips[0]->selected());
  EXPECT_EQ(chips[0]->y(), chips[2]->y()) << "one row of three";
}

// Checks the card's rows without a wizard or server, since rowsFor works from the observer and the
// organisation name alone.
TEST(ReportObserverCardTest, RowsByKind) {
  using Rows = std::vector<std::pair<QString, QString>>;
  const auto rowsOf = [](const OvRelayObserver& o, std::optional<QString> org) {
    Rows out;
    for (const auto& r : ReportObserverCard::rowsFor(o, org)) out.emplace_back(r.label, r.value);
    return out;
  };
  const std::optional<QString> org = QStringLiteral("Cleveland County SKYWARN");
  EXPECT_EQ(rowsOf(OvRosterObserver{1, "h", "Rita", "KD5RTA", "North"}, org),
            (Rows{{"Name", "Rita"}, {"Callsign", "KD5RTA"}, {"Callback", "Phone on file"},
                  {"Team", "North"}}));
  // The name falls back from full name to handle and then to "Not given". A missing callsign drops
  // its row, and a missing team falls back to the organisation. The next case has no organisation
  // either, so the team row goes as well.
  EXPECT_EQ(rowsOf(OvRosterObserver{1, "h", {}, {}, {}}, org),
            (Rows{{"Name", "h"}, {"Callback", "Phone on file"}, {"Team", *org}}));
  EXPECT_EQ(rowsOf(OvRosterObserver{1, {}, {}, {}, {}}, std::nullopt),
            (Rows{{"Name", "Not given"}, {"Callback", "Phone on file"}}));
  EXPECT_EQ(rowsOf(OvDirectoryObserver{2, {}, "N5X"}, org),
            (Rows{{"Handle", "Not given"}, {"Callsign", "N5X"}, {"Callback", "From their profile"}}));
  // The callback row looks at the phone alone: a phone of blanks counts as none, even with an
  // email present. Names and callsigns are tidied here too, so the card does not depend on the
  // form having done it.
  EXPECT_EQ(rowsOf(OvWalkUpObserver{" Jo ", " w5abc ", "  ", "jo@example.org"}, org),
            (Rows{{"Name", "Jo"}, {"Callsign", "W5ABC"}, {"Callback", "None given"}}));
  ReportObserverCard card(OvWalkUpObserver{}, org, QStringLiteral("Selected observer"));
  EXPECT_EQ(card.heading(), "Selected observer");
  EXPECT_EQ(card.rows()[0].value, "Not given");
}

TEST_F(WhoStepTest, TheRecordedWorldAnswersRosterAndDirectory) {
  // The answers from SetUp are removed first so that the recorded ones alone decide the result.
  // The count check stops the test early if the folder yields nothing.
  server.clearResponses();
  ASSERT_GT(loadFixtureFolder(server, QStringLiteral(ORVANTA_SOURCE_DIR) + "/tools/fixture-backend/data",
                              nullptr),
            0);
  relayWizard();
  WhoStep* step = show();
  EXPECT_EQ(titles(step), (QStringList{"Rita Alvarez", "Sam Okafor", "lexington_ln", "Pat Nguyen"}));
  step->query()->setText("plains");
  QTest::keyClick(step->query(), Qt::Key_Return);
  waitIdle(step);
  // The roster's four entries come first, followed by the directory's, where the repeated handle
  // is kept as two rows.
  EXPECT_EQ(titles(step), (QStringList{"Rita Alvarez", "Sam Okafor", "lexington_ln", "Pat Nguyen",
                                       "plainswalker", "plainswalker", "purcell_skies"}));
  EXPECT_TRUE(step->error()->text().isEmpty());
}
