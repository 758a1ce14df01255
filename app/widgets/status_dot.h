#pragma once
// A small round dot in one colour: the state of a feed, a fix or a connection beside its text.

#include <QPainter>
#include <QWidget>

class OvStatusDot : public QWidget {
 public:
  explicit OvStatusDot(QWidget* parent = nullptr, int size = 8) : QWidget(parent) {
    setFixedSize(size, size);
  }
  QColor color() const { return _c; }
  void setColor(const QColor& c) {
    if (c == _c) return;
    _c = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_c);
    p.drawEllipse(QRectF(rect()));
  }

 private:
  QColor _c;
};
