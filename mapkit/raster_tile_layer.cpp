/*
 * Keeps a map of raster tiles for the current camera and paints them. A camera change picks a tile
 * zoom, requests the tiles that lack a picture and prunes those no longer needed. A request ends
 * at once on a cache hit; otherwise the body is fetched, decoded on a worker thread and stored by
 * onDecoded. Each tile's pendingUrl names the result it waits for, so late results for another
 * address leave it alone. Pictures of other zooms stay underneath until the visible tiles have
 * loaded or failed, and ticks drive fades and the final filtered redraw.
 */
#include "mapkit/raster_tile_layer.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "mapkit/layer_host.h"

namespace mapkit {

namespace {

// Runs on a worker thread, so it works on its arguments alone and touches no layer state. A null
// image means failure, which onDecoded reports. The premultiplied format is the one QPainter
// blends fastest.
QImage decodeTile(const QByteArray& bytes, const std::optional<ColorMatrix>& matrix) {
  QImage image;
  if (!image.loadFromData(bytes)) return {};
  if (matrix) image = applyColorMatrix(image, *matrix);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString matrixSuffix(const std::optional<ColorMatrix>& m) {
  if (!m) return {};
  QString s = QStringLiteral("#cm");
  for (float v : *m) s += QLatin1Char(',') + QString::number(v);
  return s;
}

}  // namespace

// The matrix has four rows (red, green, blue, alpha) of five values: four factors and an offset on
// the 0 to 255 scale. A red row of 0.5, 0, 0, 0, 10 turns red 101 into 60.5, and clamp's added
// half makes that 61. The work is done on unpremultiplied colours, so that a pixel's alpha does
// not darken its input channels.
QImage applyColorMatrix(const QImage& source, const ColorMatrix& m) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const auto clamp = [](float v) { return int(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = row[x];
      const float r = qRed(p), g = qGreen(p), b = qBlue(p), a = qAlpha(p);
      row[x] = qRgba(clamp(m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4]),
                     clamp(m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9]),
                     clamp(m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14]),
                     clamp(m[15] * r + m[16] * g + m[17] * b + m[18] * a + m[19]));
    }
  }
  return image;
}

RasterTileLayer::RasterTileLayer(QString key, TileLayerOptions options,
                                 std::shared_ptr<TileFetcher> fetcher, TileCache* cache)
    : Layer(std::move(key)),
      _options(std::move(options)),
      _fetcher(std::move(fetcher)),
      _cache(cache),
      _context(std::make_unique<QObject>()) {
  _cacheSuffix = matrixSuffix(_options.colorMatrix);
  setBand(Band::Below);
}

RasterTileLayer::~RasterTileLayer() {
  // From here on a fetch callback finds its weak pointer expired and returns before it touches the
  // layer. This has to come before the cancels, in case one of them runs a callback. The fetcher
  // is called directly, so no Cancelled events go out from a dying layer.
  _alive.reset();
  if (_options.abortObsolete && _fetcher)
    for (Tile& t : _tiles)
      if (t.loading && t.request) _fetcher->cancel(t.request);
}

qint64 RasterTileLayer::now() const { return host() ? host()->now() : 0; }

void RasterTileLayer::event(const TileId& id, TileEvent e) const {
  if (_options.onTileEvent) _options.onTileEvent(id, e);
}

void RasterTileLayer::attached() {}

// The tiles themselves stay, with any pictures they have; a cancelled one without a picture is
// requested again by the next updateTiles.
void RasterTileLayer::detached() {
  for (auto it = _tiles.begin(); it != _tiles.end(); ++it)
    if (it->loading && _options.abortObsolete) cancel(it.key(), *it);
}

void RasterTileLayer::cancel(const TileId& id, Tile& tile) {
  if (!tile.loading) return;
  // A request whose body has arrived is being decoded: its own Loaded or Failed still comes,
  // so it reports no cancellation (each request ends with exactly one event).
  const bool aborted = tile.request != 0;
  if (aborted && _fetcher) _fetcher->cancel(tile.request);
  tile.request = 0;
  tile.loading = false;
  tile.pendingUrl.clear();
  if (aborted) event(id, TileEvent::Cancelled);
}

void RasterTileLayer::cameraChanged(const Camera& camera) {
  _camera = camera;
  updateTiles(camera);
}

// Stored ids have wrapped columns while a range may run past the world's edge. At zoom 2 (4
// columns) with x0 = 3 and x1 = 4, column 0 maps to 3 + 1 = 4 and is wanted; column 1 maps to 5
// and is not. A range of 4 or more columns holds them all.
bool RasterTileLayer::wantedAt(const TileRange& range, const TileId& id) const {
  if (range.isEmpty() || id.z != range.z || id.y < range.y0 || id.y > range.y1) return false;
  const int n = 1 << id.z;
  if (range.x1 - range.x0 + 1 >= n) return true;
  const int xx = range.x0 + wrapTileX(id.x - range.x0, id.z);
  return xx <= range.x1;
}

