#pragma once
// The report wizard's two frames around the current step: the wide one (top bar, step
// rail, the step over its footer, the summary panel) from 900 pixels up, the narrow one
// (header with progress, the step, footer) below. Everything here reads the wizard and
// follows its notifications; the only state kept is the furthest step the wide frame saw.

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "screens/spotter/report_kit.h"
#include "state/report_wizard.h"

class OvApi;
class OvLineText;
class OvSpinner;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ReportSummaryPanel;

// The wide footer's hint for the wizard as it stands.
QString ovReportWideHint(const OvReportWizard& wizard);
// The narrow header's line under the title.
QString ovReportSubtitle(const OvReportWizard& wizard);
// The narrow progress line's hint at the right; empty for none.
QString ovReportStepHint(const OvReportWizard& wizard);

// The current step's view, made afresh whenever the step changes.
class ReportStepBody : public QWidget {
 public:
  static constexpr QMargins kInsets{16, 14, 16, 24};
  ReportStepBody(OvReportWizard* wizard, OvApi* api, bool wide, QMargins insets = kInsets,
                 QWidget* parent = nullptr);
  QWidget* view() const { return _view; }
  std::optional<OvReportStep> shownStep() const { return _shown; }
  void setInsets(QMargins insets);

 private:
  void _sync(bool force = false);

  QPointer<OvReportWizard> _wizard;
  OvApi* _api;
  bool _wide;
  QMargins _insets;
  std::optional<OvReportStep> _shown;
  QWidget* _view = nullptr;
  // The wizard just opened: its first control takes the focus once shown (ringed: a key).
  std::optional<bool> _openFocus;
  // A key ended the last step: the step shown once the page has settled (it may be made again as
  // the page takes its size) lands the focus on its first control.
  bool _keyLanding = false;
};

// The main button of both footers: ready or not by the wizard, pressable unless sending.
class ReportPrimaryButton : public _ReportTappable {
 public:
  ReportPrimaryButton(OvReportWizard* wizard, std::function<void()> action, bool elide,
                      QWidget* parent = nullptr);
  bool ready() const { return _ready; }
  bool sending() const { return _sending; }
  QString label() const { return _label; }
  void sync();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  // On the accent fill the ring takes the label's colour where the accent would not show.
  QColor focusRingInk() const override;

 private:
  QPointer<OvReportWizard> _wizard;
  bool _elide;
  bool _ready = false;
  bool _sending = false;
  bool _last = false;
  QString _label;
  OvSpinner* _spinner;
};

// "911": a reminder that a report reaches no dispatcher.
class ReportEmergencyButton : public _ReportTappable {
 public:
  explicit ReportEmergencyButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The dialog, as the button opens it.
  static QWidget* dialog();

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
};

// A few lines of text cut with an ellipsis after the last one.
class ReportHintText : public QWidget {
 public:
  ReportHintText(int maxLines, QWidget* parent = nullptr);
  void setText(const QString& text);
  void setColor(const QColor& color);
  QString text() const { return _text; }
  QColor color() const { return _color; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont _font() const;
  int _maxLines;
  QString _text;
  QColor _color;
};

class ReportWideTopBar : public QWidget {
 public:
  ReportWideTopBar(OvReportWizard* wizard, std::function<void()> cancel, QWidget* parent = nullptr);
  OvLineText* org() const { return _org; }
  QString filer() const;  // the first right-hand line as read
  OvLineText* forLine() const { return _for; }
  ReportOutlineButton* cancelButton() const { return _cancel; }
  ReportEmergencyButton* emergency() const { return _emergency; }
  void sync();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<OvReportWizard> _wizard;
  QWidget* _pill;
  OvLineText* _org;
  QLabel* _filerPrefix;
  QLabel* _filerName;
  OvLineText* _for;
  ReportEmergencyButton* _emergency;
  ReportOutlineButton* _cancel;
};

class _RailStep : public _ReportTappable {
 public:
  _RailStep(int number, OvReportStep step, bool current, bool done, bool compact,
            std::function<void()> tap, QWidget* parent = nullptr);
  int number() const { return _number; }
  OvReportStep step() const { return _step; }
  bool current() const { return _current; }
  bool done() const { return _done; }
  bool tappable() const { return _tappable; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 0}; }

 private:
  int _number;
  OvReportStep _step;
  bool _current, _done, _compact, _tappable;
};

// Scrolls the rail so that its row sits in the middle when the row becomes the current one.
class _KeptInView : public QWidget {
 public:
  _KeptInView(bool current, QWidget* child, QScrollArea* rail, QWidget* parent = nullptr);
  void setCurrent(bool current);

 private:
  void _centre();
  bool _current = false;
  QPointer<QScrollArea> _rail;
};

