/*
 * Checks that the theme host picks the right palette, puts it in force for the whole application
 * and tells the views below it when it changes. HostFixture builds a host over a fake platform
 * brightness, with a Probe inside that counts theme events and paints. The tests then change the
 * choice or the platform and compare those counts with the global colours. The last two tests
 * cover the standard widgets' theme and the fonts without a host.
 */
#include "theme/theme_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QStyle>
#include <QTest>

#include "theme/colors.h"
#include "theme/fonts.h"
#include "theme/platform_brightness.h"
#include "theme/theme.h"
#include "theme/touch.h"

namespace {
// A custom-painted view that counts what reaches it.
class Probe : public QWidget {
 public:
  int themeEvents = 0;
  int paints = 0;
  // The background at the last paint, which tells a test which palette that paint used.
  QColor lastFill;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == OvThemeEvent::type()) ++themeEvents;
    // Counting does not consume the event; QWidget still handles it.
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    ++paints;
    lastFill = OvColors::bg();
    QPainter(this).fillRect(rect(), lastFill);
  }
};

struct HostFixture : ::testing::Test {
  // The palette is global, so it is reset on both sides of a test; the tests rely on starting from
  // dark.
  void SetUp() override { OvColors::setCurrent(OvPalette::dark); }
  void TearDown() override { OvColors::setCurrent(OvPalette::dark); }
  // The host gets a pointer to this. As a fixture member it outlives the host, which is a local of
  // the test body.
  OvFixedBrightness platform{OvBrightness::light};
  Probe* probe = nullptr;
  std::unique_ptr<OvThemeHost> make(OvThemeChoice choice) {
    auto host = std::make_unique<OvThemeHost>(
        choice,
        [this](OvThemeHost*, const OvPalette&) {
          auto* outer = new QWidget;
          probe = new Probe;
          // The probe sits one level below the widget handed to the host, so a theme event has to
          // travel past the direct child to be counted. Its parent owns it, and the probe pointer
          // is valid only while the host lives.
          probe->setParent(outer);
          probe->resize(20, 20);
          return outer;
        },
        &platform);
    host->resize(100, 100);
    host->show();
    QApplication::processEvents();
    return host;
  }
};
}  // namespace

TEST(ThemeHostResolve, ChoiceAgainstPlatform) {
  struct Case {
    OvThemeChoice choice;
    OvBrightness platform;
    const OvPalette* want;
  };
  const Case cases[] = {
      {OvThemeChoice::system, OvBrightness::light, &OvPalette::light},
      {OvThemeChoice::system, OvBrightness::dark, &OvPalette::dark},
      {OvThemeChoice::light, OvBrightness::light, &OvPalette::light},
      {OvThemeChoice::light, OvBrightness::dark, &OvPalette::light},
      {OvThemeChoice::dark, OvBrightness::light, &OvPalette::dark},
      {OvThemeChoice::dark, OvBrightness::dark, &OvPalette::dark},
  };
  for (const auto& c : cases)
    EXPECT_EQ(&OvThemeHost::resolve(c.choice, c.platform), c.want)
        << name(c.choice) << " on " << (c.platform == OvBrightness::light ? "light" : "dark");
}

TEST_F(HostFixture, FirstBuildSwitchesWithoutRepaintPass) {
  auto host = make(OvThemeChoice::system);  // light platform: dark -> light on first build
  EXPECT_FALSE(OvColors::current().isDark());
  EXPECT_EQ(probe->themeEvents, 0);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), OvPalette::light.bg);
}

TEST_F(HostFixture, ChangeRepaintsEveryViewBelow) {
  auto host = make(OvThemeChoice::light);
  // Painting depends on the event loop, so the first paint is waited for before its colour and
  // count are taken.
  ASSERT_TRUE(QTest::qWaitFor([&] { return probe->paints > 0; }));
  EXPECT_EQ(probe->lastFill, OvPalette::light.bg);
  const int paintsBefore = probe->paints;

  host->setTheme(OvThemeChoice::light);  // unchanged outcome: no pass
  EXPECT_EQ(probe->themeEvents, 0);

  host->setTheme(OvThemeChoice::dark);
  // The event has to arrive within setTheme(), as nothing runs the event loop in between; the
  // repaint may come later and is waited for.
  EXPECT_EQ(probe->themeEvents, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe->paints > paintsBefore; }));
  EXPECT_EQ(probe->lastFill, OvPalette::dark.bg);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), OvPalette::dark.bg);
}

TEST_F(HostFixture, PlatformChangeCountsOnlyForSystem) {
  auto host = make(OvThemeChoice::dark);
  platform.set(OvBrightness::dark);
  // Going back to light matters for the next step: with a dark platform, choosing system would
  // resolve to dark again and cause no event.
  platform.set(OvBrightness::light);
  EXPECT_TRUE(OvColors::current().isDark());
  EXPECT_EQ(probe->themeEvents, 0);

  host->setTheme(OvThemeChoice::system);  // light platform
  EXPECT_FALSE(OvColors::current().isDark());
  EXPECT_EQ(probe->themeEvents, 1);
  // Now that the choice is system, a platform change alone switches the palette and sends the
  // second event.
  platform.set(OvBrightness::dark);
  EXPECT_TRUE(OvColors::current().isDark());
  EXPECT_EQ(probe->themeEvents, 2);
}

TEST(Theme, StandardWidgetsFollowThePalette) {
  const OvTheme t = ovTheme(OvPalette::light);
  EXPECT_EQ(t.brightness, OvBrightness::light);
  EXPECT_EQ(t.palette.color(QPalette::Window), OvPalette::light.bg);
  EXPECT_EQ(t.palette.color(QPalette::Text), OvPalette::light.text);
  // 0.3 x 255 = 76.5, which rounds up to 77, or 0x4D.
  EXPECT_EQ(t.selection.rgba(), 0x4D006C74u);  // accent at 0.3
  EXPECT_EQ(t.errorColor.rgba(), 0xFFF04A46u);
  EXPECT_EQ(t.drawerWidth, 286);
  EXPECT_EQ(t.font.family(), "IBM Plex Sans");
  EXPECT_EQ(t.snackBar.actionText, OvPalette::light.accent300);
  ovApplyTheme(t);
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 600);
  // Applying a theme changes the whole application, so dark is put back for the tests that follow.
  ovApplyTheme(ovTheme(OvPalette::dark));
}

TEST(Fonts, FamiliesResolveToTheBundledFiles) {
  ASSERT_TRUE(ovLoadFonts());
  // Loading a second time must also report success.
  EXPECT_TRUE(ovLoadFonts());
  QFont serif("Newsreader");
  // QFontInfo names the font actually matched, so a system substitute for a missing file would
  // fail here.
  EXPECT_TRUE(QFontInfo(serif).family().startsWith("Newsreader"))
      << QFontInfo(serif).family().toStdString();
  EXPECT_EQ(QFontInfo(QFont("IBM Plex Sans")).family(), "IBM Plex Sans");
  QFont icons("Phosphor");
  EXPECT_EQ(QFontInfo(icons).family(), "Phosphor");
  EXPECT_TRUE(QFontMetrics(icons).inFontUcs4(0xE2C2));
  EXPECT_FALSE(ovTouch());
}
