// The places screen offscreen over the recorded world (weather, alerts and basemap tiles
// from the fixture backend) with the real consoles and the fake clock: both layouts and
// their geometry, the filter, the drop, the two-step removal, edit mode, the empty states
// and the detail's texts; grabs saved as PNG in the build folder.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "data/settings.h"
#include "fixture_server.h"
#include "mapkit/map_view.h"
#include "screens/places/location_card.h"
#include "screens/places/location_detail.h"
#include "screens/places/locations_screen.h"
#include "state/alerts_console.h"
#include "state/conditions_console.h"
#include "state/locations_console.h"
#include "state/radar_console.h"
#include "state/settings_console.h"
#include "support/fake_clock.h"
#include "support/keyboard_focus.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "support/saved_places.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/theme.h"
#include "widgets/add_place_button.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/place_ring.h"
#include "widgets/rail.h"

using namespace std::chrono_literals;

namespace {

// Several rounds, as handling one event can post the next. It covers work already queued; saves,
// requests and animations need a real wait.
void settle() {
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

// Brings a nested widget's rectangle into an ancestor's coordinates, so that widgets with
// different parents can be compared. `ancestor` must be a real ancestor of `w`, as mapTo()
// requires.
QRect in(const QWidget* w, const QWidget* ancestor) {
  return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// Presses at the centre, so a child widget lying there does not receive the event; it goes to `w`
// itself.
void click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  settle();
}

// Saved without the primary flag and without a radius of its own, so it shows what the defaults
// give.
SavedLocation moore() {
  SavedLocation p;
  p.id = 4542367;
  p.name = QStringLiteral("Moore");
  p.displayName = QStringLiteral("Moore, Oklahoma");
  p.position = LatLng{35.34, -97.49};
  p.state = QStringLiteral("OK");
  return p;
}

// Carries its own 15-mile radius, which sets its card and detail apart from the places left at 8
// miles.
SavedLocation oklahomaCity() {
  SavedLocation p;
  p.id = 4544349;
  p.name = QStringLiteral("Oklahoma City");
  p.displayName = QStringLiteral("Oklahoma City, Oklahoma");
  p.position = LatLng{35.47, -97.52};
  p.state = QStringLiteral("OK");
  p.alertRadiusMi = 15;
  return p;
}

QStringList names(const QList<SavedLocation>& list) {
  QStringList out;
  for (const SavedLocation& p : list) out << p.name;
  return out;
}

// A test plants places, calls show() and reads the layout of the current width. The consoles are
// built by make(), which show() calls when the test has not, so a test that needs another start
// can call it first with its own server answers in place.
class PlacesScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));  // the grabs show what the program shows
    // The server has to listen and hold the recorded answers before the endpoints are pointed at
    // it; the consoles made later send their requests there.
    ASSERT_TRUE(server.listen());
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    radar.go(OvDestination::locations);
  }
  void TearDown() override {
    // The screen uses the consoles through raw pointers, so it goes first. Then the consoles are
    // disposed from the outside in: the places console was given the alerts and conditions ones,
    // and so must stop before them. The checks cover a test that failed before make().
    nav.reset();
    if (places) places->dispose();
    if (preferences) preferences->dispose();
    if (conditions) conditions->dispose();
    if (alerts) alerts->dispose();
    radar.dispose();
    // The endpoints are shared by the whole process, so they are put back; otherwise a later test
    // would inherit the address of a server that is gone.
    OvEndpoints::setCurrent(OvEndpoints());
  }

  // Replaces the saved list in the preference file and loads it, together with the settings kept
  // in the same file. It can be called again in one test to swap the list.
  void plant(const std::vector<SavedLocation>& list) {
    ASSERT_TRUE(ovPlantPlaces(prefs, list));
    QCoro::waitFor(store.load());
    QCoro::waitFor(settings.load());
  }
  // Builds the consoles in the order they need each other. With `refresh` the first alerts request
  // has been answered before any screen exists; without it the screen starts in the state of not
  // having asked yet.
  void make(bool refresh = true) {
    alerts = std::make_unique<AlertsConsole>(
        nullptr, &store,
        [this] {
          std::vector<OvAlertPlace> out;
          // The list is read from the store on every call and not copied once, so a place added
          // later is part of the next refresh.
          for (const SavedLocation& l : store.places())
            out.push_back({l.id, l.position, l.chipLabel(), l.displayName});
          return out;
        },
        [this] { return store.loaded(); }, [this] { return store.load(); }, clock);
    conditions = std::make_unique<ConditionsConsole>(
        &store,
        [this] {
          std::vector<OvConditionsPlace> out;
          for (const SavedLocation& l : store.places()) out.push_back({l.id, l.position});
          return out;
        },
        clock);
    places = std::make_unique<LocationsConsole>(alerts.get(), conditions.get(), &store, clock);
    preferences =
        std::make_unique<SettingsConsole>(alerts.get(), nullptr, nullptr, &store, &settings, clock);
    // Run after all the consoles exist, so each of them can follow its outcome.
    if (refresh) ovRunTask(alerts->refresh());
  }
  // Builds a new screen over the same consoles: a second call in one test replaces the navigator
  // and the screen while the consoles keep their state.
  LocationsScreen* show(int width, int height = 860) {
    if (!places) make();
    // The callback only writes down the place's id, so a test can see which place was sent to the
    // map and how often.
    screen = new LocationsScreen(
        places.get(), &radar, preferences.get(),
        [this](const SavedLocation& p) { shownOnMap << p.id; }, 2);
    // Takes over the screen, so `screen` is valid no longer than `nav`.
    nav = std::make_unique<OvNavigator>(screen, clock);
    nav->resize(width, height);
    nav->show();
    settle();
    return screen;
  }
  void resize(int width, int height = 860) {
    nav->resize(width, height);
    settle();
  }
  // The weather comes from the server in real time, so the console is polled. The settling
  // afterwards lets the widgets catch up with it.
  void waitConditions(qint64 id) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return places->conditionsFor(id).has_value(); }, 10000));
    settle();
  }
  // The results of both waits are dropped on purpose: a map without tiles spoils a picture but
  // fails no test here. The caller checks the requests itself where they matter.
  void waitTiles(LocationMapPreview* preview) {
    (void)QTest::qWaitFor([&] { return preview->layerKeys().contains(QStringLiteral("basemap")); },
                          5000);
    (void)QTest::qWaitFor([&] { return tilesAsked() > 0; }, 5000);
    QTest::qWait(300);  // the tiles' fade
    settle();
  }
  qsizetype tilesAsked(const QString& prefix = QStringLiteral("/orvanta-basemap/")) const {
    qsizetype n = 0;
    // The comparison counts as 1 or 0, so this adds up the requests whose path starts with the
    // prefix.
    for (const FixtureRequest& r : server.requests()) n += r.path.startsWith(prefix);
    return n;
  }
  // Nothing compares the saved pictures, and a failed save goes unnoticed by the test.
  void grab(const QString& name) {
    settle();
    nav->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(name));
  }

  FixtureServer server;
  // The recorded world's times follow the wall clock.
  OvFakeClock clock{OvClock::system().now()};
  // The preferences, the store and the settings are chained by pointers to this directory's file.
  // Members are built in the order written and destroyed in reverse, so each must stay below what
  // it points to.
  QTemporaryDir dir;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  SavedLocations store{nullptr, &prefs};
  OvSettings settings{&prefs};
  RadarConsole radar{clock};
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<ConditionsConsole> conditions;
  std::unique_ptr<LocationsConsole> places;
  std::unique_ptr<SettingsConsole> preferences;
  std::unique_ptr<OvNavigator> nav;
  LocationsScreen* screen = nullptr;  // the navigator's
  // Filled by the show-on-map callback, one id per click.
  QList<qint64> shownOnMap;
};

}  // namespace

