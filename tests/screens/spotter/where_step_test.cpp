// The where step over the recorded world's basemap: the start and its commit after the first
// frame, the one jump to a fix, what gestures commit, the hail card's button, typed
// coordinates, and the relay bar with its place search, the machine's position and the switch.
#include "screens/spotter/where_step.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "core/number_text.h"
#include "data/api.h"
#include "mapkit/map_view.h"
#include "mapkit/marker_layer.h"
#include "mapkit/shape_layers.h"
#include "screens/spotter/report_coordinate_entry.h"
#include "support/fake_geolocation.h"
#include "support/recorded_world.h"
#include "support/result_keys.h"
#include "widgets/location_search.h"
#include "support/wizard_views.h"

using mapkit::CameraSource;

namespace {

// Far from the default start at 39.5, -98.35, so a jump to the fix can't be mistaken for the map
// staying put.
const LatLng kFix{35.2226, -97.4395};

// Converts to std::string so that a failed comparison prints readable text.
std::string s(const QString& q) { return q.toStdString(); }

// The parameters are taken by value and so are copied into the coroutine's frame. The task stays
// valid even after the lambda that started it is gone.
QCoro::Task<OvSpotterFix> fixAt(LatLng point, double accuracy) {
  co_return OvSpotterFix{accuracy, point};
}

}  // namespace

// Fixture that runs the step against a local server. A test makes a wizard, sets whatever must be
// known on entry, calls show(), and then drives the map through its controller or through raw
// events. Camera events and wizard notifications are recorded so that tests can count moves and
// commits.
class WhereStepTest : public WizardViewTest {
 protected:
  // The endpoints must point at the local server before a step is built, so that its map asks
  // there for tiles.
  void SetUp() override {
    WizardViewTest::SetUp();
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
  }
  // The endpoints are shared by the whole process. They are put back after the base class has
  // cleaned up, so the next test doesn't inherit this server.
  void TearDown() override {
    WizardViewTest::TearDown();
    OvEndpoints::setCurrent(OvEndpoints());
  }
  // The flag has to be set before show(). Without the scope there is no source of a position, and
  // a locate ends without a fix.
  void provideScopes(QWidget* holder) override {
    WizardViewTest::provideScopes(holder);
    if (withGeolocation) OvGeolocationScope::provide(holder, &geolocation);
  }

