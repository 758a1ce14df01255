// The whole root on the recorded world, watching Red Oak, at the least width (420 × 860,
// light) and wide (1280 × 860, dark): the alerts screen's Tornado Warning opened and its raw product text
// expanded shows every product line as one line of the view, the narrow one scrolling
// sideways.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "screens/alerts/alerts_screen.h"
#include "screens/alerts/widgets/alert_cards.h"
#include "screens/alerts/widgets/product_view.h"
#include "state/alerts_console.h"
#include "state/radar_console.h"
#include "support/root_on_world.h"
#include "support/run_task.h"
#include "support/saved_places.h"

TEST(AlertRawTextApp, TheProductsOwnLinesWideAndNarrow) {
  const struct {
    QSize size;
    OvThemeChoice theme;
    const char* grab;
  } cases[] = {{{420, 860}, OvThemeChoice::light, "alert-raw-text-app"},
               {{1280, 860}, OvThemeChoice::dark, "alert-raw-text-app-wide"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grab);
    OvRootOnWorld root(c.theme);
    ASSERT_TRUE(root.ready);
    ASSERT_TRUE(ovPlantPlaces(root.prefs, {ovRedOakPlace()}));
    ASSERT_TRUE(root.start(c.size));
    OrvantaAppState* s = root.state();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->alerts()->loaded(); }, 10000));
    s->radar()->go(OvDestination::alerts);  // as the rail's or the drawer's entry does
    AlertsScreen* screen = nullptr;
    AlertCard* tornado = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          root.dismissArrivals();
          screen = root.window.findChild<AlertsScreen*>();
          if (!screen || !screen->isVisible() || root.navigator()->top()) return false;
          _AlertList* list = screen->wide() ? screen->desktop()->list() : screen->phone()->list();
          tornado = nullptr;
          for (AlertCard* card : list->cards())
            if (card->scoped().alert.event == QStringLiteral("Tornado Warning")) tornado = card;
          // The warning joins the world's answers after start-up: the next refresh brings it.
          if (!tornado) ovRunTask(s->alerts()->refresh());
          return tornado != nullptr;
        },
        20000));
    QTest::mouseClick(tornado, Qt::LeftButton);
    _AlertDetail* detail = screen->wide() ? screen->desktop()->detail() : screen->phone()->detail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isVisible() && detail->raw(); }));
    RawProductText* raw = detail->raw();
    QTest::mouseClick(raw->header(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return raw->view() && raw->view()->isVisible(); }));
    OvRootOnWorld::turn();
    QPlainTextEdit* view = raw->view();

    QTextDocument* doc = view->document();
    int longest = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      doc->documentLayout()->blockBoundingRect(b);  // lays out a block not yet scrolled to
      EXPECT_EQ(b.layout()->lineCount(), 1) << "broken again: " << b.text().toStdString();
      longest = std::max(longest, qCeil(b.layout()->lineAt(0).naturalTextWidth()));
    }
    EXPECT_GT(doc->blockCount(), 5);
    if (c.size.width() < 900) {
      EXPECT_GT(longest, view->viewport()->width());
    }
    EXPECT_EQ(view->horizontalScrollBar()->maximum() > 0, longest > view->viewport()->width());

    for (QWidget* up = view->parentWidget(); up; up = up->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(up))
        area->ensureVisible(0, view->mapTo(area->widget(), QPoint(0, view->height())).y(), 0, 16);
    QTest::qWait(RawProductText::kTurnMs + 60);  // the chevron's turn, for the grab only
    root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(c.grab));
  }
}