// Checks the wide layout's geometry, its texts and the map's requests on one screen, with the
// primary place shown because nothing was selected.
TEST_F(PlacesScreenTest, WideLayoutListsCardsAndShowsThePrimaryPlace) {
  plant({ovNormanPlace(), moore(), oklahomaCity()});
  show(1280);
  EXPECT_TRUE(screen->started());
  EXPECT_TRUE(conditions->isRunning());
  waitConditions(ovNormanPlace().id);
  LocationsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(screen->scaffold()->rail()->isVisible());
  EXPECT_EQ(d->toolbar()->height(), LocationsDesktopLayout::kToolbarHeight);
  EXPECT_EQ(d->pane()->width(), LocationsDesktopLayout::kPaneWidth);
  // right() is the last pixel inside, so 1279 in a window 1280 wide means the pane touches the
  // edge.
  EXPECT_EQ(in(d->pane(), nav.get()).right(), 1279);
  EXPECT_EQ(d->searchField()->width(), _SearchField::kWidth);
  // Signed out, the store is full: the button says so and still opens the dialog.
  EXPECT_EQ(d->addButton()->label().toStdString(), "List full");
  EXPECT_EQ(d->addButton()->toolTip(),
            "1 place is your limit while signed out. Sign in to watch up to 12.");
  ASSERT_EQ(d->cards().size(), 3);
  // With no selection the primary place's card is drawn selected and its detail shown.
  EXPECT_TRUE(d->cards()[0]->card()->isSelected());
  EXPECT_FALSE(d->cards()[1]->card()->isSelected());
  ASSERT_NE(d->detail(), nullptr);
  EXPECT_EQ(d->detail()->nameText().toStdString(), "Norman");
  EXPECT_EQ(d->detail()->primaryText().toStdString(), "Primary");
  EXPECT_EQ(d->detail()->preview()->height(), LocationsDesktopLayout::kMapHeight);
  // One pixel further in than the pane, which leaves the pane's left edge uncovered by the map.
  EXPECT_EQ(in(d->detail()->preview(), nav.get()).left(), in(d->pane(), nav.get()).left() + 1);
  // 8 × 1.609 = 12.87, shown with one decimal.
  EXPECT_EQ(d->detail()->radiusText().toStdString(), "8 mi \u00b7 12.9 km");
  EXPECT_EQ(d->detail()->selectedRadius(), 8);
  EXPECT_EQ(d->detail()->coordinatesText().toStdString(), "35.2200, -97.4400");
  EXPECT_EQ(d->detail()->kindText().toStdString(), "City");
  // The card gives the coordinates with three decimals, while the detail above gives four.
  EXPECT_EQ(d->cards()[0]->card()->secondLine().toStdString(),
            "Norman, Oklahoma \u00b7 at home \u00b7 35.220, -97.440");
  EXPECT_TRUE(d->cards()[0]->card()->starShown());
  EXPECT_FALSE(d->cards()[1]->card()->starShown());
  EXPECT_TRUE(d->cards()[2]->card()->alertLine().endsWith(QStringLiteral(" \u00b7 15 mi")));
  // Conditions of the recorded weather on the card and in the detail.
  ASSERT_NE(d->cards()[0]->card()->conditions(), nullptr);
  EXPECT_FALSE(d->cards()[0]->card()->conditions()->temperatureText().isEmpty());
  EXPECT_FALSE(d->detail()->temperatureText().isEmpty());
  // The preview asks for basemap tiles around Norman at its zoom.
  waitTiles(d->detail()->preview());
  const double z = d->detail()->preview()->zoom();
  // The expected zoom is worked out by the same function the test names, from the latitude and the
  // 8-mile radius, so a place with a larger radius needs a wider view.
  EXPECT_NEAR(z, _zoomFor(168, 35.22, 8), 1e-9);
  // Tiles exist at whole zooms while the view's zoom is fractional, so the path holds the part
  // before the point: a zoom of 9.7 asks for tiles under 9.
  EXPECT_GT(tilesAsked(QStringLiteral("/orvanta-basemap/%1/").arg(int(std::floor(z)))), 0);
  // The order is part of the check as well as the names.
  EXPECT_EQ(d->detail()->preview()->layerKeys(), (QStringList{"basemap", "disc", "ring", "place"}));
  grab(QStringLiteral("places-wide-1280x860"));

  // "Show on map" runs the callback with the place.
  click(d->detail()->showOnMapButton());
  // Comparing the whole list also proves that one click made one call.
  EXPECT_EQ(shownOnMap, (QList<qint64>{ovNormanPlace().id}));
}

