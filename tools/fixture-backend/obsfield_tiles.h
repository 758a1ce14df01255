#pragma once
// Observation-field tiles drawn from the recorded stations, answered as the backend answers
// them:
//   /obsfield/<field>/{z}/{x}/{y}.png        a field of the manifest, at its zooms
//   /obsfield/<field>-world/{z}/{x}/{y}.png  the field's world-wide underlay, at the underlay's
// whatever the query (the cycle asked for). The manifest is the one served from the same
// folder (obsfield/manifest.json.json); the stations are those of stations.json.
//
// A field's value at a pixel is the inverse-distance mean of the stations that carry it, drawn
// only within kObsFieldReachKm of one, in opaque colours from the manifest's stops (linear
// between two); the app lays the manifest's opacity over them. Elsewhere the tile is
// transparent, and so is rain or gust below its first stop (dry ground, calm air). A field
// no station carries answers transparent tiles; a field the manifest does not name, 404.
// Drawn tiles are cached.

#include <QHash>
#include <QString>

class FixtureServer;

// How far from a station a field is drawn.
inline constexpr double kObsFieldReachKm = 150;

// Answers the tile paths on `server`. False, with the reason in *error, when the manifest or
// the stations cannot be read (nothing attached), or when the manifest's station counts are not
// the numbers of stations the tiles are drawn from (attached all the same).
bool attachObsFieldTiles(FixtureServer& server, const QString& folder, QString* error);
