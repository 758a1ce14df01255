/*
 * Reads the backend's weather answer into current conditions, hourly steps and daily buckets, and
 * works out the texts and the felt temperature from them. Values stay in the units the answer
 * used; its unit labels are stored beside the conditions and decide both the printed suffix and
 * the conversion to °F and mph that the formulas need. Hours and days are later picked by time,
 * using the UTC offset written in the first hourly step.
 */
#include "models/weather.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

#include "core/json_reader.h"
#include "core/number_text.h"
#include "core/time_text.h"

using nlohmann::json;
using namespace std::chrono;

namespace {

// Gives an empty text when the rounding yields no integer.
QString rounded(double value) {
  const auto r = ovRoundToInt(value);
  return r ? QString::number(*r) : QString();
}

// A date-time text as an instant; a bare date or anything else is none.
std::optional<OvInstant> dateTimeOf(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const auto parsed = ovParseIsoTime(text->toStdString());
  if (!parsed || parsed->dateOnly) return std::nullopt;
  return parsed->instant;
}

// A missing or unknown label gives none, because the formulas cannot run on a value of unknown
// unit. An empty optional equals none of these texts, so it falls through to the end. 20 °C gives
// 68.
std::optional<double> toFahrenheit(double value, const std::optional<QString>& label) {
  if (label == QStringLiteral("°F")) return value;
  if (label == QStringLiteral("°C")) return value * 9 / 5 + 32;
  if (label == QStringLiteral("K")) return value * 9 / 5 - 459.67;
  return std::nullopt;
}

// The way back to the answer's own unit. The last return serves °F: callers come here only after
// toFahrenheit has accepted the same label.
double fromFahrenheit(double value, const std::optional<QString>& label) {
  if (label == QStringLiteral("°C")) return (value - 32) * 5 / 9;
  if (label == QStringLiteral("K")) return (value + 459.67) * 5 / 9;
  return value;
}

// Any other label gives none, and the felt temperature then leaves wind out. 10 m/s gives about
// 22.4.
std::optional<double> toMph(double value, const std::optional<QString>& label) {
  if (label == QStringLiteral("mph")) return value;
  if (label == QStringLiteral("km/h")) return value / 1.609344;
  if (label == QStringLiteral("m/s")) return value * 2.236936;
  return std::nullopt;
}

}  // namespace

// A degree label loses its letter, other labels are kept whole: 21.6 with "°C" gives "22°", 12
// with "mph" gives "12 mph". Without a label only the number is left.
std::optional<QString> ovShortValue(std::optional<double> value,
                                    const std::optional<QString>& label) {
  if (!value) return std::nullopt;
  const QString number = rounded(*value);
  if (!label) return number;
  if (label->startsWith(QStringLiteral("°"))) return number + QStringLiteral("°");
  return number + QLatin1Char(' ') + *label;
}

// A regression in temperature and relative humidity in percent, meant for warm air; feelsLike
// calls it from 80 °F up.
double ovHeatIndexF(double t, double rh) {
  double hi = -42.379 + 2.04901523 * t + 10.14333127 * rh - 0.22475541 * t * rh -
              0.00683783 * t * t - 0.05481717 * rh * rh + 0.00122874 * t * t * rh +
              0.00085282 * t * rh * rh - 0.00000199 * t * t * rh * rh;
  // The two corrections cover very dry and very humid air. The range 80 to 112 keeps the root's
  // argument from going negative: at 112 it is exactly 0. At 95 °F and 5 % this takes off 2
  // degrees; at 82 °F and 95 % the other branch adds 1.
  if (rh < 13 && t >= 80 && t <= 112)
    hi -= ((13 - rh) / 4) * std::sqrt((17 - std::abs(t - 95)) / 17);
  else if (rh > 85 && t >= 80 && t <= 87)
    hi += ((rh - 85) / 10) * ((87 - t) / 5);
  return hi;
}

// Meant for cold air with some wind, which feelsLike checks first. 30 °F at 10 mph gives about 21.
double ovWindChillF(double t, double v) {
  const double p = std::pow(v, 0.16);
  return 35.74 + 0.6215 * t - 35.75 * p + 0.4275 * t * p;
}

