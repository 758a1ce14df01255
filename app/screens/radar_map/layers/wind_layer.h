#pragma once
// WindLayer: the surface wind as drifting particles with fading trails, coloured by speed;
// still streamline arrows instead when reduced motion is asked. The particles step at most
// every 33 ms on the map's frame clock, and only while the app is resumed or inactive, a
// grid is held and motion is allowed; otherwise the layer stands still with what it drew.

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <optional>

#include "data/wind_particles.h"
#include "mapkit/layer.h"
#include "platform/app_lifecycle.h"
#include "screens/radar_map/layers/wind_trails.h"

class WindLayer : public mapkit::Layer {
 public:
  static constexpr qint64 kStepFloorMs = 33;

  // Without a lifecycle the app counts as resumed.
  WindLayer(WindGridPtr grid, OvAppLifecycle* lifecycle, QString key = QStringLiteral("wind/flow"),
            std::optional<std::uint64_t> seed = std::nullopt);
  ~WindLayer() override;

  const WindGridPtr& grid() const { return _grid; }
  const WindParticles& particles() const { return _particles; }
  const WindSegments& segments() const { return _segments; }
  bool still() const { return _still; }
  bool active() const { return _active; }
  // Whether the frame callback runs.
  bool running() const { return _running; }
  int steps() const { return _steps; }
  double lastDt() const { return _lastDt; }

  bool isAnimated() const override { return _running; }
  bool wantsFrames() const override { return _running; }
  void tick(qint64 elapsedMs) override;
  void cameraChanged(const mapkit::Camera& camera) override;
  void paint(QPainter& painter, const mapkit::Camera& camera) override;
  void adopt(mapkit::Layer& newer) override;

 protected:
  void attached() override;
  void detached() override;

 private:
  bool _shouldAnimate() const;
  void _syncTicker();
  void _restill();
  void _onLifecycle(OvAppLifecycleState state);

  WindGridPtr _grid;
  QPointer<OvAppLifecycle> _lifecycle;
  WindParticles _particles;
  WindSegments _segments;
  QMetaObject::Connection _lifecycleListener;
  QMetaObject::Connection _motionListener;
  bool _active = true;
  bool _still = false;
  bool _running = false;
  bool _inTree = false;
  // The moving trails drawn at full size, kept until the segments change.
  QImage _trails;
  WindTrails _trailPainter;
  int _version = 0;
  int _trailsVersion = -1;
  bool _trailsLight = false;
  std::optional<qint64> _tickerStart;
  qint64 _lastStep = 0;
  int _steps = 0;
  double _lastDt = 0;
};

// Paints wind segments by band and fade level, faster winds over slower ones.
void paintWindSegments(QPainter& painter, const WindSegments& segments, bool still, bool light);
