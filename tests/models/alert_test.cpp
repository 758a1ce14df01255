// The alert record from both JSON shapes, its derived values, the focus record and
// the product text parser on the worked example and on real NWS products.
#include "models/alert.h"

#include <gtest/gtest.h>

#include <QFile>

#include "core/json_reader.h"
#include "support/fixtures.h"
#include "theme/significance.h"
#include "theme/record_colors.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid ISO 8601 time.
OvInstant at(const char* text) { return *ovParseIso8601(std::string_view(text)); }

// EXPECT and not ASSERT, because ASSERT needs a function that returns void. A missing file is
// recorded as a failure and the caller goes on with an empty text. The file is opened without text
// mode, so its line ends reach the parser as they are.
QString product(const char* name) {
  QFile file(fixturePath(QStringLiteral("nws-products/") + QString::fromLatin1(name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

// Three kinds of default are told apart here: a placeholder for id and event, an empty text for
// area and office, and no value for the optional fields.
TEST(AlertTest, EmptyMapTakesEveryDefault) {
  const OvAlert a = OvAlert::fromProperties(json::object());
  EXPECT_EQ(a.id, -1);
  EXPECT_EQ(a.event, "Alert");
  EXPECT_EQ(a.area, "");
  EXPECT_EQ(a.office, "");
  EXPECT_FALSE(a.hasGeometry());
  EXPECT_FALSE(a.vtecKey || a.capId || a.significance || a.severity || a.issued || a.expires ||
               a.ends || a.headline || a.description || a.instruction);
  EXPECT_EQ(a.kind(), AlertKind::statement);
  EXPECT_EQ(a.severityLine(), "No Data");
  const OvInstant now = at("2024-06-01T12:00:00Z");
  // Without times there is no window: progress and remaining time are zero, yet the alert does not
  // count as expired. Code that took zero remaining time for expiry would hide such alerts.
  EXPECT_EQ(a.progressAt(now), 0);
  EXPECT_EQ(a.remainingAt(now), 0us);
  EXPECT_FALSE(a.expiredAt(now));
  EXPECT_EQ(ovAlertColor(a), QColor::fromRgba(OvSignificance::kStatement));
}

// The feature carries two ids and several odd values, to show which id wins and which faults are
// tolerated.
TEST(AlertTest, KeysAndIds) {
  const json feature = json::parse(R"({"id":123.9,"properties":{"id":7,"event":"Tornado Warning",
      "significance":"W","severity":"Extreme","urgency":"Immediate","area":"",
      "issued_at":"2024-06-01T07:00:00-05:00","expires":"not a time","ends":12,
      "updated_at":"2024-06-01T12:00:00Z"},"geometry":null})");
  const OvAlert a = OvAlert::fromFeature(feature);
  // The feature's own id goes before the one in its properties, and 123.9 loses its fraction.
  EXPECT_EQ(a.id, 123);
  EXPECT_EQ(a.area, "");  // an empty text stays empty
  // 07:00 at offset -05:00 is 12:00 UTC, so the offset must be applied and not dropped.
  EXPECT_EQ(a.issued, at("2024-06-01T12:00:00Z"));
  // Times are lenient: an unreadable text and a number both give no value, where a wrong type in
  // id or event refuses the whole record.
  EXPECT_FALSE(a.expires);
  EXPECT_FALSE(a.ends);
  EXPECT_EQ(a.severityLine(), "Extreme · Immediate");
  EXPECT_EQ(a.kind(), AlertKind::warning);
  EXPECT_EQ(ovAlertColor(a), QColor::fromRgba(OvSignificance::kWarning));

  // With no id on the feature the one in the properties is used. Null properties read as an empty
  // map, so the event falls back to its default.
  EXPECT_EQ(OvAlert::fromFeature(json::parse(R"({"properties":{"id":7}})")).id, 7);
  EXPECT_EQ(OvAlert::fromFeature(json::parse(R"({"properties":null})")).event, "Alert");

  // Case matters for the kind.
  for (auto [sig, kind] :
       std::vector<std::pair<const char*, AlertKind>>{{"W", AlertKind::warning},
                                                      {"A", AlertKind::watch},
                                                      {"Y", AlertKind::advisory},
                                                      {"S", AlertKind::statement},
                                                      {"w", AlertKind::statement}}) {
    // The double braces build an object with the single key significance. A lower-case w is no
    // known code and falls back to statement.
    EXPECT_EQ(OvAlert::fromProperties({{"significance", sig}}).kind(), kind) << sig;
  }
  EXPECT_EQ(alertKindPlural(AlertKind::advisory), "Advisories");
  EXPECT_EQ(byName<AlertKind>("watch"), AlertKind::watch);
}

// A missing key takes its default, but one of the wrong type throws, so no half-read record comes
// out.
TEST(AlertTest, WrongTypesRefuseTheRecord) {
  for (const char* text :
       {R"({"id":"7"})", R"({"event":5})", R"({"significance":["W"]})", R"({"description":{}})"}) {
    EXPECT_THROW(OvAlert::fromProperties(json::parse(text)), OvFormatError) << text;
  }
  // Null properties are accepted, as shown in the test above; a text in their place is not.
  EXPECT_THROW(OvAlert::fromFeature(json::parse(R"({"properties":"x"})")), OvFormatError);
  EXPECT_THROW(OvAlert::fromFeature(json::parse(R"({"id":"x","properties":{}})")), OvFormatError);
}

TEST(AlertTest, RingsFromGeometry) {
  auto rings = [](const char* geometry) {
    return OvAlert::fromProperties(json::object(), json::parse(geometry));
  };
  // One ring without points still counts as geometry, so the area has to cope with an empty ring
  // and gives 0.
  const OvAlert emptyRing = rings(R"({"type":"Polygon","coordinates":[[]]})");
  EXPECT_TRUE(emptyRing.hasGeometry());
  EXPECT_EQ(emptyRing.bboxArea(), 0);

  // The first ring of a polygon is its outline and later ones are holes. Here the first polygon
  // gives one ring; the second, with an outline of two points, is dropped, and so are the empty
  // entry and the text.
  const OvAlert multi = rings(R"({"type":"MultiPolygon","coordinates":[
      [[[-95,41,250],["x",41.5],[-94,42],[-95,42]],[[-94.5,41.5],[-94.4,41.5],[-94.4,41.6]]],
      [[[-90,40],[-89,40]]], [], "junk"]})");
  ASSERT_EQ(multi.rings.size(), 1u);
  ASSERT_EQ(multi.rings[0].size(), 3u);  // the string point is skipped, holes ignored
  // GeoJSON puts longitude first, so [-95,41,250] is latitude 41, longitude -95; the third number
  // is ignored.
  EXPECT_EQ(multi.rings[0][0].latitude, 41);
  EXPECT_EQ(multi.rings[0][0].longitude, -95);
  // In square degrees: longitude -95 to -94 times latitude 41 to 42, which is 1 by 1.
  EXPECT_DOUBLE_EQ(multi.bboxArea(), 1.0);

  // None of these shapes throws, they just give no geometry: no rings, a type in the wrong case, a
  // type without an area, coordinates that are no list, and a geometry that is no object.
  EXPECT_FALSE(rings(R"({"type":"Polygon","coordinates":[]})").hasGeometry());
  EXPECT_FALSE(rings(R"({"type":"polygon","coordinates":[[[0,0],[1,1],[1,0]]]})").hasGeometry());
  EXPECT_FALSE(rings(R"({"type":"Point","coordinates":[1,2]})").hasGeometry());
  EXPECT_FALSE(rings(R"({"type":"Polygon","coordinates":{}})").hasGeometry());
  EXPECT_FALSE(rings(R"([1,2])").hasGeometry());
}

