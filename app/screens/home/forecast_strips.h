#pragma once
// The home screen's forecast: a sideways strip of the coming hours, and one row per day
// with the day's temperatures drawn against the span of the whole week.

#include <QWidget>
#include <vector>

#include "models/weather.h"

class QScrollArea;
class OvSideScroll;
class _HourCells;
class _DayRow;

// Kept across syncs, so the sideways position the user scrolled to survives them.
class HourlyStrip : public QWidget {
  Q_OBJECT
 public:
  HourlyStrip(double padding, bool compact, QWidget* parent = nullptr);

  // Takes no space without steps.
  void setSteps(const std::vector<OvHourStep>& steps);
  int cellCount() const;
  QScrollArea* scroller() const { return _scroll; }
  QSize sizeHint() const override;

 private:
  bool _compact;
  double _padding;
  QScrollArea* _scroll;
  OvSideScroll* _side;
  _HourCells* _cells;
};

class DailyList : public QWidget {
  Q_OBJECT
 public:
  explicit DailyList(bool compact, QWidget* parent = nullptr);

  // Takes no space without buckets.
  void setDays(const std::vector<OvDayBucket>& days);
  int rowCount() const { return int(_rows.size()); }
  _DayRow* row(int i) const { return _rows[size_t(i)]; }

 private:
  bool _compact;
  std::vector<OvDayBucket> _days;
  std::vector<_DayRow*> _rows;
};

// One forecast day: its word, icon, rain chance, range bar, low and high.
class _DayRow : public QWidget {
  Q_OBJECT
 public:
  _DayRow(const OvDayBucket& bucket, bool today, double lo, double span, bool compact,
          QWidget* parent);
  QSize sizeHint() const override;
  // Where the bar lies within the row; empty when the day lacks its low or high.
  QRectF barRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QRectF _trackRect() const;

  OvDayBucket _bucket;
  bool _today;
  double _lo;
  double _span;
  bool _compact;
};
