/*
 * Draws the wizard's shared controls and runs the report actions that need the spotter session.
 * Tappable controls derive from _ReportTappable, which turns hover and press into one animated ink
 * value; their paint methods pass it to ovReportHoverTint, and a click runs the stored action.
 * Sizing and painting come in pairs: sizeHint or heightForWidth reserves the paddings, gaps and
 * glyph widths that paintEvent later takes off again, so those numbers have to change together.
 * The coroutines at the end look the session up from the view, wait for it, and then touch only
 * objects that still exist.
 */
#include "screens/spotter/report_kit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <cmath>

#include "state/report_wizard.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "widgets/layout_kit.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"

Q_LOGGING_CATEGORY(lcOvReportKit, "orvanta.spotter.wizard")

namespace {

// Text width in a style's font.
int textWidth(const OvTextStyle& style, const QString& text) {
  return QFontMetrics(style.font()).horizontalAdvance(text);
}

// Works on its own copy, so the shared theme style stays as it was; the line height changes only
// when one is passed.
OvTextStyle sized(OvTextStyle s, double size, std::optional<double> height = std::nullopt) {
  s.size = size;
  if (height) s.height = *height;
  return s;
}
}  // namespace

void ovReportBox(QPainter& p, const QRectF& r, const QColor& fill, const QColor& border,
                 double radius) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke inside
  // the box: for a width of 100 the path runs from 0.5 to 99.5 and the ink covers 0 to 100.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void ovReportHoverTint(QPainter& p, const QRectF& r, double radius, double ink) {
  if (ink <= 0) return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The alpha follows the ink as it animates: 4% when hovered (1), 8% when pressed (2), and values
  // between while fading.
  p.setBrush(ovWithAlpha(OvColors::text(), 0.04 * ink));
  // One pixel in, with the radius one smaller, so the tint lies inside the border and its corners
  // stay concentric with it.
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
}

