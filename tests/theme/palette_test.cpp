/*
 * Checks the theme's values: palette colours, significance colours, text styles, shadows, icon
 * codes and theme choice names. The palette in force is global state that the getters read when
 * called, so the tests switch it through PaletteScope, whose destructor puts dark back even when
 * an assertion leaves the test early. Most expectations are exact numbers, so a changed rounding
 * rule or colour shows up here.
 */
#include <gtest/gtest.h>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/shadow.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "models/theme_choice.h"

namespace {
// Puts a palette in force for one test and restores the dark default after it.
struct PaletteScope {
  // Scopes do not nest: the end of one restores dark, not the palette that was in force before it.
  explicit PaletteScope(const OvPalette& p) { OvColors::setCurrent(p); }
  ~PaletteScope() { OvColors::setCurrent(OvPalette::dark); }
};
}  // namespace

TEST(Palette, DerivedColoursKeepChannelsAndRoundAlpha) {
  const auto& d = OvPalette::dark;
  // The values read as 0xAARRGGBB: the first two digits are the rounded alpha, and the surface's
  // 1F2A2C must come through unchanged.
  EXPECT_EQ(d.menuFill().rgba(), 0xF71F2A2Cu);  // 0.97 x 255 = 247.35
  EXPECT_EQ(d.panel().rgba(), 0xF51F2A2Cu);     // 244.8 -> 245
  EXPECT_EQ(d.railFill().rgba(), d.panel().rgba());
  EXPECT_EQ(d.controlFill().rgba(), 0xF01F2A2Cu);    // 239.7 -> 240
  EXPECT_EQ(d.accentRow().rgba(), 0x1F31A4AFu);      // 30.6 -> 31
  EXPECT_EQ(d.accentRowSoft().rgba(), 0x1A31A4AFu);  // 25.5 -> 26 (half away from zero)
  EXPECT_EQ(d.accentChip().rgba(), 0x2931A4AFu);
  EXPECT_EQ(d.accentOn().rgba(), 0x2E31A4AFu);
  EXPECT_EQ(d.accentTrack().rgba(), 0x5931A4AFu);
  // Ramps meet at 100 in each palette.
  for (const OvPalette* p : {&OvPalette::dark, &OvPalette::light})
    EXPECT_EQ(p->neutral100, p->accent100);
}

TEST(Palette, ControlFillOnIsAccentOverTranslucentSurface) {
  // accent a=46 over surface a=240: back = 240*209/255 = 196, out = 242.
  const QColor c = OvPalette::dark.controlFillOn();
  EXPECT_EQ(c.alpha(), 242);
  EXPECT_EQ(c.red(), (0x31 * 46 + 0x1F * 196) / 242);
  EXPECT_EQ(c.green(), (0xA4 * 46 + 0x2A * 196) / 242);
  // Integer division truncates: (175 x 46 + 44 x 196) / 242 = 16674 / 242 = 68.9, which must come
  // out as 68, not 69.
  EXPECT_EQ(c.blue(), (0xAF * 46 + 0x2C * 196) / 242);
}

