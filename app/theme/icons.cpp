/*
 * Maps weather codes to icon code points, several codes sharing one glyph, and builds the font
 * that draws them.
 */
#include "theme/icons.h"

#include <array>
#include <utility>

#include "theme/fonts.h"

std::optional<char32_t> Ph::weather(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, char32_t>, 11> kMap{{
      {"clear-day", 58482},
      {"clear-night", 58160},
      {"partly-cloudy-day", 58688},
      {"partly-cloudy-night", 58686},
      {"cloudy", 57770},
      {"overcast", 57770},
      {"rain", 57780},
      {"freezing-rain", 57780},
      {"snow", 57784},
      {"sleet", 57784},
      {"thunderstorm", 57778},
  }};
  for (const auto& [name, cp] : kMap)
    if (name == code) return cp;
  return std::nullopt;
}

QFont Ph::font(double size) {
  ovLoadFonts();
  QFont f(kFamily);
  // Qt rejects pixel sizes below one, so 0.3, which rounds to 0, becomes 1.
  f.setPixelSize(qMax(1, qRound(size)));
  // Keeps Qt from borrowing a missing glyph from another font.
  f.setStyleStrategy(QFont::NoFontMerging);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}
