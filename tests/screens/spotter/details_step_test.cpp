// The details step: a type without questions, the number stepper's steps, typing and
// flags, tooltips, notes and gust chips, the hail reference, and changing the time through
// the time picker.
#include "screens/spotter/details_step.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "screens/spotter/notes_editor.h"
#include "theme/significance.h"
#include "widgets/time_picker.h"
#include "support/wizard_views.h"

using T = OvEventType;
using namespace std::chrono_literals;

// Drives the details step of the report wizard with simulated clicks and keystrokes and checks
// what ends up in the wizard. show() chooses a type and hosts a new step over the wizard; the
// step's fields write their answers there, and the tests read them back from the wizard and from
// the widgets. A failed wizard->advance() turns on the warnings for answers that are missing or
// not accepted. The tests hold pointers to fields across clicks, so the step has to update its
// widgets in place as answers change. Calling makeWizard() again gives a clean start.
class DetailsStepTest : public WizardViewTest {
 protected:
  // Reuses the wizard if there is one, so a test that needs untouched answers must call
  // makeWizard() before this.
  DetailsStep* show(T type, int width = 720) {
    if (!wizard) makeWizard();
    wizard->chooseType(type);
    return host(new DetailsStep(wizard.get(), QMargins(24, 20, 24, 24)), width);
  }
  // Gives nullopt both for a missing answer and for one that is not a number; tests that care
  // about the key itself look at answers().count().
  std::optional<double> number(const QString& key) const {
    const auto it = wizard->answers().find(key);
    if (it == wizard->answers().end()) return std::nullopt;
    if (const double* d = std::get_if<double>(&it->second)) return *d;
    return std::nullopt;
  }
  // Empties the field and then sends one key at a time, so the field's input filter sees each
  // character as it would from a user. With an empty text only the deletion happens.
  void type(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
  }
};

TEST_F(DetailsStepTest, TypeWithoutQuestionsAndWithoutOne) {
  makeWizard();
  DetailsStep* none = host(new DetailsStep(wizard.get(), QMargins(24, 20, 24, 24)), 720);
  ASSERT_NE(none->pickFirst(), nullptr);
  EXPECT_EQ(none->pickFirst()->text(), "Pick what you saw first");
  wizard->chooseType(T::dustStorm);
  // Puts the wizard on the details step first; otherwise the closing check for the what step could
  // pass without the link doing anything.
  wizard->goTo(OvReportStep::details);

  DetailsStep* step = show(T::dustStorm);
  ASSERT_NE(step->headline(), nullptr);
  EXPECT_EQ(step->headline()->text(), "Dust storm");
  EXPECT_EQ(step->headline()->link()->text(), "Change type");
  EXPECT_TRUE(step->fields().isEmpty());
  ASSERT_NE(step->observed(), nullptr);
  EXPECT_EQ(step->notes(), nullptr);
  ASSERT_NE(step->addNotes(), nullptr);
  EXPECT_EQ(step->addNotes()->text(), "+ Add notes (optional)");

  QTest::mouseClick(step->addNotes(), Qt::LeftButton);
  settle();
  ASSERT_NE(step->notes(), nullptr);
  EXPECT_TRUE(step->notes()->field()->hasFocus());
  EXPECT_EQ(step->notes()->label()->text(), "YOUR NOTES \u00B7 OPTIONAL");
  QTest::keyClicks(step->notes()->field(), "Dense");
  // Emptying the text must not fold the editor back into the add button.
  step->notes()->field()->clear();
  settle();
  EXPECT_NE(step->notes(), nullptr) << "once opened it stays while the step is shown";

  QTest::mouseClick(step->headline()->link(), Qt::LeftButton);
  EXPECT_EQ(wizard->step(), OvReportStep::what);
}

