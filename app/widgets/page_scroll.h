#pragma once
// A page's vertical scroll area: frameless, no horizontal bar, the page's own background
// showing through.

class QScrollArea;
class QWidget;

QScrollArea* ovPageScroll(QWidget* body);
