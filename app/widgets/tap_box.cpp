/*
 * The base button turns a click into the stored action and offers two painting helpers, a hover
 * tint and a toggle frame. The outlined and the square button draw their own border, call the
 * hover helper over it, and put the label or icon on top. Colours are asked for during painting,
 * so a repaint is enough to pick up a new palette.
 */
#include "widgets/tap_box.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"

OvTapBox::OvTapBox(std::function<void()> onTap, QWidget* parent)
    : OvFocusButton(parent), _onTap(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // Focus comes by Tab only, so a mouse click does not move it here.
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onTap) {
      // The action may delete this button (a rebuild); keep a copy for the call.
      const std::function<void()> fn = _onTap;
      fn();
    }
  });
}

void OvTapBox::paintHover(QPainter& p, const QRectF& rect, double radius, double alpha) const {
  // The pressed state counts too, so the tint also shows while the button is held down from the
  // keyboard with the pointer elsewhere.
  if (!underMouse() && !isDown()) return;
  p.setPen(Qt::NoPen);
  p.setBrush(ovWithAlpha(OvColors::text(), alpha));
  p.drawRoundedRect(rect, radius, radius);
}

void OvTapBox::paintToggleFrame(QPainter& p, bool on, double radius) const {
  // The half-pixel inset centres the one-pixel line within the outermost pixels, so it is neither
  // cut nor blurred along the straight sides.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(on ? OvColors::accent600() : OvColors::neutral800(), 1));
  p.setBrush(on ? ovWithAlpha(OvColors::accent(), 0.18) : QColor(Qt::transparent));
  p.drawRoundedRect(box, radius, radius);
  paintHover(p, box, radius);
}

OvOutlinedButton::OvOutlinedButton(const QString& label, int height, std::function<void()> onTap)
    : OvTapBox(std::move(onTap)), _label(label), _height(height) {
  // The label is only painted, never set as the button's text, so assistive technology needs it
  // given here.
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OvOutlinedButton::sizeHint() const {
  // Must measure with the font used in paintEvent. The 32 leaves 16 on each side of the centred
  // label: a width of 61.3 gives 62 + 32 = 94.
  const QFontMetricsF fm(OvText::control().font());
  return {int(std::ceil(fm.horizontalAdvance(_label))) + 32, _height};
}

void OvOutlinedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::accent600(), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  // One pixel in and a radius one smaller, so the tint fits inside the border.
  paintHover(p, QRectF(rect()).adjusted(1, 1, -1, -1), 7);
  p.setFont(OvText::control().font());
  p.setPen(OvColors::accent200());
  p.drawText(rect(), Qt::AlignCenter, _label);
}

OvSquareButton::OvSquareButton(char32_t icon, const QString& tooltip, int side,
                               std::function<void()> onTap, QColor ink)
    : OvTapBox(std::move(onTap)), _icon(icon), _ink(ink) {
  setFixedSize(side, side);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
}

void OvSquareButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  paintHover(p, QRectF(rect()).adjusted(1, 1, -1, -1), 7);
  p.setFont(Ph::font(16));
  // An ink left at its default is invalid and means the neutral colour, looked up at each paint.
  p.setPen(_ink.isValid() ? _ink : OvColors::neutral400());
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(_icon));
}
