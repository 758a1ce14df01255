#pragma once
// The first element of the lightning dashboard: whether lightning struck inside the alarm
// radius in the last 30 minutes, how long ago and when the all clear comes; on the desktop
// with four figures (nearest, bearing, rate, inside the radius).

#include <QColor>
#include <QString>
#include <QWidget>
#include <chrono>
#include <vector>

#include "state/lightning_view.h"

class QLabel;
class QVariantAnimation;
class QVBoxLayout;
class QHBoxLayout;

// "45 s"; "1 min".
QString alarmAge(std::chrono::microseconds age);
QString alarmTitle(const LightningView& view);
QString alarmBody(const LightningView& view);
// The palette's warning ink while the alarm holds, the bright ok green for an all clear,
// else a neutral ink.
QColor alarmInk(const LightningView& view);

struct KpiFigure {
  QString label, value, unit;
  QColor color;
};
// Nearest, Bearing, Rate, Inside.
std::vector<KpiFigure> alarmFigures(const LightningView& view);

class _AlarmGlyph : public QWidget {
 public:
  static constexpr int kOneWayMs = 1500;
  _AlarmGlyph(bool on, double size, QColor color, QWidget* parent = nullptr);
  // `watching`: off, but no all clear either; an eye instead of the all-clear mark.
  void set(bool on, double size, QColor color, bool watching = false);
  bool on() const { return _on; }
  bool watching() const { return _watching; }
  bool pulsing() const;
  double opacity() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _on = false;
  bool _watching = false;
  double _size;
  QColor _color;
  QVariantAnimation* _controller;
};

class _Kpi : public QWidget {
 public:
  explicit _Kpi(QWidget* parent = nullptr);
  void set(const KpiFigure& figure);
  const KpiFigure& figure() const { return _figure; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  KpiFigure _figure;
};

class AlarmKpis : public QWidget {
 public:
  explicit AlarmKpis(QWidget* parent = nullptr);
  void setView(const LightningView& view);
  QList<_Kpi*> kpis() const { return _kpis; }

 private:
  QList<_Kpi*> _kpis;
};

struct AlarmBannerStyle {
  double titleSize = 15;
  double glyphSize = 21;
  int spacingH = 14, spacingV = 12;
};

class AlarmBanner : public QWidget {
 public:
  // `kpis` and `extraRow` may be null; the banner takes them.
  AlarmBanner(AlarmKpis* kpis, QWidget* extraRow, AlarmBannerStyle style,
              QWidget* parent = nullptr);
  void setView(const LightningView& view);
  QString titleText() const;
  QString bodyText() const;
  _AlarmGlyph* glyph() const { return _glyph; }
  AlarmKpis* kpis() const { return _kpis; }
  bool alarm() const { return _alarm; }
  bool allClear() const { return _allClear; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AlarmKpis* _kpis;
  AlarmBannerStyle _style;
  _AlarmGlyph* _glyph;
  QLabel* _title;
  QLabel* _body;
  bool _alarm = false;
  bool _allClear = false;
};
