#pragma once
// The recorded world's answers (tools/fixture-backend/data) served from a loopback server.
#include <QString>
#include <QStringList>

#include "basemap_tiles.h"
#include "core/endpoints.h"
#include "fixture_folder.h"
#include "fixture_server.h"
#include "obsfield_tiles.h"
#include "radar_tiles.h"

// The number of answers loaded; `warnings` gets the files that were skipped, and a tile layer
// that cannot be drawn. Radar, basemap and observation-field tiles are drawn on request, as the
// program draws them.
inline int ovLoadRecordedWorld(FixtureServer& server, QStringList* warnings = nullptr) {
  const QString data = QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/data");
  const int routes = loadFixtureFolder(server, data, warnings);
  QString error;
  if (!attachRadarTiles(
          server, data,
          QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/level2/recordings.json"),
          &error) &&
      warnings)
    warnings->append(error);
  if (!attachBasemapTiles(server, QStringLiteral(ORVANTA_SOURCE_DIR "/tools/basemap-tiles"),
                          &error) &&
      warnings)
    warnings->append(error);
  if (!attachObsFieldTiles(server, data, &error) && warnings) warnings->append(error);
  return routes;
}

// The backend, basemap and radar addresses pointed at `server`.
inline void ovPointEndpointsAt(const FixtureServer& server) {
  OvEndpoints endpoints;
  endpoints.api = server.baseUrl();
  endpoints.basemap = server.baseUrl();
  endpoints.radar = server.baseUrl();
  OvEndpoints::setCurrent(endpoints);
}
