// The notes editor: count and tint, the cut at 280 with a paste, problems with their fixes,
// spelling suggestions with Keep, the highlight walk, input-method composing, and the words
// the server refused.
#include "screens/spotter/notes_editor.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>

#include "screens/spotter/report_kit.h"
#include "theme/significance.h"
#include "support/wizard_views.h"

using H = OvTextHighlight;
using K = OvTextHighlight::Kind;

// Checks which text spans the notes field draws, and how the notes editor keeps text, problems and
// spelling suggestions in line with the wizard. The first test calls the span walk directly with a
// text length and a list of spans. The others host an editor over a wizard holding hail notes,
// change the text by keys, paste or fix buttons, and compare the field, the listed rows, the tint
// and the drawn spans. The last one first sends a report through the session, so that the refused
// words travel from the server's answer through the wizard into a new editor.
TEST(NotesHighlights, TheWalkSkipsOverlappingEmptyBackwardsAndOutsideSpans) {
  struct Case {
    const char* what;
    std::vector<H> given;
    std::vector<H> drawn;
  };
  // The text is 10 characters long and span ends are exclusive. A span that starts before the end
  // of the last drawn one is dropped: 4 lies before 9, while {2, 4} may follow {0, 2}. Spans
  // reaching outside the text, such as {8, 12} or {-1, 2}, are left out whole rather than trimmed.
  const Case cases[] = {
      {"sorted by start", {{6, 8, K::spelling}, {0, 3, K::problem}},
       {{0, 3, K::problem}, {6, 8, K::spelling}}},
      {"a spelling inside a problem", {{2, 9, K::problem}, {4, 6, K::spelling}},
       {{2, 9, K::problem}}},
      {"equal starts keep the problem", {{2, 5, K::problem}, {2, 5, K::spelling}},
       {{2, 5, K::problem}}},
      {"empty, backwards, past the end",
       {{3, 3, K::problem}, {5, 4, K::problem}, {8, 12, K::spelling}, {-1, 2, K::problem}},
       {}},
      {"touching spans both drawn", {{0, 2, K::problem}, {2, 4, K::spelling}},
       {{0, 2, K::problem}, {2, 4, K::spelling}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ovDrawnHighlights(10, c.given), c.drawn) << c.what;
}

class NotesEditorTest : public WizardViewTest {
 protected:
  // The notes go into the wizard before the editor is built, so the editor has to pick up its
  // starting text, problems and spans from there.
  ReportNotesEditor* show(const QString& notes = {}) {
    if (!wizard) makeWizard();
    wizard->chooseType(OvEventType::hail);
    wizard->setNotes(notes);
    return host(new ReportNotesEditor(wizard.get(), false, QStringLiteral("Your notes · optional")),
                560, 420);
  }
  // Keeps only the kinds, in drawing order, for tests that do not depend on exact positions.
  static std::vector<K> kinds(const _NotesField* f) {
    std::vector<K> out;
    for (const H& h : f->drawn()) out.push_back(h.kind);
    return out;
  }
};

TEST_F(NotesEditorTest, EmptyNotesAndAPasteCutToTheLimit) {
  ReportNotesEditor* e = show();
  EXPECT_EQ(e->label()->trailing(), "0 / 280");
  EXPECT_FALSE(e->tinted());
  EXPECT_TRUE(e->problems().isEmpty());
  EXPECT_EQ(e->field()->placeholderText(), ReportNotesEditor::kHint);
  EXPECT_EQ(e->field()->visibleLines(), 2);

  // The clipboard takes ownership of this object, so the test must not delete it. It offers the
  // same 300 letters as rich and as plain text, and 20 of them have to be cut.
  auto* mime = new QMimeData;
  mime->setHtml(QStringLiteral("<b>%1</b>").arg(QString(300, 'a')));
  mime->setText(QString(300, 'a'));
  QGuiApplication::clipboard()->setMimeData(mime);
  e->field()->setFocus();
  e->field()->paste();
  settle();
  EXPECT_EQ(e->field()->toPlainText(), QString(280, 'a'));
  EXPECT_EQ(wizard->notes(), QString(280, 'a'));
  // The cursor has to land at the end of what was kept, not at the position the full paste would
  // have reached.
  EXPECT_EQ(e->field()->textCursor().position(), 280);
  EXPECT_EQ(e->label()->trailing(), "280 / 280");
  EXPECT_LE(e->field()->visibleLines(), 5);

  // Typing on at the limit changes nothing.
  QTest::keyClicks(e->field(), "bb");
  EXPECT_EQ(e->field()->toPlainText(), QString(280, 'a'));
}

TEST_F(NotesEditorTest, CapitalsAreListedNotHighlightedAndFixed) {
  ReportNotesEditor* e = show(QStringLiteral("HAIL COVERING THE ROAD"));
  ASSERT_EQ(e->problems().size(), 1);
  EXPECT_EQ(e->problems()[0]->fixButton()->label(), "Change to normal case");
  EXPECT_EQ(e->problems()[0]->fixButton()->outlineColor(), OvSignificance::watchInk());
  EXPECT_TRUE(e->tinted());
  // The capitals concern the text as a whole, so there is a row with a fix but no span to draw.
  EXPECT_TRUE(e->field()->drawn().empty());
  QTest::mouseClick(e->problems()[0]->fixButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(e->field()->toPlainText(), "Hail covering the road");
  // Replacing a document's text normally sends the cursor back to the start; the fix must leave it
  // at the end so typing can go on.
  EXPECT_EQ(e->field()->textCursor().position(), e->field()->toPlainText().size());
  EXPECT_TRUE(e->problems().isEmpty());
  EXPECT_FALSE(e->tinted());
}

TEST_F(NotesEditorTest, ALinkIsHighlightedAndRemoved) {
  const QString notes = QStringLiteral("Big hail, see www.example.com now.");
  ReportNotesEditor* e = show(notes);
  ASSERT_EQ(e->problems().size(), 1);
  EXPECT_EQ(e->problems()[0]->fixButton()->label(), "Remove the link");
  ASSERT_EQ(e->field()->drawn().size(), 1u);
  const H link = e->field()->drawn()[0];
  EXPECT_EQ(link.kind, K::problem);
  // The end is exclusive: the link starts at 14, after "Big hail, see ", and its 15 characters end
  // at 29.
  EXPECT_EQ(notes.mid(link.start, link.end - link.start), "www.example.com");
  grab("notes-link");
  QTest::mouseClick(e->problems()[0]->fixButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(e->field()->toPlainText().contains("example"));
  EXPECT_TRUE(e->problems().isEmpty());
  EXPECT_TRUE(e->field()->drawn().empty());
}

TEST_F(NotesEditorTest, MisspellingsSuggestAndKeepHoldsInAnyCase) {
  ReportNotesEditor* e = show(QStringLiteral("A supercelll to the west"));
  ASSERT_EQ(e->suggestions().size(), 1);
  EXPECT_EQ(e->suggestions()[0]->replacement()->label(), "supercell");
  // The button shows only the suggested word, so the accessible name also has to say which word it
  // replaces.
  EXPECT_EQ(e->suggestions()[0]->replacement()->accessibleName(),
            "Did you mean supercell, for supercelll");
  EXPECT_FALSE(e->tinted()) << "suggestions alone do not tint";
  EXPECT_EQ(kinds(e->field()), std::vector<K>{K::spelling});
  QTest::mouseClick(e->suggestions()[0]->keep(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(e->suggestions().isEmpty());
  EXPECT_TRUE(e->field()->drawn().empty());
  // The whole text is replaced and the word is now in capitals, so Keep has to remember the word
  // itself, not its place or its case.
  e->field()->setPlainText(QStringLiteral("A SUPERCELLL to the west"));
  settle();
  EXPECT_TRUE(e->suggestions().isEmpty());

  // Starts over with a new wizard and editor, so that the word kept above is offered for
  // correction again.
  makeWizard();
  e = show(QStringLiteral("A supercelll to the west"));
  QTest::mouseClick(e->suggestions()[0]->replacement(), Qt::LeftButton);
  settle();
  EXPECT_EQ(e->field()->toPlainText(), "A supercell to the west");
}

TEST_F(NotesEditorTest, ProblemsAndSpellingsTogetherAndComposing) {
  ReportNotesEditor* e =
      show(QStringLiteral("Big supercelll, see www.example.com for more.\nHail on the road."));
  // The order is that of the text: the misspelling stands before the link, although the link is
  // the problem.
  EXPECT_EQ(kinds(e->field()), (std::vector<K>{K::spelling, K::problem}));
  grab("notes-problems");

  e->field()->setFocus();
  // Text being composed is not yet part of the document, and no spans are drawn until it is
  // committed.
  QInputMethodEvent compose(QStringLiteral("ab"), {});
  QApplication::sendEvent(e->field(), &compose);
  EXPECT_TRUE(e->field()->composing());
  EXPECT_TRUE(e->field()->drawn().empty());
  // An event with a commit string and no composing text ends the composition, after which both
  // spans return.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("x"));
  QApplication::sendEvent(e->field(), &commit);
  settle();
  EXPECT_FALSE(e->field()->composing());
  EXPECT_EQ(e->field()->drawn().size(), 2u);

  OvColors::setCurrent(OvPalette::light);
  makeWizard();
  show(QStringLiteral("Big supercelll, see www.example.com for more.\nHail on the road."));
  grab("notes-problems-light");
}

TEST_F(NotesEditorTest, RefusedWordsComeBackUntilTheFirstEdit) {
  // The server names the refused words by position: 0 to 6 covers the six letters of "Blargh".
  server.setResponse(
      "POST", QStringLiteral("/spotter/reports"),
      FixtureResponse::json(
          R"({"detail":{"message":"Those notes cannot be posted.","reason":"remarks_rejected",)"
          R"("problems":[{"code":"profanity","start":0,"end":6}]}})",
          400));
  makeWizard();
  wizard->chooseType(OvEventType::hail);
  wizard->setMagnitude(1.0);
  wizard->setEventPoint(LatLng{35.2, -97.4});
  wizard->setPhoto(OvSpotterPhoto{dir.filePath("hail.jpg"), clock.now(), {}, {}, false});
  wizard->setNotes(QStringLiteral("Blargh stones everywhere"));
  // The size, place and photo above are there so that the wizard lets the report through to
  // sending.
  ASSERT_TRUE(wizard->goTo(OvReportStep::send));
  const auto outcome = ovRunTask(
      wizard->submit([this](OvSpotterDraft d) { return session->file(std::move(d)); }));
  ASSERT_TRUE(outcome && outcome->remarksRejected());

  // This editor is built after the refusal and shares only the wizard with it, so the refused span
  // must be kept there.
  ReportNotesEditor* e = host(
      new ReportNotesEditor(wizard.get(), false, QStringLiteral("Your notes · optional")), 560);
  ASSERT_EQ(e->problems().size(), 1);
  EXPECT_EQ(e->problems()[0]->message(), "The server refused these words.");
  ASSERT_EQ(e->field()->drawn().size(), 1u);
  EXPECT_EQ(e->field()->drawn()[0], (H{0, 6, K::problem}));
  EXPECT_TRUE(e->tinted());
  // Moving the cursor is not an edit. The "!" is, and it clears the refusal although "Blargh"
  // itself is unchanged, since the server's positions belong to the text that was sent.
  QTest::keyClick(e->field(), Qt::Key_End);
  QTest::keyClicks(e->field(), "!");
  EXPECT_TRUE(e->problems().isEmpty());
  EXPECT_TRUE(e->field()->drawn().empty());
}
