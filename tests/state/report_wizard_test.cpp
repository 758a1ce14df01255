// The report wizard's state: steps and what they lack, the main button, type order and
// answers, time seen, notes, relay, points and texts, the draft and filing through a
// file function that the test completes by hand.
#include "state/report_wizard.h"

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include <QDateTime>
#include <QPromise>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>

#include "core/prefs.h"
#include "core/geo.h"
#include "data/settings.h"
#include "support/print.h"
#include "support/fake_clock.h"
#include "support/local_zone.h"
#include "support/run_task.h"

using T = OvEventType;
using S = OvReportStep;
using Mode = OvReportMode;
using Source = OvSpotterPositionSource;
using namespace std::chrono_literals;

namespace {

// Drives the report wizard by itself, with a fake clock and no server. The helpers place points
// around one spotter position, build standings with numbered organisations and count the wizard's
// notices. Filing goes through a function that keeps the draft and waits, which lets a test look
// at or change the wizard between sending and the answer. Units, clock style and time zone are
// shared by the whole process, so the tests that change them put them back or scope the change.
const LatLng kSpotter{35.2, -97.4};
// The library works in metres, so miles are divided by miles per metre: 1 mile becomes about 1609
// m. The bearing is in degrees, clockwise from north.
LatLng away(double miles, double bearing) {
  return *geodesy::destination(kSpotter, miles / kMilesPerMetre, bearing);
}

// Uses the zone in force at the time of the call, so a test that switches zones must do so first.
OvInstant localTime(QDate date, int hour, int minute) {
  return ovFromDateTime(QDateTime(date, QTime(hour, minute), Qt::LocalTime));
}

// Ids count up from 10 in the order of the roles, so the second role belongs to organisation 11.
// Tests tell by the id which one was picked.
OvSpotterStanding standingWith(std::vector<QString> roles) {
  OvSpotterStanding s;
  s.canSubmit = s.canRelay = true;
  long long id = 10;
  for (const auto& role : roles) {
    s.orgs.push_back({id, "Org " + QString::number(id), role});
    ++id;
  }
  return s;
}

// A wizard with its own clock and a count of its notices. The clock is declared first because the
// wizard is constructed with it. The listener captures this, so the struct has to stay where it
// was made.
struct Wizard {
  explicit Wizard(Mode mode = Mode::self, std::optional<OvSpotterStanding> standing = {})
      : w(std::nullopt, mode, std::move(standing), std::nullopt, clock) {
    w.addListener(&w, [this] { ++notified; });
  }
  OvFakeClock clock;
  OvReportWizard w;
  int notified = 0;
};

// A complete own-mode tornado report standing on the send step.
void fillTornado(OvReportWizard& w) {
  // Choosing a type on the first step also moves the wizard to the details step.
  w.chooseType(T::tornado);
  w.toggleChip("saw", "Condensation to the ground");
  w.setEventPoint(away(3, 270));
  ASSERT_TRUE(w.goTo(S::send));
}

// A file function that hands each draft out and waits until the test answers.
struct HeldFiling {
  std::vector<OvSpotterDraft> drafts;
  std::optional<QPromise<OvFileOutcome>> promise;

  OvReportWizard::FileFunction fn() {
    return [this](OvSpotterDraft d) -> QCoro::Task<OvFileOutcome> {
      // The draft is stored before the wait begins, so a test can read it as soon as submit
      // returns its task.
      drafts.push_back(std::move(d));
      // A new promise for each call: answer() reaches the latest draft. The call must have been
      // made first, as the promise is empty until then.
      promise.emplace();
      promise->start();
      auto future = promise->future();
      co_return co_await future;
    };
  }
  void answer(OvFileOutcome outcome) {
    // The result goes in before finish(), which ends the wait; a result added after that would be
    // dropped.
    promise->addResult(std::move(outcome));
    promise->finish();
  }
};

// Builds the kind of refusal for which remarksRejected() holds. The spans count from the start of
// the remarks as sent, not of the notes as typed.
OvFileOutcome notesRefusal(std::vector<OvRemarksProblem> problems) {
  OvFileOutcome o;
  o.reason = "remarks_rejected";
  o.message = "Please take out the marked words.";
  o.problems = std::move(problems);
  return o;
}

}  // namespace

// A wizard for one's own report has no who step: asking for its blockers gives an empty list, yet
// it cannot be reached. Moves that are refused send no notice.
TEST(ReportWizard, OwnModeStartsOnWhatAndNeedsAType) {
  Wizard f;
  auto& w = f.w;
  EXPECT_EQ(w.steps(), (std::vector<S>{S::what, S::details, S::where, S::photo, S::send}));
  EXPECT_EQ(w.step(), S::what);
  EXPECT_EQ(w.primaryLabel(), "Pick a type");
  EXPECT_EQ(w.blockersFor(S::what), QStringList{"what was seen"});
  EXPECT_EQ(w.blockersFor(S::details), QStringList{"what was seen"});
  EXPECT_TRUE(w.blockersFor(S::who).isEmpty());
  EXPECT_FALSE(w.canReach(S::details));
  EXPECT_FALSE(w.canReach(S::who));
  EXPECT_FALSE(w.goTo(S::details));
  EXPECT_FALSE(w.next());
  EXPECT_FALSE(w.back());
  EXPECT_EQ(f.notified, 0);
  EXPECT_FALSE(w.isComplete());
  EXPECT_EQ(w.firstIncompleteStep(), S::what);
}

