#pragma once
// Box shadow presets, coloured by the palette in force.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

struct OvBoxShadow {
  QColor color;
  QPointF offset;
  double blurRadius = 0;
  double spreadRadius = 0;
};

class OvShadow {
 public:
  static QList<OvBoxShadow> md();
  static QList<OvBoxShadow> lg();
  static QList<OvBoxShadow> sheet();
};

// Paints `shadows` for a rounded box `rect` (drawn before the box itself).
void ovPaintShadows(QPainter& p, const QRectF& rect, double radius,
                    const QList<OvBoxShadow>& shadows);
