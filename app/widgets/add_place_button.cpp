/*
 * Draws the button that opens the way to adding a place, in a labelled and a square form. The
 * shared base holds the full flag, its message, the tap callback and a fill colour that fades
 * between states. The subclasses supply the target fill and refresh the texts. setFull is the one
 * entry for a state change: it stores the state, refreshes, then fades.
 */
#include "widgets/add_place_button.h"

#include <QPainter>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"

// No fill is chosen here, because a base constructor cannot reach the subclass overrides. Each
// subclass constructor calls setFull for that.
OvAddPlaceBase::OvAddPlaceBase(std::function<void()> onTap, bool full,
                               std::optional<QString> fullMessage, QWidget* parent)
    : OvFocusButton(parent),
      _fullMessage(std::move(fullMessage)),
      _onTap(std::move(onTap)),
      _full(full) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  _fillAnim.setDuration(200);
  connect(&_fillAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _fill = v.value<QColor>();
    update();
  });
  // The tap is reported even when the list is full; the full state changes looks and tooltip, not
  // whether the button works.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onTap) _onTap();
  });
}

void OvAddPlaceBase::setFull(bool full, std::optional<QString> fullMessage) {
  _full = full;
  _fullMessage = std::move(fullMessage);
  refresh();
  animateFill();
}

void OvAddPlaceBase::animateFill() {
  const QColor target = targetFill();
  // The first fill, and any change while hidden, is set at once, so the button does not appear in
  // the middle of a fade.
  if (!_fill.isValid() || !isVisible()) {
    _fill = target;
    update();
    return;
  }
  if (target == _fill) return;
  _fillAnim.stop();
  // Starts from the colour on screen, so a change that comes during a fade does not jump.
  _fillAnim.setStartValue(_fill);
  _fillAnim.setEndValue(target);
  _fillAnim.start();
}

bool OvAddPlaceBase::event(QEvent* e) {
  if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
    _hover = e->type() == QEvent::HoverEnter;
    update();
  } else if (e->type() == OvThemeEvent::type()) {
    // A running fade would go on towards the old theme's colour, so it is stopped and the new fill
    // set directly.
    _fillAnim.stop();
    _fill = targetFill();
    refresh();
  }
  return OvFocusButton::event(e);
}

// --- compact ---

OvAddPlaceButton::OvAddPlaceButton(std::function<void()> onTap, bool full,
                                   std::optional<QString> fullMessage, QWidget* parent)
    : OvAddPlaceBase(std::move(onTap), full, std::move(fullMessage), parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refresh();
  setFull(full, _fullMessage);
}

QString OvAddPlaceButton::label() const {
  return full() ? QStringLiteral("List full") : QStringLiteral("Add a place");
}

QColor OvAddPlaceButton::targetFill() const {
  return full() ? QColor(Qt::transparent) : OvColors::accentRow();
}

void OvAddPlaceButton::refresh() {
  setToolTip(full() ? _fullMessage.value_or(QString()) : QString());
  setAccessibleName(label());
  // The two labels differ in width, so the fixed width follows the text on each change.
  setFixedWidth(sizeHint().width());
  update();
}

QSize OvAddPlaceButton::sizeHint() const {
  const QFontMetricsF fm(OvText::control().font());
  // Left padding, icon, gap, text, right padding: 70.3 px of text gives 115.3, rounded up to 116.
  // paintEvent uses the same numbers, and its 33 is 12 + 14 + 7.
  return {qCeil(12 + 14 + 7 + fm.horizontalAdvance(label()) + 12), kHeight};
}

void OvAddPlaceButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(full() ? OvColors::neutral800() : OvColors::accent600(), 1));
  p.setBrush(fill());
  p.drawRoundedRect(r, 8, 8);
  if (hovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(ovWithAlpha(OvColors::text(), 0.06));
    p.drawRoundedRect(r, 8, 8);
  }
  const QColor ink = full() ? OvColors::neutral400() : OvColors::accent200();
  p.setPen(ink);
  p.setFont(Ph::font(14));
  p.drawText(QRectF(12, 0, 14, height()), Qt::AlignCenter, Ph::glyph(kAddIcon));
  p.setFont(OvText::control().font());
  p.drawText(QRectF(12 + 14 + 7, 0, width() - 33, height()), Qt::AlignLeft | Qt::AlignVCenter,
             label());
}

// --- square ---

OvAddPlaceSquareButton::OvAddPlaceSquareButton(std::function<void()> onTap, bool full,
                                               std::optional<QString> fullMessage, int size,
                                               QWidget* parent)
    : OvAddPlaceBase(std::move(onTap), full, std::move(fullMessage), parent), _size(size) {
  setFixedSize(size, size);
  setAccessibleName("Add a place");
  setFull(full, _fullMessage);
}

// The same in both states, so only the tooltip tells that the list is full.
QColor OvAddPlaceSquareButton::targetFill() const { return OvColors::accentRow(); }

void OvAddPlaceSquareButton::refresh() {
  setToolTip(full() ? _fullMessage.value_or(QString()) : QStringLiteral("Add a place"));
  update();
}

void OvAddPlaceSquareButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(OvColors::accent600(), 1));
  p.setBrush(fill());
  p.drawRoundedRect(r, 8, 8);
  if (hovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(ovWithAlpha(OvColors::text(), 0.06));
    p.drawRoundedRect(r, 8, 8);
  }
  p.setPen(OvColors::accent200());
  p.setFont(Ph::font(15));
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(kAddIcon));
}