QScrollArea* ovReportScroll(QWidget* host) {
  // This installs the host's layout, so the host must not have one already.
  auto* outer = new QVBoxLayout(host);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  outer->addWidget(scroll);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content is resized to the viewport's width. With the horizontal bar off, whatever has a
  // larger minimum width is cut at the right, so content should be able to shrink.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

void ovReportSettleFocus(QWidget* from) {
  QWidget* focused = QApplication::focusWidget();
  if (!focused) return;
  if (ovLastInputWasKey() && qobject_cast<QAbstractButton*>(focused)) return;
  // The search begins at `from` itself and climbs to the nearest OvRoute. Outside a route there is
  // no page to receive the focus, and it is simply cleared.
  QWidget* page = from;
  while (page && !qobject_cast<OvRoute*>(page)) page = page->parentWidget();
  if (page)
    page->setFocus(Qt::OtherFocusReason);
  else
    focused->clearFocus();
}

OvTextStyle ovReportHelp() {
  OvTextStyle s = OvText::note();
  s.size = 14;
  s.height = 1.45;
  s.color = OvColors::neutral400();
  return s;
}

OvTextStyle ovReportHeadline() {
  return OvTextStyle{{OvText::kSerif}, 24, 500, 0, 1.15, OvColors::text()};
}

// The placeholders are filled in one pass by number, not by position, which is why %6 may stand
// before %5. HexArgb keeps the alpha, which the 35% selection colour needs. The selector is used
// twice, for the resting and the focused rule, so it must be one that `:focus` can follow.
QString ovReportInputSheet(const QString& selector) {
  return QStringLiteral(
             "%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 10px;"
             " padding: 14px 12px; selection-background-color: %6; }"
             " %1:focus { border-color: %5; }")
      .arg(selector, OvColors::well().name(QColor::HexArgb), OvColors::text().name(QColor::HexArgb),
           OvColors::neutral700().name(QColor::HexArgb),
           OvColors::accent500().name(QColor::HexArgb),
           ovWithAlpha(OvColors::accent500(), 0.35).name(QColor::HexArgb));
}

void ovReportInput(QLineEdit* field, const QString& hint, std::optional<char32_t> prefixGlyph) {
  field->setPlaceholderText(hint);
  OvTextStyle input = sized(OvText::note(), 15);
  input.color = OvColors::text();
  field->setFont(input.font());
  QPalette pal = field->palette();
  pal.setColor(QPalette::PlaceholderText, OvColors::neutral600());
  pal.setColor(QPalette::Text, OvColors::text());
  field->setPalette(pal);
  field->setStyleSheet(ovReportInputSheet(QStringLiteral("QLineEdit")));
  if (prefixGlyph) {
    // The pixmap is made in device pixels and then told its ratio: at a ratio of 2 it holds 36 by
    // 36 pixels, while the painting below still works in 18 by 18 units. The ratio is the one the
    // field has at this call.
    QPixmap pm(QSize(18, 18) * field->devicePixelRatioF());
    pm.setDevicePixelRatio(field->devicePixelRatioF());
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(Ph::font(18));
    p.setPen(OvColors::neutral500());
    p.drawText(QRect(0, 0, 18, 18), Qt::AlignCenter, Ph::glyph(*prefixGlyph));
    // The painter has to let go of the pixmap before the icon is made from it.
    p.end();
    // Each call with a glyph adds another leading action, so dress a field with a glyph once.
    field->addAction(QIcon(pm), QLineEdit::LeadingPosition);
  }
}

QString ovReportOneLine(const QString& text) {
  QString out = text;
  // Characters are replaced one for one, so the length stays the same: a tab becomes one blank,
  // and a carriage return with a line feed becomes two.
  for (QChar& c : out)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      c = u' ';
  return out;
}

QLabel* ovReportColumnText(const QString& text, const OvTextStyle& style) {
  QLabel* l = ovTextLabel(style, text, true);
  // An Ignored width makes the layout disregard the label's own width hint and minimum, so a long
  // word cannot push the column wider.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->setMinimumWidth(0);
  return l;
}

QString ovReportAgo(std::chrono::microseconds duration) {
  // The cast drops the fraction, so 59 seconds count as 0 minutes. A negative duration, from a
  // time slightly ahead of the clock, also ends up as "just now".
  const long long m = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
  if (m < 1) return QStringLiteral("just now");
  if (m < 60) return QStringLiteral("%1 min ago").arg(m);
  // For 125 minutes h is 2 and r is 5, giving "2 h 5 min ago"; 120 minutes leave r at 0 and the
  // minutes are dropped. Hours run on past a day: 1500 minutes read "25 h ago".
  const long long h = m / 60, r = m - 60 * h;
  if (r == 0) return QStringLiteral("%1 h ago").arg(h);
  return QStringLiteral("%1 h %2 min ago").arg(h).arg(r);
}

void ReportDashedBorder::paint(QPainter& p, const QRectF& area) const {
  // Saved and restored so the dashed pen and empty brush do not leak into what the caller paints
  // next.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
  QPen pen(_color, 1);
  pen.setDashPattern({5, 4});  // in pen widths: 5 px drawn, 4 px skipped
  // A square cap would lengthen a dash by half a pen width at both ends, turning 5 drawn and 4
  // skipped into 6 and 3.
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.restore();
}

// ---- tappable ----

_ReportTappable::_ReportTappable(std::function<void()> action, QWidget* parent)
    : OvFocusButton(parent), _inkAnimation(new QVariantAnimation(this)) {
  setCursor(Qt::PointingHandCursor);
  // Without this attribute Qt sends no HoverEnter and HoverLeave, and event() would have nothing
  // to start the hover ink from.
  setAttribute(Qt::WA_Hover);
  _inkAnimation->setDuration(200);
  connect(_inkAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _ink = v.toDouble();
    update();
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Pressed with a key: a step it ends hands the focus on to the next step's first control
    // (ReportStepBody), however the view rebuilds on the way.
    QPointer<QWidget> body;
    // Climbs to the nearest ancestor that already carries the property, whatever its value. The
    // marking is left out for mouse clicks, and when no ancestor has the property the action just
    // runs.
    if (hasFocus() && ovLastInputWasKey())
      for (QWidget* w = parentWidget(); w && !body; w = w->parentWidget())
        if (w->property(kReportKeyActed).isValid()) body = w;
    // The mark is up only while the action runs, so whoever reads it must do so during that call.
    // The action may also destroy this ancestor, hence the QPointer and the second check
    // afterwards.
    if (body) body->setProperty(kReportKeyActed, true);
    // The action may free this button.
    if (const std::function<void()> action = _action) action();
    // Set back to false rather than to an invalid value, which would remove the property and hide
    // this ancestor from the next search.
    if (body) body->setProperty(kReportKeyActed, false);
  });
  setAction(std::move(action));
}

