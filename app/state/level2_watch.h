#pragma once
// One drawn Level II radar of the map: its chunk feed, its own sweep image while it is
// drawn alone, and its last code raster while it takes part in the two-site composite.
// UI thread only.

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "data/api.h"
#include "data/level2/feed.h"
#include "data/level2/sweep_raster.h"
#include "state/sweep_texture_holder.h"

struct Level2Watch {
  QString icao;
  QPointer<Level2Feed> feed;
  QPointer<SweepTextureHolder> texture;
  std::optional<SweepRaster> raster;
  // The console's bounds at the last finished render.
  std::optional<LatLngBounds> viewport;
  bool rendering = false;
  bool dirty = false;
  int cut = 1;
  SweepKeys wanted;
  QMetaObject::Connection onChanged;
};

// Whether a view B still shows an image rendered for V well enough: B is at least half as
// wide and stays within a quarter of V's size on every side.
bool level2ViewStillCovered(const LatLngBounds& rendered, const LatLngBounds& view);

// Holding the drawn elevation across volumes: the cut to move to (none: stay) and the angle
// held from now on. A cut within 0.1° of the held angle wins; otherwise the held cut stays
// while the volume still has it, else the cut nearest the held (or last drawn) angle.
struct Level2TiltHold {
  std::optional<int> moveTo;
  std::optional<double> angle;
};
Level2TiltHold level2HoldTilt(const std::vector<RadarCut>& offered, int held,
                              std::optional<double> angle, std::optional<double> lastAngle);