// The window is one hour, 11:00 to 12:00, so the fractions below can be read off in minutes.
TEST(AlertTest, ValidityWindow) {
  const OvAlert a = OvAlert::fromProperties(
      {{"issued_at", "2024-06-01T11:00:00Z"}, {"expires", "2024-06-01T12:00:00Z"}});
  const OvInstant end = at("2024-06-01T12:00:00Z");
  // The end belongs to the expired side: at 12:00 sharp the alert is over, one microsecond earlier
  // it is not.
  EXPECT_TRUE(a.expiredAt(end));
  EXPECT_FALSE(a.expiredAt(end - 1us));
  EXPECT_EQ(a.remainingAt(end - 90s), 90s);
  // Remaining time is not clamped and turns negative after the end, unlike progress.
  EXPECT_EQ(a.remainingAt(end + 1s), -1s);
  // Progress is the share of the window still left, so it falls with time: 15 of 60 minutes give
  // 0.25. Before the issue time it is held at 1 and after the end at 0.
  EXPECT_DOUBLE_EQ(a.progressAt(end - 15min), 0.25);
  EXPECT_EQ(a.progressAt(at("2024-06-01T10:00:00Z")), 1.0);
  EXPECT_EQ(a.progressAt(end + 1h), 0.0);

  // ends wins over expires; an empty window gives no progress.
  const OvAlert b = OvAlert::fromProperties({{"issued_at", "2024-06-01T11:00:00Z"},
                                             {"expires", "2024-06-01T12:00:00Z"},
                                             {"ends", "2024-06-01T11:00:00Z"}});
  // By expires this alert would run until 12:00; its ends of 11:00 makes it over at 11:30.
  EXPECT_TRUE(b.expiredAt(at("2024-06-01T11:30:00Z")));
  // Issue and end coincide, so the window has no length to divide by. The result is 0, although
  // the time lies before the issue and would give 1 in a normal window.
  EXPECT_EQ(b.progressAt(at("2024-06-01T10:00:00Z")), 0.0);
}

