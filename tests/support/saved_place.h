#pragma once
// A saved place for tests: "Place <id>" at a point.

#include <QString>

#include "models/saved_location.h"

inline SavedLocation savedPlace(qint64 id, LatLng at, bool primary = false, int radius = 8) {
  SavedLocation p;
  p.id = id;
  p.name = QStringLiteral("Place %1").arg(id);
  p.displayName = p.name;
  p.position = at;
  p.primary = primary;
  p.alertRadiusMi = radius;
  return p;
}