TEST_F(DetailsStepTest, SteppersStepRoundAndClamp) {
  struct Case {
    T type;
    const char* typed;  // nullptr: empty
    int direction;
    std::optional<double> stored;
  };
  // A typed value is first rounded to the nearest step and then moved by one. With steps of 0.25,
  // 1.1 rounds to 1.0, so plus gives 1.25 and minus gives 0.75, not 1.0. Plus at 12 stays at the
  // upper limit. On an empty field minus stores nothing, while plus stores a starting value. The
  // comparison is exact, so 0.1 plus 0.05 must come out as 0.15 without the floating-point
  // remainder.
  const Case cases[] = {
      {T::hail, nullptr, -1, std::nullopt}, {T::iceAccumulation, nullptr, +1, 0.05},
      {T::highWind, nullptr, +1, 20},       {T::hail, "1.1", +1, 1.25},
      {T::hail, "1.1", -1, 0.75},           {T::hail, "12", +1, 12},
      {T::iceAccumulation, "0.1", +1, 0.15},
  };
  for (const Case& c : cases) {
    // Each row needs its own wizard, or an answer from the row before could fill a field that
    // should start empty.
    makeWizard();
    DetailsStep* step = show(c.type);
    ReportNumberStepper* stepper = step->fieldFor("magnitude")->stepper();
    if (c.typed) type(stepper->text(), c.typed);
    QTest::mouseClick(c.direction < 0 ? stepper->minus() : stepper->plus(), Qt::LeftButton);
    EXPECT_EQ(number("magnitude"), c.stored) << name(c.type) << " " << (c.typed ? c.typed : "");
    EXPECT_EQ(stepper->text()->text(), c.stored ? ovNum(*c.stored) : QString());
  }
}

TEST_F(DetailsStepTest, TypingStoresUnclampedAndFlagsOnlyAfterAnAttempt) {
  DetailsStep* step = show(T::highWind);
  ReportNumberStepper* gust = step->fieldFor("magnitude")->stepper();
  EXPECT_EQ(gust->boxBorder(), OvColors::neutral700());
  // 300 is stored as typed, with no clamping to the range; it only stops advance(), and that
  // failed attempt is what brings up the flag and the warning border.
  type(gust->text(), "300");
  EXPECT_EQ(number("magnitude"), 300);
  EXPECT_FALSE(gust->flagged());
  EXPECT_EQ(gust->boxBorder(), OvColors::accent500());
  EXPECT_FALSE(wizard->advance());
  EXPECT_TRUE(gust->flagged());
  EXPECT_EQ(gust->boxBorder(), OvSignificance::warningInk());

  // Only digits and the point get in; what does not read as a number removes the answer.
  type(gust->text(), "7a-5");
  EXPECT_EQ(gust->text()->text(), "75");
  // The characters of "1.2.3" all pass the filter, but the whole is not a number, so the earlier
  // answer has to go rather than linger behind the text.
  for (const char* text : {".", "1.2.3", ""}) {
    type(gust->text(), text);
    EXPECT_FALSE(number("magnitude")) << text;
  }
  // Rewriting the field to "65" here would take away the point while someone is on the way to
  // typing "65.5".
  type(gust->text(), "65.");
  EXPECT_EQ(number("magnitude"), 65);
  EXPECT_EQ(gust->text()->text(), "65.") << "the same number is left as typed";
  // After the failed attempt the flag follows the value: an accepted number clears it without
  // another advance().
  EXPECT_FALSE(gust->flagged());
  grab("details-wind-attempted");
}