// Looks only at the end of the text. The sign applies to hours and minutes together, so "-05:30"
// is -330 minutes. "Z" or no offset gives zero.
minutes ovOffsetOfTimeText(const QString& text) {
  static const QRegularExpression re(QStringLiteral(R"(([+-])(\d{2}):?(\d{2})\z)"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return minutes(0);
  const int sign = m.captured(1) == QLatin1String("-") ? -1 : 1;
  return minutes(sign * (m.captured(2).toInt() * 60 + m.captured(3).toInt()));
}

// ---------------------------------------------------------------------------------------

OvConditions::OvStation OvConditions::OvStation::fromJson(const json& station) {
  OvStation s;
  s.stationId = ovStrictString(station, "station_id").value_or(QString());
  s.name = ovStrictString(station, "name");
  s.distanceM = ovStrictInt(station, "distance_m").value_or(0);
  // The results of these two reads are dropped; the reads still hold the keys to their JSON type.
  ovStrictString(station, "source");
  ovStrictDouble(station, "age_seconds");
  return s;
}

// Without a name, shows the part of the id after its last colon, or the whole id if it has none.
QString OvConditions::OvStation::label() const {
  if (name) return *name;
  const qsizetype colon = stationId.lastIndexOf(QLatin1Char(':'));
  return colon < 0 ? stationId : stationId.mid(colon + 1);
}

// Collects units.fields.<key>.label. A field entry of the wrong shape is skipped by itself, so one
// bad unit does not lose the others.
QHash<QString, QString> OvConditions::unitLabelsOf(const json& answer) {
  QHash<QString, QString> labels;
  const json* units = ovStrictObject(answer, "units");
  if (!units) return labels;
  const auto fields = units->find("fields");
  if (fields == units->end() || !fields->is_object()) return labels;
  for (auto it = fields->begin(); it != fields->end(); ++it) {
    if (!it.value().is_object()) continue;
    const auto label = it.value().find("label");
    if (label == it.value().end() || !label->is_string()) continue;
    labels.insert(QString::fromStdString(it.key()),
                  QString::fromStdString(label->get_ref<const std::string&>()));
  }
  return labels;
}

std::optional<OvConditions> OvConditions::fromWeather(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  // Units and location are read before "current" is looked for, so a wrong type in them is
  // reported even when there are no current conditions.
  const QHash<QString, QString> labels = unitLabelsOf(answer);
  if (const json* location = ovStrictObject(answer, "location"))
    ovStrictString(*location, "timezone");
  const auto current = answer.find("current");
  if (current == answer.end() || !current->is_object()) return std::nullopt;
  const json& c = *current;
  OvConditions r;
  r.temperature = ovStrictDouble(c, "temperature");
  r.dewpoint = ovStrictDouble(c, "dewpoint");
  r.windSpeed = ovStrictDouble(c, "wind_speed");
  r.windGust = ovStrictDouble(c, "wind_gust");
  r.windDirectionCardinal = ovStrictString(c, "wind_direction_cardinal");
  r.relativeHumidity = ovStrictDouble(c, "relative_humidity");
  r.pressure = ovStrictDouble(c, "pressure");
  r.visibility = ovStrictDouble(c, "visibility");
  r.precip24h = ovStrictDouble(c, "precip_24h");
  ovStrictDouble(c, "precip_1h");
  r.sky = ovStrictString(c, "sky");
  r.icon = ovStrictString(c, "icon");
  r.observedAt = dateTimeOf(ovStrictString(c, "observed_at"));
  if (const json* station = ovStrictObject(c, "station")) r.station = OvStation::fromJson(*station);
  r.unitLabels = labels;
  return r;
}

std::optional<QString> OvConditions::label(const QString& key) const {
  const auto it = unitLabels.constFind(key);
  if (it == unitLabels.constEnd()) return std::nullopt;
  return *it;
}

std::optional<QString> OvConditions::temperatureShort() const {
  return ovShortValue(temperature, label(QStringLiteral("temperature")));
}

std::optional<QString> OvConditions::dewpointShort() const {
  return ovShortValue(dewpoint, label(QStringLiteral("dewpoint")));
}

// Keeps the full unit, "22 °C", where the short form prints "22°".
std::optional<QString> OvConditions::temperatureLong() const {
  if (!temperature) return std::nullopt;
  const auto l = label(QStringLiteral("temperature"));
  return l ? rounded(*temperature) + QLatin1Char(' ') + *l : rounded(*temperature);
}

// Builds lines such as "12 G20 mph · dp 15°". The gust appears only above the steady speed and
// shares its unit label. Without wind the dew point stands alone, and with neither there is no
// line.
std::optional<QString> OvConditions::windLine() const {
  QStringList parts;
  if (windSpeed) {
    QString wind = rounded(*windSpeed);
    if (windGust && *windGust > *windSpeed) wind += QStringLiteral(" G") + rounded(*windGust);
    if (const auto l = label(QStringLiteral("wind_speed"))) wind += QLatin1Char(' ') + *l;
    parts.append(wind);
  }
  if (const auto dp = dewpointShort()) parts.append(QStringLiteral("dp ") + *dp);
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QStringLiteral(" · "));
}

std::optional<QString> OvConditions::windLineLong() const {
  const auto line = windLine();
  // The wind speed is required here, since otherwise the direction would end up in front of the
  // dew point.
  if (windDirectionCardinal && windSpeed && line)
    return *windDirectionCardinal + QLatin1Char(' ') + *line;
  return line;
}

// Chooses by the temperature in °F: heat index from 80 up, wind chill at 50 or below with wind
// over 3 mph, and the measured value otherwise. 30 °C at 70 % is 86 °F, whose index of about 95 °F
// comes back as 35 °C. A temperature of unknown unit gives none.
std::optional<double> OvConditions::feelsLike() const {
  if (!temperature) return std::nullopt;
  const auto tempLabel = label(QStringLiteral("temperature"));
  const auto t = toFahrenheit(*temperature, tempLabel);
  if (!t) return std::nullopt;
  if (*t >= 80 && relativeHumidity)
    return fromFahrenheit(ovHeatIndexF(*t, *relativeHumidity), tempLabel);
  const auto v = windSpeed ? toMph(*windSpeed, label(QStringLiteral("wind_speed"))) : std::nullopt;
  // Also reached at 80 °F and above when the humidity is missing; the measured temperature is then
  // the answer.
  if (*t > 50 || !v) return *temperature;
  if (*v > 3) return fromFahrenheit(ovWindChillF(*t, *v), tempLabel);
  return *temperature;
}

// Compares in °F so that the threshold is the same for every unit: 1 °C apart is 1.8 and counts,
// 0.8 °C apart is 1.44 and does not.
bool OvConditions::feelsDifferent() const {
  const auto feels = feelsLike();
  if (!temperature || !feels) return false;
  const auto tempLabel = label(QStringLiteral("temperature"));
  const auto a = toFahrenheit(*temperature, tempLabel);
  const auto b = toFahrenheit(*feels, tempLabel);
  return a && b && std::abs(*a - *b) >= 1.5;
}

std::optional<QString> OvConditions::feelsLikeShort() const {
  if (!feelsDifferent()) return std::nullopt;
  const auto text = ovShortValue(feelsLike(), label(QStringLiteral("temperature")));
  if (!text) return std::nullopt;
  return QStringLiteral("Feels ") + *text;
}

// Negative when the observation is later than the given time.
std::optional<microseconds> OvConditions::ageAt(OvInstant time) const {
  if (!observedAt) return std::nullopt;
  return time - *observedAt;
}

// Exactly one hour is not yet stale, and neither is an observation without a time.
bool OvConditions::staleAt(OvInstant time) const {
  const auto age = ageAt(time);
  return age && *age > hours(1);
}

// ---------------------------------------------------------------------------------------

std::optional<OvHourStep> OvHourStep::fromJson(const json& entry) {
  const auto timeText = ovStrictString(entry, "time");
  OvHourStep step;
  step.sky = ovStrictString(entry, "sky");
  step.icon = ovStrictString(entry, "icon");
  step.temperature = ovStrictDouble(entry, "temperature");
  step.cloudCover = ovStrictDouble(entry, "cloud_cover");
  step.precipProbability = ovStrictDouble(entry, "precip_probability");
  ovStrictBool(entry, "is_day");
  ovStrictString(entry, "precip_type");
  for (const char* key :
       {"dewpoint", "relative_humidity", "wind_speed", "wind_gust", "precip_amount"})
    ovStrictDouble(entry, key);
  // Checked after the other fields, so a wrong type among them is reported even for an entry that
  // would be dropped for its time.
  const auto time = dateTimeOf(timeText);
  if (!time) return std::nullopt;
  step.time = *time;
  // An instant no longer knows its offset, so this is taken from the text, which must exist if the
  // time was parsed.
  step.offset = ovOffsetOfTimeText(*timeText);
  return step;
}

std::optional<OvDayBucket> OvDayBucket::fromJson(const json& entry) {
  const auto dateText = ovStrictString(entry, "date");
  OvDayBucket bucket;
  bucket.hours = ovStrictInt(entry, "hours").value_or(0);
  bucket.icon = ovStrictString(entry, "icon");
  bucket.high = ovStrictDouble(entry, "high");
  bucket.low = ovStrictDouble(entry, "low");
  bucket.precipProbability = ovStrictDouble(entry, "precip_probability");
  ovStrictString(entry, "sky");
  ovStrictString(entry, "precip_type");
  for (const char* key : {"wind_speed", "wind_gust", "cloud_cover", "precip_amount"})
    ovStrictDouble(entry, key);
  if (!dateText) return std::nullopt;
  const auto parsed = ovParseIsoTime(dateText->toStdString());
  if (!parsed) return std::nullopt;
  // The calendar fields as written; a text with a zone is read as that instant in UTC.
  bucket.date = parsed->offset ? ovToDateTime(parsed->instant).date()
                               : ovToDateTime(parsed->instant, QTimeZone::systemTimeZone()).date();
  // The day comparisons and the weekday rely on a valid date.
  if (!bucket.date.isValid()) return std::nullopt;
  return bucket;
}

// An invalid date has weekday 0 and gives an empty text.
QString OvDayBucket::day() const {
  static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  const int weekday = date.dayOfWeek();  // 1 = Monday
  return weekday >= 1 && weekday <= 7 ? QString::fromLatin1(names[weekday - 1]) : QString();
}

// ---------------------------------------------------------------------------------------

OvWeather OvWeather::fromJson(const json& answer, OvInstant fetchedAt) {
  OvWeather w;
  w.conditions = OvConditions::fromWeather(answer);
  // Null for a missing key or a value that is not an array, so neither one raises an error.
  auto listOf = [&](const char* key) -> const json* {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_array() ? &*it : nullptr;
  };
  w.hourly = ovMapObjects(listOf("hourly"), OvHourStep::fromJson);
  w.daily = ovMapObjects(listOf("daily"), OvDayBucket::fromJson);
  w.fetchedAt = fetchedAt;
  return w;
}

// The first hour speaks for the whole answer; without hours, dates are taken in UTC.
minutes OvWeather::offset() const { return hourly.empty() ? minutes(0) : hourly.front().offset; }

// Cuts the time to its full hour so the running hour stays in: at 14:40 the 14:00 step is kept.
// Steps keep the answer's order.
std::vector<OvHourStep> OvWeather::hoursFrom(OvInstant t) const {
  const OvInstant hour = floor<hours>(t);
  std::vector<OvHourStep> out;
  for (const auto& step : hourly)
    if (step.time >= hour) out.push_back(step);
  return out;
}

std::vector<OvDayBucket> OvWeather::daysFrom(OvInstant t) const {
  // Packs a date into one number that sorts like the date: 7 May 2024 becomes 20240507.
  auto dayNumber = [](const QDate& d) { return d.year() * 10000 + d.month() * 100 + d.day(); };
  // The offset is added first to get the date at the place: 02:00 UTC at -05:00 is still the day
  // before.
  const int from = dayNumber(ovToDateTime(t + offset()).date());
  std::vector<OvDayBucket> out;
  for (const auto& bucket : daily)
    if (dayNumber(bucket.date) >= from) out.push_back(bucket);
  return out;
}

std::optional<OvHourStep> OvWeather::hourAt(OvInstant t) const {
  auto steps = hoursFrom(t);
  if (steps.empty()) return std::nullopt;
  // This is the earliest match only as long as the answer lists its hours in ascending order;
  // dayAt depends on the order of days in the same way.
  return steps.front();
}

std::optional<OvDayBucket> OvWeather::dayAt(OvInstant t) const {
  auto days = daysFrom(t);
  if (days.empty()) return std::nullopt;
  return days.front();
}

QString OvHourStep::label(bool use24h) const {
  return ovHourOfDay(ovToDateTime(local()).time(), use24h);
}
