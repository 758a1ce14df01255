/*
 * Keeps the areas and summary of one chosen outlook, plus a catalogue of the published ones that
 * is asked for once. load starts the catalogue on the side and fetches the chosen product; if the
 * catalogue lacks that product, loadCatalog picks another and loads again. The two have separate
 * requests, so switching the outlook off leaves the catalogue's answer welcome. note and status
 * word the result from the held state.
 */
#include "state/outlook_feed.h"

#include "core/json_reader.h"
#include "core/spawn.h"

OutlookFeed::OutlookFeed(OvApi* api, OvClock& clock, QObject* parent)
    : OvNotifier(parent), _api(api), _clock(clock) {}

void OutlookFeed::_notify() {
  if (!_disposed) notifyListeners();
}

bool OutlookFeed::due() const {
  if (!_enabled) return false;
  // Changing the product or switching off clears the time, so the next refresh loads at once.
  return !_fetchedAt || _clock.now() - *_fetchedAt >= kRefreshEvery;
}

QCoro::Task<void> OutlookFeed::refresh() {
  if (due()) co_await load();
}

QCoro::Task<void> OutlookFeed::load() {
  if (!_enabled || _disposed || !_api) co_return;
  // Called at each load, but _catalogueStarted lets only the first one through.
  ovSpawn(this, loadCatalog());
  const OvCancelToken token = _request.renew();
  _requestedProduct = _product;
  const QString asked = _product;
  const QPointer<OutlookFeed> self(this);
  std::optional<OvOutlook> outlook;
  try {
    outlook = co_await _api->outlook(asked, token);
  } catch (const OvFormatError&) {
    co_return;  // a damaged answer changes nothing and tells no one
  }
  if (!self || _disposed || !_request.isCurrent(token) || asked != _requestedProduct || !_enabled)
    co_return;
  if (!outlook) {
    // The areas and the fetch time stay as they were, so old areas remain drawn and note adds that
    // they may not be current.
    _unreachable = true;
  } else {
    _unreachable = false;
    _summary = std::move(outlook->summary);
    _areas = std::move(outlook->areas);
    _fetchedAt = _clock.now();
  }
  _notify();
}

QCoro::Task<void> OutlookFeed::loadCatalog() {
  if (_catalogueStarted || _disposed || !_api) co_return;
  // Set before the wait, so two loads in quick succession ask only once.
  _catalogueStarted = true;
  const OvCancelToken token = _catalogueRequest.renew();
  const QPointer<OutlookFeed> self(this);
  std::optional<std::vector<OvOutlookSummary>> answer;
  try {
    answer = co_await _api->outlooks(token);
  } catch (const OvFormatError&) {
    co_return;
  }
  if (!self || _disposed || !_catalogueRequest.isCurrent(token)) co_return;
  _catalogueLoaded = true;
  // Kept apart from an empty answer, so status can tell an unreachable service from one that
  // publishes nothing.
  _catalogueFailed = !answer;
  if (answer) {
    _catalogue = std::move(*answer);
    auto has = [this](const QString& id) {
      return std::any_of(_catalogue.begin(), _catalogue.end(),
                         [&](const auto& s) { return s.product == id; });
    };
    // An empty catalogue leaves the product alone, as there is nothing to choose from. Otherwise a
    // missing product gives way to "day1-categorical" if listed, else to the first entry.
    if (!_catalogue.empty() && !has(_product)) {
      const QString day1 = QStringLiteral("day1-categorical");
      _product = has(day1) ? day1 : _catalogue.front().product;
      _fetchedAt.reset();
      if (_enabled) ovSpawn(this, load());
    }
    // Gives note a heading before the outlook itself arrives, without overwriting the summary a
    // load has already brought.
    if (!_summary) {
      for (const auto& s : _catalogue)
        if (s.product == _product) {
          _summary = s;
          break;
        }
    }
  }
  _notify();
}

void OutlookFeed::setEnabled(bool on) {
  if (on == _enabled || _disposed) return;
  _enabled = on;
  if (!on) {
    _request.cancel();
    _fetchedAt.reset();
    _areas.clear();
  }
  _notify();
}

void OutlookFeed::setProduct(const QString& product) {
  if (product == _product || _disposed) return;
  _product = product;
  _areas.clear();
  _fetchedAt.reset();
  // The old summary must not describe the new product. If the catalogue does not list it, the
  // summary stays empty until a load succeeds.
  _summary.reset();
  for (const auto& s : _catalogue)
    if (s.product == product) {
      _summary = s;
      break;
    }
  _notify();
}

QString OutlookFeed::note() const {
  if (!_summary)
    return _unreachable ? QStringLiteral("Outlook service unreachable. Retrying shortly.")
                        : QStringLiteral("Loading the SPC outlook\u2026");
  const QString head = _summary->label + QStringLiteral(", ") + _summary->issuedLabel();
  // An ended period is tested before staleness, so an outlook that is both reads as ended.
  if (_summary->expired)
    return head +
           QStringLiteral(". Its valid period has ended and no newer one has been published yet.");
  if (_unreachable || _summary->stale)
    return head +
           QStringLiteral(". Could not refresh it, so this may not be the current issuance.");
  if (!_areas.empty()) return head + QLatin1Char('.');
  return head + QStringLiteral(". ") + _summary->emptyLabel.value_or(QStringLiteral("No areas")) +
         QLatin1Char('.');
}

std::optional<QString> OutlookFeed::status() const {
  if (_catalogue.empty()) {
    if (!_catalogueLoaded) return QStringLiteral("Checking which outlooks are published\u2026");
    return _catalogueFailed ? QStringLiteral("Outlook service unreachable.")
                            : QStringLiteral("This API build does not publish outlooks yet.");
  }
  // Areas still held are worth showing, so a failed refresh is reported here only when there are
  // none.
  if (_unreachable && _areas.empty())
    return QStringLiteral("Could not load this outlook. Retrying shortly.");
  return std::nullopt;
}

void OutlookFeed::dispose() {
  if (_disposed) return;
  _disposed = true;
  _request.cancel();
  _catalogueRequest.cancel();
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}
