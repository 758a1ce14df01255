/*
 * Holds a layer's settings and forwards its changes to the host. Without a host a setting is still
 * stored, but nobody is told. Setters drop equal values, so adopt() can go through them without
 * causing needless repaints.
 */
#include "mapkit/layer.h"

#include <QPainter>
#include <algorithm>

#include "mapkit/layer_host.h"

namespace mapkit {

Layer::Layer(QString key) : _key(std::move(key)) {}

Layer::~Layer() = default;

void Layer::setBand(Band band) {
  if (_band == band) return;
  _band = band;
  if (_host) _host->layerBandsChanged();
}

void Layer::setOpacity(double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (_opacity == opacity) return;
  _opacity = opacity;
  markDirty();
}

void Layer::adopt(Layer& newer) {
  setOpacity(newer._opacity);
  setBand(newer._band);
}

QRectF Layer::drawnArea(const QPainter& painter, const Camera& camera) {
  const QRectF view(QPointF(), camera.size());
  // The clip is cut to the view, as it may reach past it.
  return painter.hasClipping() ? view.intersected(painter.clipBoundingRect()) : view;
}

void Layer::markDirty() {
  if (_host) _host->layerDirty(*this);
}

void Layer::markDirtyIn(const QRectF& area) {
  if (_host && !area.isEmpty()) _host->layerDirtyIn(*this, area);
}

void Layer::framesWanted() {
  if (_host) _host->layerFramesWanted();
}

}  // namespace mapkit
