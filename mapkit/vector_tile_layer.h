#pragma once
// A vector tile layer: Mapbox Vector Tiles from an address template, fetched through the
// app's TileFetcher, decoded off the UI thread, kept in the shared tile cache and drawn with
// a theme. Deeper map zooms than the source offers draw its deepest tiles enlarged (as
// vectors, so they stay sharp). Several layers over one source (ground, roads, labels)
// share each tile's request and its decoded copy.

#include <QHash>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "mapkit/layer.h"
#include "mapkit/raster_tile_layer.h"
#include "mapkit/style.h"
#include "mapkit/tile_cache.h"
#include "mapkit/tile_fetcher.h"
#include "mapkit/tile_grid.h"
#include "mapkit/vector_renderer.h"
#include "mapkit/vector_tile.h"

namespace mapkit {

class VectorTileData final : public TileData {
 public:
  explicit VectorTileData(MvtTile tile) : tile(std::move(tile)), _cost(this->tile.byteCost()) {}
  qint64 byteCost() const override { return _cost; }
  const MvtTile tile;

 private:
  qint64 _cost;
};

struct VectorTileLayerOptions {
  QString urlTemplate;  // "{z}", "{x}", "{y}" and "{name}" of urlOptions
  QHash<QString, QString> urlOptions;
  QString sourceId;       // style layers of other sources are not drawn
  int minNativeZoom = 0;  // the source's zoom range
  int maxNativeZoom = 14;
  double minZoom = 0;  // outside [minZoom, maxZoom] the layer draws nothing
  double maxZoom = 30;
  std::optional<GeoBox> bounds;
  int keepBuffer = 1;
  std::function<void(const TileError&)> onTileError;
  // Runs `fire` once after `wait` unless the handle it returns is dropped first. The layer
  // waits on it before asking again for a tile that got no answer or a server error. Empty: a
  // QTimer (tests give a fake clock's).
  std::function<std::shared_ptr<void>(std::chrono::milliseconds wait, std::function<void()> fire)>
      startTimer;
};

class VectorTileLayer : public Layer {
 public:
  VectorTileLayer(QString key, VectorTileLayerOptions options, std::shared_ptr<const Theme> theme,
                  std::shared_ptr<TileFetcher> fetcher, TileCache* cache = &TileCache::shared());
  ~VectorTileLayer() override;

  const VectorTileLayerOptions& options() const { return _options; }
  // A null theme draws nothing (a theme still loading, or one that failed).
  void setTheme(std::shared_ptr<const Theme> theme);
  const std::shared_ptr<const Theme>& theme() const { return _theme; }

  bool isSettled() const;
  int tileCount() const { return int(_tiles.size()); }
  // The zoom of the tiles drawn now, or −1 when the layer draws nothing.
  int tileZoom() const { return _tileZoom; }
  // Boxes of the labels placed in the last paint (for tests).
  const std::vector<QPolygonF>& placedLabels() const { return _labels.placedBoxes(); }

  void cameraChanged(const Camera& camera) override;
  void paint(QPainter& painter, const Camera& camera) override;
  // Labels are placed against each other over the whole view, so a theme with labels repaints.
  bool movesWithMap() const override;
  void adopt(Layer& newer) override;

  // The tile zoom drawn at a map zoom: whole zooms down, within the source's range.
  static int tileZoomAt(double zoom, int minNative, int maxNative);
  // How long a tile that failed `failures` times in a row for want of an answer waits before
  // it is asked for again: 15 s, doubling up to 2 min.
  static std::chrono::milliseconds retryWait(int failures);

 protected:
  void detached() override;

 private:
  struct Tile {
    std::shared_ptr<const VectorTileData> data;
    QString key;
    quint64 waiter = 0;
    bool loading = false;
    bool failed = false;
    // Failures in a row that may pass (no answer, a server error), the wait after the last
    // one, and whether that wait is over.
    int failures = 0;
    std::shared_ptr<void> retry;
    bool due = false;
  };
  void updateTiles(const Camera& camera);
  void request(const TileId& id, Tile& tile);
  void settle(const TileId& id, const QString& key, const TileDataPtr& data, const QString& error,
              bool mayPass);
  void retryDue(const TileId& id, const QString& key);
  void release(Tile& tile);

  VectorTileLayerOptions _options;
  std::shared_ptr<const Theme> _theme;
  std::shared_ptr<TileFetcher> _fetcher;
  TileCache* _cache;
  QHash<TileId, Tile> _tiles;
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
  int _tileZoom = -1;
  Camera _camera;
  LabelPlacer _labels;
};

}  // namespace mapkit
