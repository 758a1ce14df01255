#pragma once
// Markers: boxes of logical pixels anchored at geographic points, painted by a function or
// shown by a child widget, with a hit box and a tap action. Markers are drawn in list order;
// a tap goes to the last (topmost) marker whose hit box holds the point.

#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

#include "mapkit/layer.h"

namespace mapkit {

struct Marker {
  LatLng point;
  QSizeF size{24, 24};
  // Where the point sits in the box, as fractions of its width and height (centre default).
  QPointF anchor{0.5, 0.5};
  // Paints the marker in box coordinates ((0, 0) is the box's top-left corner).
  std::function<void(QPainter&, const QSizeF&)> paint;
  // A painted marker is drawn once into an image and then copied to the map on every frame
  // it shows in. `overflow` is how far its painter reaches past the box (labels, shadows);
  // painting beyond that is cut off. Markers whose look depends on more than their box
  // turn `cached` off and are painted afresh each time.
  QMarginsF overflow;
  bool cached = true;
  // Or a widget, shown over the map at the box (the layer owns it and lets it pass input on).
  QPointer<QWidget> widget;
  // The part of the box that takes taps, in box coordinates; the whole box when empty.
  QRectF hitBox;
  // Runs on a tap on the hit box; markers without it take no taps.
  std::function<void()> onTap;
  // Accessible name: a widget marker's own; a painted marker with a tap action is announced
  // by the map as a button of this name.
  QString label;
};

class MarkerLayer : public Layer {
 public:
  explicit MarkerLayer(std::vector<Marker> markers = {}, QString key = {});
  ~MarkerLayer() override;

  void setMarkers(std::vector<Marker> markers);
  const std::vector<Marker>& markers() const { return _markers; }
  // Index of the topmost tappable marker under the screen point, or −1.
  int markerAt(QPointF screen, const Camera& camera) const;

  // Painted markers with a label and a tap action whose box meets `view` (widget markers
  // speak for themselves): their indices and boxes in view coordinates, in list order.
  std::vector<std::pair<size_t, QRectF>> announcedIn(const QRectF& view, const Camera& camera) const;
  // Runs marker `i`'s tap action, as a tap on it does; false when it has none.
  bool activate(size_t i);

  void cameraChanged(const Camera& camera) override;
  void paint(QPainter& painter, const Camera& camera) override;
  bool movesWithMap() const override { return true; }
  void adopt(Layer& newer) override;
  bool tap(QPointF screen, const Camera& camera) override;
  bool takesTapAt(QPointF screen, const Camera& camera) const override {
    return markerAt(screen, camera) >= 0;
  }

 protected:
  void attached() override;
  void detached() override;

 private:
  QRectF boxOf(size_t i, const Camera& camera) const;
  void placeWidgets(const Camera& camera);
  void releaseWidgets(const std::vector<Marker>& keep);

  std::vector<Marker> _markers;
  std::vector<QPointF> _units;
  std::vector<QImage> _images;  // painted markers, drawn once
  // Whether this layer deletes its markers' widgets; a layer that was adopted gave them away.
  bool _ownsWidgets = true;
};

}  // namespace mapkit
