// The account's watched places as the service keeps them: GET /notifications/places lists
// them, POST adds one (numbered after the highest id), PATCH /notifications/places/{id}
// rewrites one, DELETE forgets it. Seeded from live/account-places.json; what the run
// changes lasts until the world stops.
#include <QDir>
#include <QRegularExpression>
#include <cmath>
#include <memory>

#include "world_answers.h"

namespace {

using world::Json;

// What the service keeps of a place body; a 422 answer when a field is missing or wrong.
std::optional<FixtureResponse> checkPlace(const Json& body) {
  // A body that could not be parsed arrives as a discarded value, which is no object, and is
  // refused here as well.
  if (!body.is_object())
    return world::invalid("body", QString(), QStringLiteral("Input should be a JSON object"),
                          "model_type");
  // The null default sends a missing label, a null one and one of another type through the same
  // test.
  const Json label = body.value("label", Json());
  if (!label.is_string() || label.get<std::string>().empty())
    return world::invalid("body", QStringLiteral("label"), QStringLiteral("Field required"),
                          "missing");
  // The limits themselves are allowed: latitude 90 passes and 90.5 is refused. The first wrong
  // field ends the check, so an answer names one field.
  for (const auto& [field, limit] : {std::pair{"lat", 90.0}, std::pair{"lon", 180.0}}) {
    const Json v = body.value(field, Json());
    if (!v.is_number() || !std::isfinite(v.get<double>()) || std::abs(v.get<double>()) > limit)
      return world::invalid("body", QLatin1String(field),
                            QStringLiteral("Input should be a number within ±%1").arg(limit));
  }
  if (body.contains("display_name") && !body["display_name"].is_null() &&
      !body["display_name"].is_string())
    return world::invalid("body", QStringLiteral("display_name"),
                          QStringLiteral("Input should be text"), "string_type");
  // Optional like display_name, but an explicit null is refused here while display_name accepts
  // it.
  if (body.contains("muted_phenomena") && !body["muted_phenomena"].is_array())
    return world::invalid("body", QStringLiteral("muted_phenomena"),
                          QStringLiteral("Input should be a list"), "list_type");
  return std::nullopt;
}

// Keeps the places in memory, in the seed's order with new ones at the end. load() fills the list
// before answer() serves it, and every stored place has an integer id, which the lookup by id
// reads without checking.
class WorldAccountPlaces {
 public:
  bool load(const QString& folder, QString* error) {
    const QString path = QDir(folder).filePath(QStringLiteral("live/account-places.json"));
    const std::optional<Json> seed = world::readJson(path, error);
    if (!seed) return false;
    if (!seed->is_object() || !seed->value("places", Json()).is_array()) {
      if (error) *error = path + QStringLiteral(": not an object with a list of places");
      return false;
    }
    // Entries without an integer id are skipped rather than failing the load, as the lookup in
    // answer() could not read them.
    for (const Json& place : (*seed)["places"]) {
      if (!place.is_object() || !place.value("id", Json()).is_number_integer()) continue;
      _places.push_back(place);
      // With seeded ids 3 and 7 the next new place gets 8; with no seeded places it gets 1.
      _lastId = std::max(_lastId, place["id"].get<long long>());
    }
    return true;
  }

  // Path and method are settled first, so a request for something else returns nullopt without
  // being asked to sign in. The sign-in check then comes before the id lookup, so a signed-out
  // caller cannot tell whether a place exists.
  std::optional<FixtureResponse> answer(const FixtureRequest& r) {
    if (r.path == QLatin1String("/notifications/places")) {
      if (r.method != "GET" && r.method != "POST") return std::nullopt;
      if (!world::signedIn(r)) return world::signedOut();
      if (r.method == "GET") return world::json({{"places", _places}});
      return create(r);
    }
    static const QRegularExpression one(QStringLiteral(R"(^/notifications/places/(\d+)$)"));
    const auto m = one.match(r.path);
    if (!m.hasMatch() || (r.method != "PATCH" && r.method != "DELETE")) return std::nullopt;
    if (!world::signedIn(r)) return world::signedOut();
    const long long id = m.captured(1).toLongLong();
    const auto it = std::find_if(_places.begin(), _places.end(),
                                 [&](const Json& p) { return p["id"].get<long long>() == id; });
    if (it == _places.end()) return world::json({{"detail", "No such place."}}, 404);
    if (r.method == "DELETE") {
      _places.erase(it);
      return world::json(Json::object());
    }
    // The last argument turns parse exceptions off; bad JSON becomes a value that checkPlace()
    // refuses.
    const Json body = Json::parse(r.body.toStdString(), nullptr, false);
    // Checked before the place is overwritten, so a refused body changes nothing. The check is the
    // one POST uses, so label, lat and lon must be sent even to change one of them.
    if (auto refused = checkPlace(body)) return refused;
    *it = kept(id, body, *it);
    return world::json(*it);
  }

 private:
  FixtureResponse create(const FixtureRequest& r) {
    const Json body = Json::parse(r.body.toStdString(), nullptr, false);
    if (auto refused = checkPlace(body)) return *refused;
    // The number is taken only after the body has passed, so a refused one uses up no id. Deleting
    // the highest place does not free its id either, as the counter only grows.
    Json place = kept(++_lastId, body, Json{{"muted_phenomena", Json::array()}});
    _places.push_back(place);
    return world::json(place, 201);
  }

  // The place as stored: the body's fields over what was there.
  static Json kept(long long id, const Json& body, const Json& before) {
    // Needs a body that passed checkPlace(), because label, lat and lon are read without a
    // fallback. The id comes from the caller, and an id or unknown field in the body is dropped.
    // An omitted display_name or muted_phenomena keeps its earlier value, while a null
    // display_name replaces it.
    Json place = {
        {"id", id},
        {"label", body["label"]},
        {"lat", body["lat"]},
        {"lon", body["lon"]},
        {"display_name", body.value("display_name", before.value("display_name", Json()))},
        {"muted_phenomena",
         body.value("muted_phenomena", before.value("muted_phenomena", Json::array()))}};
    return place;
  }

  std::vector<Json> _places;
  // Highest id seeded or given out so far; create() raises it before use.
  long long _lastId = 0;
};

}  // namespace

bool attachWorldAccountPlaces(FixtureServer& server, const QString& folder, QString* error) {
  return world::loadLiveAnswer<WorldAccountPlaces>(server, folder, "the account's places", error);
}
