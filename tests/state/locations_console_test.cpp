// The places console over the real store and alerts console: the filter, the drop, the
// two-step removal, the away and count lines and what each change tells the listeners.
#include <gtest/gtest.h>

#include "core/geo.h"
#include "support/settings_world.h"

using namespace std::chrono_literals;

namespace {

struct Places {
  SettingsWorld& w;
  ConditionsConsole conditions{&w.locations, [] { return std::vector<OvConditionsPlace>{}; },
                               w.clock};
  LocationsConsole console{&w.alerts, &conditions, &w.locations, w.clock};
  int notified = 0;
  explicit Places(SettingsWorld& world) : w(world) {
    console.addListener(&console, [this] { ++notified; });
  }
  ~Places() { console.dispose(); }
  QStringList names(const QList<SavedLocation>& list) const {
    QStringList out;
    for (const SavedLocation& p : list) out << p.name;
    return out;
  }
  QStringList order() const { return names(w.locations.places()); }
};

SavedLocation at(qint64 id, const char* name, LatLng position, const char* kind = "city") {
  SavedLocation p = worldPlace(id, name);
  p.position = position;
  p.kind = kind;
  return p;
}

}  // namespace

TEST(LocationsConsole, FilterIsTrimmedCaseBlindPlainText) {
  SettingsWorld w({at(1, "Denver", {39.74, -104.99}), at(2, "Boulder", {40.01, -105.27}),
                   at(3, "Ranch", {40.5, -104.5}, "poi")});
  Places c(w);
  struct Case {
    QString query;
    QStringList shown;
  };
  const Case cases[] = {
      {"   ", {"Denver", "Boulder", "Ranch"}},
      {" DEN ", {"Denver"}},
      {"city", {"Denver", "Boulder"}},
      {"somewhere", {"Denver", "Boulder", "Ranch"}},  // the display name counts
      {".*", {}},
      {"(", {}},
      {QString(1000, u'x'), {}},
      {QString::fromUtf8("\u202Eden"), {}},
  };
  for (const Case& k : cases) {
    const int before = c.notified;
    c.console.setQuery(k.query);
    EXPECT_EQ(c.names(c.console.visible()), k.shown) << k.query.toStdString();
    EXPECT_EQ(c.notified, before + 1);
  }
  c.console.setQuery(" DEN ");
  EXPECT_EQ(c.console.query(), " DEN ");  // kept as typed
}

TEST(LocationsConsole, DroppingACardMovesItToTheTargetsPlace) {
  SettingsWorld w({worldPlace(1, "First"), worldPlace(2, "Second")});
  Places c(w);
  c.console.startDrag(2);
  EXPECT_EQ(c.console.draggingId(), 2);
  c.console.dropOn(1);
  EXPECT_EQ(c.order(), (QStringList{"Second", "First"}));
  EXPECT_FALSE(c.console.draggingId());
  c.console.startDrag(2);
  c.console.dropOn(1);
  EXPECT_EQ(c.order(), (QStringList{"First", "Second"}));
  c.console.startDrag(1);
  const int before = c.notified;
  c.console.dropOn(1);
  EXPECT_EQ(c.order(), (QStringList{"First", "Second"}));
  EXPECT_EQ(c.notified, before + 1);
  c.console.dropOn(2);  // nothing dragged
  EXPECT_EQ(c.order(), (QStringList{"First", "Second"}));
  EXPECT_EQ(c.notified, before + 2);
}

TEST(LocationsConsole, RemovalTakesTwoStepsForOnePlaceWithin3200Milliseconds) {
  SettingsWorld w({worldPlace(1, "A"), worldPlace(2, "B"), worldPlace(3, "C")});
  Places c(w);
  // Once, then the arm runs out.
  EXPECT_FALSE(c.console.remove(1));
  EXPECT_TRUE(c.console.removeArmedFor(1));
  int before = c.notified;
  w.clock.advance(3199ms);
  EXPECT_TRUE(c.console.removeArmed());
  w.clock.advance(1ms);
  EXPECT_FALSE(c.console.removeArmed());
  EXPECT_EQ(c.notified, before + 1);
  EXPECT_EQ(c.order().size(), 3);
  // Twice: gone.
  EXPECT_FALSE(c.console.remove(1));
  EXPECT_TRUE(c.console.remove(1));
  EXPECT_EQ(c.order(), (QStringList{"B", "C"}));
  EXPECT_FALSE(c.console.removeArmed());
  // Armed for B: opening C disarms; removing C arms for C and keeps B.
  EXPECT_FALSE(c.console.remove(2));
  c.console.open(3);
  EXPECT_FALSE(c.console.removeArmed());
  EXPECT_FALSE(c.console.remove(2));
  EXPECT_FALSE(c.console.remove(3));
  EXPECT_TRUE(c.console.removeArmedFor(3));
  EXPECT_FALSE(c.console.removeArmedFor(2));
  EXPECT_EQ(c.order(), (QStringList{"B", "C"}));
  // Removing the selected place clears the selection; the last one ends edit mode.
  EXPECT_TRUE(c.console.remove(3));
  EXPECT_FALSE(c.console.selectedId());
  c.console.toggleEditing();
  EXPECT_TRUE(c.console.editing());
  c.console.remove(2);
  c.console.remove(2);
  EXPECT_TRUE(w.locations.isEmpty());
  EXPECT_FALSE(c.console.editing());
  EXPECT_EQ(w.clock.activeTimerCount(), 0);
}

