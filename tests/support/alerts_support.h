#pragma once
// A loopback backend answering /alerts/at per place (by latitude) from recorded NWS alerts.

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <memory>
#include <nlohmann/json.hpp>

#include "state/alerts_console.h"
#include "data/saved_locations.h"
#include "core/endpoints.h"
#include "fixture_server.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"

// The recorded alerts with their relative times filled in against `now`.
inline nlohmann::json recordedAlerts(OvInstant now) {
  QFile file(fixturePath("alerts/at_point.json"));
  file.open(QIODevice::ReadOnly);
  QString text = QString::fromUtf8(file.readAll());
  static const QRegularExpression placeholder(QStringLiteral(R"(\$\{now([+-]\d+)?\})"));
  QString out;
  qsizetype last = 0;
  for (auto it = placeholder.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    out += text.mid(last, m.capturedStart() - last);
    const long long offset = m.captured(1).isEmpty() ? 0 : m.captured(1).toLongLong();
    out += ovIso8601Utc(now + std::chrono::seconds(offset));
    last = m.capturedEnd();
  }
  out += text.mid(last);
  return nlohmann::json::parse(out.toStdString());
}

// One alert map with its id, event and significance replaced.
inline nlohmann::json alertLike(const nlohmann::json& base, long long id, const char* event,
                                const char* significance) {
  nlohmann::json a = base;
  a["id"] = id;
  a["event"] = event;
  a["significance"] = significance;
  return a;
}

class AlertsBackend {
 public:
  AlertsBackend() {
    server.listen();
    OvEndpoints endpoints;
    endpoints.api = server.baseUrl();
    OvEndpoints::setCurrent(endpoints);
    server.setResponder([this](const FixtureRequest& r) -> std::optional<FixtureResponse> {
      if (r.path != QLatin1String("/alerts/at")) return std::nullopt;
      const int lat = qRound(r.queryValue(QStringLiteral("lat")).toDouble());
      if (!answers.contains(lat)) return FixtureResponse::json("[]");
      return answers.value(lat);
    });
  }
  ~AlertsBackend() { OvEndpoints::setCurrent(OvEndpoints()); }

  // The place with this id sits at latitude id.
  void answer(int placeId, const nlohmann::json& list) {
    answers[placeId] = FixtureResponse::json(QByteArray::fromStdString(list.dump()));
  }
  void fail(int placeId) { answers[placeId] = FixtureResponse::json("{}", 500); }

  FixtureServer server;
  QHash<int, FixtureResponse> answers;
};

inline OvAlertPlace placeAt(int id, QString label = {}) {
  if (label.isEmpty()) label = QStringLiteral("Place %1").arg(id);
  return {id, LatLng{double(id), -95}, label, label};
}

// A console watching the places of `store` in its order, as the root builds it (the store
// loaded already).
inline std::unique_ptr<AlertsConsole> consoleOverStore(SavedLocations& store, OvClock& clock) {
  return std::make_unique<AlertsConsole>(
      nullptr, &store,
      [&store] {
        std::vector<OvAlertPlace> out;
        for (const SavedLocation& l : store.places())
          out.push_back({l.id, l.position, l.chipLabel(), l.displayName});
        return out;
      },
      [] { return true; }, []() -> QCoro::Task<void> { co_return; }, clock);
}
