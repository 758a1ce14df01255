#include "mapkit/map_painter.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <optional>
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
  // The bands catch up with the camera when painted: shifted on a pan, redrawn otherwise.
  emit repaintNeeded();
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
  std::vector<Segment> old = std::move(_segments);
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
      _segments.push_back(std::move(s));
    }
    _segments.back().end = i + 1;
    _segments.back().members.push_back(&l);
    l._segment = int(_segments.size()) - 1;
  }
  // The underlay is merged from the bands below the first animated one: another list of them
  // (one gone or added, or moved) merges it again, even when every band kept its picture.
  for (size_t i = 0;; ++i) {
    const bool was = i < old.size() && !old[i].animated;
    const bool is = i < _segments.size() && !_segments[i].animated;
    if (was != is || (was && old[i].members != _segments[i].members)) _underlayStale = true;
    if (!was || !is) break;
  }
  // A band that holds the same layers as before keeps its picture (and what is stale in it):
  // a new stack that changes one band leaves the others as drawn.
  std::vector<bool> taken(old.size(), false);
  for (Segment& s : _segments) {
    if (s.animated) continue;
    for (size_t j = 0; j < old.size(); ++j) {
      Segment& o = old[j];
      if (taken[j] || o.animated || o.members != s.members) continue;
      taken[j] = true;
      s.cache = std::move(o.cache);
      s.dirty = o.dirty;
      s.zoom = o.zoom;
      s.origin = o.origin;
      s.stale = std::move(o.stale);
      break;
    }
  }
  std::vector<QImage> pool;
  for (size_t j = 0; j < old.size(); ++j)
    if (!taken[j] && !old[j].cache.isNull()) pool.push_back(std::move(old[j].cache));
  for (Segment& s : _segments) {
    if (s.animated || !s.cache.isNull() || pool.empty()) continue;
    s.cache = std::move(pool.back());
    pool.pop_back();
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

void MapPainter::layerDirtyIn(Layer& layer, const QRectF& area) {
  const int index = layer._segment;
  if (index < 0 || index >= int(_segments.size())) return layerDirty(layer);
  Segment& s = _segments[index];
  // A band drawn at another zoom is drawn afresh anyway; many small parts cost more than one.
  constexpr size_t kMaxStale = 16;
  if (!s.dirty && !s.animated) {
    if (s.zoom != _camera.zoom() || s.stale.size() >= kMaxStale)
      s.dirty = true;
    else
      s.stale.push_back(area.translated(_camera.pixelOrigin()));
  }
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

namespace {

// Moves an image's pixels by `d` in place; what moves out is lost, what comes in is stale.
void scrollImage(QImage& image, QPoint d) {
  const int bpp = image.depth() / 8;
  const qsizetype bpl = image.bytesPerLine();
  const int rows = image.height() - std::abs(d.y());
  const size_t bytes = size_t(image.width() - std::abs(d.x())) * bpp;
  uchar* bits = image.bits();
  const qsizetype srcX = std::max(0, -d.x()) * bpp, dstX = std::max(0, d.x()) * bpp;
  auto move = [&](int from, int to) {
    std::memmove(bits + to * bpl + dstX, bits + from * bpl + srcX, bytes);
  };
  if (d.y() > 0) {
    for (int r = rows - 1; r >= 0; --r) move(r, r + d.y());
  } else {
    for (int r = 0; r < rows; ++r) move(r - d.y(), r);
  }
}

// The device pixel rectangles that a shift by `d` brings into view.
std::vector<QRect> exposedBy(QPoint d, QSize px) {
  std::vector<QRect> rects;
  if (d.x() > 0) rects.emplace_back(0, 0, d.x(), px.height());
  if (d.x() < 0) rects.emplace_back(px.width() + d.x(), 0, -d.x(), px.height());
  const int x0 = std::max(0, d.x()), w = px.width() - std::abs(d.x());
  if (d.y() > 0) rects.emplace_back(x0, 0, w, d.y());
  if (d.y() < 0) rects.emplace_back(x0, px.height() + d.y(), w, -d.y());
  return rects;
}

QRectF logical(const QRect& r, qreal dpr) {
  return {QPointF(r.topLeft()) / dpr, QSizeF(r.size()) / dpr};
}

}  // namespace

MapPainter::Refresh MapPainter::refreshSegment(Segment& segment, bool opaqueBase, QPoint& shift,
                                               std::vector<QRect>& repainted) {
  const QSize px = pixelSize();
  if (!segment.dirty && segment.cache.size() == px && segment.cache.devicePixelRatio() == _dpr &&
      segment.zoom == _camera.zoom()) {
    bool moves = true;
    for (int i = segment.first; i < segment.end && moves; ++i)
      moves = _layers[i]->movesWithMap();
    // How far the content moved, in device pixels; a pan by whole pixels shifts the cache.
    const QPointF d = (segment.origin - _camera.pixelOrigin()) * _dpr;
    const QPoint n(qRound(d.x()), qRound(d.y()));
    const bool whole = std::abs(d.x() - n.x()) < 1e-3 && std::abs(d.y() - n.y()) < 1e-3;
    if (whole && n.isNull() && segment.stale.empty()) return Refresh::Kept;
    // Parts are painted alone only where nothing drawn depends on the part of the view painted.
    if (moves && whole && std::abs(n.x()) < px.width() && std::abs(n.y()) < px.height()) {
      if (!n.isNull()) {
        scrollImage(segment.cache, n);
        // The cache now shows the world from its old origin less the shift, exactly.
        segment.origin -= QPointF(n) / _dpr;
        paintAreas(segment, opaqueBase, exposedBy(n, segment.cache.size()));
        shift = n;
      }
      if (!segment.stale.empty()) {
        const std::vector<QRect> rects = staleRects(segment);
        segment.stale.clear();
        paintAreas(segment, opaqueBase, rects);
        repainted.insert(repainted.end(), rects.begin(), rects.end());
      }
      return n.isNull() ? Refresh::Kept : Refresh::Shifted;
    }
  }
  renderSegment(segment, opaqueBase);
  return Refresh::Redrawn;
}

std::vector<QRect> MapPainter::staleRects(const Segment& segment) const {
  const QRect bounds(QPoint(), segment.cache.size());
  std::vector<QRect> rects;
  for (const QRectF& world : segment.stale) {
    const QRectF local = world.translated(-segment.origin);
    const QRect r =
        QRectF(local.topLeft() * _dpr, local.size() * _dpr).toAlignedRect().intersected(bounds);
    if (!r.isEmpty()) rects.push_back(r);
  }
  // Overlapping parts are joined so that no pixel is painted twice.
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < rects.size() && !joined; ++i)
      for (size_t j = i + 1; j < rects.size() && !joined; ++j)
        if (rects[i].intersects(rects[j])) {
          rects[i] |= rects[j];
          rects.erase(rects.begin() + std::ptrdiff_t(j));
          joined = true;
        }
  }
  return rects;
}

