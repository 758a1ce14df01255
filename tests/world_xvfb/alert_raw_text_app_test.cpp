// The whole root on the recorded world, watching Red Oak, at the least width (420 × 860,
// light) and wide (1280 × 860, dark): the alerts screen's Tornado Warning opened and its raw
// product text expanded shows every product line as one line of the view, 14 × 1.7 high, the
// narrow one scrolling sideways; scrolled down to it, the detail keeps its place when a minute
// on it is built anew, and the text kept open follows a theme switch.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include "alert_on_world.h"
#include "screens/alerts/widgets/product_view.h"
#include "support/saved_places.h"
#include "support/text_lines.h"
#include "theme/colors.h"
#include "theme/palette.h"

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
    _AlertDetail* detail = ovOpenAlertOnWorld(root, QStringLiteral("Tornado Warning"));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->raw(); }));
    RawProductText* raw = detail->raw();
    QTest::mouseClick(raw->header(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return raw->view() && raw->view()->isVisible(); }));
    OvRootOnWorld::turn();
    auto* view = raw->view();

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
    // Monospaced 14 with line height 1.7: the lines lie 23.8 apart on screen.
    const std::vector<int> steps = ovLineSteps(view);
    ASSERT_EQ(int(steps.size()), doc->blockCount() - 1);
    for (std::size_t i = 0; i < steps.size(); ++i)
      EXPECT_NEAR(steps[i], 14 * 1.7, 1) << "line " << i + 1;

    // Down to the box's end, as the user scrolls; then a minute on: a countdown changes and
    // the detail is built anew, in its place, the text still open.
    QScrollBar* down = detail->area()->verticalScrollBar();
    down->triggerAction(QAbstractSlider::SliderToMaximum);
    OvRootOnWorld::turn();
    const int offset = down->value();
    ASSERT_GT(offset, 0);
    const QPointer<QScrollArea> before = detail->area();
    root.clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !before || !before->isVisibleTo(&root.window); }));
    OvRootOnWorld::turn();
    EXPECT_EQ(detail->area()->verticalScrollBar()->value(), offset);
    ASSERT_TRUE(detail->raw() && detail->raw()->expanded());
    ASSERT_TRUE(detail->raw()->view() && detail->raw()->view()->isVisible());
    QTest::qWait(RawProductText::kTurnMs + 60);  // the chevron's turn, for the grab only
    root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(c.grab));

    // Kept through the rebuilds, the open text follows a theme switch by itself.
    const bool dark = c.theme == OvThemeChoice::dark;
    const OvPalette& other = dark ? OvPalette::light : OvPalette::dark;
    ovRunTask(s->settings()->setThemeChoice(dark ? OvThemeChoice::light : OvThemeChoice::dark));
    ASSERT_TRUE(QTest::qWaitFor([&] { return &OvColors::current() == &other; }));
    const QPointer<QWidget> kept = detail->raw()->view();
    OvRootOnWorld::turn();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->styleSheet().contains(OvColors::neutral300().name(QColor::HexArgb)))
        << kept->styleSheet().toStdString();
    root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1-switched.png").arg(c.grab));
  }
}