  // Returns once the map has drawn and the step has committed its start, so tests can read the
  // event point at once. It can be called again with the same wizard to enter the step anew; the
  // events start from empty each time.
  WhereStep* show(int width, int height, OvApi* client = nullptr, bool wide = true) {
    step = host(new WhereStep(wizard.get(), client, wide, clock), width, height);
    // Gestures read no real time: a release never flings.
    step->map()->frameClock().setTimeSource([] { return qint64(0); });
    // Cleared before connecting, so moves() counts from this entry to the step, including whatever
    // happens while the map opens.
    events.clear();
    // The step is the context object of both connections, so they end with it and an earlier step
    // can't add to the records.
    QObject::connect(step->controller(), &mapkit::MapController::cameraChanged, step,
                     [this](const mapkit::CameraEvent& e) { events.push_back(e.source); });
    // Counts every notification of the wizard, not only commits of a point. show() doesn't reset
    // it, so a test sets it to 0 just before the part it measures.
    QObject::connect(wizard.get(), &OvNotifier::changed, step, [this] { ++changes; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return step->mapReady(); }, 3000));
    settle();
    return step;
  }
  // Feeds a fix straight into the wizard and skips the button and the platform. The step learns of
  // it as it would of a real one, through the wizard.
  void giveFix(LatLng point, double accuracy = 6.5) {
    auto locating = wizard->locate([point, accuracy] { return fixAt(point, accuracy); });
    ovRunTask(std::move(locating));
    settle();
  }
  // Counts only camera events whose source is Move, which tells the jump to a fix apart from other
  // changes of the camera.
  int moves() const { return int(std::count(events.begin(), events.end(), CameraSource::Move)); }
  LatLng centre() const { return step->controller()->camera().centre(); }
  double zoom() const { return step->controller()->camera().zoom(); }

  // Delivers the event synchronously to the map widget. The last argument is the state of the
  // buttons after the event: still held on a press or move, none on the release.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QWidget* map = step->map();
    QMouseEvent e(type, at, map->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(map, &e);
  }
  // One notch is an angle delta of 120, the usual Qt step. The pointer sits off the centre, so a
  // zoom about the pointer shifts the centre as well and the commit has a new point to carry.
  void wheel(int notches) {
    QWidget* map = step->map();
    const QPointF at = QRectF(map->rect()).center() + QPointF(40, 20);
    QWheelEvent e(at, map->mapToGlobal(at), {}, {0, 120 * notches}, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &e);
  }
  // Only for the pictures: running out of time isn't a failure. It waits up to 5 seconds for the
  // basemap, then another 600 ms or so (30 times 20) for the tiles to finish.
  void waitTiles() {
    (void)QTest::qWaitFor([&] { return step->basemapShown(); }, 5000);
    for (int i = 0; i < 30; ++i) QTest::qWait(20);  // tiles decode and fade in
    settle();
  }

  // Counts the requests that reached the local server under the basemap's path; each comparison
  // adds 0 or 1.
  qsizetype tilesAsked() const {
    qsizetype n = 0;
    for (const FixtureRequest& r : server.requests()) n += r.path.startsWith(QStringLiteral("/orvanta-basemap/"));
    return n;
  }

  OvFakeGeolocation geolocation;
  bool withGeolocation = false;
  // Points at the step of the latest show() call; the helpers below the constructor of that step
  // all read through it.
  WhereStep* step = nullptr;
  std::vector<CameraSource> events;
  int changes = 0;
};

TEST_F(WhereStepTest, WithoutAStartTheMapOpensOverTheStatesAndCommitsAfterTheFirstFrame) {
  makeWizard();
  show(1000, 640);
  EXPECT_EQ(zoom(), 4);
  // The start is committed as the event although nobody touched the map, and userMoved() must stay
  // false so that a later fix may still jump.
  ASSERT_TRUE(wizard->eventPoint());
  EXPECT_DOUBLE_EQ(wizard->eventPoint()->latitude, 39.5);
  EXPECT_DOUBLE_EQ(wizard->eventPoint()->longitude, -98.35);
  EXPECT_FALSE(step->userMoved());
  EXPECT_EQ(s(step->pill()->text()), "No location, so the map starts on your radar view.");
  _PlaceCard* card = step->card();
  EXPECT_EQ(s(card->title()), "Where the crosshair is");
  EXPECT_EQ(s(card->tag()), "event");
  EXPECT_EQ(s(card->coordinates()), "39.5000, -98.3500");
  EXPECT_EQ(s(card->status()), "No GPS fix \u00b7 sent as a map pin");
  EXPECT_EQ(card->dot(), WhereStatus::Dot::amber);
  EXPECT_NE(card->retry(), nullptr);
  EXPECT_EQ(card->hereButton(), nullptr);
  // The zoom buttons stop at the ends of the range.
  struct Case {
    double from;
    _Fab* button;
    double to;
  };
  // The range runs from 3 to 19 and a click moves one level: 19 stays 19 on zooming in, 3 stays 3
  // on zooming out, and 10 becomes 11.
  for (const Case& c : {Case{19, step->zoomInButton(), 19}, Case{3, step->zoomOutButton(), 3},
                        Case{10, step->zoomInButton(), 11}}) {
    step->controller()->moveTo(centre(), c.from);
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(zoom(), c.to) << c.from;
  }
  EXPECT_EQ(s(step->myLocationButton()->label()), "Back to my location");
}

