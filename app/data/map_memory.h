#pragma once
// MapMemory: what the user last had on the radar map (view, layers, wind, rain window,
// outlook product, alert type filter), each under its own "ov.map." key. Readers answer
// nothing for anything they do not accept, so the caller keeps its own default.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "core/geodesy.h"
#include "data/wind_grid.h"

class OvPrefs;

struct MapMemoryView {
  LatLng center;
  double zoom;
};

struct MapMemoryAlertTypes {
  QStringList hidden;  // hazard keys
  QStringList kinds;   // shown alert kind names
};

class MapMemory {
 public:
  // Savers throw when the store refuses a write; with no store they do nothing.
  static QCoro::Task<std::optional<MapMemoryView>> loadView();
  static QCoro::Task<void> saveView(LatLng center, double zoom);
  static QCoro::Task<std::optional<QStringList>> loadLayers();
  static QCoro::Task<void> saveLayers(QStringList layers);
  static QCoro::Task<std::pair<std::optional<WindStyle>, std::optional<BarbSource>>> loadWind();
  static QCoro::Task<void> saveWind(WindStyle style, BarbSource source);
  static QCoro::Task<std::optional<QString>> loadRainWindow();
  static QCoro::Task<void> saveRainWindow(QString window);
  static QCoro::Task<std::optional<QString>> loadOutlook();
  static QCoro::Task<void> saveOutlook(QString productId);
  // Nothing until a filter was saved.
  static QCoro::Task<std::optional<MapMemoryAlertTypes>> loadAlertTypes();
  static QCoro::Task<void> saveAlertTypes(QStringList hidden, QStringList kinds);

  // The preference store, or null when it cannot be had.
  static OvPrefs* _prefs();
};
