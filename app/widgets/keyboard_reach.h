#pragma once
// The keyboard's reach where what shows changes under it: controls the user cannot see now
// (covered by a sheet, cut away by the part of their sheet that shows) leave the Tab cycle until
// they show again, and controls made after their neighbours take their shown place in the Tab
// order.

#include <QList>
#include <QWidget>

// Takes `w` out of the Tab cycle (`out`) or puts it back with the focus policy it had; a click
// focuses it as before. A scroll area put back is weighed again by the scroll areas' rule.
void ovSetOutOfTabCycle(QWidget* w, bool out);
bool ovOutOfTabCycle(const QWidget* w);

// Puts the Tab stops of `blocks` (each block itself and the controls inside it, in the order
// they have, those out of the cycle too) right before `next`, or right after the last stop of
// `previous`, in the window's focus chain; `next` and `previous` may be containers that take no
// focus themselves.
void ovTabOrderBefore(QWidget* next, const QList<QWidget*>& blocks);
void ovTabOrderAfter(QWidget* previous, const QList<QWidget*>& blocks);

// Draws the focus ring over `target`, a widget that paints itself without the shared ring (a map
// view from the map library), while its focus came from the keyboard.
void ovRingOverKeyboardFocus(QWidget* target);

// Keeps the Tab order inside `frame` as it is laid out: each widget's stops in the order of its
// layout's items (a scroll area's content in its place), then the children outside any layout
// in the order they were made. Laid now, and again after each turn of the event loop in which
// widgets joined the frame: for a frame whose parts are made anew as it changes.
void ovKeepTabOrderAsLaidOut(QWidget* frame);
