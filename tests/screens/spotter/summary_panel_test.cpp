// The summary panel and the review lines: rows as the report grows, the what, where and
// observer lines, the narrative and observer cards, and the send step's checklist with its
// fixes and the who-files card.
#include "screens/spotter/summary_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "screens/spotter/photo_step.h"
#include "screens/spotter/who_step.h"
#include "theme/significance.h"
#include "support/print.h"
#include "support/wizard_views.h"

using T = OvEventType;

namespace {
// The account behind the wizards that make() builds. Later expectations rest on these values: the
// "FILED AS" card shows the handle, the "RELAYED BY" card shows the callsign, and a roster
// observer without a group falls back to the organisation's name.
OvSpotterStanding standing() {
  OvSpotterStanding s;
  s.handle = QStringLiteral("prairie_eyes");
  s.callsign = QStringLiteral("KF5XYZ");
  s.orgs.push_back({41, QStringLiteral("Cleveland County SKYWARN"), QStringLiteral("operator")});
  return s;
}

// Gives nullopt while the row has no line, so comparing the result with a text fails as an
// ordinary expectation instead of reading an empty optional.
std::optional<QString> rowMain(const _SummaryRow* row) {
  if (!row->line()) return std::nullopt;
  return row->line()->main;
}
}  // namespace

// Fixture for the panel and for the free functions that build its lines. A test calls make()
// first, changes the wizard as a user would, and calls show() only when it needs the widget; the
// line and check functions work from the wizard alone.
class SummaryPanelTest : public WizardViewTest {
 protected:
  // The window goes first: a panel shown in it was given the raw wizard pointer, and the
  // assignment below destroys that wizard. A panel pointer from before this call must not be used
  // again; call show() for a new one.
  OvReportWizard& make(OvReportMode mode) {
    window.reset();
    wizard = std::make_unique<OvReportWizard>(std::nullopt, mode, standing(), std::nullopt, clock);
    return *wizard;
  }
  // The holder is 40 px wider than the panel, and the stretch ahead of the panel takes up the
  // difference. The panel therefore has to keep its own width instead of filling the window.
  ReportSummaryPanel* show(int width = 340, int furthest = 0) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* panel = new ReportSummaryPanel(wizard.get(), furthest, width);
    row->addWidget(panel);
    host(holder, width + 40, 760);
    return panel;
  }
  // Runs a whole locate to its end before returning, so the next line of a test can read the
  // result. A coroutine lambda reads its captures from the closure object and not from its own
  // frame, which is why the closure is a named local here and not a temporary.
  void locateAt(LatLng point, std::optional<double> accuracy) {
    OvReportWizard::FixFunction fix = [point, accuracy]() -> QCoro::Task<OvSpotterFix> {
      co_return OvSpotterFix{accuracy, point};
    };
    auto locating = wizard->locate(fix);
    ovRunTask(std::move(locating));
  }
  // Writes a real JPEG into the test's directory, so the photo refers to a file that exists. The
  // check on saving is an EXPECT because gtest's ASSERT macros only work in functions that return
  // void.
  QString pickedFile() {
    const QString path = dir.filePath("sent.jpg");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    EXPECT_TRUE(image.save(path, "JPG"));
    return path;
  }
};

