#pragma once
// The background map every map of the app lies on: the basemap vector tile source and the
// themes read from the two bundled style documents (light and dark), with the three cuts
// the radar map stacks around the weather: the ground without labels, the labels alone and
// a generated road overlay.
//
// Themes are read once per brightness for the life of the program; callers asking at the
// same time share one pending read. A theme that failed stays failed (its future holds
// null) until the program restarts; a map shows nothing in its place.

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "mapkit/style.h"
#include "mapkit/vector_tile_layer.h"
#include "theme/palette.h"

using BasemapTheme = std::shared_ptr<const mapkit::Theme>;

// The tile source set: one vector source.
struct BasemapSource {
  QString id;           // "ovbase"
  QString urlTemplate;  // the basemap host + "/orvanta-basemap/{z}/{x}/{y}.mvt"
  int minZoom = 1;
  int maxZoom = 13;
  int tileOffset = 0;
  bool vector = true;

  // Options for a vector tile layer over this source (zooms past 13 enlarge zoom-13 tiles).
  mapkit::VectorTileLayerOptions layerOptions() const;
};

class Basemap {
 public:
  Basemap() = delete;

  // A new source set on every call; a map view keeps the one it got when first built.
  static BasemapSource providers();

  // The full theme of `brightness` (the current palette's when none is given).
  static QCoro::Task<BasemapTheme> theme(std::optional<OvBrightness> brightness = std::nullopt);
  // The cuts, for the current palette's brightness at the time of the call.
  static QCoro::Task<BasemapTheme> groundTheme();
  static QCoro::Task<BasemapTheme> labelTheme();
  static QCoro::Task<BasemapTheme> roadTheme();

  // The same as futures, for callers that cannot await (a map view building its layers).
  static QFuture<BasemapTheme> themeFuture(OvBrightness brightness);
  static QFuture<BasemapTheme> groundThemeFuture(OvBrightness brightness);
  static QFuture<BasemapTheme> labelThemeFuture(OvBrightness brightness);
  static QFuture<BasemapTheme> roadThemeFuture(OvBrightness brightness);

  // The generated road overlay document of a brightness.
  static nlohmann::json roadStyle(OvBrightness brightness);
  // "light" or "dark".
  static QString brightnessName(OvBrightness brightness);
  // The asset of a brightness's style document.
  static QString assetPath(OvBrightness brightness);

  // Tests: how many times a style asset was read, another asset for a brightness, and
  // empty caches (the program itself never empties them).
  static int assetLoads();
  static void setAssetPathForTests(OvBrightness brightness, const QString& path);
  static void resetForTests();
};

// The full theme of the current palette's brightness, followed for one map view: read from
// the shared future (never taking its result), with `arrived` called when a theme that was
// still loading comes in.
class BasemapThemeFollower {
 public:
  BasemapThemeFollower(QObject* owner, std::function<void()> arrived);
  // The theme for the palette's brightness now; null while it loads or after it failed.
  const BasemapTheme& current();

 private:
  QPointer<QObject> _owner;
  std::function<void()> _arrived;
  BasemapTheme _theme;
  std::optional<OvBrightness> _for;
};
