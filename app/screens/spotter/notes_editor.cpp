/*
 * Lets the spotter edit the notes that the wizard holds, and marks what the wizard finds wrong
 * with them. An edit goes from the field's textChanged to _edited, which stores it in the wizard;
 * the wizard's changed signal leads to _sync, which copies the stored text back if it differs, and
 * then to _rebuild for the counter, card, marks and rows. Marks are filtered once into the field's
 * _drawn list, which both the syntax highlighter and paintEvent read. The buttons in the rows act
 * on the wizard and not on the field, so their effect returns by the same path.
 */
#include "screens/spotter/notes_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "screens/spotter/report_kit.h"
#include "state/report_wizard.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "widgets/flow_layout.h"

namespace {
constexpr char32_t kWarningGlyph = 58592;
constexpr int kMinLines = 2;
constexpr int kMaxLines = 5;
constexpr int kInsetX = 8;
// Used twice by the field: as viewport margin and in the chrome of _fitHeight, which must agree or
// the lines no longer fit exactly.
constexpr int kInsetY = 9;

OvTextStyle fieldStyle() {
  OvTextStyle s = OvText::note();
  s.size = 15;
  s.color = OvColors::text();
  return s;
}
}  // namespace

// With a text of 20, the spans 0-5, 3-8 and 5-9 give 0-5 and 5-9: the second starts before
// position 5, while the third only touches it, as ends are exclusive. A negative start is dropped
// too, since position begins at 0.
std::vector<OvTextHighlight> ovDrawnHighlights(qsizetype textLength,
                                               std::vector<OvTextHighlight> highlights) {
  // Stability decides ties: of two spans with the same start, the one listed first is drawn.
  // _rebuild lists problems before misspellings, so the problem wins.
  std::stable_sort(highlights.begin(), highlights.end(),
                   [](const OvTextHighlight& a, const OvTextHighlight& b) { return a.start < b.start; });
  std::vector<OvTextHighlight> out;
  qsizetype position = 0;
  for (const OvTextHighlight& h : highlights) {
    if (h.start < position || h.end > textLength || h.start >= h.end) continue;
    out.push_back(h);
    position = h.end;
  }
  return out;
}

// ---- highlighter ----

_NotesHighlighter::_NotesHighlighter(_NotesField* field)
    : QSyntaxHighlighter(field->document()), _field(field) {}

// Highlights count from the start of the document, setFormat from the start of the block, so each
// span is clipped to the block and shifted. For a block at 10 with 5 characters, the span 8-12
// becomes 10-12 and then setFormat(0, 2). A span across several blocks gets its part in each of
// them.
void _NotesHighlighter::highlightBlock(const QString& text) {
  const qsizetype from = currentBlock().position();
  const qsizetype to = from + text.size();
  QTextCharFormat problem;
  problem.setBackground(ovWithAlpha(OvSignificance::watchInk(), 0.22));
  QTextCharFormat spelling;
  spelling.setUnderlineStyle(QTextCharFormat::WaveUnderline);
  spelling.setUnderlineColor(OvSignificance::warningInk());
  for (const OvTextHighlight& h : _field->drawn()) {
    const qsizetype s = std::max(h.start, from), e = std::min(h.end, to);
    if (s >= e) continue;
    setFormat(int(s - from), int(e - s),
              h.kind == OvTextHighlight::Kind::problem ? problem : spelling);
  }
}

// ---- field ----

