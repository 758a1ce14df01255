/*
 * Defines the dark and light palettes and the two helpers that derive colours from others: one
 * replaces a colour's alpha, the other composites one colour over another. Both helpers return new
 * colours and leave their inputs alone.
 */
#include "theme/palette.h"

#include <cmath>

// Expects a between 0 and 1 and replaces the alpha c had, rather than scaling it; 0.5 gives 127.5,
// rounded to 128.
QColor ovWithAlpha(const QColor& c, double a) {
  QColor out = c;
  out.setAlpha(static_cast<int>(std::lround(a * 255.0)));
  return out;
}

QColor ovAlphaBlend(const QColor& fg, const QColor& bg) {
  const int alpha = fg.alpha();
  if (alpha == 0) return bg;
  const int inv = 255 - alpha;
  if (bg.alpha() == 255) {
    // Over an opaque background the result stays opaque and each channel is a plain weighted mean,
    // cut to a whole number.
    return QColor((alpha * fg.red() + inv * bg.red()) / 255,
                  (alpha * fg.green() + inv * bg.green()) / 255,
                  (alpha * fg.blue() + inv * bg.blue()) / 255, 255);
  }
  // The background counts only as far as the foreground lets it through. With both alphas at 128,
  // back is 128 * 127 / 255 = 63 and out is 191; white over black then gives 255 * 128 / 191 = 170
  // per channel.
  const int back = bg.alpha() * inv / 255;
  const int out = alpha + back;
  if (out == 0) return QColor(0, 0, 0, 0);
  return QColor((fg.red() * alpha + bg.red() * back) / out,
                (fg.green() * alpha + bg.green() * back) / out,
                (fg.blue() * alpha + bg.blue() * back) / out, out);
}

namespace {
// Goes through fromRgba() because QColor's own QRgb constructor ignores alpha, which would make
// the scrims opaque.
QColor c(QRgb argb) { return QColor::fromRgba(argb); }
}  // namespace

// Designated initialisers must follow the order in which the fields are declared. The neutral and
// accent ramps run from light at 100 to dark at the top step.
const OvPalette OvPalette::dark{
    .brightness = OvBrightness::dark,
    .bg = c(0xFF111E1F),
    .surface = c(0xFF1F2A2C),
    .text = c(0xFFE6EAEB),
    .accent = c(0xFF31A4AF),
    .secondary = c(0xFF75B6BD),
    .well = c(0xFF071517),
    .neutral100 = c(0xFFEDF8F9),
    .neutral200 = c(0xFFDAECEE),
    .neutral300 = c(0xFFC2D9DC),
    .neutral400 = c(0xFFA2BDC0),
    .neutral500 = c(0xFF839EA1),
    .neutral600 = c(0xFF799396),
    .neutral700 = c(0xFF4D6264),
    .neutral800 = c(0xFF374647),
    .neutral900 = c(0xFF252D2E),
    .accent100 = c(0xFFEDF8F9),
    .accent200 = c(0xFFD4EEF1),
    .accent300 = c(0xFFACDFE5),
    .accent400 = c(0xFF68C9D3),
    .accent500 = c(0xFF37AAB5),
    .accent600 = c(0xFF008B96),
    .accent700 = c(0xFF006B74),
    .accent800 = c(0xFF014C53),
    .scrim = c(0x8C000000),
    .okBright = c(0xFF55B184),
    .warningInk = c(0xFFF04A46),
    .watchInk = c(0xFFE79C3C),
    .advisoryInk = c(0xFF3FA66A),
    .statementInk = c(0xFF6B7280),
    .onAccent = c(0xFF071517),
    .shadow = c(0xFF000000),
    .shadowOpacity = 0.55,
    .shadowOpacityStrong = 0.65,
};

// The ramps run the other way here, dark at 100 and paler upwards, so a given step keeps its role
// against the background in both palettes.
const OvPalette OvPalette::light{
    .brightness = OvBrightness::light,
    .bg = c(0xFFF0F7F8),
    .surface = c(0xFFFFFFFF),
    .text = c(0xFF232626),
    .accent = c(0xFF006C74),
    .secondary = c(0xFF10595F),
    .well = c(0xFFDDF0F2),
    .neutral100 = c(0xFF161D1E),
    .neutral200 = c(0xFF1A282A),
    .neutral300 = c(0xFF233739),
    .neutral400 = c(0xFF334A4D),
    .neutral500 = c(0xFF496365),
    .neutral600 = c(0xFF536C6E),
    .neutral700 = c(0xFF869C9F),
    .neutral800 = c(0xFFAFC0C2),
    .neutral900 = c(0xFFD8E2E4),
    .accent100 = c(0xFF161D1E),
    .accent200 = c(0xFF13282B),
    .accent300 = c(0xFF01383E),
    .accent400 = c(0xFF004D53),
    .accent500 = c(0xFF00666F),
    .accent600 = c(0xFF00848E),
    .accent700 = c(0xFF4EA3AC),
    .accent800 = c(0xFF88C6CE),
    .scrim = c(0x5914282A),
    .okBright = c(0xFF0E7950),
    .warningInk = c(0xFFD32A2D),
    .watchInk = c(0xFF975D00),
    .advisoryInk = c(0xFF007B43),
    .statementInk = c(0xFF7B8391),
    .onAccent = c(0xFFFFFFFF),
    .shadow = c(0xFF14282A),
    .shadowOpacity = 0.1,
    .shadowOpacityStrong = 0.18,
};
