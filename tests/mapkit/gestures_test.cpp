// Gestures through scripted input: each produces camera events with its source, phases and
// the expected camera.
#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

#include "map_test_support.h"
#include "mapkit/map_view.h"

using namespace mapkit;
using maptest::EventLog;

namespace {

// Drives a real MapView by synthetic input while time stands still unless a test moves it. Tests
// add to now between events to set pointer speed, call runFrames to play animations, and read the
// outcome from the event log and the controller's camera.
class Gestures : public ::testing::Test {
 protected:
  void SetUp() override {
    controller.setZoomRange(2, 19);
    view = std::make_unique<MapView>(&controller);
    // The view reads time from now, so speeds and animation lengths do not depend on how fast the
    // machine runs.
    view->frameClock().setTimeSource([this] { return now; });
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }));
    // Showing the view logs events of its own; clearing them lets each test compare the whole log
    // with what it caused.
    log.clear();
  }
  // Runs frames of the map clock until `done` or a limit.
  void runFrames(const std::function<bool()>& done, int limit = 1000) {
    for (int i = 0; i < limit && !done(); ++i) {
      now += 16;
      emit view->frameClock().frame(now);
    }
  }
  bool lastIsEndOf(CameraSource s) const {
    return !log.events.empty() && log.events.back().source == s &&
           log.events.back().phase == CameraPhase::End;
  }

  qint64 now = 1000;
  // Declared before the log and the view, which both hold its address, so it is destroyed after
  // them.
  MapController controller{LatLng{35, -97}, 6};
  EventLog log{&controller};
  std::unique_ptr<MapView> view;
};

}  // namespace

// Uses its own controller and view, as the fixture's are ready before the test body starts. The
// extra update and turn of the event loop give a second paint the chance to report ready again.
TEST_F(Gestures, ReadyIsReportedOnceAfterTheFirstFrame) {
  MapController c({35, -97}, 6);
  EventLog l(&c);
  MapView v(&c);
  v.resize(300, 200);
  v.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.isReady(); }));
  v.update();
  QTest::qWait(0);
  EXPECT_EQ(l.summary().filter("ready").size(), 1);
}

TEST_F(Gestures, DragMovesTheMapWithThePointer) {
  const LatLng start = controller.camera().centre();
  maptest::press(view.get(), {400, 300});
  for (QPointF p : {QPointF(410, 300), QPointF(420, 310), QPointF(430, 320)}) {
    now += 40;
    maptest::moveTo(view.get(), p);
  }
  now += 500;  // a pause before letting go: no fling
  maptest::release(view.get(), {430, 320});
  EXPECT_EQ(log.summary(), (QStringList{"drag:start", "drag:update", "drag:end"}));
  // The press was at the middle of the 800 by 600 view, right on the old centre, so that place
  // must now lie under the pointer at (430, 320).
  const QPointF moved = controller.camera().project(start);
  EXPECT_NEAR(moved.x(), 430, 1e-6);
  EXPECT_NEAR(moved.y(), 320, 1e-6);
  EXPECT_TRUE(log.events.front().byUser());
  EXPECT_FALSE(view->frameClock().isRunning());
}

TEST_F(Gestures, FastReleaseFlingsAndSlowsToAStop) {
  maptest::press(view.get(), {200, 300});
  for (int i = 1; i <= 4; ++i) {
    // 30 px every 10 ms is 3 px/ms, and the release follows with no pause, so the speed is still
    // there when the button goes up.
    now += 10;
    maptest::moveTo(view.get(), {200.0 + 30 * i, 300});
  }
  maptest::release(view.get(), {320, 300});
  ASSERT_TRUE(view->frameClock().isRunning());
  const double afterDrag = controller.camera().centre().longitude;
  runFrames([&] { return lastIsEndOf(CameraSource::Fling); });
  EXPECT_EQ(log.summary(), (QStringList{"drag:start", "drag:update", "drag:end", "fling:start",
                                        "fling:update", "fling:end"}));
  // Content keeps moving east, so the centre goes west: about v·τ = 3 px/ms × 325 ms.
  const double travelled = (afterDrag - controller.camera().centre().longitude) /
                           (360.0 / controller.camera().worldSize());
  EXPECT_NEAR(travelled, 3 * 325, 30);
  EXPECT_FALSE(view->frameClock().isRunning());
}