TEST_F(WhereStepTest, AFixJumpsTheMapOnceAndOnlyBeforeTheUserMovedIt) {
  makeWizard();
  show(1000, 640);
  // Taken as a baseline, because opening the map may already have recorded moves.
  const int before = moves();
  giveFix(kFix);
  EXPECT_EQ(moves(), before + 1);
  EXPECT_GE(zoom(), 13);
  EXPECT_EQ(wizard->eventPoint(), kFix);
  EXPECT_EQ(s(step->card()->status()), "Your GPS fix \u00b17 m \u00b7 bearing worked out for you");
  EXPECT_EQ(step->card()->dot(), WhereStatus::Dot::green);
  // The wizard takes the second fix, but the map and the event both stay at the first.
  giveFix(LatLng{35.3, -97.5});
  EXPECT_EQ(moves(), before + 1) << "a later fix moves nothing";
  EXPECT_EQ(wizard->eventPoint(), kFix);

  // A drag before the first fix ends the jump too.
  makeWizard();
  show(1000, 640);
  // The press, move and release are a real gesture and not a controller move, since it is the
  // user's own movement that must cancel the jump.
  const QPointF c = QRectF(step->map()->rect()).center();
  mouse(QEvent::MouseButtonPress, c, Qt::LeftButton);
  mouse(QEvent::MouseMove, c + QPointF(30, 10), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, c + QPointF(30, 10), Qt::NoButton);
  // Read after the release, so anything the drag itself recorded isn't mistaken for a jump.
  const int afterDrag = moves();
  giveFix(kFix);
  EXPECT_EQ(moves(), afterDrag);
  EXPECT_NE(wizard->eventPoint(), kFix);

  // Back on the step with the event placed earlier: the point stays where the user put it.
  const LatLng placed{35.3, -97.3};
  // Placed before show(), so the step opens on this point. The zero moves below therefore cover
  // the opening as well as the fix.
  wizard->setEventPoint(placed);
  show(1000, 640);
  giveFix(kFix);
  EXPECT_EQ(centre(), placed);
  EXPECT_EQ(wizard->eventPoint(), placed);
  EXPECT_EQ(moves(), 0);
}

TEST_F(WhereStepTest, ADragCommitsOnceAtReleaseAndEachWheelStepCommits) {
  makeWizard();
  show(1000, 640);
  // Puts the map at a known point and zoom first. The counter is reset after this, so a commit
  // caused by the move doesn't count towards the drag.
  step->controller()->moveTo(kFix, 10);
  const QPointF c = QRectF(step->map()->rect()).center();
  changes = 0;
  mouse(QEvent::MouseButtonPress, c, Qt::LeftButton);
  // The four moves end at an offset of (100, 32), the same place as the release, so the release
  // adds a commit but no further movement.
  for (int i = 1; i <= 4; ++i) {
    mouse(QEvent::MouseMove, c + QPointF(25 * i, 8 * i), Qt::LeftButton);
    ASSERT_TRUE(step->liveCentre());
    EXPECT_EQ(*step->liveCentre(), centre()) << "the live centre follows every change";
  }
  // During the drag only the live centre changes. Committing on every move would notify the
  // wizard's listeners for each mouse event.
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(step->userMoved());
  mouse(QEvent::MouseButtonRelease, c + QPointF(100, 32), Qt::NoButton);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(wizard->eventPoint(), centre());
  EXPECT_EQ(s(step->pill()->text()), "Move the map until the crosshair sits on what was seen.");

  changes = 0;
  wheel(1);
  wheel(1);
  EXPECT_EQ(changes, 2);
  // Two notches took the zoom from 10 to 11, so one notch is half a level.
  EXPECT_EQ(zoom(), 11);
  EXPECT_EQ(wizard->eventPoint(), centre());
}

