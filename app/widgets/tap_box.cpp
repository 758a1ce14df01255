#include "widgets/tap_box.h"

#include <QPainter>

#include "theme/colors.h"

OvTapBox::OvTapBox(std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), _onTap(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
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
  if (!underMouse() && !isDown()) return;
  p.setPen(Qt::NoPen);
  p.setBrush(ovWithAlpha(OvColors::text(), alpha));
  p.drawRoundedRect(rect, radius, radius);
}