TEST_F(Gestures, PressStopsAFling) {
  maptest::press(view.get(), {200, 300});
  for (int i = 1; i <= 4; ++i) {
    now += 10;
    maptest::moveTo(view.get(), {200.0 + 30 * i, 300});
  }
  maptest::release(view.get(), {320, 300});
  // Three frames, 48 ms, leave the fling well under way, so the end event seen after the press can
  // only come from the press.
  runFrames([] { return false; }, 3);
  maptest::press(view.get(), {320, 300});
  EXPECT_TRUE(lastIsEndOf(CameraSource::Fling));
  maptest::release(view.get(), {320, 300});
}

TEST_F(Gestures, WheelZoomsAboutTheCursor) {
  const QPointF cursor(200, 150);
  const LatLng under = controller.camera().unproject(cursor);
  maptest::wheel(view.get(), cursor, 120);
  EXPECT_EQ(log.summary(), QStringList{"wheel:end"});
  // One notch of 120 is half a zoom level, so 6 becomes 6.5; the -240 below is two notches back,
  // to 5.5. Each wheel event takes effect at once, without frames.
  EXPECT_DOUBLE_EQ(controller.camera().zoom(), 6.5);
  EXPECT_NEAR(controller.camera().project(under).x(), cursor.x(), 1e-6);
  EXPECT_NEAR(controller.camera().project(under).y(), cursor.y(), 1e-6);
  maptest::wheel(view.get(), cursor, -240);
  EXPECT_DOUBLE_EQ(controller.camera().zoom(), 5.5);
}

TEST_F(Gestures, DoubleClickZoomsInAnimatedAboutThePoint) {
  GestureSettings g;
  g.doubleClickZoomMs = 200;
  view->setGestureSettings(g);
  const QPointF at(600, 100);
  const LatLng under = controller.camera().unproject(at);
  maptest::doubleClick(view.get(), at);
  // The zoom takes 200 ms of map time, about 13 frames of 16 ms, and moves only while frames are
  // played.
  runFrames([&] { return lastIsEndOf(CameraSource::DoubleClickZoom); });
  EXPECT_EQ(log.summary(), (QStringList{"doubleClickZoom:start", "doubleClickZoom:update",
                                        "doubleClickZoom:end"}));
  EXPECT_DOUBLE_EQ(controller.camera().zoom(), 7);
  EXPECT_NEAR(controller.camera().project(under).x(), at.x(), 1e-6);
  // Shift + double-click zooms out.
  log.clear();
  maptest::doubleClick(view.get(), at, Qt::ShiftModifier);
  // This relies on the log having been cleared: the end event of the first zoom would otherwise
  // satisfy the condition before a single frame ran.
  runFrames([&] { return lastIsEndOf(CameraSource::DoubleClickZoom); });
  EXPECT_DOUBLE_EQ(controller.camera().zoom(), 6);
}

TEST_F(Gestures, PinchZoomsAboutItsCentre) {
  const QPointF at(300, 200);
  const LatLng under = controller.camera().unproject(at);
  const auto* dev = QPointingDevice::primaryPointingDevice();
  const QPointF g = view->mapToGlobal(at);
  QNativeGestureEvent begin(Qt::BeginNativeGesture, dev, 2, at, at, g, 0, {});
  // The value is the change in scale and not the scale itself: 1 + 1.0 = 2, so the zoom goes from
  // 6 to 7.
  QNativeGestureEvent zoom(Qt::ZoomNativeGesture, dev, 2, at, at, g, 1.0, {});
  QNativeGestureEvent end(Qt::EndNativeGesture, dev, 2, at, at, g, 0, {});
  QApplication::sendEvent(view.get(), &begin);
  QApplication::sendEvent(view.get(), &zoom);
  QApplication::sendEvent(view.get(), &end);
  EXPECT_EQ(log.summary(), (QStringList{"pinch:start", "pinch:update", "pinch:end"}));
  EXPECT_NEAR(controller.camera().zoom(), 7, 1e-9);  // a scale of 2 is one zoom level
  EXPECT_NEAR(controller.camera().project(under).x(), at.x(), 1e-6);
}

