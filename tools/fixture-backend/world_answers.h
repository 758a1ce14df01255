#pragma once
// The recorded world's answers that hang on the question or on what the run did: the alerts
// in force where the app asks, place search by the words typed, and spotter filing. They
// answer after the table (FixtureServer::addFallback), so a test's own entry for a path wins.
//
// A recorded folder that holds live/ gets them from loadFixtureFolder; live/ holds what they
// are made from and is not served itself.

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "fixture_server.h"

// Attaches every live answer of the recorded folder; what cannot be read is named in
// warnings (when given) and left unanswered.
void attachWorldAnswers(FixtureServer& server, const QString& folder, QStringList* warnings);

// Weather at a point (/weather) from folder/live/weather.json.
bool attachWorldWeather(FixtureServer& server, const QString& folder, QString* error);
// Alerts from folder/live/alerts.json: /alerts/at, /alerts/in-bounds and /alerts/{id}.
bool attachWorldAlerts(FixtureServer& server, const QString& folder, QString* error);
// Place search (/locations/search) from the gazetteer packages in `packages` (a
// node_modules folder), read on the first search.
void attachWorldPlaces(FixtureServer& server, const QString& packages);
// Spotter filing and the public reports (/spotter/reports and a report's photos), seeded from
// folder/live/spotter-reports.json, filed as the account of folder/spotter/me.json.
bool attachWorldSpotter(FixtureServer& server, const QString& folder, QString* error);
// The account's places (/notifications/places and one place by id), seeded from
// folder/live/account-places.json.
bool attachWorldAccountPlaces(FixtureServer& server, const QString& folder, QString* error);

// Answers in the service's shapes, shared by the live answers.
namespace world {
using Json = nlohmann::ordered_json;

FixtureResponse json(const Json& body, int status = 200);
// 422 with one validation item, as the service words a bad field ("detail": [{"loc",
// "msg", "type"}]).
FixtureResponse invalid(const char* where, const QString& field, const QString& message,
                        const char* type = "value_error");
// Whether the request carries an account's bearer token, and the service's answer when not.
bool signedIn(const FixtureRequest& r);
FixtureResponse signedOut();
// A finite number from a query value; nothing when it is missing or not a number.
std::optional<double> number(const QString& text);
// Metres between two points in degrees, on the WGS-84 ellipsoid.
double metresBetween(double lat1, double lon1, double lat2, double lon2);
// Reads a JSON file; nothing (and a reason) when it cannot be read or parsed.
std::optional<Json> readJson(const QString& path, QString* error);

// Adds a live answer to the server's fallbacks: a JSON value of a type it did not expect
// answers 500 with a log line instead of ending the backend.
template <class Answerer>
void addLiveAnswer(FixtureServer& server, std::shared_ptr<Answerer> answerer) {
  server.addFallback([answerer](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    try {
      return answerer->answer(r);
    } catch (const nlohmann::json::exception& e) {
      qWarning("%s %s: %s", r.method.constData(), qUtf8Printable(r.path), e.what());
      return json({{"detail", "Internal Server Error"}}, 500);
    }
  });
}

// Loads a live answer from the recorded folder and adds it; false with a reason when its
// records cannot be read (a value of an unexpected type among them included).
template <class Answerer>
bool loadLiveAnswer(FixtureServer& server, const QString& folder, const char* what,
                    QString* error) {
  auto answerer = std::make_shared<Answerer>();
  try {
    if (!answerer->load(folder, error)) return false;
  } catch (const nlohmann::json::exception& e) {
    if (error)
      *error = folder + QStringLiteral(": ") + QLatin1String(what) + QStringLiteral(": ") +
               QString::fromUtf8(e.what());
    return false;
  }
  addLiveAnswer(server, std::move(answerer));
  return true;
}
}  // namespace world
