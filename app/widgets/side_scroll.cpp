#include "widgets/side_scroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QInputDevice>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>
#include <QWheelEvent>

OvSideScroll::OvSideScroll(QAbstractScrollArea* list, QWidget* parent)
    : QWidget(parent), _list(list) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Drags scroll the strip from a mouse too, not only from touch.
  QScroller::grabGesture(list->viewport(), QScroller::LeftMouseButtonGesture);
  list->viewport()->installEventFilter(this);
}

bool OvSideScroll::eventFilter(QObject* watched, QEvent* e) {
  if (!_list || watched != _list->viewport() || e->type() != QEvent::Wheel)
    return QWidget::eventFilter(watched, e);
  auto* wheel = static_cast<QWheelEvent*>(e);
  const QInputDevice* device = wheel->device();
  const bool mouse = device && device->type() == QInputDevice::DeviceType::Mouse;
  const QPoint angle = wheel->angleDelta();
  // Only a plain vertical turn of a mouse wheel; anything else is the list's own.
  if (!mouse || angle.x() != 0 || angle.y() == 0) return false;
  QScrollBar* bar = _list->horizontalScrollBar();
  if (!bar) return false;

  // One notch (120) moves as far as the list would move for it vertically.
  const double notches = -angle.y() / 120.0;
  const int dy = qRound(notches * QApplication::wheelScrollLines() * bar->singleStep());
  const int target = qBound(bar->minimum(), bar->value() + dy, bar->maximum());
  // At the end: do nothing, so the turn stays free for an enclosing scroller.
  if (target == bar->value()) return false;
  bar->setValue(target);
  wheel->accept();
  return true;
}