TEST_F(WhereStepTest, HailFarFromTheFixOffersItFellHere) {
  struct Case {
    double metres;
    bool offered;
  };
  // Pins the limit from both sides: the offer needs more than 15 metres, so 15 gives no button
  // while 16 and 20 do.
  for (const Case c : {Case{20, true}, Case{15, false}, Case{16, true}}) {
    makeWizard();
    wizard->setType(OvEventType::hail);
    show(1000, 640);
    giveFix(kFix);
    // The first fix has just moved the event onto itself, so the distance is zero.
    EXPECT_EQ(step->card()->hereButton(), nullptr) << "the event is at the fix";
    // Enters the point as the coordinate fields would, due north of the fix at the exact distance.
    // A drag couldn't hit a given number of metres.
    step->_typed(*geodesy::destination(kFix, c.metres, 0));
    EXPECT_EQ(step->card()->hereButton() != nullptr, c.offered) << c.metres;
    EXPECT_EQ(s(step->pill()->text()), "Move the map until the crosshair sits on the hail.");
    if (!c.offered) continue;
    QTest::mouseClick(static_cast<QAbstractButton*>(step->card()->hereButton()), Qt::LeftButton);
    EXPECT_EQ(wizard->eventPoint(), kFix);
    EXPECT_GE(zoom(), 14);
    // Taking the offer puts the event on the fix, which removes the reason for the button.
    EXPECT_EQ(step->card()->hereButton(), nullptr);
  }
}

TEST_F(WhereStepTest, BackToMyLocationAsksForAFixAndGoesToIt) {
  makeWizard();
  show(1000, 640);
  // The session here has no position source: the locate runs, finds nothing, moves nothing.
  const int before = moves();
  // The locate runs asynchronously; waiting for locating() to turn false makes sure that the
  // checks below see its outcome.
  QTest::mouseClick(step->myLocationButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->locating(); }, 3000));
  settle();
  EXPECT_EQ(moves(), before);
  EXPECT_EQ(s(step->card()->status()), "No GPS fix \u00b7 sent as a map pin");
  // With a fix: there at zoom 14 or closer.
  giveFix(kFix);
  // The button only ever zooms in: from 10 it goes to 14, while from 16 it stays at 16. The map is
  // moved away first in each round, so there is something to come back from.
  for (const double from : {10.0, 16.0}) {
    step->controller()->moveTo(LatLng{35.4, -97.6}, from);
    QTest::mouseClick(step->myLocationButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(centre(), kFix) << from;
    EXPECT_EQ(zoom(), std::max(from, 14.0));
    EXPECT_EQ(wizard->eventPoint(), kFix);
  }
}

TEST_F(WhereStepTest, TypedCoordinates) {
  const QString both = QStringLiteral("Enter both, in decimal degrees: 35.2201 and -97.4389.");
  struct Case {
    const char* lat;
    const char* lon;
    std::optional<LatLng> placed;  // none: accepted only (the map holds the poles back)
    QString error;
  };
  // A pair typed into either field fills both, and in the second row it wins over the 12 in the
  // other field. The limits themselves are accepted. Infinity, NaN, an overflowing exponent and
  // digits outside ASCII (the last row is 35 in Arabic-Indic digits) all count as not a number and
  // give the general message, not the one about ranges.
  const Case cases[] = {
      {"", "35.2201 -97.4389", LatLng{35.2201, -97.4389}, {}},
      {" 35.3, -97.5 ", "12", LatLng{35.3, -97.5}, {}},
      {"90", "-180", {}, {}},
      {"-90", "180", {}, {}},
      {"90.0001", "0", {}, QStringLiteral("Latitude runs from -90 to 90.")},
      {"0", "-180.5", {}, QStringLiteral("Longitude runs from -180 to 180.")},
      {"abc", "-97", {}, both},
      {"", "", {}, both},
      {"inf", "0", {}, both},
      {"nan", "0", {}, both},
      {"1e999", "0", {}, both},
      {"\u0663\u0665", "0", {}, both},
  };
  makeWizard();
  show(1000, 640);
  ReportCoordinateEntry* entry = step->coordinates();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(s(entry->heading()), "Or type the coordinates");
  EXPECT_EQ(s(entry->help()), "Decimal degrees. Sets the event and moves the map.");
  EXPECT_EQ(s(entry->latitude()->text()), "39.5000") << "filled from the wizard";
  for (const Case& c : cases) {
    // Read afresh in each round, because the cases share one wizard: accepted input must change
    // this value and refused input must leave it alone.
    const auto was = wizard->eventPoint();
    entry->latitude()->setText(QString::fromUtf8(c.lat));
    entry->longitude()->setText(QString::fromUtf8(c.lon));
    QTest::keyClick(entry->longitude(), Qt::Key_Return);
    if (c.error.isEmpty()) {
      EXPECT_EQ(entry->error(), std::nullopt) << c.lat;
      EXPECT_NE(wizard->eventPoint(), was) << c.lat;
      EXPECT_GE(zoom(), 13);
      EXPECT_TRUE(step->userMoved());
      // For a pole only the acceptance and the change of the point are checked, since the map
      // won't centre there exactly.
      if (!c.placed) continue;
      EXPECT_EQ(wizard->eventPoint(), c.placed) << c.lat;
      // After a success the fields are rewritten with four decimals, so "35.3, -97.5" in one field
      // becomes "35.3000" and "-97.5000" in two.
      EXPECT_EQ(entry->latitude()->text(), ovFixed(c.placed->latitude, 4));
      EXPECT_EQ(entry->longitude()->text(), ovFixed(c.placed->longitude, 4));
    } else {
      EXPECT_EQ(entry->error(), c.error) << c.lat << " " << c.lon;
      EXPECT_EQ(wizard->eventPoint(), was) << c.lat;
      EXPECT_EQ(entry->latitude()->text(), QString::fromUtf8(c.lat)) << "the fields keep what was typed";
      EXPECT_EQ(entry->longitude()->text(), QString::fromUtf8(c.lon));
    }
  }
}