TEST(AlertTest, Focus) {
  // An empty object is a valid focus: it is empty and carries a default box, in the order west,
  // south, east, north.
  const OvFocus missing = OvFocus::fromJson(json::object());
  EXPECT_TRUE(missing.isEmpty());
  EXPECT_EQ(missing.bbox, (std::array<double, 4>{-125, 24, -66, 50}));
  const OvFocus f = OvFocus::fromJson(json::parse(
      R"({"reason":"tornado","bbox":[-97,35,-96,36],"center_lat":35.5,"anchor_event":"x"})"));
  EXPECT_FALSE(f.isEmpty());
  EXPECT_EQ(f.bbox, (std::array<double, 4>{-97, 35, -96, 36}));
  // As with alerts, a missing field is fine and a wrong type throws. The box must also be
  // complete: two numbers, or a text among four entries, refuse the record.
  for (const char* text : {R"({"reason":5})", R"({"bbox":"x"})", R"({"bbox":[1,2,"3",4]})",
                           R"({"center_lat":"1"})", R"({"anchor_area":1})", R"({"bbox":[1,2]})"}) {
    EXPECT_THROW(OvFocus::fromJson(json::parse(text)), OvFormatError) << text;
  }
}

// The text has a headline, a sentence of prose, tagged blocks and closing lines, with CRLF line
// ends as in sent products. The checks show which part lands in which field.
TEST(CapProductTest, WorkedExample) {
  const QString text = QStringLiteral(
      "...SEVERE THUNDERSTORM WARNING REMAINS IN EFFECT UNTIL 645 PM CDT...\r\n"
      "At 612 PM CDT, a severe thunderstorm was located near Elm Creek, moving east at 35 "
      "mph.\r\n"
      "HAZARD...60 mph wind gusts and quarter size hail.\r\n"
      "SOURCE...Radar indicated.\r\n"
      "IMPACT...Hail damage to vehicles is expected.\r\n"
      "Locations impacted include...Elm Creek and Ridgeway.\r\n"
      "LAT...LON 3512 9740 3520 9720\r\n"
      "MAX HAIL SIZE...1.00 IN\r\n"
      "MAX WIND GUST...60 MPH\r\n"
      "$$");
  const OvAlert alert = OvAlert::fromProperties({{"description", text.toStdString()}});
  const CapProduct& p = alert.product();
  EXPECT_EQ(&p, &alert.product());  // parsed once
  // Carriage returns are gone from the raw text too, so readers of any field see plain line feeds.
  EXPECT_FALSE(p.raw.contains(QLatin1Char('\r')));
  EXPECT_EQ(p.hazard, "60 mph wind gusts and quarter size hail.");
  EXPECT_EQ(p.source, "Radar indicated.");
  EXPECT_EQ(p.impact, "Hail damage to vehicles is expected.");
  EXPECT_EQ(p.impactedLocations, "Elm Creek and Ridgeway.");
  // The headline between dots is left out, and the narrative stops before the first tag, HAZARD.
  EXPECT_EQ(p.narrative,
            "At 612 PM CDT, a severe thunderstorm was located near Elm Creek, moving east at 35 "
            "mph.");
  EXPECT_EQ(p.maxWindGust, "60 MPH");
  EXPECT_EQ(p.maxHailSize, "1.00 IN");
  // Taken from the prose, "moving east at 35 mph", and made into a phrase of its own.
  EXPECT_EQ(p.movement, "Moving east at 35 mph");
  EXPECT_EQ(p.officeName, std::nullopt);
  // Built from the two MAX lines with units in lower case. With hail present the wind part is just
  // "60 mph"; on its own it would read "60 mph gusts".
  EXPECT_EQ(p.threatTag(), "60 mph · 1.00 in hail");
}

