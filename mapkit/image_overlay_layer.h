#pragma once
// An image stretched over a geographic box. The box's corners are projected to the screen
// and the image drawn linearly between them, which is exact for images laid out on the
// Web Mercator grid. The image is an implicitly shared handle: the layer keeps its own, so
// the owner may drop or replace its copy at any time; a new image replaces the old one in
// the same step, so there is never a frame without one.

#include <QImage>
#include <optional>

#include "mapkit/layer.h"

namespace mapkit {

class ImageOverlayLayer : public Layer {
 public:
  explicit ImageOverlayLayer(QString key = {});
  ImageOverlayLayer(QImage image, const GeoBox& bounds, QString key = {});

  void setImage(QImage image, const GeoBox& bounds);
  void clear();
  const QImage& image() const { return _image; }
  const GeoBox& bounds() const { return _bounds; }
  // Bilinear filtering when scaled (on by default); off gives nearest-neighbour.
  void setSmooth(bool smooth);

  void paint(QPainter& painter, const Camera& camera) override;
  bool movesWithMap() const override { return true; }
  void adopt(Layer& newer) override;

 private:
  QImage _image;
  GeoBox _bounds;
  QPointF _nw, _se;  // unit corners
  bool _smooth = true;
};

}  // namespace mapkit