TEST_F(WhereStepTest, TextBeingTypedSurvivesAMapMove) {
  makeWizard();
  show(1000, 640);
  // Keyboard focus only takes effect in an active window, and this test depends on the field
  // really having it.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ReportCoordinateEntry* entry = step->coordinates();
  entry->latitude()->setFocus();
  entry->latitude()->clear();
  QTest::keyClicks(entry->latitude(), "35.3");
  wheel(1);  // a wheel step and its commit
  // A controller move commits the event as well. Either commit would overwrite the half-typed
  // latitude if the field didn't hold on to its text while focused.
  step->controller()->moveTo(kFix);
  EXPECT_EQ(wizard->eventPoint(), kFix);
  EXPECT_EQ(s(entry->latitude()->text()), "35.3");
  entry->latitude()->clearFocus();
  step->controller()->moveTo(LatLng{35.25, -97.45});
  EXPECT_EQ(s(entry->latitude()->text()), "35.2500") << "followed again once the focus left";
}

// The search needs a client and the switch needs a spotter to place. With neither, the bar has
// nothing to show, so it hides and the map area starts at the very top.
TEST_F(WhereStepTest, RelayWithAnUnknownSpotterAndNoClientShowsNoBar) {
  makeWizard(OvReportMode::relay);
  wizard->setPositionSource(OvSpotterPositionSource::unknown);
  show(1000, 640);
  ASSERT_NE(step->relayBar(), nullptr);
  EXPECT_TRUE(step->relayBar()->isHidden());
  EXPECT_EQ(step->map()->parentWidget()->y(), 0);
  EXPECT_EQ(s(step->card()->status()), "Spotter position unknown \u00b7 the event only");
  EXPECT_EQ(step->card()->dot(), WhereStatus::Dot::none);
  EXPECT_EQ(step->myLocationButton(), nullptr);
}

