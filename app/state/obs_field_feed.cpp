/*
 * Keeps the observation layers' data and words their status, with the manifest leading.
 * _fetchManifest stores it, then loads the wind grid of its cycle and then asks once for the
 * server's units. refresh fetches only when due, load whenever a layer is on, and probe even with
 * none on. Each request has its own token, and after each wait a cancelled token, a disposed feed
 * or a destroyed one ends the work without touching state. A failed fetch keeps the data already
 * held, and the sentences are built from flags and data at each call.
 */
#include "state/obs_field_feed.h"

#include <QLoggingCategory>
#include <QPointer>

#include "core/clock.h"
#include "core/json_reader.h"
#include "core/log.h"
#include "data/api.h"
#include "data/settings.h"

Q_LOGGING_CATEGORY(lcObsField, "orvanta.obsfield")

using nlohmann::json;

namespace {

const QString kWind = QStringLiteral("wind");
const QString kRainfall = QStringLiteral("rainfall");
const QString kGust = QStringLiteral("gust");
const QString kPressure = QStringLiteral("pressure");
const QString kTemperature = QStringLiteral("temperature");

// The probe box of the automatic units: one station in Kansas is enough to learn them.
const LatLngBounds kUnitsProbeBox{-98, 38, -97, 39};

QString capitalised(QString text) {
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

// Any layer but these three reads as temperature.
QString fieldName(const QString& layer) {
  if (layer == kRainfall || layer == kGust || layer == kPressure) return layer;
  return kTemperature;
}

}  // namespace

ObsFieldFeed::ObsFieldFeed(OvApi& api, OvClock* clock, QObject* parent)
    : OvNotifier(parent), _api(api), _clock(clock ? *clock : OvClock::system()) {}

// Wind is tracked by its own flag and never enters _layers, because it needs a grid besides the
// manifest; setOn sends it to setWindEnabled for the same reason.
bool ObsFieldFeed::isOn(const QString& layer) const {
  return layer == kWind ? _windEnabled : _layers.count(layer) > 0;
}

void ObsFieldFeed::setOn(const QString& layer, bool on) {
  if (layer == kWind) return setWindEnabled(on);
  if (isOn(layer) == on) return;
  if (on) {
    _layers.insert(layer);
  } else {
    _layers.erase(layer);
    _idle();
  }
  if (!_disposed) notifyListeners();
}

void ObsFieldFeed::setWindEnabled(bool enabled) {
  if (_windEnabled == enabled) return;
  _windEnabled = enabled;
  if (!enabled) {
    // Only the pending load is dropped. The grid and its cycle stay, so switching wind back on
    // within the same cycle shows it without another download.
    if (_windToken) _windToken->cancel();
    _windToken.reset();
    _windFailed = false;
    _idle();
  }
  if (!_disposed) notifyListeners();
}

void ObsFieldFeed::setRainWindow(const QString& window) {
  if (window == _rainWindow) return;
  // The window doubles as the manifest key in _fieldKeyOf, so other texts are ignored. Both totals
  // are read from the manifest already held, and a change needs no fetch.
  if (window != QLatin1String("rain_1h") && window != QLatin1String("rain_24h")) return;
  _rainWindow = window;
  if (!_disposed) notifyListeners();
}

bool ObsFieldFeed::active() const { return !_layers.empty() || _windEnabled; }

bool ObsFieldFeed::due() const {
  if (!active()) return false;
  // Counted from the last good answer: fetched at 12:00:00, it is due again at 12:02:30. A failure
  // does not move that time, so the fetch stays due and the next refresh retries.
  return !_fetchedAt || _clock.now() - *_fetchedAt >= kManifestInterval;
}

QCoro::Task<void> ObsFieldFeed::refresh() {
  if (due()) co_await load();
}

QCoro::Task<void> ObsFieldFeed::load() {
  if (active()) co_await _fetchManifest();
}

QCoro::Task<void> ObsFieldFeed::probe() {
  // Lets published() learn what exists before a layer is switched on. A fetch under way is left
  // alone, and an answer that failed counts as answered, so it is not probed again.
  if (!_manifestAnswered && !_manifestToken) co_await _fetchManifest();
}

// Acts only once the last layer is off. Forgetting the fetch time makes the next layer switched on
// due at once, instead of waiting out the rest of the interval with an old manifest.
void ObsFieldFeed::_idle() {
  if (active()) return;
  if (_manifestToken) _manifestToken->cancel();
  _manifestToken.reset();
  _fetchedAt.reset();
}

QCoro::Task<void> ObsFieldFeed::_fetchManifest() {
  if (_disposed) co_return;
  if (_manifestToken) _manifestToken->cancel();
  const OvCancelToken token;
  // Kept in the member so that a newer fetch, _idle or dispose can cancel it. The error path below
  // compares it with its own token before clearing, since by then the member may hold a newer
  // fetch's.
  _manifestToken = token;
  QPointer<ObsFieldFeed> self(this);
  std::optional<ObsFieldManifest> answer;
  try {
    answer = co_await _api.obsFieldManifest(token);
  } catch (const OvFormatError& e) {
    // A wrongly typed number ends this fetch only: everything held stays, nobody is told.
    if (self && _manifestToken == token) _manifestToken.reset();
    ovLogFailure(lcObsField(), QStringLiteral("Observation field manifest"),
                 QString::fromUtf8(e.what()));
    co_return;
  }
  if (!self || _disposed || token.isCancelled()) co_return;
  // Not cancelled means no newer fetch has taken over, so the token cleared here is this fetch's
  // own.
  _manifestToken.reset();
  _manifestAnswered = true;
  if (!answer) {
    _manifestFailed = true;
    // Wind counts as failed only when no grid is held; an older one can still be drawn.
    if (_windEnabled && !_windGrid) _windFailed = true;
    notifyListeners();
    co_return;
  }
  _manifestFailed = false;
  _manifest = std::move(*answer);
  _fetchedAt = _clock.now();
  notifyListeners();
  // Runs after listeners have the new manifest, because the wind path and cycle come from it.
  co_await _loadWind();
  if (!self || _disposed) co_return;
  co_await _resolveUnits();
}

QCoro::Task<void> ObsFieldFeed::_loadWind() {
  if (!_windEnabled) co_return;
  if (!_manifest.wind) {
    if (_windGrid) {
      // The cycle has no wind, so an older grid must go or it would pass for the current flow.
      _windGrid.reset();
      _windCycle.reset();
      notifyListeners();
    }
    co_return;
  }
  // Copied because a newer manifest may arrive during the wait; the grid must be labelled with the
  // cycle it was asked for.
  const QString cycle = _manifest.cycle;
  if (_windGrid && _windCycle == cycle) co_return;
  if (_windToken) _windToken->cancel();
  const OvCancelToken token;
  _windToken = token;
  QPointer<ObsFieldFeed> self(this);
  std::optional<WindGridPtr> grid;
  try {
    grid = co_await _api.obsFieldWind(token, cycle, _manifest.wind->path);
  } catch (const OvFormatError& e) {
    // As for the manifest: this load ends, the grid and flags stay as they were.
    if (self && _windToken == token) _windToken.reset();
    ovLogFailure(lcObsField(), QStringLiteral("Wind grid"), QString::fromUtf8(e.what()));
    co_return;
  }
  if (!self || _disposed || token.isCancelled() || !_windEnabled) co_return;
  _windToken.reset();
  if (!grid) {
    // The older grid and its cycle stay, and as that cycle differs from the manifest's, the next
    // manifest tries the load again.
    _windFailed = true;
  } else {
    _windFailed = false;
    _windGrid = std::move(*grid);
    _windCycle = cycle;
  }
  notifyListeners();
}

QCoro::Task<void> ObsFieldFeed::_resolveUnits() {
  if (_unitsResolved || OvSettings::displayUnits() != OvUnitSystem::automatic) co_return;
  // Set before the wait, so the server is asked once at most, even if the page fails. With fixed
  // display units the flag stays unset, and a later change to automatic still asks after the next
  // manifest.
  _unitsResolved = true;
  const OvCancelToken token;
  _unitsToken = token;
  QPointer<ObsFieldFeed> self(this);
  std::optional<OvStationsPage> page;
  try {
    page =
        co_await _api.stations(kUnitsProbeBox, token, QStringLiteral("minimal"), 1, std::nullopt);
  } catch (const OvFormatError&) {
    page.reset();  // a refused page teaches nothing
  }
  if (!self || _disposed || token.isCancelled()) co_return;
  _unitsToken.reset();
  if (!page) co_return;
  _serverTemperatureUnit = page->temperatureUnit;
  _serverSpeedUnit = page->windSpeedUnit;
  _serverPressureUnit = page->pressureUnit;
  notifyListeners();
}

// Answers true unless a good manifest says otherwise, so a layer is not withdrawn while loading or
// after a failure. Rainfall and temperature are not checked at all.
bool ObsFieldFeed::published(const QString& layer) const {
  if (!_manifestAnswered || _manifestFailed) return true;
  if (layer == kWind) return _manifest.wind.has_value();
  if (layer == kGust || layer == kPressure) return _manifest.field(layer) != nullptr;
  return true;
}

// Differs from fieldName for rainfall only: the manifest holds one field per window, so the key is
// "rain_1h" or "rain_24h", not "rainfall".
QString ObsFieldFeed::_fieldKeyOf(const QString& layer) const {
  if (layer == kRainfall) return _rainWindow;
  if (layer == kGust || layer == kPressure) return layer;
  return kTemperature;
}

std::optional<ObsFieldEntry> ObsFieldFeed::entryOf(const QString& layer) const {
  const ObsFieldEntry* entry = _manifest.field(_fieldKeyOf(layer));
  if (!entry) return std::nullopt;
  return *entry;
}

// With automatic units the reader units are empty until _resolveUnits has its answer.
std::optional<ObsFieldEntry> ObsFieldFeed::legendEntryOf(const QString& layer) const {
  auto entry = entryOf(layer);
  if (!entry) return std::nullopt;
  return entry->inUnit(readerUnit(), readerPressureUnit(), readerSpeedUnit());
}

std::optional<QString> ObsFieldFeed::readerUnit() const {
  switch (OvSettings::displayUnits()) {
    case OvUnitSystem::us:
      return QStringLiteral("F");
    case OvUnitSystem::uk:
    case OvUnitSystem::metric:
      return QStringLiteral("C");
    case OvUnitSystem::automatic:
      break;
  }
  return _serverTemperatureUnit;
}

// The systems are grouped differently in each of the three unit methods: uk shares mph with us
// here, but Celsius and hPa with metric.
std::optional<QString> ObsFieldFeed::readerSpeedUnit() const {
  switch (OvSettings::displayUnits()) {
    case OvUnitSystem::us:
    case OvUnitSystem::uk:
      return QStringLiteral("mph");
    case OvUnitSystem::metric:
      return QStringLiteral("km/h");
    case OvUnitSystem::automatic:
      break;
  }
  return _serverSpeedUnit;
}

std::optional<QString> ObsFieldFeed::readerPressureUnit() const {
  switch (OvSettings::displayUnits()) {
    case OvUnitSystem::us:
      return QStringLiteral("inHg");
    case OvUnitSystem::uk:
    case OvUnitSystem::metric:
      return QStringLiteral("hPa");
    case OvUnitSystem::automatic:
      break;
  }
  return _serverPressureUnit;
}

// Before the first answer nothing is down. A failed fetch marks each layer down, even one whose
// older entry is still held.
bool ObsFieldFeed::downOf(const QString& layer) const {
  if (_manifestFailed) return true;
  return _manifestAnswered && !entryOf(layer);
}

// Measured from when the server made the manifest, not from when it was fetched.
std::optional<std::chrono::microseconds> ObsFieldFeed::age() const {
  if (!_manifest.generatedAt) return std::nullopt;
  return _clock.now() - *_manifest.generatedAt;
}

QString ObsFieldFeed::ageText() const {
  const auto a = age();
  if (a) {
    // 89 seconds still reads "just now"; 90 gives (90 + 30) / 60 = 2, and 150 gives 3, so "1 min
    // ago" never appears. A missing time, or one ahead of the clock, also reads "just now".
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(*a).count();
    // Whole minutes, halves away from zero.
    if (seconds > 89) return QString::number((seconds + 30) / 60) + QStringLiteral(" min ago");
  }
  return QStringLiteral("just now");
}

QString ObsFieldFeed::noteOf(const QString& layer) const {
  const QString name = fieldName(layer);
  // The order matters: loading comes before unavailable, as an empty manifest has no entries
  // either, and the station count is read only once an entry is known to exist.
  if (!_manifestAnswered) return QStringLiteral("Loading the ") + name + QStringLiteral(" map.");
  const auto entry = entryOf(layer);
  if (_manifestFailed || !entry)
    return capitalised(name) + QStringLiteral(" map unavailable. Retrying shortly.");
  if (entry->stations == 0)
    return QStringLiteral("Waiting for the first ") + name +
           QStringLiteral(" map to be published.");
  const QString count = groupedCount(entry->stations);
  const QString when = ageText();
  if (name == kRainfall) {
    return QStringLiteral("Gauge totals for ") +
           (_rainWindow == QLatin1String("rain_24h") ? QStringLiteral("the past 24 hours")
                                                     : QStringLiteral("the past hour")) +
           QStringLiteral(", from ") + count + QStringLiteral(" reporting gauges, ") + when +
           QStringLiteral(". Dry ground is left unpainted rather than coloured.");
  }
  if (name == kGust) {
    const auto speed = readerSpeedUnit();
    // One threshold in three units: 10 mph is about 16.1 km/h or 4.47 m/s. An unknown speed unit
    // matches neither text and falls to m/s.
    const QString floor = speed == QLatin1String("km/h")  ? QStringLiteral("16 km/h")
                          : speed == QLatin1String("mph") ? QStringLiteral("10 mph")
                                                          : QStringLiteral("4.5 m/s");
    return QStringLiteral("Latest reported gusts from ") + count + QStringLiteral(" stations, ") +
           when + QStringLiteral(". Anything under ") + floor +
           QStringLiteral(" is left unpainted.");
  }
  if (name == kPressure) {
    return QStringLiteral("Sea level pressure from ") + count + QStringLiteral(" stations, ") +
           when + QStringLiteral(". Stations far out of line with their neighbours are left out.");
  }
  return QStringLiteral("Interpolated from ") + count + QStringLiteral(" reporting stations, ") +
         when +
         QStringLiteral(". Smoothed, and it knows nothing about terrain, so mountains read warm.");
}

QString ObsFieldFeed::windNote() const {
  if (!_manifestAnswered) return QStringLiteral("Loading the wind map.");
  if (!_manifest.wind && !_manifestFailed)
    return QStringLiteral("Wind flow is not being published right now.");
  // A held grid outweighs a failure: the sentence then describes that grid, and its growing age
  // shows that it is old.
  if (!_windGrid) {
    return _manifestFailed || _windFailed
               ? QStringLiteral("Wind map unavailable. Retrying shortly.")
               : QStringLiteral("Loading the wind map.");
  }
  const long long stations = _manifest.wind ? _manifest.wind->stations : 0;
  return QStringLiteral("Sustained wind from ") + groupedCount(stations) +
         QStringLiteral(" reporting stations, ") + ageText() +
         QStringLiteral(
             ". Left blank where too few stations report to say, which includes most "
             "water.");
}

bool ObsFieldFeed::windDown() const {
  if (!_windEnabled || !_manifestAnswered) return false;
  // A good manifest without wind also counts as down, though windNote words it as not published.
  if (!_manifest.wind) return true;
  if (_windGrid) return false;
  if (_manifestFailed) return true;
  return _windFailed;
}

void ObsFieldFeed::dispose() {
  // Set before the tokens are cancelled, so a wait that ends from now on finds the feed disposed.
  // Emptied tokens make a second call harmless.
  _disposed = true;
  for (auto* token : {&_windToken, &_manifestToken, &_unitsToken}) {
    if (*token) (*token)->cancel();
    token->reset();
  }
  // No listener hears from a disposed feed.
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}
