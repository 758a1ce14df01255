#pragma once
// Draws decoded vector tiles with a theme onto a QPainter. Fills and lines are painted tile
// by tile, clipped to the tile; texts are collected across all tiles of a frame and placed
// afterwards, most important first, so that no two labels overlap.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <vector>

#include "mapkit/style.h"
#include "mapkit/vector_tile.h"

namespace mapkit {

struct LabelCandidate {
  QString text;
  QFont font;
  // The widths of the text's lines when known already; measured when placed otherwise.
  std::vector<double> lineWidths;
  QColor color;
  QColor haloColor;
  double haloWidth = 0;
  QPointF anchor;      // screen position of the label's centre
  double angle = 0;    // degrees, for labels along lines
  double padding = 2;  // kept free around the label
  // Lower sorts first: the style layer (upper layers first), then the sort key, then order.
  double layerPriority = 0;
  double sortKey = 0;
  int order = 0;
};

class LabelPlacer {
 public:
  void add(LabelCandidate candidate);
  // Places the collected labels, most important first, skipping any that would overlap a
  // placed one, and draws them. Clears the candidates.
  void placeAndDraw(QPainter& painter);
  // Boxes (with padding) of the labels placed by the last placeAndDraw, for tests.
  const std::vector<QPolygonF>& placedBoxes() const { return _placed; }
  int candidateCount() const { return int(_candidates.size()); }

 private:
  std::vector<LabelCandidate> _candidates;
  std::vector<QPolygonF> _placed;
};

// Maps a style font stack ("IBM Plex Sans SemiBold") to a font at `pixelSize`: the last word
// names the weight or slant, the rest the family.
QFont styleFont(const std::string& fontName, double pixelSize);

// Empties this thread's kept label measures and halo images, so that a benchmark can time
// a first paint.
void dropLabelCaches();

struct TileDrawTarget {
  QRectF rect;         // where the tile lands on screen
  double zoom = 0;     // the map zoom the style is evaluated at
  std::string source;  // the source id the tile belongs to (empty: every layer draws)
};

// Paints the background layers of `theme` over `area`.
void paintStyleBackground(QPainter& painter, const Theme& theme, const QRectF& area, double zoom);
// Paints the fill and line layers of `theme` for one tile and adds its texts to `labels`
// (when given). Background layers are left to paintStyleBackground.
void paintVectorTile(QPainter& painter, const Theme& theme, const MvtTile& tile,
                     const TileDrawTarget& target, LabelPlacer* labels);

}  // namespace mapkit
