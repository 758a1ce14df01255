/*
 * Holds the storm reports last answered for a map box and serves them for drawing and lookup by
 * id. Each load renews the one shared request, so a later load, switching off or disposing makes
 * an earlier answer stale.
 */
#include "state/lsr_feed.h"

#include "core/json_reader.h"

LsrFeed::LsrFeed(OvApi* api, QObject* parent) : OvNotifier(parent), _api(api) {}

void LsrFeed::_notify() {
  if (!_disposed) notifyListeners();
}

void LsrFeed::setEnabled(bool on) {
  if (on == _enabled || _disposed) return;
  _enabled = on;
  if (!on) {
    _request.cancel();
    _reports.clear();
  }
  _notify();
}

QCoro::Task<void> LsrFeed::load(LatLngBounds box) {
  if (!_enabled || _disposed || !_api) co_return;
  const OvCancelToken token = _request.renew();
  const QPointer<LsrFeed> self(this);
  std::optional<std::vector<OvLsrReport>> reports;
  try {
    reports = co_await _api->lsrReports(box, token);
  } catch (const OvFormatError&) {
    co_return;  // a damaged answer changes nothing and tells no one
  }
  // The feed may have been destroyed during the wait, so self is tested before any member is read.
  if (!self || _disposed || !_enabled || !_request.isCurrent(token)) co_return;
  if (reports) _reports = std::move(*reports);
  _notify();
}

void LsrFeed::dispose() {
  if (_disposed) return;
  _disposed = true;
  _request.cancel();
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}

// The pointer leads into the list and does not outlast the next load or switching off.
const OvLsrReport* LsrFeed::byId(std::optional<long long> id) const {
  if (!id) return nullptr;
  for (const OvLsrReport& r : _reports)
    if (r.id == *id) return &r;
  return nullptr;
}
