// The whole root on the recorded world in a zone half an hour off every US clock, wide and at
// the least width: a place saved at Red Oak, Iowa brings the world's alerts there as arrivals,
// and the Flood Warning's pop-up names in its head the end its headline names, days away, with
// its day, in the reader's own clock.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include "data/saved_locations.h"
#include "desktop/alert_arrival_host.h"
#include "state/alert_arrivals.h"
#include "state/alerts_console.h"
#include "support/local_zone.h"
#include "support/office_time.h"
#include "support/root_on_world.h"

namespace {

// The visible arrival pop-up, or null.
AlertArrivalDialog* shownArrival(QWidget& window) {
  for (auto* d : window.findChildren<AlertArrivalDialog*>())
    if (d->isVisible()) return d;
  return nullptr;
}

QString textOf(const AlertArrivalDialog* dialog, const char* name) {
  const auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
  return label ? label->text() : QString();
}

}  // namespace

TEST(ArrivalApp, TheFloodWarningsHeadNamesTheEndOfItsHeadline) {
  const OvScopedZone zone("Asia/Kolkata");
  const struct {
    QSize size;
    OvThemeChoice theme;
    const char* grab;
  } cases[] = {{{1280, 860}, OvThemeChoice::dark, "arrival-end-day-wide"},
               {{420, 860}, OvThemeChoice::light, "arrival-end-day"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grab);
    OvRootOnWorld root(c.theme);
    ASSERT_TRUE(root.ready);
    ASSERT_TRUE(root.start(c.size));
    OrvantaAppState* s = root.state();
    // Norman's alerts are the ones known at start; Red Oak's arrive once it is the saved place
    // (signed out, the one place there is room for), as the Places screen's remove and add do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->arrivals()->primed(); }, 15000));
    SavedLocations* places = s->locations();
    ovRunTask(places->remove(places->places().constFirst().id));
    ASSERT_EQ(ovRunTask(places->add(ovRedOakPlace())).outcome, OvAddOutcome::added);

    // The pop-ups come one at a time: the user dismisses the others.
    AlertArrivalDialog* flood = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          AlertArrivalDialog* shown = shownArrival(root.window);
          if (shown && textOf(shown, "event") == QStringLiteral("Flood Warning"))
            flood = shown;
          else if (shown && shown->findChild<QPushButton*>(QStringLiteral("dismiss")))
            QTest::mouseClick(shown->findChild<QPushButton*>(QStringLiteral("dismiss")),
                              Qt::LeftButton);
          return flood != nullptr;
        },
        30000));
    OvRootOnWorld::turn();

    static const QRegularExpression until(
        QStringLiteral(R"(until (\w{3} \d{1,2}) at (\d{1,2}:\d{2}[AP]M) (C[DS]T) by NWS)"));
    const QString headline = textOf(flood, "headline");
    const QRegularExpressionMatch m = until.match(headline);
    ASSERT_TRUE(m.hasMatch()) << headline.toStdString();
    const QTimeZone central("America/Chicago");
    const QDateTime end = ovOfficeTime(m.captured(1), m.captured(2), central);
    ASSERT_TRUE(end.isValid()) << headline.toStdString();
    EXPECT_EQ(central.abbreviation(end), m.captured(3));
    // Days away, in Kolkata: the line names the end's day, and its minutes differ from the
    // headline's by half an hour.
    const QDateTime local = end.toLocalTime();
    const QDate today = ovToDateTime(root.clock.now(), QTimeZone::systemTimeZone()).date();
    ASSERT_GT(today.daysTo(local.date()), 0);
    const QString when = QLocale::c().toString(local.date(), QStringLiteral("MMM d, ")) +
                         QLocale::c().toString(local.time(), QStringLiteral("h:mm AP"));
    EXPECT_EQ(textOf(flood, "line").toStdString(),
              (places->places().constFirst().chipLabel() + QStringLiteral(" \u00b7 until ") + when)
                  .toStdString())
        << "the headline: " << headline.toStdString();
    EXPECT_NE(local.time().minute(), end.time().minute());

    // The line whole on screen, inside the card and the window.
    const auto* line = flood->findChild<QLabel*>(QStringLiteral("line"));
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width());
    const QRect onCard(line->mapTo(flood, QPoint(0, 0)), line->size());
    EXPECT_TRUE(flood->rect().contains(onCard));
    const QRect onWindow(flood->mapTo(&root.window, QPoint(0, 0)), flood->size());
    EXPECT_TRUE(root.window.rect().contains(onWindow));
    root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(c.grab));
  }
}
