#pragma once
// The free-text notes of a report: at most 280 characters, edited in place with what may
// not be sent marked in the text (problem spans tinted and underlined, misspellings with a
// wavy line) and listed under it with a one-tap fix, and "Did you mean" rows with "Keep".
// The notes live in the wizard; the editor keeps only its field.

#include <QPlainTextEdit>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QWidget>
#include <vector>

#include "models/notes_check.h"

class OvReportWizard;
class ReportCard;
class ReportChip;
class ReportLabel;
class ReportOutlineButton;
class QLabel;
class QVBoxLayout;

struct OvTextHighlight {
  enum class Kind { problem, spelling };
  qsizetype start = 0;
  qsizetype end = 0;
  Kind kind = Kind::problem;
  friend bool operator==(const OvTextHighlight&, const OvTextHighlight&) = default;
};

// The highlights drawn over a text of that length: sorted by start (stable), each one
// skipped that starts before the end of the last drawn, ends past the text or is empty.
std::vector<OvTextHighlight> ovDrawnHighlights(qsizetype textLength,
                                               std::vector<OvTextHighlight> highlights);

class _NotesField;

// Puts the drawn highlights' formats onto the field's blocks.
class _NotesHighlighter : public QSyntaxHighlighter {
 public:
  explicit _NotesHighlighter(_NotesField* field);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  _NotesField* _field;
};

// The plain-text field carrying the highlights. The problem spans' 2-pixel underline is
// painted over the text, since a character format has no underline of that weight.
class _NotesField : public QPlainTextEdit {
 public:
  explicit _NotesField(QWidget* parent = nullptr);
  void setHighlights(std::vector<OvTextHighlight> highlights);
  // What is drawn now: nothing while an input method composes.
  const std::vector<OvTextHighlight>& drawn() const { return _drawn; }
  bool composing() const { return _composing; }
  // The field's height in lines of text: two to five.
  int visibleLines() const { return _lines; }

 protected:
  void inputMethodEvent(QInputMethodEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void _apply();
  void _fitHeight();

  std::vector<OvTextHighlight> _highlights;
  std::vector<OvTextHighlight> _drawn;
  bool _composing = false;
  int _lines = 2;
  _NotesHighlighter* _highlighter;
};

// One problem: icon, message and the fix button.
class _Problem : public QWidget {
 public:
  _Problem(const OvNotesProblem& problem, std::function<void()> fix, QWidget* parent = nullptr);
  QString message() const;
  ReportOutlineButton* fixButton() const { return _fix; }

 private:
  QLabel* _message;
  ReportOutlineButton* _fix;
};

// "Did you mean" [replacement] [Keep].
class _Suggestion : public QWidget {
 public:
  _Suggestion(const OvSpellingSuggestion& suggestion, std::function<void()> apply,
              std::function<void()> keep, QWidget* parent = nullptr);
  ReportChip* replacement() const { return _replacement; }
  ReportChip* keep() const { return _keep; }

 private:
  ReportChip* _replacement;
  ReportChip* _keep;
};

class ReportNotesEditor : public QWidget {
 public:
  static constexpr char kHint[] =
      "Anything the questions did not ask: how long it lasted, which way it moved";

  ReportNotesEditor(OvReportWizard* wizard, bool autofocus, const QString& label,
                    QWidget* parent = nullptr);
  // Moves the listener to another wizard and syncs at once.
  void setWizard(OvReportWizard* wizard);

  _NotesField* field() const { return _text; }
  ReportLabel* label() const { return _label; }
  ReportCard* card() const { return _card; }
  bool tinted() const;
  QList<_Problem*> problems() const { return _problemRows; }
  QList<_Suggestion*> suggestions() const { return _suggestionRows; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void _sync();
  void _rebuild();
  void _edited();

  QPointer<OvReportWizard> _wizard;
  QMetaObject::Connection _listener;
  bool _autofocus;
  ReportCard* _card;
  ReportLabel* _label;
  _NotesField* _text;
  QVBoxLayout* _rowsBox;
  QWidget* _rows = nullptr;
  QList<_Problem*> _problemRows;
  QList<_Suggestion*> _suggestionRows;
  std::vector<OvNotesProblem> _shownProblems;
  std::vector<OvSpellingSuggestion> _shownSuggestions;
};
