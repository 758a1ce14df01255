#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/prefs.h"
#include "data/settings.h"
#include "desktop/alert_arrival_host.h"
#include "support/arrivals_fixture.h"
#include "support/key_walk.h"
#include "support/local_zone.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "widgets/focus_ring.h"
#include "widgets/navigator.h"

namespace {

class ArrivalHostTest : public AlertArrivalsTest {
 protected:
  void SetUp() override {
    AlertArrivalsTest::SetUp();
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    host = new AlertArrivalHost(
        arrivals.get(), [this](const AlertArrival& a) { opened.push_back(a.alert.id); },
        new QWidget);
    nav = new OvNavigator(host, window.get());
    nav->resize(window->size());
    window->show();
    arrivals->start();
    serve({});
  }
  void TearDown() override {
    window.reset();
    AlertArrivalsTest::TearDown();
  }

  // The id on screen, or 0 without a card.
  long long shownId() const {
    OvRoute* route = host->route();
    return route && route->isVisible() ? host->card()->arrival().alert.id : 0;
  }
  QString note(const char* name) const {
    auto* label = host->card()->findChild<QLabel*>(name);
    return label && !label->isHidden() ? label->text() : QString();
  }
  void press(const char* button) {
    QTest::mouseClick(host->card()->findChild<QPushButton*>(button), Qt::LeftButton);
  }

