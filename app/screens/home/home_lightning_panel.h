#pragma once
// The home screen's lightning card: the nearest flash, the rate, the flashes inside the
// alarm radius and the age of the newest, around the watched place; it leads to the
// lightning dashboard.

#include <QWidget>
#include <chrono>
#include <functional>

#include "state/lightning_view.h"

// "89 s" under 90 s (0 when negative), "1 min" under an hour, else "1 h".
QString _ago(std::chrono::microseconds age);

class HomeLightningPanel : public QWidget {
  Q_OBJECT
 public:
  struct Cell {
    QString label;
    QString value;
    QString note;
    bool watch = false;  // the value in the watch ink
  };

  HomeLightningPanel(bool compact, QWidget* parent = nullptr);
  void set(const LightningView& view, std::function<void()> onOpen);

  // The nearest flash is inside the alarm radius.
  bool inside() const { return _inside; }
  QString status() const { return _status; }
  const std::vector<Cell>& cells() const { return _cells; }
  // The figures of `view` as the card prints them.
  static std::vector<Cell> cellsOf(const LightningView& view, bool compact);
  static QString statusOf(const LightningView& view);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The keyboard's stop on "Open the lightning dashboard".
  QWidget* footerStop() const { return _footerStop; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRect _footer() const;
  QWidget* _footerStop;  // the footer link's keyboard stop
  bool _compact;
  bool _inside = false;
  QString _status;
  std::vector<Cell> _cells;
  bool _footerHover = false;
  std::function<void()> _onOpen;
};