void RasterTileLayer::updateTiles(const Camera& camera) {
  if (!host() || !camera.hasSize()) return;
  const double z = camera.zoom();
  if (z < _options.minZoom || z > _options.maxZoom || _options.urlTemplate.isEmpty()) {
    // With no tile zoom, prune drops every tile and paint draws nothing.
    _tileZoom = -1;
    prune(camera);
    return;
  }
  _tileZoom = tileZoomFor(z, _options.minNativeZoom, _options.maxNativeZoom);
  // Failures reported while the grid is walked must not prune under the walk.
  _updating = true;
  const TileRange need = tilesCovering(camera, _tileZoom, std::max(0, _options.panBuffer));
  for (int y = need.y0; y <= need.y1; ++y) {
    for (int x = need.x0; x <= need.x1; ++x) {
      const TileId id{_tileZoom, wrapTileX(x, _tileZoom), y};
      if (_options.bounds && !tileGeoBox(id.z, id.x, id.y).overlaps(*_options.bounds)) continue;
      auto it = _tiles.find(id);
      if (it == _tiles.end()) it = _tiles.insert(id, Tile{});
      // A failed tile is not asked for again on each camera move; it gets another try after it was
      // pruned and comes back into range, or through reload.
      if (!it->loading && !it->failed && it->image.isNull()) request(id, *it, false);
    }
  }
  _updating = false;
  prune(camera);
}

// A failed tile counts as settled, so that one bad address does not keep the pictures of other
// zooms on screen. A tile not yet in the map counts as unsettled.
bool RasterTileLayer::isSettled() const {
  if (_tileZoom < 0) return true;
  const TileRange visible = tilesCovering(_camera, _tileZoom);
  for (int y = visible.y0; y <= visible.y1; ++y) {
    for (int x = visible.x0; x <= visible.x1; ++x) {
      const TileId id{_tileZoom, wrapTileX(x, _tileZoom), y};
      if (_options.bounds && !tileGeoBox(id.z, id.x, id.y).overlaps(*_options.bounds)) continue;
      auto it = _tiles.find(id);
      if (it == _tiles.end() || it->loading) return false;
    }
  }
  return true;
}

// Includes tiles whose body has arrived but is still being decoded.
int RasterTileLayer::loadingCount() const {
  return int(std::count_if(_tiles.begin(), _tiles.end(), [](const Tile& t) { return t.loading; }));
}

void RasterTileLayer::prune(const Camera& camera) {
  const bool settled = isSettled();
  TileRange keep;
  if (_tileZoom >= 0)
    keep = tilesCovering(camera, _tileZoom, std::max({0, _options.keepBuffer, _options.panBuffer}));

  for (auto it = _tiles.begin(); it != _tiles.end();) {
    bool stay;
    if (_tileZoom >= 0 && it.key().z == _tileZoom) {
      stay = wantedAt(keep, it.key());
    } else {
      // Tiles of other zooms cover the gaps until the current zoom has settled.
      stay = !settled && _tileZoom >= 0 && !it->image.isNull() &&
             wantedAt(tilesCovering(camera, it.key().z), it.key());
    }
    if (stay) {
      ++it;
      continue;
    }
    if (it->loading) {
      // With abortObsolete off the request runs on without its tile, and its picture still reaches
      // the cache.
      if (_options.abortObsolete) cancel(it.key(), *it);
    }
    if (it->fading) --_fading;
    it = _tiles.erase(it);
  }
}

// The old picture is left in place, so a reload shows it until the new one arrives. A cache hit is
// reported as Requested and then Loaded within this call, and appears without a fade.
void RasterTileLayer::request(const TileId& id, Tile& tile, bool reload) {
  const QString url = expandTileUrl(_options.urlTemplate, id, _options.urlOptions);
  const QString key = cacheKey(url);
  if (tile.loading) cancel(id, tile);
  tile.pendingUrl = key;
  tile.failed = false;
  event(id, TileEvent::Requested);
  if (_cache) {
    if (auto data = std::dynamic_pointer_cast<const RasterTileData>(_cache->find(key))) {
      tile.pendingUrl.clear();
      tile.image = data->image;
      tile.scaled = QImage();
      tile.url = key;
      event(id, TileEvent::Loaded);
      markDirty();
      return;
    }
  }
  if (!_fetcher) {
    tile.pendingUrl.clear();
    fail(id, url, key, QStringLiteral("no tile fetcher"));
    return;
  }
  tile.loading = true;
  std::weak_ptr<int> alive = _alive;
  tile.request =
      _fetcher->fetch(QUrl(url), [this, alive, id, url, key, reload](const TileResponse& r) {
        if (alive.expired()) return;
        onFetched(id, url, key, r, reload);
      });
}

