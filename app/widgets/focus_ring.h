#pragma once
// The keyboard focus as the user sees it: one ring, 2 px in accent400 on the band 1 px inside
// a control's own outline, shown only while the focus came from the keyboard (Tab, Backtab or
// a shortcut). A click, the window's activation or code moving the focus shows none until the
// next Tab. Every self-painted control that takes focus derives from OvFocusRinged.

#include <QAbstractButton>
#include <QEvent>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;

// The outline a ring follows: a box and its corner radius (half its height for a pill or a
// circle).
struct OvRingShape {
  QRectF box;
  double radius = 0;
};

// Whether focus that arrives now for `reason` is the keyboard's: a shortcut, or Tab and Backtab
// while the user's latest input was that key. (The toolkit also moves the focus "by Tab" when
// the focused widget is hidden, after whatever input hid it.)
bool ovKeyboardFocusReason(Qt::FocusReason reason);

// Strokes the ring on the band 1 px inside `shape`.
void ovPaintFocusRing(QPainter& p, const OvRingShape& shape);
// The same over what `w` has painted (inside its paint event).
void ovPaintFocusRing(QWidget* w, const OvRingShape& shape);

// Follows one widget's focus events: whether its focus came from the keyboard.
class OvFocusRingState {
 public:
  OvFocusRingState();
  // Takes note of a focus event of `w` and repaints it when the ring comes or goes.
  void track(QWidget* w, const QEvent* e);
  bool shown(const QWidget* w) const { return _keyboard && w->hasFocus(); }

 private:
  bool _keyboard = false;
};

// `Base` with the ring painted over what the widget paints, whenever its focus came from the
// keyboard. A widget gives its outline through focusRingShape().
template <class Base>
class OvFocusRinged : public Base {
 public:
  using Base::Base;
  // Whether the ring shows now.
  bool keyboardFocus() const { return _ring.shown(this); }

 protected:
  // By default the whole widget, square.
  virtual OvRingShape focusRingShape() const { return {QRectF(this->rect()), 0}; }

  bool event(QEvent* e) override {
    _ring.track(this, e);
    // What the widget does with an event (a tap's action) may free it.
    const QPointer<QWidget> alive(this);
    const bool handled = Base::event(e);
    if (alive && e->type() == QEvent::Paint && keyboardFocus())
      ovPaintFocusRing(this, focusRingShape());
    return handled;
  }

 private:
  OvFocusRingState _ring;
};

using OvFocusButton = OvFocusRinged<QAbstractButton>;
