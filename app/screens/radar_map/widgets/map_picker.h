#pragma once
// The chooser for a map tap that hit two or more alert polygons or storm cells: a small card
// at the tap point, one row per hit. The picker covers the whole map area while it is open,
// so that a tap anywhere outside the card closes it without reaching the map.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

#include "mapkit/camera.h"
#include "state/radar_console.h"

class QScrollArea;
class QVBoxLayout;

// One hit: a stripe in its colour, a title and a detail line.
class _PickRow : public QWidget {
  Q_OBJECT
 public:
  _PickRow(MapPick pick, std::function<void(const MapPick&)> onTap, QWidget* parent = nullptr);
  const MapPick& pick() const { return _pick; }
  QString title() const;
  QString detail() const;
  QColor stripe() const;
  // A cell whose severe probability is 70 or more carries a casing on the stripe's edges.
  bool cased() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  MapPick _pick;
  std::function<void(const MapPick&)> _onTap;
  bool _hover = false;
};

class MapPicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kRowHeight = 46;
  static constexpr double kHeadingHeight = 30;
  static constexpr int kMargin = 8;

  MapPicker(RadarConsole* console, mapkit::Insets insets, int width, QWidget* parent = nullptr);

  void setInsets(mapkit::Insets insets);
  mapkit::Insets insets() const { return _insets; }
  // Reads the console's picks again: shown only with a point and two or more picks.
  void refresh();

  // The card's box in an area of `area` size (row and heading heights scaled by the text).
  static QRectF cardBox(QSizeF area, mapkit::Insets insets, QPointF point, int count, int width);
  static QString heading(const std::vector<MapPick>& picks);

  QWidget* card() const { return _card; }
  QString headingText() const { return _heading; }
  QList<_PickRow*> rows() const;
  QScrollArea* scroll() const { return _scroll; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void place();

  QPointer<RadarConsole> _console;
  mapkit::Insets _insets;
  int _width;
  QWidget* _card;
  QWidget* _headingView;
  QScrollArea* _scroll;
  QWidget* _rows;
  QVBoxLayout* _rowColumn;
  QString _heading;
  // What the rows were made from: the picks' identities and the point.
  QStringList _shownKeys;
};
