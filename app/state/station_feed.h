#pragma once
// StationFeed: the stations (or buoys) of the map's view box, with the flags the layer
// notes read. The backend client belongs to the owner.

#include <qcoro/qcorotask.h>

#include <QPointer>

#include "core/notifier.h"
#include "data/api.h"
#include "models/map_station.h"
#include "state/feed_request.h"

class StationFeed : public OvNotifier {
  Q_OBJECT
 public:
  // Wider boxes than this (degrees, either way) are never asked for.
  static constexpr double kMaxSpanDeg = 30;
  static constexpr int kLimit = 400;
  // Below this zoom a land feed asks for airfield (METAR) stations only.
  static constexpr double kAllSourcesZoom = 8;

  StationFeed(OvApi* api, bool buoys, QObject* parent = nullptr);

  bool buoys() const { return _buoys; }
  bool enabled() const { return _enabled; }
  const std::vector<OvStation>& stations() const { return _stations; }
  bool unreachable() const { return _unreachable; }
  bool zoomedOut() const { return _zoomedOut; }
  const QString& temperatureUnit() const { return _temperatureUnit; }
  const QString& temperatureLabel() const { return _temperatureLabel; }
  const std::optional<QString>& windSpeedUnit() const { return _windSpeedUnit; }
  bool metarOnly() const { return _metarOnly; }

  void setEnabled(bool on);
  QCoro::Task<void> load(LatLngBounds box, double zoom);
  void dispose();

 private:
  void _notify();

  QPointer<OvApi> _api;
  const bool _buoys;
  bool _enabled = false;
  std::vector<OvStation> _stations;
  bool _unreachable = false;
  bool _zoomedOut = false;
  QString _temperatureUnit = QStringLiteral("C");
  QString _temperatureLabel = QStringLiteral("°");
  std::optional<QString> _windSpeedUnit;
  bool _metarOnly = false;
  OvFeedRequest _request;
  bool _disposed = false;
};