_NotesField::_NotesField(QWidget* parent) : QPlainTextEdit(parent) {
  _highlighter = new _NotesHighlighter(this);
  // Tab leaves the field instead of typing a tab character.
  setTabChangesFocus(true);
  setFont(fieldStyle().font());
  QPalette pal = palette();
  pal.setColor(QPalette::PlaceholderText, OvColors::neutral600());
  pal.setColor(QPalette::Text, OvColors::text());
  setPalette(pal);
  // The insets go round the viewport, so the height in lines below is exact.
  setStyleSheet(ovReportInputSheet(QStringLiteral("QPlainTextEdit")) +
                QStringLiteral(" QPlainTextEdit { padding: 0px; }"));
  setViewportMargins(kInsetX, kInsetY, kInsetX, kInsetY);
  setPlaceholderText(QString::fromUtf8(ReportNotesEditor::kHint));
  setAccessibleName(QStringLiteral("Notes"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A change in wrapping alters the height as well as an edit does, so the height follows the
  // layout and not textChanged.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { _fitHeight(); });
  _fitHeight();
}

// The full list is kept beside the drawn one, so that _apply can bring the marks back after a
// composition.
void _NotesField::setHighlights(std::vector<OvTextHighlight> highlights) {
  _highlights = std::move(highlights);
  _apply();
}

void _NotesField::_apply() {
  std::vector<OvTextHighlight> drawn;
  if (!_composing) drawn = ovDrawnHighlights(toPlainText().size(), _highlights);
  if (drawn == _drawn) return;
  // Must be replaced before rehighlight, because highlightBlock reads this list through drawn().
  // The viewport update is for the underlines, which paintEvent draws itself.
  _drawn = std::move(drawn);
  _highlighter->rehighlight();
  viewport()->update();
}

// Fixes the height to the line count within the limits: 1 line still takes the room of 2, and 8
// lines take the room of 5 and may scroll. At exactly 5 lines the scroll bar stays off.
void _NotesField::_fitHeight() {
  // The plain-text layout measures its height in lines.
  const int lines = int(std::ceil(document()->documentLayout()->documentSize().height()));
  _lines = std::clamp(lines, kMinLines, kMaxLines);
  setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // The font's spacing serves as long as the first block has no laid-out line; after that the
  // taller of the two counts, so that lines are not cut off.
  int lineHeight = QFontMetrics(font()).lineSpacing();
  if (const QTextLayout* first = document()->firstBlock().layout(); first && first->lineCount())
    lineHeight = std::max(lineHeight, int(std::ceil(first->lineAt(0).height())));
  // With a document margin of 4 this is 8 + 18 + 2 = 28, so two lines of 20 give a fixed height of
  // 68.
  const int chrome = int(2 * document()->documentMargin()) + 2 * kInsetY + 2;
  setFixedHeight(_lines * lineHeight + chrome);
}

// The base class runs first and may commit text, which can reach setHighlights while _composing is
// still true; _apply then draws nothing. The call to _apply at the end of a composition is what
// shows those stored highlights.
void _NotesField::inputMethodEvent(QInputMethodEvent* e) {
  QPlainTextEdit::inputMethodEvent(e);
  _composing = !e->preeditString().isEmpty();
  if (_composing) {
    // Only the drawn list is emptied; _highlights keeps the spans for when the composition ends.
    _drawn.clear();
    _highlighter->rehighlight();
    viewport()->update();
  } else {
    _apply();
  }
}

void _NotesField::insertFromMimeData(const QMimeData* source) {
  // Only the text of what is pasted, never its formatting.
  if (source && source->hasText()) insertPlainText(source->text());
}

// The underlines go on after the base class has painted the text. Each problem span is cut first
// by block and then by wrapped line, giving one bar per visible piece.
void _NotesField::paintEvent(QPaintEvent* e) {
  QPlainTextEdit::paintEvent(e);
  if (_drawn.empty()) return;
  QPainter p(viewport());
  const QColor ink = OvSignificance::watchInk();
  const QPointF offset = contentOffset();
  for (const OvTextHighlight& h : _drawn) {
    if (h.kind != OvTextHighlight::Kind::problem) continue;
    // A start beyond the document finds no valid block, so the loop does not run.
    for (QTextBlock b = document()->findBlock(int(h.start)); b.isValid(); b = b.next()) {
      const qsizetype from = b.position();
      if (from >= h.end) break;
      const QTextLayout* layout = b.layout();
      if (!layout) continue;
      const QPointF origin = blockBoundingGeometry(b).translated(offset).topLeft();
      // Positions become relative to the block: for the span 8-14 and a block at 10 of length 6, s
      // is 0 and t is 4. A wrapped line covering 3-6 of that block then underlines 3-4.
      const int s = int(std::max(h.start, from) - from), t = int(std::min(h.end, from + b.length()) - from);
      for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int ls = std::max(s, line.textStart());
        const int le = std::min(t, line.textStart() + line.textLength());
        if (ls >= le) continue;
        // In right-to-left text the end can lie left of the start, hence the minimum and the
        // absolute width below.
        const double x1 = line.cursorToX(ls), x2 = line.cursorToX(le);
        const double y = origin.y() + line.y() + line.ascent() + 2;
        p.fillRect(QRectF(origin.x() + std::min(x1, x2), y, std::abs(x2 - x1), 2), ink);
      }
    }
  }
}

// ---- rows ----

_Problem::_Problem(const OvNotesProblem& problem, std::function<void()> fix, QWidget* parent)
    : QWidget(parent), _message(new QLabel(problem.message)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* icon = new QLabel(Ph::glyph(kWarningGlyph));
  icon->setFont(Ph::font(18));
  QPalette pal = icon->palette();
  pal.setColor(QPalette::WindowText, OvSignificance::watchInk());
  icon->setPalette(pal);
  // Top alignment keeps the icon beside the first line when the message wraps.
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(8);
  // Shows the message literally, even if it contains something that looks like markup.
  _message->setTextFormat(Qt::PlainText);
  _message->setWordWrap(true);
  OvTextStyle msg = OvText::note();
  msg.color = OvColors::neutral200();
  msg.applyTo(_message);
  col->addWidget(_message);
  _fix = new ReportOutlineButton(problem.fixLabel(), std::move(fix), std::nullopt,
                                 OvSignificance::watchInk());
  col->addWidget(_fix, 0, Qt::AlignLeft);
  row->addLayout(col, 1);
}

QString _Problem::message() const { return _message->text(); }

_Suggestion::_Suggestion(const OvSpellingSuggestion& suggestion, std::function<void()> apply,
                         std::function<void()> keep, QWidget* parent)
    : QWidget(parent) {
  auto* flow = new OvFlowLayout(this, 8, 6);
  auto* words = new QLabel(QStringLiteral("Did you mean"));
  OvText::note().withColor(OvColors::neutral300()).applyTo(words);
  // The same height as the chips, so the words are centred on their row.
  words->setMinimumHeight(36);
  words->setAlignment(Qt::AlignVCenter);
  flow->addWidget(words);
  _replacement = new ReportChip(suggestion.replacement, std::nullopt, true, std::move(apply), 36);
  // The chip shows only the replacement, so the accessible name also says which word it replaces.
  _replacement->setAccessibleName(QStringLiteral("Did you mean %1, for %2")
                                      .arg(suggestion.replacement, suggestion.word));
  flow->addWidget(_replacement);
  _keep = new ReportChip(QStringLiteral("Keep"), std::nullopt, false, std::move(keep), 36);
  flow->addWidget(_keep);
}

// ---- editor ----

ReportNotesEditor::ReportNotesEditor(OvReportWizard* wizard, bool autofocus, const QString& label,
                                     QWidget* parent)
    : QWidget(parent), _autofocus(autofocus) {
  auto* inner = new QWidget;
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  _label = new ReportLabel(label, QStringLiteral("0 / 280"));
  col->addWidget(_label);
  _text = new _NotesField;
  col->addWidget(_text);
  _rowsBox = new QVBoxLayout;
  _rowsBox->setContentsMargins(0, 0, 0, 0);
  col->addLayout(_rowsBox);
  _card = new ReportCard(inner, std::nullopt, {14, 12, 14, 14});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(_card);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  connect(_text, &QPlainTextEdit::textChanged, this, [this] { _edited(); });
  // Comes last because it syncs at once and _rebuild uses the label, card and field made above.
  setWizard(wizard);
}

// The old connection is cut first, so that only the current wizard drives the editor. With null
// the text and rows stay as they were, since _sync returns early.
void ReportNotesEditor::setWizard(OvReportWizard* wizard) {
  if (_listener) disconnect(_listener);
  _wizard = wizard;
  if (wizard) _listener = connect(wizard, &OvNotifier::changed, this, [this] { _sync(); });
  _sync();
}

void ReportNotesEditor::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (_autofocus) {
    // Cleared at the first show, so showing the editor again does not take the focus a second
    // time.
    _autofocus = false;
    _text->setFocus(Qt::OtherFocusReason);
  }
}

