#pragma once
// Colour getters over the palette in force. Views read them when they build or
// paint, so a palette swap plus a repaint pass recolours everything.

#include "theme/palette.h"

// The named colours a view can hold; `none` is a colour of its own (fixed, or derived).
enum class OvToken : unsigned char {
  none,
  bg,
  surface,
  text,
  accent,
  well,
  neutral100,
  neutral200,
  neutral300,
  neutral400,
  neutral500,
  neutral600,
  neutral700,
  neutral800,
  neutral900,
  accent100,
  accent200,
  accent300,
  accent400,
  accent500,
  accent600,
  accent700,
  accent800,
  scrim,
  okBright,
  onAccent,
  menuFill,
  panel,
  railFill,
  controlFill,
  controlFillOn,
  accentRow,
  accentRowSoft,
  accentChip,
  accentOn,
  accentTrack,
  warningInk,
  watchInk,
  advisoryInk,
  statementInk,
};

// The token's colour in `palette`; `none` has none (an invalid colour).
QColor ovTokenColor(const OvPalette& palette, OvToken token);

// A colour read from the palette in force that knows its token, so that a view holding it
// (a text style, a label) can take the same token again after the palette changed. Anywhere
// else it is the QColor it derives from; copied into a QColor it is a fixed colour.
class OvTone : public QColor {
 public:
  OvTone() = default;
  explicit OvTone(const QColor& fixed) : QColor(fixed) {}
  OvTone(OvToken token, const OvPalette& palette)
      : QColor(ovTokenColor(palette, token)), _token(token) {}
  // A plain colour put in its place has no token.
  OvTone& operator=(const QColor& fixed) {
    QColor::operator=(fixed);
    _token = OvToken::none;
    return *this;
  }
  OvToken token() const { return _token; }
  // The same token in the palette in force now; a colour without one is itself.
  OvTone now() const;

 private:
  OvToken _token = OvToken::none;
};

class OvColors {
 public:
  // The palette in force: the dark one until the theme host says otherwise.
  static const OvPalette& current() { return *_current; }
  // Only the theme host calls this.
  static void setCurrent(const OvPalette& palette) { _current = &palette; }

  static OvTone bg() { return {OvToken::bg, *_current}; }
  static OvTone surface() { return {OvToken::surface, *_current}; }
  static OvTone text() { return {OvToken::text, *_current}; }
  static OvTone accent() { return {OvToken::accent, *_current}; }
  static OvTone well() { return {OvToken::well, *_current}; }
  static OvTone neutral100() { return {OvToken::neutral100, *_current}; }
  static OvTone neutral200() { return {OvToken::neutral200, *_current}; }
  static OvTone neutral300() { return {OvToken::neutral300, *_current}; }
  static OvTone neutral400() { return {OvToken::neutral400, *_current}; }
  static OvTone neutral500() { return {OvToken::neutral500, *_current}; }
  static OvTone neutral600() { return {OvToken::neutral600, *_current}; }
  static OvTone neutral700() { return {OvToken::neutral700, *_current}; }
  static OvTone neutral800() { return {OvToken::neutral800, *_current}; }
  static OvTone neutral900() { return {OvToken::neutral900, *_current}; }
  static OvTone accent100() { return {OvToken::accent100, *_current}; }
  static OvTone accent200() { return {OvToken::accent200, *_current}; }
  static OvTone accent300() { return {OvToken::accent300, *_current}; }
  static OvTone accent400() { return {OvToken::accent400, *_current}; }
  static OvTone accent500() { return {OvToken::accent500, *_current}; }
  static OvTone accent600() { return {OvToken::accent600, *_current}; }
  static OvTone accent700() { return {OvToken::accent700, *_current}; }
  static OvTone accent800() { return {OvToken::accent800, *_current}; }
  static OvTone scrim() { return {OvToken::scrim, *_current}; }
  static OvTone okBright() { return {OvToken::okBright, *_current}; }
  static OvTone onAccent() { return {OvToken::onAccent, *_current}; }
  static OvTone menuFill() { return {OvToken::menuFill, *_current}; }
  static OvTone panel() { return {OvToken::panel, *_current}; }
  static OvTone railFill() { return {OvToken::railFill, *_current}; }
  static OvTone controlFill() { return {OvToken::controlFill, *_current}; }
  static OvTone controlFillOn() { return {OvToken::controlFillOn, *_current}; }
  static OvTone accentRow() { return {OvToken::accentRow, *_current}; }
  static OvTone accentRowSoft() { return {OvToken::accentRowSoft, *_current}; }
  static OvTone accentChip() { return {OvToken::accentChip, *_current}; }
  static OvTone accentOn() { return {OvToken::accentOn, *_current}; }
  static OvTone accentTrack() { return {OvToken::accentTrack, *_current}; }

 private:
  static inline const OvPalette* _current = &OvPalette::dark;
};
