#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "desktop/alert_arrival_host.h"
#include "support/arrivals_fixture.h"
#include "data/settings.h"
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
  EXPECT_EQ(shownId(), 0);
  serve({alert(1, "A"), alert(2, "A")});
  ASSERT_EQ(shownId(), 1);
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

TEST(ArrivalLine, PlaceAndEnd) {
  AlertArrival arrival;
  EXPECT_EQ(arrivalLine(arrival), QString()) << "no place, no end";
  arrival.placeLabel = QStringLiteral("Ames, IA");
  EXPECT_EQ(arrivalLine(arrival), "Ames, IA");
  const OvInstant end = ovParseIso8601(QStringView(u"2024-05-21T21:45:00Z")).value();
  arrival.alert.expires = end;
  const QString until = ovTimeOfDay(ovToDateTime(end).toLocalTime());
  EXPECT_EQ(arrivalLine(arrival), "Ames, IA \u00b7 until " + until);
  arrival.placeLabel = QString();
  arrival.alert.ends = end + std::chrono::hours(1);
  EXPECT_EQ(arrivalLine(arrival),
            "until " + ovTimeOfDay(ovToDateTime(end + std::chrono::hours(1)).toLocalTime()));
}

TEST(ArrivalDialog, WaitingNote) {
  EXPECT_EQ(AlertArrivalDialog::waitingNote(0), QString());
  EXPECT_EQ(AlertArrivalDialog::waitingNote(1), "One more alert after this.");
  EXPECT_EQ(AlertArrivalDialog::waitingNote(3), "3 more alerts after this.");
}

}  // namespace

TEST_F(ArrivalHostTest, KeyboardFocusStaysOnTheCard) {
  auto* under = new QPushButton(QStringLiteral("Under"), window.get());
  under->setFocusPolicy(Qt::StrongFocus);
  under->show();
  QApplication::setActiveWindow(window.get());
  serve({alert(1, "W")});
  ASSERT_EQ(shownId(), 1);
  OvRoute* route = host->route();
  ASSERT_TRUE(route->hasFocus());
  for (const auto key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab,
                         Qt::Key_Backtab, Qt::Key_Backtab}) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, key);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == route)
        << QApplication::focusWidget()->objectName().toStdString();
  }
  EXPECT_FALSE(under->hasFocus());
}