// The organisation and the observer are separate blockers, listed in that order. A walk-up with a
// blank name and callsign does not count as named, even with a phone number.
TEST(ReportWizard, RelayWhoStepBlockers) {
  struct Case {
    const char* name;
    std::vector<QString> roles;
    std::optional<OvRelayObserver> observer;
    QStringList blockers;
  };
  const std::vector<Case> cases{
      {"nothing", {}, {}, {"an organisation to relay for", "who saw it"}},
      {"blank walk-up",
       {},
       OvWalkUpObserver{"  ", " \t", "405", {}},
       {"an organisation to relay for", "their name or callsign"}},
      {"roster", {}, OvRosterObserver{7, "storm7", {}, {}, {}}, {"an organisation to relay for"}},
      {"directory, org", {"member"}, OvDirectoryObserver{8, "h", {}}, {}},
      {"named walk-up, org", {"member"}, OvWalkUpObserver{"Ann", {}, {}, {}}, {}},
  };
  // The button keeps its "Next" label while the step is blocked; the blockers are reported apart
  // from it.
  for (const auto& c : cases) {
    Wizard f(Mode::relay, standingWith(c.roles));
    f.w.setObserver(c.observer);
    EXPECT_EQ(f.w.step(), S::who) << c.name;
    EXPECT_EQ(f.w.blockers(), c.blockers) << c.name;
    EXPECT_EQ(f.w.primaryLabel(), "Next: What") << c.name;
  }
  // Without a standing there is no organisation to relay for, but the relay steps are still there,
  // six with the who step.
  Wizard none(Mode::relay);
  EXPECT_EQ(none.w.steps().size(), 6u);
  EXPECT_FALSE(none.w.relayOrg());
}

TEST(ReportWizard, HailDetailsBlockAndAdvanceMarksAttempted) {
  Wizard f;
  auto& w = f.w;
  w.chooseType(T::hail);
  EXPECT_EQ(w.step(), S::details);
  EXPECT_EQ(w.blockers(), QStringList{"largest stone"});
  EXPECT_EQ(w.primaryLabel(), "Next: Where");
  EXPECT_FALSE(w.showsBlockers());
  // Counted from here because choosing the type may already have sent notices.
  const int before = f.notified;
  // A refused advance() stays on the step but marks it as attempted, and that mark is what makes
  // the blockers show.
  EXPECT_FALSE(w.advance());
  EXPECT_EQ(w.step(), S::details);
  EXPECT_TRUE(w.attempted(S::details));
  EXPECT_TRUE(w.showsBlockers());
  EXPECT_EQ(f.notified, before + 1);
  EXPECT_FALSE(w.advance());  // already attempted: no second notice
  EXPECT_EQ(f.notified, before + 1);

  w.setMagnitude(1.0);
  // Blockers show while a step is both attempted and incomplete, so filling the gap hides them
  // although the mark stays.
  EXPECT_FALSE(w.showsBlockers());
  EXPECT_TRUE(w.attempted(S::details));  // never removed
  EXPECT_TRUE(w.advance());
  EXPECT_EQ(w.step(), S::where);
  EXPECT_EQ(w.blockers(), QStringList{"where it is"});
  EXPECT_TRUE(w.back());
  EXPECT_EQ(w.step(), S::details);
  // Steps behind an incomplete one stay out of reach: the place is still missing, so photo is
  // closed.
  EXPECT_FALSE(w.canReach(S::photo));
}

TEST(ReportWizard, PhotoStepLabelAndBlocker) {
  // Hail must have a photo, a funnel cloud need not. The same steps run for both, and the expected
  // values turn on this flag.
  for (const bool hail : {true, false}) {
    Wizard f;
    auto& w = f.w;
    if (hail) {
      w.chooseType(T::hail);
      w.setMagnitude(1.0);
    } else {
      w.chooseType(T::funnelCloud);
      w.answer("rotating", true);
    }
    w.setEventPoint(kSpotter);
    ASSERT_TRUE(w.goTo(S::photo));
    EXPECT_EQ(w.primaryLabel(), hail ? "Next: Review" : "Skip photo");
    EXPECT_EQ(w.blockers(), hail ? QStringList{"a photo of the hail"} : QStringList{});
    // For hail the missing photo closes the send step; for the funnel cloud the way is open.
    EXPECT_EQ(w.canReach(S::send), !hail);

    w.setStormPhoto(OvSpotterPhoto{"/tmp/live.jpg", {}, {}, {}, true}, 90);
    EXPECT_EQ(w.primaryLabel(), "Next: Review");
    EXPECT_EQ(w.blockers().isEmpty(), !hail);  // a live photo does not count for hail

    // The live photo is taken away first, so the checks below rest on the file photo alone.
    w.setStormPhoto({}, {});
    w.setPhoto(OvSpotterPhoto{"/tmp/hail.jpg", {}, {}, {}, false});
    EXPECT_EQ(w.primaryLabel(), "Next: Review");
    EXPECT_TRUE(w.blockers().isEmpty());
    EXPECT_TRUE(w.next());
    EXPECT_TRUE(w.isLastStep());
    EXPECT_EQ(w.primaryLabel(), "Send report");
    // There is no step after send. Both calls are refused, and advance() does not mark the step as
    // attempted, since nothing is missing.
    EXPECT_FALSE(w.next());
    EXPECT_FALSE(w.advance());
    EXPECT_FALSE(w.attempted(S::send));
  }
  Wizard relay(Mode::relay, standingWith({"member"}));
  relay.w.setObserver(OvDirectoryObserver{1, "h", {}});
  relay.w.chooseType(T::funnelCloud);
  relay.w.answer("rotating", true);
  // A relay also needs the place of its spotter, or the where step would block the way to send.
  relay.w.setRelaySpotterPoint(kSpotter);
  relay.w.setEventPoint(away(2, 0));
  ASSERT_TRUE(relay.w.goTo(S::send));
  EXPECT_EQ(relay.w.primaryLabel(), "Send relay");
}