TEST(CapProductTest, BlankAndTagEdgeCases) {
  // White space alone is the same as no text at all: both equal the shared empty product, and raw
  // does not keep the blanks.
  const auto blank = CapProduct::parse(QStringLiteral("  \r\n \n\t"));
  EXPECT_EQ(blank, CapProduct::empty());
  EXPECT_EQ(CapProduct::parse(std::nullopt), CapProduct::empty());
  EXPECT_EQ(blank->raw, "");
  EXPECT_EQ(blank->threatTag(), std::nullopt);

  struct Case {
    const char* text;
    std::optional<QString> tag;
  };
  // Hail counts when it is a plain number above zero, so "<.75", "0.00" and "1.2.3" give no tag. A
  // gust without its unit is not used either, and the tag falls back to the source line without
  // its full stop.
  for (const Case& c : std::vector<Case>{
           {"MAX HAIL SIZE...<.75 IN", std::nullopt},
           {"MAX HAIL SIZE...0.00 IN", std::nullopt},
           {"MAX HAIL SIZE...1.75 IN", QString("1.75 in hail")},
           {"MAX HAIL SIZE...1.2.3 IN", std::nullopt},
           {"MAX WIND GUST...70 MPH", QString("70 mph gusts")},
           {"SOURCE...Radar indicated.\nMAX WIND GUST...60", QString("Radar indicated")},
       }) {
    EXPECT_EQ(CapProduct::parse(QString::fromLatin1(c.text))->threatTag(), c.tag) << c.text;
  }
  // The direction keeps the case of the product, while the unit is lower-cased and the sentence's
  // full stop dropped.
  EXPECT_EQ(CapProduct::parse(QStringLiteral("STORMS MOVING NORTHEAST AT 25 KT."))->movement,
            "Moving NORTHEAST at 25 kt");
}

