#pragma once
// Three panels of the lightning dashboard: the flash rate in 30 time bins, the optical
// energy in 6 bins, and the state of the feed (stream, median latency, what it holds).

#include <QColor>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <vector>

#include "screens/lightning/widgets/lightning_controls.h"
#include "state/lightning_view.h"

class LightningFeed;
class QLabel;

// The note under the feed status (narrow) and the cell table (wide).
extern const QString kLightningNote;

// The time axis style, shared with the radar map's storm card.
OvTextStyle _axis();

QString rateSubtitle(const LightningView& view);
// Bar heights in a strip `h` high: at least 1, but 0 for an empty bin of the not held band.
std::vector<double> rateBarHeights(const LightningView& view, double h);
// The band behind the oldest `bins` of `of` bars across a strip: empty for none.
QRectF notHeldBand(int bins, int of, double width, double height);
// Left, middle (empty when not shown), right.
QStringList rateAxisLabels(int windowMin, bool middle);
std::vector<double> energyBarHeights(const LightningView& view, double h);

class _RateBars : public QWidget {
 public:
  _RateBars(double barHeight, bool middleLabel, QWidget* parent = nullptr);
  void setView(const LightningView& view);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  const std::vector<double>& heights() const { return _heights; }
  QStringList axis() const { return _axisLabels; }
  // The shaded band of the bins the feed did not watch whole; empty when it watched all.
  QRectF notHeldRect() const;
  // Its stand-in for screen readers, named "not held".
  QWidget* band() const { return _band; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void _placeBand();

  double _h;
  bool _middle;
  QWidget* _band;
  std::vector<double> _heights;
  int _notHeld = 0;
  QStringList _axisLabels;
};

class FlashRateChart : public LightningPanel {
 public:
  FlashRateChart(double barHeight, bool middleLabel, QWidget* parent = nullptr);
  void setView(const LightningView& view);
  _RateBars* bars() const { return _bars; }

 private:
  _RateBars* _bars;
};

class _EnergyBars : public QWidget {
 public:
  explicit _EnergyBars(double barHeight, QWidget* parent = nullptr);
  void setView(const LightningView& view);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  const std::vector<double>& heights() const { return _heights; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double _h;
  std::vector<double> _heights;
};

class EnergyHistogram : public LightningPanel {
 public:
  explicit EnergyHistogram(double barHeight, QWidget* parent = nullptr);
  void setView(const LightningView& view);
  _EnergyBars* bars() const { return _bars; }

 private:
  _EnergyBars* _bars;
};

// What the feed status reads of the feed.
struct FeedFacts {
  bool enabled = false;
  bool connected = false;
  bool error = false;
  bool capped = false;
  int flashCount = 0;
  int boxes = 0;
  static FeedFacts of(const LightningFeed& feed);
};

struct FeedStatusLine {
  QColor dot;
  QString label;
  QString value;
};

std::vector<FeedStatusLine> feedStatusLines(const FeedFacts& feed,
                                            std::optional<std::chrono::milliseconds> latency,
                                            bool live);

class _FeedLines : public QWidget {
 public:
  explicit _FeedLines(QWidget* parent = nullptr);
  void set(std::vector<FeedStatusLine> lines);
  const std::vector<FeedStatusLine>& lines() const { return _lines; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<FeedStatusLine> _lines;
};

class FeedStatus : public LightningPanel {
 public:
  FeedStatus(bool note, QWidget* parent = nullptr);
  void set(const LightningFeed& feed, const LightningView& view, bool live);
  _FeedLines* lines() const { return _lines; }

 private:
  _FeedLines* _lines;
};