TEST(ReportWizard, AnotherTypeEmptiesTheAnswers) {
  Wizard f;
  auto& w = f.w;
  w.chooseType(T::hail);
  w.setMagnitude(1.0);
  w.setEventPoint(kSpotter);
  w.chooseType(T::tornado);
  // Answers belong to the type, so a change drops them: the hail size must not end up in a tornado
  // report. The place is kept.
  EXPECT_TRUE(w.answers().empty());
  EXPECT_EQ(w.step(), S::details);  // the choice moves on only from the what step
  EXPECT_EQ(w.eventPoint(), kSpotter);
  w.toggleChip("saw", "Condensation to the ground");
  const int before = f.notified;
  // Picking the type that is already chosen changes nothing, so the answers survive and no notice
  // goes out.
  w.chooseType(T::tornado);
  EXPECT_EQ(w.answers().size(), 1u);
  EXPECT_EQ(f.notified, before);

  w.toggleChip("saw", "Debris whirl under funnel");
  EXPECT_EQ(std::get<QStringList>(w.answers().at("saw")),
            (QStringList{"Condensation to the ground", "Debris whirl under funnel"}));
  // A second toggle takes a chip out. When the last one goes, the key goes too, so an answer with
  // an empty list is not left behind.
  w.toggleChip("saw", "Condensation to the ground");
  w.toggleChip("saw", "Debris whirl under funnel");
  EXPECT_FALSE(w.answers().contains("saw"));
  EXPECT_EQ(w.fields().size(), 1u);
}

TEST(ReportWizard, TypeOrderLocksOnceATypeIsChosen) {
  Wizard f;
  auto& w = f.w;
  EXPECT_EQ(w.priorityTypes(),
            (std::vector<T>{T::tornado, T::hail, T::windDamage, T::treeDown, T::highWind,
                            T::flashFlood, T::funnelCloud, T::wallCloud}));
  // With the eight priority types this makes 24 in the list.
  EXPECT_EQ(w.moreTypes().size(), 16u);
  EXPECT_TRUE(w.setTypeOrder({T::sleet, T::hail}));
  // Tornado stays in front though the given order does not name it; sleet and hail follow as
  // given.
  EXPECT_EQ(std::vector<T>(w.typeOrder().begin(), w.typeOrder().begin() + 3),
            (std::vector<T>{T::tornado, T::sleet, T::hail}));
  const int before = f.notified;
  EXPECT_TRUE(w.setTypeOrder({T::sleet, T::hail}));  // same order: no notice
  EXPECT_EQ(f.notified, before);

  w.setType(T::sleet);
  const auto order = w.typeOrder();
  // The order is locked once a type is chosen, so the list does not shift under the user. The
  // return value tells that the new order was refused.
  EXPECT_FALSE(w.setTypeOrder({T::other}));
  EXPECT_EQ(w.typeOrder(), order);
  EXPECT_EQ(w.step(), S::what);  // setType does not move

  OvFakeClock clock;
  OvReportWizard given(std::nullopt, Mode::self, std::nullopt, std::vector<T>{T::dustStorm}, clock);
  // An order passed to the constructor follows the same rule: tornado holds place 0, so the first
  // given type is at 1.
  EXPECT_EQ(given.typeOrder()[1], T::dustStorm);
}

TEST(ReportWizard, HailReferencesAndMethod) {
  Wizard f;
  auto& w = f.w;
  w.chooseType(T::hail);
  w.pickHailReference("Dime");
  EXPECT_EQ(std::get<double>(w.answers().at("magnitude")), 0.75);
  // The name is worked out from the size and not remembered: Dime sets 0.75, and 0.75 reads back
  // as Penny.
  EXPECT_EQ(w.hailReference(), "Penny");
  const int before = f.notified;
  // A name that is not in the table is ignored: the size stays and no notice is sent.
  w.pickHailReference("Boulder");
  EXPECT_EQ(f.notified, before);
  EXPECT_EQ(std::get<double>(w.answers().at("magnitude")), 0.75);

  EXPECT_FALSE(w.magnitudeMeasured());
  w.setMethod("Measured");
  EXPECT_EQ(w.method(), "Measured");
  EXPECT_TRUE(w.magnitudeMeasured());
  // No size removes the answer itself, and the reference name, which is derived from it, goes as
  // well.
  w.setMagnitude(std::nullopt);
  EXPECT_FALSE(w.hailReference());
  EXPECT_FALSE(w.answers().contains("magnitude"));
}

