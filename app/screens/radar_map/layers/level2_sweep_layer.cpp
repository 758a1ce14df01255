/*
 * Hands a sweep texture's image and bounds to the overlay layer, skipping one already disposed.
 */
#include "screens/radar_map/layers/level2_sweep_layer.h"

Level2SweepLayer::Level2SweepLayer(const std::shared_ptr<SweepTexture>& texture, QString key)
    : mapkit::ImageOverlayLayer(std::move(key)) {
  setOpacity(kOpacity);
  setSmooth(true);
  if (texture && !texture->disposed()) setImage(texture->image(), texture->bounds());
}
