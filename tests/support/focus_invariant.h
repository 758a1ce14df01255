#pragma once
// What holds after every key a keyboard user presses, once its events are processed and what
// moves has come to rest: the focus is on a widget that
// - is shown inside the window and not covered (the window's widget at its middle is the widget,
//   one of its children, or, for a stop the pointer passes through, what holds it);
// - lies inside the topmost layer that holds the keyboard (the top route of the window's
//   navigator: page, dialog, sheet; else an open drawer);
// - has a name for assistive technology;
// - shows its ring (the rings' pixels, told apart by a picture of the window without them), or,
//   a text field, its focus border (on itself or on the box a frameless field sits in).
// The key walks check it after each press (ovPressAtFocus, ovTabStops, ovWalkTabCycle).
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/keyboard_focus.h"
#include "theme/colors.h"
#include "widgets/drawer.h"
#include "widgets/focus_ring.h"
#include "widgets/navigator.h"

// Lets a key's work run out: posted events, the turns after them, and the window's animations
// brought to their end (a route or sheet coming in, a drawer sliding).
inline void ovSettleAfterKey(QWidget* window) {
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    bool ended = false;
    if (window)
      for (QAbstractAnimation* a : window->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running && a->totalDuration() > 0) {
          a->setCurrentTime(a->totalDuration());
          ended = true;
        }
    if (!ended) break;
  }
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

namespace ov_focus {

inline QString nameOf(const QWidget* w) {
  QString text = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) text += '#' + w->objectName();
  if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)))
    if (const QString name = a->text(QAccessible::Name); !name.isEmpty()) text += " \"" + name + '"';
  return text;
}

inline bool isTextField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QComboBox*>(w);
}

// The layer that holds the keyboard now: the navigator's top route, an open drawer over it (or
// over the screens); null when only the screens are up.
inline QWidget* topLayer(QWidget* window) {
  QWidget* layer = nullptr;
  if (auto* nav = qobject_cast<OvNavigator*>(window) ? qobject_cast<OvNavigator*>(window)
                                                     : window->findChild<OvNavigator*>())
    layer = nav->top();
  for (OvDrawerOverlay* d : (layer ? layer : window)->findChildren<OvDrawerOverlay*>())
    if (d->isOpen() && d->isVisible() && d->drawer()) layer = d->drawer();
  return layer;
}

inline bool near(QRgb px, const QColor& c, int tolerance) {
  return std::abs(qRed(px) - c.red()) <= tolerance && std::abs(qGreen(px) - c.green()) <= tolerance &&
         std::abs(qBlue(px) - c.blue()) <= tolerance;
}

// Whether `box`'s side holds, from its edge inwards along its middle (a third of the box deep,
// from 2 to 24 px), `run` pixels in a row that `is` takes.
template <class Is>
bool sideHolds(const QRect& box, int side, int run, const QRect& bounds, const Is& is) {
  const int depth = std::max(2, std::min(24, (side < 2 ? box.height() : box.width()) / 3));
  return ovRunOfPixels(ovAcrossSide(box, side, depth), run,
                       [&](const QPoint& p) { return bounds.contains(p) && is(p); });
}

// Whether the ring shows round what the focused widget shows of itself (`shown`): the pixels the
// rings add lie inside it and run round at least three sides of their own box (the fourth may be
// cut off by what clips or covers the widget).
inline bool ringShows(QWidget* window, const QRect& shown) {
  const QImage with = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ovSetFocusRingsPainted(false);
  const QImage without = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ovSetFocusRingsPainted(true);
  const QRect area = shown & with.rect() & without.rect();
  const auto differs = [&](const QPoint& p) { return with.pixel(p) != without.pixel(p); };
  QRect ring;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (differs({x, y})) ring |= QRect(x, y, 1, 1);
  if (ring.width() < 4 || ring.height() < 4) return false;
  int sides = 0;
  for (int side = 0; side < 4; ++side) sides += sideHolds(ring, side, 2, area, differs) ? 1 : 0;
  return sides >= 3;
}

// Whether a text field shows its focus border, 1 px in an accent ink, on at least three sides of
// itself or of the box it sits in.
inline bool fieldBorderShows(QWidget* window, QWidget* field, const QRect& shown) {
  const QImage now = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const std::vector<QColor> inks{OvColors::accent(), OvColors::accent600(), OvColors::accent400()};
  const auto inked = [&](const QPoint& p) {
    return std::any_of(inks.begin(), inks.end(),
                       [&](const QColor& c) { return near(now.pixel(p), c, 24); });
  };
  std::vector<QRect> boxes{shown};
  if (QWidget* box = field->parentWidget(); box && box != window && !box->isWindow())
    boxes.push_back(box->visibleRegion().boundingRect().translated(box->mapTo(window, QPoint())) &
                    window->rect());
  for (const QRect& box : boxes) {
    int sides = 0;
    for (int side = 0; side < 4; ++side) sides += sideHolds(box, side, 1, now.rect(), inked) ? 1 : 0;
    if (sides >= 3) return true;
  }
  return false;
}

}  // namespace ov_focus

// What is wrong with the focus in `window` now; empty when the focus holds.
inline QString ovFocusFault(QWidget* window) {
  using namespace ov_focus;
  QWidget* w = QApplication::focusWidget();
  if (!w) return QStringLiteral("the focus is on nothing");
  const QString name = nameOf(w);
  if (w->window() != window) return name + " has the focus outside the window";
  const QPoint origin = w->mapTo(window, QPoint());
  const QRect shown = w->visibleRegion().boundingRect().translated(origin) & window->rect();
  if (!w->isVisible() || shown.isEmpty()) return name + " has the focus hidden";
  if (QWidget* top = window->childAt(shown.center());
      top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w))
    return name + " has the focus under " + nameOf(top);
  if (QWidget* layer = topLayer(window); layer && layer != w && !layer->isAncestorOf(w))
    return name + " has the focus behind " + nameOf(layer);
  const QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (!a || a->text(QAccessible::Name).trimmed().isEmpty()) return name + " has the focus unnamed";
  const bool ringed = isTextField(w) ? fieldBorderShows(window, w, shown) : ringShows(window, shown);
  if (!ringed) return name + " has the focus without its ring";
  return {};
}

// After `key`: the window settled, the focus holds, or the test fails naming the key and the
// widget.
inline void ovExpectFocusHolds(QWidget* window, const QString& key) {
  ovSettleAfterKey(window);
  const QString fault = ovFocusFault(window);
  EXPECT_TRUE(fault.isEmpty()) << "after " << key.toStdString() << ": " << fault.toStdString();
}

inline QString ovKeyName(Qt::Key key) { return QKeySequence(key).toString(); }
