#pragma once
// A page's vertical scroll area: frameless, no horizontal bar, the page's own background
// showing through. The offset of a page that is built anew kept across the rebuild. And the
// keyboard rule of every scroll area.

class QScrollArea;
class QScrollBar;
class QWidget;

QScrollArea* ovPageScroll(QWidget* body);

// The offset a rebuilt view should take again: the one still waiting to be restored on `bar`,
// else its value.
int ovScrollOffset(const QScrollBar* bar);
// Gives `bar` the offset `value` as soon as its range reaches it: a new area has no range until
// the event loop lays out its parent, and a value set before that clamps to the top. It is
// given again when a later pass of the layout clamped it, until the user scrolls or something
// else moves the bar.
void ovRestoreScroll(QScrollBar* bar, int value);

// One keyboard rule for every scroll area of the application (QScrollArea and what derives from
// it; text areas and item views keep the toolkit's own ways):
// - a scroll area is no Tab stop while its content holds one: Tab goes straight to its controls;
// - one whose content holds no stop but is larger than its view is a stop, shows the focus ring
//   and scrolls with the arrow and page keys (the toolkit's own keys);
// - one with nothing to scroll and no stop inside is no stop;
// - a widget that takes the focus from the keyboard is scrolled into view in every scroll area
//   around it, so Tab also scrolls.
// A click focuses a scroll area as before. The rule is kept by one watcher on the application,
// which weighs each scroll area of a window again as Tab or Backtab is pressed in it, and as the
// area is first shown. It is installed with the first ringed control and by the navigator;
// installing it again does nothing.
void ovInstallScrollFocusRule();

// Weighs `area` now (the watcher does this itself): whether it is a Tab stop.
bool ovApplyScrollFocusRule(QScrollArea* area);