void RasterTileLayer::onFetched(const TileId& id, const QString& url, const QString& key,
                                const TileResponse& response, bool reload) {
  auto it = _tiles.find(id);
  // Zero tells cancel that there is nothing left to abort in the fetcher. The tile stays loading
  // until the decode ends.
  if (it != _tiles.end() && it->pendingUrl == key) it->request = 0;
  if (!response.ok()) {
    fail(id, url, key, response.error);
    return;
  }
  // The watcher is a child of _context, which dies with the layer, so the finished handler cannot
  // run on a destroyed layer.
  auto* watcher = new QFutureWatcher<QImage>(_context.get());
  QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher,
                   [this, watcher, id, url, key, reload] {
                     const QImage image = watcher->result();
                     watcher->deleteLater();
                     onDecoded(id, url, key, image, reload);
                   });
  // Set after the connection is made, so that a decode that ends quickly is not missed.
  watcher->setFuture(QtConcurrent::run(decodeTile, response.body, _options.colorMatrix));
}

void RasterTileLayer::onDecoded(const TileId& id, const QString& url, const QString& key,
                                const QImage& image, bool reload) {
  if (image.isNull()) {
    fail(id, url, key, QStringLiteral("tile image could not be decoded"));
    return;
  }
  // Cached before the tile is looked up: a picture whose tile was pruned meanwhile still serves a
  // later request.
  if (_cache) _cache->insert(key, std::make_shared<RasterTileData>(image));
  auto it = _tiles.find(id);
  if (it != _tiles.end() && it->pendingUrl == key) {
    Tile& t = *it;
    // Only a tile that had nothing to show fades in; replacing a picture would otherwise flash the
    // map through it.
    const bool fresh = t.image.isNull() && !reload;
    t.image = image;
    t.scaled = QImage();
    t.url = key;
    t.pendingUrl.clear();
    t.loading = false;
    if (fresh && _options.fadeInMs > 0 && host()) {
      if (!t.fading) ++_fading;
      t.fading = true;
      t.shownAt = now();
      framesWanted();
    }
  }
  event(id, TileEvent::Loaded);
  // This tile may have been the last one awaited, in which case the tiles of other zooms can go.
  if (host()) prune(_camera);
  markDirty();
}

void RasterTileLayer::fail(const TileId& id, const QString& url, const QString& key,
                           const QString& message) {
  auto it = _tiles.find(id);
  // The tile is marked only if it still waits for this address, but the event and the error
  // callback go out either way.
  if (it != _tiles.end() && it->pendingUrl == key) {
    it->loading = false;
    it->failed = true;
    it->pendingUrl.clear();
    if (_options.dropStaleOnError && !it->image.isNull()) {
      it->image = QImage();
      it->scaled = QImage();
      it->url.clear();
      markDirty();
    }
  }
  event(id, TileEvent::Failed);
  if (_options.onTileError) _options.onTileError(TileError{id, url, message});
  if (host() && !_updating) prune(_camera);
}

void RasterTileLayer::tick(qint64 t) {
  if (_refine) {
    // The zoom has stayed put for a frame: draw once more with filtered tiles.
    _refine = false;
    markDirty();
  }
  // The frame on which the last fade ends is drawn too: the band would keep its last
  // part-transparent picture.
  const bool fading = _fading > 0;
  for (Tile& tile : _tiles) {
    if (tile.fading && t - tile.shownAt >= _options.fadeInMs) {
      tile.fading = false;
      --_fading;
    }
  }
  if (fading) markDirty();
  // framesWanted is called when a fade or a refine starts, and again here once neither needs
  // frames.
  if (!wantsFrames()) framesWanted();
}

