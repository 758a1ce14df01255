#pragma once
// Radar tiles drawn from recorded Level II, answered as the radar tile server answers them:
//   /<mosaic product>/{z}/{x}/{y}.png        the echoes of every recording
//   /<site product>/<site>/{z}/{x}/{y}.png   the echoes of that radar's recording (a site of
//                                            the catalogue, of the product's network)
// for zooms 0 to 12, whatever the query (the scan asked for): every frame of a loop shows the
// same recorded scan. A tile without echoes is a transparent one; products and sites are those
// of the catalogue served from the same folder (products.json.json, sites.json.json).
//
// A recording is drawn from its lowest reflectivity sweep, where the radar observed it. That
// sweep is decoded with the app's Level II library the first time a tile within the radar's
// reach is asked for, and kept for the life of the process; drawn tiles are cached.
//
// The recordings are named by a JSON file (tools/fixture-backend/level2/recordings.json):
//   {"recordings": [{"site": "KLOT", "files": ["chunk folder or volume file", ...]}, ...]}
// paths relative to the JSON file's folder; a folder stands for its files in name order.

#include <QByteArray>
#include <QString>

class FixtureServer;

// Answers the tile paths on `server`. False, with the reason in *error, when the catalogue in
// catalogueFolder or the recordings file cannot be read.
bool attachRadarTiles(FixtureServer& server, const QString& catalogueFolder,
                      const QString& recordingsFile, QString* error);
