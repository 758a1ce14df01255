#pragma once
// The wizard's last step: the review of the whole report before it is filed. Why the last
// attempt was refused, what an earlier step still lacks, one row per part of the report
// with a link back to its step, the narrative, the notes and where the report goes. The
// shell's primary button sends; the step has no send button of its own.

#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "state/report_wizard.h"

class QLabel;
class QVBoxLayout;
class ReportCard;
class ReportHeadline;
class ReportLinkButton;
class ReportNotesEditor;

// One review row: what it is, what the report says, and where to change it.
struct OvSendRow {
  QString label;
  QString main;
  std::optional<QString> detail;
  std::optional<QString> link;
  std::optional<OvReportStep> to;

  friend bool operator==(const OvSendRow&, const OvSendRow&) = default;
};

// The review rows of the report as it stands, in order.
std::vector<OvSendRow> ovSendRows(const OvReportWizard& wizard);

class SendStep : public QWidget {
 public:
  SendStep(OvReportWizard* wizard, QMargins insets, QWidget* parent = nullptr);

  // What the step shows now (the upper part is rebuilt when its texts change).
  ReportHeadline* headline() const { return _headline; }
  ReportCard* refusalCard() const { return _refusal; }
  QLabel* refusalText() const { return _refusalText; }
  ReportCard* missingCard() const { return _missing; }
  QLabel* missingText() const { return _missingText; }
  ReportLinkButton* fixButton() const { return _fix; }
  const std::vector<OvSendRow>& rows() const { return _rows; }
  // The link of the row with that label, or null.
  ReportLinkButton* rowLink(const QString& label) const;
  QLabel* narrativeText() const { return _narrative; }
  ReportNotesEditor* notes() const { return _notes; }
  QLabel* publicationNote() const { return _publication; }

  void refresh();

 private:
  QStringList _key() const;
  void _buildTop();

  QPointer<OvReportWizard> _wizard;
  QStringList _builtKey;
  QVBoxLayout* _topBox;
  QWidget* _top = nullptr;
  ReportHeadline* _headline = nullptr;
  ReportCard* _refusal = nullptr;
  QLabel* _refusalText = nullptr;
  ReportCard* _missing = nullptr;
  QLabel* _missingText = nullptr;
  ReportLinkButton* _fix = nullptr;
  std::vector<OvSendRow> _rows;
  QList<QPair<QString, ReportLinkButton*>> _links;
  QLabel* _narrative = nullptr;
  ReportNotesEditor* _notes;
  QLabel* _publication;
};
