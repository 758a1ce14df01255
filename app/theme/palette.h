#pragma once
// The two colour sets of the design system. Both carry the same named tokens,
// so a view asks for `neutral400` and gets the right shade for the brightness.

#include <QColor>

enum class OvBrightness { dark, light };

// `c` with its channels kept and its alpha set to round(a x 255).
QColor ovWithAlpha(const QColor& c, double a);

// `fg` composited source-over onto `bg`, in 8-bit integer steps.
QColor ovAlphaBlend(const QColor& fg, const QColor& bg);

struct OvPalette {
  OvBrightness brightness;
  QColor bg, surface, text, accent, secondary, well;
  QColor neutral100, neutral200, neutral300, neutral400, neutral500, neutral600, neutral700,
      neutral800, neutral900;
  QColor accent100, accent200, accent300, accent400, accent500, accent600, accent700, accent800;
  QColor scrim, okBright, warningInk, watchInk, advisoryInk, statementInk, onAccent;
  QColor shadow;
  double shadowOpacity;
  double shadowOpacityStrong;

  bool isDark() const { return brightness == OvBrightness::dark; }

  QColor menuFill() const { return ovWithAlpha(surface, 0.97); }
  QColor panel() const { return ovWithAlpha(surface, 0.96); }
  QColor railFill() const { return panel(); }
  QColor controlFill() const { return ovWithAlpha(surface, 0.94); }
  QColor controlFillOn() const { return ovAlphaBlend(ovWithAlpha(accent, 0.18), controlFill()); }
  QColor accentRow() const { return ovWithAlpha(accent, 0.12); }
  QColor accentRowSoft() const { return ovWithAlpha(accent, 0.1); }
  QColor accentChip() const { return ovWithAlpha(accent, 0.16); }
  QColor accentOn() const { return ovWithAlpha(accent, 0.18); }
  QColor accentTrack() const { return ovWithAlpha(accent, 0.35); }

  static const OvPalette dark;
  static const OvPalette light;
};
