#pragma once
// The keys every place search's results answer alike, with "Red Oak" typed and "Red Oak, Iowa"
// its second result: Down, Down and Enter or Space pick it; Down and a letter type the letter in
// the field.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <vector>

#include "support/focus_invariant.h"

struct OvResultKeysCase {
  const char* keys;
  std::vector<Qt::Key> press;
  bool picks;  // else "s" is typed in the field
};

inline std::vector<OvResultKeysCase> ovResultKeysCases() {
  return {
      {"Down, Down, Enter", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, true},
      {"Down, Down, Space", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Space}, true},
      {"Down, a letter", {Qt::Key_Down, Qt::Key_S}, false},
  };
}

// Presses each key where the focus is, the focus holding after each; false when nothing has
// the focus.
[[nodiscard]] inline bool ovPressAtFocusEach(const std::vector<Qt::Key>& keys) {
  for (Qt::Key key : keys) {
    QWidget* at = QApplication::focusWidget();
    if (!at) return false;
    QWidget* window = at->window();
    QTest::keyClick(at, key);
    ovExpectFocusHolds(window, ovKeyName(key));
  }
  return true;
}
