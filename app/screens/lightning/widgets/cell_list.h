#pragma once
// The storm cells of a lightning view as a table (wide) or as cards (narrow). A tap selects
// the cell in the console; a tap on the selected one clears it.

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "screens/lightning/widgets/lightning_controls.h"
#include "state/lightning_view.h"

class QLabel;
class QVBoxLayout;

// Red inside the alarm radius, else accent 400.
QColor cellKeyColor(const StormCell& cell, int radiusMi);
QColor cellTrendColor(CellTrend trend);
QString cellTrendLabel(CellTrend trend);
char32_t cellTrendIcon(CellTrend trend);

// What one cell shows of its figures. Where the view holds only part of its window the counts
// are lower bounds ("40+"), and a share or a trend of its halves is unknown: none ("–").
struct CellFigures {
  QString count;
  QString perMin;
  std::optional<int> share;
  std::optional<CellTrend> trend;
  static CellFigures of(const StormCell& cell, const LightningView& view);
  QString shareText() const;
  QString trendText() const;
};

class ShareBar : public QWidget {
 public:
  ShareBar(int share, QColor color, int height, QWidget* parent = nullptr);
  void set(int share, QColor color);
  int share() const { return _share; }
  QColor color() const { return _color; }
  // The filled width for a bar `width` wide.
  static double fillWidth(int share, double width);
  static void paint(class QPainter& p, const QRectF& r, int share, const QColor& color);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int _share;
  QColor _color;
};

using CellSelect = std::function<void(int id)>;

class _CellRow : public OvTapBox {
 public:
  _CellRow(QWidget* parent = nullptr);
  void set(const StormCell& cell, const CellFigures& figures, int radiusMi, bool selected,
           CellSelect select);
  const StormCell& cell() const { return _cell; }
  const CellFigures& figures() const { return _figures; }
  bool selected() const { return _selected; }
  QColor keyColor() const { return cellKeyColor(_cell, _radiusMi); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  StormCell _cell;
  CellFigures _figures;
  int _radiusMi = 8;
  bool _selected = false;
  CellSelect _select;
};

class CellTable : public QWidget {
 public:
  CellTable(CellSelect select, const QString& note, QWidget* parent = nullptr);
  void setView(const LightningView& view, std::optional<int> selectedCell);
  QList<_CellRow*> rows() const;
  QString emptyText() const;  // empty while cells are listed

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CellSelect _select;
  QVBoxLayout* _rows;
  QList<_CellRow*> _rowList;
  QLabel* _empty;
};

class _CellCard : public OvTapBox {
 public:
  _CellCard(QWidget* parent = nullptr);
  void set(const StormCell& cell, const CellFigures& figures, int radiusMi, bool selected,
           CellSelect select);
  const StormCell& cell() const { return _cell; }
  const CellFigures& figures() const { return _figures; }
  bool selected() const { return _selected; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 6}; }

 private:
  StormCell _cell;
  CellFigures _figures;
  int _radiusMi = 8;
  bool _selected = false;
  CellSelect _select;
};

class CellCards : public QWidget {
 public:
  explicit CellCards(CellSelect select, QWidget* parent = nullptr);
  void setView(const LightningView& view, std::optional<int> selectedCell);
  QList<_CellCard*> cards() const;
  QString emptyText() const;

 private:
  CellSelect _select;
  QVBoxLayout* _cards;
  QList<_CellCard*> _cardList;
  QLabel* _empty;
};
