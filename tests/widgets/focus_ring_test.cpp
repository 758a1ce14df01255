// The keyboard focus ring of the shared controls, self-painted and the toolkit's flat-styled
// ones: 2 px on the band just inside the control's outline, shown only while the focus came by
// Tab, in both palettes, in accent400 or, on an accent or coloured fill, in the fill's own text
// colour, standing out from what lies under it by at least 3:1; and Space, pressed or held, and
// a click act once per press.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "core/prefs.h"
#include "data/settings.h"
#include "screens/home/alert_banner.h"
#include "screens/home/home_lightning_panel.h"
#include "screens/home/home_radar_panel.h"
#include "screens/home/place_picker.h"
#include "screens/radar_map/widgets/map_controls.h"
#include "screens/radar_map/widgets/side_list.h"
#include "screens/spotter/report_kit.h"
#include "screens/spotter/report_shells.h"
#include "state/radar_console.h"
#include "state/report_wizard.h"
#include "support/keyboard_focus.h"
#include "theme/colors.h"
#include "theme/significance.h"
#include "widgets/add_location_dialog.h"
#include "widgets/add_place_button.h"
#include "widgets/bar_button.h"
#include "widgets/focus_controls.h"
#include "widgets/nav_row.h"
#include "widgets/scopes.h"
#include "widgets/settings_controls.h"
#include "widgets/tap_box.h"
#include "widgets/theme_toggle.h"

namespace {

// One control under test: how to make it (wired, for a control that is no toolkit button, to
// run `tapped` when it acts), which widget takes the focus (none: the control itself), the
// outline its ring follows in that widget's pixels (none: all of it), the outline's corner
// radius, whether a click gives it the focus too, the ring's ink (none: accent400), whether
// nothing else may change as the ring comes (a field selects its text), and whether Space acts.
struct RingedControl {
  const char* name = nullptr;
  std::function<QWidget*(std::function<void()> tapped)> make{};
  std::function<QWidget*(QWidget*)> target{};
  std::function<QRectF(QWidget*)> outline{};
  double radius = 0;
  bool clickFocus = false;
  std::function<QColor()> ink{};
  bool stillOffRing = true;
  bool acts = true;
  double trackAt = 0.5;  // where along the top and bottom the ring's contrast is read

  QWidget* targetOf(QWidget* w) const { return target ? target(w) : w; }
  QRectF outlineOf(QWidget* t) const { return outline ? outline(t) : QRectF(t->rect()); }
  QColor inkNow() const { return ink ? ink() : OvColors::accent400(); }
};

// A control whose focus target is a toolkit button: the stage hears its clicks.
template <class Make>
std::function<QWidget*(std::function<void()>)> button(Make make) {
  return [make](std::function<void()>) -> QWidget* { return make(); };
}

SavedLocation redOak() {
  SavedLocation p;
  p.id = 4872593;
  p.name = QStringLiteral("Red Oak");
  p.displayName = QStringLiteral("Red Oak, Iowa");
  p.kind = QStringLiteral("city");
  return p;
}

OvAlert tornadoWarning() {
  OvAlert a;
  a.id = 1;
  a.event = QStringLiteral("Tornado Warning");
  a.significance = QStringLiteral("W");
  a.severity = QStringLiteral("Extreme");
  a.office = QStringLiteral("KOAX");
  return a;
}

// The flat look the app gives its toolkit buttons.
QString flatButtonSheet(double radius, QColor fill, QColor ink) {
  return QStringLiteral("QPushButton, QToolButton { border: none; background: %1; color: %2;"
                        " padding: 8px 12px; border-radius: %3px; }")
      .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb))
      .arg(radius);
}

OvLocation tulsaResult() {
  OvLocation l;
  l.id = 4553433;
  l.name = QStringLiteral("Tulsa");
  l.displayName = QStringLiteral("Tulsa, Oklahoma");
  return l;
}

