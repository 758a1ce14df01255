#pragma once
// The right-hand column of the wide report wizard: "Report so far" while the report takes
// shape, the "Before you send" checklist on the send step. Also the short review lines for
// the observer, the event and the location that the send step's review shares. Everything
// is computed from the wizard on every change; nothing is kept here.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "screens/spotter/report_kit.h"
#include "state/report_wizard.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class ReportObserverCard;

// The fill of the wizard's side columns (the step rail and this panel).
QColor ovReportSideFill();

// A main text and an optional detail under it.
struct OvReviewLine {
  QString main;
  std::optional<QString> detail;

  friend bool operator==(const OvReviewLine&, const OvReviewLine&) = default;
};

std::optional<OvReviewLine> ovReportWhatLine(const OvReportWizard& wizard);
OvReviewLine ovReportWhereLine(const OvReportWizard& wizard);
std::optional<OvReviewLine> ovReportObserverLine(const OvReportWizard& wizard);
// The parts joined with " · ", or "Not named" when there are none.
QString _named(const QStringList& parts);
// The text trimmed, or none when nothing is left.
std::optional<QString> ovReportNonBlank(const std::optional<QString>& text);
// The observer as the review lines name them: call sign and name (or handle), joined.
QString ovReportObserverName(const OvRelayObserver& observer);

// One row of the summary (the menus have their own _Row): its label in a narrow column, the line or "Not set yet" beside it.
class _SummaryRow : public QWidget {
 public:
  _SummaryRow(const QString& label, const std::optional<OvReviewLine>& line, bool last,
       QWidget* parent = nullptr);
  QString label() const { return _label; }
  const std::optional<OvReviewLine>& line() const { return _line; }
  QLabel* mainText() const { return _main; }
  QLabel* detailText() const { return _detail; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label;
  std::optional<OvReviewLine> _line;
  bool _last;
  QLabel* _main;
  QLabel* _detail = nullptr;
};

struct _Check {
  bool done = false;
  QString title;
  QString detail;  // may be empty
  std::optional<OvReportStep> fix;
};

class _CheckView : public QWidget {
 public:
  _CheckView(const _Check& check, bool last, std::function<void(OvReportStep)> goTo,
             QWidget* parent = nullptr);
  const _Check& check() const { return _check; }
  QLabel* icon() const { return _icon; }
  ReportLinkButton* fixButton() const { return _fix; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  _Check _check;
  bool _last;
  QLabel* _icon;
  ReportLinkButton* _fix = nullptr;
};

// The checks of the send step, in order.
std::vector<_Check> ovReportChecks(const OvReportWizard& wizard);

class ReportSummaryPanel : public QWidget {
 public:
  ReportSummaryPanel(OvReportWizard* wizard, int furthestStep, int width,
                     QWidget* parent = nullptr);

  void setFurthestStep(int furthestStep);
  bool checklist() const { return _checklist; }
  // What the panel shows now (rebuilt on every change).
  QList<_SummaryRow*> rows() const { return _rows; }
  _SummaryRow* row(const QString& label) const;
  QList<_CheckView*> checks() const { return _checks; }
  ReportObserverCard* observerCard() const { return _observerCard; }
  ReportCard* narrative() const { return _narrative; }
  QLabel* narrativeText() const { return _narrativeText; }
  // The who-files card: its label, line and help (empty without one).
  ReportCard* filesCard() const { return _filesCard; }
  QStringList filesTexts() const { return _filesTexts; }
  QScrollArea* scroll() const { return _scroll; }

  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _seen(OvReportStep step) const;
  QWidget* _buildSummary();
  QWidget* _buildChecklist();

  QPointer<OvReportWizard> _wizard;
  int _furthest;
  bool _checklist = false;
  QScrollArea* _scroll;
  QWidget* _body = nullptr;
  QList<_SummaryRow*> _rows;
  QList<_CheckView*> _checks;
  ReportObserverCard* _observerCard = nullptr;
  ReportCard* _narrative = nullptr;
  QLabel* _narrativeText = nullptr;
  ReportCard* _filesCard = nullptr;
  QStringList _filesTexts;
};
