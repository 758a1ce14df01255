#pragma once
// The toolkit's own controls that the app styles flat with a style sheet (which takes away the
// toolkit's focus frame): push and tool buttons, the slider and the spin field, carrying the one
// focus ring of focus_ring.h. Use these wherever such a control is made; never a `:focus` style
// rule for a ring, which would also show after a click.
//
// The ring follows the control's rectangle with the corner radius its style sheet gives the
// outline (setFocusRingRadius). A control with a coloured fill under the ring (an accent or
// alert-coloured button) names the fill and its text colour (setFocusRingFill), so the ring
// takes the ring rule's ink for that fill. The buttons and the slider draw no focus frame of the
// toolkit's own: the ring is the one mark of the focus. The spin field keeps its focus border, as
// every text field does.

#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOption>
#include <QToolButton>
#include <optional>

#include "widgets/focus_ring.h"

// The ring's ink on a strong fill (an alert colour, a light accent on a dark surface) of a
// control on `surface`: the first of accent400, `onFill` and the palette's text colour that
// stands at least 3:1 from the fill and from the surface, so the ring is seen against both; else
// the shade of the accent that stands furthest from the nearer of the two.
QColor ovFocusRingInk(const QColor& fill, const QColor& onFill, const QColor& surface);

template <class Base>
class OvFlatRinged : public OvFocusRinged<Base> {
 public:
  using OvFocusRinged<Base>::OvFocusRinged;

  // The corner radius of the outline the style sheet draws (0: square).
  void setFocusRingRadius(double radius) {
    _radius = radius;
    this->update();
  }
  // The opaque fill under the ring and the text colour on it; cleared for a plain control.
  void setFocusRingFill(const QColor& fill, const QColor& onFill) {
    _fill = fill;
    _onFill = onFill;
    this->update();
  }
  // A strong fill (an alert colour): the ring stands apart from the fill and from `surface`, what
  // lies around the control.
  void setFocusRingFill(const QColor& fill, const QColor& onFill, const QColor& surface) {
    _surface = surface;
    setFocusRingFill(fill, onFill);
  }
  void clearFocusRingFill() {
    _fill.reset();
    _surface.reset();
    this->update();
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(this->rect()), _radius}; }
  QColor focusRingInk() const override {
    if (_fill && _surface) return ovFocusRingInk(*_fill, _onFill, *_surface);
    return _fill ? ovFocusRingInk(*_fill, _onFill) : ovFocusRingInk();
  }

 private:
  double _radius = 0;
  std::optional<QColor> _fill;
  std::optional<QColor> _surface;
  QColor _onFill;
};

// A flat control that draws no focus frame of the toolkit's own: its style option loses the
// focus state (the ring marks it).
template <class Base, class Option>
class OvFramelessRinged : public OvFlatRinged<Base> {
 public:
  using OvFlatRinged<Base>::OvFlatRinged;

 protected:
  void initStyleOption(Option* option) const override {
    Base::initStyleOption(option);
    option->state &= ~QStyle::State_HasFocus;
  }
};

class OvFocusPushButton : public OvFramelessRinged<QPushButton, QStyleOptionButton> {
 public:
  using OvFramelessRinged<QPushButton, QStyleOptionButton>::OvFramelessRinged;
};

class OvFocusToolButton : public OvFramelessRinged<QToolButton, QStyleOptionToolButton> {
 public:
  using OvFramelessRinged<QToolButton, QStyleOptionToolButton>::OvFramelessRinged;
};

class OvFocusSlider : public OvFramelessRinged<QSlider, QStyleOptionSlider> {
 public:
  using OvFramelessRinged<QSlider, QStyleOptionSlider>::OvFramelessRinged;
};

// Keeps its focus border, as every text field does.
class OvFocusSpinBox : public OvFlatRinged<QSpinBox> {
 public:
  using OvFlatRinged<QSpinBox>::OvFlatRinged;
};