// The side list's segments over a console of their own ("Hazards" chosen).
QWidget* listSegments() {
  auto* console = new RadarConsole;
  auto* segments = new _Segments(console, nullptr);
  console->setParent(segments);
  return segments;
}

std::vector<RingedControl> ringedControls() {
  const auto rail = [] {
    auto* r = new OvNavRow(OvNavRow::Look::rail, 0xE316, "Places");
    r->setSelected(true);
    return r;
  };
  const auto bar = [] {
    BarButtonLook look;
    look.label = QStringLiteral("Layers");
    look.on = true;
    return new BarButton(look);
  };
  const auto ownInk = [] { return OvColors::onAccent(); };
  // A ring in the fill's own ink lies 1 px further in, the fill's edge around it.
  const auto inset = [](QWidget* w) { return QRectF(w->rect()).adjusted(1, 1, -1, -1); };
  return {
      {.name = "square button",
       .make = button([] { return new OvSquareButton(57656, "Back", 32, [] {}); }),
       .radius = 8},
      {.name = "outlined button",
       .make = button([] { return new OvOutlinedButton("Save a place", 38, [] {}); }),
       .radius = 8},
      // Short of the rail's one-pixel edge, which lies over its rows.
      {.name = "rail row, selected",
       .make = button(rail),
       .outline = [](QWidget* b) { return QRectF(b->rect()).adjusted(0, 0, -1, 0); }},
      {.name = "drawer row",
       .make = button([] { return new OvNavRow(OvNavRow::Look::drawer, 0xE4E0, "Alerts"); })},
      {.name = "segment",
       .make = button([] {
         return new OvSegmented({{"off", "Off", {}, {}}, {"basic", "Basic", {}, {}}}, 1, {});
       }),
       .target = [](QWidget* w) { return static_cast<OvSegmented*>(w)->buttons().constFirst(); },
       .radius = 5},
      // On: its accent track, not its thumb, under the band where the contrast is read.
      {.name = "switch, on",
       .make = button([] { return new OvToggle(true, {}, "Wind"); }),
       .radius = 13,
       .trackAt = 0.35},
      {.name = "icon toggle",
       .make = button([] { return new OvIconToggle(58564, "Sign in", false, [] {}, {}, 30, "Sign in"); }),
       .radius = 5},
      {.name = "bar button",
       .make = button(bar),
       .outline = [](QWidget* b) { return static_cast<BarButton*>(b)->circle(); },
       .radius = 21},
      {.name = "add-place button",
       .make = button([] { return new OvAddPlaceButton([] {}, false); }),
       .radius = 8,
       .clickFocus = true},
      {.name = "theme toggle",
       .make = button([] { return new OvThemeToggle; }),
       .radius = 22,
       .clickFocus = true},
      {.name = "wizard chip, selected and warned",
       .make = button([] { return new ReportChip("Hail", std::nullopt, true, [] {}, 40, true, true); }),
       .radius = 10,
       .clickFocus = true},
      {.name = "add-place result row",
       .make = button([] { return new _ResultRow(tulsaResult(), false); }),
       .radius = 8,
       .clickFocus = true},
      {.name = "add-place sign-in row",
       .make = button([] { return new _SignInRow; }),
       .radius = 8,
       .clickFocus = true},
      // Self-painted widgets that are no toolkit buttons, whose roles stay their own.
      {.name = "place picker button",
       .make =
           [](std::function<void()> tapped) {
             auto* b = new PlaceButton;
             b->set(redOak(), false, tapped, true);
             return b;
           },
       .radius = 8},
      {.name = "place list row, shown",
       .make =
           [](std::function<void()> tapped) {
             return new PlaceRow(redOak(), true, std::nullopt, tapped, false);
           },
       .outline = [](QWidget* w) { return QRectF(w->rect()).adjusted(4, 1, -4, -1); },
       .radius = 8},
      {.name = "home alert card",
       .make =
           [](std::function<void()> tapped) {
             auto* c = new _Card(false);
             c->set(tornadoWarning(), true, OvInstant{}, tapped);
             return c;
           },
       .radius = 8},
      {.name = "radar chip, accented",
       .make =
           [](std::function<void()> tapped) {
             auto* c = new _Chip(0xE31A, QStringLiteral("Full radar"), true);
             c->setAction(tapped);
             return c;
           },
       .radius = 14},
      {.name = "card footer link",
       .make =
           [](std::function<void()> tapped) {
             auto* panel = new HomeLightningPanel(false);
             panel->set(LightningView{}, tapped);
             panel->setMinimumWidth(360);
             return panel;
           },
       .target = [](QWidget* w) { return static_cast<HomeLightningPanel*>(w)->footerStop(); }},
      // The radar map's own: its control surface, the side list's count boxes, mini buttons,
      // segments and rows, and the report wizard's Next on its accent fill.
      {.name = "map control surface",
       .make =
           [](std::function<void()> tapped) {
             return new OvIconButton(58096, tapped, QStringLiteral("Menu"), std::nullopt, 36, 18);
           },
       .radius = 8},
      {.name = "map control surface, on",
       .make =
           [](std::function<void()> tapped) {
             return new OvIconButton(60126, tapped, QStringLiteral("Follow my location"), true, 34,
                                     17);
           },
       .radius = 8},
      {.name = "side list count box, on",
       .make =
           [](std::function<void()> tapped) {
             auto* b = new _SeverityBadge(AlertKind::warning, tapped, false, nullptr);
             b->setState(12, true);
             return b;
           },
       .radius = 6},
      {.name = "side list mini button",
       .make =
           [](std::function<void()> tapped) {
             auto* b = new _MiniButton(tapped, nullptr);
             b->setText(QStringLiteral("Hazard types \u203A"), QStringLiteral("Types"));
             return b;
           },
       .radius = 6},
      {.name = "side list row, selected",
       .make =
           [](std::function<void()> tapped) {
             auto* r = new AlertRow([tapped](const OvAlert&) { tapped(); }, {}, 17, nullptr);
             r->setAlert(tornadoWarning(), true, false);
             return r;
           }},
      // Space on a segment chooses what the list shows (the map's own test).
      {.name = "side list segment, selected",
       .make = [](std::function<void()>) { return listSegments(); },
       .target = [](QWidget* w) { return static_cast<_Segments*>(w)->segments().front(); },
       .outline = inset,
       .radius = 14,
       .ink = ownInk,
       .acts = false},
      {.name = "wizard's Next on its accent fill",
       .make = button([] {
         auto* wizard =
             new OvReportWizard(std::nullopt, OvReportMode::self, std::nullopt, std::nullopt);
         wizard->chooseType(OvEventType::hail);
         wizard->back();  // on the first step with a type: Next is ready
         auto* next = new ReportPrimaryButton(wizard, [] {}, false);
         wizard->setParent(next);
         return next;
       }),
       .outline = inset,
       .radius = 9,
       .clickFocus = true,
       .ink = ownInk},
      // The toolkit's own controls under the app's flat style sheets.
      {.name = "flat push button",
       .make = button([] {
         auto* b = new OvFocusPushButton(QStringLiteral("Undo"));
         b->setStyleSheet(flatButtonSheet(6, Qt::transparent, OvColors::accent300()));
         b->setFocusRingRadius(6);
         return b;
       }),
       .radius = 6,
       .clickFocus = true},
      {.name = "push button on the accent fill",
       .make = button([] {
         auto* b = new OvFocusPushButton(QStringLiteral("Save profile"));
         b->setStyleSheet(flatButtonSheet(10, OvColors::accent(), OvColors::onAccent()));
         b->setFocusRingRadius(10);
         b->setFocusRingFill(OvColors::accent(), OvColors::onAccent());
         return b;
       }),
       .outline = inset,
       .radius = 9,
       .clickFocus = true,
       .ink = ownInk},
      {.name = "push button on a warning's colour",
       .make = button([] {
         auto* b = new OvFocusPushButton(QStringLiteral("View alert"));
         const QColor red = OvSignificance::warningInk();
         b->setStyleSheet(flatButtonSheet(8, red, Qt::white));
         b->setFocusRingRadius(8);
         b->setFocusRingFill(red, Qt::white, OvColors::bg());
         return b;
       }),
       .outline = inset,
       .radius = 7,
       .clickFocus = true,
       .ink = [] {
         return ovFocusRingInk(OvSignificance::warningInk(), Qt::white, OvColors::bg());
       }},
      {.name = "flat tool button",
       .make = button([] {
         auto* b = new OvFocusToolButton;
         b->setText(QStringLiteral("Close"));
         b->setStyleSheet(flatButtonSheet(8, Qt::transparent, OvColors::text()));
         b->setFocusRingRadius(8);
         return b;
       }),
       .radius = 8},
      {.name = "flat slider",
       .make =
           [](std::function<void()>) {
             auto* s = new OvFocusSlider(Qt::Horizontal);
             s->setRange(0, 9);
             s->setMinimumWidth(200);
             s->setStyleSheet(
                 QStringLiteral("QSlider { min-height: 28px; }"
                                "QSlider::groove:horizontal { height: 3px; background: %1; }"
                                "QSlider::handle:horizontal { width: 11px; height: 11px;"
                                " margin: -4px 0; border-radius: 5px; background: %2; }")
                     .arg(OvColors::neutral300().name(), OvColors::accent().name()));
             s->setFocusRingRadius(6);
             return s;
           },
       .radius = 6,
       .clickFocus = true,
       .acts = false},
      {.name = "flat spin field",
       .make =
           [](std::function<void()>) {
             auto* s = new OvFocusSpinBox;
             s->setStyleSheet(QStringLiteral("QSpinBox { background: %1; color: %2; border: 1px "
                                             "solid %3; border-radius: 8px; padding: 8px 10px; }")
                                  .arg(OvColors::well().name(), OvColors::text().name(),
                                       OvColors::neutral700().name()));
             s->setFocusRingRadius(8);
             return s;
           },
       .radius = 8,
       .clickFocus = true,
       .stillOffRing = false,
       .acts = false},
  };
}