void _ReportTappable::setAction(std::function<void()> action) {
  _action = std::move(action);
  // The enabled state follows the action: an empty function disables the control, a later real one
  // enables it again, and either overrides an earlier setEnabled call.
  setEnabled(bool(_action));
}

// Starts from the ink as it is now, so a reversal midway does not jump: leaving at 0.5 fades from
// 0.5 to 0, again over the full duration.
void _ReportTappable::_inkTo(double target) {
  _inkAnimation->stop();
  _inkAnimation->setStartValue(_ink);
  _inkAnimation->setEndValue(target);
  _inkAnimation->start();
}

bool _ReportTappable::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
      _hover = e->type() == QEvent::HoverEnter;
      _inkTo(_hover ? 1 : 0);
      break;
    default:
      break;
  }
  // The base class changes the down state while handling the event, so it is noted before and
  // compared after. That covers mouse and keyboard presses without naming their events.
  const bool wasDown = isDown();
  // A click's action may rebuild the step and free this button before the event returns.
  const QPointer<_ReportTappable> alive(this);
  const bool handled = OvFocusButton::event(e);
  if (!alive) return handled;
  // Reached only if the button outlived the event. A press goes to 2; a release returns to 1 while
  // the pointer is still over the control, otherwise to 0.
  if (isDown() != wasDown) _inkTo(isDown() ? 2 : _hover ? 1 : 0);
  return handled;
}

// ---- link, headline, label ----

ReportLinkButton::ReportLinkButton(const QString& label, std::function<void()> action,
                                   QWidget* parent)
    : _ReportTappable(std::move(action), parent) {
  setText(label);
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ReportLinkButton::sizeHint() const {
  // The 12 extra pixels are the 6 on either side that paintEvent leaves free. A 30-pixel label
  // gives 42 and is raised to 48; a 60-pixel one gives 72.
  return {std::max(48, textWidth(sized(OvText::control(), 14), text()) + 12), 48};
}

void ReportLinkButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportHoverTint(p, rect(), 8, ink());
  const OvTextStyle s = sized(OvText::control(), 14);
  p.setFont(s.font());
  p.setPen(isEnabled() ? OvColors::accent400() : OvColors::neutral500());
  p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter, text());
}

ReportHeadline::ReportHeadline(const QString& text, ReportLinkButton* link, QWidget* parent)
    : QWidget(parent), _label(new QLabel(text)), _link(link) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // Plain text keeps Qt from reading angle brackets in the text as markup.
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  ovReportHeadline().applyTo(_label);
  _label->setAccessibleName(text);
  _label->setAccessibleDescription(QStringLiteral("heading"));
  row->addWidget(_label, 1);
  // Adding the link to the row makes it a child of this headline, which then owns it. The label
  // has the stretch, so the link keeps its own width and the text wraps beside it.
  if (_link) row->addWidget(_link, 0, Qt::AlignVCenter);
}

QString ReportHeadline::text() const { return _label->text(); }

