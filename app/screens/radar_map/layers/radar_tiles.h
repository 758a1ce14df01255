#pragma once
// The raster tile layers of the radar map and the home radar panel: the live tiles of one
// radar product, one observation field, and the frame layers of an open radar loop. Radar
// layers share their zooms, colour filter and the client that names the app.

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "mapkit/geo.h"
#include "mapkit/raster_tile_layer.h"

class OvHttpTileFetcher;
class RadarLoop;

// Tiles exist up to zoom 12; deeper zooms, to the map's 19, scale the zoom-12 tiles up.
inline constexpr int kRadarMaxNativeZoom = 12;
inline constexpr int kRadarMaxZoom = 19;
inline constexpr double kRadarOpacity = 0.88;

// `_client`: the one HTTP client of every live radar layer of the process, made on first use
// and never closed.
std::shared_ptr<OvHttpTileFetcher> radarTileClient();

// The settings every radar tile layer shares: zooms, the radar colour filter, requests that
// run to completion when their tile leaves the view.
mapkit::TileLayerOptions radarTileOptions(const QString& urlTemplate,
                                          const QHash<QString, QString>& urlOptions);

// The current tiles of one radar product. A changed address under the same key reloads the
// tiles in place (no fade); a failed tile drops its older image and shows nothing.
std::shared_ptr<mapkit::RasterTileLayer> LiveRadarTiles(const QString& urlTemplate,
                                                        const QHash<QString, QString>& urlOptions,
                                                        const QString& key);

// One observation field (or its world-wide underlay). Tiles wholly outside `bounds` are never
// asked for; failed tiles stay empty.
std::shared_ptr<mapkit::RasterTileLayer> ObsFieldTiles(const QString& urlTemplate,
                                                       const QHash<QString, QString>& urlOptions,
                                                       double opacity,
                                                       std::optional<mapkit::GeoBox> bounds,
                                                       int maxNativeZoom, int minNativeZoom,
                                                       const QString& key);

// The layers of an open loop, oldest first: every mounted frame is laid out and loads its
// tiles, only the shown one is visible. Empty while the loop is closed.
std::vector<mapkit::LayerPtr> radarLoopLayers(const RadarLoop& loop);
