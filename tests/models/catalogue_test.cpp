// The alert type and hazard catalogues and their lookups.
#include <gtest/gtest.h>

#include <QSet>
#include <set>

#include "models/alert_catalogue.h"

namespace {

// Takes the codes first and the event name last, while OvAlertFacts is filled with the event
// first; keep the reordering here, or every case below would silently swap its strings.
OvAlertFacts a(const char* phenomena, const char* significance, const char* event) {
  return {QString::fromUtf8(event), QString::fromUtf8(phenomena), QString::fromUtf8(significance)};
}

// Turns the null that ovTypeFor gives for an alert without a type into "none", so the table can
// compare plain strings.
std::string typeOf(const OvAlertFacts& alert) {
  const OvAlertType* t = ovTypeFor(alert);
  return t ? t->key : "none";
}

TEST(Catalogue, CountsAndUniqueness) {
  EXPECT_EQ(ovAlertTypes().size(), 12u);
  EXPECT_EQ(ovHazardGroups().size(), 12u);
  EXPECT_EQ(ovHazards().size(), 73u);
  EXPECT_EQ(ovHazardKeys().size(), 73);
  // begin and end come from two separate calls, so ovHazardKeys must hand out a reference to one
  // lasting list.
  EXPECT_EQ(QSet<QString>(ovHazardKeys().begin(), ovHazardKeys().end()).size(), 73);
  std::set<std::string> codes;
  int codeCount = 0;
  for (const OvHazard* h : ovHazards())
    for (const char* c : h->codes) {
      codes.insert(c);
      ++codeCount;
    }
  // The plain count and the set size must both be 67: a code listed under two hazards would raise
  // the first but not the second.
  EXPECT_EQ(codeCount, 67);
  EXPECT_EQ(codes.size(), 67u);
  int local = 0;
  for (const auto& t : ovAlertTypes()) local += t.isLocal();
  EXPECT_EQ(local, 2);
  // With a count of two, these positions are the only local types; reordering the list breaks
  // this.
  EXPECT_TRUE(ovAlertTypes()[4].isLocal());
  EXPECT_TRUE(ovAlertTypes()[5].isLocal());
  const auto& cats = ovHazardCategories();
  ASSERT_EQ(cats.size(), 4u);
  EXPECT_TRUE(cats[0].single);
  EXPECT_FALSE(cats[3].single);
  int total = 0;
  for (const auto& c : cats) total += c.keys.size();
  EXPECT_EQ(total, 73);
  EXPECT_EQ(cats[1].keys.first(), "blizzard");
}

TEST(Catalogue, LookupTable) {
  struct Case {
    OvAlertFacts alert;
    std::string type;
    std::string hazard;
    AlertKind kind;
  };
  // Codes outrank the event name: "SV" with "Tornado Watch" gives severe. They match in either
  // case, as "to" shows. Without codes the name decides, and the two routes can differ: extreme
  // cold is type heat by code "XC", but "Wind Chill Warning" is type wind, both with hazard
  // extreme-cold. Type and hazard are looked up separately, so one may be found without the other.
  const std::vector<Case> cases{
      {a("to", "W", "Tornado Warning"), "tornado", "tornado", AlertKind::warning},
      {a("SV", "A", "Tornado Watch"), "severe", "severe-thunderstorm", AlertKind::watch},
      {a("XC", "W", "Extreme Cold Warning"), "heat", "extreme-cold", AlertKind::warning},
      {a("", "", "Special Weather Statement"), "special", "special-weather-statement",
       AlertKind::statement},
      {a("", "", "Beach Hazards Statement"), "none", "beach-hazards", AlertKind::statement},
      {a("", "", "Air Quality Alert"), "none", "air-quality", AlertKind::statement},
      {a("", "", "   "), "none", "other", AlertKind::statement},
      {a("", "y", "Dense Fog Advisory"), "none", "dense-fog", AlertKind::advisory},
      {a("", "", "Winter Storm Watch"), "winter", "winter-storm", AlertKind::watch},
      {a("", "", "Tornado Emergency"), "tornado", "other", AlertKind::statement},
      {a("BW", "Y", "Brisk Wind Advisory"), "wind", "brisk-wind", AlertKind::advisory},
      {a("", "", "Wind Chill Warning"), "wind", "extreme-cold", AlertKind::warning},
      {a("", "", "Hurricane Force Wind Warning"), "tropical", "hurricane-force-wind",
       AlertKind::warning},
      {a("", "", "Coastal Flood Advisory"), "flood", "coastal-flood", AlertKind::advisory},
      {a("", "", "911 Telephone Outage"), "none", "telephone-outage", AlertKind::statement},
      {a("", "", "Hazardous Seas Warning"), "none", "hazardous-seas", AlertKind::warning},
      {a("QQ", "S", "Something"), "none", "other", AlertKind::statement},
  };
  for (const auto& c : cases) {
    const std::string what = c.alert.event.toStdString();
    EXPECT_EQ(typeOf(c.alert), c.type) << what;
    EXPECT_EQ(ovHazardKeyOf(c.alert).toStdString(), c.hazard) << what;
    EXPECT_EQ(ovKindOf(c.alert), c.kind) << what;
  }
  EXPECT_EQ(a("", "y", "").kind(), AlertKind::statement);  // the strict rule
}

TEST(Catalogue, KnownHazardsKeepOrderAndDropStrangers) {
  // The second "tornado" and the unknown "nope" go, and the rest keep the order given.
  EXPECT_EQ(ovKnownHazards({"tornado", "nope", "tornado", "gale"}),
            (QStringList{"tornado", "gale"}));
}

}  // namespace
