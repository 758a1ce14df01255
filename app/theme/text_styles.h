#pragma once
// The text styles of the design system. Each getter builds a fresh style with
// its colour from the palette in force at the moment of the call.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

#include "theme/colors.h"

class QLabel;

struct OvTextStyle {
  QStringList families;  // first the family, then its fallbacks
  double size = 14;      // logical pixels
  int weight = 400;      // CSS-style weight: 400 regular, 500 medium
  double letterSpacing = 0;
  double height = 1.0;  // line height as a multiple of the size
  QColor color;
  bool tabularFigures = false;
  // The palette token `color` was read from, taken again after a palette change; none: a
  // colour of its own.
  OvToken tone = OvToken::none;

  QFont font() const;
  // Sets a label's font and text colour to this style; a token colour follows the theme
  // until the label's colour is set otherwise.
  void applyTo(QLabel* label) const;
  // The line box height in logical pixels.
  double lineHeight() const { return size * height; }
  OvTextStyle withColor(const QColor& c) const {
    OvTextStyle s = *this;
    s.color = c;
    s.tone = OvToken::none;
    return s;
  }
  OvTextStyle withColor(const OvTone& c) const {
    OvTextStyle s = *this;
    s.color = c;
    s.tone = c.token();
    return s;
  }
  // `tone` while `color` is that token's colour in the palette in force; none once another
  // colour was put in its place.
  OvToken heldTone() const {
    return tone != OvToken::none && ovTokenColor(OvColors::current(), tone) == color
               ? tone
               : OvToken::none;
  }
  // The colour, with its token while it holds one.
  OvTone ink() const {
    const OvToken held = heldTone();
    return held == OvToken::none ? OvTone(color) : OvTone(held, OvColors::current());
  }
  // The colour of `tone` in the palette in force (a fixed colour stays).
  OvTextStyle retoned() const {
    return tone == OvToken::none ? *this : withColor(OvTone(tone, OvColors::current()));
  }
  OvTextStyle withSize(double px) const {
    OvTextStyle s = *this;
    s.size = px;
    return s;
  }
  bool operator==(const OvTextStyle&) const = default;
};

// A colour argument: a palette colour keeps its token, any other colour is fixed.
struct OvToneArg : OvTone {
  OvToneArg(const QColor& fixed) : OvTone(fixed) {}
  OvToneArg(const OvTone& tone) : OvTone(tone) {}
};

// Sets a label's text colour (only when it differs); a palette colour follows the theme until
// the label's colour is set otherwise.
void ovSetInk(QLabel* label, const OvToneArg& color);

struct OvMonoArgs {
  std::optional<OvToneArg> color;  // neutral500 of the palette in force when absent
  double letterSpacing = 0.06;
  double size = 14;
  int weight = 500;
};

class OvText {
 public:
  static inline const QString kSans = QStringLiteral("IBM Plex Sans");
  static inline const QString kSerif = QStringLiteral("Newsreader");

  static OvTextStyle sectionLabel();
  static OvTextStyle panelTitle();
  static OvTextStyle rowTitle();
  static OvTextStyle control();
  static OvTextStyle body();
  static OvTextStyle note();
  static OvTextStyle rowMeta();
  static OvTextStyle rowArea();
  // Figures that line up; the theme's sans family with monospace fallbacks.
  static OvTextStyle mono(const OvMonoArgs& args = {});
};
