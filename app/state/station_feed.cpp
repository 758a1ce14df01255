/*
 * Loads land stations or buoys, fixed at construction, for the view box and keeps the last good
 * page with its units. load() first rejects boxes that are too wide, then asks the backend and
 * drops the answer if its token is no longer current.
 */
#include "state/station_feed.h"

#include <cmath>

#include "core/json_reader.h"

StationFeed::StationFeed(OvApi* api, bool buoys, QObject* parent)
    : OvNotifier(parent), _api(api), _buoys(buoys) {}

void StationFeed::_notify() {
  if (!_disposed) notifyListeners();
}

void StationFeed::setEnabled(bool on) {
  if (on == _enabled || _disposed) return;
  _enabled = on;
  // The stations already loaded are kept; only the pending request is dropped.
  if (!on) _request.cancel();
  _notify();
}

QCoro::Task<void> StationFeed::load(LatLngBounds box, double zoom) {
  if (!_enabled || _disposed) co_return;
  // A span of exactly 30 degrees is still loaded, while 30.5 either way empties the layer.
  if (std::abs(box.east - box.west) > kMaxSpanDeg ||
      std::abs(box.north - box.south) > kMaxSpanDeg) {
    // A late answer for a smaller box must not fill a layer that says "zoomed out".
    _request.cancel();
    _zoomedOut = true;
    _stations.clear();
    _notify();
    co_return;
  }
  _zoomedOut = false;
  if (!_api) co_return;
  const OvCancelToken token = _request.renew();
  // A land feed at zoom 7.5 asks for METAR only, at 8 for all sources; buoys are never narrowed.
  const bool metarOnly = !_buoys && zoom < kAllSourcesZoom;
  const QPointer<StationFeed> self(this);
  std::optional<OvStationsPage> page;
  try {
    page = co_await _api->stations(
        box, token, _buoys ? QStringLiteral("minimal") : QStringLiteral("full"), kLimit,
        metarOnly ? std::make_optional(QStringLiteral("metar")) : std::nullopt, _buoys);
  } catch (const OvFormatError&) {
    page.reset();  // a damaged answer counts as a failed request
  }
  if (!self || _disposed || !_request.isCurrent(token)) co_return;
  if (!page) {
    _unreachable = true;
  } else {
    _unreachable = false;
    // Set only with a good page, so it describes the stations now held and not a request that
    // failed.
    _metarOnly = metarOnly;
    _stations = std::move(page->stations);
    _temperatureUnit = page->temperatureUnit;
    _temperatureLabel = page->temperatureLabel;
    _windSpeedUnit = page->windSpeedUnit;
  }
  _notify();
}

void StationFeed::dispose() {
  if (_disposed) return;
  _disposed = true;
  _request.cancel();
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}