ReportLabel::ReportLabel(const QString& text, std::optional<QString> trailing, QWidget* parent)
    : QWidget(parent), _label(new QLabel(text.toUpper())), _trailing(new QLabel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  OvTextStyle s = OvText::sectionLabel();
  s.families = {OvText::kSans};
  s.color = OvColors::neutral400();
  s.letterSpacing = 1.1;
  for (QLabel* l : {_label, _trailing}) {
    l->setTextFormat(Qt::PlainText);
    s.applyTo(l);
  }
  // A long label wraps in a narrow column (the summary panel) rather than widening it.
  _label->setWordWrap(true);
  row->addWidget(_label, 1);
  row->addWidget(_trailing);
  // Called once the label is in the row and has a parent; showing a label without a parent would
  // open it as a window of its own.
  setTrailing(std::move(trailing));
}

void ReportLabel::setTrailing(std::optional<QString> trailing) {
  _trailing->setText(trailing.value_or(QString()));
  // Only a missing value hides the label. An empty string still counts as present and keeps the
  // label, and the row's spacing, in place.
  _trailing->setVisible(trailing.has_value());
}

// Returns the upper-case form made in the constructor, not the text that was passed in.
QString ReportLabel::text() const { return _label->text(); }
QString ReportLabel::trailing() const { return _trailing->text(); }

// ---- card ----

ReportCard::ReportCard(QWidget* child, std::optional<QColor> border, QMargins insets,
                       QWidget* parent)
    : QWidget(parent), _border(border) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(insets);
  if (child) box->addWidget(child);
}

void ReportCard::setBorderColor(std::optional<QColor> border) {
  if (_border == border) return;  // a repaint of the card repaints all it holds
  _border = border;
  update();
}

QColor ReportCard::borderColor() const { return _border.value_or(OvColors::neutral800()); }

void ReportCard::setTint(std::optional<QColor> tint) {
  if (_tint == tint) return;
  _tint = tint;
  update();
}

void ReportCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportBox(p, rect(), OvColors::surface(), borderColor());
  if (_tint) {
    p.setPen(Qt::NoPen);
    p.setBrush(*_tint);
    // Inset by 1 with radius 9, one less than the box's 10, so the tint leaves the border
    // uncovered.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
  }
}

// ---- chip ----

