#pragma once
// A window's whole Tab cycle walked as a keyboard user walks it, in this process: Tab from the
// first stop until the focus comes back to it, each stop looked at on the window's own picture.
// At each stop it holds that the stop
// - shows the focus ring on the sides of its rectangle that are not clipped (the ring's pixels
//   came with the focus: they were not there on the picture before), or whole on an outline
//   inside it (a round button over its label), or, for a text field, its focus border (or that
//   of the box a frameless field sits in);
// - lies inside the window, shown and not clipped away (Tab scrolls it into view);
// - is not covered: the window's widget at its middle is the stop, one of its children, or (for a
//   stop the pointer passes through) what holds it;
// - is met once before the cycle closes;
// - and that after each press the focus holds as focus_invariant.h has it.
// Every fault is one line of `faults`, naming the stop; a test expects none. With
// OV_TAB_CYCLE_GRABS set to a folder, the picture at each faulty stop is saved there.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "support/focus_invariant.h"
#include "theme/colors.h"

struct OvTabStop {
  QPointer<QWidget> widget;
  QString name;  // class, object name and accessible name or text
  QRect box;     // in the window, as shown (clipped by what holds it)
};

struct OvTabCycle {
  std::vector<OvTabStop> stops;
  bool closed = false;  // the focus came back to the first stop
  QStringList faults;

  bool holds(const QWidget* w) const {
    return std::any_of(stops.begin(), stops.end(), [w](const OvTabStop& s) { return s.widget == w; });
  }
  bool holdsAny(const std::function<bool(const QWidget*)>& is) const {
    return std::any_of(stops.begin(), stops.end(),
                       [&is](const OvTabStop& s) { return s.widget && is(s.widget); });
  }
  // The stops' names in order, one a line (for a failure's message).
  QString listing() const {
    QStringList lines;
    for (const OvTabStop& s : stops) lines << s.name;
    return lines.join('\n');
  }
};

struct OvTabWalk {
  int maxPresses = 200;
  // Run after each press before the picture is taken (a sheet's animation to its end).
  std::function<void()> settle{};
  // Inks a ring may take besides accent400 and onAccent (a coloured button's own text colour).
  std::vector<QColor> moreInks{};
};

inline QString ovStopName(const QWidget* w) {
  QString name = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) name += '#' + w->objectName();
  QString label = w->accessibleName();
  if (label.isEmpty())
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) label = b->text();
  if (!label.isEmpty()) name += " \"" + label + '"';
  return name;
}

inline bool ovIsTextField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QComboBox*>(w);
}

namespace ov_tab_cycle {

inline bool near(QRgb px, const QColor& c) {
  return std::abs(qRed(px) - c.red()) <= 24 && std::abs(qGreen(px) - c.green()) <= 24 &&
         std::abs(qBlue(px) - c.blue()) <= 24;
}

// Whether, scanning from the side's edge inwards along the side's middle (at most a third of the
// box deep), `run` pixels in a row (2 for a ring, 1 for a field's border) are in one of the inks
// now and were not all in it before: a ring that came.
inline bool ringOnSide(const QImage& before, const QImage& now, const QRect& box, int side,
                       const std::vector<QColor>& inks, int run) {
  const int depth = std::max(2, std::min(24, (side < 2 ? box.height() : box.width()) / 3));
  const std::vector<QPoint> line = ovAcrossSide(box, side, depth);
  const QRect all = now.rect() & before.rect();
  for (const QColor& ink : inks) {
    const bool found = ovAnyRun(line, run, [&](size_t first) {
      bool inkNow = true, inkBefore = true;
      for (int k = 0; k < run; ++k) {
        const QPoint p = line[first + size_t(k)];
        if (!all.contains(p)) return false;
        inkNow = inkNow && near(now.pixel(p), ink);
        inkBefore = inkBefore && near(before.pixel(p), ink);
      }
      return inkNow && !inkBefore;
    });
    if (found) return true;
  }
  return false;
}

// The box of the pixels inside `area` that are in one of the inks now and were not before.
inline QRect newInkBox(const QImage& before, const QImage& now, const QRect& area,
                       const std::vector<QColor>& inks) {
  QRect box;
  const QRect all = area & now.rect() & before.rect();
  for (int y = all.top(); y <= all.bottom(); ++y)
    for (int x = all.left(); x <= all.right(); ++x)
      for (const QColor& ink : inks)
        if (near(now.pixel(x, y), ink) && !near(before.pixel(x, y), ink)) {
          box |= QRect(x, y, 1, 1);
          break;
        }
  return box;
}

}  // namespace ov_tab_cycle