// The header and a card say a place has no alerts only once an answer for it says so, and
// only while it is renewed: checking before one comes, not reached once a refresh failed
// (with Home's glyphs for those states), the last set's texts after a later failure, until
// the next good refresh. The card keeps its quiet face.
TEST_F(PlacesScreenTest, ACardClaimsNoAlertsOnlyOnceTheyAreAnswered) {
  plant({ovNormanPlace()});
  const auto down = FixtureResponse::json(R"({"detail":"down"})", 503);
  const auto none = FixtureResponse::json("[]");
  // Four answers for the four refreshes of the loop, used in turn: failure, empty list, failure,
  // empty list. The first of the five states needs none, as it is read before any request.
  server.setSequence("GET", QStringLiteral("/alerts/at"), {down, none, down, none});
  make(/*refresh=*/false);
  show(1280);
  LocationsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  LocationCard* card = d->cards()[0]->card();
  // Taken while nothing has been answered, then compared in every state: an alerts failure may
  // change the card's words and glyph but not its colours.
  const QColor quietFill = card->fillColor(), quietStripe = card->stripeColor();
  // One row per state, in the order the server's answers produce them. The rows cannot be
  // reordered on their own. Both failures share a glyph and an ink, and differ in their words by
  // whether an earlier answer exists to fall back on.
  const struct {
    const char* state;
    const char* count;
    const char* line;
    char32_t glyph;
    QColor ink;
  } states[] = {
      {"checking", "1 saved \u00b7 checking alerts", "Checking alerts \u00b7 8 mi", 57492,
       OvColors::neutral500()},
      {"failed", "1 saved \u00b7 alerts not reached", "Alerts not reached \u00b7 8 mi", 58592,
       OvSignificance::watchInk()},
      {"answered, none", "1 saved \u00b7 0 with active alerts", "No active alerts \u00b7 8 mi",
       57732, OvColors::neutral500()},
      {"failed after an answer", "1 saved \u00b7 0 with active alerts \u00b7 not updating",
       "None in the last set \u00b7 not updating \u00b7 8 mi", 58592, OvSignificance::watchInk()},
      {"answered again", "1 saved \u00b7 0 with active alerts", "No active alerts \u00b7 8 mi",
       57732, OvColors::neutral500()},
  };
  bool first = true;
  for (const auto& st : states) {
    SCOPED_TRACE(st.state);
    // Skipped in the first round, which checks the state before any answer.
    if (!first) ovRunTask(alerts->refresh());
    first = false;
    settle();
    EXPECT_EQ(d->countText(), QString::fromUtf8(st.count));
    EXPECT_EQ(card->alertLine(), QString::fromUtf8(st.line));
    EXPECT_EQ(card->alertGlyph()->text(), Ph::glyph(st.glyph));
    EXPECT_EQ(card->alertGlyph()->palette().color(QPalette::WindowText), st.ink);
    EXPECT_EQ(card->fillColor(), quietFill);
    EXPECT_EQ(card->stripeColor(), quietStripe);
  }
}