// One panel lives through this whole test and is not rebuilt after the wizard changes. Each
// expectation therefore also checks that the panel follows the wizard by itself.
TEST_F(SummaryPanelTest, RowsGrowWithTheReport) {
  make(OvReportMode::relay);
  ReportSummaryPanel* panel = show();
  EXPECT_FALSE(panel->checklist());
  EXPECT_EQ(panel->accessibleName(), "Report so far");
  ASSERT_EQ(panel->rows().size(), 5);
  QStringList labels;
  for (const _SummaryRow* r : panel->rows()) {
    labels << r->label();
    EXPECT_FALSE(r->line());
    EXPECT_EQ(r->mainText()->text(), "Not set yet");
  }
  EXPECT_EQ(labels, (QStringList{"Observer", "What", "When", "Where", "Photo"}));
  EXPECT_EQ(panel->narrative(), nullptr);
  EXPECT_EQ(panel->width(), 340);

  // The padding and lower case are deliberate: the name and callsign are trimmed, the callsign is
  // put in capitals, and a phone number made only of spaces counts as none.
  wizard->setObserver(OvWalkUpObserver{QStringLiteral(" Jo Reyes "), QStringLiteral(" w5abc "),
                                       QStringLiteral("  "), std::nullopt});
  EXPECT_EQ(panel->row("Observer")->line(),
            (OvReviewLine{"W5ABC \u00B7 Jo Reyes", "Walk-up \u00B7 no callback number"}));
  ASSERT_NE(panel->observerCard(), nullptr) << "on the who step";
  EXPECT_EQ(panel->observerCard()->heading(), "Selected observer");

  // Leaving the who step removes the observer card, while the Observer row keeps its line.
  ASSERT_TRUE(wizard->next());
  wizard->chooseType(T::hail);  // moves on to the details
  wizard->setMagnitude(1.75);
  EXPECT_EQ(panel->observerCard(), nullptr);
  EXPECT_EQ(rowMain(panel->row("What")), "Hail, 1.75 in");
  ASSERT_TRUE(panel->row("When")->line());
  EXPECT_EQ(panel->row("When")->line()->main, "10:00 AM");
  EXPECT_EQ(panel->row("When")->line()->detail, "As said on air, just now");
  ASSERT_NE(panel->narrative(), nullptr);
  EXPECT_EQ(panel->narrativeText()->text(), wizard->narrative());
  EXPECT_FALSE(panel->narrativeText()->text().isEmpty());
  // ovReportWhereLine() has a text even for a report with no point, so the empty row here is the
  // panel holding the line back until the report gets that far.
  EXPECT_FALSE(panel->row("Where")->line());
  EXPECT_FALSE(panel->row("Photo")->line()) << "photo step not seen yet";

  // Both points share a longitude, so the bearing is due north: 0.05 degrees of latitude, about
  // 3.5 miles. The relayed observer's callsign takes the place of "you" in the text.
  wizard->setRelaySpotterPoint(LatLng{35.0, -97.4});
  wizard->setEventPoint(LatLng{35.05, -97.4});
  ASSERT_TRUE(wizard->goTo(OvReportStep::photo));
  EXPECT_EQ(panel->row("Photo")->line(), (OvReviewLine{"None yet", "Required for hail"}));
  EXPECT_EQ(rowMain(panel->row("Where")), wizard->eventFromSpotter());
  EXPECT_TRUE(rowMain(panel->row("Where"))->endsWith(" N of W5ABC"));
  // Main texts must stay inside their column at this width: from x = 101 to x = 316, measured in
  // the panel's coordinates. A long text that widened its row would break the right limit.
  for (const _SummaryRow* r : panel->rows()) {
    const QRect main(r->mainText()->mapTo(panel, QPoint(0, 0)), r->mainText()->size());
    EXPECT_GE(main.left(), 1 + 24 + 76) << r->label().toStdString();
    EXPECT_LE(main.right(), 340 - 24) << r->label().toStdString();
  }
  grab("summary-340");

  // Back on the what step, the steps seen before keep their rows.
  wizard->setMagnitude(std::nullopt);
  wizard->goTo(OvReportStep::what);
  // The panel was built with a furthest step of 0 and filled the Photo row because the wizard
  // stood on that step. With the wizard back on an earlier step, the number passed here has to
  // keep the row filled.
  panel->setFurthestStep(4);
  EXPECT_EQ(panel->row("What")->line()->main, "Hail");
  EXPECT_TRUE(panel->row("When")->line());
  EXPECT_EQ(panel->row("Photo")->line()->main, "None yet");
  // setType() changes the type in place, whereas chooseType() also moves on. With a new type and
  // no answers, the line points at the details still to come.
  wizard->setType(T::tornado);
  EXPECT_EQ(panel->row("What")->line(), (OvReviewLine{"Tornado", "Details next"}));
}

