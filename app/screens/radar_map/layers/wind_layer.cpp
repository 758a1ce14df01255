/*
 * Shows a wind grid either as moving particle trails or, under reduced motion, as still
 * streamlines. Both modes fill the same segments: tick and cameraChanged from the particles,
 * _restill from the grid. Each refill raises a version number, by which paint knows that its
 * cached trail image is out of date. Whether the layer runs follows from motion, app state, grid
 * and attachment, and code that changes one of these calls _syncTicker afterwards, except on
 * detaching.
 */
#include "screens/radar_map/layers/wind_layer.h"

#include <QLineF>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "mapkit/layer_host.h"
#include "screens/radar_map/layers/wind_barb_layer.h"
#include "theme/colors.h"
#include "theme/reduced_motion.h"

namespace {

bool activeState(OvAppLifecycleState s) {
  return s == OvAppLifecycleState::resumed || s == OvAppLifecycleState::inactive;
}

}  // namespace

void paintWindSegments(QPainter& painter, const WindSegments& segments, bool still, bool light) {
  const double width = still ? kWindStillWidth : kWindTrailWidth;
  thread_local std::vector<QLineF> lines;
  painter.save();
  for (int b = 0; b < WindSegments::kBands; ++b) {
    for (int level = 0; level < WindSegments::kLevels; ++level) {
      const int n = segments.count(b, level);
      // The count is in floats, four to a segment: 12 make three lines, and fewer than 4 make
      // none.
      if (n < 4) continue;
      const float* d = segments.data(b, level).data();
      lines.clear();
      for (int i = 0; i + 3 < n; i += 4) lines.emplace_back(d[i], d[i + 1], d[i + 2], d[i + 3]);
      // Trails are chains of short segments: flat ends meet without gaps and cost a
      // fraction of round ones.
      painter.setPen(
          QPen(windSegmentColor(b, level, still, light), width, Qt::SolidLine, Qt::FlatCap));
      painter.drawLines(lines.data(), int(lines.size()));
    }
  }
  painter.restore();
}

WindLayer::WindLayer(WindGridPtr grid, OvAppLifecycle* lifecycle, QString key,
                     std::optional<std::uint64_t> seed)
    : mapkit::Layer(std::move(key)),
      _grid(std::move(grid)),
      _lifecycle(lifecycle),
      _particles(seed) {
  setBand(mapkit::Band::Weather);
  _particles.setGrid(_grid);
  if (_lifecycle) _active = activeState(_lifecycle->state());
}

WindLayer::~WindLayer() {
  // The listeners capture this and have no receiver object, so Qt would not drop them when the
  // layer goes.
  QObject::disconnect(_lifecycleListener);
  QObject::disconnect(_motionListener);
}

void WindLayer::attached() {
  _inTree = true;
  // Old connections go first because adopt calls this again on a layer already attached, and each
  // signal would otherwise be handled twice.
  QObject::disconnect(_lifecycleListener);
  QObject::disconnect(_motionListener);
  if (_lifecycle) {
    _active = activeState(_lifecycle->state());
    _lifecycleListener = QObject::connect(_lifecycle, &OvAppLifecycle::stateChanged,
                                          [this](OvAppLifecycleState s) { _onLifecycle(s); });
  }
  _motionListener =
      QObject::connect(&OvReducedMotion::instance(), &OvReducedMotion::changed, [this](bool) {
        // Only cameraChanged reads the motion setting, so it is run again with the current camera
        // to rebuild the segments and start or stop the ticker.
        if (host()) cameraChanged(host()->camera());
      });
}

void WindLayer::detached() {
  _inTree = false;
  QObject::disconnect(_lifecycleListener);
  QObject::disconnect(_motionListener);
  // Cleared directly, without telling the host; after reattaching, _syncTicker sees a fresh start
  // and resets the clock.
  _running = false;
}

void WindLayer::_onLifecycle(OvAppLifecycleState state) {
  const bool active = activeState(state);
  if (active == _active) return;
  _active = active;
  _syncTicker();
}

