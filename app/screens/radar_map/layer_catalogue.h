#pragma once
// The one table of the radar map's switchable overlay layers: names, glyph and colours, and
// how each is read, switched, explained and offered through the radar console. It holds no
// state; the bar, the layers dialog and the legend keys read it.

#include <QColor>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "widgets/bar_button.h"

class QPainter;
class QRectF;
class QWidget;
class RadarConsole;

struct MapLayer {
  using Pane = std::function<QWidget*(QWidget* context, RadarConsole* console)>;

  QString key;
  QString title;
  QString shortLabel;
  BarGlyph glyph;
  QColor color;
  std::vector<QColor> swatches;
  std::function<bool(const RadarConsole&)> onTest;
  std::function<void(RadarConsole&)> toggle;
  std::optional<QString> caution;
  Pane settingsPane;                                     // empty: nothing to configure
  std::function<bool(const RadarConsole&)> shownInRule;  // empty: always offered

  bool isOn(const RadarConsole& console) const { return onTest(console); }
  bool shownIn(const RadarConsole& console) const { return !shownInRule || shownInRule(console); }
};

struct LayerGroup {
  QString title;
  std::vector<QString> keys;
  friend bool operator==(const LayerGroup&, const LayerGroup&) = default;
};

// The 16 entries in bar order, built once.
const std::vector<MapLayer>& mapLayers();
// The entry of `key`, or null ("radar" has none).
const MapLayer* mapLayer(const QString& key);
bool _known(const QString& key);
std::vector<LayerGroup> shownGroups();
// The groups with only "radar" and the keys offered for the console's state.
std::vector<LayerGroup> shownGroupsFor(const RadarConsole& console);

// The radar button's value line: "Off", the mosaic's label, or sites and product.
QString radarSourceLabel(const RadarConsole& console);
// The radar layer's pane; it refreshes itself on every console notification.
QWidget* radarPane(RadarConsole* console);
// The body of a layer's pane when it has nothing to set.
QWidget* nothingToConfigure();
inline const QString kNothingToConfigure = QStringLiteral(
    "Nothing to configure on this layer. The switch beside its name is the whole control.");

// A layer swatch's box: a fill, a left-to-right gradient, or neither; corners of radius 2.
struct SwatchDecoration {
  std::optional<QColor> fill;
  std::vector<QColor> gradient;
  double radius = 2;
  void paint(QPainter& p, const QRectF& box) const;
  friend bool operator==(const SwatchDecoration&, const SwatchDecoration&) = default;
};
SwatchDecoration swatchDecoration(const std::optional<std::vector<QColor>>& swatches, bool on);