// At Red Oak, under the world's alerts: while the alerts are not renewed the count line, the
// card and the detail say the alerts are the last set, in both layouts; a place added
// meanwhile and never answered keeps its own "not reached". A good refresh takes the words
// away. At 420 the count line wraps rather than being cut.
TEST_F(PlacesScreenTest, AlertsOfTheLastSetSaySoOnTheCountCardsAndDetail) {
  plant({ovRedOakPlace()});
  bool down = false;
  // The responder is asked first; returning nothing lets the recorded answer through. `down` is
  // captured by reference, so a step switches the failure on and off by setting it, and other
  // paths are never affected.
  server.setResponder([&](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (r.path != QLatin1String("/alerts/at") || !down) return std::nullopt;
    return FixtureResponse::json(R"({"detail":"down"})", 503);
  });
  show(1280);
  // Needed before the next line, since front() on an empty list is undefined.
  ASSERT_FALSE(alerts->alertsFor(ovRedOakPlace().id).empty());
  const QString top = alerts->alertsFor(ovRedOakPlace().id).front().alert.event;
  const qsizetype inEffect = qsizetype(alerts->alertsFor(ovRedOakPlace().id).size());
  const QString lastSet = QStringLiteral("Alerts not updating; these are the last set.");
  // The steps build on each other: each starts from the state the one before left behind, in the
  // store, the consoles and `down`.
  const struct {
    const char* what;
    std::function<void()> act;
    const char* count;
    QString redOak;  // its card's alert line
    QString norman;  // none while not saved
    bool note;       // the detail's note over its alerts
  } steps[] = {
      {"answered", [] {}, "1 saved \u00b7 1 with active alerts", top + " \u00b7 8 mi", {}, false},
      {"a failed refresh",
       [&] {
         down = true;
         ovRunTask(alerts->refresh());
       },
       "1 saved \u00b7 1 with active alerts \u00b7 not updating",
       top + " \u00b7 not updating \u00b7 8 mi",
       {},
       true},
      {"a place added meanwhile, never answered",
       [&] {
         // Norman joins the list while requests still fail, so it has never had an answer, whereas
         // Red Oak keeps its last one. That difference is why the two cards then read differently
         // and the count cannot give a number.
         ASSERT_TRUE(ovPlantPlaces(prefs, {ovRedOakPlace(), ovNormanPlace()}));
         QCoro::waitFor(store.load());
         ovRunTask(alerts->refresh());
       },
       "2 saved \u00b7 alerts not reached \u00b7 not updating",
       top + " \u00b7 not updating \u00b7 8 mi", "Alerts not reached \u00b7 8 mi", true},
      {"a good refresh",
       [&] {
         down = false;
         ovRunTask(alerts->refresh());
       },
       "2 saved \u00b7 1 with active alerts", top + " \u00b7 8 mi", "No active alerts \u00b7 8 mi",
       false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // Every step after the first comes here from the phone layout the previous round ended in, so
    // the layout is fetched again below.
    resize(1280);
    LocationsDesktopLayout* d = screen->desktop();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->countText(), QString::fromUtf8(step.count));
    EXPECT_EQ(d->cards()[0]->card()->alertLine(), step.redOak);
    if (!step.norman.isEmpty()) {
      ASSERT_EQ(d->cards().size(), 2);
      EXPECT_EQ(d->cards()[1]->card()->alertLine(), step.norman);
    }
    // The detail of Red Oak, the primary place: the note first, then every alert in effect.
    ASSERT_NE(d->detail(), nullptr);
    const QStringList texts = d->detail()->alertTexts();
    // The note takes one extra entry ahead of the alerts: with 3 alerts in effect, 4 texts while
    // not updating and 3 otherwise.
    EXPECT_EQ(texts.size(), inEffect + (step.note ? 1 : 0));
    // value() gives an empty string when the list is too short, so this fails cleanly where an
    // index would crash. It checks both that the note stands first when due and that it is absent
    // when not.
    EXPECT_EQ(texts.value(0) == lastSet, step.note);
    EXPECT_EQ(texts.value(step.note ? 1 : 0), top + " in effect");
    if (step.note) grab(QStringLiteral("places-not-updating"));

    resize(420);
    LocationsPhoneLayout* p = screen->phone();
    ASSERT_NE(p, nullptr);
    const QLabel* count = p->countLine();
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QString::fromUtf8(step.count));
    EXPECT_GE(count->height(), count->heightForWidth(count->width())) << "wrapped, not cut";
    // The height check alone would also pass for a label squeezed into a thin column, so a
    // sensible width is asked for too.
    EXPECT_GT(count->width(), 100);
    EXPECT_EQ(p->cards()[0]->alertLine(), step.redOak);
    // Each card's alert line whole: wrapped where it does not fit, never cut.
    for (const LocationCard* card : p->cards()) {
      for (const QLabel* label : card->findChildren<QLabel*>()) {
        // A card holds several labels; the one with the alert line is found by its accessible
        // name.
        if (label->accessibleName() == card->alertLine()) {
          EXPECT_GE(label->height(), label->heightForWidth(label->width()))
              << card->alertLine().toStdString();
        }
      }
    }
    if (step.note) grab(QStringLiteral("places-not-updating-420"));
  }
}

