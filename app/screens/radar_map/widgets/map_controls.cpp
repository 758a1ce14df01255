/*
 * Draws and drives press-and-tap controls whose content shrinks while held. Mouse events set a
 * pressed flag, the flag starts an animation, and each animated value triggers a repaint at the
 * new scale. Painting then runs down the class chain: the base scales the painter, the surface
 * draws its box in the colours chosen by the active state, and the icon button puts its glyph on
 * top.
 */
#include "screens/radar_map/widgets/map_controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "theme/colors.h"
#include "theme/icons.h"

OvControlColors OvControlColors::on() {
  return {OvColors::controlFillOn(), OvColors::accent600(), OvColors::accent200()};
}

OvControlColors OvControlColors::off() {
  QColor fill = OvColors::surface();
  fill.setAlphaF(0.94);
  return {fill, OvColors::neutral800(), OvColors::neutral500()};
}

OvControlColors OvControlColors::of(std::optional<bool> active) {
  return active.value_or(false) ? on() : off();
}

_Pressable::_Pressable(std::function<void()> onTap, const QString& label, QWidget* parent)
    : OvSpaceTap<QWidget>(parent), _onTap(std::move(onTap)), _animation(new QVariantAnimation(this)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setLabel(label);
  _animation->setDuration(kScaleMs);
  connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _scale = v.toDouble();
    update();
  });
}

void _Pressable::setLabel(const QString& label) {
  _label = label;
  setToolTip(label);
  setAccessibleName(label);
}

// The animation starts from the current scale, so a change midway does not jump: released at 0.98,
// it runs from 0.98 to 1.0. The flag must be set before targetScale() reads it.
void _Pressable::setPressed(bool pressed) {
  if (pressed == _pressed) return;
  _pressed = pressed;
  _animation->stop();
  _animation->setStartValue(_scale);
  _animation->setEndValue(targetScale());
  _animation->start();
}

// Accepting every button keeps the event from passing on to the parent widget, though only the
// left one starts a press.
void _Pressable::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) setPressed(true);
  e->accept();
}

// Moving back inside does not restore a cancelled press; that takes a new press event.
void _Pressable::mouseMoveEvent(QMouseEvent* e) {
  // Dragged off: the press is cancelled and will not tap.
  if (_pressed && !rect().contains(e->position().toPoint())) setPressed(false);
  e->accept();
}

void _Pressable::mouseReleaseEvent(QMouseEvent* e) {
  // Read before setPressed(false) clears the flag.
  const bool tap = _pressed && e->button() == Qt::LeftButton &&
                   rect().contains(e->position().toPoint());
  setPressed(false);
  e->accept();
  if (tap && _onTap) _onTap();
}

void _Pressable::tap() {
  // The action may rebuild what holds this control: call a copy.
  if (const std::function<void()> tap = _onTap) tap();
}

void _Pressable::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  if (_scale != 1.0) {
    p.translate(box.center());
    p.scale(_scale, _scale);
    p.translate(-box.center());
  }
  paintContent(p, box);
}

OvControlSurface::OvControlSurface(std::function<void()> onTap, const QString& label,
                                   std::optional<bool> active, QWidget* parent)
    : _Pressable(std::move(onTap), label, parent), _active(active) {
  setAccessibleDescription(QString());
}

// None and false count as different here: they share box colours, but iconColor() tells them
// apart.
void OvControlSurface::setActive(std::optional<bool> active) {
  if (active == _active) return;
  _active = active;
  update();
}

// The off fill is translucent, so it is blended with the background before the ring's ink is
// picked against it.
QColor OvControlSurface::focusRingInk() const {
  const OvControlColors c = colors();
  return ovFocusRingInk(ovAlphaBlend(c.fill, OvColors::bg()), c.foreground);
}

void OvControlSurface::paintContent(QPainter& p, const QRectF& box) {
  const OvControlColors c = colors();
  // Half a pixel in, the 1 px pen covers whole pixels: on a 36 px box the left edge runs at 0.5
  // and fills 0 to 1.
  const QRectF r = box.adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(c.border, 1));
  p.setBrush(c.fill);
  p.drawRoundedRect(r, 8, 8);
  paintChild(p, box);
}

OvIconButton::OvIconButton(char32_t icon, std::function<void()> onTap, const QString& label,
                           std::optional<bool> active, double size, double iconSize,
                           QWidget* parent)
    : OvControlSurface(std::move(onTap), label, active, parent),
      _icon(icon),
      _iconSize(iconSize) {
  // Rounds to whole pixels, so 35.5 gives 36.
  const int edge = int(std::lround(size));
  setFixedSize(edge, edge);
}

QColor OvIconButton::iconColor() const {
  return active().has_value() ? colors().foreground : OvColors::neutral200();
}

void OvIconButton::paintChild(QPainter& p, const QRectF& box) {
  p.setFont(Ph::font(_iconSize));
  p.setPen(iconColor());
  p.drawText(box, Qt::AlignCenter, Ph::glyph(_icon));
}
