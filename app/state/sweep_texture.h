#pragma once
// A colour sweep raster as an image and the box it covers, ready for the map to draw.
// UI thread only.

#include <qcoro/qcorotask.h>

#include <QImage>
#include <memory>

#include "data/level2/sweep_raster.h"
#include "mapkit/geo.h"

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