void RasterTileLayer::paint(QPainter& painter, const Camera& camera) {
  if (_tiles.isEmpty() || _tileZoom < 0) return;
  // One bit for each zoom that has a picture. A bit is cleared when its zoom is drawn, so distance
  // 0, which names the current zoom twice, draws it once. With tile zoom 10 and pictures at 9, 10
  // and 12 the order is 12, 9, 10.
  quint32 levels = 0;
  for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it)
    if (!it->image.isNull() && it.key().z >= 0 && it.key().z < 32) levels |= 1u << it.key().z;
  if (!levels) return;
  // While the zoom changes, tiles are drawn unfiltered (fast); once it holds still they are
  // drawn filtered, from copies scaled once to their on-screen size.
  const bool steady = camera.zoom() == _paintedZoom;
  if (!steady && _options.smooth && !_refine) {
    _refine = true;
    framesWanted();
  }
  _paintedZoom = camera.zoom();
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const double base = painter.opacity();
  const qint64 t = now();
  const QRectF view = drawnArea(painter, camera);
  // Other zooms first, farthest from the current zoom first, the current zoom on top.
  for (int distance = 31; distance >= 0; --distance) {
    for (int z : {_tileZoom - distance, _tileZoom + distance}) {
      if (z < 0 || z > 31 || !(levels & (1u << z))) continue;
      levels &= ~(1u << z);
      const TileRange r = tilesCovering(camera, z);
      const double scale = camera.worldSize() / std::exp2(z) / mercator::kTileSize;
      const bool exact = std::abs(scale - 1) < 1e-9;
      // Scaled copies are kept for the current zoom only and up to a scale of 2, where a copy
      // already covers four times the tile's own area.
      const bool prescale = steady && _options.smooth && z == _tileZoom && !exact && scale <= 2;
      painter.setRenderHint(QPainter::SmoothPixmapTransform, steady && _options.smooth);
      for (int y = r.y0; y <= r.y1; ++y) {
        for (int x = r.x0; x <= r.x1; ++x) {
          auto it = _tiles.find(TileId{z, wrapTileX(x, z), y});
          if (it == _tiles.end() || it->image.isNull()) continue;
          const QRectF rect = tileScreenRect(camera, z, x, y);
          // Whole-pixel edges, so neighbours meet without seams.
          const QRectF snapped(QPointF(std::round(rect.left()), std::round(rect.top())),
                               QPointF(std::round(rect.right()), std::round(rect.bottom())));
          if (!snapped.intersects(view)) continue;
          double alpha = 1;
          if (it->fading && _options.fadeInMs > 0)
            alpha = std::clamp(double(t - it->shownAt) / _options.fadeInMs, 0.0, 1.0);
          painter.setOpacity(base * alpha);
          if (exact) {
            painter.drawImage(snapped.topLeft(), it->image);
          } else if (prescale) {
            const QSize px = (snapped.size() * dpr).toSize();
            // Rounded edges let the size vary as the map pans: a tile 362.04 wide snaps to 362 or
            // 363, and a change scales the copy again from the original picture.
            if (it->scaled.size() != px) {
              it->scaled = it->image.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
              it->scaled.setDevicePixelRatio(dpr);
            }
            painter.drawImage(snapped.topLeft(), it->scaled);
          } else {
            it->scaled = QImage();
            painter.drawImage(snapped, it->image);
          }
        }
      }
    }
  }
  painter.setOpacity(base);
}

void RasterTileLayer::setOptions(TileLayerOptions options) {
  const bool addressChanged = options.urlTemplate != _options.urlTemplate ||
                              options.urlOptions != _options.urlOptions ||
                              options.colorMatrix != _options.colorMatrix;
  // The same options again (a map that builds its stack anew) leave the band as drawn.
  const bool same = !addressChanged && options.minNativeZoom == _options.minNativeZoom &&
                    options.maxNativeZoom == _options.maxNativeZoom &&
                    options.minZoom == _options.minZoom && options.maxZoom == _options.maxZoom &&
                    options.bounds == _options.bounds && options.keepBuffer == _options.keepBuffer &&
                    options.panBuffer == _options.panBuffer &&
                    options.fadeInMs == _options.fadeInMs &&
                    options.abortObsolete == _options.abortObsolete &&
                    options.dropStaleOnError == _options.dropStaleOnError &&
                    options.smooth == _options.smooth;
  _options = std::move(options);
  _cacheSuffix = matrixSuffix(_options.colorMatrix);
  // Comes after the new options and suffix are in place, since reload builds its addresses and
  // keys from them.
  if (addressChanged) reload();
  if (host()) updateTiles(_camera);
  if (!same) markDirty();
}

// Asks again only at the current tile zoom. Loaded tiles whose key is unchanged are skipped, while
// failed or loading ones are requested afresh even at the same address.
void RasterTileLayer::reload() {
  _updating = true;
  for (auto it = _tiles.begin(); it != _tiles.end(); ++it) {
    if (it.key().z != _tileZoom) continue;
    const QString url = expandTileUrl(_options.urlTemplate, it.key(), _options.urlOptions);
    if (cacheKey(url) == it->url && !it->failed && !it->loading) continue;
    request(it.key(), *it, true);
  }
  _updating = false;
}

void RasterTileLayer::adopt(Layer& newer) {
  Layer::adopt(newer);
  auto& n = static_cast<RasterTileLayer&>(newer);
  // The fetcher and cache are taken over first, because setOptions may start requests at once. A
  // new fetcher alone does not refetch tiles that are already loaded.
  _fetcher = n._fetcher;
  _cache = n._cache;
  setOptions(n._options);
}

}  // namespace mapkit