void ReportNotesEditor::_edited() {
  if (!_wizard) return;
  // The changed signal can run _sync inside this call, and other listeners too, so _wizard is
  // tested again afterwards.
  _wizard->setNotes(_text->toPlainText());
  // A text cut to the limit may equal the stored notes, and then nothing notifies.
  if (_wizard && _wizard->notes() != _text->toPlainText()) _sync();
}

void ReportNotesEditor::_sync() {
  if (!_wizard) return;
  // Equal text is left alone, because setPlainText would reset the cursor and the undo history on
  // each keystroke.
  if (_wizard->notes() != _text->toPlainText()) {
    // Keeps the field's textChanged from calling _edited for text that came from the wizard. The
    // layout's own signal is not blocked, so the height still adjusts.
    const QSignalBlocker quiet(_text);
    _text->setPlainText(_wizard->notes());
    _text->moveCursor(QTextCursor::End);
  }
  _rebuild();
}

// Needs a wizard; _sync, its only caller, checks that.
void ReportNotesEditor::_rebuild() {
  const std::vector<OvNotesProblem> problems = _wizard->notesProblems();
  const auto& suggestions = _wizard->suggestions();
  // Shows the characters used: with 250 of 280 remaining it reads "30 / 280".
  _label->setTrailing(
      QStringLiteral("%1 / %2").arg(OvReportWizard::notesLimit - _wizard->notesRemaining())
          .arg(OvReportWizard::notesLimit));
  _card->setBorderColor(problems.empty() ? std::nullopt
                                         : std::optional<QColor>(OvSignificance::watchInk()));
  _card->setTint(problems.empty()
                     ? std::nullopt
                     : std::optional<QColor>(ovWithAlpha(OvSignificance::watchInk(), 0.06)));

  // An allCaps problem gets no mark in the text but still colours the card and has its row below.
  std::vector<OvTextHighlight> highlights;
  for (const OvNotesProblem& p : problems)
    if (p.code != OvNotesProblemCode::allCaps)
      highlights.push_back({p.start, p.end, OvTextHighlight::Kind::problem});
  for (const OvSpellingSuggestion& s : suggestions)
    highlights.push_back({s.start, s.end, OvTextHighlight::Kind::spelling});
  // Done before the comparison below, so the marks follow an edit that leaves the rows unchanged.
  _text->setHighlights(std::move(highlights));

  // Typing elsewhere leaves the rows as they are.
  if (problems == _shownProblems && suggestions == _shownSuggestions) return;
  _shownProblems = problems;
  _shownSuggestions = suggestions;
  // The old rows may hold the button being pressed: they go once the press is done.
  if (_rows) {
    _rows->hide();
    _rowsBox->removeWidget(_rows);
    _rows->deleteLater();
    _rows = nullptr;
  }
  // These lists point into the container just given up, so they are emptied along with it.
  _problemRows.clear();
  _suggestionRows.clear();
  if (problems.empty() && suggestions.empty()) return;
  _rows = new QWidget;
  auto* col = new QVBoxLayout(_rows);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(12);
  // The callbacks hold the wizard and a copy of their problem or suggestion, nothing of the editor
  // or the row. A press can therefore lead to _rebuild and replace the rows while the callback is
  // still running.
  QPointer<OvReportWizard> wizard = _wizard;
  for (const OvNotesProblem& p : problems)
    col->addWidget(_problemRows.emplace_back(new _Problem(p, [wizard, p] {
      if (wizard) wizard->removeProblem(p);
    })));
  for (const OvSpellingSuggestion& s : suggestions)
    col->addWidget(_suggestionRows.emplace_back(new _Suggestion(
        s,
        [wizard, s] {
          if (wizard) wizard->applySuggestion(s);
        },
        [wizard, s] {
          if (wizard) wizard->keepWord(s.word);
        })));
  _rowsBox->addWidget(_rows);
}

bool ReportNotesEditor::tinted() const { return _card->tint().has_value(); }
