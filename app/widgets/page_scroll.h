#pragma once
// A page's vertical scroll area: frameless, no horizontal bar, the page's own background
// showing through. And the offset of a page that is built anew kept across the rebuild.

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
