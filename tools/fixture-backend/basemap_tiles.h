#pragma once
// Basemap vector tiles made from public-domain boundaries, answered as the basemap host answers
// them: "/orvanta-basemap/{z}/{x}/{y}.mvt" for every tile of zooms 0 to 13, with the layers
// earth, boundaries and places of the Protomaps basemap schema (no roads or water bodies: the
// oceans are the map's background).
//
// Sources, read from tools/basemap-tiles (its npm packages in node_modules) the first time a tile
// needs them: world-atlas (Natural Earth land at 1:110m to zoom 3, 1:50m to zoom 6, 1:10m from zoom
// 7, and country borders and names) and us-atlas (US Census states from zoom 3, counties from zoom
// 7); city label points from tools/basemap-tiles/cities.json. Made on request and cached.

#include <QString>

class FixtureServer;

// Answers the basemap paths on `server` from the atlas packages and the city list in `folder`
// (tools/basemap-tiles). False, with the reason in *error, when they are not there.
bool attachBasemapTiles(FixtureServer& server, const QString& folder, QString* error);