// Runs the what line over types with a size, chips, a yes or no question and a single choice. Each
// case gets its own wizard, so no answer leaks into the next.
TEST_F(SummaryPanelTest, WhatLines) {
  struct Case {
    T type;
    std::function<void(OvReportWizard&)> answer;
    OvReviewLine line;
  };
  // Trailing zeros go (2.0 reads "2 in", 1.75 stays). Hail and wind count as estimated until a
  // method is set, even with no size given. A "no" to the rotation question leaves the detail out
  // altogether instead of printing a negative.
  const Case cases[] = {
      {T::hail, [](OvReportWizard& w) { w.setMagnitude(2.0); },
       {"Hail, 2 in", "Half dollar \u00B7 estimated"}},
      {T::hail, [](OvReportWizard& w) { w.setMagnitude(1.75); w.setMethod("Measured"); },
       {"Hail, 1.75 in", "Golf ball \u00B7 measured"}},
      {T::hail, [](OvReportWizard&) {}, {"Hail", "estimated"}},
      {T::highWind,
       [](OvReportWizard& w) {
         // Toggled in the opposite order to the expected text: the line doesn't list chips in the
         // order they were picked.
         w.setMagnitude(60);
         w.toggleChip("damage", "Roof damage");
         w.toggleChip("damage", "Limbs down");
       },
       {"High wind, 60 mph", "Limbs down, Roof damage \u00B7 estimated"}},
      {T::funnelCloud, [](OvReportWizard& w) { w.answer("rotating", true); },
       {"Funnel cloud", "I watched it rotate"}},
      {T::funnelCloud, [](OvReportWizard& w) { w.answer("rotating", false); },
       {"Funnel cloud", std::nullopt}},
      {T::denseFog, [](OvReportWizard& w) { w.answer("visibility", QStringLiteral("Near zero")); },
       {"Dense fog", "Near zero"}},
  };
  for (const Case& c : cases) {
    make(OvReportMode::self).chooseType(c.type);
    c.answer(*wizard);
    const auto line = ovReportWhatLine(*wizard);
    ASSERT_TRUE(line);
    // Reference names and type labels come from the form's own tables.
    OvReviewLine expected = c.line;
    if (c.type == T::hail && wizard->hailReference())
      expected.detail->replace(QRegularExpression("^[^\u00B7]*\u00B7"),
                               *wizard->hailReference() + " \u00B7");
    // Replaces all text up to the first comma, or the whole text if there is none: "Hail, 2 in"
    // keeps ", 2 in" and takes the type's label in front.
    expected.main.replace(QRegularExpression("^[^,]*"), label(c.type));
    EXPECT_EQ(*line, expected) << line->main.toStdString() << " / "
                               << line->detail.value_or("-").toStdString();
  }
  make(OvReportMode::self);
  EXPECT_FALSE(ovReportWhatLine(*wizard));
}

