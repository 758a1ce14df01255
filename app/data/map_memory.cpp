/*
 * Stores and restores the last state of the radar map through OvPrefs. Each loader and saver first
 * asks _prefs for the store and gives up quietly without one. Savers do not judge the values they
 * are given, so range and name checks sit on the loading side. No coroutine here awaits anything,
 * so each does its work in one go.
 */
#include "data/map_memory.h"

#include <cmath>
#include <stdexcept>

#include "core/prefs.h"
#include "models/outlook.h"

namespace {
const QString kLat = QStringLiteral("ov.map.lat");
const QString kLon = QStringLiteral("ov.map.lon");
const QString kZoom = QStringLiteral("ov.map.zoom");
const QString kLayers = QStringLiteral("ov.map.layers");
const QString kWindStyle = QStringLiteral("ov.map.wind.style");
const QString kWindBarbs = QStringLiteral("ov.map.wind.barbs");
const QString kRain = QStringLiteral("ov.map.rain");
const QString kOutlook = QStringLiteral("ov.map.outlook");
const QString kAlertKindsKey = QStringLiteral("ov.map.alertKinds");
const QString kAlertTypesOff = QStringLiteral("ov.map.alertTypesOff");

// A refused write ends the saver there, so keys after the refused one are not written. The caller
// meets the exception when it awaits the task.
void written(bool ok, const QString& key) {
  if (!ok) throw std::runtime_error("Saving " + key.toStdString() + " failed");
}

// Keeps the first of each repeated text and the order of the rest: [a, b, a] gives [a, b].
QStringList unique(const QStringList& texts) {
  QStringList out;
  for (const QString& t : texts)
    if (!out.contains(t)) out << t;
  return out;
}
}  // namespace

// Turns whatever OvPrefs::instance throws into null. The store is asked for on each call, so one
// that becomes available later is picked up.
OvPrefs* MapMemory::_prefs() {
  try {
    return &OvPrefs::instance();
  } catch (...) {
    return nullptr;
  }
}

QCoro::Task<std::optional<MapMemoryView>> MapMemory::loadView() {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return std::nullopt;
  const auto lat = prefs->getDouble(kLat);
  const auto lon = prefs->getDouble(kLon);
  const auto zoom = prefs->getDouble(kZoom);
  // A view needs all three numbers; one default mixed in could put the map somewhere the user
  // never was.
  if (!lat || !lon || !zoom) co_return std::nullopt;
  // The limits themselves pass, so a zoom of 2 or 19 is accepted and 19.5 is not.
  if (std::abs(*lat) > 90 || std::abs(*lon) > 180 || *zoom < 2 || *zoom > 19)
    co_return std::nullopt;
  co_return MapMemoryView{LatLng{*lat, *lon}, *zoom};
}

QCoro::Task<void> MapMemory::saveView(LatLng center, double zoom) {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return;
  written(prefs->setDouble(kLat, center.latitude), kLat);
  written(prefs->setDouble(kLon, center.longitude), kLon);
  written(prefs->setDouble(kZoom, zoom), kZoom);
}

QCoro::Task<std::optional<QStringList>> MapMemory::loadLayers() {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return std::nullopt;
  const auto layers = prefs->getStringList(kLayers);
  if (!layers) co_return std::nullopt;
  // Repeats are dropped here as well as in saveLayers, so a stored list that holds some still
  // yields each layer once.
  co_return unique(*layers);
}

QCoro::Task<void> MapMemory::saveLayers(QStringList layers) {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return;
  written(prefs->setStringList(kLayers, unique(layers)), kLayers);
}

QCoro::Task<std::pair<std::optional<WindStyle>, std::optional<BarbSource>>> MapMemory::loadWind() {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return std::pair<std::optional<WindStyle>, std::optional<BarbSource>>{};
  const auto style = prefs->getString(kWindStyle);
  const auto source = prefs->getString(kWindBarbs);
  // Each half stands alone: a missing barb source does not cost the caller a stored style.
  co_return std::pair{style ? byName<WindStyle>(style->toStdString()) : std::nullopt,
                      source ? byName<BarbSource>(source->toStdString()) : std::nullopt};
}

QCoro::Task<void> MapMemory::saveWind(WindStyle style, BarbSource source) {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return;
  // The length is passed along with the pointer, so the name need not end in a null character.
  written(prefs->setString(kWindStyle, QString::fromLatin1(name(style).data(), name(style).size())),
          kWindStyle);
  written(
      prefs->setString(kWindBarbs, QString::fromLatin1(name(source).data(), name(source).size())),
      kWindBarbs);
}

QCoro::Task<std::optional<QString>> MapMemory::loadRainWindow() {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return std::nullopt;
  const auto rain = prefs->getString(kRain);
  // An unset key equals neither text and gives nothing, like an unknown window. saveRainWindow
  // does not check, so other texts are stopped here.
  if (rain == QStringLiteral("rain_1h") || rain == QStringLiteral("rain_24h")) co_return rain;
  co_return std::nullopt;
}

QCoro::Task<void> MapMemory::saveRainWindow(QString window) {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return;
  written(prefs->setString(kRain, window), kRain);
}

QCoro::Task<std::optional<QString>> MapMemory::loadOutlook() {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return std::nullopt;
  const auto product = prefs->getString(kOutlook);
  if (!product || !outlookProductPattern().match(*product).hasMatch()) co_return std::nullopt;
  co_return product;
}

QCoro::Task<void> MapMemory::saveOutlook(QString productId) {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return;
  written(prefs->setString(kOutlook, productId), kOutlook);
}

QCoro::Task<std::optional<MapMemoryAlertTypes>> MapMemory::loadAlertTypes() {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return std::nullopt;
  const auto kinds = prefs->getStringList(kAlertKindsKey);
  // The kinds list marks that a filter was saved: without it the hidden list is ignored, and with
  // it a missing hidden list counts as empty.
  if (!kinds) co_return std::nullopt;
  co_return MapMemoryAlertTypes{prefs->getStringList(kAlertTypesOff).value_or(QStringList{}),
                                *kinds};
}

QCoro::Task<void> MapMemory::saveAlertTypes(QStringList hidden, QStringList kinds) {
  OvPrefs* prefs = _prefs();
  if (!prefs) co_return;
  written(prefs->setStringList(kAlertKindsKey, kinds), kAlertKindsKey);
  written(prefs->setStringList(kAlertTypesOff, unique(hidden)), kAlertTypesOff);
}
