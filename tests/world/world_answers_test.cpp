// The recorded world's live answers through the app's own clients: alerts where they are in
// force (their words saying their moved times), weather near where it was made for, place
// search by the words typed, and a spotter report filed, with its photo, then on the public
// list; the account's places kept through the run.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <nlohmann/json.hpp>

#include "core/geo.h"
#include "core/http.h"
#include "core/instant.h"
#include "data/api.h"
#include "data/spotter_api.h"
#include "desktop/alert_arrival_host.h"
#include "support/local_zone.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "support/saved_places.h"

namespace {

const LatLng kNorman{35.2226, -97.4395};
const LatLng kIowaPoint{41.11, -95.2};  // inside the recorded Tornado Warning
const LatLng kDesMoines{41.587, -93.609};
const LatLng kRedOak{41.0097, -95.2255};

class WorldAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ASSERT_TRUE(server.listen());
    api = std::make_unique<OvApi>(server.baseUrl());
    spotter = std::make_unique<OvSpotterApi>(server.baseUrl());
  }

  QStringList eventsAt(LatLng point) {
    const auto alerts = ovRunTask(api->alertsAt(point));
    EXPECT_TRUE(alerts);
    QStringList out;
    for (const OvAlert& a : alerts.value_or(std::vector<OvAlert>{})) out << a.event;
    return out;
  }

  FixtureServer server;
  std::unique_ptr<OvApi> api;
  std::unique_ptr<OvSpotterApi> spotter;
};

TEST_F(WorldAnswersTest, AlertsAreAnsweredWhereTheyAreInForce) {
  // Each place's own fourth request brings the warning, wherever the others stand.
  for (int poll = 1; poll <= 5; ++poll) {
    SCOPED_TRACE(poll);
    EXPECT_EQ(eventsAt(kNorman), QStringList{});
    const QStringList iowa = eventsAt(kIowaPoint);
    EXPECT_EQ(iowa.contains(QStringLiteral("Tornado Warning")), poll >= 4);
    EXPECT_TRUE(iowa.contains(QStringLiteral("Tornado Watch")));
    // Des Moines lies in watches given by county codes alone, outside every warning.
    EXPECT_EQ(eventsAt(kDesMoines), (QStringList{"Tornado Watch", "Flood Watch", "Flood Watch"}));
  }
  EXPECT_FALSE(eventsAt(kRedOak).contains(QStringLiteral("Tornado Warning")))
      << "a place's first request, after another place's fourth";

  // In a box: the drawn alerts that meet it.
  const auto oklahoma = ovRunTask(api->alertsInBounds({-98, 35, -97, 36}));
  ASSERT_TRUE(oklahoma);
  EXPECT_TRUE(oklahoma->empty());
  // A box wholly inside the warning, touching none of its edges.
  const auto inside = ovRunTask(api->alertsInBounds({-95.21, 41.10, -95.19, 41.12}));
  ASSERT_TRUE(inside);
  QStringList events;
  for (const OvAlert& a : *inside) {
    events << a.event;
    EXPECT_TRUE(a.hasGeometry());
  }
  EXPECT_TRUE(events.contains(QStringLiteral("Tornado Warning")))
      << events.join(", ").toStdString();

  // A point the service cannot read is refused, in its words.
  OvHttp http(server.baseUrl());
  const OvHttpResponse bad =
      ovRunTask(http.get(QStringLiteral("/alerts/at"), {{"lat", "north"}, {"lon", "-95"}}));
  EXPECT_EQ(bad.status, 422);
  EXPECT_TRUE(bad.body.contains(R"("loc":["query","lat"])")) << bad.body.toStdString();
}