TEST_F(SummaryPanelTest, WhereAndObserverLines) {
  make(OvReportMode::self);
  // Unlike the what and observer lines, the where line is never absent here: an unplaced event
  // still gets a text.
  EXPECT_EQ(ovReportWhereLine(*wizard), (OvReviewLine{"Not placed", "map pin, no GPS fix"}));
  wizard->setEventPoint(LatLng{35.2201, -97.4389});
  EXPECT_EQ(ovReportWhereLine(*wizard),
            (OvReviewLine{"35.2201, -97.4389", "map pin, no GPS fix"}));
  // The fix lies about 3.5 miles south of the event, so the main text changes from coordinates to
  // a distance and bearing, and the coordinates move to the detail. The accuracy is rounded for
  // display: 6.5 becomes 7.
  locateAt(LatLng{35.17, -97.4389}, 6.5);
  const OvReviewLine where = ovReportWhereLine(*wizard);
  EXPECT_EQ(where.main, wizard->eventFromSpotter());
  EXPECT_TRUE(where.main.endsWith(" mi N of you")) << where.main.toStdString();
  EXPECT_EQ(where.detail, "35.2201, -97.4389 \u00B7 map pin, GPS fix \u00B17 m");
  locateAt(LatLng{35.17, -97.4389}, std::nullopt);
  EXPECT_EQ(ovReportWhereLine(*wizard).detail, "35.2201, -97.4389 \u00B7 map pin, GPS fix");

  make(OvReportMode::relay);
  EXPECT_EQ(ovReportWhereLine(*wizard).detail, "Map pin \u00B7 spotter not placed yet");
  wizard->setPositionSource(OvSpotterPositionSource::unknown);
  EXPECT_EQ(ovReportWhereLine(*wizard).detail, "Map pin \u00B7 spotter position unknown");
  // Placing the spotter is enough to leave the unknown state; no second call to
  // setPositionSource() is needed.
  wizard->setRelaySpotterPoint(LatLng{35.0, -97.0});
  EXPECT_EQ(ovReportWhereLine(*wizard).detail, "Map pin \u00B7 spotter position relayed by voice");

  EXPECT_FALSE(ovReportObserverLine(*wizard));
  struct Case {
    OvRelayObserver observer;
    OvReviewLine line;
  };
  // The cases walk down the fallbacks. The callsign leads, then the name, then the handle, and
  // "Not named" remains when nothing is known. A roster entry without a group shows the
  // organisation from standing(), and a walk-up's phone number is trimmed.
  const Case cases[] = {
      {OvRosterObserver{1, "rita", "Rita Alvarez", "KD5RTA", "North"},
       {"KD5RTA \u00B7 Rita Alvarez", "Roster \u00B7 North"}},
      {OvRosterObserver{1, "rita", {}, {}, {}},
       {"rita", "Roster \u00B7 Cleveland County SKYWARN"}},
      {OvDirectoryObserver{2, {}, {}}, {"Not named", "Directory \u00B7 opted in"}},
      {OvDirectoryObserver{2, "plains", "W5PW"}, {"W5PW \u00B7 plains", "Directory \u00B7 opted in"}},
      {OvWalkUpObserver{{}, {}, " 405 555 0100 ", {}}, {"Not named", "Walk-up \u00B7 405 555 0100"}},
  };
  for (const Case& c : cases) {
    wizard->setObserver(c.observer);
    EXPECT_EQ(ovReportObserverLine(*wizard), c.line) << c.line.main.toStdString();
  }
  EXPECT_EQ(_named({}), "Not named");
  EXPECT_EQ(_named({"a", "b"}), "a \u00B7 b");
}