bool WindLayer::_shouldAnimate() const { return !_still && _active && _grid && _inTree; }

void WindLayer::_syncTicker() {
  const bool run = _shouldAnimate();
  // Calls that change nothing stop here, so a camera move during animation does not restart the
  // clock.
  if (run == _running) return;
  _running = run;
  if (run) {
    // The elapsed time starts again from zero: the first step after a pause is short.
    _tickerStart.reset();
    _lastStep = 0;
  }
  // isAnimated and wantsFrames both answer with _running, so the host is told when it flips.
  if (host()) {
    host()->layerBandsChanged();
    framesWanted();
  }
}

void WindLayer::cameraChanged(const mapkit::Camera& camera) {
  _still = OvReducedMotion::enabled();
  // The view is set before the segments are built from it. A camera without a size leaves the
  // earlier view in place.
  if (camera.hasSize()) _particles.setView(windViewOf(camera));
  if (_still) {
    _restill();
  } else {
    // The trails follow the map at once, without waiting for the next step.
    _particles.paintInto(_segments);
    ++_version;
    markDirty();
  }
  _syncTicker();
}

void WindLayer::adopt(mapkit::Layer& newer) {
  mapkit::Layer::adopt(newer);
  auto& n = static_cast<WindLayer&>(newer);
  if (n._lifecycle != _lifecycle) {
    _lifecycle = n._lifecycle;
    if (_inTree) attached();
    // Needed even after attached(), which leaves the flag alone when there is no lifecycle and is
    // skipped outside the tree.
    _active = !_lifecycle || activeState(_lifecycle->state());
  }
  if (n._grid == _grid) {
    _syncTicker();
    return;
  }
  _grid = n._grid;
  _particles.setGrid(_grid);
  // Does nothing while trails move; the old segments then stay until the next step or camera
  // change.
  _restill();
  _syncTicker();
}

void WindLayer::_restill() {
  if (!_still) return;
  // Without a grid or a view the arrows are emptied, so none remain from a grid that was taken
  // away.
  if (!_grid || !_particles.view())
    _segments.clear();
  else
    windStreamlinesInto(_segments, *_grid, *_particles.view());
  ++_version;
  markDirty();
}

void WindLayer::tick(qint64 now) {
  if (!_running) return;
  if (!_tickerStart) _tickerStart = now;
  const qint64 elapsed = now - *_tickerStart;
  // The first tick only sets the origin. Ticks at 1000, 1016, 1032 and 1048 give 0, 16, 32 and 48
  // ms, so the first step comes at 48 with a dt of 0.048 s.
  if (elapsed - _lastStep < kStepFloorMs) return;
  _lastDt = double(elapsed - _lastStep) / 1000.0;
  _lastStep = elapsed;
  _particles.step(_lastDt);
  _particles.paintInto(_segments);
  ++_version;
  ++_steps;
}

void WindLayer::paint(QPainter& painter, const mapkit::Camera& camera) {
  const bool light = OvColors::current().brightness == OvBrightness::light;
  if (_still) {
    paintWindSegments(painter, _segments, _still, light);
    return;
  }
  // Moving trails are thousands of strokes: drawn once per step into an image of the view,
  // which frames between steps copy as it is.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize px = (camera.size() * dpr).toSize();
  if (px.isEmpty()) return;
  if (_trails.size() != px || _trails.devicePixelRatio() != dpr) {
    _trails = QImage(px, QImage::Format_ARGB32_Premultiplied);
    _trails.setDevicePixelRatio(dpr);
    // The version counts up from 0, so -1 forces a redraw; the new image's pixels are undefined
    // until then.
    _trailsVersion = -1;
  }
  if (_trailsVersion != _version || _trailsLight != light) {
    _trailPainter.paint(_trails, _segments, light);
    _trailsVersion = _version;
    _trailsLight = light;
  }
  // The image carries its pixel ratio, so it is drawn at the view's logical size.
  painter.drawImage(QPointF(0, 0), _trails);
}