TEST(ReportWizard, TimeSeenIsTodayOrYesterday) {
  const QDate today(2024, 5, 10);
  OvFakeClock clock(localTime(today, 10, 0));
  OvReportWizard w(std::nullopt, Mode::self, std::nullopt, std::nullopt, clock);
  EXPECT_EQ(w.occurredAt(), clock.now());
  // 23:30 has not come yet at 10:00, so it must mean yesterday. That is 30 minutes to midnight
  // plus 10 hours, 10 h 30 min ago.
  w.setOccurredTime(23, 30);
  EXPECT_EQ(w.occurredAt(), localTime(today.addDays(-1), 23, 30));
  EXPECT_EQ(w.occurredAgo(), 10h + 30min);
  // 9:30 is already past at 10:00, so it stays on today's date.
  w.setOccurredTime(9, 30);
  EXPECT_EQ(w.occurredAt(), localTime(today, 9, 30));
  // The clock is set back to half an hour before the time seen. The age stops at zero and does not
  // turn negative.
  clock.setNow(localTime(today, 9, 0));
  EXPECT_EQ(w.occurredAgo(), 0us);
}

// On the day the clocks change, yesterday is 23 or 25 hours back: the picked clock time
// still lands on yesterday's date.
TEST(ReportWizard, TimeSeenAheadIsYesterdayAcrossAClockChange) {
  // Set before the clock is made, because localTime() reads the zone in force.
  OvScopedZone zone("America/Chicago");
  // The days on which clocks go forward and back in this zone. Taking 24 hours off 23:30 would
  // give 22:30 the day before in March, and 00:30 on the same day in November.
  for (const QDate day : {QDate(2026, 3, 8), QDate(2026, 11, 1)}) {
    OvFakeClock clock(localTime(day, 10, 0));
    OvReportWizard w(std::nullopt, Mode::self, std::nullopt, std::nullopt, clock);
    w.setOccurredTime(23, 30);
    const QDateTime at = ovToDateTime(w.occurredAt(), QTimeZone::systemTimeZone());
    EXPECT_EQ(at.date(), day.addDays(-1)) << day.toString().toStdString();
    EXPECT_EQ(at.time(), QTime(23, 30)) << day.toString().toStdString();
  }
}

TEST(ReportWizard, NotesCountUserPerceivedCharacters) {
  // One visible character can be several code units in a QString: the flag takes 4, the family 8
  // and the accented letter 2. Each must use up one of the 280 places and must not be cut in half.
  const QString flag = QString::fromUtf8("\U0001F1FA\U0001F1F8");
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const QString accented = QString::fromUtf8("e\u0301");
  for (const QString& one : {flag, family, accented}) {
    Wizard f;
    f.w.setNotes(one);
    EXPECT_EQ(f.w.notesRemaining(), 279) << one.toStdString();
    // 279 letters and the cluster fill the notes; what follows is cut.
    f.w.setNotes(QString(279, 'a') + one + "b");
    EXPECT_EQ(f.w.notes(), QString(279, 'a') + one);
    EXPECT_EQ(f.w.notesRemaining(), 0);
  }
  Wizard f;
  // Notes that are too long are cut to 280, not refused.
  f.w.setNotes(QString(300, 'x'));
  EXPECT_EQ(f.w.notes(), QString(280, 'x'));
  EXPECT_EQ(f.w.notesRemaining(), 0);
  const int before = f.notified;
  f.w.setNotes(QString(290, 'x'));  // cuts to the same notes: nothing changes
  EXPECT_EQ(f.notified, before);
}

TEST(ReportWizard, NotesProblemsAndSpelling) {
  Wizard f;
  auto& w = f.w;
  w.setNotes("Call me at (405) 555-0100 about the torando");
  ASSERT_EQ(w.notesProblems().size(), 1u);
  EXPECT_EQ(w.notesProblems()[0].code, OvNotesProblemCode::phone);
  EXPECT_EQ(w.blockersFor(S::send), QStringList{"notes without the marked words"});
  ASSERT_EQ(w.suggestions().size(), 1u);
  // The misspelt word stands after the phone number, so replacing it leaves the number's span as
  // it was.
  w.applySuggestion(w.suggestions()[0]);
  EXPECT_TRUE(w.notes().endsWith("tornado"));
  // The problem is read again here, after the text has changed, so that its span fits the current
  // notes.
  w.removeProblem(w.notesProblems()[0]);
  EXPECT_TRUE(w.notesProblems().empty());
  EXPECT_TRUE(w.blockersFor(S::send).isEmpty());

  w.setNotes("A torando");
  ASSERT_EQ(w.suggestions().size(), 1u);
  // Kept words are compared without regard to case: the capitals cover the word as it was typed.
  w.keepWord("TORANDO");
  EXPECT_TRUE(w.suggestions().empty());
  const int before = f.notified;
  // The word is already kept, so nothing changes and no notice is sent.
  w.keepWord("torando");
  EXPECT_EQ(f.notified, before);
}