TEST_F(Gestures, KeyboardPansAndZooms) {
  const LatLng start = controller.camera().centre();
  QTest::keyClick(view.get(), Qt::Key_Left);
  EXPECT_EQ(log.summary(), QStringList{"keyboard:end"});
  // The left key moves the view 80 px to the west, so the old centre shifts right, from x = 400 to
  // 480.
  EXPECT_NEAR(controller.camera().project(start).x(), 400 + 80, 1e-6);
  QTest::keyClick(view.get(), Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(controller.camera().zoom(), 7);
}

TEST_F(Gestures, CodeMovesCarryTheirTagAndFitsTheirSource) {
  controller.moveTo({36, -95}, 9, "follow");
  controller.moveTo({37, -95});
  controller.fitBounds({-100, 30, -90, 40}, {10, 10, 10, 10}, 8.0);
  EXPECT_EQ(log.summary(), (QStringList{"move:end#follow", "move:end", "fit:end"}));
  EXPECT_TRUE(log.events[0].byCode());
  // The first event still shows zoom 6 before and 9 after although two more camera changes
  // followed, so an event keeps the cameras of its own moment.
  EXPECT_EQ(log.events[0].before.zoom(), 6);
  EXPECT_EQ(log.events[0].camera.zoom(), 9);
}

TEST_F(Gestures, ResizeKeepsTheCentre) {
  const LatLng c = controller.camera().centre();
  view->resize(640, 480);
  EXPECT_EQ(log.summary(), QStringList{"resize:end"});
  EXPECT_TRUE(maptest::near(controller.camera().centre(), c));
  EXPECT_EQ(controller.camera().size(), QSizeF(640, 480));
}

TEST_F(Gestures, FixedMapTakesNoGestures) {
  view->setFixed(true);
  const Camera before = controller.camera();
  maptest::press(view.get(), {100, 100});
  maptest::moveTo(view.get(), {200, 200});
  maptest::release(view.get(), {200, 200});
  maptest::doubleClick(view.get(), {100, 100});
  // Built by hand and not through the wheel helper, because the test needs the event object
  // afterwards to see whether the view accepted it.
  QWheelEvent w(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.get(), &w);
  EXPECT_FALSE(w.isAccepted());  // a scroll area around the map still scrolls
  QTest::keyClick(view.get(), Qt::Key_Left);
  // Plays 30 frames, 480 ms, so that a fling or zoom started by the input above would show up in
  // the log.
  runFrames([] { return false; }, 30);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(controller.camera(), before);
  EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
}

TEST_F(Gestures, ATapWaitsOutTheSecondClickOfADoubleClickZoom) {
  GestureSettings g = view->gestureSettings();
  g.tapConfirmMs = 0;  // the wait ends on the next turn of the loop
  view->setGestureSettings(g);
  // The spy keeps counting through the whole test, so the sizes checked below are running totals.
  QSignalSpy taps(view.get(), &MapView::tapped);
  const auto click = [&](QPointF at) {
    maptest::press(view.get(), at);
    maptest::release(view.get(), at);
  };

  // Both events of a double-click arrive before the loop turns: no tap, only the zoom.
  maptest::doubleClick(view.get(), {100, 100});
  // Lets the zero-length wait run out, so a tap wrongly left pending by the double-click would be
  // reported here.
  QTest::qWait(0);
  EXPECT_EQ(taps.size(), 0);

  // A click is reported after the wait; a later press lets an earlier click stand at once.
  click({200, 150});
  EXPECT_EQ(taps.size(), 0);
  // The event loop has not turned since the first click, so the tap counted next was released by
  // this press and not by the timer.
  click({300, 150});
  ASSERT_EQ(taps.size(), 1);
  EXPECT_EQ(taps[0][0].toPointF(), QPointF(200, 150));
  ASSERT_TRUE(QTest::qWaitFor([&] { return taps.size() == 2; }));
  EXPECT_EQ(taps[1][0].toPointF(), QPointF(300, 150));

  // Without double-click zoom there is nothing to wait for.
  view->setInteractions(kAllInteractions & ~Interactions(Interaction::DoubleClickZoom));
  click({50, 50});
  // Checked without turning the event loop, so the third tap must have been sent during the click
  // itself.
  EXPECT_EQ(taps.size(), 3);
}
