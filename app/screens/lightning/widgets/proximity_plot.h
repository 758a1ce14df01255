#pragma once
// The square polar chart of the lightning around the watched place: north up, rings every
// 10 miles to 40, the alarm radius dashed in red, storm cells as dashed rings with their
// names, dots sized by energy and faded by age, and a short ping when a new flash arrives.

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <optional>
#include <vector>

#include "state/lightning_view.h"

class QPainter;
class QVariantAnimation;

struct ProximityPlotParams {
  std::optional<int> selectedCell;
  bool showCells = true;
  bool crosshair = true;
  bool fullCompass = true;
  int maxDots = 260;
  double dotScale = 5;
  double centerSize = 10;
  QString ringSuffix = QStringLiteral(" mi");

  static ProximityPlotParams desktop(std::optional<int> selectedCell);
  static ProximityPlotParams phone(std::optional<int> selectedCell);
};

// What one paint draws, cut from the view.
struct ProximityPicture {
  std::vector<FlashFix> dots;  // oldest first, at most maxDots
  std::vector<StormCell> cells;
  std::optional<FlashFix> pingFix;
};

ProximityPicture proximityPicture(const LightningView& view, const ProximityPlotParams& params);

class ProximityPlot : public QWidget {
 public:
  static constexpr int kPingMs = 900;
  explicit ProximityPlot(QWidget* parent = nullptr);

  void setView(const LightningView& view, const ProximityPlotParams& params);
  const ProximityPicture& picture() const { return _picture; }
  const LightningView& view() const { return _view; }
  // Paints the chart into a square of side `w` at the painter's origin.
  void paintPlot(QPainter& p, double w) const;

  // How often the ping started; whether it is running now.
  int pings() const { return _pings; }
  bool pinging() const;
  std::optional<QString> lastKey() const { return _lastKey; }

  bool hasHeightForWidth() const override { return true; }
  // Square, no wider than its maximum width.
  int heightForWidth(int w) const override { return std::min(w, maximumWidth()); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void _maybePing();
  const QImage& _glow(double radius, double sigma, QRgb color) const;

  LightningView _view;
  ProximityPlotParams _params;
  ProximityPicture _picture;
  QVariantAnimation* _ping;
  std::optional<QString> _lastKey;
  int _pings = 0;
  bool _hasView = false;
  mutable QHash<quint64, QImage> _sprites;
};