// A window with a field before and after the control, so Tab reaches it from either side.
struct RingStage {
  QWidget window;
  OvMemoryPrefs prefs;
  OvSettings settings{&prefs};
  QLineEdit* before = new QLineEdit;
  QLineEdit* after = new QLineEdit;
  QWidget* control;
  QWidget* target;
  int taps = 0;
  explicit RingStage(const RingedControl& c) {
    OvSettingsScope::provide(&window, &settings);
    // On the palette's ground, as in the app.
    QPalette ground = window.palette();
    ground.setColor(QPalette::Window, OvColors::bg());
    window.setPalette(ground);
    window.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&window);
    control = c.make([this] { ++taps; });
    row->addWidget(before);
    row->addWidget(control);
    row->addWidget(after);
    window.resize(900, 200);
    window.show();
    window.activateWindow();
    target = c.targetOf(control);
    if (auto* b = qobject_cast<QAbstractButton*>(target))
      QObject::connect(b, &QAbstractButton::clicked, &window, [this] { ++taps; });
  }
  // The target as the window shows it, with what lies under it.
  QImage look() {
    return window.grab(QRect(target->mapTo(&window, QPoint()), target->size())).toImage();
  }
};

// The least contrast between the ring in `ringed`, `at` along the top and bottom sides of `box`,
// and the fill it stands on in `plain`, just inside the band there.
double ringContrast(const QImage& plain, const QImage& ringed, const QRectF& box, double at) {
  const QRect b = box.toRect();
  const int x = b.left() + int(at * b.width());
  double least = 21;
  for (const auto& [edge, inward] : {std::pair{QPoint(x, b.top()), QPoint(0, 4)},
                                     std::pair{QPoint(x, b.bottom()), QPoint(0, -4)}})
    least = std::min(least, ovContrastRatio(QColor::fromRgb(ringed.pixel(edge)),
                                            QColor::fromRgb(plain.pixel(edge + inward))));
  return least;
}

}  // namespace

