/*
 * Measuring and placing share one pass over the items, so the height promised for a width matches
 * the rows later laid out at that width. The layout owns its items and deletes those still in it
 * when it goes.
 */
#include "widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

OvFlowLayout::OvFlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), _h(hSpacing), _v(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

OvFlowLayout::~OvFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void OvFlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* OvFlowLayout::takeAt(int index) {
  // Null past the end is also what stops the destructor's loop.
  if (index < 0 || index >= _items.size()) return nullptr;
  return _items.takeAt(index);
}

QSize OvFlowLayout::minimumSize() const {
  QSize size;
  // Room for the largest single item, since each can wrap onto its own line.
  for (QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize OvFlowLayout::sizeHint() const {
  // One line of everything: the width a wrap never needs more than.
  int w = 0;
  int h = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    if (w > 0) w += _h;
    w += item->sizeHint().width();
    h = std::max(h, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void OvFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  _place(rect, true);
}

int OvFlowLayout::_place(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  for (QLayoutItem* item : _items) {
    // Hidden items take neither room nor spacing.
    if (item->isEmpty()) continue;
    QSize hint = item->sizeHint();
    // A wrapping item is as tall as its text at the width it gets, not at its natural width.
    if (item->hasHeightForWidth()) hint.setHeight(item->heightForWidth(hint.width()));
    // right() is x + width - 1, hence the + 1: in a width of 100, an item 40 wide at x 60 stays,
    // one of 41 wraps. The first item of a line never wraps, however wide.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += lineHeight + _v;
      lineHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + _h;
    lineHeight = std::max(lineHeight, hint.height());
  }
  // The top margin is already in y.
  return y + lineHeight - rect.y() + contentsMargins().bottom();
}
