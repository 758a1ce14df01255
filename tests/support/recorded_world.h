#pragma once
// The recorded world's answers (tools/fixture-backend/data) served from a loopback server.
#include <QString>
#include <QStringList>

#include "core/endpoints.h"
#include "fixture_folder.h"
#include "fixture_server.h"

// The number of answers loaded; `warnings` gets the files that were skipped.
inline int ovLoadRecordedWorld(FixtureServer& server, QStringList* warnings = nullptr) {
  return loadFixtureFolder(
      server, QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/data"), warnings);
}

// The backend, basemap and radar addresses pointed at `server`.
inline void ovPointEndpointsAt(const FixtureServer& server) {
  OvEndpoints endpoints;
  endpoints.api = server.baseUrl();
  endpoints.basemap = server.baseUrl();
  endpoints.radar = server.baseUrl();
  OvEndpoints::setCurrent(endpoints);
}