ReportChip::ReportChip(const QString& label, std::optional<QString> sublabel, bool selected,
                       std::function<void()> action, int minHeight, bool check, bool warn,
                       QWidget* parent)
    : _ReportTappable(std::move(action), parent),
      _label(label),
      _sublabel(std::move(sublabel)),
      _selected(selected),
      _minHeight(minHeight),
      _check(check),
      _warn(warn) {
  setCheckable(true);  // announced as selected or not
  setChecked(selected);
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ReportChip::setSelected(bool selected) {
  if (_selected == selected) return;
  // The flag drives the painting and Qt's checked state drives what assistive tools announce, so
  // both change here. A click changes neither, because nextCheckState is overridden to do nothing.
  _selected = selected;
  setChecked(selected);
  update();
}

void ReportChip::setLabel(const QString& label) {
  if (_label == label) return;
  _label = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}

void ReportChip::setWarn(bool warn) {
  if (_warn == warn) return;
  _warn = warn;
  update();
}

// The parts are decided separately. Disabled comes first for fill and label, a warning comes first
// for the border, and the sublabel looks only at the selection. A chip that is disabled, selected
// and warned thus has no fill, a warning border, a grey label and an accent sublabel.
ReportChipLook ReportChip::look() const {
  ReportChipLook l;
  const bool enabled = isEnabled();
  QColor accent = OvColors::accent();
  l.fill = !enabled ? QColor(Qt::transparent)
           : _selected ? ovWithAlpha(accent, 0.16)
                       : OvColors::surface();
  l.border = _warn       ? OvSignificance::warningInk()
             : _selected ? OvColors::accent500()
                         : OvColors::neutral800();
  l.label = !enabled ? OvColors::neutral500() : _selected ? OvColors::accent200() : OvColors::text();
  l.sublabel = _selected ? OvColors::accent300() : OvColors::neutral400();
  return l;
}

namespace {
OvTextStyle chipLabelStyle() { return sized(OvText::control(), 14); }
OvTextStyle chipSubStyle() { return sized(OvText::note(), 14, 1.1); }
}  // namespace

QSize ReportChip::sizeHint() const {
  // Two spare pixels: the advance is rounded, and a label must never be cut.
  int w = textWidth(chipLabelStyle(), _label) + 22 + (_check && _selected ? 19 : 0);
  // The 12 pixels are the 6 above and below that paintEvent insets. A sublabel adds a 3-pixel gap
  // and its line height, rounded up the same way as in the painting.
  int h = QFontMetrics(chipLabelStyle().font()).height() + 12;
  if (_sublabel) {
    w = std::max(w, textWidth(chipSubStyle(), *_sublabel) + 20);
    h += 3 + int(std::ceil(chipSubStyle().lineHeight()));
  }
  return {w, std::max(_minHeight, h)};
}

// A chip may be squeezed to 40 pixels wide, where paintEvent elides the label, but it does not
// give up height.
QSize ReportChip::minimumSizeHint() const { return {40, sizeHint().height()}; }

void ReportChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ReportChipLook l = look();
  ovReportBox(p, rect(), l.fill, l.border);
  ovReportHoverTint(p, rect(), 10, ink());
  const QRect inner = rect().adjusted(10, 6, -10, -6);
  const QFontMetrics lm(chipLabelStyle().font());
  const int subH = _sublabel ? 3 + int(std::ceil(chipSubStyle().lineHeight())) : 0;
  // Label and sublabel are centred as one block, so without a sublabel the label sits in the
  // middle by itself.
  const int top = inner.top() + (inner.height() - lm.height() - subH) / 2;
  const bool tick = _check && _selected;
  const QString label = lm.elidedText(_label, Qt::ElideRight, inner.width() - (tick ? 19 : 0));
  // The tick takes 19 pixels, 13 for the glyph and 6 of gap, and is centred together with the
  // label. With 100 pixels inside and a 50-pixel label, lw is 69, the tick starts 15 pixels in and
  // the label 34.
  const int lw = lm.horizontalAdvance(label) + (tick ? 19 : 0);
  int x = inner.left() + (inner.width() - lw) / 2;
  if (tick) {
    p.setFont(Ph::font(13));
    p.setPen(OvColors::accent300());
    p.drawText(QRect(x, top, 13, lm.height()), Qt::AlignCenter, Ph::glyph(57730));
    x += 19;
  }
  p.setFont(chipLabelStyle().font());
  p.setPen(l.label);
  p.drawText(QRect(x, top, lw, lm.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
  if (_sublabel) {
    p.setFont(chipSubStyle().font());
    p.setPen(l.sublabel);
    p.drawText(QRect(inner.left(), top + lm.height() + 3, inner.width(),
                     int(std::ceil(chipSubStyle().lineHeight()))),
               Qt::AlignCenter, *_sublabel);
  }
}

// ---- grid ----

ReportGridLayout::ReportGridLayout(int columns, int spacing, QWidget* parent)
    : QLayout(parent), _columns(std::max(1, columns)), _spacing(spacing) {
  // The cell arithmetic in this class does not count margins, so they are set to zero.
  setContentsMargins(0, 0, 0, 0);
}

ReportGridLayout::~ReportGridLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

// The layout owns the item from here on: the destructor deletes what is left, and takeAt passes
// ownership to its caller.
void ReportGridLayout::addItem(QLayoutItem* item) { _items.append(item); }
// QLayout expects null past the end, which is how loops over the items stop; value() gives that
// instead of failing.
QLayoutItem* ReportGridLayout::itemAt(int index) const { return _items.value(index); }
QLayoutItem* ReportGridLayout::takeAt(int index) {
  return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int ReportGridLayout::cellWidth(int width) const {
  // Whole pixels only: 320 wide with 3 columns and spacing 8 gives (320 - 16) / 3 = 101, and the
  // leftover pixel stays free at the right. A width smaller than the gaps gives 0, not a negative
  // cell.
  return std::max(0, (width - (_columns - 1) * _spacing) / _columns);
}

// Measuring and placing share this one walk, so the height reported always matches the rows laid
// out. A row is measured in full before it is placed, since its cells all get the tallest one's
// height.
int ReportGridLayout::_layout(const QRect& rect, bool apply) const {
  const int cell = cellWidth(rect.width());
  int y = rect.top();
  for (int row = 0; row * _columns < _items.size(); ++row) {
    int rowHeight = 0;
    for (int c = 0; c < _columns; ++c) {
      const int i = row * _columns + c;
      if (i >= _items.size()) break;
      QLayoutItem* item = _items[i];
      // An empty item, such as a hidden widget, adds no height but still occupies its cell, so its
      // neighbours do not move up.
      if (item->isEmpty()) continue;
      const int h = item->hasHeightForWidth() ? item->heightForWidth(cell)
                                              : item->sizeHint().height();
      rowHeight = std::max({rowHeight, h, item->minimumSize().height()});
    }
    for (int c = 0; apply && c < _columns; ++c) {
      const int i = row * _columns + c;
      if (i >= _items.size()) break;
      _items[i]->setGeometry(QRect(rect.left() + c * (cell + _spacing), y, cell, rowHeight));
    }
    y += rowHeight + _spacing;
  }
  // Takes off the spacing added after the last row. Rows of 40 and 60 with spacing 8 bring y to 48
  // and then 116, so the height is 108.
  return _items.isEmpty() ? 0 : y - _spacing - rect.top();
}

int ReportGridLayout::heightForWidth(int width) const { return _layout({0, 0, width, 0}, false); }

QSize ReportGridLayout::sizeHint() const {
  int w = 0;
  for (QLayoutItem* item : _items) w = std::max(w, item->sizeHint().width());
  // Since cells are equally wide, the widest child sets them all: 90 in 3 columns with spacing 8
  // asks for 286.
  const int width = w * _columns + (_columns - 1) * _spacing;
  return {width, heightForWidth(width)};
}

QSize ReportGridLayout::minimumSize() const {
  int w = 0;
  for (QLayoutItem* item : _items) w = std::max(w, item->minimumSize().width());
  // The height is left at 0 because it depends on the width; heightForWidth supplies the real one.
  return {w * _columns + (_columns - 1) * _spacing, 0};
}

void ReportGridLayout::setGeometry(const QRect& rect) {
  // The base class records the rectangle that geometry() reports; the children are then placed by
  // _layout.
  QLayout::setGeometry(rect);
  _layout(rect, true);
}

ReportGrid::ReportGrid(int columns, int spacing, QWidget* parent)
    : QWidget(parent), _grid(new ReportGridLayout(columns, spacing, this)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ReportGrid::add(QWidget* child) { _grid->addWidget(child); }

// ---- outline button ----

ReportOutlineButton::ReportOutlineButton(const QString& label, std::function<void()> action,
                                         std::optional<char32_t> icon,
                                         std::optional<QColor> color, QWidget* parent)
    : _ReportTappable(std::move(action), parent), _label(label), _icon(icon), _color(color) {
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ReportOutlineButton::setLabel(const QString& label) {
  if (label == _label) return;
  _label = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}

QColor ReportOutlineButton::outlineColor() const { return _color.value_or(OvColors::neutral700()); }

QSize ReportOutlineButton::sizeHint() const {
  // Rounded up: a label a fraction of a pixel wider than its room is elided.
  const double text = QFontMetricsF(sized(OvText::control(), 14).font()).horizontalAdvance(_label);
  // 24 pixels of side padding, plus 24 for an icon: a 16-pixel glyph and an 8-pixel gap.
  // paintEvent subtracts the same amounts before it elides.
  const int w = int(std::ceil(text)) + 24 + (_icon ? 24 : 0);
  return {std::max(48, w), 48};
}

void ReportOutlineButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Set before anything is drawn, so outline, icon and label fade together.
  if (!isEnabled()) p.setOpacity(0.45);
  ovReportBox(p, rect(), Qt::transparent, outlineColor());
  ovReportHoverTint(p, rect(), 10, ink());
  const OvTextStyle s = sized(OvText::control(), 14);
  const QFontMetrics fm(s.font());
  const QString label = fm.elidedText(_label, Qt::ElideRight, width() - 24 - (_icon ? 24 : 0));
  const int w = fm.horizontalAdvance(label) + (_icon ? 24 : 0);
  // Icon and label are centred as a unit: at width 200 with an 80-pixel label and an icon, w is
  // 104, the icon starts at 48 and the label at 72.
  int x = (width() - w) / 2;
  if (_icon) {
    p.setFont(Ph::font(16));
    p.setPen(_color.value_or(OvColors::neutral300()));
    p.drawText(QRect(x, 0, 16, height()), Qt::AlignCenter, Ph::glyph(*_icon));
    x += 24;
  }
  p.setFont(s.font());
  p.setPen(_color.value_or(OvColors::neutral200()));
  p.drawText(QRect(x, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

// ---- big option ----

ReportBigOption::ReportBigOption(char32_t icon, const QString& title, const QString& subtitle,
                                 std::function<void()> action, int minHeight, bool warn,
                                 QWidget* parent)
    : _ReportTappable(std::move(action), parent),
      _icon(icon),
      _title(title),
      _subtitle(subtitle),
      _minHeight(minHeight),
      _warn(warn) {
  setAccessibleName(title);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QColor ReportBigOption::borderColor() const {
  return _warn ? OvSignificance::warningInk() : OvColors::neutral700();
}

namespace {
// The title and subtitle wrapped at `width`, as painted.
std::pair<QRect, QRect> optionTextBoxes(const QString& title, const QString& subtitle, int width) {
  const auto wrapped = [width](const QFont& font, const QString& text) {
    // The 2000 only gives the wrapping enough height to work in; the result is the box the text
    // really needs. Both heightForWidth and paintEvent measure here, so these fonts must stay the
    // ones paintEvent draws with.
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 2000), Qt::TextWordWrap, text);
  };
  return {wrapped(sized(OvText::control(), 16).font(), title),
          wrapped(ovReportHelp().font(), subtitle)};
}
}  // namespace

int ReportBigOption::heightForWidth(int width) const {
  // The text gets what is left after 18 pixels of padding on both sides, the 24-pixel glyph and a
  // 14-pixel gap: 246 of 320. The floor of 40 keeps very narrow widths from wrapping at zero or
  // less.
  const auto [title, sub] = optionTextBoxes(_title, _subtitle, std::max(40, width - 36 - 24 - 14));
  // 24 is the padding above and below, 2 the gap between the texts. A 20-pixel title over a
  // 40-pixel subtitle needs 86, more than the default minimum of 72.
  return std::max(_minHeight, 24 + title.height() + 2 + sub.height());
}

QSize ReportBigOption::sizeHint() const { return {320, heightForWidth(320)}; }
QSize ReportBigOption::minimumSizeHint() const { return {120, _minHeight}; }

void ReportBigOption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  ovReportHoverTint(p, rect(), 12, ink());
  ReportDashedBorder(borderColor(), 12).paint(p, rect());
  const QRect inner = rect().adjusted(18, 12, -18, -12);
  p.setFont(Ph::font(24));
  p.setPen(isEnabled() ? OvColors::accent300() : OvColors::neutral500());
  p.drawText(QRect(inner.left(), inner.top(), 24, inner.height()), Qt::AlignCenter,
             Ph::glyph(_icon));
  const QRect text = inner.adjusted(38, 0, 0, 0);
  const OvTextStyle title = sized(OvText::control(), 16);
  const auto [head, sub] = optionTextBoxes(_title, _subtitle, text.width());
  // When the widget is shorter than its text, the block starts at the top instead of above it, so
  // the title stays visible.
  const int top = text.top() + std::max(0, (text.height() - head.height() - 2 - sub.height()) / 2);
  p.setFont(title.font());
  p.setPen(isEnabled() ? title.color : OvColors::neutral400());
  p.drawText(QRect(text.left(), top, text.width(), head.height()), Qt::TextWordWrap, _title);
  p.setFont(ovReportHelp().font());
  p.setPen(ovReportHelp().color);
  p.drawText(QRect(text.left(), top + head.height() + 2, text.width(), sub.height()),
             Qt::TextWordWrap, _subtitle);
}

// ---- photo ----

ReportPhoto::ReportPhoto(const OvSpotterPhoto& photo, int height, QWidget* parent)
    : QWidget(parent) {
  QImageReader reader(photo.path);
  // Applies the orientation stored in the file, so a picture taken sideways is shown upright.
  reader.setAutoTransform(true);
  _image = reader.read();  // null when missing or undecodable: the glyph stands in
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReportPhoto::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 12, 12);
  p.setClipPath(clip);
  p.fillRect(rect(), OvColors::well());
  if (_image.isNull()) {
    p.setFont(Ph::font(24));
    p.setPen(OvColors::neutral500());
    p.drawText(rect(), Qt::AlignCenter, Ph::glyph(59446));
    return;
  }
  // Cover: fill the box, cut what sticks out.
  const QSizeF scaled = QSizeF(_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
  // The offsets are zero or negative, which centres the overhang. A 400 by 300 picture in a 300 by
  // 100 box scales to 300 by 225 and starts at -62.5, and the clip cuts both ends.
  const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                      scaled.width(), scaled.height());
  p.drawImage(target, _image);
}

// ---- report actions ----

QCoro::Task<void> locateForReport(QWidget* view, OvReportWizard* wizard) {
  OvSpotterSession* found = view ? OvSpotterScope::maybeOf(view) : nullptr;
  if (!found || !wizard || wizard->mode() == OvReportMode::relay) co_return;
  QPointer<OvSpotterSession> hub(found);
  QPointer<QWidget> alive(view);
  try {
    auto locating = wizard->locate([hub]() -> QCoro::Task<OvSpotterFix> {
      // The wizard decides when to call this, and the session may be gone by then; an empty fix is
      // returned in that case.
      if (!hub) co_return OvSpotterFix{};
      auto fixing = hub->fix();
      co_return co_await fixing;
    });
    co_await locating;
  } catch (const std::exception& e) {
    // A failure ends here as a debug message, so a caller awaiting this task is not told that
    // locating failed.
    qCDebug(lcOvReportKit).noquote()
        << QStringLiteral("report locate failed: ") + QString::fromUtf8(e.what());
  }
  if (!alive) co_return;
}

QCoro::Task<void> attachSentPhoto(QWidget* view, OvReportWizard* wizard) {
  OvSpotterSession* found = view ? OvSpotterScope::maybeOf(view) : nullptr;
  if (!found || !wizard) co_return;
  // The view and the wizard can both be destroyed while the user is choosing, so they are held
  // weakly and checked after the wait.
  QPointer<QWidget> alive(view);
  QPointer<OvReportWizard> target(wizard);
  auto picking = found->pickSent();
  const std::optional<OvSpotterPhoto> photo = co_await picking;
  // No photo means nothing was picked; the report then keeps the photo it had, if any.
  if (!alive || !target || !photo) co_return;
  target->setPhoto(*photo);
}

QCoro::Task<void> openReportCamera(QWidget* view, OvReportWizard* wizard, bool /*storm*/) {
  auto attaching = attachSentPhoto(view, wizard);
  // Awaited rather than just started, so this task ends only when the pick is over. Null arguments
  // are handled in attachSentPhoto.
  co_await attaching;
}
