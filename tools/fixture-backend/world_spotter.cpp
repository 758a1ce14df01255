// Spotter filing as the service answers it: POST /spotter/reports takes a report (the same
// submission key twice files it once) and answers its reference; POST
// /spotter/reports/{ref}/photos takes its photo; GET /spotter/reports lists the recorded public
// reports (live/spotter-reports.json) and those filed in the run, in the box and the hours
// asked, newest first.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fixture_folder.h"
#include "world_answers.h"

namespace {

using world::Json;

// The event kinds the service takes, and the unit of the magnitude of those that have one.
struct Kind {
  const char* slug;
  // Null when the kind has no unit; the report then shows a null magnitude unit.
  const char* unit;
};
// file() refuses an event_type not listed here, and takes the unit from this table rather than
// from the request.
constexpr Kind kKinds[] = {
    {"tornado", nullptr},
    {"funnel_cloud", nullptr},
    {"wall_cloud", nullptr},
    {"waterspout", nullptr},
    {"hail", "in"},
    {"high_wind", "mph"},
    {"wind_damage", "mph"},
    {"tree_down", nullptr},
    {"power_line_down", nullptr},
    {"structure_damage", nullptr},
    {"flash_flood", "in"},
    {"flood", "ft"},
    {"debris_flow", nullptr},
    {"heavy_snow", "in"},
    {"sleet", "in"},
    {"freezing_rain", "in"},
    {"ice_accumulation", "in"},
    {"blizzard_conditions", nullptr},
    {"dense_fog", nullptr},
    {"storm_surge", "ft"},
    {"lightning_damage", nullptr},
    {"dust_storm", nullptr},
    {"wildfire", nullptr},
    {"other", nullptr},
};

// Null stands for both a value that is not text and an unknown slug. The type check comes first
// because get<std::string> throws on other types, which would end as a 500 instead of a 422. The
// pointer refers to the constant table, so it stays valid.
const Kind* kindOf(const Json& slug) {
  if (!slug.is_string()) return nullptr;
  for (const Kind& k : kKinds)
    if (slug.get<std::string>() == k.slug) return &k;
  return nullptr;
}

// An invalid QDateTime stands for a value that is missing, not text or not a date. An offset is
// converted: 12:00:00-05:00 becomes 17:00 UTC.
QDateTime timeOf(const Json& value) {
  if (!value.is_string()) return {};
  return QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs)
      .toUTC();
}