TEST(FocusRing, ShownOnTheBandOnlyWhileTheFocusCameByTab) {
  for (const OvPalette* palette : {&OvPalette::dark, &OvPalette::light}) {
    OvColors::setCurrent(*palette);
    for (const RingedControl& c : ringedControls()) {
      SCOPED_TRACE(std::string(c.name) + (palette->isDark() ? ", dark" : ", light"));
      RingStage stage(c);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&stage.window));
      QTest::qWait(250);  // fills and thumbs that animate come to rest
      stage.before->setFocus();
      const QImage plain = stage.look();
      const QRectF box = c.outlineOf(stage.target);
      const QColor ink = c.inkNow();
      EXPECT_EQ(ovRingSides(plain, box, ink), 0);

      QTest::keyClick(stage.before, Qt::Key_Tab);
      ASSERT_TRUE(stage.target->hasFocus());
      const QImage ringed = stage.look();
      EXPECT_EQ(ovRingSides(ringed, box, ink), 4);
      if (c.stillOffRing) {
        EXPECT_EQ(ovChangedOffRing(plain, ringed, box, c.radius), 0);
      }
      // It stands out from the fill or the ground it lies on.
      EXPECT_GE(ringContrast(plain, ringed, box, c.trackAt), 3.0);

      // Gone when the focus moves on; back from there with Backtab.
      QTest::keyClick(stage.target, Qt::Key_Tab);
      ASSERT_FALSE(stage.target->hasFocus());
      EXPECT_EQ(ovRingSides(stage.look(), box, ink), 0);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      ASSERT_TRUE(stage.target->hasFocus());
      EXPECT_EQ(ovRingSides(stage.look(), box, ink), 4);

      // The window's activation gives the focus back without the ring, until the next Tab.
      QWidget other;
      other.show();
      other.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
      stage.window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&stage.window));
      ASSERT_TRUE(stage.target->hasFocus());
      EXPECT_EQ(ovRingSides(stage.look(), box, ink), 0);

      // A click shows none, whether or not it takes the focus.
      stage.before->setFocus();
      const QPoint middle = stage.target->mapTo(&stage.window, stage.target->rect().center());
      QTest::mouseClick(stage.window.childAt(middle), Qt::LeftButton, {},
                        stage.window.childAt(middle)->mapFrom(&stage.window, middle));
      EXPECT_EQ(stage.target->hasFocus(), c.clickFocus);
      EXPECT_EQ(ovRingSides(stage.look(), box, ink), 0);
    }
  }
  OvColors::setCurrent(OvPalette::dark);
}

TEST(FocusRing, SpaceAndAClickActOncePerPressAlsoWhenHeld) {
  for (const RingedControl& c : ringedControls()) {
    if (!c.acts) continue;
    SCOPED_TRACE(c.name);
    RingStage stage(c);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stage.window));
    stage.before->setFocus();
    QTest::keyClick(stage.before, Qt::Key_Tab);
    ASSERT_TRUE(stage.target->hasFocus());
    ovPressSpace(stage.target);
    EXPECT_EQ(stage.taps, 1);
    ovPressSpace(stage.target, 4);
    EXPECT_EQ(stage.taps, 2);
    ovPressSpace(stage.target, 4, true);
    EXPECT_EQ(stage.taps, 3);
    // A click on the card's footer reaches the card under the keyboard's stop.
    const QPoint middle = stage.target->mapTo(&stage.window, stage.target->rect().center());
    QWidget* under = stage.window.childAt(middle);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&stage.window, middle));
    EXPECT_EQ(stage.taps, 4);
  }
}