TEST_F(DetailsStepTest, NotesTooltipsAndGustChips) {
  DetailsStep* wind = show(T::windDamage);
  ReportFieldView* gust = wind->fieldFor("magnitude");
  EXPECT_EQ(gust->stepper()->plus()->toolTip(), "More by 1 mph");
  EXPECT_EQ(gust->stepper()->minus()->toolTip(), "Less by 1 mph");
  EXPECT_EQ(gust->stepper()->unit()->text(), "mph");
  QStringList gusts;
  for (ReportChip* c : gust->gustChips()) gusts << c->label();
  EXPECT_EQ(gusts, (QStringList{"50", "60", "70", "80"}));
  // The chip shows the bare number, so the unit has to reach screen readers through the accessible
  // name.
  EXPECT_EQ(gust->gustChips()[0]->accessibleName(), "50 mph");
  // Index 2 is the chip labelled 70; the chip and the stepper show the same stored answer.
  QTest::mouseClick(gust->gustChips()[2], Qt::LeftButton);
  EXPECT_EQ(number("magnitude"), 70);
  EXPECT_TRUE(gust->gustChips()[2]->selected());
  EXPECT_EQ(gust->stepper()->text()->text(), "70");
  ReportFieldView* limb = wind->fieldFor("limb");
  EXPECT_TRUE(limb->gustChips().isEmpty());
  EXPECT_EQ(limb->stepper()->unit()->text(), "in across");
  EXPECT_EQ(limb->label()->note(), "");
  EXPECT_EQ(wind->fieldFor("damage")->label()->note(), "required, pick any");

  makeWizard();
  DetailsStep* hail = show(T::hail);
  ReportFieldView* size = hail->fieldFor("magnitude");
  EXPECT_EQ(size->label()->note(), "Required, 0.25 to 12 in");
  EXPECT_EQ(size->stepper()->minus()->toolTip(), "Less by 0.25 in");
  EXPECT_EQ(size->stepper()->unit()->text(), "inches");
  EXPECT_TRUE(size->gustChips().isEmpty());
}

TEST_F(DetailsStepTest, HailReferenceMethodChoiceAndConfirm) {
  DetailsStep* step = show(T::hail);
  // Fails once on purpose, so that the flag is up and its disappearance after a size is chosen can
  // be checked below.
  EXPECT_FALSE(wizard->advance());
  EXPECT_TRUE(step->fieldFor("magnitude")->stepper()->flagged());
  grab("details-hail-attempted");
  ReportFieldView* ref = step->fieldFor("hail_ref");
  ASSERT_EQ(ref->chips().size(), 12);
  EXPECT_EQ(ref->chips()[0]->sublabel(), "0.25 in");
  QTest::mouseClick(ref->chips()[1], Qt::LeftButton);  // Dime
  EXPECT_EQ(number("magnitude"), 0.75);
  QStringList selected;
  for (ReportChip* c : ref->chips())
    if (c->selected()) selected << c->label();
  // The mark follows the stored size, not the chip that was pressed. Dime stores 0.75, and the one
  // chip marked for 0.75 is Penny, at index 2.
  EXPECT_EQ(selected, QStringList{"Penny"});
  EXPECT_EQ(step->fieldFor("magnitude")->stepper()->text()->text(), "0.75");

  ReportFieldView* method = step->fieldFor("method");
  EXPECT_TRUE(method->chips()[1]->selected()) << "Estimated while none is stored";
  QTest::mouseClick(method->chips()[0], Qt::LeftButton);
  EXPECT_EQ(wizard->method(), "Measured");
  EXPECT_TRUE(method->chips()[0]->selected());
  EXPECT_FALSE(method->chips()[1]->selected());
  EXPECT_FALSE(step->fieldFor("magnitude")->stepper()->flagged());
  EXPECT_TRUE(ref->chips()[2]->isChecked()) << "announced as selected";
  EXPECT_FALSE(ref->chips()[1]->isChecked());
  window->resize(420, 860);
  grab("details-hail-narrow-420");

  makeWizard();
  step = show(T::funnelCloud);
  _Confirm* rotating = step->fieldFor("rotating")->confirm();
  EXPECT_FALSE(rotating->warn());
  EXPECT_FALSE(wizard->advance());
  EXPECT_TRUE(rotating->warn());
  QTest::mouseClick(rotating, Qt::LeftButton);
  EXPECT_TRUE(rotating->ticked());
  EXPECT_FALSE(rotating->warn());
  QTest::mouseClick(rotating, Qt::LeftButton);
  // Unticking removes the key instead of storing a false value, so the question counts as
  // unanswered again.
  EXPECT_EQ(wizard->answers().count("rotating"), 0u);

  makeWizard();
  step = show(T::tornado);
  ReportFieldView* saw = step->fieldFor("saw");
  EXPECT_FALSE(wizard->advance());
  // No single chip is at fault when nothing is picked, so they all warn, and one pick clears them
  // all.
  for (ReportChip* c : saw->chips()) EXPECT_TRUE(c->warn());
  QTest::mouseClick(saw->chips()[0], Qt::LeftButton);
  EXPECT_TRUE(saw->chips()[0]->selected());
  for (ReportChip* c : saw->chips()) EXPECT_FALSE(c->warn());
  QTest::mouseClick(saw->chips()[0], Qt::LeftButton);
  // Taking back the last pick must erase the answer, not leave an empty list behind.
  EXPECT_EQ(wizard->answers().count("saw"), 0u);
}

