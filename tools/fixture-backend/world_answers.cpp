#include "world_answers.h"

#include <QFile>
#include <cmath>

void attachWorldAnswers(FixtureServer& server, const QString& folder, QStringList* warnings) {
  QString error;
  if (!attachWorldAlerts(server, folder, &error) && warnings) warnings->append(error);
  if (!attachWorldSpotter(server, folder, &error) && warnings) warnings->append(error);
  if (!attachWorldAccountPlaces(server, folder, &error) && warnings) warnings->append(error);
  attachWorldPlaces(server, QStringLiteral(FIXTURE_WORLD_PACKAGES));
}

namespace world {

FixtureResponse json(const Json& body, int status) {
  return FixtureResponse::json(QByteArray::fromStdString(body.dump()), status);
}

FixtureResponse invalid(const char* where, const QString& field, const QString& message,
                        const char* type) {
  return json({{"detail", Json::array({{{"loc", {where, field.toStdString()}},
                                        {"msg", message.toStdString()},
                                        {"type", type}}})}},
              422);
}

bool signedIn(const FixtureRequest& r) {
  const QByteArray auth = r.header("authorization");
  return auth.startsWith("Bearer ") && auth.size() > 7;
}

FixtureResponse signedOut() { return json({{"detail", "Not authenticated"}}, 401); }

std::optional<double> number(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<Json> readJson(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = path + ": cannot be read";
    return std::nullopt;
  }
  Json value = Json::parse(file.readAll().toStdString(), nullptr, false);
  if (value.is_discarded()) {
    if (error) *error = path + ": not JSON";
    return std::nullopt;
  }
  return value;
}

}  // namespace world