void MapPainter::paintAreas(Segment& segment, bool opaqueBase, const std::vector<QRect>& rects) {
  if (rects.empty()) return;
  QPainter p(&segment.cache);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const QRect& r : rects) {
    const QRectF area = logical(r, _dpr);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(area, opaqueBase ? _background : QColor(Qt::transparent));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int i = segment.first; i < segment.end; ++i) {
      p.setClipRect(area);
      paintLayer(p, *_layers[i]);
    }
  }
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
  segment.stale.clear();
  segment.zoom = _camera.zoom();
  segment.origin = _camera.pixelOrigin();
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
  // The underlay follows its bands: kept, shifted with them, or merged again.
  bool redrawn = false, kept = false;
  std::optional<QPoint> shift;
  std::vector<QRect> touched;  // painted again in place, after any shift
  for (size_t i = 0; i < below; ++i) {
    QPoint n;
    switch (refreshSegment(_segments[i], i == 0, n, touched)) {
      case Refresh::Kept:
        kept = true;
        break;
      case Refresh::Shifted:
        if (shift && *shift != n) redrawn = true;
        shift = n;
        break;
      case Refresh::Redrawn:
        redrawn = true;
        break;
    }
  }
  if (shift && kept) redrawn = true;
  // The underlay is kept up to date only while it is drawn.
  if (below <= 1) _underlayStale = true;
  if (below == 0) {
    painter.fillRect(QRectF(QPointF(), _camera.size()), _background);
  } else {
    const QImage* base = &_segments[0].cache;
    if (below > 1) {
      const bool fresh = _underlay.size() != px || _underlay.devicePixelRatio() != _dpr;
      if (fresh) {
        _underlay = QImage(px, QImage::Format_RGB32);
        _underlay.setDevicePixelRatio(_dpr);
      }
      auto merge = [&](QPainter& u) {
        u.setCompositionMode(QPainter::CompositionMode_Source);
        u.drawImage(QPointF(0, 0), _segments[0].cache);
        u.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (size_t i = 1; i < below; ++i) u.drawImage(QPointF(0, 0), _segments[i].cache);
      };
      if (fresh || redrawn || _underlayStale) {
        QPainter u(&_underlay);
        merge(u);
        _underlayStale = false;
      } else if (shift || !touched.empty()) {
        std::vector<QRect> areas = std::move(touched);
        if (shift) {
          scrollImage(_underlay, *shift);
          for (const QRect& r : exposedBy(*shift, px)) areas.push_back(r);
        }
        QPainter u(&_underlay);
        for (const QRect& r : areas) {
          u.setClipRect(logical(r, _dpr));
          merge(u);
        }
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
    QPoint n;
    std::vector<QRect> repainted;
    refreshSegment(s, false, n, repainted);
    painter.drawImage(QPointF(0, 0), s.cache);
  }
}

}  // namespace mapkit
