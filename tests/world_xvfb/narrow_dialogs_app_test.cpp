// The whole root shown at the least window width, 420 × 860, on the recorded world: the
// "Watch a place" dialog opened from the narrow Places screen narrows with its frame (rows,
// field and prompt at the width it has, its right edge drawn inside the window), and the
// other dialogs and pages of the window fit their frames the same way.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "core/spawn.h"
#include "desktop/alert_arrival_host.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/radar_site_dialog.h"
#include "screens/spotter/report_screen.h"
#include "screens/spotter/report_shells.h"
#include "state/radar_console.h"
#include "support/alerts_support.h"
#include "support/program_screen.h"
#include "support/root_on_world.h"
#include "theme/colors.h"
#include "widgets/add_location_dialog.h"
#include "widgets/add_place_button.h"
#include "widgets/location_purpose_notice.h"
#include "widgets/navigator.h"

namespace {

constexpr QSize kNarrow{420, 860};

// Whether the top route's box lies inside the window and what it holds lies inside the box:
// the content no wider than its frame's viewport and no shown view of it past its right edge
// (views inside a scroll area of their own scroll, and are checked as that area).
::testing::AssertionResult fitsItsFrame(OvRoute* route) {
  if (!route) return ::testing::AssertionFailure() << "no route";
  route->settle();
  OvRootOnWorld::turn();
  const QRect panel = route->panelGeometry();
  if (!route->rect().contains(panel))
    return ::testing::AssertionFailure()
           << "box " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
           << panel.height() << " out of the window";
  QWidget* content = route->content();
  const QWidget* room = route->kind() == OvRouteKind::page ? route : content->parentWidget();
  if (content->width() > room->width())
    return ::testing::AssertionFailure()
           << content->objectName().toStdString() << " is " << content->width()
           << " wide in a room of " << room->width();
  for (QWidget* w : content->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(content)) continue;
    bool scrolled = false;
    for (QWidget* up = w->parentWidget(); up && up != content; up = up->parentWidget())
      if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget()))
        scrolled |= area->viewport() == up;
    if (scrolled) continue;
    const int right = w->mapTo(content, QPoint(w->width(), 0)).x();
    if (right > content->width())
      return ::testing::AssertionFailure()
             << w->metaObject()->className() << " '" << w->objectName().toStdString()
             << "' ends at " << right << " in " << content->width();
  }
  return ::testing::AssertionSuccess();
}

// The first column, from `x` leftwards, whose pixel on line `y` is near `rgb`; -1 when none
// within `span`.
int columnNear(const QImage& img, int x, int y, QRgb rgb, int span) {
  for (int i = 0; i < span; ++i)
    if (ovPixelsNear(img, QRect(x - i, y, 1, 1), rgb, 24) == 1) return x - i;
  return -1;
}

}  // namespace

