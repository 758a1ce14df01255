#pragma once

#include <QWidget>
#include <functional>

// An open menu of choices (a popover's or a sheet's rows) and its keys, while the focus is inside
// `menu`: Up and Down move it, ringed, between the menu's stops as Tab and Backtab do; Enter picks
// the focused choice as Space does; Escape calls `dismiss` (none: the key goes on, to the sheet's
// route). Holds for as long as `menu` lives.
void ovMenuKeys(QWidget* menu, std::function<void()> dismiss = {});
// As a menu opens: `current` (the choice now in force) takes the focus with its ring when a key
// opened the menu; after a click the focus stays as the menu's opening left it.
void ovMenuOpened(QWidget* current);
