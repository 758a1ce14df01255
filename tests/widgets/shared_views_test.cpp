/*
 * Drives small shared widgets with synthetic clicks, wheel turns and keys, and checks what a
 * caller sees: callback counts, labels, tooltips, scroll positions and seen marks. The scroll
 * tests build a Page and send turns through wheel(), which repeats an ignored turn on the page's
 * viewport. The notice tests that open a dialog start the task, wait until the dialog is visible,
 * close it and only then wait for the answer, because the task cannot finish while the dialog is
 * open. Tests that need settings build their own store, so no seen mark carries over from one to
 * another.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "core/prefs.h"
#include "data/settings.h"
#include "models/spotter_draft.h"
#include "theme/colors.h"
#include "widgets/add_place_button.h"
#include "widgets/location_purpose_notice.h"
#include "widgets/navigator.h"
#include "widgets/side_scroll.h"
#include "widgets/tap_target.h"

namespace {
// Compared as std::string so that gtest prints readable text when a check fails.
std::string s(const QString& q) { return q.toStdString(); }

// One wheel turn over `w`; when nobody accepts it, it travels up to the enclosing
// page, as Qt does with the wheel events that come from the window system.
bool wheel(QWidget* w, QPoint angle, const QPointingDevice* device, QWidget* page = nullptr) {
  const QPointF pos = QRectF(w->rect()).center();
  QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized, device);
  // Qt events start out accepted. Without clearing the flag, a widget that merely left the event
  // alone would count as having taken it.
  e.setAccepted(false);
  QApplication::sendEvent(w, &e);
  if (!e.isAccepted() && page) {
    // A fresh event, since the first one has already been delivered. It keeps the same position
    // and angle.
    QWheelEvent up(pos, w->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized, device);
    QApplication::sendEvent(page, &up);
  }
  // Reports only whether `w` took the turn, not whether the page did. That is why a test can
  // expect false here and still find the page scrolled.
  return e.isAccepted();
}

// A page that scrolls vertically and holds a horizontal strip.
struct Page {
  // The page is a value member and owns the body through setWidget, so the widgets placed in the
  // body's layout are destroyed with it.
  QScrollArea page;
  QScrollArea* list = new QScrollArea;
  OvSideScroll* strip;
  Page() {
    auto* row = new QWidget;
    // 2000 px of content in a page 400 wide gives the strip a horizontal range to scroll.
    row->setFixedSize(2000, 60);
    list->setWidget(row);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    strip = new OvSideScroll(list);
    strip->setFixedHeight(80);
    col->addWidget(strip);
    auto* tall = new QWidget;
    // 1500 px in a page 400 high gives the page a vertical range, needed to see a turn arrive
    // there.
    tall->setMinimumHeight(1500);
    col->addWidget(tall);
    page.setWidget(body);
    // Lets the body follow the viewport's width, which keeps the strip narrower than its row.
    page.setWidgetResizable(true);
    page.resize(400, 400);
    page.show();
    // The scroll bars get their ranges only once the layouts have run.
    QApplication::processEvents();
  }
  QScrollBar* h() { return list->horizontalScrollBar(); }
  QScrollBar* v() { return page.verticalScrollBar(); }
};

// The device for ordinary wheel turns, in contrast to the touchpad made in one of the tests.
const QPointingDevice* mouse() { return QPointingDevice::primaryPointingDevice(); }
}  // namespace

TEST(AddPlace, CompactButtonReadsFullAndStillTaps) {
  int taps = 0;
  // The limit message is passed while there is still room, yet the tooltip stays empty until the
  // button is full.
  OvAddPlaceButton b([&] { ++taps; }, false, QString("You can watch up to 12 places."));
  b.show();
  EXPECT_EQ(s(b.label()), "Add a place");
  EXPECT_EQ(s(b.toolTip()), "");
  EXPECT_EQ(b.height(), 34);
  b.setFull(true, QString("You can watch up to 12 places."));
  EXPECT_EQ(s(b.label()), "List full");
  EXPECT_EQ(s(b.toolTip()), "You can watch up to 12 places.");
  // Being full changes the label and tooltip but does not disable the button: the tap still
  // reaches the callback.
  QTest::mouseClick(&b, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  b.setFull(true, std::nullopt);
  EXPECT_EQ(s(b.toolTip()), "");
}

TEST(AddPlace, SquareButtonTooltips) {
  int taps = 0;
  OvAddPlaceSquareButton sq([&] { ++taps; }, false, QString("Full."), 34);
  EXPECT_EQ(sq.size(), QSize(34, 34));
  // Unlike the compact button, this one carries "Add a place" in its tooltip while there is room.
  EXPECT_EQ(s(sq.toolTip()), "Add a place");
  sq.setFull(true, QString("Full."));
  EXPECT_EQ(s(sq.toolTip()), "Full.");
  // Full with no message clears the tooltip instead of going back to "Add a place".
  sq.setFull(true, std::nullopt);
  EXPECT_EQ(s(sq.toolTip()), "");
  sq.show();
  QTest::mouseClick(&sq, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

TEST(TapTarget, MarginTapRunsTheAction) {
  int taps = 0;
  auto* chip = new QLabel("chip");
  chip->setFixedSize(24, 24);
  OvTapTarget t([&] { ++taps; }, chip, 48);
  t.show();
  EXPECT_EQ(t.size(), QSize(48, 48));
  // The chip is centred: (48 - 24) / 2 = 12 on each side. The click at (2, 2) below therefore
  // misses it.
  EXPECT_EQ(chip->geometry(), QRect(12, 12, 24, 24));
  QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(2, 2));  // empty margin
  EXPECT_EQ(taps, 1);
  QTest::mouseClick(chip, Qt::LeftButton);  // the chip itself does not take the tap
  EXPECT_EQ(taps, 2);
  // With 0 as the last argument the width follows the child, while the height stays at 48.
  OvTapTarget narrow([] {}, new QLabel("x"), 0);
  EXPECT_EQ(narrow.sizeHint().height(), 48);
  EXPECT_LT(narrow.sizeHint().width(), 48);
}

TEST(SideScroll, VerticalWheelDrivesTheStripThenThePage) {
  Page p;
  // Fatal, because without a range none of the scroll checks below would mean anything.
  ASSERT_GT(p.h()->maximum(), 0);
  QWidget* vp = p.list->viewport();
  EXPECT_TRUE(wheel(vp, QPoint(0, -120), mouse(), p.page.viewport()));  // one notch down
  EXPECT_GT(p.h()->value(), 0);
  EXPECT_EQ(p.v()->value(), 0);
  // The same notch backwards returns the strip to its start.
  wheel(vp, QPoint(0, 120), mouse(), p.page.viewport());
  EXPECT_EQ(p.h()->value(), 0);

  // From the last position a further turn cannot move the strip, so the event stays unaccepted and
  // wheel() hands it to the page.
  p.h()->setValue(p.h()->maximum());  // at the end: the page takes the turn
  EXPECT_FALSE(wheel(vp, QPoint(0, -120), mouse(), p.page.viewport()));
  EXPECT_EQ(p.h()->value(), p.h()->maximum());
  EXPECT_GT(p.v()->value(), 0);
}

TEST(SideScroll, OtherSignalsAreTheListsOwn) {
  Page p;
  QWidget* vp = p.list->viewport();
  // A horizontal component: handled by the list itself, as it would without us.
  wheel(vp, QPoint(-120, 0), mouse());
  const int afterHorizontal = p.h()->value();
  EXPECT_GT(afterHorizontal, 0);
  // Mostly vertical, but any horizontal part keeps the turn from being converted, so the strip
  // stays where it was.
  wheel(vp, QPoint(-30, -120), mouse());
  EXPECT_EQ(p.h()->value(), afterHorizontal);
  // A touchpad's vertical swipe is not turned sideways.
  QPointingDevice pad("pad", 99, QInputDevice::DeviceType::TouchPad,
                      QPointingDevice::PointerType::Finger,
                      QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 2, 0);
  // The same angle that moves the strip when it comes from the mouse; only the device differs.
  wheel(vp, QPoint(0, -120), &pad);
  EXPECT_EQ(p.h()->value(), afterHorizontal);
}

namespace {
// Wrapped in an optional because due() also accepts having no standing at all, which the tests
// pass as nullopt.
std::optional<OvSpotterStanding> standing(bool certified, bool shareLocation) {
  OvSpotterStanding s;
  s.certified = certified;
  s.shareLocation = shareLocation;
  return s;
}
}  // namespace

TEST(LocationNotice, DueRules) {
  OvMemoryPrefs prefs;
  OvSettings settings(&prefs);
  int writes = 0;
  settings.addListener(&settings, [&] { ++writes; });
  // A notice is due only for a certified spotter whose map sharing differs from the alert location
  // setting, which is off at the start. No standing, no certificate or equal settings give none.
  EXPECT_EQ(LocationPurposeNotice::due(settings, std::nullopt), std::nullopt);
  EXPECT_EQ(LocationPurposeNotice::due(settings, standing(false, true)), std::nullopt);
  EXPECT_EQ(LocationPurposeNotice::due(settings, standing(true, false)), std::nullopt);  // equal
  EXPECT_EQ(LocationPurposeNotice::due(settings, standing(true, true)),
            OvLocationNotice::mapWithoutAlerts);
  // Marking this notice as seen silences it for the same mismatch.
  QCoro::waitFor(settings.markLocationNoticeSeen(OvLocationNotice::mapWithoutAlerts));
  EXPECT_EQ(LocationPurposeNotice::due(settings, standing(true, true)), std::nullopt);
  // Now the standing that was equal above, certified but off the map, has become a mismatch the
  // other way. It gets the other notice, which the earlier mark does not silence.
  QCoro::waitFor(settings.setLocationSharing());
  EXPECT_EQ(LocationPurposeNotice::due(settings, standing(true, false)),
            OvLocationNotice::alertsWithoutMap);
}

TEST(LocationNotice, ShowMarksSeenThenAnswersFalse) {
  OvMemoryPrefs prefs;
  OvSettings settings(&prefs);
  int writes = 0;
  settings.addListener(&settings, [&] { ++writes; });
  QWidget window;
  window.resize(600, 400);
  auto* view = new QWidget;
  auto* nav = new OvNavigator(view, &window);
  nav->resize(window.size());
  window.show();
  // The task runs at once up to its first wait, so the mark and the single write can be checked
  // before any event is processed.
  auto task = LocationPurposeNotice::show(view, OvLocationNotice::alertsWithoutMap, &settings);
  EXPECT_TRUE(settings.sawLocationNotice(OvLocationNotice::alertsWithoutMap));
  EXPECT_EQ(writes, 1);
  QWidget* dialog = nullptr;
  // The dialog appears only after the event loop has run, so it is looked up again on each pass.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    dialog = window.findChild<OvLocationNoticeDialog*>();
    return dialog && dialog->isVisible();
  }));
  auto* title = dialog->findChild<QLabel*>("title");
  EXPECT_EQ(s(title->text()), "You are not on the spotter map");
  EXPECT_EQ(s(dialog->findChild<QLabel*>("body")->text()),
            "Warnings will follow wherever you are.\n\nYou will not appear on the public "
            "spotter map, so other spotters cannot see that you are out. Turn on \"Show me on "
            "the spotter map\" in your spotter profile if you want both.");
  // QPixmap::save does not create missing directories.
  QDir().mkpath(QStringLiteral(ORVANTA_BINARY_DIR) + "/screenshots");
  dialog->grab().save(QStringLiteral(ORVANTA_BINARY_DIR) + "/screenshots/location-notice.png");
  auto* ok = dialog->findChild<QPushButton*>();
  ASSERT_TRUE(ok);
  EXPECT_EQ(s(ok->text()), "Got it");
  QTest::mouseClick(ok, Qt::LeftButton);
  // waitFor takes over the task, hence the move. It comes after the click because waiting earlier
  // would block on an open dialog.
  EXPECT_FALSE(QCoro::waitFor(std::move(task)));

  // Shown again although seen: nothing written, the dialog still opens.
  auto again = LocationPurposeNotice::show(view, OvLocationNotice::alertsWithoutMap, &settings);
  EXPECT_EQ(writes, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    dialog = window.findChild<OvLocationNoticeDialog*>();
    return dialog && dialog->isVisible();
  }));
  ASSERT_EQ(nav->top(), OvRoute::of(dialog)) << "a dialog of the navigator";
  // Sent to the window, not to the dialog; the check above makes sure the dialog's route is the
  // top one, which the key should close.
  QTest::keyClick(&window, Qt::Key_Escape);  // any other way of closing
  EXPECT_FALSE(QCoro::waitFor(std::move(again)));
}

// The route's frame is the dialog's own box at both window widths: nothing of the route's
// panel shows beside or under the dialog's background, and the body's lines are whole.
TEST(LocationNotice, TheDialogFillsItsFrameWideAndNarrow) {
  for (const QSize size : {QSize(1280, 860), QSize(420, 860)}) {
    SCOPED_TRACE(size.width());
    QWidget window;
    window.resize(size);
    auto* view = new QWidget;
    auto* nav = new OvNavigator(view, &window);
    nav->resize(size);
    window.show();
    // Without settings there is nothing to mark, and the dialog must still open.
    auto task = LocationPurposeNotice::show(view, OvLocationNotice::mapWithoutAlerts, nullptr);
    OvLocationNoticeDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      dialog = window.findChild<OvLocationNoticeDialog*>();
      return dialog && dialog->isVisible();
    }));
    OvRoute* route = nav->top();
    // The route has to reach its final position before its frame is measured or grabbed.
    route->settle();
    QApplication::processEvents();
    const QRect panel = route->panelGeometry();
    EXPECT_EQ(panel.size(), dialog->size());
    EXPECT_LE(panel.width(), OvLocationNoticeDialog::kWidth);
    // At 420 the frame may be at most 420 - 48 = 372 wide; in the wide window kWidth sets the
    // other limit.
    EXPECT_LE(panel.width(), size.width() - 48);
    auto* body = dialog->findChild<QLabel*>("body");
    EXPECT_GE(body->height(), body->heightForWidth(body->width()));
    // Each edge's middle, just inside: the dialog's colour, not the route's panel.
    const QImage image = route->grab().toImage();
    const QPoint c = panel.center();
    // Two pixels in from each edge, in the coordinates of the route's own image.
    for (const QPoint at : {QPoint(panel.left() + 2, c.y()), QPoint(panel.right() - 2, c.y()),
                            QPoint(c.x(), panel.top() + 2), QPoint(c.x(), panel.bottom() - 2)})
      EXPECT_EQ(QColor(image.pixel(at)), OvColors::neutral900()) << at.x() << "," << at.y();
    if (size.width() == 1280)
      image.save(QStringLiteral(ORVANTA_BINARY_DIR) + "/purpose-notice-wide.png");
    // Closing the route directly, without the button, must also finish the task with false.
    route->close();
    EXPECT_FALSE(QCoro::waitFor(std::move(task)));
  }
}

TEST(LocationNotice, ViewGoneBeforeTheDialogAnswersFalse) {
  OvMemoryPrefs prefs;
  OvSettings settings(&prefs);
  int writes = 0;
  settings.addListener(&settings, [&] { ++writes; });
  // Has no parent and is deleted by the handler below while show() is still running, so the test
  // itself must not delete it.
  auto* view = new QWidget;
  // The settings write at once; a view deleted before that completes gets no dialog.
  QObject::connect(&settings, &OvNotifier::changed, view, [view] { delete view; });
  EXPECT_FALSE(QCoro::waitFor(
      LocationPurposeNotice::show(view, OvLocationNotice::mapWithoutAlerts, &settings)));
  // The mark is kept even though the dialog never appeared.
  EXPECT_TRUE(settings.sawLocationNotice(OvLocationNotice::mapWithoutAlerts));
}
