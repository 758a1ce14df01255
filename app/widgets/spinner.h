#pragma once
// A progress indicator: an open arc turning once every 900 ms while shown.

#include <QColor>
#include <QWidget>
#include <functional>

class QVariantAnimation;

class OvSpinner : public QWidget {
 public:
  // `ink` is asked at each paint, so the arc follows the palette in force.
  OvSpinner(int side, double stroke, std::function<QColor()> ink, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QVariantAnimation* _turn;
  double _stroke;
  std::function<QColor()> _ink;
};