TEST_F(WhereStepTest, RelaySearchPickAndTheMachinesPositionMoveTheMap) {
  // Set before show(), which is when the scope has to be in place for the search's locate button.
  withGeolocation = true;
  geolocation.position = OvPosition{35.21, -97.44, 20, {}};
  OvApi client(server.baseUrl());
  makeWizard(OvReportMode::relay);
  // An unknown spotter position removes the switch but not the search, so the bar stays with the
  // search alone.
  wizard->setPositionSource(OvSpotterPositionSource::unknown);
  show(1000, 640, &client);
  _RelayBar* bar = step->relayBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->search(), nullptr);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->placingSwitch(), nullptr);
  EXPECT_GT(step->map()->parentWidget()->y(), 0);
  QTest::keyClicks(bar->search()->field(), "norman");
  // The search waits for a pause in typing on the test's clock, so time has to be advanced by hand
  // before a request goes out. The wait below is for the server's answer.
  clock.advance(LocationSearch::kSearchDelay);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->search()->results().empty(); }, 5000));
  QTest::keyClick(bar->search()->field(), Qt::Key_Return);
  EXPECT_TRUE(step->userMoved());
  EXPECT_EQ(centre(), (LatLng{35.22257, -97.43948}));  // Norman in the world's gazetteer
  EXPECT_EQ(zoom(), 10);
  EXPECT_EQ(wizard->eventPoint(), centre());

  // This button belongs to the place search and uses the machine's position, not the wizard's fix.
  // Its answer comes later, hence the wait.
  QTest::mouseClick(bar->search()->locateButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return centre() == LatLng{35.21, -97.44}; }, 3000));
  EXPECT_EQ(zoom(), LocationSearch::kLocatedZoom);
}

// The relay search's results by keys, as in every place search: Down, Down and Enter or Space
// pick the second "Red Oak" (Iowa) and move the map there; Down and a letter type it in the field.
TEST_F(WhereStepTest, RelaySearchResultsByKeys) {
  OvApi client(server.baseUrl());
  makeWizard(OvReportMode::relay);
  wizard->setPositionSource(OvSpotterPositionSource::unknown);
  show(1000, 640, &client);
  _RelayBar* bar = step->relayBar();
  ASSERT_TRUE(bar && bar->search());
  LocationSearch* search = bar->search();
  for (const OvResultKeysCase& c : ovResultKeysCases()) {
    SCOPED_TRACE(c.keys);
    // The cases share one search field and one map. Clearing the text and moving away keeps a pick
    // from the previous round from satisfying this one.
    search->clear();
    step->controller()->moveTo({35.2, -97.4}, 6);
    settle();
    search->field()->setFocus();
    QTest::keyClicks(search->field(), "Red Oak");
    clock.advance(LocationSearch::kSearchDelay);
    // Two results are needed because the second is read next; the test then checks that it really
    // is the one in Iowa.
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->results().size() >= 2; }, 5000));
    const OvLocation iowa = search->results()[1];
    ASSERT_EQ(iowa.displayName, "Red Oak, Iowa");
    ASSERT_TRUE(ovPressAtFocusEach(c.press));
    if (c.picks) {
      EXPECT_EQ(search->field()->text(), "Red Oak, Iowa");
      EXPECT_EQ(centre(), iowa.position);
      EXPECT_EQ(wizard->eventPoint(), iowa.position);
    } else {
      // The letter typed on a result goes to the end of the field's text and takes the focus back
      // there, without picking anything.
      EXPECT_EQ(search->field()->text(), "Red Oaks");
      EXPECT_EQ(QApplication::focusWidget(), search->field());
    }
  }
}