// The primary place is the store's: the first flagged, else the first. One place saved
// without the flag is the primary one, so its detail offers no "Make primary".
TEST_F(PlacesScreenTest, ThePrimaryPlaceIsTheStoresFirstFlaggedElseFirst) {
  SavedLocation flaggedCity = oklahomaCity();
  // A flag on the second place must win over the first place's position.
  flaggedCity.primary = true;
  const struct {
    const char* name;
    std::vector<SavedLocation> saved;
    std::vector<bool> primary;  // per card, in order
  } cases[] = {
      {"one place, no flag", {moore()}, {true}},
      {"two places, no flag", {moore(), oklahomaCity()}, {true, false}},
      {"the second flagged", {moore(), flaggedCity}, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's screen before the saved list is replaced under it. The consoles
    // stay and are used by the next show().
    nav.reset();
    plant(c.saved);
    show(1280);
    LocationsDesktopLayout* d = screen->desktop();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->cards().size(), c.primary.size());
    for (std::size_t i = 0; i < c.primary.size(); ++i) {
      // The detail shows one place at a time, so each card is opened before its primary text is
      // read.
      click(d->cards()[int(i)]->card());
      EXPECT_EQ(d->detail()->primaryText().toStdString(),
                c.primary[i] ? "Primary" : "Make primary");
      EXPECT_EQ(d->cards()[int(i)]->card()->starShown(), c.primary[i]);
    }
  }
}

// The detail widget is kept across openings while its map is replaced for a new place and kept for
// a new radius. The pointers held from the start are compared to tell these cases apart.
TEST_F(PlacesScreenTest, OpeningRadiusAndRemovalSyncInPlace) {
  plant({ovNormanPlace(), moore(), oklahomaCity()});
  show(1280);
  LocationsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  LocationDetail* detail = d->detail();
  LocationMapPreview* preview = detail->preview();
  // Opening Moore: the same detail shows it with a fresh map.
  click(d->cards()[1]->card());
  ASSERT_EQ(d->detail(), detail);
  EXPECT_EQ(detail->nameText().toStdString(), "Moore");
  EXPECT_EQ(detail->primaryText().toStdString(), "Make primary");
  EXPECT_NE(detail->preview(), preview);
  preview = detail->preview();
  EXPECT_TRUE(d->cards()[1]->card()->isSelected());
  EXPECT_FALSE(d->cards()[0]->card()->isSelected());

  // Radius 15: the store takes it; the same map re-frames.
  click(detail->radiusButtons()[1]);
  // The radius travels through the store and back to the buttons, so the change is polled for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return detail->selectedRadius() == 15; }, 5000));
  // 15 × 1.609 = 24.14, shown as 24.1.
  EXPECT_EQ(detail->radiusText().toStdString(), "15 mi \u00b7 24.1 km");
  EXPECT_EQ(detail->preview(), preview);
  // The zoom follows the latitude as well as the radius, so Moore's own latitude goes into the
  // expected value.
  EXPECT_NEAR(preview->zoom(), _zoomFor(168, moore().position.latitude, 15), 1e-9);

  // Two-step removal: armed, then back after 3200 ms; armed for Moore, not for Norman.
  click(detail->removeButton());
  EXPECT_EQ(detail->removeText().toStdString(), "Confirm remove");
  // The timeout runs on the fake clock, so the button falls back without a real wait of several
  // seconds.
  clock.advance(LocationsConsole::kDisarmAfter);
  settle();
  EXPECT_EQ(detail->removeText().toStdString(), "Remove location");
  click(detail->removeButton());
  click(d->cards()[0]->card());
  EXPECT_EQ(detail->nameText().toStdString(), "Norman");
  EXPECT_EQ(detail->removeText().toStdString(), "Remove location");
  // Removing the primary place shows the new primary place.
  click(detail->removeButton());
  // The first click armed the removal, this one carries it out.
  click(detail->removeButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.places().size() == 2; }, 5000));
  settle();
  ASSERT_NE(d->detail(), nullptr);
  // With Norman gone, neither place left has the flag, so the first in the list becomes primary
  // and its detail is shown.
  EXPECT_EQ(d->detail()->nameText().toStdString(), "Moore");
  EXPECT_EQ(d->cards().size(), 2);
}

