#pragma once
// PlacesLayer: a lilac pin with the name on a small chip for each saved place. It takes no
// taps: a tap on a pin is a tap on the map.

#include <QString>
#include <vector>

#include "mapkit/marker_layer.h"
#include "models/saved_location.h"

// The pin and label of one place, painted into a 260 x 56 box whose centre is the place.
class PlacePin {
 public:
  static constexpr QSizeF kBox{260, 56};
  static constexpr QPointF kPinAt{119, 1};
  static constexpr QSizeF kPin{22, 28};
  static constexpr QPointF kLabelAt{141, 4};
  static constexpr double kLabelWidth = 150;
  static constexpr double kChipPadding = 6;

  explicit PlacePin(QString name) : _name(std::move(name)) {}
  void paint(QPainter& painter) const;
  // The name as drawn: one line, cut with an ellipsis at 150 px.
  QString shownName() const;
  // How far the label reaches right of the box.
  static double overflowRight();

 private:
  QString _name;
};

// The pin outline in its 22 x 28 box, the tip at (11, 26.5).
const QPainterPath& _pin();

class PlacesLayer : public mapkit::MarkerLayer {
 public:
  explicit PlacesLayer(const std::vector<SavedLocation>& places,
                       QString key = QStringLiteral("places"));
};
