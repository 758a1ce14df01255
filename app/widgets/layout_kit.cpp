/*
 * Remembers a wrapped label's heights by width until its text, font or spacing changes, and builds
 * the stretches that hold a box near the middle.
 */
#include "widgets/layout_kit.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

int OvWrapLabel::heightForWidth(int width) const {
  Key key{text(), font(), contentsMargins(), margin(), indent(), wordWrap()};
  if (!(key == _key)) {
    _key = std::move(key);
    _heights.fill({0, 0});
  } else {
    for (const auto& [w, h] : _heights)
      if (w == width && w != 0) return h;
  }
  const int h = QLabel::heightForWidth(width);
  // The slots form a ring: with four of them, a fifth new width overwrites the first.
  _heights[_next] = {width, h};
  _next = (_next + 1) % _heights.size();
  return h;
}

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
