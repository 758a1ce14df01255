#pragma once
// Icons are glyphs of the "Phosphor" icon font, addressed by code point.

#include <QFont>
#include <QString>
#include <optional>
#include <string_view>

class Ph {
 public:
  static inline const QString kFamily = QStringLiteral("Phosphor");
  // A warning sign: what waits on the user, or went wrong.
  static constexpr char32_t kWarning = 0xE4E0;

  // The icon for a weather-condition code of the backend's weather answer, or none.
  static std::optional<char32_t> weather(std::string_view code);

  // The text that draws one icon.
  static QString glyph(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }
  // The icon font at `size` logical pixels.
  static QFont font(double size);
};