TEST(Colors, GettersFollowThePaletteInForce) {
  EXPECT_TRUE(OvColors::current().isDark());
  EXPECT_EQ(OvColors::bg().rgba(), 0xFF111E1Fu);
  {
    PaletteScope light(OvPalette::light);
    EXPECT_EQ(OvColors::bg().rgba(), 0xFFF0F7F8u);
    EXPECT_EQ(OvColors::onAccent().rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(OvColors::scrim().rgba(), 0x5914282Au);
  }
  // The scope ended with the block above, so this reads the dark palette again.
  EXPECT_EQ(OvColors::neutral800().rgba(), 0xFF374647u);
}

TEST(Significance, LetterDecidesThenSeverity) {
  struct Case {
    const char* severity;
    const char* significance;
    QRgb want;
  };
  // A known capital letter wins over the severity: Minor with W is red, and Extreme with A is
  // orange although Extreme alone is red. Without such a letter, Severe and Extreme give red and
  // Moderate grey. Severity is case-sensitive too, so "extreme" falls to grey.
  const Case cases[] = {
      {"Minor", "W", 0xFFF04A46},  {"Extreme", "A", 0xFFE79C3C},  {"", "Y", 0xFF3FA66A},
      {"Severe", "S", 0xFF6B7280}, {"Moderate", "w", 0xFF6B7280},  // lower case falls through to
                                                                   // the severity
      {"Severe", "w", 0xFFF04A46}, {"Extreme", "", 0xFFF04A46},   {"Moderate", "", 0xFF6B7280},
      {"extreme", "", 0xFF6B7280},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OvSignificance::of(c.severity, c.significance).rgba(), c.want)
        << c.severity << "/" << c.significance;
}

TEST(Significance, InkForFollowsThePalette) {
  const QColor warning = QColor::fromRgba(OvSignificance::kWarning);
  // In the dark palette the warning colour serves as its own ink.
  EXPECT_EQ(OvSignificance::inkFor(warning).rgba(), 0xFFF04A46u);
  {
    PaletteScope light(OvPalette::light);
    EXPECT_EQ(OvSignificance::inkFor(warning).rgba(), 0xFFD32A2Du);
    EXPECT_EQ(OvSignificance::inkFor(QColor::fromRgba(OvSignificance::kWatch)).rgba(), 0xFF975D00u);
    EXPECT_EQ(OvSignificance::inkFor(QColor::fromRgba(OvSignificance::kAdvisory)).rgba(),
              0xFF007B43u);
    EXPECT_EQ(OvSignificance::inkFor(QColor::fromRgba(OvSignificance::kStatement)).rgba(),
              0xFF7B8391u);
    // A colour that is none of the significance colours comes back unchanged.
    EXPECT_EQ(OvSignificance::inkFor(QColor::fromRgba(0xFF123456)).rgba(), 0xFF123456u);
    EXPECT_EQ(OvSignificance::watchInk().rgba(), 0xFF975D00u);
  }
}

TEST(Text, StylesTakeTheirColourAtCallTime) {
  const auto s = OvText::sectionLabel();
  EXPECT_EQ(s.families.first(), "Newsreader");
  EXPECT_EQ(s.size, 14);
  EXPECT_EQ(s.weight, 500);
  EXPECT_DOUBLE_EQ(s.letterSpacing, 1.2);
  EXPECT_EQ(s.color, OvPalette::dark.neutral500);
  PaletteScope light(OvPalette::light);
  // The copy in s was checked against dark; only a new call picks up the light palette.
  EXPECT_EQ(OvText::sectionLabel().color, OvPalette::light.neutral500);
  EXPECT_EQ(OvText::body().families.first(), "IBM Plex Sans");
  // The line height is the size times the factor, 16 x 1.55 = 24.8.
  EXPECT_DOUBLE_EQ(OvText::body().lineHeight(), 16 * 1.55);
  EXPECT_TRUE(OvText::rowMeta().tabularFigures);
  EXPECT_EQ(OvText::control().font().weight(), QFont::Medium);
}

TEST(Text, MonoDefaultsAndOverrides) {
  const auto m = OvText::mono();
  EXPECT_EQ(m.size, 14);
  EXPECT_EQ(m.weight, 500);
  EXPECT_DOUBLE_EQ(m.letterSpacing, 0.06);
  EXPECT_DOUBLE_EQ(m.height, 1.0);
  EXPECT_EQ(m.color, OvColors::neutral500());
  EXPECT_TRUE(m.tabularFigures);
  EXPECT_EQ(m.families,
            QStringList({"IBM Plex Sans", "Menlo", "SF Mono", "Consolas", "monospace"}));
  // Only the named fields are overridden; the weight keeps its default of 500.
  const auto o = OvText::mono({.color = QColor(Qt::red), .size = 11});
  EXPECT_EQ(o.color, QColor(Qt::red));
  EXPECT_EQ(o.size, 11);
  EXPECT_EQ(o.weight, 500);
}

TEST(Shadow, PresetsPerPalette) {
  const auto sheet = OvShadow::sheet();
  ASSERT_EQ(sheet.size(), 1);
  EXPECT_EQ(sheet[0].color.rgba(), 0x70000000u);  // 0.44 x 255 = 112.2
  // A negative y throws the sheet's shadow upwards, while the lg shadow below falls downwards.
  EXPECT_EQ(sheet[0].offset, QPointF(0, -12));
  EXPECT_EQ(sheet[0].blurRadius, 32);
  EXPECT_EQ(sheet[0].spreadRadius, 0);
  // 0.55 x 255 = 140.25, which rounds to 140; in the light palette 0.18 x 255 = 45.9 rounds to 46.
  EXPECT_EQ(OvShadow::md()[0].color.alpha(), 140);  // 0.55
  EXPECT_EQ(OvShadow::lg()[0].offset, QPointF(0, 16));
  PaletteScope light(OvPalette::light);
  EXPECT_EQ(OvShadow::sheet()[0].color.rgba(), 0x1414282Au);  // 0.08 x 255 = 20.4
  EXPECT_EQ(OvShadow::lg()[0].color.alpha(), 46);             // 0.18
}

TEST(Icons, WeatherCodes) {
  EXPECT_EQ(Ph::weather("overcast"), Ph::weather("cloudy"));
  EXPECT_EQ(Ph::weather("cloudy"), 57770u);
  EXPECT_EQ(Ph::weather("clear-day"), 58482u);
  EXPECT_EQ(Ph::weather("sleet"), 57784u);
  EXPECT_EQ(Ph::weather("thunderstorm"), 57778u);
  // An unknown or empty code gives no icon rather than a default one, so callers must handle
  // nullopt.
  EXPECT_EQ(Ph::weather("tornado"), std::nullopt);
  EXPECT_EQ(Ph::weather(""), std::nullopt);
  EXPECT_EQ(Ph::glyph(0xE2C2).toUcs4(), QList<uint>{0xE2C2});
}

TEST(ThemeChoice, NamesLabelsAndLookup) {
  EXPECT_EQ(name(OvThemeChoice::system), "system");
  EXPECT_EQ(label(OvThemeChoice::light), "Light");
  EXPECT_EQ(description(OvThemeChoice::dark), "Dark, whatever the device says");
  EXPECT_EQ(description(OvThemeChoice::system), "Follows this device");
  EXPECT_EQ(byName<OvThemeChoice>("dark"), OvThemeChoice::dark);
  // The lookup is case-sensitive, so a capitalised name finds nothing.
  EXPECT_EQ(byName<OvThemeChoice>("Dark"), std::nullopt);
}
