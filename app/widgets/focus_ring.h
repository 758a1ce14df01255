#pragma once
// The keyboard focus as the user sees it: one ring, 2 px in accent400 on the band 1 px inside
// a control's own outline, shown only while the focus came from the keyboard (Tab, Backtab or
// a shortcut). A click, the window's activation or code moving the focus shows none until the
// next Tab. Every self-painted control that takes focus derives from OvFocusRinged.
//
// On an accent or selected fill, accent400 may not stand out: where it differs from the fill
// by less than 3:1, the ring takes the fill's own text colour instead (ovFocusRingInk), 1 px
// further in, so a line of the fill stays around it. A control on such a fill says so through
// focusRingInk().

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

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
// Whether the user's latest input was a key press (rather than a pointer's press or a wheel).
bool ovLastInputWasKey();

// The contrast ratio of two colours (1 … 21) from their relative luminance; alpha is ignored.
double ovContrastRatio(const QColor& a, const QColor& b);

// The ring's ink on a plain surface: the palette's accent400.
QColor ovFocusRingInk();
// The ring's ink on `fill`: accent400 where it differs from the fill by at least 3:1, else
// `onFill`, the text colour the control draws on that fill. `fill` is the opaque colour under
// the ring (a translucent fill blended over what it covers).
QColor ovFocusRingInk(const QColor& fill, const QColor& onFill);

// Whether rings are painted at all (on by default): a picture of the window taken with them off
// tells a ring from what lies under it.
void ovSetFocusRingsPainted(bool painted);

// Strokes the ring on the band 1 px inside `shape`, in `ink` (by default accent400; another ink,
// the fill's text colour, 1 px further in).
void ovPaintFocusRing(QPainter& p, const OvRingShape& shape);
void ovPaintFocusRing(QPainter& p, const OvRingShape& shape, const QColor& ink);
// The same over what `w` has painted (inside its paint event).
void ovPaintFocusRing(QWidget* w, const OvRingShape& shape);
void ovPaintFocusRing(QWidget* w, const OvRingShape& shape, const QColor& ink);

// Gives `w` the focus as the keyboard would, so its ring shows: for a focus that a key press
// moved on the user's behalf (a destination picked with Space, a closed drawer handing the
// focus back to its button).
void ovGiveKeyboardFocus(QWidget* w);
// Hands the focus back to `w` (the control that opened a layer now closed): with its ring when
// the user's latest input was a key, else as code moves it.
void ovHandFocusBack(QWidget* w);

// Hands the focus that `from` holds (itself or a widget inside it) to `to`, a control made in its
// place: with its ring when the user's latest input was a key. Nothing when `from` holds none.
void ovPassFocus(QWidget* from, QWidget* to);

// A part of a view made again while the focus is in it (a list of results replaced): the stop
// that had the focus, by its name and its place among the part's stops. ovMarkFocusIn notes it
// and lets `holder` (a control that stays) hold the focus meanwhile, so the toolkit does not hand
// it to a control of its own choosing as the old part goes; none when the focus is elsewhere.
// ovFocusAgain then gives it to the new part's stop of that name, else to the stop at that place
// (the last, for a shorter part); it stays on `holder` when the new part has no stop.
struct OvFocusMark {
  QString name;
  qsizetype index = 0;
};
std::optional<OvFocusMark> ovMarkFocusIn(QWidget* part, QWidget* holder);
void ovFocusAgain(const std::optional<OvFocusMark>& mark, QWidget* part);

// The ring over a widget that draws none itself (a scroll area under its content, a view that
// paints through another API): a child of it that takes no input and paints the ring on its
// whole rectangle. Its owner shows, hides and places it.
class OvRingOverlay : public QWidget {
 public:
  OvRingOverlay(QWidget* target, const QString& name);

 protected:
  void paintEvent(QPaintEvent*) override;
};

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
  // By default accent400; a control on an accent or selected fill returns
  // ovFocusRingInk(fill, its text colour on the fill).
  virtual QColor focusRingInk() const { return ovFocusRingInk(); }

  bool event(QEvent* e) override {
    _ring.track(this, e);
    // What the widget does with an event (a tap's action) may free it.
    const QPointer<QWidget> alive(this);
    const bool handled = Base::event(e);
    if (alive && e->type() == QEvent::Paint && keyboardFocus())
      ovPaintFocusRing(this, focusRingShape(), focusRingInk());
    return handled;
  }

 private:
  OvFocusRingState _ring;
};

using OvFocusButton = OvFocusRinged<QAbstractButton>;

// A self-painted widget that acts on a click but is no toolkit button (its accessible role stays
// its own): it takes Tab focus (a click still takes none), shows the ring, and acts on Space as
// the click does, once per press, as the key comes up (a held key's repeats do nothing). The
// widget's click and Space both call tap(). `Base` is made with its parent alone.
template <class Base>
class OvSpaceTap : public OvFocusRinged<Base> {
 public:
  explicit OvSpaceTap(QWidget* parent = nullptr) : OvFocusRinged<Base>(parent) {
    this->setFocusPolicy(Qt::TabFocus);
  }

 protected:
  // What a click or Space does.
  virtual void tap() = 0;

  void keyPressEvent(QKeyEvent* e) override {
    if (isSpace(e)) {
      if (!e->isAutoRepeat()) _spaceDown = true;
      e->accept();
      return;
    }
    Base::keyPressEvent(e);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (isSpace(e)) {
      e->accept();
      if (e->isAutoRepeat() || !_spaceDown) return;
      _spaceDown = false;
      tap();
      return;
    }
    Base::keyReleaseEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    _spaceDown = false;
    Base::focusOutEvent(e);
  }

 private:
  static bool isSpace(const QKeyEvent* e) {
    return e->key() == Qt::Key_Space && !(e->modifiers() & ~Qt::KeypadModifier);
  }
  bool _spaceDown = false;
};

// Lays the Tab order of `widgets` as listed, each right after the one before (nulls skipped):
// for controls made later than those they are shown before (cards added on a refresh).
inline void ovChainTabOrder(std::initializer_list<QWidget*> head, const QList<QWidget*>& more = {},
                            std::initializer_list<QWidget*> tail = {}) {
  QWidget* previous = nullptr;
  const auto add = [&previous](QWidget* w) {
    if (!w) return;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  };
  for (QWidget* w : head) add(w);
  for (QWidget* w : more) add(w);
  for (QWidget* w : tail) add(w);
}

// A keyboard stop laid over the part of a self-painted widget that acts on a click there (a
// card's footer link): Tab focus and the ring around that part, and Space runs the part's action.
// The pointer passes through it to the widget beneath, which keeps its own clicks and hover. Its
// owner places it over the part (setGeometry) and names it as the part reads.
class OvKeyStopOver : public OvSpaceTap<QWidget> {
 public:
  OvKeyStopOver(std::function<void()> action, QWidget* parent)
      : OvSpaceTap<QWidget>(parent), _action(std::move(action)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  void setRingRadius(double radius) {
    _radius = radius;
    update();
  }

 protected:
  void tap() override {
    if (const std::function<void()> fn = _action) fn();
  }
  OvRingShape focusRingShape() const override { return {QRectF(rect()), _radius}; }

 private:
  std::function<void()> _action;
  double _radius = 0;
};
