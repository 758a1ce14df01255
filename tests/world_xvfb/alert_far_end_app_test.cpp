// The whole root on the recorded world, watching Red Oak, wide (1280 × 860, dark) and at the
// least width (420 × 860, light): the Flood Warning there ends days away, as its headline
// says, and its detail's valid window and Ends fact name the day of that end, whole on screen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QTimeZone>

#include "alert_on_world.h"
#include "screens/alerts/widgets/product_view.h"
#include "support/find_kind.h"
#include "support/label_fit.h"
#include "support/list_clock.h"
#include "support/office_time.h"
#include "support/saved_places.h"

namespace {

// The value of the fact labelled `label` (upper-cased as shown); empty when there is none.
QLabel* factValue(const ProductMeta* meta, const QString& label) {
  for (QWidget* fact : meta->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QList<QLabel*> texts = fact->findChildren<QLabel*>();
    if (texts.size() == 2 && texts[0]->text() == label) return texts[1];
  }
  return nullptr;
}

}  // namespace

TEST(AlertFarEndApp, TheFloodWarningsWindowAndEndNameTheEndsDay) {
  const struct {
    QSize size;
    OvThemeChoice theme;
    const char* grab;
  } cases[] = {{{1280, 860}, OvThemeChoice::dark, "alert-detail-far-end-wide"},
               {{420, 860}, OvThemeChoice::light, "alert-detail-far-end"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grab);
    OvRootOnWorld root(c.theme);
    ASSERT_TRUE(root.ready);
    ASSERT_TRUE(ovPlantPlaces(root.prefs, {ovRedOakPlace()}));
    // The list texts read the program's one clock, which stands still here: the day they
    // compare with is the one the expectations below take.
    const OvListClockPin pin([&root] { return root.clock.now(); });
    ASSERT_TRUE(root.start(c.size));
    _AlertDetail* detail = ovOpenAlertOnWorld(root, QStringLiteral("Flood Warning"));
    ASSERT_NE(detail, nullptr);
    OvRootOnWorld::turn();

    // The world writes the moved times into the headline, on the office's clock; its zone's
    // name tells an hour that a change of clock repeats.
    static const QRegularExpression stamps(
        QStringLiteral(R"(issued (\w{3} \d{1,2}) at (\d{1,2}:\d{2}[AP]M) (C[DS]T) )"
                       R"(until (\w{3} \d{1,2}) at (\d{1,2}:\d{2}[AP]M) (C[DS]T) by NWS)"));
    QRegularExpressionMatch m;
    for (const QString& text : detail->texts())
      if (!m.hasMatch()) m = stamps.match(text);
    ASSERT_TRUE(m.hasMatch()) << detail->texts().join('|').toStdString();
    const auto central = [&](int first) {
      const QTimeZone zone(m.captured(first + 2) == QLatin1String("CDT") ? -5 * 3600 : -6 * 3600);
      return ovOfficeTime(m.captured(first), m.captured(first + 1), zone).toUTC();
    };
    const QDateTime issued = central(1);
    const QDateTime end = central(4);
    ASSERT_TRUE(issued.isValid() && end.isValid());
    const QDate today = ovToDateTime(root.clock.now()).date();
    ASSERT_GE(today.daysTo(end.date()), 2) << "the end is days away in this world";
    const auto zulu = [&](const QDateTime& t) {
      return (t.date() == today ? QString() : t.toString(QStringLiteral("M/d "))) +
             t.toString(QStringLiteral("HH:mm")) + QLatin1Char('Z');
    };
    const QString endText = zulu(end);
    ASSERT_TRUE(
        endText.contains(QRegularExpression(QStringLiteral(R"(^\d{1,2}/\d{1,2} \d\d:\d\dZ$)"))));

    auto* card = ovFindKind<ValidWindowCard>(detail);
    auto* meta = ovFindKind<ProductMeta>(detail);
    ASSERT_TRUE(card && meta);
    QLabel* window = nullptr;
    for (QLabel* l : card->findChildren<QLabel*>()) {
      if (l->text().contains(QStringLiteral(" \u2192 "))) window = l;
      EXPECT_EQ(ovLabelCut(l, card, l == window).toStdString(), "");
    }
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text().toStdString(),
              (zulu(issued) + QStringLiteral(" \u2192 ") + endText).toStdString());
    QLabel* ends = factValue(meta, QStringLiteral("ENDS"));
    QLabel* issuedFact = factValue(meta, QStringLiteral("ISSUED"));
    ASSERT_TRUE(ends && issuedFact);
    EXPECT_EQ(ends->text().toStdString(), endText.toStdString());
    EXPECT_TRUE(issuedFact->text().startsWith(issued.toString(QStringLiteral("HH:mm'Z · '"))))
        << issuedFact->text().toStdString();
    for (QLabel* l : {ends, issuedFact})
      EXPECT_EQ(ovLabelCut(l, l->parentWidget(), true).toStdString(), "");
    // The card and the facts inside the window.
    for (const QWidget* block : {static_cast<QWidget*>(card), static_cast<QWidget*>(meta)})
      EXPECT_TRUE(root.window.rect().contains(
          QRect(block->mapTo(&root.window, QPoint(0, 0)), block->size())));
    root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(c.grab));
  }
}