TEST_F(SummaryPanelTest, ChecklistOnTheSendStep) {
  // A dust storm needs no photo, so with the event placed the send step can be reached and every
  // check is done. A report of one's own has four checks; a relay puts the observer check in
  // front, which shifts the others by one.
  make(OvReportMode::self).chooseType(T::dustStorm);
  wizard->setEventPoint(LatLng{35.2201, -97.4389});
  ASSERT_TRUE(wizard->goTo(OvReportStep::send));
  ReportSummaryPanel* panel = show(300);
  EXPECT_TRUE(panel->checklist());
  EXPECT_EQ(panel->accessibleName(), "Before you send");
  EXPECT_TRUE(panel->rows().isEmpty());
  QStringList titles, details;
  for (const _CheckView* v : panel->checks()) {
    EXPECT_TRUE(v->check().done) << v->check().title.toStdString();
    EXPECT_EQ(v->fixButton(), nullptr);
    EXPECT_EQ(v->icon()->accessibleName(), "Done");
    titles << v->check().title;
    details << v->check().detail;
  }
  EXPECT_EQ(titles, (QStringList{"Event and details complete", "Location placed", "Photo", "Notes"}));
  EXPECT_EQ(details, (QStringList{label(T::dustStorm), "Map pin, no GPS fix",
                                  "None needed for this type", "None"}));
  EXPECT_EQ(panel->filesTexts(),
            (QStringList{"FILED AS", "prairie_eyes \u00B7 Cleveland County SKYWARN",
                         "Name, phone and callsign come from your profile"}));
  wizard->setNotes("Funnel seen west of town.");
  EXPECT_EQ(panel->checks()[3]->check().detail, "Nothing that would hold it");

  // A relay with nothing yet: every check but the notes offers its fix.
  make(OvReportMode::relay);
  panel = show(300);
  wizard->setObserver(OvWalkUpObserver{});
  wizard->chooseType(T::hail);
  wizard->setMagnitude(1.0);
  wizard->setEventPoint(LatLng{35.2, -97.4});
  // Taking the observer away again leaves a report with a type, a size and an event point, but
  // nobody who saw it.
  wizard->setObserver(std::nullopt);
  // The send step is out of reach; the checklist builds from the same wizard all the same.
  EXPECT_FALSE(panel->checklist());
  const auto checks = ovReportChecks(*wizard);
  ASSERT_EQ(checks.size(), 5u);
  EXPECT_EQ(checks[0].title, "Observer needed");
  EXPECT_EQ(checks[0].detail, "Still needs who saw it");
  EXPECT_EQ(checks[0].fix, OvReportStep::who);
  EXPECT_EQ(checks[2].title, "Location needed");
  // The event is placed, yet the location check stays open: in a relay the spotter's position must
  // be given too, or marked unknown as below.
  EXPECT_EQ(checks[2].detail, "Still needs where the spotter was");
  EXPECT_EQ(checks[3].detail, "Required for hail");
  EXPECT_EQ(checks[3].fix, OvReportStep::photo);
  EXPECT_FALSE(checks[4].fix);

  wizard->setObserver(OvRosterObserver{11, "rita", "Rita Alvarez", "KD5RTA", "North"});
  wizard->setPositionSource(OvSpotterPositionSource::unknown);
  wizard->setPhoto(OvSpotterPhoto{pickedFile(), clock.now(), {}, {}, false});
  // Notes in capitals fail their check, yet the step change below succeeds: notes don't bar the
  // way to the send step.
  wizard->setNotes("THIS IS ALL CAPS TEXT FOR SURE.");
  ASSERT_TRUE(wizard->goTo(OvReportStep::send));
  // This is the panel that was shown before the step was in reach; it turns into the checklist
  // without being rebuilt.
  EXPECT_TRUE(panel->checklist());
  const auto views = panel->checks();
  EXPECT_EQ(views[0]->check().detail, "KD5RTA \u00B7 Roster");
  EXPECT_EQ(views[2]->check().detail, "Spotter position unknown \u00B7 event only");
  EXPECT_EQ(views[3]->check().detail, "Stone");
  EXPECT_EQ(panel->filesTexts(),
            (QStringList{"RELAYED BY", "KF5XYZ \u00B7 Cleveland County SKYWARN",
                         "Filed for KD5RTA"}));
  const _CheckView* notes = views[4];
  EXPECT_FALSE(notes->check().done);
  EXPECT_EQ(notes->check().title, "Notes need one fix");
  EXPECT_EQ(notes->check().detail, "The marked words cannot be sent");
  EXPECT_EQ(notes->fixButton(), nullptr) << "the notes never offer a fix";
  EXPECT_EQ(notes->icon()->accessibleName(), "Needs attention");
  for (const _CheckView* v : panel->checks())
    EXPECT_LE(v->mapTo(panel, QPoint(v->width() - 1, 0)).x(), 300 - 24);
  // This measures one pixel past the card's right edge, where the loop above measures the last
  // pixel inside each check.
  EXPECT_LE(panel->filesCard()->mapTo(panel, QPoint(panel->filesCard()->width(), 0)).x(), 300 - 24);
  grab("checklist-300");

  // "Fix" goes to the step of the check.
  wizard->setPhoto(std::nullopt);
  // The checks are asked for again and not taken from the earlier list, because its views date
  // from before the photo was removed.
  ASSERT_NE(panel->checks()[3]->fixButton(), nullptr);
  QTest::mouseClick(panel->checks()[3]->fixButton(), Qt::LeftButton);
  EXPECT_EQ(wizard->step(), OvReportStep::photo);
}

// The side fill lies 45 percent of the way from the background to the well colour. The tolerance
// just covers a channel rounded to 8 bits, which is off by at most half of 1/255, or about
// 0.00196.
TEST(ReportSideFillTest, BlendsTowardsTheWell) {
  const QColor fill = ovReportSideFill();
  const QColor bg = OvColors::bg(), well = OvColors::well();
  EXPECT_NEAR(fill.redF(), bg.redF() + (well.redF() - bg.redF()) * 0.45, 0.002);
  EXPECT_NEAR(fill.blueF(), bg.blueF() + (well.blueF() - bg.blueF()) * 0.45, 0.002);
}