TEST_F(DetailsStepTest, ChangingTheTimeThroughThePicker) {
  use24HourClock();
  DetailsStep* step = show(T::hail);
  EXPECT_EQ(step->observed()->timeText(), "10:00 \u00B7 just now");

  QTest::mouseClick(step->observed()->change(), Qt::LeftButton);
  settle();
  ASSERT_NE(navigator->top(), nullptr);
  auto* picker = qobject_cast<OvTimePicker*>(navigator->top()->content());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->time(), QTime(10, 0));
  EXPECT_EQ(picker->halfBox(), nullptr) << "24-hour clock";
  EXPECT_EQ(picker->findChild<QLabel*>()->text(), "When did you see it?");
  picker->hourBox()->setValue(23);
  picker->minuteBox()->setValue(30);
  navigator->top()->settle();
  grab("details-time-picker");
  picker->accept();
  settle();
  // The picker gives only a time of day. At 10:00 on 10 May, 23:30 is still to come, so it is
  // taken as the evening before: 30 minutes to midnight plus 10 hours gives the 10 h 30 min shown.
  EXPECT_EQ(ovToDateTime(wizard->occurredAt(), QTimeZone::systemTimeZone()),
            QDateTime(QDate(2024, 5, 9), QTime(23, 30), Qt::LocalTime));
  EXPECT_EQ(step->observed()->timeText(), "23:30 \u00B7 10 h 30 min ago");

  const OvInstant before = wizard->occurredAt();
  QTest::mouseClick(step->observed()->change(), Qt::LeftButton);
  settle();
  picker = qobject_cast<OvTimePicker*>(navigator->top()->content());
  ASSERT_NE(picker, nullptr);
  // Changes the hour but leaves by cancel(), so the wizard's time must stay as it was.
  picker->hourBox()->setValue(4);
  picker->cancel();
  settle();
  EXPECT_EQ(wizard->occurredAt(), before);
}

// Covers both ends of the conversion: hour 0 is shown as 12 AM, the same 12 with PM means hour 12,
// and 23 is shown as 11 with PM.
TEST(TimePicker, TwelveHourClockMapsHalves) {
  OvTimePicker picker(QTime(0, 5), QStringLiteral("When did they see it?"), false);
  ASSERT_NE(picker.halfBox(), nullptr);
  EXPECT_EQ(picker.hourBox()->value(), 12);
  EXPECT_EQ(picker.halfBox()->currentText(), "AM");
  picker.halfBox()->setCurrentIndex(1);
  EXPECT_EQ(picker.time(), QTime(12, 5));
  picker.setTime(QTime(23, 59));
  EXPECT_EQ(picker.hourBox()->value(), 11);
  EXPECT_EQ(picker.time(), QTime(23, 59));
}