TEST(ReportWizard, ServerProblemsGiveWayToLocalOnes) {
  using C = OvNotesProblemCode;
  // Spans run from start up to, but not including, end. The phone covers 10 to 19, so a server
  // problem from 20 to 30 only touches it and stays, while one from 45 to 60 meets the link at 40
  // to 50 and is dropped.
  const std::vector<OvNotesProblem> local{{C::phone, 10, 20, "p"}, {C::link, 40, 50, "l"}};
  const std::vector<OvNotesProblem> server{
      {C::profanity, 45, 60, "overlaps the link"},
      {C::allCaps, 0, 5, "before both"},
      {C::test, 20, 30, "touches the phone's end only"},
  };
  const auto shown = ovVisibleNotesProblems(local, server);
  // Two local problems and two of the three from the server are left, merged in order of their
  // start.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].message, "before both");
  EXPECT_EQ(shown[1].message, "p");
  EXPECT_EQ(shown[2].message, "touches the phone's end only");
  EXPECT_EQ(shown[3].message, "l");
  EXPECT_EQ(ovVisibleNotesProblems(local, {}), local);
}

TEST(ReportWizard, RelayOrganisationPrefersAdminOrOperator) {
  struct Case {
    std::vector<QString> roles;
    std::optional<long long> id;
  };
  // An admin or operator role goes before plain membership, even when the member comes first. With
  // two plain members the first is taken, and with no roles there is no organisation.
  for (const auto& c : std::vector<Case>{{{"member", "admin", "operator"}, 11},
                                         {{"member", "operator"}, 11},
                                         {{"member", "member"}, 10},
                                         {{}, std::nullopt}}) {
    Wizard f(Mode::relay, standingWith(c.roles));
    const auto org = f.w.relayOrg();
    EXPECT_EQ(org ? std::optional(org->id) : std::nullopt, c.id) << c.roles.size();
  }
}

TEST(ReportWizard, RelayPositionSourceAndPlacing) {
  Wizard f(Mode::relay, standingWith({"member"}));
  auto& w = f.w;
  w.setPlacing(OvPlacingPoint::spotter);
  EXPECT_EQ(w.placing(), OvPlacingPoint::spotter);
  // placeAt() sets whichever point placing() names, here the relayed spotter's and not the
  // event's.
  w.placeAt(kSpotter);
  EXPECT_EQ(w.relaySpotterPoint(), kSpotter);
  EXPECT_EQ(w.spotterPoint(), kSpotter);
  EXPECT_EQ(w.mapStart(), kSpotter);
  EXPECT_EQ(w.blockersFor(S::where), QStringList{"where it is"});

  // Refused with no observer set; the source stays as it was.
  EXPECT_FALSE(w.setPositionSource(Source::aprs));
  EXPECT_EQ(w.positionSource(), Source::saidOnAir);
  // An unknown position cannot go with a point, so the spotter's point is dropped and placing
  // turns back to the event. The where step then asks for the event alone.
  EXPECT_TRUE(w.setPositionSource(Source::unknown));
  EXPECT_FALSE(w.relaySpotterPoint());
  EXPECT_FALSE(w.spotterPoint());
  EXPECT_EQ(w.placing(), OvPlacingPoint::event);
  EXPECT_EQ(w.blockersFor(S::where), QStringList{"where it is"});
  w.placeAt(away(1, 90));
  EXPECT_EQ(w.eventPoint(), away(1, 90));

  w.setPlacing(OvPlacingPoint::spotter);  // placing the spotter again means said on air
  EXPECT_EQ(w.positionSource(), Source::saidOnAir);
  // The event is placed by now, and the source calls for a spotter point again, so that point is
  // what is missing.
  EXPECT_EQ(w.blockersFor(S::where), QStringList{"where the spotter was"});
  EXPECT_FALSE(w.mapStart());  // no relayed point yet and no start point
  EXPECT_EQ(w.locationMethod(), "relayed");

  Wizard own;
  // Someone reporting for themselves has no relayed spotter to place, so the call changes nothing
  // and sends no notice.
  own.w.setPlacing(OvPlacingPoint::spotter);
  EXPECT_EQ(own.w.placing(), OvPlacingPoint::event);
  EXPECT_EQ(own.notified, 0);
}

