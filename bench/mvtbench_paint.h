/*
 * Turns a style document into a reusable paint function. The JSON is parsed and read into a theme
 * once, up front, and the returned lambda shares that theme, so timed calls only paint:
 * background, then tile layers, then labels. An unreadable file or a rejected style gives an empty
 * function, which callers must test for before calling.
 */
#pragma once
// How mvtbench paints a tile at 512 × 512 and zoom 13.5: with the style document given by
// --style, else with a plain style for the Streets schema of the fixture tiles.
#include <QFile>
#include <QPainter>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "mapkit/style.h"
#include "mapkit/vector_renderer.h"
#include "mapkit/vector_tile.h"

using BenchPainter = std::function<void(QPainter&, const mapkit::MvtTile&)>;

// At zoom 13.5 the road width interpolates to 1 + 5 × 3.5 / 6, about 3.9.
inline const char* kBenchStyle = R"({"version": 8, "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#f0ede5"}},
  {"id": "landuse", "type": "fill", "source-layer": "landuse", "paint": {"fill-color": "#dde8d0"}},
  {"id": "water", "type": "fill", "source-layer": "water", "paint": {"fill-color": "#aac4e0"}},
  {"id": "building", "type": "fill", "source-layer": "building",
   "paint": {"fill-color": "#e0dcd5"}},
  {"id": "road", "type": "line", "source-layer": "road",
   "filter": ["!in", "class", "path", "service"],
   "paint": {"line-color": "#ffffff",
             "line-width": ["interpolate", ["linear"], ["zoom"], 10, 1, 16, 6]}},
  {"id": "road-label", "type": "symbol", "source-layer": "road_label",
   "layout": {"text-field": "{name}", "symbol-placement": "line", "text-size": 11},
   "paint": {"text-color": "#555", "text-halo-color": "#fff", "text-halo-width": 1}},
  {"id": "place-label", "type": "symbol", "source-layer": "place_label",
   "layout": {"text-field": "{name}", "text-size": 14},
   "paint": {"text-color": "#222", "text-halo-color": "#fff", "text-halo-width": 1.5}}
]})";

inline BenchPainter makeBenchPainter(const QString& stylePath) {
  nlohmann::json doc;
  if (stylePath.isEmpty()) {
    doc = nlohmann::json::parse(kBenchStyle);
  } else {
    QFile f(stylePath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, so it
    // is readStyle that gets to judge it.
    doc = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
  }
  std::shared_ptr<const mapkit::Theme> theme;
  try {
    theme = std::make_shared<const mapkit::Theme>(mapkit::readStyle(doc));
  } catch (const mapkit::StyleError&) {
    return {};
  }
  // The theme is captured by shared pointer, so copies of the function use one theme and keep it
  // alive.
  return [theme](QPainter& p, const mapkit::MvtTile& tile) {
    const QRectF rect(0, 0, 512, 512);
    mapkit::paintStyleBackground(p, *theme, rect, 13.5);
    // Local to the call, so labels from one paint cannot take room in the next.
    mapkit::LabelPlacer labels;
    // Style layers name any source: draw them all.
    mapkit::paintVectorTile(p, *theme, tile, {rect, 13.5, ""}, &labels);
    labels.placeAndDraw(p);
  };
}
