/*
 * Keeps an image with its box and the box's two projected corners, and paints the visible part.
 * setImage() works out the unit corners once, so paint() only has to project them with the current
 * camera. Changes end in markDirty().
 */
#include "mapkit/image_overlay_layer.h"

#include <QPainter>

namespace mapkit {

ImageOverlayLayer::ImageOverlayLayer(QString key) : Layer(std::move(key)) {
  setBand(Band::Weather);
}

ImageOverlayLayer::ImageOverlayLayer(QImage image, const GeoBox& bounds, QString key)
    : ImageOverlayLayer(std::move(key)) {
  setImage(std::move(image), bounds);
}

void ImageOverlayLayer::setImage(QImage image, const GeoBox& bounds) {
  _image = std::move(image);
  _bounds = bounds;
  _nw = mercator::toUnit({bounds.north, bounds.west});
  _se = mercator::toUnit({bounds.south, bounds.east});
  markDirty();
}

void ImageOverlayLayer::clear() {
  if (_image.isNull()) return;
  _image = QImage();
  markDirty();
}

void ImageOverlayLayer::setSmooth(bool smooth) {
  if (_smooth == smooth) return;
  _smooth = smooth;
  markDirty();
}

void ImageOverlayLayer::adopt(Layer& newer) {
  Layer::adopt(newer);
  auto& n = static_cast<ImageOverlayLayer&>(newer);
  _smooth = n._smooth;
  // Equal cache keys mean the same shared pixels, so adopting an unchanged image and box asks for
  // no repaint.
  if (n._image.isNull())
    clear();
  else if (n._image.cacheKey() != _image.cacheKey() || n._bounds != _bounds)
    setImage(n._image, n._bounds);
}

void ImageOverlayLayer::paint(QPainter& painter, const Camera& camera) {
  if (_image.isNull() || _bounds.isEmpty()) return;
  const QRectF target(camera.projectUnit(_nw), camera.projectUnit(_se));
  const QRectF view(QPointF(), camera.size());
  const QRectF visible = target.intersected(view);
  if (visible.isEmpty()) return;
  // Draw only the part of the image on screen: deep zooms would otherwise scale a huge
  // target rectangle.
  const double sx = _image.width() / target.width();
  const double sy = _image.height() / target.height();
  // Screen offsets become image pixels. A 1000 px wide image on a target 4000 px wide starting at
  // x = -1000 has sx 0.25; an 800 px wide view then reads 200 image pixels from 250 on.
  const QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                      visible.width() * sx, visible.height() * sy);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, _smooth);
  painter.drawImage(visible, _image, source);
}

}  // namespace mapkit
