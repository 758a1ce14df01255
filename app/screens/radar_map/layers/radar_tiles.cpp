/*
 * Builds the raster tile layers of the weather band: the live radar picture, observation fields,
 * and one layer for each mounted frame of the radar loop. Live and loop layers start from the same
 * radar options and then set their own fading and buffering. The live layer fetches through a
 * client shared by the whole process, loop layers through the client of their frame's tiles, and
 * observation fields through the general shared fetcher.
 */
#include "screens/radar_map/layers/radar_tiles.h"

#include <QCoreApplication>

#include "core/app_identity.h"
#include "data/radar_catalog.h"
#include "data/tile_fetcher.h"
#include "state/radar_loop.h"

// Built on the first call. The exit routine calls this function again, which is sound because it
// runs long after the static is set; calling it inside the initialiser would re-enter the static.
std::shared_ptr<OvHttpTileFetcher> radarTileClient() {
  static const std::shared_ptr<OvHttpTileFetcher> client = [] {
    // Closed as the application ends, not in the program's static teardown.
    qAddPostRoutine([] { radarTileClient()->close(); });
    return std::make_shared<OvHttpTileFetcher>(nullptr, QByteArray(kOvAppIdentifier));
  }();
  return client;
}

mapkit::TileLayerOptions radarTileOptions(const QString& urlTemplate,
                                          const QHash<QString, QString>& urlOptions) {
  mapkit::TileLayerOptions o;
  o.urlTemplate = urlTemplate;
  o.urlOptions = urlOptions;
  o.maxNativeZoom = kRadarMaxNativeZoom;
  o.maxZoom = kRadarMaxZoom;
  o.colorMatrix = radarColorFilter;
  o.abortObsolete = false;
  return o;
}

std::shared_ptr<mapkit::RasterTileLayer> LiveRadarTiles(const QString& urlTemplate,
                                                        const QHash<QString, QString>& urlOptions,
                                                        const QString& key) {
  mapkit::TileLayerOptions o = radarTileOptions(urlTemplate, urlOptions);
  o.fadeInMs = 100;
  // clearStaleRadarTile: a failed tile shows nothing rather than its older picture.
  o.dropStaleOnError = true;
  auto layer = std::make_shared<mapkit::RasterTileLayer>(key, std::move(o), radarTileClient());
  layer->setBand(mapkit::Band::Weather);
  layer->setOpacity(kRadarOpacity);
  return layer;
}

std::shared_ptr<mapkit::RasterTileLayer> ObsFieldTiles(const QString& urlTemplate,
                                                       const QHash<QString, QString>& urlOptions,
                                                       double opacity,
                                                       std::optional<mapkit::GeoBox> bounds,
                                                       int maxNativeZoom, int minNativeZoom,
                                                       const QString& key) {
  // Starts from plain options, not radarTileOptions, so the radar colour filter is not applied to
  // these tiles.
  mapkit::TileLayerOptions o;
  o.urlTemplate = urlTemplate;
  o.urlOptions = urlOptions;
  o.bounds = bounds;
  o.minNativeZoom = minNativeZoom;
  o.maxNativeZoom = maxNativeZoom;
  o.maxZoom = kRadarMaxZoom;
  o.keepBuffer = 1;
  o.panBuffer = 0;
  o.fadeInMs = 100;
  auto layer = std::make_shared<mapkit::RasterTileLayer>(key, std::move(o),
                                                         OvHttpTileFetcher::shared());
  layer->setBand(mapkit::Band::Weather);
  layer->setOpacity(opacity);
  return layer;
}

std::vector<mapkit::LayerPtr> radarLoopLayers(const RadarLoop& loop) {
  std::vector<mapkit::LayerPtr> out;
  const int n = int(loop.frames().size());
  // An empty loop leaves here too: with n = 0, index 0 is already past the end, so the lookup
  // below has a frame to read.
  if (!loop.isOpen() || loop.index() >= n) return out;
  const QString shownKey = loop.frames()[loop.index()].key;
  for (const RadarFrameLayer& mounted : loop.mounted()) {
    mapkit::TileLayerOptions o =
        radarTileOptions(mounted.frame.urlTemplate, mounted.frame.urlOptions);
    o.keepBuffer = 0;
    o.panBuffer = 0;
    // Frames appear by switching opacity; fading would blur the steps.
    o.fadeInMs = 0;
    // Held weakly, so a layer's callback does not keep a dropped frame's tiles alive; events that
    // arrive after that are ignored.
    o.onTileEvent = [tiles = std::weak_ptr<_FrameTiles>(mounted.tiles)](const mapkit::TileId&,
                                                                         mapkit::TileEvent e) {
      if (const auto t = tiles.lock()) t->onTileEvent(e);
    };
    auto layer = std::make_shared<mapkit::RasterTileLayer>(
        QStringLiteral("radar-loop/") + mounted.frame.key, std::move(o), mounted.tiles->client);
    layer->setBand(mapkit::Band::Weather);
    // Hidden frames stay in the list at opacity 0, so a step only changes opacities. If the
    // current frame is not mounted, all layers are at 0 and no radar shows.
    layer->setOpacity(mounted.frame.key == shownKey ? kRadarOpacity : 0.0);
    out.push_back(std::move(layer));
  }
  return out;
}