// Walks `window`'s Tab cycle from the stop the next Tab reaches.
inline OvTabCycle ovWalkTabCycle(QWidget* window, const OvTabWalk& walk = {}) {
  using namespace ov_tab_cycle;
  OvTabCycle cycle;
  std::vector<QColor> inks{OvColors::accent400(), OvColors::onAccent()};
  inks.insert(inks.end(), walk.moreInks.begin(), walk.moreInks.end());
  std::vector<QColor> fieldInks = inks;
  fieldInks.push_back(OvColors::accent());
  fieldInks.push_back(OvColors::accent600());
  const auto press = [&] {
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to && to->window() == window ? to : window, Qt::Key_Tab);
    ovSettleAfterKey(window);
    if (walk.settle) walk.settle();
  };
  QImage before = window->grab().toImage();
  QWidget* first = nullptr;
  for (int n = 0; n < walk.maxPresses; ++n) {
    QWidget* was = QApplication::focusWidget();
    press();
    QWidget* w = QApplication::focusWidget();
    const QImage now = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!w || w->window() != window) {
      cycle.faults << QStringLiteral("press %1: the focus left the window").arg(n + 1);
      return cycle;
    }
    if (w == first) {
      cycle.closed = true;
      return cycle;
    }
    if (w == was && n > 0) {
      cycle.faults << "Tab does not move on from " + ovStopName(w);
      return cycle;
    }
    if (const QString fault = ovFocusFault(window); !fault.isEmpty())
      cycle.faults << QStringLiteral("Tab %1: ").arg(n + 1) + fault;
    if (!first) first = w;
    const QString name = ovStopName(w);
    if (cycle.holds(w)) {
      cycle.faults << name + " is met twice before the cycle closes";
      return cycle;
    }
    const QPoint origin = w->mapTo(window, QPoint(0, 0));
    const QRect whole(origin, w->size());
    const QRect shown = w->visibleRegion().boundingRect().translated(origin) & window->rect();
    cycle.stops.push_back({w, name, shown});
    const qsizetype faultsBefore = cycle.faults.size();
    if (!w->isVisible() || shown.isEmpty()) {
      cycle.faults << name + " is hidden or outside the window";
    } else {
      // A stop the pointer passes through finds what holds it there, which lies under it.
      QWidget* top = window->childAt(shown.center());
      if (top && top != w && !w->isAncestorOf(top) && !top->isAncestorOf(w))
        cycle.faults << name + " is covered by " + ovStopName(top);
      const bool edges[4] = {shown.top() == whole.top(), shown.bottom() == whole.bottom(),
                             shown.left() == whole.left(), shown.right() == whole.right()};
      // A frameless text field shows its focus on the box around it.
      const bool field = ovIsTextField(w);
      const QRect box = field && w->parentWidget() && w->parentWidget() != window &&
                                !w->parentWidget()->isWindow()
                            ? shown | (w->parentWidget()->visibleRegion().boundingRect().translated(
                                           w->parentWidget()->mapTo(window, QPoint(0, 0))) &
                                       window->rect())
                            : shown;
      const auto ringSides = [&](const QImage& without, int& open) {
        int sides = 0;
        open = 0;
        for (int side = 0; side < 4; ++side) {
          if (!edges[side]) continue;
          ++open;
          if (ringOnSide(without, now, shown, side, field ? fieldInks : inks, field ? 1 : 2) ||
              (field && ringOnSide(without, now, box, side, fieldInks, 1)))
            ++sides;
        }
        // A ring on an outline inside the stop (a round button over its label): whole on the
        // four sides of its own box.
        if (!field && sides < open) {
          const QRect ring = newInkBox(without, now, shown, inks);
          int closed = 0;
          for (int side = 0; side < 4 && !ring.isEmpty(); ++side)
            if (ringOnSide(without, now, ring, side, inks, 2)) ++closed;
          if (closed == 4) sides = open;
        }
        return sides;
      };
      int open = 0;
      int sides = ringSides(before, open);
      if (sides < open) {
        // The last stop's ring may have stood where this one is (a list scrolled by a row):
        // against the picture with no focus at all.
        w->clearFocus();
        const QImage unfocused = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        w->setFocus(Qt::TabFocusReason);
        sides = ringSides(unfocused, open);
      }
      if (open == 0 || sides < open)
        cycle.faults << QStringLiteral("%1 shows %2 of %3 sides of its ring")
                            .arg(name)
                            .arg(sides)
                            .arg(open);
    }
    if (const QString dir = qEnvironmentVariable("OV_TAB_CYCLE_GRABS");
        !dir.isEmpty() && faultsBefore != cycle.faults.size())
      now.save(QStringLiteral("%1/stop-%2.png").arg(dir).arg(cycle.faults.size()));
    before = now;
  }
  cycle.faults << QStringLiteral("the cycle did not close within %1 presses").arg(walk.maxPresses);
  return cycle;
}
