/*
 * Two feeds load what other spotters share inside a view box and notify their listeners when an
 * answer has been taken in. Both follow the same path: setEnabled() opens the gate, load() renews
 * the request token and awaits the backend, and the answer counts only if that token is still
 * current. Switching off cancels the request and empties the list, and dispose() ends the feed for
 * good.
 */
#include "state/spotter_feeds.h"

#include "core/json_reader.h"

SpotterPositionFeed::SpotterPositionFeed(OvApi* api, QObject* parent)
    : OvNotifier(parent), _api(api) {}

QString SpotterPositionFeed::note() const {
  // A failure outranks the other texts, because the list is empty then too and would read as
  // nobody sharing.
  if (_unreachable)
    return QStringLiteral("Spotter positions unreachable. Retrying on the next refresh.");
  if (_positions.empty() && !_heard)
    return QStringLiteral("Checking for spotters sharing a position in view…");
  if (_positions.empty())
    return QStringLiteral("No certified spotters sharing a position in view. Sharing is opt-in.");
  const auto n = _positions.size();
  return QString::number(n) + QStringLiteral(" certified spotter") +
         (n == 1 ? QString() : QStringLiteral("s")) +
         QStringLiteral(" sharing a position in view, updated in the last 30 min.");
}

void SpotterPositionFeed::setEnabled(bool on) {
  if (on == _enabled || _disposed) return;
  _enabled = on;
  _heard = false;
  if (!on) {
    _request.cancel();
    _positions.clear();
    _unreachable = false;
  }
  notifyListeners();
}

QCoro::Task<void> SpotterPositionFeed::load(LatLngBounds box) {
  if (!_enabled || _disposed || !_api) co_return;
  const OvCancelToken token = _request.renew();
  const QPointer<SpotterPositionFeed> self(this);
  auto positions = co_await _api->spotterPositions(box, token);
  // self comes first, since the remaining tests read members of an object that may have been
  // destroyed during the wait.
  if (!self || _disposed || !_enabled || !_request.isCurrent(token)) co_return;
  _heard = true;
  // An empty optional means the request failed. An answer with no positions in it is a success and
  // leaves this false.
  _unreachable = !positions;
  if (positions)
    _positions = std::move(*positions);
  else
    _positions.clear();
  notifyListeners();
}

void SpotterPositionFeed::dispose() {
  if (_disposed) return;
  _disposed = true;
  _request.cancel();
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------

SpotterReportFeed::SpotterReportFeed(OvApi* api, QObject* parent) : OvNotifier(parent), _api(api) {}

// The pointer refers into _reports, so it must not be kept across a load or a switch-off. A null
// ref or an unknown one gives null.
const OvSpotterReport* SpotterReportFeed::byRef(const std::optional<QString>& ref) const {
  if (!ref) return nullptr;
  for (const OvSpotterReport& r : _reports)
    if (r.ref == *ref) return &r;
  return nullptr;
}

void SpotterReportFeed::setEnabled(bool on) {
  if (on == _enabled || _disposed) return;
  _enabled = on;
  if (!on) {
    _request.cancel();
    _reports.clear();
  }
  notifyListeners();
}

QCoro::Task<void> SpotterReportFeed::load(LatLngBounds box) {
  if (!_enabled || _disposed || !_api) co_return;
  const OvCancelToken token = _request.renew();
  const QPointer<SpotterReportFeed> self(this);
  std::optional<std::vector<OvSpotterReport>> reports;
  try {
    reports = co_await _api->spotterReports(box, token);
  } catch (const OvFormatError&) {
    co_return;  // a damaged answer changes nothing and tells no one
  }
  if (!self || _disposed || !_enabled || !_request.isCurrent(token)) co_return;
  // Without an answer the earlier reports stay, but listeners are still notified.
  if (reports) _reports = std::move(*reports);
  notifyListeners();
}

void SpotterReportFeed::dispose() {
  if (_disposed) return;
  _disposed = true;
  _request.cancel();
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}