TEST(ReportWizard, EventOffsetTexts) {
  Wizard f;
  auto& w = f.w;
  ovRunTask(w.locate([]() -> QCoro::Task<OvSpotterFix> { co_return OvSpotterFix{8, kSpotter}; }));
  // About 48 m from the fix, too near for a distance and direction to be given.
  w.setEventPoint(away(0.03, 0));
  EXPECT_FALSE(w.eventOffset());
  EXPECT_FALSE(w.eventFromSpotter());
  w.setEventPoint(away(2.46, 315));
  EXPECT_EQ(w.eventFromSpotter(), "2.5 mi NW of you");
  w.setEventPoint(away(3.02, 180));
  EXPECT_EQ(w.eventFromSpotter(), "3 mi S of you");

  Wizard relay(Mode::relay, standingWith({"member"}));
  relay.w.setRelaySpotterPoint(kSpotter);
  // 157.5 degrees is the middle of the SSE sector. Distances from 10 up are shown without
  // decimals, so 12.4 becomes 12.
  relay.w.setEventPoint(away(12.4, 157.5));
  EXPECT_EQ(relay.w.eventFromSpotter(), "12 mi SSE of the spotter");
  // The callsign is trimmed and put in capitals, and it is used in place of the name.
  relay.w.setObserver(OvWalkUpObserver{"Ann", " k5abc ", {}, {}});
  EXPECT_EQ(relay.w.eventFromSpotter(), "12 mi SSE of K5ABC");

  QTemporaryDir dir;
  OvIniPrefs prefs(dir.filePath("orvanta.ini"));
  OvSettings settings(&prefs);
  // The units and the clock style are set before the next wizard is made, because a wizard takes
  // them over when it is constructed.
  ovRunTask(settings.setUnits(OvUnitSystem::metric));
  ovRunTask(settings.setClock24(true));
  Wizard metric;
  // A running wizard keeps the units and the clock it was made with.
  ovRunTask(settings.setUnits(OvUnitSystem::us));
  ovRunTask(settings.setClock24(false));
  // The mirrors are static and would carry over into later tests, so they are reset here.
  OvSettings::resetMirrors();
  ovRunTask(metric.w.locate([]() -> QCoro::Task<OvSpotterFix> {
    co_return OvSpotterFix{{}, kSpotter};
  }));
  metric.w.setEventPoint(away(10, 90));
  const auto offset = metric.w.eventOffset();
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset->unit, "km");
  // 10 miles are 16.09 km, shown as 16.
  EXPECT_EQ(offset->distanceText(), "16");
  EXPECT_EQ(metric.w.eventFromSpotter(), "16 km E of you");
  // Matches a digit, a blank and AM or PM, which tells a 12-hour time from a 24-hour one in the
  // text.
  const QRegularExpression twelveHour("\\d [AP]M");
  metric.w.chooseType(T::tornado);
  EXPECT_TRUE(metric.w.narrative().contains("16 km east of the spotter"));
  EXPECT_FALSE(metric.w.narrative().contains(twelveHour));
  // The first wizard was made before the settings changed, so it still writes 12-hour times.
  w.chooseType(T::tornado);
  EXPECT_TRUE(w.narrative().contains(twelveHour)) << w.narrative().toStdString();
}

TEST(ReportWizard, DistanceTextAndHeadingCheck) {
  // One decimal below 10, with a trailing zero dropped: 3.04 rounds to 3.0 and reads "3". 9.96
  // rounds up to 10 and loses its decimal, and 12.5 rounds up to 13.
  for (const auto& [d, text] : std::vector<std::pair<double, QString>>{
           {2.46, "2.5"}, {3.04, "3"}, {9.96, "10"}, {10.4, "10"}, {12.5, "13"}, {0.05, "0.1"}}) {
    EXPECT_EQ((OvEventOffset{d, "mi", 0}).distanceText(), text) << d;
  }
  // The difference is taken the shorter way round the circle: 350 and 10 are 340 apart one way and
  // 20 the other, and 90 and 300 give 150, not 210.
  for (const auto& [heading, bearing, diff] : std::vector<std::tuple<double, double, double>>{
           {350, 10, 20}, {10, 350, 20}, {0, 180, 180}, {90, 300, 150}, {45, 45, 0}}) {
    const OvHeadingCheck c{heading, bearing};
    EXPECT_DOUBLE_EQ(c.differenceDeg(), diff) << heading << " " << bearing;
    // Twenty degrees is still agreement; the limit is included.
    EXPECT_EQ(c.agrees(), diff <= 20);
  }
  Wizard f;
  f.w.setRelaySpotterPoint(kSpotter);  // not a spotter point in own mode
  f.w.setEventPoint(away(2, 90));
  // The heading is brought into the usual range: -270 becomes 90. The photo's own point serves as
  // the place to measure from, as this wizard has no fix, and the event lies due east of it.
  f.w.setStormPhoto(OvSpotterPhoto{"/tmp/l.jpg", {}, kSpotter, {}, true}, -270);
  const auto check = f.w.headingCheck();
  ASSERT_TRUE(check);
  EXPECT_DOUBLE_EQ(check->headingDeg, 90);
  EXPECT_TRUE(check->agrees());
  // The heading belongs to the storm photo, so without one there is nothing to compare.
  f.w.setStormPhoto({}, {});
  EXPECT_FALSE(f.w.headingCheck());
}

