#include "widgets/layout_kit.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

QWidget* ovCentred(QWidget* box) {
  auto* w = new QWidget;
  auto* l = ovBareLayout<QVBoxLayout>(w, 0);
  l->addStretch(1);
  auto* row = ovBareLayout<QHBoxLayout>(nullptr, 0);
  row->addStretch(1);
  row->addWidget(box, 100);
  row->addStretch(1);
  l->addLayout(row);
  l->addStretch(2);
  return w;
}
