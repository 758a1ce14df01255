/*
 * Adds the live answers to a fixture server and holds the helpers they share for replies, query
 * values, JSON files and distances. attachWorldAnswers hands the server to one attach function
 * after another; one that fails only adds its reason to the warnings, so the rest still get their
 * turn. The helpers in namespace world keep no state: number and readJson signal failure with an
 * empty optional, which the caller turns into its own reply.
 */
#include "world_answers.h"

#include <QFile>
#include <algorithm>
#include <cmath>

void attachWorldAnswers(FixtureServer& server, const QString& folder, QStringList* warnings) {
  QString error;
  if (!attachWorldAlerts(server, folder, &error) && warnings) warnings->append(error);
  if (!attachWorldWeather(server, folder, &error) && warnings) warnings->append(error);
  if (!attachWorldSpotter(server, folder, &error) && warnings) warnings->append(error);
  if (!attachWorldAccountPlaces(server, folder, &error) && warnings) warnings->append(error);
  // Place search takes its data from a package folder fixed at build time, not from the recorded
  // folder, and has no error to collect here.
  attachWorldPlaces(server, QStringLiteral(FIXTURE_WORLD_PACKAGES));
}

namespace world {

FixtureResponse json(const Json& body, int status) {
  return FixtureResponse::json(QByteArray::fromStdString(body.dump()), status);
}

FixtureResponse invalid(const char* where, const QString& field, const QString& message,
                        const char* type) {
  // Json::array keeps the single item inside a list. For the query field "limit", "loc" becomes
  // ["query", "limit"].
  return json({{"detail", Json::array({{{"loc", {where, field.toStdString()}},
                                        {"msg", message.toStdString()},
                                        {"type", type}}})}},
              422);
}

bool signedIn(const FixtureRequest& r) {
  const QByteArray auth = r.header("authorization");
  // "Bearer " is 7 characters long, so a header with nothing after the space does not count as
  // signed in.
  return auth.startsWith("Bearer ") && auth.size() > 7;
}

FixtureResponse signedOut() { return json({{"detail", "Not authenticated"}}, 401); }

std::optional<double> number(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

double metresBetween(double lat1, double lon1, double lat2, double lon2) {
  // Lambert's formula on WGS-84: the great-circle angle between the reduced latitudes,
  // corrected for the flattening (within metres of the geodesic at these distances).
  constexpr double kRadian = M_PI / 180, kA = 6378137, kF = 1 / 298.257223563;
  const double b1 = std::atan((1 - kF) * std::tan(lat1 * kRadian));
  const double b2 = std::atan((1 - kF) * std::tan(lat2 * kRadian));
  const double h = std::pow(std::sin((b2 - b1) / 2), 2) +
                   std::cos(b1) * std::cos(b2) * std::pow(std::sin((lon2 - lon1) * kRadian / 2), 2);
  // Rounding can push the root just above 1, where asin would give NaN.
  const double sigma = 2 * std::asin(std::min(1.0, std::sqrt(h)));
  // For equal points sin(sigma / 2) is 0, and the division for y below would be 0 / 0.
  if (sigma == 0) return 0;
  const double p = (b1 + b2) / 2, q = (b2 - b1) / 2;
  const double x = (sigma - std::sin(sigma)) * std::pow(std::sin(p) * std::cos(q), 2) /
                   std::pow(std::cos(sigma / 2), 2);
  const double y = (sigma + std::sin(sigma)) * std::pow(std::cos(p) * std::sin(q), 2) /
                   std::pow(std::sin(sigma / 2), 2);
  // Check by hand: two points on the equator one degree apart give x = y = 0, so the result is
  // 6378137 * pi / 180, about 111319 m.
  return kA * (sigma - kF / 2 * (x + y));
}

std::optional<Json> readJson(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = path + ": cannot be read";
    return std::nullopt;
  }
  // With exceptions turned off, a parse failure comes back as a discarded value, tested next.
  Json value = Json::parse(file.readAll().toStdString(), nullptr, false);
  if (value.is_discarded()) {
    if (error) *error = path + ": not JSON";
    return std::nullopt;
  }
  return value;
}

}  // namespace world