TEST(ReportWizard, LocationMethodFollowsTheFix) {
  Wizard f;
  auto& w = f.w;
  fillTornado(w);
  EXPECT_EQ(w.locationMethod(), "map_pin");
  auto draft = w.toDraft();
  ASSERT_TRUE(draft);
  // Without a fix the draft leaves the spotter's point and accuracy empty and does not fill in the
  // event's place.
  EXPECT_FALSE(draft->spotterPoint);
  EXPECT_FALSE(draft->spotterAccuracyM);
  EXPECT_EQ(draft->locationMethod, "map_pin");

  // A fix function with no point keeps whatever was there; one that fails is passed on.
  ovRunTask(w.locate([]() -> QCoro::Task<OvSpotterFix> { co_return OvSpotterFix{}; }));
  EXPECT_FALSE(w.fixPoint());
  ovRunTask(w.locate([]() -> QCoro::Task<OvSpotterFix> { co_return OvSpotterFix{12, kSpotter}; }));
  bool threw = false;
  auto failing = [&]() -> QCoro::Task<> {
    try {
      auto task = w.locate([]() -> QCoro::Task<OvSpotterFix> {
        throw std::runtime_error("no receiver");
        // Not reached, but the co_return makes the lambda a coroutine, so the exception is held in
        // the task and comes out where it is awaited.
        co_return OvSpotterFix{};
      });
      co_await std::move(task);
    } catch (const std::runtime_error&) {
      threw = true;
    }
  };
  ovRunTask(failing());
  EXPECT_TRUE(threw);
  // A failed fix must clear the flag, or the wizard would seem to be locating for good. The
  // earlier fix of 12 m is kept.
  EXPECT_FALSE(w.locating());
  EXPECT_EQ(w.fixPoint(), kSpotter);
  EXPECT_EQ(w.locationMethod(), "device_gps");
  draft = w.toDraft();
  EXPECT_EQ(draft->spotterPoint, kSpotter);
  EXPECT_EQ(draft->spotterAccuracyM, 12);
  // An event that is already placed goes before the fix as the start of the map.
  EXPECT_EQ(w.mapStart(), w.eventPoint());
}

TEST(ReportWizard, DraftCarriesEveryField) {
  OvFakeClock clock;
  OvReportWizard w(kSpotter, Mode::relay, standingWith({"member", "admin"}), std::nullopt, clock);
  EXPECT_EQ(w.mapStart(), kSpotter);
  EXPECT_FALSE(w.toDraft());
  w.setObserver(OvWalkUpObserver{" Ann ", {}, "405-555-0100", {}});
  w.chooseType(T::hail);
  w.setMagnitude(1.75);
  w.setMethod("Measured");
  w.setNotes("  Stones still falling. ");
  w.setRelaySpotterPoint(kSpotter);
  w.setEventPoint(away(1, 0));
  // A time other than the clock's, so the check on the draft can tell the file photo's time from
  // the live one's.
  const OvInstant taken = clock.now() - 5min;
  w.setPhoto(OvSpotterPhoto{"/tmp/hail.jpg", taken, {}, {}, false});
  w.setStormPhoto(OvSpotterPhoto{"/tmp/live.jpg", clock.now(), kSpotter, 4, true}, 10);

  const auto d = w.toDraft();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->eventType, T::hail);
  EXPECT_EQ(d->occurredAt, clock.now());
  EXPECT_EQ(d->submissionKey, w.submissionKey());
  EXPECT_EQ(d->magnitudeValue, 1.75);
  // "Measured" is sent as a flag beside the size.
  EXPECT_EQ(d->magnitudeMeasured, true);
  EXPECT_EQ(d->remarks, "Stones still falling.");  // the size is the magnitude, not a sentence
  EXPECT_EQ(d->spotterPoint, kSpotter);
  // A relayed point has no receiver behind it, so no accuracy goes with it.
  EXPECT_FALSE(d->spotterAccuracyM);
  EXPECT_EQ(d->photoPath, "/tmp/hail.jpg");  // the file photo wins over the live one
  EXPECT_FALSE(d->photoLiveCapture);
  EXPECT_EQ(d->photoCapturedAt, taken);
  // The heading of 10 belongs to the live photo and must not be sent with the file photo.
  EXPECT_FALSE(d->photoHeadingDeg);
  EXPECT_EQ(d->locationMethod, "relayed");
  // The second organisation, where the role is admin.
  EXPECT_EQ(d->relayOrgId, 11);
  // The name goes into the draft as typed, with its blanks.
  EXPECT_EQ(d->observerName, " Ann ");
  EXPECT_EQ(d->observerPhone, "405-555-0100");
  EXPECT_FALSE(d->observerUserId);
  EXPECT_FALSE(d->photoAccuracyM);
  EXPECT_TRUE(w.narrative().contains("Ann"));

  // With the file photo gone the live one takes its place, along with its point and heading.
  w.setPhoto(std::nullopt);
  w.setObserver(OvRosterObserver{42, "h", "Full Name", {}, "North"});
  const auto live = w.toDraft();
  EXPECT_EQ(live->photoPath, "/tmp/live.jpg");
  EXPECT_TRUE(live->photoLiveCapture);
  EXPECT_EQ(live->photoPoint, kSpotter);
  EXPECT_EQ(live->photoHeadingDeg, 10);
  EXPECT_EQ(live->observerUserId, 42);
  // A roster observer is sent by user id, so the name is left out.
  EXPECT_FALSE(live->observerName);
}