// The filter text belongs to the console and not to the field, which is how it survives the change
// of layout.
TEST_F(PlacesScreenTest, FilterKeepsThePaneAndTheFieldAcrossLayouts) {
  plant({ovNormanPlace(), moore(), oklahomaCity()});
  show(1280);
  LocationsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  d->searchField()->setFocus();
  // Cards filtered out come back in their place, the kept one being the same card.
  const auto cardNames = [&] {
    // Only visible cards count, so a card kept but hidden by the filter is left out.
    QStringList out;
    for (_Draggable* c : d->cards())
      if (c->isVisible()) out << c->card()->nameText();
    return out;
  };
  // Kept to see that filtering moves the same widget from place 1 to place 0 and back, without
  // building another.
  _Draggable* mooreCard = d->cards()[1];
  QTest::keyClicks(d->searchField(), QStringLiteral("moo"));
  settle();
  EXPECT_EQ(cardNames(), (QStringList{"Moore"}));
  EXPECT_EQ(d->cards()[0], mooreCard);
  // Three presses take back the three letters of "moo", so the filter is empty again.
  for (int i = 0; i < 3; ++i) QTest::keyClick(d->searchField(), Qt::Key_Backspace);
  settle();
  EXPECT_EQ(cardNames(), (QStringList{"Norman", "Moore", "Oklahoma City"}));
  EXPECT_EQ(d->cards()[1], mooreCard);
  // Matches nothing, and has blanks around it to see that the text is kept as typed, in the query,
  // the message and the field.
  QTest::keyClicks(d->searchField(), QStringLiteral("  zz "));
  settle();
  EXPECT_EQ(places->query().toStdString(), "  zz ");
  EXPECT_TRUE(d->cards().isEmpty());
  EXPECT_EQ(d->noMatchText().toStdString(), "No saved place matches \u201c  zz \u201d.");
  ASSERT_NE(d->detail(), nullptr);
  EXPECT_EQ(d->detail()->nameText().toStdString(), "Norman");
  // Two blanks, two letters and one blank make five characters. The cursor stays behind the last,
  // so the updates that follow each key do not move it.
  EXPECT_EQ(d->searchField()->cursorPosition(), 5);

  // The phone lists every place; the field shows the filter again on the way back.
  resize(899);
  LocationsPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->cards().size(), 3);
  resize(900);
  ASSERT_NE(screen->desktop(), nullptr);
  EXPECT_EQ(screen->desktop()->searchField()->text().toStdString(), "  zz ");
  EXPECT_TRUE(screen->desktop()->cards().isEmpty());
}

