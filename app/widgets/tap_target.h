#pragma once
// A touch-sized tap area around a small control: at least 48 high and `minWidth`
// wide, the child centred; a tap anywhere in it, margins included, runs the action.

#include <QPointer>
#include <QWidget>
#include <functional>

class OvTapTarget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 48;

  OvTapTarget(std::function<void()> onTap, QWidget* child, int minWidth, QWidget* parent = nullptr);
  QWidget* child() const { return _child; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::function<void()> _onTap;
  QPointer<QWidget> _child;
  int _minWidth;
  bool _pressed = false;
};
