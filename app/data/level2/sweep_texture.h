#pragma once
// A colour sweep raster as an image the map can draw, and the map layer that
// stretches it over its box. UI thread only.

#include <qcoro/qcorotask.h>

#include <QImage>
#include <memory>

#include "data/level2/sweep_raster.h"
#include "mapkit/geo.h"
#include "mapkit/image_overlay_layer.h"

class SweepTexture {
 public:
  SweepTexture(QImage image, const mapkit::GeoBox& bounds);

  // Copies the raster's RGBA rows into a new image; fails on a raster that is not
  // a colour raster of its stated size.
  static QCoro::Task<std::shared_ptr<SweepTexture>> upload(const SweepRaster& raster);

  const QImage& image() const { return _image; }
  const mapkit::GeoBox& bounds() const { return _bounds; }
  bool disposed() const { return _disposed; }
  // Releases this texture's handle on the pixels; layers keep their own.
  void dispose();

 private:
  QImage _image;
  mapkit::GeoBox _bounds;
  bool _disposed = false;
};

// The map layer of one holder's texture: nothing without one, otherwise the image
// stretched over the texture's bounds at 0.88 opacity. The layer keeps its own handle
// on the pixels, so disposing the texture never pulls them from under the screen, and
// the old image stays until a new one replaces it.
class Level2SweepLayer : public mapkit::ImageOverlayLayer {
 public:
  static constexpr double kOpacity = 0.88;
  explicit Level2SweepLayer(const std::shared_ptr<SweepTexture>& texture, QString key = {});

  bool empty() const { return image().isNull(); }
};