// The events are sent straight to the target card, because a real drag would run its own loop and
// need a moving pointer.
TEST_F(PlacesScreenTest, DroppingACardReordersAndOnItselfIsRefused) {
  plant({ovNormanPlace(), moore(), oklahomaCity()});
  show(1280);
  LocationsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  const auto dropOn = [&](_Draggable* target, qint64 dragged) {
    QMimeData mime;
    // The dragged place travels as its id in decimal text, Moore's as "4542367".
    mime.setData(QString::fromLatin1(kOvPlaceIdMime), QByteArray::number(dragged));
    const QPoint at = target->rect().center();
    // The console learns of the drag before the target sees it and is told of its end after the
    // drop, refused or not, so no drag stays open for the next call.
    places->startDrag(dragged);
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    const bool accepted = enter.isAccepted();
    // A drop follows only an accepted enter, as in Qt's own drags. The answer to the enter is also
    // what the lambda returns.
    if (accepted) {
      QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, {});
      QApplication::sendEvent(target, &drop);
    }
    places->endDrag();
    settle();
    return accepted;
  };
  EXPECT_FALSE(dropOn(d->cards()[0], ovNormanPlace().id));
  EXPECT_EQ(names(store.places()), (QStringList{"Norman", "Moore", "Oklahoma City"}));
  EXPECT_TRUE(dropOn(d->cards()[0], moore().id));
  // The new order is saved asynchronously; the list is compared only after its first entry has
  // changed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.places().first().id == moore().id; }, 5000));
  settle();
  EXPECT_EQ(names(store.places()), (QStringList{"Moore", "Norman", "Oklahoma City"}));
  // The order must also be in the stored text, where Moore's name now comes before Norman's.
  EXPECT_TRUE(
      prefs.getString(SavedLocations::kKey).value_or(QString()).indexOf(QStringLiteral("Moore")) <
      prefs.getString(SavedLocations::kKey).value_or(QString()).indexOf(QStringLiteral("Norman")));
  EXPECT_EQ(d->cards()[0]->card()->nameText().toStdString(), "Moore");
}

// Follows the phone page through its three faces: the list, one place's detail with the two-tap
// removal, and edit mode, where a single tap removes, down to an empty list.
TEST_F(PlacesScreenTest, PhoneListDetailAndEditMode) {
  plant({ovNormanPlace(), moore(), oklahomaCity()});
  show(420);
  waitConditions(ovNormanPlace().id);
  LocationsPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(screen->scaffold()->rail()->isVisible());
  EXPECT_EQ(p->cards().size(), 3);
  EXPECT_EQ(p->editText().toStdString(), "Edit");
  EXPECT_EQ(p->addRowText(), store.limitLabel());
  // Unlike the wide layout, which marks the primary place's card, the phone's list marks none.
  for (LocationCard* c : p->cards()) EXPECT_FALSE(c->isSelected());
  grab(QStringLiteral("places-narrow-420x860"));

  click(p->cards()[1]);
  ASSERT_TRUE(p->showsDetail());
  EXPECT_EQ(p->titleText().toStdString(), "Moore");
  EXPECT_EQ(p->detail()->preview()->height(), LocationsPhoneLayout::kMapHeight);
  waitTiles(p->detail()->preview());
  grab(QStringLiteral("places-narrow-detail-420x860"));
  // Two taps remove; the page returns to the list.
  click(p->detail()->removeButton());
  click(p->detail()->removeButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.places().size() == 2; }, 5000));
  settle();
  EXPECT_FALSE(p->showsDetail());
  EXPECT_EQ(p->cards().size(), 2);

  click(p->editButton());
  EXPECT_EQ(p->editText().toStdString(), "Done");
  ASSERT_NE(p->cards()[0]->removeButton(), nullptr);
  grab(QStringLiteral("places-narrow-edit-420x860"));
  // One tap each in edit mode; the last one leaves the empty state with edit mode off.
  while (!p->cards().isEmpty()) {
    // The count before the tap is what the wait below compares with, so the next tap waits until
    // the store has let this place go.
    const qsizetype before = store.places().size();
    click(p->cards()[0]->removeButton());
    // Also keeps the loop finite: a removal that does not happen ends the test here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.places().size() < before; }, 5000));
    settle();
  }
  EXPECT_FALSE(places->editing());
  // With nothing left to edit the button is gone altogether, not just reset to "Edit".
  EXPECT_EQ(p->editButton(), nullptr);
  ASSERT_NE(p->emptyState(), nullptr);
  EXPECT_TRUE(p->emptyState()->isVisible());
}

// A card is a Tab stop, ringed while the keyboard holds it, and Space opens it as a click
// does; a click opens it without taking the focus.
TEST_F(PlacesScreenTest, ACardTakesTabAndOpensOnSpace) {
  plant({ovNormanPlace(), moore(), oklahomaCity()});
  show(420);
  // Keyboard focus is given only in an active window, so the Tab checks would fail without this.
  nav->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav.get()));
  LocationsPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  LocationCard* card = p->cards()[1];
  // The card before it has the focus, compared below pixel by pixel with the focused one.
  const QImage plain = card->grab().toImage();
  p->editButton()->setFocus();
  // The number of stops before the card is left open, but ten presses are the limit, so a card
  // that never takes the focus fails the next line and does not loop forever.
  for (int i = 0; i < 10 && !card->hasFocus(); ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(card->hasFocus());
  const QImage ringed = card->grab().toImage();
  EXPECT_EQ(ovRingSides(ringed, card->frameRect()), 4);
  // Apart from the ring itself, the focus must leave the card's picture unchanged.
  EXPECT_EQ(ovChangedOffRing(plain, ringed, card->frameRect(), 8), 0);
  QTest::keyClick(card, Qt::Key_Space);
  settle();
  ASSERT_TRUE(p->showsDetail());
  EXPECT_EQ(p->titleText().toStdString(), "Moore");

  QTest::mouseClick(p->backButton(), Qt::LeftButton);
  settle();
  ASSERT_FALSE(p->showsDetail());
  // Guarded, because opening the detail may destroy the card that was clicked; the last check
  // accepts a card that is gone.
  const QPointer<LocationCard> clicked = p->cards()[2];
  click(clicked);
  EXPECT_EQ(p->titleText().toStdString(), "Oklahoma City");
  EXPECT_TRUE(!clicked || !clicked->hasFocus());
}

