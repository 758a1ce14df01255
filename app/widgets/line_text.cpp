#include "widgets/line_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "theme/theme_host.h"

OvLineText::OvLineText(OvTextStyle style, const QString& text, Qt::Alignment align, QWidget* parent)
    : QWidget(parent), _style(std::move(style)), _text(text), _align(align) {
  _style.tone = _style.heldTone();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OvLineText::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  updateGeometry();
  update();
}

void OvLineText::setStyle(const OvTextStyle& style) {
  // Syncs set the same style again and again; a new geometry each time costs a relayout.
  if (style == _style) return;
  // Only a new size or face needs a new geometry; a colour needs a repaint.
  OvTextStyle shape = style;
  shape.color = _style.color;
  shape.tone = _style.tone;
  const bool reshaped = !(shape == _style);
  _style = style;
  _style.tone = style.heldTone();
  if (reshaped) updateGeometry();
  update();
}

void OvLineText::setColor(const QColor& color) { setStyle(_style.withColor(color)); }

void OvLineText::setColor(const OvTone& color) { setStyle(_style.withColor(color)); }

bool OvLineText::event(QEvent* e) {
  // A token colour is taken again from the new palette.
  if (e->type() == OvThemeEvent::type()) setStyle(_style.retoned());
  return QWidget::event(e);
}

QString OvLineText::shown() const {
  return QFontMetricsF(_style.font()).elidedText(_text, Qt::ElideRight, width());
}

QSize OvLineText::sizeHint() const {
  const QFontMetricsF fm(_style.font());
  return {int(std::ceil(fm.horizontalAdvance(_text))) + 1,
          int(std::ceil(std::max(_style.lineHeight(), fm.height())))};
}

QSize OvLineText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void OvLineText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(_style.font());
  p.setPen(_style.color);
  p.drawText(rect(), int(_align | Qt::TextSingleLine), shown());
}
