#include "widgets/focus_ring.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "theme/colors.h"

namespace {

// Follows the user's input across the application: whether the latest key press or pointer
// press was Tab or Backtab.
class TabWatch : public QObject {
 public:
  // Made with the first ringed widget, so it has seen every key press that could focus one.
  static TabWatch& instance() {
    static QPointer<TabWatch> watch;
    if (!watch) {
      watch = new TabWatch;
      QCoreApplication::instance()->installEventFilter(watch);
    }
    return *watch;
  }
  bool lastInputWasTab() const { return _tab; }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        _tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
      case QEvent::Wheel:
        _tab = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  TabWatch() : QObject(QCoreApplication::instance()) {}
  bool _tab = false;
};

}  // namespace

bool ovKeyboardFocusReason(Qt::FocusReason reason) {
  if (reason == Qt::ShortcutFocusReason) return true;
  if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
  return TabWatch::instance().lastInputWasTab();
}

void ovPaintFocusRing(QPainter& p, const OvRingShape& shape) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::accent400(), 2));
  p.setBrush(Qt::NoBrush);
  // A 2 px pen on the line 1 px inside covers the band from the outline 2 px inwards.
  const double r = std::max(0.0, shape.radius - 1);
  p.drawRoundedRect(shape.box.adjusted(1, 1, -1, -1), r, r);
  p.restore();
}

void ovPaintFocusRing(QWidget* w, const OvRingShape& shape) {
  QPainter p(w);
  ovPaintFocusRing(p, shape);
}

OvFocusRingState::OvFocusRingState() { TabWatch::instance(); }

void OvFocusRingState::track(QWidget* w, const QEvent* e) {
  if (e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut) return;
  const bool keyboard = e->type() == QEvent::FocusIn &&
                        ovKeyboardFocusReason(static_cast<const QFocusEvent*>(e)->reason());
  if (keyboard == _keyboard) return;
  _keyboard = keyboard;
  w->update();
}