TEST(CapProductTest, RealProducts) {
  const auto svr = CapProduct::parse(product("SVRPSR_20200909_svr_warning_ibw_tags.txt"));
  EXPECT_EQ(svr->hazard, "60 mph wind gusts and penny size hail.");
  EXPECT_EQ(svr->source, "Radar indicated.");
  EXPECT_EQ(svr->maxWindGust, "70 MPH");
  EXPECT_EQ(svr->maxHailSize, "1.00 IN");
  // The HAZARD line of this product speaks of 60 mph and its MAX WIND GUST line of 70; the threat
  // tag follows the latter.
  EXPECT_EQ(svr->threatTag(), "70 mph · 1.00 in hail");
  EXPECT_EQ(svr->movement, "Moving east at 35 mph");
  EXPECT_EQ(svr->officeName, "Phoenix AZ");
  ASSERT_TRUE(svr->impactedLocations);
  EXPECT_TRUE(svr->impactedLocations->startsWith("Chandler, Gilbert, Sun Lakes, Queen Creek, San"));

  const auto tor = CapProduct::parse(product("TORDMX_20180719_tornado_warning.txt"));
  EXPECT_EQ(tor->hazard, "Tornado.");
  EXPECT_EQ(tor->source, "Radar indicated rotation.");
  ASSERT_TRUE(tor->impact);
  EXPECT_TRUE(tor->impact->startsWith(
      "Flying debris will be dangerous to those caught without shelter. Mobile homes"));
  EXPECT_EQ(tor->maxHailSize, std::nullopt);
  // No hail or wind figure reaches the tag here, so it is the source text, again without its full
  // stop.
  EXPECT_EQ(tor->threatTag(), "Radar indicated rotation");
  EXPECT_EQ(tor->movement, "Moving east at 25 mph");
  EXPECT_EQ(tor->officeName, "Des Moines IA");

  const auto emergency = CapProduct::parse(product("TORICT_20120415_tornado_emergency.txt"));
  // The optional is tested before it is dereferenced, so a missing block fails the check and does
  // not crash the run.
  EXPECT_TRUE(emergency->hazard && emergency->hazard->startsWith("DEADLY TORNADO"));
  EXPECT_TRUE(emergency->source && emergency->source->startsWith("RADAR CONFIRMED TORNADO"));

  // Legacy text without tags: every block is none and there is no threat tag.
  const auto legacy = CapProduct::parse(product("TORJAN_20050829_tornado_warning_legacy.txt"));
  EXPECT_FALSE(legacy->hazard || legacy->source || legacy->impact || legacy->maxWindGust ||
               legacy->maxHailSize || legacy->impactedLocations);
  EXPECT_EQ(legacy->threatTag(), std::nullopt);
  // The prose is still found when there are no tags to mark its end.
  EXPECT_TRUE(legacy->narrative);

  const auto statement = CapProduct::parse(product("SVSDMX_20140604_svs_can_con_segments.txt"));
  EXPECT_EQ(statement->officeName, "DES MOINES IA");
  EXPECT_EQ(statement->movement, "Moving EAST at 35 mph");

  const auto flood = CapProduct::parse(product("FFWGUM_20181024_flash_flood_warning_hvtec.txt"));
  EXPECT_EQ(flood->officeName, "Tiyan GU");
  EXPECT_FALSE(flood->hazard || flood->source);
  EXPECT_EQ(flood->threatTag(), std::nullopt);

  // A watch has none of the tagged blocks checked here, but its text is still kept in raw.
  const auto watch = CapProduct::parse(product("SEL9_20220501_svr_watch_169.txt"));
  EXPECT_FALSE(watch->raw.isEmpty());
  EXPECT_FALSE(watch->hazard);
}

// The recorded NWS alerts of one afternoon over Iowa, by sender and event: the first
// description of that pair.
std::optional<QString> recorded(const char* sender, const char* event) {
  // Keys read with at must exist, or the lookup throws and fails the test.
  const json doc = ovParseJson(
      readFixture(
          QStringLiteral("nws-api/alerts_active_area_IA_tornado_flood_templated_times.json"))
          .toStdString());
  for (const json& f : doc.at("features")) {
    const json& p = f.at("properties");
    if (p.value("senderName", "") == sender && p.value("event", "") == event)
      return QString::fromStdString(p.at("description").get<std::string>());
  }
  // A pair that is not in the recording is a failure, but the function still returns. The parser
  // takes no text as an empty product, so the caller's own checks run on that.
  ADD_FAILURE() << "no " << event << " from " << sender;
  return std::nullopt;
}

