/*
 * Keeps the latest storm scan for the view box and derives the counts, ranking and note from it on
 * demand. load() sends the chosen lead time with the box and replaces the scan only when a good
 * answer arrives for the current token. A failed request sets a flag and leaves the old scan in
 * place, so readers should check unreachable and stale states before treating the cells as
 * current.
 */
#include "state/storm_feed.h"

#include <algorithm>

#include "core/json_reader.h"

StormFeed::StormFeed(OvApi* api, QObject* parent) : OvNotifier(parent), _api(api) {}

void StormFeed::_notify() {
  if (!_disposed) notifyListeners();
}

void StormFeed::setEnabled(bool on) {
  if (on == _enabled || _disposed) return;
  _enabled = on;
  if (on)
    _heard = false;
  else
    _request.cancel();
  _notify();
}

void StormFeed::setLead(int minutes) {
  if (minutes == _leadMinutes) return;
  static constexpr int kLeads[] = {10, 20, 30, 45, 60};
  // Values outside the list are ignored without a notification: 30 is taken, 15 is not. No request
  // is started here; the next load() sends the new lead.
  if (std::find(std::begin(kLeads), std::end(kLeads), minutes) == std::end(kLeads)) return;
  _leadMinutes = minutes;
  _notify();
}

QCoro::Task<void> StormFeed::load(LatLngBounds box) {
  if (!_enabled || _disposed || !_api) co_return;
  const OvCancelToken token = _request.renew();
  const QPointer<StormFeed> self(this);
  std::optional<OvStormScan> scan;
  try {
    scan = co_await _api->storms(box, token, _leadMinutes);
  } catch (const OvFormatError&) {
    co_return;  // a damaged answer changes nothing and tells no one
  }
  if (!self || _disposed || !_request.isCurrent(token)) co_return;
  _heard = true;
  if (!scan) {
    _unreachable = true;
  } else {
    _unreachable = false;
    _scan = std::move(*scan);
  }
  _notify();
}

void StormFeed::dispose() {
  if (_disposed) return;
  _request.cancel();
  _disposed = true;
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}

// The pointer refers into _scan and ends with the next scan that replaces it.
const OvStormCell* StormFeed::byId(std::optional<long long> id) const {
  if (!id) return nullptr;
  for (const OvStormCell& c : _scan.cells)
    if (c.stormId == *id) return &c;
  return nullptr;
}

int StormFeed::alerted() const {
  return static_cast<int>(std::count_if(_scan.cells.begin(), _scan.cells.end(),
                                        [](const auto& c) { return c.alerted; }));
}

int StormFeed::severe() const {
  return static_cast<int>(std::count_if(_scan.cells.begin(), _scan.cells.end(), [](const auto& c) {
    // A cell without a probability counts as 0, and exactly 70 counts as severe.
    return c.probSevere.value_or(0) >= 70;
  }));
}

// An unknown age is not called stale. 900 seconds still passes, 901 does not.
bool StormFeed::stale() const { return _scan.feedAgeSeconds && *_scan.feedAgeSeconds > 900; }

std::vector<OvStormCell> StormFeed::ranked() const {
  auto score = [](const OvStormCell& c) {
    // With percentages up to 100 the last two terms reach at most 300, so the 1000 puts each
    // alerted cell ahead of those that are not. An alerted cell at 20 and 5 scores 1045, another
    // at 80 and 10 without an alert 170.
    return (c.alerted ? 1000.0 : 0.0) + 2 * c.probSevere.value_or(0) + c.probTor.value_or(0);
  };
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(_scan.cells.size());
  for (std::size_t i = 0; i < _scan.cells.size(); ++i) order.emplace_back(score(_scan.cells[i]), i);
  // Indexes are sorted instead of cells, so only those that make the cut are copied. The stable
  // sort keeps equal scores in scan order.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  if (order.size() > kMaxRanked) order.resize(kMaxRanked);
  std::vector<OvStormCell> cells;
  cells.reserve(order.size());
  for (const auto& [s, i] : order) cells.push_back(_scan.cells[i]);
  return cells;
}

QString StormFeed::note() const {
  // The first condition that holds decides the text. Failure and staleness come before the cell
  // counts because the old scan may still hold cells that no longer describe the sky.
  if (_unreachable)
    return QStringLiteral("Storm-cell service unreachable. Retrying on the next refresh.");
  if (stale())
    return QStringLiteral("ProbSevere feed is stale. Last scan ") +
           stormScanAge(_scan.feedAgeSeconds) + QStringLiteral(". What is drawn is not current.");
  if (_scan.cells.empty() && !_heard)
    return QStringLiteral("Checking for storm cells in this view…");
  if (_scan.cells.empty())
    return QStringLiteral("No storm cells in this view. ProbSevere scan ") +
           stormScanAge(_scan.feedAgeSeconds) + QLatin1Char('.');
  QString text = QString::number(count()) + QStringLiteral(" cells");
  const int a = alerted();
  if (a < 1)
    text += QStringLiteral(". None over the tornado threshold.");
  else
    text += QStringLiteral(", ") + QString::number(a) + QStringLiteral(" with a tornado likely.");
  const int d = severe() - a;
  if (d >= 1)
    text += QLatin1Char(' ') + QString::number(d) +
            QStringLiteral(" over 70% for severe wind or hail.");
  if (!_scan.couplets.empty())
    text += QLatin1Char(' ') + QString::number(rotations()) + QStringLiteral(" tracked rotation") +
            (rotations() == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
  text += QStringLiteral(" Cones are ") + QString::number(_leadMinutes) +
          QStringLiteral("-minute uncertainty.");
  return text;
}