class ReportRail : public QWidget {
 public:
  ReportRail(OvReportWizard* wizard, int furthest, bool compact, QWidget* parent = nullptr);
  void setFurthest(int furthest);
  void setCompact(bool compact);
  bool compact() const { return _compact; }
  QList<_RailStep*> steps() const { return _steps; }
  QScrollArea* scroll() const { return _scroll; }
  void sync();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _build();
  QPointer<OvReportWizard> _wizard;
  int _furthest;
  bool _compact;
  QScrollArea* _scroll;
  QWidget* _body = nullptr;
  QList<_RailStep*> _steps;
  QList<_KeptInView*> _kept;
  QString _builtKey;
};

// The wide shell's middle: the step body over the footer's room.
class _Centre : public QWidget {
 public:
  _Centre(OvReportWizard* wizard, OvApi* api, bool wide, bool roomy, QWidget* parent = nullptr);
  void setRoomy(bool roomy);
  ReportStepBody* body() const { return _body; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void _place();
  QPointer<OvReportWizard> _wizard;
  bool _roomy;
  ReportStepBody* _body;
};

class ReportWideFooter : public QWidget {
 public:
  ReportWideFooter(OvReportWizard* wizard, std::function<void()> primary,
                   std::function<void()> back, std::function<void()> cancel, bool wide = true,
                   QWidget* parent = nullptr);
  ReportOutlineButton* backButton() const { return _back; }
  ReportHintText* hint() const { return _hint; }
  ReportPrimaryButton* primary() const { return _primary; }
  void sync();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<OvReportWizard> _wizard;
  ReportOutlineButton* _back;
  ReportHintText* _hint;
  ReportPrimaryButton* _primary;
};

class ReportWideShell : public QWidget {
 public:
  static constexpr int kRoomy = 1100;
  ReportWideShell(OvReportWizard* wizard, std::function<void()> send, std::function<void()> cancel,
                  OvApi* api, QWidget* parent = nullptr);
  int furthest() const { return _furthest; }
  bool roomy() const { return _roomy; }
  ReportWideTopBar* topBar() const { return _top; }
  ReportRail* rail() const { return _rail; }
  _Centre* centre() const { return _centre; }
  ReportSummaryPanel* panel() const { return _panel; }
  ReportWideFooter* footer() const { return _footer; }
  void sync();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _setRoomy(bool roomy);
  QPointer<OvReportWizard> _wizard;
  int _furthest;
  bool _roomy = true;
  ReportWideTopBar* _top;
  ReportRail* _rail;
  _Centre* _centre;
  ReportSummaryPanel* _panel;
  ReportWideFooter* _footer;
};

class ReportProgress : public QWidget {
 public:
  explicit ReportProgress(OvReportWizard* wizard, QWidget* parent = nullptr);
  OvLineText* line() const { return _line; }
  OvLineText* hint() const { return _hint; }
  void sync();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<OvReportWizard> _wizard;
  OvLineText* _line;
  OvLineText* _hint;
};

class ReportHeader : public QWidget {
 public:
  ReportHeader(OvReportWizard* wizard, std::function<void()> close, QWidget* parent = nullptr);
  QAbstractButton* closeButton() const { return _close; }
  QLabel* title() const { return _title; }
  OvLineText* subtitle() const { return _subtitle; }
  ReportProgress* progress() const { return _progress; }
  void sync();

 private:
  QPointer<OvReportWizard> _wizard;
  QAbstractButton* _close;
  QLabel* _title;
  OvLineText* _subtitle;
  ReportProgress* _progress;
};

class ReportFooter : public QWidget {
 public:
  ReportFooter(OvReportWizard* wizard, std::function<void()> primary, std::function<void()> back,
               std::function<void()> cancel, QWidget* parent = nullptr);
  ReportHintText* stillNeeded() const { return _still; }  // hidden while no blockers show
  ReportOutlineButton* backButton() const { return _back; }
  ReportPrimaryButton* primary() const { return _primary; }
  void sync();

 private:
  QPointer<OvReportWizard> _wizard;
  ReportHintText* _still;
  ReportOutlineButton* _back;
  ReportPrimaryButton* _primary;
};

class ReportPhoneShell : public QWidget {
 public:
  ReportPhoneShell(OvReportWizard* wizard, std::function<void()> send, std::function<void()> cancel,
                   OvApi* api, QWidget* parent = nullptr);
  ReportHeader* header() const { return _header; }
  ReportStepBody* body() const { return _body; }
  ReportFooter* footer() const { return _footer; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ReportHeader* _header;
  ReportStepBody* _body;
  ReportFooter* _footer;
};

// The actions both shells' footers run: a field being edited loses the focus first
// (ovReportSettleFocus), so that it hands its text to the wizard before the step moves.
void ovReportPrimary(QWidget* from, OvReportWizard* wizard, const std::function<void()>& send);
void ovReportBack(QWidget* from, OvReportWizard* wizard);