TEST(NarrowDialogsApp, TheAddPlaceDialogNarrowsWithItsFrame) {
  OvRootOnWorld root(OvThemeChoice::light);
  ASSERT_TRUE(root.ready);
  ASSERT_TRUE(root.start(kNarrow));
  OrvantaAppState* s = root.state();
  s->radar()->go(OvDestination::locations);  // as the drawer's Places entry does
  OvAddPlaceBase* add = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        root.dismissArrivals();
        add = nullptr;
        for (auto* b : root.window.findChildren<OvAddPlaceBase*>())
          if (b->isVisible()) add = b;
        return add && !root.navigator()->top();
      },
      15000));
  QTest::mouseClick(add, Qt::LeftButton);
  AddLocationDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    dialog = root.window.findChild<AddLocationDialog*>();
    return dialog && dialog->isVisible();
  }));
  dialog->field()->setText(QStringLiteral("Norman"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() >= 2; }, 10000));
  OvRoute* route = OvRoute::of(dialog);
  ASSERT_TRUE(fitsItsFrame(route));

  // The frame keeps 24 inside the window's edges; the dialog takes all of it, not its 420.
  const QRect panel = route->panelGeometry();
  EXPECT_EQ(panel.left(), 24);
  EXPECT_EQ(panel.right(), kNarrow.width() - 24 - 1);
  EXPECT_EQ(dialog->width(), panel.width());
  EXPECT_LT(dialog->width(), AddLocationDialog::kWidth);
  const int inner = dialog->width() - 40;
  QWidget* field = dialog->findChild<QWidget*>(QStringLiteral("searchBox"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->width(), inner);
  for (_ResultRow* row : dialog->rows()) EXPECT_EQ(row->width(), inner);
  auto* prompt = dialog->findChild<QLabel*>(QStringLiteral("prompt"));
  EXPECT_GE(prompt->height(), prompt->heightForWidth(inner));

  // In the grab: the field's outline closes 20 inside the box's right edge, the box's own
  // fill ends at that edge, and the scrim lies beyond it.
  const QImage grab = root.window.grab().toImage();
  grab.save(QStringLiteral(ORVANTA_BINARY_DIR "/add-place-narrow.png"));
  const QRect box(dialog->mapTo(&root.window, QPoint(0, 0)), dialog->size());
  const QRect fieldBox(field->mapTo(&root.window, QPoint(0, 0)), field->size());
  const int y = fieldBox.center().y();
  const QRgb fill = OvColors::neutral900().rgb();
  EXPECT_EQ(columnNear(grab, box.right(), y, fill, 1), box.right()) << "see add-place-narrow.png";
  EXPECT_EQ(ovPixelsNear(grab, QRect(box.right() + 4, y, 1, 1), fill, 24), 0);
  const int outline = columnNear(grab, box.right() - 1, y, OvColors::neutral700().rgb(), 40);
  EXPECT_GE(outline, box.right() - 22) << "see add-place-narrow.png";
  EXPECT_LE(outline, box.right() - 18) << "see add-place-narrow.png";
}

// The dialogs and pages opened over a narrow window: none wider than its frame.
TEST(NarrowDialogsApp, EveryDialogFitsTheLeastWidth) {
  OvRootOnWorld root;
  ASSERT_TRUE(root.ready);
  ASSERT_TRUE(root.start(kNarrow));
  OrvantaAppState* s = root.state();
  RadarConsole* console = s->radar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->catalog().sites.empty(); }, 15000));
  OvNavigator* nav = root.navigator();
  QWidget* context = nav->home();

  const struct {
    const char* name;
    std::function<void()> open;
  } cases[] = {
      {"radar-site",
       [&] {
         ovSpawn(context, openRadarSiteDialog(context, console, console->catalog().sites[0]));
       }},
      {"layers", [&] { ovSpawn(context, openLayersDialog(context, console)); }},
      {"purpose-notice",
       [&] {
         ovSpawn(context,
                 LocationPurposeNotice::show(context, OvLocationNotice::mapWithoutAlerts, nullptr));
       }},
      {"report-911",
       [&] { ovSpawn(context, ovShowDialog(context, ReportEmergencyButton::dialog())); }},
      // The wizard's narrow frame on its first step, own and relayed (the relay's "who").
      {"report-self",
       [&] {
         ovSpawn(context,
                 SpotterReportScreen::open(context, ovNormanPlace().position, OvReportMode::self));
       }},
      {"report-relay",
       [&] {
         ovSpawn(context, SpotterReportScreen::open(context, ovNormanPlace().position,
                                                    OvReportMode::relay));
       }},
      {"arrival",
       [&] {
         // As the arrival host shows the recorded tornado warning.
         AlertArrival arrival{OvAlert::fromProperties(recordedAlerts(root.clock.now())[0]),
                              ArrivalSource::sweep, QStringLiteral("Norman"), 1};
         ovSpawn(context,
                 nav->push(new OvRoute(OvRouteKind::dialog,
                                       new AlertArrivalDialog(arrival, s->arrivals(), {}, {}))));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() != nullptr; }));
    EXPECT_TRUE(fitsItsFrame(nav->top()));
    root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/narrow-%1.png").arg(c.name));
    nav->top()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !nav->top(); }));
  }
}
