#include "widgets/page_scroll.h"

#include <QScrollArea>

QScrollArea* ovPageScroll(QWidget* body) {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(body);
  area->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  return area;
}