// Held down, Space opens a card once per press.
TEST(PlaceCardKeys, SpaceOpensOncePerPress) {
  // Needs neither the server nor the consoles: the card stands alone in a small window and its
  // callback counts the openings.
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  // Gives Tab a place to start from, so the card gets its focus from the keyboard.
  auto* before = new QLineEdit;
  int opens = 0;
  auto* card = new LocationCard(
      nullptr, moore(), false, [&] { ++opens; }, true);
  row->addWidget(before);
  row->addWidget(card);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(card->hasFocus());
  ovPressSpace(card);
  EXPECT_EQ(opens, 1);
  // The longer forms of the call still add a single opening each, so the count goes 1, 2, 3.
  ovPressSpace(card, 4);
  EXPECT_EQ(opens, 2);
  ovPressSpace(card, 4, true);
  EXPECT_EQ(opens, 3);
  // Other keys go on to the window as before.
  QTest::keyClick(card, Qt::Key_Return);
  EXPECT_EQ(opens, 3);
}

// An empty store in both layouts: the list gives way to the empty state, no detail is built, and
// the phone offers no edit button.
TEST_F(PlacesScreenTest, EmptyStatesAndTheWidthSwitch) {
  plant({});
  // The narrowest wide window; growing to 1280 stays in the same layout.
  show(900);
  ASSERT_NE(screen->desktop(), nullptr);
  resize(1280);
  LocationsDesktopLayout* d = screen->desktop();
  EXPECT_TRUE(d->emptyState()->isVisible());
  EXPECT_FALSE(d->list()->isVisible());
  EXPECT_EQ(d->detail(), nullptr);
  EXPECT_TRUE(d->selectNote()->isVisible());
  grab(QStringLiteral("places-wide-empty"));
  resize(899);
  LocationsPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->editButton(), nullptr);
  ASSERT_NE(p->emptyState(), nullptr);
  EXPECT_TRUE(p->emptyState()->isVisible());
  resize(420);
  grab(QStringLiteral("places-narrow-empty"));
}

// Calls the text functions directly, without a screen. One mile is 1.609 km, so 30 miles give
// 48.27, shown as 48.3. The 20-mile case is none of the segments' values, and the text must still
// come out right.
TEST(PlaceDetailTexts, RadiusAndStationLines) {
  EXPECT_EQ(_radiusText(8).toStdString(), "8 mi \u00b7 12.9 km");
  EXPECT_EQ(_radiusText(15).toStdString(), "15 mi \u00b7 24.1 km");
  EXPECT_EQ(_radiusText(30).toStdString(), "30 mi \u00b7 48.3 km");
  EXPECT_EQ(_radiusText(20).toStdString(), "20 mi \u00b7 32.2 km");
  const OvInstant now = OvClock::system().now();
  OvConditions c;
  // Without a station there is no line at all, whatever else is known.
  EXPECT_EQ(_stationLine(c, now).toStdString(), "");
  // 4023 metres divided by 1609.344 are 2.4998 miles, hence the "2.5 mi" expected below.
  c.station = OvConditions::OvStation{QStringLiteral("KOUN"), QStringLiteral("Norman"), 4023};
  const QString label = c.station->label();
  struct Case {
    std::optional<std::chrono::seconds> age;
    const char* tail;
  };
  // Without a time of observation the line ends after the distance. Less than a minute, here 50
  // seconds, reads "just now", and 12 minutes 30 seconds is cut to 12 and not rounded up.
  for (const Case& k : {Case{std::nullopt, ""}, Case{50s, " \u00b7 just now"},
                        Case{12min + 30s, " \u00b7 12m ago"}}) {
    c.observedAt = k.age ? std::optional<OvInstant>(now - *k.age) : std::nullopt;
    EXPECT_EQ(_stationLine(c, now).toStdString(),
              (label + QStringLiteral(" \u00b7 2.5 mi") + QString::fromUtf8(k.tail)).toStdString());
  }
}
