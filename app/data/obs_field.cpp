/*
 * Reads the gridded-field manifest from JSON, converts its legends to the reader's units and
 * builds the tile addresses and number labels that go with them. The manifest reader hands each
 * field object to the entry reader, then the optional wind and underlay parts to theirs, and
 * leaves out the fields that come back empty. Unit conversion works on a copy, so the parsed
 * legend keeps the units it was sent in. Labels do no conversion: they expect a value already in
 * the unit they are given.
 */
#include "data/obs_field.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/endpoints.h"
#include "core/json_reader.h"
#include "core/number_text.h"

using nlohmann::json;

namespace {

// An absent key gives the fallback. The clamp runs on the wide integer before the cast, so a huge
// number cannot wrap in the int: 5000000000 becomes 1000.
int zoomOf(const json& object, std::string_view key, int fallback) {
  const auto zoom = ovStrictInt(object, key);
  return zoom ? int(std::clamp(*zoom, -1000LL, 1000LL)) : fallback;
}

// A 4-decimal count of decimals at most: "mm" and "in" widen until a small value shows.
QString widenedDecimals(double v, int decimals) {
  // With v 0.04 and 1 decimal the text is "0.0", which reads back as zero, so the loop goes on to
  // "0.04". A true zero keeps its first form, and 0.00001 stops at 4 decimals.
  QString text = ovFixed(v, decimals);
  while (decimals < 4 && v != 0 && ovParseDouble(text.toStdString()).value_or(0) == 0) {
    text = ovFixed(v, ++decimals);
  }
  return text;
}

// A value for which ovRoundToInt gives no integer is shown in its shortest text form instead.
QString rounded(double v) {
  const auto r = ovRoundToInt(v);
  return r ? QString::number(*r) : ovShortest(v);
}

}  // namespace

std::optional<ObsFieldEntry> ObsFieldEntry::fromJson(const QString& key, const json& value) {
  if (!value.is_object()) return std::nullopt;
  ObsFieldEntry e;
  e.key = key;
  // Missing texts do not refuse the entry: the label falls back to the key, and the unit to an
  // empty text, which inUnit leaves unconverted.
  e.label = ovTextForm(value, "label").value_or(key);
  e.unit = ovTextForm(value, "unit").value_or(QString());
  if (const auto opacity = ovStrictDouble(value, "opacity")) e.opacity = *opacity;
  if (const auto stations = ovStrictInt(value, "stations")) e.stations = *stations;
  if (const json* range = ovLenientObject(value, "range")) {
    e.min = ovStrictDouble(*range, "min");
    e.max = ovStrictDouble(*range, "max");
  }
  const json* stops = ovLenientList(value, "stops");
  if (!stops) return std::nullopt;
  for (const json& item : *stops) {
    // An item of the wrong shape is skipped and the rest of the legend still loads.
    if (!item.is_array() || item.size() != 2) continue;
    const json& color = item[1];
    if (!color.is_array() || color.size() != 3) continue;
    const double at = ovStrictNumber(item[0], "stops");
    // The mask keeps the low 8 bits, so a channel wraps instead of saturating: 256 becomes 0 and
    // 300 becomes 44.
    auto channel = [&](std::size_t i) { return int(ovStrictWhole(color[i], "stops") & 0xFF); };
    e.stops.push_back({at, qRgb(channel(0), channel(1), channel(2))});
  }
  if (e.stops.empty()) return std::nullopt;
  return e;
}

// Picks a scale factor or, where the two units have different zeros, a function: 10 C becomes 50
// F. Stops, min and max go through the same conversion, so the colours stay at the same physical
// values.
ObsFieldEntry ObsFieldEntry::inUnit(const std::optional<QString>& temperature,
                                    const std::optional<QString>& pressure,
                                    const std::optional<QString>& speed) const {
  std::optional<QString> to;
  double (*convert)(double) = nullptr;
  double factor = 1;
  if (unit == QLatin1String("hPa")) {
    if (pressure == QLatin1String("inHg")) {
      to = QStringLiteral("inHg");
      factor = 1 / 33.8639;
    }
  } else if (unit == QLatin1String("m/s")) {
    if (speed && *speed != QLatin1String("m/s")) {
      to = speed;
      if (*speed == QLatin1String("mph")) factor = 2.236936;
      if (*speed == QLatin1String("km/h")) factor = 3.6;
      if (*speed == QLatin1String("kt")) factor = 1.943844;
    }
  } else if (unit == QLatin1String("C")) {
    if (temperature && *temperature != QLatin1String("C")) {
      to = temperature;
      if (*temperature == QLatin1String("F")) convert = [](double v) { return v * 9 / 5 + 32; };
      if (*temperature == QLatin1String("K")) convert = [](double v) { return v + 273.15; };
    }
  } else if (unit == QLatin1String("mm")) {
    // Millimetres have no setting of their own and follow the temperature unit: with F, 25.4 mm
    // becomes 1 in.
    if (temperature == QLatin1String("F")) {
      to = QStringLiteral("in");
      factor = 1 / 25.4;
    }
  }
  if (!to) return *this;
  auto apply = [&](double v) { return convert ? convert(v) : v * factor; };
  ObsFieldEntry copy = *this;
  copy.unit = *to;
  for (ObsFieldStop& stop : copy.stops) stop.value = apply(stop.value);
  if (copy.min) copy.min = apply(*copy.min);
  if (copy.max) copy.max = apply(*copy.max);
  return copy;
}