TEST_F(WhereStepTest, RelaySwitchPlacesTheSpotterAndBackKeepingTheZoom) {
  makeWizard(OvReportMode::relay);
  show(1000, 640);
  _RelayBar* bar = step->relayBar();
  ASSERT_NE(bar->placingSwitch(), nullptr);
  EXPECT_EQ(s(bar->placingSwitch()->accessibleName()), "What the crosshair places");
  EXPECT_EQ(s(bar->eventPart()->label()), "Placing: the event");
  EXPECT_EQ(s(bar->spotterPart()->label()), "Placing: the spotter");
  EXPECT_TRUE(bar->eventPart()->selected());
  EXPECT_EQ(s(step->card()->status()), "Place the spotter too: switch to Placing above");
  // While the event is being placed, this move commits it and sets the zoom that the switches
  // below must keep.
  step->controller()->moveTo(kFix, 12);
  const LatLng event = kFix;

  QTest::mouseClick(bar->spotterPart(), Qt::LeftButton);
  EXPECT_EQ(wizard->placing(), OvPlacingPoint::spotter);
  EXPECT_TRUE(bar->spotterPart()->selected());
  EXPECT_EQ(s(step->pill()->text()),
            "Move the map until the crosshair sits where the spotter said they were.");
  EXPECT_EQ(s(step->card()->title()), "Where the spotter was");
  EXPECT_EQ(s(step->card()->tag()), "spotter");
  // Switching over doesn't place the spotter by itself; the point appears only with the drag that
  // follows.
  EXPECT_EQ(s(step->card()->coordinates()), "Not placed yet");
  EXPECT_EQ(s(step->coordinates()->heading()), "Type where the spotter was");
  // Dragging now places the spotter; the event shows as a mark, the line joins them.
  const QPointF c = QRectF(step->map()->rect()).center();
  mouse(QEvent::MouseButtonPress, c, Qt::LeftButton);
  mouse(QEvent::MouseMove, c + QPointF(-60, 40), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, c + QPointF(-60, 40), Qt::NoButton);
  ASSERT_TRUE(wizard->relaySpotterPoint());
  const LatLng spotter = *wizard->relaySpotterPoint();
  // The drag moved the same map, but its commit went to the spotter only.
  EXPECT_EQ(wizard->eventPoint(), event);
  EXPECT_EQ(s(step->card()->status()), "Spotter position relayed by voice \u00b7 scored as relayed");
  // The crosshair stands for the point being placed, so only the other one gets a mark. The mark's
  // size tells which it is: 30 by 30 for the event, 96 by 64 for the spotter.
  ASSERT_EQ(step->markLayer()->markers().size(), 1u);
  EXPECT_EQ(step->markLayer()->markers()[0].point, event);
  EXPECT_EQ(step->markLayer()->markers()[0].size, QSizeF(30, 30));
  ASSERT_EQ(step->lineLayer()->polylines().size(), 1u);
  EXPECT_EQ(step->lineLayer()->polylines()[0].stroke.style, mapkit::LineStyle::Dashed);

  // Back to the event: the map goes to it at the same zoom; the spotter mark shows.
  QTest::mouseClick(bar->eventPart(), Qt::LeftButton);
  // The map returns to exactly the stored point. A drift here would be committed in turn and would
  // shift the report a little with each switch, which is also why the spotter's point is compared
  // at the end.
  EXPECT_EQ(centre(), event);
  EXPECT_EQ(zoom(), 12);
  ASSERT_EQ(step->markLayer()->markers().size(), 1u);
  EXPECT_EQ(step->markLayer()->markers()[0].point, spotter);
  EXPECT_EQ(step->markLayer()->markers()[0].size, QSizeF(96, 64));
  QTest::mouseClick(bar->spotterPart(), Qt::LeftButton);
  EXPECT_EQ(centre(), spotter);
  EXPECT_EQ(wizard->relaySpotterPoint(), spotter);
}

