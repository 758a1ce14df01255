#pragma once
// The touch-first layout test. This build runs on desktops only, so it is always false.

class QWidget;

inline bool ovTouch(const QWidget* /*context*/ = nullptr) { return false; }
