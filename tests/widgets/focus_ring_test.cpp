// The keyboard focus ring of the shared controls that paint themselves: 2 px in accent400 on the
// band just inside the control's outline, shown only while the focus came by Tab, in both
// palettes; and Space, pressed or held, acts once per press.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "core/prefs.h"
#include "data/settings.h"
#include "screens/spotter/report_kit.h"
#include "support/keyboard_focus.h"
#include "theme/colors.h"
#include "widgets/add_location_dialog.h"
#include "widgets/add_place_button.h"
#include "widgets/bar_button.h"
#include "widgets/nav_row.h"
#include "widgets/scopes.h"
#include "widgets/settings_controls.h"
#include "widgets/tap_box.h"
#include "widgets/theme_toggle.h"

namespace {

// One control under test: how to make it, which of its buttons takes the focus (none: the
// control itself), the outline its ring follows in that button's pixels (none: all of it), the
// outline's corner radius, and whether a click gives it the focus too.
struct RingedControl {
  const char* name = nullptr;
  std::function<QWidget*()> make{};
  std::function<QAbstractButton*(QWidget*)> button{};
  std::function<QRectF(QAbstractButton*)> outline{};
  double radius = 0;
  bool clickFocus = false;

  QAbstractButton* buttonOf(QWidget* w) const {
    return button ? button(w) : qobject_cast<QAbstractButton*>(w);
  }
  QRectF outlineOf(QAbstractButton* b) const { return outline ? outline(b) : QRectF(b->rect()); }
};

OvLocation tulsaResult() {
  OvLocation l;
  l.id = 4553433;
  l.name = QStringLiteral("Tulsa");
  l.displayName = QStringLiteral("Tulsa, Oklahoma");
  return l;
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
  return {
      {.name = "square button",
       .make = [] { return new OvSquareButton(57656, "Back", 32, [] {}); },
       .radius = 8},
      {.name = "outlined button",
       .make = [] { return new OvOutlinedButton("Save a place", 38, [] {}); },
       .radius = 8},
      // Short of the rail's one-pixel edge, which lies over its rows.
      {.name = "rail row, selected",
       .make = rail,
       .outline = [](QAbstractButton* b) { return QRectF(b->rect()).adjusted(0, 0, -1, 0); }},
      {.name = "drawer row",
       .make = [] { return new OvNavRow(OvNavRow::Look::drawer, 0xE4E0, "Alerts"); }},
      {.name = "segment",
       .make =
           [] {
             return new OvSegmented({{"off", "Off", {}, {}}, {"basic", "Basic", {}, {}}}, 1, {});
           },
       .button = [](QWidget* w) { return static_cast<OvSegmented*>(w)->buttons().constFirst(); },
       .radius = 5},
      {.name = "switch", .make = [] { return new OvToggle(true, {}, "Wind"); }, .radius = 13},
      {.name = "icon toggle",
       .make =
           [] {
             return new OvIconToggle(
                 58564, "Sign in", false, [] {}, {}, 30, "Sign in");
           },
       .radius = 5},
      {.name = "bar button",
       .make = bar,
       .outline = [](QAbstractButton* b) { return static_cast<BarButton*>(b)->circle(); },
       .radius = 21},
      {.name = "add-place button",
       .make = [] { return new OvAddPlaceButton([] {}, false); },
       .radius = 8},
      {.name = "theme toggle", .make = [] { return new OvThemeToggle; }, .radius = 22},
      {.name = "wizard chip, selected and warned",
       .make =
           [] {
             return new ReportChip(
                 "Hail", std::nullopt, true, [] {}, 40, true, true);
           },
       .radius = 10},
      {.name = "add-place result row",
       .make = [] { return new _ResultRow(tulsaResult(), false); },
       .radius = 8,
       .clickFocus = true},
      {.name = "add-place sign-in row",
       .make = [] { return new _SignInRow; },
       .radius = 8,
       .clickFocus = true},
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
  QAbstractButton* button;
  explicit RingStage(const RingedControl& c) {
    OvSettingsScope::provide(&window, &settings);
    auto* row = new QHBoxLayout(&window);
    control = c.make();
    row->addWidget(before);
    row->addWidget(control);
    row->addWidget(after);
    window.resize(700, 80);
    window.show();
    window.activateWindow();
    button = c.buttonOf(control);
  }
  QImage look() const { return button->grab().toImage(); }
};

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
      const QRectF box = c.outlineOf(stage.button);
      EXPECT_EQ(ovRingSides(plain, box), 0);

      QTest::keyClick(stage.before, Qt::Key_Tab);
      ASSERT_TRUE(stage.button->hasFocus());
      const QImage ringed = stage.look();
      EXPECT_EQ(ovRingSides(ringed, box), 4);
      EXPECT_EQ(ovChangedOffRing(plain, ringed, box, c.radius), 0);

      // Gone when the focus moves on; back from there with Backtab.
      QTest::keyClick(stage.button, Qt::Key_Tab);
      ASSERT_FALSE(stage.button->hasFocus());
      EXPECT_EQ(ovRingSides(stage.look(), box), 0);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      ASSERT_TRUE(stage.button->hasFocus());
      EXPECT_EQ(ovRingSides(stage.look(), box), 4);

      // The window's activation gives the focus back without the ring, until the next Tab.
      QWidget other;
      other.show();
      other.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
      stage.window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&stage.window));
      ASSERT_TRUE(stage.button->hasFocus());
      EXPECT_EQ(ovRingSides(stage.look(), box), 0);

      // A click that takes the focus shows none either.
      if (c.clickFocus) {
        stage.before->setFocus();
        QTest::mouseClick(stage.button, Qt::LeftButton);
        ASSERT_TRUE(stage.button->hasFocus());
        EXPECT_EQ(ovRingSides(stage.look(), box), 0);
      }
    }
  }
  OvColors::setCurrent(OvPalette::dark);
}

TEST(FocusRing, SpaceActsOncePerPressAlsoWhenHeld) {
  for (const RingedControl& c : ringedControls()) {
    SCOPED_TRACE(c.name);
    RingStage stage(c);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stage.window));
    int taps = 0;
    QObject::connect(stage.button, &QAbstractButton::clicked, [&] { ++taps; });
    stage.before->setFocus();
    QTest::keyClick(stage.before, Qt::Key_Tab);
    ASSERT_TRUE(stage.button->hasFocus());
    ovPressSpace(stage.button);
    EXPECT_EQ(taps, 1);
    ovPressSpace(stage.button, 4);
    EXPECT_EQ(taps, 2);
    ovPressSpace(stage.button, 4, true);
    EXPECT_EQ(taps, 3);
  }
}
