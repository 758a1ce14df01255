#pragma once
// What a layer may ask of the map that holds it: the camera, the frame clock's time, a
// repaint of its band, a new band layout, the frame clock, and a widget for child widgets.
// The map painter is the host; a layer never sees the widget class.

#include <QRectF>
#include <QtGlobal>

class QWidget;

namespace mapkit {

class Camera;
class Layer;

class LayerHost {
 public:
  virtual const Camera& camera() const = 0;
  // The frame clock's milliseconds.
  virtual qint64 now() const = 0;
  // The layer's drawing changed: its band is painted afresh.
  virtual void layerDirty(Layer& layer) = 0;
  // Only this part of the layer's drawing changed (screen pixels of the current camera).
  virtual void layerDirtyIn(Layer& layer, const QRectF& area) {
    (void)area;
    layerDirty(layer);
  }
  // The layer's band changed.
  virtual void layerBandsChanged() = 0;
  // The layer's wantsFrames() may have changed.
  virtual void layerFramesWanted() = 0;
  // The widget child widgets go on, or null when the map is drawn off screen.
  virtual QWidget* widget() const = 0;

 protected:
  ~LayerHost() = default;
};

}  // namespace mapkit
