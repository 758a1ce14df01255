#pragma once
// The small kit the report wizard's steps share: headline, section label, link, card, chip,
// grid, outlined button, big option, photo and the dashed outline; the wizard's two text
// styles and input decoration; the one "ago" text; and the three report actions that reach
// the spotter hub. The views hold no state of their own and never touch the wizard.

#include <qcoro/qcorotask.h>

#include <QImage>
#include <QLayout>
#include <QMargins>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "models/spotter_filing.h"
#include "theme/text_styles.h"
#include "widgets/focus_ring.h"

class QLabel;
class QLineEdit;
class QPainter;
class QVariantAnimation;
class OvReportWizard;

// Explanations under headlines, details of review rows, checklist items.
OvTextStyle ovReportHelp();
// The step headlines (serif).
OvTextStyle ovReportHeadline();
// Dresses a wizard text field: well fill, rounded outline (accent while focused), the hint
// and an optional icon-font glyph before the text.
void ovReportInput(QLineEdit* field, const QString& hint,
                   std::optional<char32_t> prefixGlyph = std::nullopt);
// The style sheet body of that decoration, for fields of other kinds.
QString ovReportInputSheet(const QString& selector);

// The wizard's rounded box (fill and 1-pixel border) and the hover tint over it.
void ovReportBox(QPainter& p, const QRectF& r, const QColor& fill, const QColor& border,
                 double radius = 10);
// `ink`: 0 none, 1 hovered, 2 pressed.
void ovReportHoverTint(QPainter& p, const QRectF& r, double radius = 10, double ink = 1);
// A step's one scrolling list filling `host`; the returned area takes the content.
class QScrollArea* ovReportScroll(QWidget* host);

// Takes the focus off what a step change leaves behind: a text field loses it (and so hands its
// text over), and the focus goes to the wizard's page, never out of the wizard, so the next Tab
// starts inside it. A button pressed by a key keeps the focus and its ring.
void ovReportSettleFocus(QWidget* from);
// The property of the view holding the step that a control inside it sets when a key presses
// it (false until then).
inline constexpr char kReportKeyActed[] = "ovReportKeyActed";

// Outside text (names, handles, teams) on one line: line breaks and other controls become
// blanks.
QString ovReportOneLine(const QString& text);
// Plain text wrapped within the column it gets: a word wider than that is cut, never widens
// the column.
QLabel* ovReportColumnText(const QString& text, const OvTextStyle& style);

// "just now", "12 min ago", "1 h ago", "2 h 5 min ago".
QString ovReportAgo(std::chrono::microseconds duration);

// Strokes a rounded rectangle's outline in 5-pixel dashes with 4-pixel gaps.
class ReportDashedBorder {
 public:
  ReportDashedBorder(QColor color, double radius) : _color(color), _radius(radius) {}
  void paint(QPainter& p, const QRectF& area) const;
  bool shouldRepaint(const ReportDashedBorder& old) const {
    return old._color != _color || old._radius != _radius;
  }
  QColor color() const { return _color; }

 private:
  QColor _color;
  double _radius;
};

// A painted, tappable wizard element: disabled without an action; its ink fades in over
// 200 ms on hover and press; the focus ring follows its corners (10 px unless it says).
class _ReportTappable : public OvFocusButton {
 public:
  explicit _ReportTappable(std::function<void()> action, QWidget* parent = nullptr);
  void setAction(std::function<void()> action);
  bool hovered() const { return _hover; }
  // The ink's strength now: 0 none, 1 hovered, 2 pressed.
  double ink() const { return _ink; }

 protected:
  bool event(QEvent* e) override;
  // Selection comes from the model, never from the click itself.
  void nextCheckState() override {}
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 10}; }

 private:
  void _inkTo(double target);

  std::function<void()> _action;
  bool _hover = false;
  double _ink = 0;
  QVariantAnimation* _inkAnimation;
};

class ReportLinkButton : public _ReportTappable {
 public:
  ReportLinkButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
};

// The step's serif headline, announced as a header, with an optional link at the right.
class ReportHeadline : public QWidget {
 public:
  ReportHeadline(const QString& text, ReportLinkButton* link = nullptr, QWidget* parent = nullptr);
  QString text() const;
  ReportLinkButton* link() const { return _link; }

