#pragma once
// The radar map's layer that draws one sweep texture. UI thread only.

#include <QString>
#include <memory>

#include "mapkit/image_overlay_layer.h"
#include "state/sweep_texture.h"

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