TEST_F(WhereStepTest, GrabOwnWide) {
  makeWizard();
  wizard->setType(OvEventType::hail);
  show(1000, 640);
  giveFix(kFix);
  // 4000 metres are 2.49 miles, shown as 2.5, and a bearing of 60 degrees falls in the ENE sector,
  // which runs from 56.25 to 78.75. The card's title below is built from these two.
  step->_typed(*geodesy::destination(kFix, 4000, 60));
  // Two levels out, so that the fix and the event are more likely to fit in one picture.
  QTest::mouseClick(step->zoomOutButton(), Qt::LeftButton);
  QTest::mouseClick(step->zoomOutButton(), Qt::LeftButton);
  waitTiles();
  EXPECT_FALSE(step->compact());
  EXPECT_TRUE(step->pill()->isVisible());
  EXPECT_EQ(s(step->card()->title()), "2.5 mi ENE of you");
  EXPECT_NE(step->card()->hereButton(), nullptr);
  const QRect map = step->map()->geometry();
  const QRect card = step->cardArea()->geometry();
  // The card keeps 12 px from three edges of the map. QRect::right() and bottom() give the last
  // pixel inside, hence the 13 in the next two lines.
  EXPECT_EQ(card.left(), 12);
  EXPECT_EQ(card.right(), map.width() - 13);
  EXPECT_EQ(card.bottom(), map.height() - 13);
  // The button is 48 px wide and sits 12 px from the right edge, which makes the 60.
  EXPECT_EQ(step->zoomInButton()->geometry(), QRect(map.width() - 60, 12, 48, 48));
  EXPECT_EQ(step->zoomOutButton()->x(), step->zoomInButton()->x());
  EXPECT_GT(step->myLocationButton()->y(), step->zoomOutButton()->geometry().bottom() + 8);
  EXPECT_LE(step->pill()->geometry().right(), map.width() - 72);
  // Allows one pixel because the centre of an even-sized rectangle falls between two pixels.
  EXPECT_LE((step->crosshair()->geometry().center() - map.center()).manhattanLength(), 1);
  ASSERT_NE(step->coordinates(), nullptr);
  EXPECT_TRUE(step->coordinates()->isVisible());
  // The entry ends on the last pixel row of a window 640 high.
  EXPECT_EQ(step->coordinates()->geometry().bottom(), 639);
  ASSERT_EQ(step->markLayer()->markers().size(), 1u);
  EXPECT_EQ(step->markLayer()->markers()[0].size, QSizeF(44, 44));
  EXPECT_GT(tilesAsked(), 0);
  grab("where-own-1000x640");
}

TEST_F(WhereStepTest, GrabRelayCompact) {
  OvApi client(server.baseUrl());
  makeWizard(OvReportMode::relay);
  wizard->setType(OvEventType::funnelCloud);
  // Set before show(), so the map opens on this point and the card has coordinates from the start.
  wizard->setEventPoint(LatLng{35.25, -97.40});
  // The low, narrow-layout case: the pill and the coordinate fields give way, and the zoom buttons
  // stand side by side to save height.
  show(700, 320, &client, false);
  _RelayBar* bar = step->relayBar();
  EXPECT_TRUE(bar->compact());
  QWidget* search = bar->search();
  QWidget* toggle = bar->placingSwitch();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(search->y(), toggle->y());
  EXPECT_EQ(search->width(), toggle->width());
  // The gap between the two halves of the bar. QRect::right() is the last pixel inside, so one
  // more is taken off to leave 8.
  EXPECT_EQ(toggle->x() - search->geometry().right() - 1, 8);
  EXPECT_TRUE(step->compact());
  EXPECT_FALSE(step->pill()->isVisible());
  EXPECT_EQ(step->coordinates(), nullptr);
  EXPECT_EQ(step->zoomInButton()->y(), step->zoomOutButton()->y()) << "buttons in a row";
  const QRect map = step->map()->geometry();
  const QRect card = step->cardArea()->geometry();
  EXPECT_EQ(card.left(), 12);
  // The card takes half the map less 52 px, up to 360. For a map 700 px wide that is 298, so the
  // cap doesn't apply here.
  EXPECT_EQ(card.width(), std::min(map.width() / 2 - 52, 360));
  EXPECT_EQ(card.bottom(), map.height() - 13);
  EXPECT_EQ(s(step->card()->coordinates()), "35.2500, -97.4000");
  QTest::mouseClick(bar->spotterPart(), Qt::LeftButton);
  // With the switch on the spotter, this move places the spotter, so the picture has both points.
  step->controller()->moveTo(LatLng{35.20, -97.46}, 11);
  waitTiles();
  // The area is exactly as high as the card needs at this width, leaving no empty strip over the
  // small map.
  EXPECT_EQ(step->cardArea()->height(), step->card()->heightForWidth(card.width()));
  grab("where-relay-700x320");
}
