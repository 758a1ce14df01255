#pragma once
// The base of every map layer. A map draws its layers bottom to top; static layers are
// painted into cached bands and repainted only when the camera or their data change,
// animated layers are painted on every frame of the map's frame clock.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>

#include "mapkit/camera.h"

class QPainter;

namespace mapkit {

class LayerHost;

// Cache bands: consecutive static layers of one band share one cached image, so a change
// of the weather (a new radar frame) leaves the basemap below and the marks above alone.
enum class Band { Below, Weather, Above };

class Layer {
 public:
  explicit Layer(QString key = {});
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Identity across rebuilds: a layer whose key (and type) is unchanged keeps its state and
  // takes the settings of its newer copy through adopt(); a new key replaces it. Empty keys
  // match by object only.
  const QString& key() const { return _key; }

  Band band() const { return _band; }
  void setBand(Band band);
  double opacity() const { return _opacity; }
  void setOpacity(double opacity);

  // An animated layer is painted live on every frame instead of into a cached band.
  virtual bool isAnimated() const { return false; }
  // Whether the layer needs the frame clock now (animations, fades).
  virtual bool wantsFrames() const { return false; }
  // Called once per frame while the clock runs, with the clock's elapsed milliseconds.
  virtual void tick(qint64 elapsedMs) { (void)elapsedMs; }

  // Whether the drawing only moves with the map when it pans at one zoom (nothing in it
  // depends on where the view is). A band of such layers is shifted on a pan and paints only
  // what came into view.
  virtual bool movesWithMap() const { return false; }

  // Called when the layer joins a map, and on every camera change, before painting.
  virtual void cameraChanged(const Camera& camera) { (void)camera; }
  // Paints in logical pixels; the painter's opacity already holds the layer's opacity.
  virtual void paint(QPainter& painter, const Camera& camera) = 0;

  // Takes the settings and data of `newer`, which has this layer's key and type, keeping
  // live state (tiles, animations). It copies and leaves `newer` whole: a caller that keeps
  // its layers may hand the same one in again. The default takes opacity and band.
  virtual void adopt(Layer& newer);

  // Taps: a layer that handles a tap at `screen` returns true and the map stops there.
  virtual bool tap(QPointF screen, const Camera& camera) {
    (void)screen, (void)camera;
    return false;
  }
  // Whether a tap at `screen` would be taken (for the pointer shape).
  virtual bool takesTapAt(QPointF screen, const Camera& camera) const {
    (void)screen, (void)camera;
    return false;
  }

  // The map this layer is on, or null.
  LayerHost* host() const { return _host; }

 protected:
  // Asks for this layer's band to be repainted.
  void markDirty();
  // Asks for only this part of the band to be repainted (screen pixels of the host's camera).
  void markDirtyIn(const QRectF& area);
  // Tells the map that wantsFrames() may have changed.
  void framesWanted();
  // The part of the view that `painter` draws on: its clip when it has one (a band repaints
  // only what a pan brought into view), so layers can skip what falls outside.
  static QRectF drawnArea(const QPainter& painter, const Camera& camera);
  // Hooks for layers that hold child widgets or requests.
  virtual void attached() {}
  virtual void detached() {}

 private:
  friend class MapPainter;
  QString _key;
  Band _band = Band::Above;
  double _opacity = 1.0;
  LayerHost* _host = nullptr;
  int _segment = -1;
};

using LayerPtr = std::shared_ptr<Layer>;

}  // namespace mapkit