// The recorded Flood Warning at Red Oak arrives in a zone half an hour off every US clock: the
// pop-up's head names the end its headline names; a product text's repeat of the end agrees.
TEST_F(WorldAnswersTest, AnAlertsWordsNameItsMovedTimes) {
  const OvScopedZone zone("Asia/Kolkata");
  const QTimeZone central("America/Chicago");  // the offices' clock
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // "May 24 at 3:09AM CDT" in the product's zone; the year is the one that puts it nearest now.
  const auto productTime = [&](const QString& monthDay, const QString& clock) {
    const QTime time = QLocale::c().toTime(clock, QStringLiteral("h:mmAP"));
    for (int year = now.date().year() - 1; year <= now.date().year() + 1; ++year) {
      const QDate date = QLocale::c().toDate(monthDay + ' ' + QString::number(year),
                                             QStringLiteral("MMM d yyyy"));
      const QDateTime at(date, time, central);
      if (std::abs(at.secsTo(now)) < 180 * 86400) return at;
    }
    return QDateTime();
  };
  const auto minute = [](OvInstant t) {
    QDateTime d = ovToDateTime(t).toUTC();
    return d.addSecs(-d.time().second()).addMSecs(-d.time().msec());
  };

  const auto alerts = ovRunTask(api->alertsAt(kRedOak));
  ASSERT_TRUE(alerts);
  const auto flood = std::find_if(alerts->begin(), alerts->end(),
                                  [](const OvAlert& a) { return a.event == "Flood Warning"; });
  ASSERT_NE(flood, alerts->end());
  ASSERT_TRUE(flood->headline && flood->end());
  static const QRegularExpression until(
      QStringLiteral(R"(until (\w{3} \d{1,2}) at (\d{1,2}:\d{2}[AP]M) (C[DS]T) by NWS)"));
  const QRegularExpressionMatch m = until.match(*flood->headline);
  ASSERT_TRUE(m.hasMatch()) << flood->headline->toStdString();
  const QDateTime headlineEnd = productTime(m.captured(1), m.captured(2));
  ASSERT_TRUE(headlineEnd.isValid());
  EXPECT_EQ(central.abbreviation(headlineEnd), m.captured(3));
  EXPECT_EQ(headlineEnd, minute(*flood->end()));

  // Days away: the pop-up's line names the end's day.
  const AlertArrivalDialog dialog({*flood, ArrivalSource::sweep, QStringLiteral("Red Oak"), 1},
                                  nullptr, {}, {});
  const QDateTime localEnd = headlineEnd.toLocalTime();
  ASSERT_GT(QDate::currentDate().daysTo(localEnd.date()), 0);
  EXPECT_EQ(dialog.findChild<QLabel*>("line")->text(),
            QStringLiteral("Red Oak \u00b7 until ") +
                QLocale::c().toString(localEnd, QStringLiteral("MMM d, h:mm AP")));
  EXPECT_TRUE(dialog.findChild<QLabel*>("headline")->text().contains(m.captured(0)));

  // Des Moines' Flood Warning repeats its end in the text: "* WHEN...Until 1115 PM CDT Tuesday."
  const auto desMoines = ovRunTask(api->alert(QStringLiteral("3564023129824696")));
  ASSERT_TRUE(desMoines && desMoines->end() && desMoines->description);
  const QDateTime end = ovToDateTime(*desMoines->end()).toTimeZone(central);
  const int hour = (end.time().hour() + 11) % 12 + 1, minutes = end.time().minute();
  const QString when =
      QStringLiteral("* WHEN...Until %1 %2 %3 %4.")
          .arg(minutes ? QString::number(hour * 100 + minutes) : QString::number(hour),
               QLocale::c().toString(end.time(), QStringLiteral("AP")), central.abbreviation(end),
               QLocale::c().dayName(end.date().dayOfWeek()));
  EXPECT_TRUE(desMoines->description->contains(when)) << desMoines->description->toStdString();
  EXPECT_TRUE(desMoines->headline->contains(
      QLocale::c().toString(end, QStringLiteral("'until' MMM d 'at' h:mmAP ")) +
      central.abbreviation(end)))
      << desMoines->headline->toStdString();
}