TEST(ReportWizard, SubmissionKeyIsFixedAndDistinct) {
  OvFakeClock clock;
  OvReportWizard a(std::nullopt, Mode::self, std::nullopt, std::nullopt, clock);
  OvReportWizard b(std::nullopt, Mode::self, std::nullopt, std::nullopt, clock);
  // Two numbers: the clock's count when the wizard was made, and a second one that tells wizards
  // apart.
  const QRegularExpression shape("^m-(\\d+)-(\\d+)$");
  const auto m = shape.match(a.submissionKey());
  ASSERT_TRUE(m.hasMatch());
  EXPECT_EQ(m.captured(1).toLongLong(), clock.now().time_since_epoch().count());
  EXPECT_TRUE(shape.match(b.submissionKey()).hasMatch());
  // Both wizards share a clock that stands still, so the second number alone must make the keys
  // differ.
  EXPECT_NE(a.submissionKey(), b.submissionKey());
}

TEST(ReportWizard, SecondSubmitWhileSendingGivesNone) {
  Wizard f;
  auto& w = f.w;
  EXPECT_FALSE(ovRunTask(w.submit(HeldFiling().fn())));  // incomplete: none, nothing filed
  fillTornado(w);
  HeldFiling filing;
  auto first = w.submit(filing.fn());
  // submit() has already run up to the wait inside the file function, so the draft is there before
  // the task is awaited.
  ASSERT_EQ(filing.drafts.size(), 1u);
  EXPECT_TRUE(w.sending());
  // While one filing is open a second one gives no outcome and does not call the file function, so
  // a double press cannot file twice.
  EXPECT_FALSE(ovRunTask(w.submit(filing.fn())));
  EXPECT_EQ(filing.drafts.size(), 1u);

  OvFileOutcome filed;
  filed.filed = OvFiledReport{"r-1", "public"};
  // The answer must be given before the first task is run to its end, which would otherwise wait
  // for it.
  filing.answer(filed);
  const auto outcome = ovRunTask(std::move(first));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->filed->ref, "r-1");
  EXPECT_FALSE(w.sending());
  EXPECT_EQ(w.step(), S::send);
  EXPECT_EQ(filing.drafts[0].submissionKey, w.submissionKey());
}

TEST(ReportWizard, RefusedNotesArePlacedOnlyWhenUnchanged) {
  // The two runs differ in whether the notes are edited while the report is on its way.
  for (const bool typedOn : {false, true}) {
    Wizard f;
    auto& w = f.w;
    fillTornado(w);
    w.setNotes("Big rope tornado");
    HeldFiling filing;
    auto running = w.submit(filing.fn());
    ASSERT_EQ(filing.drafts.size(), 1u);
    const QString sent = *filing.drafts[0].remarks;
    EXPECT_EQ(sent, "What you saw: Condensation to the ground. Big rope tornado");
    // The remarks start with a sentence made from the answers, 42 characters with its blank.
    // "rope" is at 46 in the remarks and at 4 in the notes, so the span 46 to 50 must come back as
    // 4 to 8.
    const qsizetype at = sent.indexOf("rope");
    if (typedOn) w.setNotes("Big rope tornado, moving east");
    filing.answer(notesRefusal({{"profanity", at, at + 4, "Not that word."}}));
    const auto outcome = ovRunTask(std::move(running));
    ASSERT_TRUE(outcome && outcome->remarksRejected());
    EXPECT_EQ(w.refusalMessage(), "Please take out the marked words.");
    if (typedOn) {
      // The spans belong to the text that was sent. On edited notes they could mark the wrong
      // words, so they are dropped and do not block sending.
      EXPECT_TRUE(w.notesProblems().empty());
      EXPECT_TRUE(w.blockersFor(S::send).isEmpty());
      w.setNotes("Big rope tornado, moving east.");
      EXPECT_TRUE(w.refusalMessage());  // stays: its problems were never placed
    } else {
      ASSERT_EQ(w.notesProblems().size(), 1u);
      EXPECT_EQ(w.notesProblems()[0].start, 4);
      EXPECT_EQ(w.notesProblems()[0].end, 8);
      EXPECT_EQ(w.blockersFor(S::send), QStringList{"notes without the marked words"});
      EXPECT_FALSE(w.isComplete());
      // An edit clears the placed problems together with the message, and the report can be sent
      // again.
      w.setNotes("Big tornado");
      EXPECT_TRUE(w.notesProblems().empty());
      EXPECT_FALSE(w.refusalMessage());
      EXPECT_TRUE(w.isComplete());
    }
  }
}

TEST(ReportWizard, FailedFilingKeepsTheReport) {
  Wizard f;
  auto& w = f.w;
  fillTornado(w);
  w.setNotes("Rope stage");
  bool threw = false;
  auto run = [&]() -> QCoro::Task<> {
    try {
      auto task = w.submit([](OvSpotterDraft) -> QCoro::Task<OvFileOutcome> {
        throw std::runtime_error("broken");
        // Not reached; it makes the lambda a coroutine, so the failure travels through the task
        // and is not thrown by the call itself.
        co_return OvFileOutcome{};
      });
      co_await std::move(task);
    } catch (const std::runtime_error&) {
      threw = true;
    }
  };
  ovRunTask(run());
  EXPECT_TRUE(threw);
  // The flag must be cleared on failure too, as an open filing turns away the next submit. Notes
  // and answers are kept, so the report is ready for another try.
  EXPECT_FALSE(w.sending());
  EXPECT_EQ(w.notes(), "Rope stage");
  EXPECT_EQ(w.answers().size(), 1u);
  EXPECT_TRUE(w.isComplete());
}
