#pragma once
// The tiled web-map view: the widget that shows a map painter on screen and feeds an input
// handler, whose camera changes go to its controller. Taps go to the layers first (marker
// layers), then to the map's own signals.

#include <QColor>
#include <QWidget>
#include <vector>

#include "mapkit/frame_clock.h"
#include "mapkit/layer.h"
#include "mapkit/map_controller.h"
#include "mapkit/map_input.h"
#include "mapkit/map_painter.h"

namespace mapkit {

class MapView : public QWidget {
  Q_OBJECT
 public:
  explicit MapView(MapController* controller = nullptr, QWidget* parent = nullptr);
  ~MapView() override;

  MapController* controller() const { return _controller; }
  // Switches to another controller (the old one is left alone unless the view made it).
  void setController(MapController* controller);
  const Camera& camera() const { return _controller->camera(); }

  Interactions interactions() const { return _input.interactions(); }
  void setInteractions(Interactions interactions);
  // A fixed map: no gestures, no keyboard focus; wheel events pass to the parent.
  void setFixed(bool fixed) { setInteractions(fixed ? Interactions{} : kAllInteractions); }
  const GestureSettings& gestureSettings() const { return _input.gestureSettings(); }
  void setGestureSettings(const GestureSettings& settings) { _input.setGestureSettings(settings); }

  // Zoom limits (also those of the controller).
  void setZoomRange(double minZoom, double maxZoom);

  QColor background() const { return _painter.background(); }
  void setBackground(const QColor& colour) { _painter.setBackground(colour); }

  // Pointer hover reports (hovered / hoverLeft); off by default.
  void setHoverEnabled(bool enabled) { _hover = enabled; }
  bool hoverEnabled() const { return _hover; }

  // Replaces the layer stack, bottom first. Layers whose key and type match a current layer
  // keep the current object (which adopts the new settings); others join or leave.
  void setLayers(std::vector<LayerPtr> layers) { _painter.setLayers(std::move(layers)); }
  const std::vector<LayerPtr>& layers() const { return _painter.layers(); }
  // The current layer with this key, or null.
  Layer* layer(const QString& key) const { return _painter.layer(key); }

  FrameClock& frameClock() { return _painter.frameClock(); }
  MapPainter& mapPainter() { return _painter; }

  // Draws the whole map as paintEvent does (used by benchmarks and screenshots).
  void paintMap(QPainter& painter);
  // Drops every cached band so that the next paint draws all layers again.
  void invalidateAll() { _painter.invalidateAll(); }
  // How many times a band was painted afresh (for tests of the cache).
  int bandRenderCount() const { return _painter.bandRenderCount(); }

 signals:
  // A tap that no marker layer took, with its screen point and geographic point.
  void tapped(QPointF screen, mapkit::LatLng point);
  void hovered(QPointF screen, mapkit::LatLng point);
  void hoverLeft();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void onFrame(qint64 now);
  void syncFrameClock();
  void handleTap(QPointF pos);
  void updateCursor(QPointF pos);
  void attachController(MapController* controller);

  MapPainter _painter;
  MapController* _controller = nullptr;
  bool _ownsController = false;
  QMetaObject::Connection _controllerConnection;
  MapInput _input;
  bool _hover = false;
  bool _hoverInside = false;
  bool _readyScheduled = false;
};

}  // namespace mapkit