TEST(LocationsConsole, SelectionFallsBackToThePrimaryAndFollowsTheStore) {
  SettingsWorld w({worldPlace(1, "A"), worldPlace(2, "B")});
  Places c(w);
  EXPECT_FALSE(c.console.selected());
  EXPECT_EQ(c.console.selectedOrPrimary()->id, 1);
  c.console.open(99);
  EXPECT_FALSE(c.console.selected());
  EXPECT_EQ(c.console.selectedOrPrimary()->id, 1);
  c.console.open(2);
  EXPECT_EQ(c.console.selected()->name, "B");
  ovRunTask(w.locations.remove(2));  // by another road
  EXPECT_FALSE(c.console.selectedId());
  c.console.open(1);
  c.console.close();
  EXPECT_FALSE(c.console.selectedId());
  ovRunTask(c.console.setRadius(1, 25));
  EXPECT_EQ(w.locations.places()[0].alertRadiusMi, 25);
}

TEST(LocationsConsole, AwayAndCountLines) {
  const LatLng home{39.4, -95.0};
  // 12.44 statute miles north-north-east of home (another alert latitude), and 0.04 miles.
  const LatLng nne = *geodesy::destination(home, 12.44 / kMilesPerMetre, 22.5);
  const LatLng near = *geodesy::destination(home, 0.04 / kMilesPerMetre, 200);
  SettingsWorld w({at(1, "Home", home), at(2, "Near", near), at(3, "Far", nne)});
  Places c(w);
  const QList<SavedLocation> places = w.locations.places();
  EXPECT_EQ(c.console.awayLine(places[0]), "at home");
  EXPECT_EQ(c.console.awayLine(places[1]), "at home");
  EXPECT_EQ(c.console.awayLine(places[2]), "12.4 mi NNE");

  ASSERT_EQ(qRound(nne.latitude), 40);
  w.answer(40, nlohmann::json::array({worldAlert(w.clock.now(), 5, "Flood Watch", "FA", "A")}));
  w.refresh();
  EXPECT_EQ(c.console.countLine(), "3 saved \u00b7 1 with active alerts");

  SettingsWorld empty;
  Places none(empty);
  EXPECT_EQ(none.console.countLine(), "0 saved \u00b7 0 with active alerts");
  EXPECT_EQ(none.console.awayLine(worldPlace(4, "X")), "at home");
}

// The count line counts places without alerts only once an answer covers every saved place:
// checking before one comes, not reached once a refresh failed; a later failure keeps the
// last answer's count and says it is not updating, until a good refresh.
TEST(LocationsConsole, TheCountLineWaitsForAnAnswerForEveryPlace) {
  SettingsWorld w({worldPlace(1, "One"), worldPlace(2, "Two")});
  Places c(w);
  EXPECT_EQ(c.console.countLine(), "2 saved \u00b7 checking alerts");
  w.backend.fail(2);
  w.refresh();
  EXPECT_EQ(c.console.countLine(), "2 saved \u00b7 alerts not reached");
  w.answer(2, nlohmann::json::array());
  w.refresh();
  EXPECT_EQ(c.console.countLine(), "2 saved \u00b7 0 with active alerts");
  w.backend.fail(1);
  w.refresh();
  EXPECT_EQ(c.console.countLine(), "2 saved \u00b7 0 with active alerts \u00b7 not updating");
  w.answer(1, nlohmann::json::array());
  w.refresh();
  EXPECT_EQ(c.console.countLine(), "2 saved \u00b7 0 with active alerts");
}

// No place at start: nothing to wait for. A place added later whose first refresh fails.
TEST(LocationsConsole, APlaceAddedLaterIsNotReachedUntilItsFirstAnswer) {
  SettingsWorld w({}, /*signedIn=*/false);
  Places c(w);
  w.refresh();
  EXPECT_EQ(c.console.countLine(), "0 saved \u00b7 0 with active alerts");
  w.backend.fail(3);
  ASSERT_EQ(ovRunTask(w.locations.add(worldPlace(3, "Three"))).outcome, OvAddOutcome::added);
  w.refresh();
  EXPECT_EQ(c.console.countLine(), "1 saved \u00b7 alerts not reached");
}