 private:
  QLabel* _label;
  ReportLinkButton* _link;
};

// An upper-case section label with an optional trailing text (a count) at the right.
class ReportLabel : public QWidget {
 public:
  explicit ReportLabel(const QString& text, std::optional<QString> trailing = std::nullopt,
                       QWidget* parent = nullptr);
  void setTrailing(std::optional<QString> trailing);
  QString text() const;
  QString trailing() const;  // empty without one

 private:
  QLabel* _label;
  QLabel* _trailing;
};

// A surface box with a 1-pixel border around one child.
class ReportCard : public QWidget {
 public:
  ReportCard(QWidget* child, std::optional<QColor> border = std::nullopt,
             QMargins insets = {16, 14, 16, 14}, QWidget* parent = nullptr);
  void setBorderColor(std::optional<QColor> border);
  QColor borderColor() const;
  // A tint painted over the surface (none by default).
  void setTint(std::optional<QColor> tint);
  std::optional<QColor> tint() const { return _tint; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<QColor> _border;
  std::optional<QColor> _tint;
};

struct ReportChipLook {
  QColor fill, border, label, sublabel;
};

class ReportChip : public _ReportTappable {
 public:
  ReportChip(const QString& label, std::optional<QString> sublabel, bool selected,
             std::function<void()> action, int minHeight = 40, bool check = false,
             bool warn = false, QWidget* parent = nullptr);
  void setSelected(bool selected);
  void setLabel(const QString& label);
  void setWarn(bool warn);
  bool selected() const { return _selected; }
  bool warn() const { return _warn; }
  QString label() const { return _label; }
  std::optional<QString> sublabel() const { return _sublabel; }
  ReportChipLook look() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label;
  std::optional<QString> _sublabel;
  bool _selected;
  int _minHeight;
  bool _check;
  bool _warn;
};

// Equal-width cells in rows: each child gets (width − (columns − 1) × spacing) / columns;
// rows take their tallest child's height.
class ReportGridLayout : public QLayout {
 public:
  ReportGridLayout(int columns, int spacing, QWidget* parent = nullptr);
  ~ReportGridLayout() override;
  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return int(_items.size()); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  int cellWidth(int width) const;

 private:
  int _layout(const QRect& rect, bool apply) const;
  int _columns;
  int _spacing;
  QList<QLayoutItem*> _items;
};

class ReportGrid : public QWidget {
 public:
  ReportGrid(int columns, int spacing, QWidget* parent = nullptr);
  void add(QWidget* child);
  ReportGridLayout* grid() const { return _grid; }

 private:
  ReportGridLayout* _grid;
};

class ReportOutlineButton : public _ReportTappable {
 public:
  ReportOutlineButton(const QString& label, std::function<void()> action,
                      std::optional<char32_t> icon = std::nullopt,
                      std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
  QString label() const { return _label; }
  void setLabel(const QString& label);
  QColor outlineColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label;
  std::optional<char32_t> _icon;
  std::optional<QColor> _color;
};

class ReportBigOption : public _ReportTappable {
 public:
  ReportBigOption(char32_t icon, const QString& title, const QString& subtitle,
                  std::function<void()> action, int minHeight = 72, bool warn = false,
                  QWidget* parent = nullptr);
  QString title() const { return _title; }
  QColor borderColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 12}; }

 private:
  char32_t _icon;
  QString _title, _subtitle;
  int _minHeight;
  bool _warn;
};

// The photo's picture, full width, rounded; an image glyph when the file cannot be shown.
class ReportPhoto : public QWidget {
 public:
  ReportPhoto(const OvSpotterPhoto& photo, int height, QWidget* parent = nullptr);
  bool shown() const { return !_image.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage _image;
};

// Runs the wizard's locate with the hub's fix (own reports only); nothing without a hub.
QCoro::Task<void> locateForReport(QWidget* view, OvReportWizard* wizard);
// Lets the user pick an existing picture and puts it on the report; a cancelled or failed
// pick changes nothing.
QCoro::Task<void> attachSentPhoto(QWidget* view, OvReportWizard* wizard);
// There is no camera here: the same as attachSentPhoto.
QCoro::Task<void> openReportCamera(QWidget* view, OvReportWizard* wizard, bool storm);