TEST(CapProductTest, OfficeIsANameOrNone) {
  struct Case {
    const char* text;
    std::optional<QString> office;
  };
  // The name ends at "has issued", "has extended" or "has cancelled", or at the line end; "in"
  // before it and a state after it are optional. When no place name follows the agency's, as in
  // the last three cases, the office must be none and not a piece of the sentence.
  for (const Case& c : std::vector<Case>{
           {"...The National Weather Service in Omaha/Valley NE has issued a\nFlood Warning",
            QString("Omaha/Valley NE")},
           {"The National Weather Service in Des Moines  has issued a\n", QString("Des Moines")},
           {"NATIONAL WEATHER SERVICE IN WICHITA HAS ISSUED A", QString("WICHITA")},
           {"The National Weather Service in Quad Cities IA IL has extended the",
            QString("Quad Cities IA IL")},
           {"National Weather Service La Crosse WI has cancelled the", QString("La Crosse WI")},
           {"National Weather Service Des Moines IA\n354 PM CDT", QString("Des Moines IA")},
           {"THE NATIONAL WEATHER SERVICE HAS ISSUED TORNADO WATCH 277 IN\nEFFECT", std::nullopt},
           {"National Weather Service - NCEP(WMC)", std::nullopt},
           {"the National Weather Service offices across the region", std::nullopt},
       }) {
    EXPECT_EQ(CapProduct::parse(QString::fromLatin1(c.text))->officeName, c.office) << c.text;
  }
}

TEST(CapProductTest, RecordedAlertsOfOneAfternoon) {
  const auto flood = CapProduct::parse(recorded("NWS Omaha/Valley NE", "Flood Warning"));
  EXPECT_EQ(flood->officeName, "Omaha/Valley NE");
  // Its opening line between dots is the headline; the narrative is the river list.
  ASSERT_TRUE(flood->narrative);
  EXPECT_TRUE(flood->narrative->startsWith("East Nishnabotna River At Red Oak"))
      << flood->narrative->toStdString();

  // No headline line: the dots of the tags are no headline, and the narrative is the
  // storm's description.
  const auto tornado = CapProduct::parse(recorded("NWS Omaha/Valley NE", "Tornado Warning"));
  EXPECT_EQ(tornado->narrative,
            "At 226 PM CDT, a severe thunderstorm capable of producing a tornado was located 7 "
            "miles south of Emerson, or 10 miles southwest of Red Oak, moving northeast at 40 "
            "mph.");
  EXPECT_EQ(tornado->hazard, "Tornado and half dollar size hail.");
  // IMPACT ends with its paragraph, before "This dangerous storm will be near...".
  EXPECT_EQ(tornado->impact,
            "Flying debris will be dangerous to those caught without shelter. Mobile homes will "
            "be damaged or destroyed. Damage to roofs, windows, and vehicles will occur. Tree "
            "damage is likely.");

  // A list under its tag, on the next line, is still the tag's block.
  const auto svr = CapProduct::parse(recorded("NWS Des Moines IA", "Severe Thunderstorm Warning"));
  // The sender says "Des Moines IA" but the office has no state, because it is read from the
  // description alone.
  EXPECT_EQ(svr->officeName, "Des Moines");
  ASSERT_TRUE(svr->impactedLocations);
  EXPECT_TRUE(svr->impactedLocations->startsWith("Carroll, Denison, Lake City"));
  // Checking the end as well as the start shows that the block runs to the last place in the list.
  EXPECT_TRUE(svr->impactedLocations->endsWith("Halbur, and Lidderdale."));

  for (const char* sender : {"NWS Des Moines IA", "NWS Omaha/Valley NE"}) {
    // The parser gets no sender, so a watch whose text does not name its office has none, even
    // though the sender is known here.
    const auto watch = CapProduct::parse(recorded(sender, "Tornado Watch"));
    EXPECT_EQ(watch->officeName, std::nullopt) << sender;
  }
}

}  // namespace
