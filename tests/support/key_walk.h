#pragma once
// Keys as a keyboard user presses them, in this process: each goes to the widget that has the
// focus (to the window while nothing in it has the focus), and after each the focus must hold
// (focus_invariant.h).

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "support/focus_invariant.h"

inline void ovPressAtFocus(QWidget* window, Qt::Key key) {
  QWidget* at = QApplication::focusWidget();
  QTest::keyClick(at ? at : window, key);
  ovExpectFocusHolds(window, ovKeyName(key));
}

// The stops Tab meets from the focus on, in order, until one comes back or the focus is lost
// (at most `most` presses).
inline std::vector<QWidget*> ovTabStops(QWidget* window, int most = 300) {
  std::vector<QWidget*> stops;
  for (int i = 0; i < most; ++i) {
    ovPressAtFocus(window, Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (!now || std::find(stops.begin(), stops.end(), now) != stops.end()) break;
    stops.push_back(now);
  }
  return stops;
}
