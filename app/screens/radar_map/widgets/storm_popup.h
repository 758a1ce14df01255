#pragma once
// The selected storm cell's card (its probabilities with their last hour, motion, tracking
// and peak) and the popup that keeps it next to the cell with an arrow while the map moves.

#include <QHash>
#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/cancel_token.h"
#include "core/clock.h"
#include "models/storm.h"

class MapCard;
class OvApi;
class QScrollArea;
namespace mapkit {
class MapController;
}

// 30 two-minute bins of the last hour, oldest first, holding the largest value of the row
// (`label`: "Tornado", "Severe", "Wind", else hail) among the points that fall in each.
std::vector<std::optional<double>> binHistory(const std::vector<OvStormHistoryPoint>& points,
                                              const QString& label, OvInstant now);

struct PopupPlacement {
  QPointF topLeft;
  bool below = false;
  QPointF tip;
  bool showArrow = false;
  friend bool operator==(const PopupPlacement&, const PopupPlacement&) = default;
};
size_t qHash(const PopupPlacement& p, size_t seed = 0);

// Where a card of `size` goes in `area` next to `anchor`: above when it fits there, the arrow
// at least min(16, W / 2) inside its sides.
PopupPlacement placePopup(const QRectF& area, const QSizeF& size, const QRectF& anchor);

// The motion fact: compass word, a blank and mph, or "not yet fitted".
QString stormMotion(const OvStormCell& cell);
// The note under the header, or none.
std::optional<QString> stormNote(const OvStormCell& cell);

// One probability: label, bar (or the last hour's histogram) and value.
class ProbRow : public QWidget {
 public:
  ProbRow(QString label, std::optional<double> value, double max, QColor color,
          std::optional<std::vector<std::optional<double>>> bins, QWidget* parent = nullptr);
  QString valueText() const;
  bool histogram() const { return bool(_bins); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label;
  std::optional<double> _value;
  double _max;
  QColor _color;
  std::optional<std::vector<std::optional<double>>> _bins;
};

// The bar of a row: a 5-high track filled over value / max.
struct _Bar {
  std::optional<double> value;
  double max;
  QColor color;
  void paint(QPainter& p, const QRectF& box) const;
};

// The histogram of a row: 30 columns, 20 high; an empty bin is a full dark block.
struct _Histogram {
  static constexpr double kHeight = 20;
  const std::vector<std::optional<double>>& bins;
  double max;
  QColor color;
  // The bar height of a value: value / max of the strip, 1.5 at least.
  static double barHeight(double value, double max);
  void paint(QPainter& p, const QRectF& box) const;
};

class StormCard : public QWidget {
  Q_OBJECT
 public:
  StormCard(OvStormCell cell, OvApi* api, std::function<void()> onClose, int width,
            OvClock& clock = OvClock::system(), QWidget* parent = nullptr);
  ~StormCard() override;

  // Another cell: a different storm id drops the history and loads the new cell's.
  void setCell(OvStormCell cell);
  const OvStormCell& cell() const { return _cell; }
  const std::optional<std::vector<OvStormHistoryPoint>>& history() const { return _history; }
  bool historyShown() const { return _history && _history->size() >= 2; }
  int preferredWidth() const { return _width; }
  MapCard* content() const { return _content; }
  QList<ProbRow*> rows() const;
  QStringList lines() const;

 signals:
  // The content was built again: its height may have changed.
  void rebuilt();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void _load();
  void _rebuild();

  OvStormCell _cell;
  QPointer<OvApi> _api;
  std::function<void()> _onClose;
  int _width;
  OvClock& _clock;
  std::optional<OvCancelToken> _token;
  std::optional<std::vector<OvStormHistoryPoint>> _history;
  bool _loaded = false;
  MapCard* _content = nullptr;
};

class _ArrowPainter;

// Covers the map area and places the card next to the cell on every camera event; only the
// card takes pointer input (it stands in a sibling scroller under the popup's arrow).
class StormPopup : public QWidget {
  Q_OBJECT
 public:
  StormPopup(mapkit::MapController* controller, OvStormCell cell, StormCard* card,
             QMargins margin, QWidget* parent = nullptr);
  ~StormPopup() override;

  void setCell(OvStormCell cell);
  void setMargin(QMargins margin);
  StormCard* card() const { return _card; }
  QWidget* scroller() const;
  const std::optional<PopupPlacement>& placement() const { return _placement; }
  // How many times the placement changed (and the arrow was asked to repaint).
  int placementChanges() const { return _placementChanges; }
  QRectF anchor() const;
  // One layout pass: anchor, placement, the card's corner.
  void relayout();

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void _measure();
  void _follow();

  QPointer<mapkit::MapController> _controller;
  OvStormCell _cell;
  QPointer<StormCard> _card;
  QMargins _margin;
  QPointer<QScrollArea> _scroller;
  _ArrowPainter* _arrow;
  std::optional<PopupPlacement> _placement;
  int _placementChanges = 0;
  QSize _cardSize;
};
