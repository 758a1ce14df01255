/*
 * Draws an open arc whose angle comes from a looping animation that runs only between the show and
 * hide events, each animation step asking for a repaint.
 */
#include "widgets/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

OvSpinner::OvSpinner(int side, double stroke, std::function<QColor()> ink, QWidget* parent)
    : QWidget(parent), _turn(new QVariantAnimation(this)), _stroke(stroke), _ink(std::move(ink)) {
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _turn->setStartValue(0.0);
  _turn->setEndValue(360.0);
  _turn->setDuration(900);
  _turn->setLoopCount(-1);
  connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void OvSpinner::showEvent(QShowEvent*) { _turn->start(); }
void OvSpinner::hideEvent(QHideEvent*) { _turn->stop(); }

void OvSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(_ink(), _stroke, Qt::SolidLine, Qt::RoundCap));
  // Half the pen lies outside the arc's path, so the inset keeps the stroke inside the widget: a
  // stroke of 2 gives 2.25.
  const double inset = _stroke / 2 + 1.25;
  // Qt measures arc angles in sixteenths of a degree, counterclockwise, so the minus turns the arc
  // clockwise.
  const int start = int(-_turn->currentValue().toDouble() * 16);
  p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), start, 270 * 16);
}