// Accepts only the suffix that obsFieldUnderlayTileUrl writes into its addresses. Missing bounds
// refuse the underlay too, as it has no default area.
std::optional<ObsFieldUnderlay> ObsFieldUnderlay::fromJson(const json& value) {
  if (ovLenientString(value, "suffix") != QLatin1String("-world")) return std::nullopt;
  // A side that is not a number refuses the underlay only, not the manifest.
  const auto bounds = ovReadWhole([&] { return ovStrictNumbers<4>(value, "bounds"); });
  if (!bounds) return std::nullopt;
  ObsFieldUnderlay u;
  u.bounds = *bounds;
  u.minZoom = zoomOf(value, "min_zoom", 3);
  u.maxNativeZoom = zoomOf(value, "max_native_zoom", 5);
  return u;
}

std::optional<ObsFieldManifest> ObsFieldManifest::fromJson(const json& value) {
  const auto cycle = ovLenientString(value, "cycle");
  const json* fields = ovLenientObject(value, "fields");
  if (!cycle || !fields) return std::nullopt;

  ObsFieldManifest m;
  m.cycle = *cycle;
  if (const auto at = ovTextForm(value, "generated_at")) m.generatedAt = ovParseIso8601(*at);
  m.minZoom = zoomOf(value, "min_zoom", 3);
  m.maxNativeZoom = zoomOf(value, "max_native_zoom", 7);
  // Read without ovReadWhole, so a bad side here fails the whole manifest; only absent bounds take
  // the default.
  m.bounds = ovStrictNumbers<4>(value, "bounds").value_or(kDefaultBounds);
  for (const auto& [key, entry] : fields->items()) {
    const QString k = QString::fromStdString(key);
    if (auto e = ObsFieldEntry::fromJson(k, entry)) m.fields.emplace(k, std::move(*e));
  }
  if (const auto it = value.find("wind"); it != value.end()) m.wind = WindFieldInfo::fromJson(*it);
  if (const auto it = value.find("underlay"); it != value.end())
    m.underlay = ObsFieldUnderlay::fromJson(*it);
  // Checked last, because a manifest whose fields were all dropped is still of use when its wind
  // entry was read.
  if (m.fields.empty() && !m.wind) return std::nullopt;
  return m;
}

// The pointer refers into the map, so it holds only while this manifest lives and keeps that
// entry.
const ObsFieldEntry* ObsFieldManifest::field(const QString& key) const {
  const auto it = fields.find(key);
  return it == fields.end() ? nullptr : &it->second;
}

QString obsFieldTileUrl(const QString& fieldKey) {
  return OvEndpoints::current().api + QStringLiteral("/obsfield/") + fieldKey +
         QStringLiteral("/{z}/{x}/{y}.png?t={t}");
}

QString obsFieldUnderlayTileUrl(const QString& fieldKey) {
  return OvEndpoints::current().api + QStringLiteral("/obsfield/") + fieldKey +
         QStringLiteral("-world/{z}/{x}/{y}.png?t={t}");
}

// Small amounts get one more decimal than large ones: 2.5 mm gives "2.5mm" but 12.4 mm gives
// "12mm".
QString obsFieldValueLabel(double v, const QString& unit) {
  if (unit == QLatin1String("mm")) return widenedDecimals(v, std::abs(v) < 10 ? 1 : 0) + unit;
  if (unit == QLatin1String("in")) return widenedDecimals(v, std::abs(v) < 10 ? 2 : 1) + unit;
  if (unit == QLatin1String("m/s") || unit == QLatin1String("mph") ||
      unit == QLatin1String("km/h") || unit == QLatin1String("kt")) {
    return windSpeedLabel(unit, v);
  }
  if (unit == QLatin1String("inHg")) return ovFixed(v, 2) + QStringLiteral(" inHg");
  if (unit == QLatin1String("hPa")) return rounded(v) + QStringLiteral(" hPa");
  if (unit == QLatin1String("C") || unit == QLatin1String("F"))
    return rounded(v) + QStringLiteral("\u00b0") + unit;
  return rounded(v) + unit;
}

QString groupedCount(long long n) {
  const bool negative = n < 0;
  // Through unsigned so the most negative value has a magnitude too.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  QString digits = QString::number(magnitude);
  // Commas go in from the right, so earlier insertions do not shift later positions: 1234567
  // becomes 1234,567 and then 1,234,567. The sign joins afterwards; counted as a digit, it would
  // turn -123 into "-,123".
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return negative ? QStringLiteral("-") + digits : digits;
}
