/*
 * Builds the shadow presets from the current palette and paints shadows as stacks of translucent
 * rounded boxes. The presets read the palette on each call, so a list kept across a theme change
 * holds the old colour.
 */
#include "theme/shadow.h"

#include <QPainter>
#include <QPainterPath>

#include "theme/colors.h"

namespace {
QList<OvBoxShadow> one(QPointF offset, double blur, double opacity) {
  return {OvBoxShadow{ovWithAlpha(OvColors::current().shadow, opacity), offset, blur, 0}};
}
}  // namespace

QList<OvBoxShadow> OvShadow::md() { return one({0, 6}, 18, OvColors::current().shadowOpacity); }
QList<OvBoxShadow> OvShadow::lg() {
  return one({0, 16}, 40, OvColors::current().shadowOpacityStrong);
}
QList<OvBoxShadow> OvShadow::sheet() {
  // The negative offset throws the shadow upwards, above the sheet's top edge.
  return one({0, -12}, 32, 0.8 * OvColors::current().shadowOpacity);
}

void ovPaintShadows(QPainter& p, const QRectF& rect, double radius,
                    const QList<OvBoxShadow>& shadows) {
  // A cheap blur: concentric rounded boxes whose alphas add up to the shadow's.
  p.save();
  p.setPen(Qt::NoPen);
  for (const auto& s : shadows) {
    const QRectF base = rect.translated(s.offset).adjusted(-s.spreadRadius, -s.spreadRadius,
                                                           s.spreadRadius, s.spreadRadius);
    // A blur of 18 gives 9 boxes growing by 9 down to 1 pixels; a blur of 40 is capped at 16
    // boxes, growing by 20 down to 1.25. A blur of 0 still draws one sharp box.
    const int steps = qBound(1, static_cast<int>(s.blurRadius / 2), 16);
    const double sigma = s.blurRadius / 2;
    QColor c = s.color;
    const double alphaPerStep = c.alphaF() / steps;
    for (int i = steps; i >= 1; --i) {
      const double grow = sigma * i / steps;
      c.setAlphaF(alphaPerStep);
      p.setBrush(c);
      p.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
  }
  p.restore();
}
