#pragma once
// The wizard step that asks the chosen kind's questions, one view per question, then shows
// when it was observed (with a way to change the time) and the optional notes. Questions are
// flagged with a warning border only once the spotter tried to leave the step incomplete.

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "models/report_form.h"
#include "screens/spotter/report_kit.h"

class OvReportWizard;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class ReportNotesEditor;

// A question's label with an optional muted note on the same line.
class _Label : public QWidget {
 public:
  _Label(const QString& label, std::optional<QString> note, QWidget* parent = nullptr);
  QString note() const;

 private:
  QLabel* _note;
};

// Square outlined minus or plus.
class _StepButton : public _ReportTappable {
 public:
  _StepButton(int direction, std::function<void()> action, QWidget* parent = nullptr);
  int direction() const { return _direction; }
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int _direction;
};

// Minus, the value box (typed number and unit), plus.
class ReportNumberStepper : public QWidget {
 public:
  ReportNumberStepper(OvReportWizard* wizard, std::shared_ptr<const OvNumberField> field,
                      bool attempted, QWidget* parent = nullptr);
  void refresh(bool attempted);
  QLineEdit* text() const { return _text; }
  _StepButton* minus() const { return _minus; }
  _StepButton* plus() const { return _plus; }
  QLabel* unit() const { return _unit; }
  bool flagged() const { return _flagged; }
  QColor boxBorder() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::optional<double> _value() const;
  void _step(int direction);

  QPointer<OvReportWizard> _wizard;
  std::shared_ptr<const OvNumberField> _field;
  _StepButton* _minus;
  _StepButton* _plus;
  QWidget* _box;
  QLineEdit* _text;
  QLabel* _unit;
  bool _flagged = false;
};

// The tick row of a confirmation question.
class _Confirm : public _ReportTappable {
 public:
  _Confirm(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
  void set(bool ticked, bool warn);
  bool ticked() const { return _ticked; }
  bool warn() const { return _warn; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label;
  bool _ticked = false;
  bool _warn = false;
};

// One question, drawn by its kind.
class ReportFieldView : public QWidget {
 public:
  ReportFieldView(OvReportWizard* wizard, std::shared_ptr<const OvReportField> field,
                  bool attempted, QWidget* parent = nullptr);
  void refresh(bool attempted);
  const OvReportField& field() const { return *_field; }
  _Label* label() const { return _label; }
  ReportNumberStepper* stepper() const { return _stepper; }
  // The gust chips of a wind magnitude in mph; none otherwise.
  QList<ReportChip*> gustChips() const { return _gusts; }
  QList<ReportChip*> chips() const { return _chips; }
  _Confirm* confirm() const { return _confirm; }

 private:
  void _buildNumber(bool attempted);
  void _buildOptions(const QStringList& options, int columns, bool check);
  void _buildMethod();
  void _buildHailReference();

  QPointer<OvReportWizard> _wizard;
  std::shared_ptr<const OvReportField> _field;
  QVBoxLayout* _column;
  _Label* _label = nullptr;
  ReportNumberStepper* _stepper = nullptr;
  QList<ReportChip*> _gusts;
  QList<ReportChip*> _chips;
  _Confirm* _confirm = nullptr;
};

// "Observed", the time and how long ago, and "Change time".
class _ObservedRow : public QWidget {
 public:
  _ObservedRow(OvReportWizard* wizard, QWidget* parent = nullptr);
  void refresh();
  QString timeText() const;
  ReportLinkButton* change() const { return _change; }

 private:
  QCoro::Task<void> _pick();

  QPointer<OvReportWizard> _wizard;
  QLabel* _time;
  ReportLinkButton* _change;
};

class _AddNotesButton : public _ReportTappable {
 public:
  explicit _AddNotesButton(std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class DetailsStep : public QWidget {
 public:
  DetailsStep(OvReportWizard* wizard, QMargins padding, QWidget* parent = nullptr);

  ReportHeadline* headline() const { return _headline; }
  ReportLinkButton* pickFirst() const { return _pickFirst; }
  QLabel* hint() const { return _hint; }
  QList<ReportFieldView*> fields() const { return _fields; }
  ReportFieldView* fieldFor(const QString& key) const;
  _ObservedRow* observed() const { return _observed; }
  ReportNotesEditor* notes() const { return _notes; }
  _AddNotesButton* addNotes() const { return _addNotes; }
  QScrollArea* scroll() const { return _scroll; }

  void refresh();

 private:
  void _build();
  void _openNotes();

  QPointer<OvReportWizard> _wizard;
  std::optional<std::optional<OvEventType>> _builtFor;
  QScrollArea* _scroll;
  QWidget* _content = nullptr;
  QMargins _padding;
  ReportHeadline* _headline = nullptr;
  ReportLinkButton* _pickFirst = nullptr;
  QLabel* _hint = nullptr;
  QList<ReportFieldView*> _fields;
  _ObservedRow* _observed = nullptr;
  QVBoxLayout* _notesBox = nullptr;
  ReportNotesEditor* _notes = nullptr;
  _AddNotesButton* _addNotes = nullptr;
  std::optional<bool> _notesOpen;
};