TEST_F(WorldAnswersTest, WeatherHasConditionsOnlyNearWhereItWasMadeFor) {
  const LatLng station{35.2456, -97.4721};  // KOUN, which measured Norman's conditions
  const double mile = 1 / 69.05;            // degrees of latitude, near enough here
  struct Case {
    const char* what;
    LatLng point;
    bool conditions;
  };
  const Case cases[] = {
      {"Norman", ovNormanPlace().position, true},
      {"Moore", {35.34, -97.49}, true},
      {"49.5 miles north of Norman", {kNorman.latitude + 49.5 * mile, kNorman.longitude}, true},
      {"50.5 miles north of Norman", {kNorman.latitude + 50.5 * mile, kNorman.longitude}, false},
      {"Red Oak, Iowa", kRedOak, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto weather = ovRunTask(api->weatherAt(c.point));
    ASSERT_TRUE(weather);
    // The forecast is kept wherever nothing reports.
    EXPECT_EQ(weather->hourly.size(), 24u);
    EXPECT_EQ(weather->daily.size(), 7u);
    ASSERT_EQ(weather->conditions.has_value(), c.conditions);
    if (!c.conditions) continue;
    ASSERT_TRUE(weather->conditions->station);
    EXPECT_NEAR(double(weather->conditions->station->distanceM) / 1609.344,
                milesBetween(c.point, station), 0.01);
  }
  OvHttp http(server.baseUrl());
  EXPECT_EQ(ovRunTask(http.get(QStringLiteral("/weather"), {{"lat", "north"}, {"lon", "-95"}}))
                .status,
            422);
}

TEST_F(WorldAnswersTest, PlaceSearchFindsTheWordsTyped) {
  struct Case {
    const char* typed;
    std::vector<const char*> first;  // display names the answer begins with
    const char* kind;
    const char* state;
  };
  const Case cases[] = {
      {"Des Moines", {"Des Moines, Iowa", "Des Moines, Washington"}, "city", "IA"},
      {"Norman", {"Norman, Oklahoma"}, "city", "OK"},
      {"norman, ok", {"Norman, Oklahoma"}, "city", "OK"},
      {"50309", {"50309 Des Moines, Iowa"}, "zip", "IA"},
      {"zz", {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto found = ovRunTask(api->searchLocations(QString::fromUtf8(c.typed)));
    ASSERT_TRUE(found);
    if (c.first.empty()) {
      EXPECT_TRUE(found->empty());
      continue;
    }
    ASSERT_GE(found->size(), c.first.size());
    for (size_t i = 0; i < c.first.size(); ++i)
      EXPECT_EQ((*found)[i].displayName, QString::fromUtf8(c.first[i]));
    const OvLocation& top = found->front();
    EXPECT_EQ(top.kind, QLatin1String(c.kind));
    EXPECT_EQ(top.state, QLatin1String(c.state));
    EXPECT_GT(top.id, 0);
    EXPECT_GT(top.position.latitude, 24);
    EXPECT_LT(top.position.longitude, -66);
    EXPECT_LE(found->size(), 8u);
  }
  // Norman, Oklahoma is the GeoNames place of that name.
  const auto norman = ovRunTask(api->searchLocations(QStringLiteral("Norman")));
  ASSERT_TRUE(norman && !norman->empty());
  EXPECT_EQ(norman->front().id, 4543762);
  EXPECT_NEAR(norman->front().position.latitude, kNorman.latitude, 0.01);
}

OvSpotterDraft hailAtNorman(const QString& key) {
  OvSpotterDraft d;
  d.eventType = OvEventType::hail;
  d.occurredAt = ovFromDateTime(QDateTime::currentDateTimeUtc().addSecs(-120));
  d.submissionKey = key;
  d.magnitudeValue = 1.75;
  d.spotterPoint = kNorman;
  d.locationMethod = QStringLiteral("device_gps");
  return d;
}

TEST_F(WorldAnswersTest, AFiledReportIsOnThePublicListForTheRestOfTheRun) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  OvSpotterDraft draft = hailAtNorman(QStringLiteral("m-1-1"));
  draft.photoPath = dir.filePath(QStringLiteral("hail.jpg"));
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::gray);
  ASSERT_TRUE(image.save(*draft.photoPath, "JPG"));

  const auto filed = ovRunTask(spotter->file(draft, QStringLiteral("token")));
  ASSERT_TRUE(filed.value) << filed.message.value_or(QString()).toStdString();
  EXPECT_EQ(filed.value->ref, QStringLiteral("SR-2408"));
  EXPECT_TRUE(filed.value->isPublic());
  // Sent again with its key (a retry): the same report, filed once.
  const auto again = ovRunTask(spotter->file(draft, QStringLiteral("token")));
  ASSERT_TRUE(again.value);
  EXPECT_EQ(again.value->ref, filed.value->ref);

  const auto photo = ovRunTask(spotter->attachPhoto(draft, filed.value->ref, "token"));
  ASSERT_TRUE(photo.value) << photo.message.value_or(QString()).toStdString();
  EXPECT_EQ(*photo.value, QStringLiteral("upload"));

  const auto nearby = ovRunTask(api->spotterReports({-98, 35, -97, 36}, {}));
  ASSERT_TRUE(nearby);
  ASSERT_EQ(nearby->size(), 1u) << "the recorded reports are in Iowa";
  const OvSpotterReport& mine = nearby->front();
  EXPECT_EQ(mine.ref, filed.value->ref);
  EXPECT_EQ(mine.headline(), QStringLiteral("Hail 1.75in estimated"));
  EXPECT_EQ(mine.who(), QStringLiteral("KF5XYZ"));  // the signed-in account's callsign
  EXPECT_NEAR(mine.eventPoint.latitude, kNorman.latitude, 1e-9);
  const auto iowa = ovRunTask(api->spotterReports({-96, 40.5, -94.5, 41.6}, {}));
  ASSERT_TRUE(iowa);
  EXPECT_EQ(iowa->size(), 7u);

  // Refusals in the service's shapes.
  OvHttp http(server.baseUrl());
  const auto post = [&](const QString& path, const nlohmann::json& body, bool signedIn) {
    OvHttpRequest request = OvHttpRequest::post(path, body);
    if (signedIn) request.withHeader("authorization", "Bearer token");
    return ovRunTask(http.send(std::move(request)));
  };
  EXPECT_EQ(post(QStringLiteral("/spotter/reports"), draft.toJson(OvInstant{}), false).status, 401);
  nlohmann::json unknown = hailAtNorman(QStringLiteral("m-1-2")).toJson(OvInstant{});
  unknown["event_type"] = "blizzard";
  const OvHttpResponse refused = post(QStringLiteral("/spotter/reports"), unknown, true);
  EXPECT_EQ(refused.status, 422);
  EXPECT_TRUE(refused.body.contains(R"("loc":["body","event_type"])"))
      << refused.body.toStdString();
  EXPECT_EQ(post(QStringLiteral("/spotter/reports/SR-9999/photos"), {}, true).status, 404);

  // A refusal takes no number; a relay is shown as the organisation relaying its observer.
  OvSpotterDraft relayed = hailAtNorman(QStringLiteral("m-1-3"));
  relayed.relayOrgId = 41;
  relayed.observerUserId = 11;
  const auto relay = ovRunTask(spotter->file(relayed, QStringLiteral("token")));
  ASSERT_TRUE(relay.value);
  EXPECT_EQ(relay.value->ref, QStringLiteral("SR-2409"));
  const auto both = ovRunTask(api->spotterReports({-98, 35, -97, 36}, {}));
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ(both->front().who(), QStringLiteral("Cleveland County SKYWARN relaying KD5RTA"));

  // A test's own answer for the path wins over the world's.
  server.setResponse("POST", QStringLiteral("/spotter/reports"),
                     FixtureResponse::json(R"({"detail":"down"})", 503));
  EXPECT_EQ(post(QStringLiteral("/spotter/reports"), draft.toJson(OvInstant{}), true).status, 503);
}

TEST_F(WorldAnswersTest, TheAccountKeepsThePlacesSavedAndForgottenInTheRun) {
  const QString token = QStringLiteral("token");
  const auto labels = [&] {
    QStringList out;
    const auto page = ovRunTask(api->fetchPlaces(token));
    EXPECT_TRUE(page);
    for (const OvRemotePlace& p : page ? page->places : std::vector<OvRemotePlace>{})
      out << p.label;
    return out;
  };
  EXPECT_EQ(labels(), (QStringList{"Norman", "Moore", "Oklahoma City"}));

  // A write has no empty value to run the task into.
  const auto optional =
      [](QCoro::Task<OvPlaceWrite> t) -> QCoro::Task<std::optional<OvPlaceWrite>> {
    co_return co_await std::move(t);
  };
  const std::optional<OvPlaceWrite> saved = ovRunTask(
      optional(api->createPlace(token, QStringLiteral("Red Oak, Montgomery County, Iowa"),
                                QStringLiteral("Red Oak"), kRedOak.latitude, kRedOak.longitude)));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->kind(), OvPlaceWriteKind::saved);
  EXPECT_EQ(saved->place()->id, 104);
  EXPECT_EQ(saved->place()->displayName, QStringLiteral("Red Oak, Montgomery County, Iowa"));
  EXPECT_EQ(labels(), (QStringList{"Norman", "Moore", "Oklahoma City", "Red Oak"}));

  // Mutes rewrite the place; forgetting one leaves the rest, and a second forget is a 404
  // the app takes as already gone.
  EXPECT_TRUE(ovRunTask(api->updatePlaceMutes(token, {"to", "fw"}, *saved->place())));
  const auto page = ovRunTask(api->fetchPlaces(token));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->places.back().mutedPhenomena, (QStringList{"TO", "FW"}));
  EXPECT_TRUE(ovRunTask(api->deletePlace(token, 102)));
  EXPECT_EQ(labels(), (QStringList{"Norman", "Oklahoma City", "Red Oak"}));
  OvHttp http(server.baseUrl());
  const auto send = [&](OvHttpRequest request, bool signedIn = true) {
    if (signedIn) request.withHeader("authorization", "Bearer token");
    return ovRunTask(http.send(std::move(request))).status;
  };
  EXPECT_EQ(send(OvHttpRequest::del(QStringLiteral("/notifications/places/102"))), 404);
  EXPECT_FALSE(ovRunTask(api->updatePlaceMutes(token, {}, [] {
    OvRemotePlace gone;
    gone.id = 999;
    return gone;
  }())));

  // Refusals in the service's shapes: no token, a point off the globe, no label.
  EXPECT_EQ(send(OvHttpRequest::get(QStringLiteral("/notifications/places")), false), 401);
  const nlohmann::json offGlobe = {{"label", "X"}, {"lat", 95.0}, {"lon", 0.0}};
  EXPECT_EQ(send(OvHttpRequest::post(QStringLiteral("/notifications/places"), offGlobe)), 422);
  const nlohmann::json unnamed = {{"lat", 35.0}, {"lon", -97.0}};
  EXPECT_EQ(send(OvHttpRequest::post(QStringLiteral("/notifications/places"), unnamed)), 422);
  EXPECT_EQ(labels().size(), 3);
}

}  // namespace