std::string isoUtc(const QDateTime& t) {
  return t.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// A point of the body: both numbers, in range; nothing when either is missing.
std::optional<std::pair<double, double>> pointOf(const Json& body, const char* lat,
                                                 const char* lon) {
  // Presence is checked first because operator[] on a const JSON object must not be given a
  // missing key.
  if (!body.contains(lat) || !body.contains(lon)) return std::nullopt;
  if (!body[lat].is_number() || !body[lon].is_number()) return std::nullopt;
  const double la = body[lat].get<double>(), lo = body[lon].get<double>();
  if (std::abs(la) > 90 || std::abs(lo) > 180) return std::nullopt;
  // Latitude comes first in the pair; callers unpack it in that order.
  return std::pair{la, lo};
}

// The named parts of a multipart form (RFC 7578): name -> content.
QHash<QString, QByteArray> formParts(const FixtureRequest& r) {
  // Stays empty when the request is not a multipart form with a boundary. If two parts share a
  // name, the later one replaces the earlier.
  QHash<QString, QByteArray> parts;
  const QByteArray type = r.header("content-type");
  static const QRegularExpression boundaryOf(
      QStringLiteral(R"re(^multipart/form-data;.*boundary="?([^";]+)"?)re"),
      QRegularExpression::CaseInsensitiveOption);
  const auto m = boundaryOf.match(QString::fromLatin1(type));
  if (!m.hasMatch()) return parts;
  // A boundary of abc is written --abc in the body, and --abc-- closes the form.
  const QByteArray delimiter = "--" + m.captured(1).toLatin1();
  static const QRegularExpression nameOf(QStringLiteral(R"re(\bname="([^"]*)")re"),
                                         QRegularExpression::CaseInsensitiveOption);
  // The first delimiter may open the body with no line break before it, so it is searched for
  // without one.
  qsizetype at = r.body.indexOf(delimiter);
  while (at >= 0) {
    at += delimiter.size();
    if (r.body.mid(at, 2) == "--") break;  // the closing delimiter
    // The line break before a delimiter belongs to the delimiter, so it is searched for together
    // with it and stays out of the part's content.
    const qsizetype next = r.body.indexOf("\r\n" + delimiter, at);
    // A part with no delimiter after it was cut short and is left out.
    if (next < 0) break;
    const QByteArray part = r.body.mid(at, next - at);
    const qsizetype headEnd = part.indexOf("\r\n\r\n");
    if (headEnd >= 0) {
      // The \b in the pattern keeps filename="..." from being taken for name="...".
      const auto name = nameOf.match(QString::fromLatin1(part.left(headEnd)));
      if (name.hasMatch()) parts.insert(name.captured(1), part.mid(headEnd + 4));
    }
    // Skips the line break, so that at points to the delimiter again, as the top of the loop
    // expects.
    at = next + 2;
  }
  return parts;
}

// Holds the recorded reports as text and the filed ones as a list that grows during the run. load
// fills the seed, the account and the directory; answer then routes each request to list, file or
// photo. A report added by file is seen by later calls to list and photo, and nothing is written
// back to disk.
class WorldSpotter {
 public:
  bool load(const QString& folder, QString* error) {
    const QDir dir(folder);
    QFile seed(dir.filePath(QStringLiteral("live/spotter-reports.json")));
    if (!seed.open(QIODevice::ReadOnly)) {
      if (error) *error = seed.fileName() + QStringLiteral(": cannot be read");
      return false;
    }
    _seed = seed.readAll();
    // Times in the seed stay relative; filled in on each answer, as the served bodies are.
    const Json reports = Json::parse(
        fillRelativeTimes(_seed, QDateTime::currentDateTimeUtc()).toStdString(), nullptr, false);
    // This parse only checks the shape and finds the highest reference. list() parses the text
    // again, and relies on it being an array.
    if (!reports.is_array()) {
      if (error) *error = seed.fileName() + QStringLiteral(": not a list of reports");
      return false;
    }
    static const QRegularExpression numbered(QStringLiteral(R"(^SR-(\d+)$)"));
    for (const Json& report : reports) {
      const auto m = numbered.match(QString::fromStdString(report.value("ref", std::string())));
      // Numbering goes on from the highest recorded reference, so a filed report cannot repeat
      // one: after SR-0042 comes SR-0043.
      if (m.hasMatch()) _lastRef = std::max(_lastRef, m.captured(1).toInt());
    }
    // The account, directory and rosters are optional. Their read errors are dropped and empty
    // values take their place, so only the seed's absence or wrong shape is reported here.
    QString ignored;
    _me = world::readJson(dir.filePath(QStringLiteral("spotter/me.json")), &ignored)
              .value_or(Json::object());
    _directory = world::readJson(dir.filePath(QStringLiteral("spotter/directory.json")), &ignored)
                     .value_or(Json::array());
    for (const Json& org : _me.value("orgs", Json::array())) {
      const Json id = org.is_object() ? org.value("id", Json()) : Json();
      if (!id.is_number_integer()) continue;
      const QString roster = QStringLiteral("spotter/orgs/%1/roster.json").arg(id.get<long long>());
      const Json members = world::readJson(dir.filePath(roster), &ignored).value_or(Json::array());
      // Roster members join the directory, so file() looks up an observer in one list, with the
      // directory's own entries first.
      if (members.is_array()) _directory.insert(_directory.end(), members.begin(), members.end());
    }
    return true;
  }

  std::optional<FixtureResponse> answer(const FixtureRequest& r) {
    if (r.path == QLatin1String("/spotter/reports")) {
      if (r.method == "GET") return list(r);
      if (r.method == "POST") return file(r);
      return std::nullopt;
    }
    static const QRegularExpression photos(QStringLiteral(R"(^/spotter/reports/([^/]+)/photos$)"));
    // The match runs on the raw path and decodes the reference afterwards, so an encoded slash
    // inside it does not split the segment.
    const auto m = photos.match(QString::fromLatin1(r.rawPath));
    if (r.method == "POST" && m.hasMatch())
      return photo(r, QUrl::fromPercentEncoding(m.captured(1).toLatin1()));
    return std::nullopt;
  }

 private:
  // A report taken in this run. The submission key recognises a repeat, and the reference is what
  // the photo route looks for.
  struct Filed {
    std::string key;
    std::string ref;
    Json report;  // as the public list shows it
  };

  FixtureResponse list(const FixtureRequest& r) const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Left empty when the query has no hours, which means no time limit.
    std::optional<double> hours;
    if (const QString h = r.queryValue(QStringLiteral("hours")); !h.isEmpty()) {
      hours = world::number(h);
      if (!hours || *hours <= 0)
        return world::invalid("query", QStringLiteral("hours"),
                              QStringLiteral("Input should be a positive number"));
    }
    std::optional<std::array<double, 4>> box;  // west, south, east, north
    if (const QString b = r.queryValue(QStringLiteral("bbox")); !b.isEmpty()) {
      const QStringList sides = b.split(',');
      std::array<double, 4> v{};
      // The box is set only once the fourth side has been read, so a wrong number of sides or one
      // bad number leaves it empty and ends in the 422 below. "-100,30,-90,40" gives west -100,
      // south 30, east -90, north 40.
      for (int i = 0; i < 4 && sides.size() == 4; ++i) {
        const std::optional<double> side = world::number(sides[i]);
        if (!side) break;
        v[size_t(i)] = *side;
        if (i == 3) box = v;
      }
      if (!box)
        return world::invalid("query", QStringLiteral("bbox"),
                              QStringLiteral("Input should be west,south,east,north in degrees"));
    }
    std::vector<std::pair<QDateTime, Json>> shown;
    // Adds a report to shown if it passes the filters. With hours given, a report without a
    // readable time is left out; without hours it is kept. Fractions count: 1.5 hours reaches back
    // 5400 seconds.
    const auto consider = [&](const Json& report) {
      const QDateTime at = timeOf(report.value("occurred_at", Json()));
      if (hours && (!at.isValid() || at < now.addSecs(-qint64(*hours * 3600)))) return;
      if (box) {
        const double lat = report.value("event_lat", 0.0), lon = report.value("event_lon", 0.0);
        const auto& [w, s, e, n] = *box;
        // The edges belong to the box: a report exactly on a side is shown.
        if (lon < w || lon > e || lat < s || lat > n) return;
      }
      shown.emplace_back(at, report);
    };
    // Filed reports go in before the recorded ones, and the stable sort keeps that order where
    // times are equal.
    for (const Filed& f : _filed) consider(f.report);
    // Uses the same now as the hours filter, so recorded ages and the cut-off are measured from
    // one instant.
    const Json seed = Json::parse(fillRelativeTimes(_seed, now).toStdString(), nullptr, false);
    for (const Json& report : seed) consider(report);
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    Json out = Json::array();
    for (auto& [at, report] : shown) out.push_back(std::move(report));
    return world::json(out);
  }

  // Checks sign-in, body, key and then the fields, and stores the report only at the end. A
  // refused report therefore uses up neither its key nor a reference, and the app can correct it
  // and send it again.
  FixtureResponse file(const FixtureRequest& r) {
    if (!world::signedIn(r)) return world::signedOut();
    const Json body = Json::parse(r.body.toStdString(), nullptr, false);
    if (!body.is_object())
      return world::invalid("body", QString(), QStringLiteral("Input should be a JSON object"),
                            "model_type");
    // A repeat is recognised by this key alone: the rest of a second body is neither checked nor
    // stored, and the answer is 200 with the first reference instead of 201.
    const Json& key = body.value("submission_key", Json());
    if (!key.is_string() || key.get<std::string>().empty())
      return world::invalid("body", QStringLiteral("submission_key"),
                            QStringLiteral("Field required"), "missing");
    // The same report sent again (the app retries with its key): filed once, same answer.
    for (const Filed& f : _filed)
      if (f.key == key.get<std::string>()) return world::json(accepted(f.ref), 200);

    const Kind* kind = kindOf(body.value("event_type", Json()));
    if (!kind)
      return world::invalid("body", QStringLiteral("event_type"),
                            QStringLiteral("Input should be a known event type"), "enum");
    const QDateTime occurred = timeOf(body.value("occurred_at", Json()));
    if (!occurred.isValid())
      return world::invalid("body", QStringLiteral("occurred_at"),
                            QStringLiteral("Input should be a valid datetime"), "datetime_parsing");
    // Either point may be missing or out of range as long as the other is good; only the loss of
    // both refuses the report.
    const auto event = pointOf(body, "event_lat", "event_lon");
    const auto spotter = pointOf(body, "spotter_lat", "spotter_lon");
    if (!event && !spotter)
      return world::invalid("body", QStringLiteral("event_lat"),
                            QStringLiteral("A report needs where it was seen"), "missing");
    // Stays null when the report is not relayed. The choice of observer further down depends on
    // that.
    Json org;
    if (body.contains("relay_org_id")) {
      // Only organisations listed for the account in me.json can be relayed for; any other id gets
      // the 403 below.
      for (const Json& o : _me.value("orgs", Json::array()))
        if (o.is_object() && o.value("id", Json()) == body["relay_org_id"]) org = o;
      if (org.is_null())
        return world::json({{"detail",
                             {{"message", "You do not relay for that organisation."},
                              {"reason", "not_a_member"}}}},
                           403);
    }

    // Without an event point the spotter's own position serves as the place of the event.
    const auto [lat, lon] = event ? *event : *spotter;
    // The JSON type keeps insertion order, so setting ref to null here holds its place as the
    // first field until the number is known.
    Json report = {{"ref", nullptr},  // numbered once the report is taken
                   {"event_type", kind->slug},
                   {"occurred_at", isoUtc(occurred)},
                   {"event_lat", lat},
                   {"event_lon", lon}};
    if (spotter) {
      report["spotter_lat"] = spotter->first;
      report["spotter_lon"] = spotter->second;
    }
    if (body.contains("magnitude_value") && body["magnitude_value"].is_number()) {
      // The method is looked at only when a numeric magnitude was sent, and counts as "estimated"
      // when absent.
      const Json method = body.value("magnitude_method", Json("estimated"));
      if (method != "measured" && method != "estimated")
        return world::invalid("body", QStringLiteral("magnitude_method"),
                              QStringLiteral("Input should be 'measured' or 'estimated'"), "enum");
      report["magnitude_value"] = body["magnitude_value"];
      // Hail sent with 1.75 is listed in "in"; a tornado sent with a number gets a null unit.
      report["magnitude_unit"] = kind->unit ? Json(kind->unit) : Json();
      report["magnitude_method"] = method;
    }
    // Kept as sent when of the type the public list gives them; anything else is left out.
    if (body.contains("on_ground") && body["on_ground"].is_boolean())
      report["on_ground"] = body["on_ground"];
    if (body.contains("remarks") && body["remarks"].is_string())
      report["remarks"] = body["remarks"];
    for (const char* k : {"bearing_deg", "distance_km"})
      if (body.contains(k) && body[k].is_number()) report[k] = body[k];
    if (!org.is_null()) {
      // A relayed report credits the observer, not the account: either someone found by user id in
      // the directory, or the name and callsign typed in the body.
      report["relay_org_name"] = org.value("name", "");
      if (body.contains("observer_user_id")) {
        for (const Json& who : _directory)
          if (who.is_object() && who.value("user_id", Json()) == body["observer_user_id"]) {
            // Reached only on a match. An id that is not in the directory leaves both observer
            // fields out, and the report is still filed.
            report["observer_handle"] = who.value("handle", Json());
            report["observer_callsign"] = who.value("callsign", Json());
            break;
          }
      } else {
        // Both values would appear in the public list, so anything but text is refused, an
        // explicit null included. Leaving them out is allowed and gives null.
        for (const char* k : {"observer_name", "observer_callsign"})
          if (body.contains(k) && !body[k].is_string())
            return world::invalid("body", QLatin1String(k), QStringLiteral("Input should be text"),
                                  "string_type");
        report["observer_handle"] = body.value("observer_name", Json());
        report["observer_callsign"] = body.value("observer_callsign", Json());
      }
    } else {
      // A report that is not relayed is credited to the signed-in account of me.json.
      report["observer_handle"] = _me.value("handle", Json());
      report["observer_callsign"] = _me.value("callsign", Json());
    }
    report["radar_state"] = "pending";  // not scored yet
    // Taken after the last check that can refuse the report, so refusals leave no gaps in the
    // numbering.
    const std::string ref = nextRef();
    report["ref"] = ref;
    // The report is moved into the list and must not be used after this; the answer needs only
    // ref.
    _filed.push_back({key.get<std::string>(), ref, std::move(report)});
    return world::json(accepted(ref), 201);
  }

  FixtureResponse photo(const FixtureRequest& r, const QString& ref) const {
    if (!world::signedIn(r)) return world::signedOut();
    // Only reports filed in this run can take a photo; the reference of a recorded one answers
    // 404.
    const bool known = std::any_of(_filed.begin(), _filed.end(),
                                   [&](const Filed& f) { return f.ref == ref.toStdString(); });
    if (!known) return world::json({{"detail", "No such report."}}, 404);
    const QHash<QString, QByteArray> parts = formParts(r);
    // value gives an empty array for a missing part, so a missing file and an empty one get the
    // same 422. The photo's bytes are checked for presence but not kept.
    if (parts.value(QStringLiteral("file")).isEmpty())
      return world::invalid("body", QStringLiteral("file"), QStringLiteral("Field required"),
                            "missing");
    // Anything other than "true", a missing field included, counts as an upload.
    const bool live = parts.value(QStringLiteral("live_capture")).trimmed() == "true";
    return world::json(
        {{"ref", ref.toStdString()}, {"provenance", live ? "live_capture" : "upload"}}, 201);
  }

  // Shared by the first filing and its repeats, so both carry the same body and differ only in
  // status.
  static Json accepted(const std::string& ref) { return {{"ref", ref}, {"visibility", "public"}}; }

  std::string nextRef() {
    // Pads to at least four digits: 43 gives SR-0043 and 12345 gives SR-12345. The counter goes up
    // before use, so _lastRef is always the last number given out.
    return QStringLiteral("SR-%1").arg(++_lastRef, 4, 10, QChar('0')).toStdString();
  }

  // The seed as read, with its times still relative; each use must go through fillRelativeTimes
  // first.
  QByteArray _seed;
  Json _me;
  Json _directory = Json::array();  // the directory and the rosters: who a relay names
  std::vector<Filed> _filed;
  int _lastRef = 0;
};

}  // namespace

// Returns false with a reason when load fails; no spotter answer is then added to the server.
bool attachWorldSpotter(FixtureServer& server, const QString& folder, QString* error) {
  return world::loadLiveAnswer<WorldSpotter>(server, folder, "the spotter records", error);
}
