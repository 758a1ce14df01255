// The what step: its two layouts, the search and Enter, the more-types button and a new
// entry with a further type chosen.
#include "screens/spotter/what_step.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "theme/significance.h"
#include "support/wizard_views.h"

using T = OvEventType;

namespace {
// Keeps the order of the rows, so a comparison checks the sequence on screen as well as the set of
// types.
std::vector<T> typesOf(const QList<_TypeRow*>& rows) {
  std::vector<T> out;
  for (const _TypeRow* r : rows) out.push_back(r->type());
  return out;
}
}  // namespace

class WhatStepTest : public WizardViewTest {
 protected:
  // Each call builds a new step over the same wizard, which is how the tests imitate entering the
  // step again. The side margins of 24 are what the narrow layout's right limit below is worked
  // out from.
  WhatStep* show(bool wide, int width) {
    return host(new WhatStep(wizard.get(), QMargins(24, 20, 24, 24), wide), width);
  }
};

TEST_F(WhatStepTest, WideAndNarrowLayouts) {
  makeWizard();
  WhatStep* step = show(true, 820);
  EXPECT_EQ(step->headline()->text(), "What did you see?");
  ASSERT_NE(step->search(), nullptr);
  EXPECT_EQ(step->search()->placeholderText(), "Search event types");
  EXPECT_EQ(step->matchesLabel(), nullptr) << "an empty search shows the sections";
  const auto rows = step->rows();
  // Stops the test here if the count is wrong, since the next lines index into the list.
  ASSERT_EQ(rows.size(), 8);
  EXPECT_EQ(typesOf(rows), wizard->priorityTypes());
  for (const _TypeRow* r : rows) {
    EXPECT_TRUE(r->compact());
    EXPECT_GE(r->height(), 54);
  }
  EXPECT_EQ(rows[0]->width(), rows[1]->width());
  EXPECT_EQ(rows[0]->y(), rows[1]->y()) << "two columns";
  EXPECT_EQ(rows[0]->borderColor(), ovWithAlpha(OvSignificance::warningInk(), 0.45));
  ASSERT_NE(step->moreButton(), nullptr);
  // The number in the text has to agree with the tiles that the click opens further down, 16 in
  // both places.
  EXPECT_EQ(step->moreButton()->text(), "More types (16): snow, ice, fog, fire, other");
  EXPECT_GE(step->moreButton()->height(), 52);
  grab("what-wide-820");

  makeWizard(OvReportMode::relay);
  step = show(false, 420);
  EXPECT_EQ(step->headline()->text(), "What did the spotter see?");
  EXPECT_EQ(step->search(), nullptr);
  for (const _TypeRow* r : step->rows()) {
    EXPECT_FALSE(r->compact());
    EXPECT_GE(r->height(), 54);
    EXPECT_LE(r->geometry().right(), 420 - 24);
  }
  QTest::mouseClick(step->moreButton(), Qt::LeftButton);
  EXPECT_TRUE(step->moreShown());
  EXPECT_EQ(step->moreButton(), nullptr);
  // The tiles were only just created by the click; their heights mean something once the layout
  // has run.
  settle();
  ASSERT_EQ(step->tiles().size(), 16);
  for (const _TypeTile* t : step->tiles()) EXPECT_GE(t->height(), 52);
  grab("what-narrow-420");
}

TEST_F(WhatStepTest, SearchMatchesHintsAndEnterTakesTheFirst) {
  makeWizard();
  WhatStep* step = show(true, 820);
  // Neither matching type has these letters in its name, so the hits come from the hint texts.
  QTest::keyClicks(step->search(), "rotat");
  ASSERT_NE(step->matchesLabel(), nullptr);
  EXPECT_EQ(step->matchesLabel()->text(), "MATCHING TYPES");
  EXPECT_EQ(step->matchesLabel()->trailing(), "2");
  EXPECT_EQ(typesOf(step->rows()), (std::vector<T>{T::funnelCloud, T::wallCloud}));

  step->search()->setText("zzz");
  EXPECT_EQ(step->matchesLabel()->trailing(), "0");
  ASSERT_NE(step->noMatch(), nullptr);
  EXPECT_EQ(step->noMatch()->text(),
            "No type by that name. \u201COther\u201D covers anything the list does not.");
  // With no match, Enter must leave both the type and the step as they were.
  QTest::keyClick(step->search(), Qt::Key_Return);
  EXPECT_FALSE(wizard->eventType());
  EXPECT_EQ(wizard->step(), OvReportStep::what);

  step->search()->clear();
  // An empty search still has a first row, so Enter takes the first priority type and moves on.
  QTest::keyClick(step->search(), Qt::Key_Return);
  EXPECT_EQ(wizard->eventType(), T::tornado);
  EXPECT_EQ(wizard->step(), OvReportStep::details);
}

TEST_F(WhatStepTest, ChoosingARowMovesOnAndAFurtherTypeOpensTheTiles) {
  makeWizard();
  WhatStep* step = show(false, 420);
  // The rows follow priorityTypes(), so the same index names the same type in both.
  QTest::mouseClick(step->rows()[4], Qt::LeftButton);
  EXPECT_EQ(wizard->eventType(), wizard->priorityTypes()[4]);
  EXPECT_EQ(wizard->step(), OvReportStep::details);

  // chooseType() moves on to the details, so the wizard is sent back before the step is built
  // again. Dense fog isn't among the priority rows; unless the new step opened the tiles by
  // itself, the choice would be out of sight.
  wizard->goTo(OvReportStep::what);
  wizard->chooseType(T::denseFog);
  wizard->goTo(OvReportStep::what);
  step = show(true, 820);  // a new entry to the step
  EXPECT_TRUE(step->moreShown());
  int selected = 0;
  for (const _TypeTile* t : step->tiles()) {
    EXPECT_NE(t->type(), T::tornado);
    if (t->selected()) {
      ++selected;
      EXPECT_EQ(t->type(), T::denseFog);
    }
  }
  // Without this count the loop would also pass with no tile selected at all.
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(step->search()->text().isEmpty());
}
