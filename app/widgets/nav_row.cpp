/*
 * Paints a navigation row by hand in two geometries, one for the rail and one for the drawer, and
 * measures and draws the pill that carries its badge. Setters store state and ask for a repaint;
 * paintEvent then derives every position and colour from that state, so nothing is cached between
 * paints. Label and badge also feed the accessible name, which has to be rebuilt whenever either
 * changes.
 */
#include "widgets/nav_row.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/text_styles.h"

namespace {
QFont labelFont() {
  OvTextStyle s = OvText::control();
  s.size = 14;
  return s.font();
}
QFont badgeFont() {
  OvMonoArgs a;
  a.letterSpacing = 0;
  a.size = 11;
  a.weight = 600;
  return OvText::mono(a).font();
}
}  // namespace

QSizeF ovBadgeSize(const QString& text) {
  const QFontMetricsF fm(badgeFont());
  // Six pixels of padding on each side, but never narrower than the height, so a short count stays
  // a circle: an advance of 5 gives 17, raised to 18, while 20 gives 32.
  return {qMax(18.0, fm.horizontalAdvance(text) + 12), 18};
}

void ovPaintBadge(QPainter& p, const QRectF& box, const QString& text) {
  // Pen, brush and font are put back for the caller; the caller's opacity still applies, which
  // lets the badge fade together with the label.
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(OvSignificance::warningInk());
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  p.setPen(QColor(Qt::white));
  p.setFont(badgeFont());
  p.drawText(box, Qt::AlignCenter, text);
  p.restore();
}

OvNavRow::OvNavRow(Look look, char32_t icon, const QString& label, QWidget* parent)
    : OvFocusButton(parent),
      _look(look),
      _icon(icon),
      _label(label),
      _height(look == Look::rail ? 42 : 44),
      _iconSize(look == Look::rail ? 19 : 20) {
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab only: a mouse click does not move the focus here.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(_height);
  updateAccessibleName();
}

void OvNavRow::setLabel(const QString& label) {
  if (label == _label) return;
  _label = label;
  updateAccessibleName();
  update();
}

void OvNavRow::setBadge(std::optional<QString> badge) {
  if (badge == _badge) return;
  _badge = std::move(badge);
  updateAccessibleName();
  update();
}

void OvNavRow::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  // Carried to assistive technology as the checked state of the button.
  setCheckable(selected);
  // Has to follow setCheckable, since Qt ignores setChecked on a button that is not checkable.
  setChecked(selected);
  update();
}

void OvNavRow::setLabelOpacity(double opacity) {
  _labelOpacity = opacity;
  update();
}

void OvNavRow::setRowHeight(int height) {
  _height = height;
  setFixedHeight(height);
}

QSize OvNavRow::sizeHint() const { return {_look == Look::rail ? 208 : 286, _height}; }

void OvNavRow::updateAccessibleName() {
  setAccessibleName(_badge ? _label + ", " + *_badge : _label);
}

void OvNavRow::enterEvent(QEnterEvent* e) {
  _hover = true;
  update();
  OvFocusButton::enterEvent(e);
}

void OvNavRow::leaveEvent(QEvent* e) {
  _hover = false;
  update();
  OvFocusButton::leaveEvent(e);
}

// The collapsed rail clips its rows, laid out at the expanded width: the ring follows the part
// that shows, short of the rail's one-pixel right edge, which lies over its rows.
OvRingShape OvNavRow::focusRingShape() const {
  QRectF shown = QRectF(rect()).intersected(QRectF(visibleRegion().boundingRect()));
  // A row with no visible part would give an empty ring, so the whole row stands in.
  if (shown.isEmpty()) shown = rect();
  if (_look == Look::rail) shown.setRight(shown.right() - 1);
  return {shown, 0};
}

void OvNavRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF r = rect();
  if (_selected) {
    p.fillRect(r, _look == Look::rail ? OvColors::accentRow() : OvColors::accentRowSoft());
    p.fillRect(QRectF(0, 0, 2, r.height()), OvColors::accent());
  }
  // Laid over the selection fill, so a selected row still shows hover.
  if (_hover) p.fillRect(r, ovWithAlpha(OvColors::text(), 0.06));

  const QColor iconColour =
      _iconColour ? *_iconColour : (_selected ? OvColors::accent200() : OvColors::neutral400());
  const QColor labelColour = _selected             ? OvColors::accent200()
                             : _look == Look::rail ? OvColors::neutral400()
                                                   : OvColors::neutral300();
  const double iconCentre = _look == Look::rail ? _iconCentre : 20 + _iconSize / 2.0;
  const QRectF iconBox(iconCentre - _iconSize / 2.0, (r.height() - _iconSize) / 2.0, _iconSize,
                       _iconSize);
  p.setFont(Ph::font(_iconSize));
  p.setPen(iconColour);
  p.drawText(iconBox, Qt::AlignCenter, Ph::glyph(_icon));

  // The icon is already painted at full strength; only label and badge fade.
  if (_labelOpacity <= 0) return;
  p.setOpacity(_labelOpacity);
  const double labelX = _look == Look::rail ? 2.0 * _iconCentre - 8 : iconBox.right() + 14;
  const QFont font = labelFont();
  const QFontMetricsF fm(font);
  double right = r.width() - 12;
  QSizeF badgeSize;
  if (_badge) {
    badgeSize = ovBadgeSize(*_badge);
    // Room for the badge is taken from the label. In a 208-wide rail row with the icon centre at
    // 29, the label starts at 50; an 18-wide badge lowers the limit from 196 to 170, leaving the
    // label at most 120.
    right -= badgeSize.width() + 8;
  }
  const double labelWidth = qMax(0.0, qMin(fm.horizontalAdvance(_label), right - labelX));
  p.setFont(font);
  p.setPen(labelColour);
  // A label that is too long is cut here, without an ellipsis; the text rectangle below is
  // deliberately wider.
  p.setClipRect(QRectF(labelX, 0, labelWidth, r.height()));
  p.drawText(QRectF(labelX, 0, right - labelX + 200, r.height()),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, _label);
  // The badge lies to the right of the label's clip and would vanish if it stayed on.
  p.setClipping(false);
  if (_badge) {
    const QRectF box(labelX + labelWidth + 8, (r.height() - badgeSize.height()) / 2.0,
                     badgeSize.width(), badgeSize.height());
    ovPaintBadge(p, box, *_badge);
  }
}
