/*
 * Turns a colour raster into an image that owns its pixels, and swaps such images in a holder that
 * notifies its listeners. replaceWith() uploads first and only then calls set(), which disposes
 * the outgoing texture before it stores the new one. A raster that cannot be uploaded throws
 * before set() is reached.
 */
#include "state/sweep_texture.h"

#include <QPointer>
#include <stdexcept>

#include "state/sweep_texture_holder.h"

SweepTexture::SweepTexture(QImage image, const mapkit::GeoBox& bounds)
    : _image(std::move(image)), _bounds(bounds) {}

QCoro::Task<std::shared_ptr<SweepTexture>> SweepTexture::upload(const SweepRaster& raster) {
  // Negative sizes count as zero, so the casts cannot wrap to huge values; a 2 x 3 raster needs 24
  // bytes.
  const std::size_t need =
      std::size_t(std::max(raster.width, 0)) * std::size_t(std::max(raster.height, 0)) * 4;
  if (raster.holdsCodes || !raster.pixels || raster.width <= 0 || raster.height <= 0 ||
      raster.pixels->size() != need)
    throw std::invalid_argument("the raster does not hold " + std::to_string(raster.width) + " x " +
                                std::to_string(raster.height) + " colours");
  // Colours are opaque or all-zero, so the bytes are already premultiplied.
  QImage image = QImage(raster.pixels->data(), raster.width, raster.height, raster.width * 4,
                        QImage::Format_RGBA8888_Premultiplied)
                     .copy();
  if (image.isNull()) throw std::runtime_error("the raster's pixels would not decode");
  co_return std::make_shared<SweepTexture>(
      std::move(image), mapkit::GeoBox{raster.west, raster.south, raster.east, raster.north});
}

void SweepTexture::dispose() {
  if (_disposed) return;
  _disposed = true;
  _image = QImage();
}

void SweepTextureHolder::set(std::shared_ptr<SweepTexture> texture) {
  if (texture == _texture) return;
  if (_texture) _texture->dispose();
  _texture = std::move(texture);
  if (!_disposed) notifyListeners();
}

QCoro::Task<void> SweepTextureHolder::replaceWith(SweepRaster raster) {
  // The holder may be destroyed during the wait, so the guard is tested before any member is read.
  QPointer<SweepTextureHolder> self(this);
  std::shared_ptr<SweepTexture> texture = co_await SweepTexture::upload(raster);
  if (!self || _disposed) {
    texture->dispose();
    co_return;
  }
  set(std::move(texture));
}

void SweepTextureHolder::dispose() {
  _disposed = true;
  if (_texture) _texture->dispose();
  _texture.reset();
  // Drops every connection to changed(), whoever made it.
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}
