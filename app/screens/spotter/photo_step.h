#pragma once
// The wizard step that puts a photo on the report: required for hail (the largest stone),
// optional for everything else. A photo here is always an existing file the spotter picks;
// the camera is offered only as a disabled tile that says why. The step keeps nothing: the
// photo lives in the wizard, and the file is never copied, resized or written.

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "screens/spotter/report_kit.h"

class OvReportWizard;
class QLabel;
class QVBoxLayout;

// The two short texts that describe the report's photos in the summary and the review.
struct OvReportPhotoSummary {
  std::optional<QString> note;
  QString label;
};
OvReportPhotoSummary ovReportPhotoSummary(const OvReportWizard& wizard);

// A compass heading as "0° (N)": whole degrees in 0 to 359 and the 16-point name.
QString _deg(double headingDeg);

// What the heading card says about a live storm photo.
struct _HeadingLines {
  enum class Look { neutral, agrees, differs };
  Look look = Look::neutral;
  QString title;
  QString explanation;
};
_HeadingLines _headingLines(const OvReportWizard& wizard);

class _HeadingCard : public ReportCard {
 public:
  explicit _HeadingCard(const _HeadingLines& lines, QWidget* parent = nullptr);
  const _HeadingLines& lines() const { return _lines; }
  QColor iconColor() const;

 private:
  _HeadingLines _lines;
};

// The file tile (three fifths) beside the disabled camera tile (two fifths), of one height;
// stacked when narrow.
class _PhotoOptions : public QWidget {
 public:
  _PhotoOptions(ReportBigOption* file, ReportBigOption* camera, bool wide,
                QWidget* parent = nullptr);
  ReportBigOption* file() const { return _file; }
  ReportBigOption* camera() const { return _camera; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void _place(int width);

  ReportBigOption* _file;
  ReportBigOption* _camera;
  bool _wide;
};

class PhotoStep : public QWidget {
 public:
  static constexpr int kPreviewHeight = 240;

  PhotoStep(OvReportWizard* wizard, QMargins padding, bool wide, QWidget* parent = nullptr);

  bool wide() const { return _wide; }
  // What the body shows now (rebuilt on every change).
  ReportHeadline* headline() const { return _headline; }
  QLabel* help() const { return _help; }
  _PhotoOptions* options() const { return _options; }
  ReportPhoto* preview() const { return _preview; }
  QLabel* sentLine() const { return _sentLine; }
  _HeadingCard* headingCard() const { return _headingCard; }
  ReportOutlineButton* chooseAnother() const { return _another; }
  ReportOutlineButton* remove() const { return _remove; }

  void refresh();

 private:
  void _chooseFile();
  QWidget* _buildHail();
  QWidget* _buildOptional();
  _PhotoOptions* _buildOptions(bool warn);
  QWidget* _buildButtons(bool clearStorm);

  QPointer<OvReportWizard> _wizard;
  bool _wide;
  QVBoxLayout* _column;
  QWidget* _body = nullptr;
  ReportHeadline* _headline = nullptr;
  QLabel* _help = nullptr;
  _PhotoOptions* _options = nullptr;
  ReportPhoto* _preview = nullptr;
  QLabel* _sentLine = nullptr;
  _HeadingCard* _headingCard = nullptr;
  ReportOutlineButton* _another = nullptr;
  ReportOutlineButton* _remove = nullptr;
};
