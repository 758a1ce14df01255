#pragma once
// The headless half of a map: it owns the layer stack, the cached bands and the frame clock,
// and paints the map for a camera on any paint device. The map view shows one on screen;
// benchmarks and screenshots may use one alone.

#include <QColor>
#include <QImage>
#include <QObject>
#include <vector>

#include "mapkit/camera.h"
#include "mapkit/frame_clock.h"
#include "mapkit/layer.h"
#include "mapkit/layer_host.h"

class QPaintDevice;

namespace mapkit {

class MapPainter : public QObject, public LayerHost {
  Q_OBJECT
 public:
  explicit MapPainter(QObject* parent = nullptr);
  ~MapPainter() override;

  // The camera the layers are drawn with; its size is the size painted.
  const Camera& camera() const override { return _camera; }
  void setCamera(const Camera& camera);
  qreal devicePixelRatio() const { return _dpr; }
  void setDevicePixelRatio(qreal dpr);

  QColor background() const { return _background; }
  void setBackground(const QColor& colour);

  // Replaces the layer stack, bottom first. Layers whose key and type match a current layer
  // keep the current object (which adopts the new settings); others join or leave.
  void setLayers(std::vector<LayerPtr> layers);
  const std::vector<LayerPtr>& layers() const { return _layers; }
  Layer* layer(const QString& key) const;

  FrameClock& frameClock() { return _clock; }
  // Whether a layer animates or wants the frame clock now.
  bool wantsFrames() const;
  // One frame of the clock for the layers; true when animated layers need a repaint.
  bool tick(qint64 now);

  // Draws the whole map into `painter`, whose device covers the camera's size.
  void paint(QPainter& painter);
  void paint(QPaintDevice& device);
  // Drops every cached band so that the next paint draws all layers again.
  void invalidateAll();
  // How many times a band was painted afresh (for tests of the cache).
  int bandRenderCount() const { return _bandRenders; }

  // Taps, topmost layer first: true when a visible layer took it.
  bool tap(QPointF screen);
  // Whether a visible layer would take a tap at `screen`.
  bool takesTapAt(QPointF screen) const;

  // The widget that holds child widgets of layers (markers), or null.
  QWidget* widget() const override { return _widget; }
  void setWidget(QWidget* widget) { _widget = widget; }

  // LayerHost.
  qint64 now() const override { return _clock.now(); }
  void layerDirty(Layer& layer) override;
  void layerDirtyIn(Layer& layer, const QRectF& area) override;
  void layerBandsChanged() override;
  void layerFramesWanted() override { emit framesWantedChanged(); }

 signals:
  // Something drawn changed: paint again.
  void repaintNeeded();
  // wantsFrames() may have changed.
  void framesWantedChanged();

 private:
  struct Segment {
    int first = 0;
    int end = 0;
    bool animated = false;
    bool dirty = true;
    QImage cache;
    // Where the cache was drawn: zoom and world pixel of its top-left corner.
    double zoom = -1;
    QPointF origin;
    // The layers it was drawn for: a new stack that keeps them in one band keeps the cache.
    std::vector<const Layer*> members;
    // Parts to paint again, in world pixels at the cache's zoom.
    std::vector<QRectF> stale;
  };
  // What bringing a band's cache up to the camera took.
  enum class Refresh { Kept, Shifted, Redrawn };

  void rebuildSegments();
  // `repainted` gains the device pixel rectangles painted again in a kept or shifted cache.
  Refresh refreshSegment(Segment& segment, bool opaqueBase, QPoint& shift,
                         std::vector<QRect>& repainted);
  void renderSegment(Segment& segment, bool opaqueBase);
  // Paints the device pixel rectangles of the cache afresh, each alone.
  void paintAreas(Segment& segment, bool opaqueBase, const std::vector<QRect>& rects);
  // The stale parts of the cache as device pixel rectangles, overlapping ones joined.
  std::vector<QRect> staleRects(const Segment& segment) const;
  void paintLayer(QPainter& painter, Layer& layer);
  QSize pixelSize() const;

  Camera _camera;
  qreal _dpr = 1;
  QColor _background{0x1b, 0x20, 0x26};
  QWidget* _widget = nullptr;
  std::vector<LayerPtr> _layers;
  std::vector<Segment> _segments;
  QImage _underlay;
  // Whether the underlay may show bands that are no longer the ones below (merge it again).
  bool _underlayStale = true;
  FrameClock _clock;
  int _bandRenders = 0;
};

}  // namespace mapkit
