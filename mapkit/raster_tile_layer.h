#pragma once
// A raster tile layer: XYZ image tiles from an address template, fetched through the app's
// TileFetcher, decoded off the UI thread, kept in the shared tile cache, faded in, and
// drawn scaled from the nearest native zoom.

#include <QHash>
#include <QImage>
#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "mapkit/layer.h"
#include "mapkit/tile_cache.h"
#include "mapkit/tile_fetcher.h"
#include "mapkit/tile_grid.h"

namespace mapkit {

// A 4 × 5 colour matrix over straight (not premultiplied) RGBA in 0 … 255, row by row:
// R' = m[0]·R + m[1]·G + m[2]·B + m[3]·A + m[4], and so on for G', B', A'.
using ColorMatrix = std::array<float, 20>;

enum class TileEvent {
  Requested,  // a request for the tile started (or the cache answered it)
  Loaded,     // that request brought an image
  Failed,     // that request failed (fetch or decode)
  Cancelled,  // that request was aborted because the tile left the view
};

struct TileError {
  TileId tile;
  QString url;
  QString message;
};

struct TileLayerOptions {
  QString urlTemplate;  // "{z}", "{x}", "{y}" and "{name}" of urlOptions
  QHash<QString, QString> urlOptions;
  int minNativeZoom = 0;   // shallower zooms scale these tiles down
  int maxNativeZoom = 19;  // deeper zooms scale these tiles up
  double minZoom = 0;      // outside [minZoom, maxZoom] the layer draws nothing
  double maxZoom = 30;
  std::optional<GeoBox> bounds;            // tiles wholly outside are never requested
  int keepBuffer = 2;                      // tiles beyond the view kept loaded while panning
  int panBuffer = 1;                       // tiles beyond the view loaded ahead of a pan
  int fadeInMs = 100;                      // new tiles fade in; reloaded tiles show at once
  bool abortObsolete = true;               // cancel requests of tiles that leave the view
  bool dropStaleOnError = false;           // a failed reload removes the tile's older image
  bool smooth = true;                      // bilinear filtering when scaled
  std::optional<ColorMatrix> colorMatrix;  // applied once per tile when it loads
  std::function<void(const TileError&)> onTileError;
  std::function<void(const TileId&, TileEvent)> onTileEvent;
};

class RasterTileLayer : public Layer {
 public:
  RasterTileLayer(QString key, TileLayerOptions options, std::shared_ptr<TileFetcher> fetcher,
                  TileCache* cache = &TileCache::shared());
  ~RasterTileLayer() override;

  const TileLayerOptions& options() const { return _options; }
  // New options; a changed address or colour matrix reloads the tiles in place.
  void setOptions(TileLayerOptions options);
  // Fetches every tile again, keeping the current images until the new ones arrive.
  void reload();

  // True when every tile the view needs has an image or has failed.
  bool isSettled() const;
  int tileCount() const { return int(_tiles.size()); }
  int loadingCount() const;
  // The zoom of the tiles drawn now, or −1 when the layer draws nothing.
  int tileZoom() const { return _tileZoom; }

  bool wantsFrames() const override { return _fading > 0 || _refine; }
  void tick(qint64 now) override;
  void cameraChanged(const Camera& camera) override;
  void paint(QPainter& painter, const Camera& camera) override;
  bool movesWithMap() const override { return true; }
  void adopt(Layer& newer) override;

 protected:
  void attached() override;
  void detached() override;

 private:
  struct Tile {
    QImage image;
    QImage scaled;       // the image at its last on-screen size
    QString url;         // cache key of the image shown
    QString pendingUrl;  // cache key of the request under way
    quint64 request = 0;
    bool loading = false;
    bool failed = false;
    bool fading = false;
    qint64 shownAt = 0;
  };

  void updateTiles(const Camera& camera);
  void prune(const Camera& camera);
  void request(const TileId& id, Tile& tile, bool reload);
  void onFetched(const TileId& id, const QString& url, const QString& key,
                 const TileResponse& response, bool reload);
  void onDecoded(const TileId& id, const QString& url, const QString& key, const QImage& image,
                 bool reload);
  void fail(const TileId& id, const QString& url, const QString& key, const QString& message);
  void cancel(const TileId& id, Tile& tile);
  void event(const TileId& id, TileEvent e) const;
  bool wantedAt(const TileRange& range, const TileId& id) const;
  QString cacheKey(const QString& url) const { return url + _cacheSuffix; }
  qint64 now() const;

  TileLayerOptions _options;
  std::shared_ptr<TileFetcher> _fetcher;
  TileCache* _cache;
  QString _cacheSuffix;
  QHash<TileId, Tile> _tiles;
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
  std::unique_ptr<QObject> _context;  // owns decode watchers
  int _tileZoom = -1;
  int _fading = 0;
  bool _refine = false;
  bool _updating = false;
  double _paintedZoom = -1;
  Camera _camera;
};

// Applies a colour matrix to an image (converted to straight ARGB32).
QImage applyColorMatrix(const QImage& image, const ColorMatrix& matrix);

}  // namespace mapkit
