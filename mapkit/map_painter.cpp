#include "mapkit/map_painter.h"

#include <QPainter>
#include <algorithm>
#include <typeinfo>

namespace mapkit {

MapPainter::MapPainter(QObject* parent) : QObject(parent) {}

MapPainter::~MapPainter() {
  for (const LayerPtr& l : _layers) {
    l->detached();
    l->_host = nullptr;
  }
}

void MapPainter::setCamera(const Camera& camera) {
  _camera = camera;
  for (const LayerPtr& l : _layers) l->cameraChanged(_camera);
  invalidateAll();
}

void MapPainter::setDevicePixelRatio(qreal dpr) {
  if (dpr <= 0 || dpr == _dpr) return;
  _dpr = dpr;
  invalidateAll();
}

void MapPainter::setBackground(const QColor& colour) {
  if (_background == colour) return;
  _background = colour;
  invalidateAll();
}

Layer* MapPainter::layer(const QString& key) const {
  for (const LayerPtr& l : _layers)
    if (l->key() == key) return l.get();
  return nullptr;
}

void MapPainter::setLayers(std::vector<LayerPtr> layers) {
  std::vector<LayerPtr> old = std::move(_layers);
  std::vector<bool> kept(old.size(), false);
  for (size_t i = 0; i < layers.size(); ++i) {
    LayerPtr& next = layers[i];
    if (!next) continue;
    bool matched = false;
    for (size_t j = 0; j < old.size() && !matched; ++j) {
      if (kept[j]) continue;
      if (old[j] == next) {
        matched = kept[j] = true;
      } else if (!next->key().isEmpty() && old[j]->key() == next->key() &&
                 typeid(*old[j]) == typeid(*next)) {
        old[j]->adopt(*next);
        next = old[j];
        matched = kept[j] = true;
      }
    }
  }
  for (size_t j = 0; j < old.size(); ++j) {
    if (kept[j]) continue;
    old[j]->detached();
    old[j]->_host = nullptr;
    old[j]->_segment = -1;
  }
  std::erase(layers, nullptr);
  _layers = std::move(layers);
  for (size_t i = 0; i < _layers.size(); ++i) {
    Layer& l = *_layers[i];
    if (l._host == this) continue;
    l._host = this;
    l.attached();
    l.cameraChanged(_camera);
  }
  rebuildSegments();
  emit framesWantedChanged();
  emit repaintNeeded();
}

void MapPainter::rebuildSegments() {
  std::vector<QImage> pool;
  for (Segment& s : _segments)
    if (!s.cache.isNull()) pool.push_back(std::move(s.cache));
  _segments.clear();
  for (int i = 0; i < int(_layers.size()); ++i) {
    Layer& l = *_layers[i];
    const bool animated = l.isAnimated();
    const bool join = !_segments.empty() && !animated && !_segments.back().animated &&
                      _layers[_segments.back().first]->band() == l.band();
    if (!join) {
      Segment s;
      s.first = i;
      s.animated = animated;
      if (!animated && !pool.empty()) {
        s.cache = std::move(pool.back());
        pool.pop_back();
      }
      _segments.push_back(std::move(s));
    }
    _segments.back().end = i + 1;
    l._segment = int(_segments.size()) - 1;
  }
}

void MapPainter::layerBandsChanged() {
  rebuildSegments();
  emit repaintNeeded();
}

void MapPainter::layerDirty(Layer& layer) {
  const int segment = layer._segment;
  if (segment >= 0 && segment < int(_segments.size())) _segments[segment].dirty = true;
  emit repaintNeeded();
}

void MapPainter::invalidateAll() {
  for (Segment& s : _segments) s.dirty = true;
  emit repaintNeeded();
}

bool MapPainter::wantsFrames() const {
  for (const LayerPtr& l : _layers)
    if (l->wantsFrames() || l->isAnimated()) return true;
  return false;
}

bool MapPainter::tick(qint64 now) {
  bool animated = false;
  for (const LayerPtr& l : _layers) {
    if (l->wantsFrames()) l->tick(now);
    animated = animated || l->isAnimated();
  }
  return animated;
}

bool MapPainter::tap(QPointF screen) {
  const Camera cam = _camera;
  // A copy: a tap handler may rebuild the stack.
  const std::vector<LayerPtr> stack = _layers;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->host() == this && (*it)->opacity() > 0 && (*it)->tap(screen, cam)) return true;
  }
  return false;
}

bool MapPainter::takesTapAt(QPointF screen) const {
  for (auto it = _layers.rbegin(); it != _layers.rend(); ++it)
    if ((*it)->opacity() > 0 && (*it)->takesTapAt(screen, _camera)) return true;
  return false;
}

QSize MapPainter::pixelSize() const { return (_camera.size() * _dpr).toSize(); }

void MapPainter::paintLayer(QPainter& painter, Layer& layer) {
  if (layer.opacity() <= 0) return;
  painter.setOpacity(layer.opacity());
  layer.paint(painter, _camera);
  // Reset what a layer may have changed, without save/restore on the frame path.
  painter.resetTransform();
  painter.setOpacity(1);
  painter.setClipping(false);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MapPainter::renderSegment(Segment& segment, bool opaqueBase) {
  const QSize px = pixelSize();
  const QImage::Format format =
      opaqueBase ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
  if (segment.cache.size() != px || segment.cache.format() != format) {
    segment.cache = QImage(px, format);
  }
  segment.cache.setDevicePixelRatio(_dpr);
  segment.cache.fill(opaqueBase ? _background : QColor(Qt::transparent));
  QPainter p(&segment.cache);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int i = segment.first; i < segment.end; ++i) paintLayer(p, *_layers[i]);
  segment.dirty = false;
  ++_bandRenders;
}

void MapPainter::paint(QPaintDevice& device) {
  QPainter p(&device);
  paint(p);
}

void MapPainter::paint(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSize px = pixelSize();
  // The static bands below the first animated layer are merged into one opaque underlay,
  // so an animated frame costs one copy, the animated layers and the bands above them.
  size_t below = 0;
  while (below < _segments.size() && !_segments[below].animated) ++below;
  bool changed = false;
  for (size_t i = 0; i < below; ++i) {
    Segment& s = _segments[i];
    if (s.dirty || s.cache.size() != px) {
      renderSegment(s, i == 0);
      changed = true;
    }
  }
  if (below == 0) {
    painter.fillRect(QRectF(QPointF(), _camera.size()), _background);
  } else {
    const QImage* base = &_segments[0].cache;
    if (below > 1) {
      if (changed || _underlay.size() != px) {
        if (_underlay.size() != px) _underlay = QImage(px, QImage::Format_RGB32);
        _underlay.setDevicePixelRatio(_dpr);
        QPainter u(&_underlay);
        u.setCompositionMode(QPainter::CompositionMode_Source);
        u.drawImage(QPointF(0, 0), _segments[0].cache);
        u.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (size_t i = 1; i < below; ++i) u.drawImage(QPointF(0, 0), _segments[i].cache);
      }
      base = &_underlay;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), *base);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  for (size_t i = below; i < _segments.size(); ++i) {
    Segment& s = _segments[i];
    if (s.animated) {
      for (int j = s.first; j < s.end; ++j) paintLayer(painter, *_layers[j]);
      continue;
    }
    if (s.dirty || s.cache.size() != px) renderSegment(s, false);
    painter.drawImage(QPointF(0, 0), s.cache);
  }
}

}  // namespace mapkit