  std::unique_ptr<QWidget> window;
  AlertArrivalHost* host = nullptr;
  OvNavigator* nav = nullptr;
  std::vector<long long> opened;
};

TEST_F(ArrivalHostTest, ShowsTheHeadAndDismissShowsTheNext) {
  const OvScopedZone zone("America/Chicago");
  EXPECT_EQ(shownId(), 0);
  serve({alert(1, "A"), alert(2, "A")});
  ASSERT_EQ(shownId(), 1);
  // Ending within the hour of the app's clock (a day long past on the machine's): no day.
  const QDateTime end =
      ovToDateTime(*host->card()->arrival().alert.end(), QTimeZone::systemTimeZone());
  ASSERT_EQ(end.date(), ovToDateTime(clock.now(), QTimeZone::systemTimeZone()).date());
  EXPECT_EQ(note("line"), "Ames \u00b7 until " + ovTimeOfDay(end.time(), false));
  OvRoute* first = host->route();
  EXPECT_EQ(first->parentWidget(), nav) << "a dialog of the window's navigator";
  EXPECT_EQ(first->kind(), OvRouteKind::dialog);
  EXPECT_EQ(first->geometry(), nav->rect());
  EXPECT_EQ(note("waiting"), "One more alert after this.");
  EXPECT_EQ(note("event"), "Tornado Watch");
  const QLabel* event = host->card()->findChild<QLabel*>("event");
  EXPECT_GT(event->x(), 20) << "beside the icon, inside the card's padding";
  EXPECT_LT(event->y(), host->card()->findChild<QLabel*>("headline")->y());

  // A warning while the watch is on screen: the same card stays and counts two behind it.
  serve({alert(1, "A"), alert(2, "A"), alert(3, "W")});
  EXPECT_EQ(host->route(), first);
  EXPECT_EQ(note("waiting"), "2 more alerts after this.");

  press("dismiss");
  EXPECT_EQ(shownId(), 3);
  EXPECT_EQ(arrivals->queue().size(), 2u);
  EXPECT_EQ(note("waiting"), "One more alert after this.");

  // A tap on the barrier outside the card dismisses like the button.
  QTest::mouseClick(host->route(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(shownId(), 2);
  EXPECT_EQ(note("waiting"), QString());

  // Escape is the window's back request: it closes the card like "Dismiss" too.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(),
                  Qt::Key_Escape);
  EXPECT_EQ(shownId(), 0);
  EXPECT_TRUE(arrivals->queue().empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(ArrivalHostTest, ViewOpensAndDismissesExactlyOne) {
  serve({alert(1, "W"), alert(2, "A")});
  ASSERT_EQ(shownId(), 1);
  press("view");
  EXPECT_EQ(opened, (std::vector<long long>{1}));
  EXPECT_EQ(arrivals->queue().size(), 1u);
  EXPECT_EQ(shownId(), 2);
}

// "View alert" on a warning's red, reached by Tab, light and dark: on the drawn pixels its ring is
// 2 px wide and stands at least 3:1 from the red fill and from the dialog's surface beside the
// button, on the middle of each side.
TEST_F(ArrivalHostTest, TheRingOnViewAlertStandsOutFromTheRedAndFromTheSurface) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  long long id = 1;
  for (const OvPalette* palette : {&OvPalette::light, &OvPalette::dark}) {
    SCOPED_TRACE(palette->isDark() ? "dark" : "light");
    OvColors::setCurrent(*palette);
    serve({alert(id, "W")});
    ASSERT_EQ(shownId(), id);
    host->route()->settle();
    auto* view = host->card()->findChild<QPushButton*>("view");
    auto* dismiss = host->card()->findChild<QPushButton*>("dismiss");
    for (int i = 0; i < 6 && !view->hasFocus(); ++i)
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(),
                      Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    const int m = 4;  // the surface around the button
    const QRect box(view->mapTo(window.get(), QPoint()), view->size());
    const QImage ringed = window->grab(box.adjusted(-m, -m, m, m)).toImage();
    dismiss->setFocus(Qt::OtherFocusReason);
    const QImage plain = window->grab(box.adjusted(-m, -m, m, m)).toImage();
    const QRect b(m, m, box.width(), box.height());
    const QColor surface = QColor::fromRgb(plain.pixel(b.left() - 3, b.center().y()));
    // Inward from the middle of each side: the pixels the ring changed, each against the fill
    // just inside the band and against the surface.
    const QPoint mids[] = {{b.center().x(), b.top()}, {b.center().x(), b.bottom()},
                           {b.left(), b.center().y()}, {b.right(), b.center().y()}};
    const QPoint inward[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (int side = 0; side < 4; ++side) {
      SCOPED_TRACE(side);
      const QColor fill = QColor::fromRgb(plain.pixel(mids[side] + inward[side] * 6));
      int width = 0;
      for (int i = 0; i < 6; ++i) {
        const QPoint p = mids[side] + inward[side] * i;
        const QColor now = QColor::fromRgb(ringed.pixel(p));
        if (now == QColor::fromRgb(plain.pixel(p))) continue;
        ++width;
        EXPECT_GE(ovContrastRatio(now, fill), 3.0) << now.name().toStdString();
        EXPECT_GE(ovContrastRatio(now, surface), 3.0) << now.name().toStdString();
      }
      EXPECT_EQ(width, 2);
    }
    press("dismiss");
    ASSERT_EQ(shownId(), 0);
    ++id;
  }
  OvColors::setCurrent(OvPalette::dark);
}

TEST_F(ArrivalHostTest, FollowsTheQueueWhileOpen) {
  serve({alert(1, "W"), alert(2, "W"), alert(3, "A")});
  ASSERT_EQ(shownId(), 1);
  EXPECT_EQ(note("ended"), QString());

  // It left the feed: the card stays and says so.
  serve({alert(2, "W"), alert(3, "A")});
  EXPECT_EQ(shownId(), 1);
  EXPECT_EQ(note("ended"), "No longer in effect.");

  // Opened from the tray: the card goes, nothing else is dismissed, the next one shows.
  arrivals->markOpened(1);
  EXPECT_EQ(shownId(), 2);
  EXPECT_EQ(arrivals->queue().size(), 2u);
  EXPECT_TRUE(opened.empty());
}

// The end in the reader's zone, with its day when that is not today (today as of the
// moment given, not of the machine's clock).
TEST(ArrivalLine, PlaceAndEndWithItsDayWhenNotToday) {
  const OvScopedZone zone("America/Chicago");
  const auto at = [](const char* iso) { return ovParseIso8601(std::string_view(iso)).value(); };
  const OvInstant afternoon = at("2024-12-16T20:00:00Z");    // 2:00 PM CST, Dec 16
  const OvInstant lateEvening = at("2024-12-17T05:45:00Z");  // 11:45 PM CST, Dec 16
  const struct {
    const char* name;
    std::optional<QString> place;
    std::optional<OvInstant> expires, ends;
    OvInstant now;
    bool clock24;
    QString expected;
  } cases[] = {
      {"no place, no end", std::nullopt, std::nullopt, std::nullopt, afternoon, false, ""},
      {"empty place, no end", QString(), std::nullopt, std::nullopt, afternoon, false, ""},
      {"place alone", "Ames, IA", std::nullopt, std::nullopt, afternoon, false, "Ames, IA"},
      {"30 min ahead, the same day", "Ames, IA", at("2024-12-16T20:30:00Z"), std::nullopt,
       afternoon, false, "Ames, IA \u00b7 until 2:30 PM"},
      {"60 h ahead", "Red Oak, IA", at("2024-12-19T08:00:00Z"), std::nullopt, afternoon, false,
       "Red Oak, IA \u00b7 until Dec 19, 2:00 AM"},
      {"30 min ahead, past local midnight", std::nullopt, at("2024-12-17T06:15:00Z"), std::nullopt,
       lateEvening, false, "until Dec 17, 12:15 AM"},
      {"ends before expires", std::nullopt, at("2024-12-19T08:00:00Z"), at("2024-12-16T21:05:00Z"),
       afternoon, false, "until 3:05 PM"},
      {"24-hour clock", "Red Oak, IA", at("2024-12-19T08:00:00Z"), std::nullopt, afternoon, true,
       "Red Oak, IA \u00b7 until Dec 19, 02:00"},
  };
  for (const auto& c : cases) {
    OvMemoryPrefs prefs;
    OvSettings settings(&prefs);
    QCoro::waitFor(settings.setClock24(c.clock24));
    AlertArrival arrival;
    arrival.placeLabel = c.place;
    arrival.alert.expires = c.expires;
    arrival.alert.ends = c.ends;
    EXPECT_EQ(arrivalLine(arrival, c.now).toStdString(), c.expected.toStdString()) << c.name;
  }
  OvSettings::resetMirrors();
}

TEST(ArrivalDialog, WaitingNote) {
  EXPECT_EQ(AlertArrivalDialog::waitingNote(0), QString());
  EXPECT_EQ(AlertArrivalDialog::waitingNote(1), "One more alert after this.");
  EXPECT_EQ(AlertArrivalDialog::waitingNote(3), "3 more alerts after this.");
}

}  // namespace

// The card came by itself: the focus lands on the alert's name at its head, never on an action,
// ringed only when the user's latest input was a key; Tab and Backtab then stay on the card, the
// focus holding after each.
TEST_F(ArrivalHostTest, KeyboardFocusStaysOnTheCard) {
  auto* under = new QPushButton(QStringLiteral("Under"), window.get());
  under->setFocusPolicy(Qt::StrongFocus);
  under->show();
  QApplication::setActiveWindow(window.get());
  const auto ringed = [](QWidget* w) { return static_cast<OvFocusRinged<QLabel>*>(w)->keyboardFocus(); };
  for (const bool afterKey : {false, true}) {
    SCOPED_TRACE(afterKey ? "after a key" : "after a click");
    if (afterKey)
      QTest::keyClick(window.get(), Qt::Key_Shift);
    else
      QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(2, 2));
    serve({alert(afterKey ? 2 : 1, "W")});
    ASSERT_EQ(shownId(), afterKey ? 2 : 1);
    OvRoute* route = host->route();
    QWidget* title = host->card()->title();
    EXPECT_EQ(static_cast<QLabel*>(title)->text(), "Tornado Warning");
    ASSERT_EQ(QApplication::focusWidget(), title);
    EXPECT_EQ(ringed(title), afterKey);
    for (const auto key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab,
                           Qt::Key_Backtab, Qt::Key_Backtab}) {
      ovPressAtFocus(window.get(), key);
      ASSERT_TRUE(QApplication::focusWidget());
      EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget()))
          << QApplication::focusWidget()->objectName().toStdString();
    }
    EXPECT_FALSE(under->hasFocus());
    press("dismiss");
    serve({});
  }
}
