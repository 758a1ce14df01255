/*
 * Resolves colour tokens against a palette. An OvTone keeps its token beside the colour it got
 * from ovTokenColor(), and now() runs that lookup again with the palette in force. A view can
 * therefore hold a tone across a palette change and refresh it, without knowing which palette it
 * came from.
 */
#include "theme/colors.h"

QColor ovTokenColor(const OvPalette& palette, OvToken token) {
  // There is no default label, so a compiler that checks enum switches can warn when a token is
  // added without a case here.
  switch (token) {
    case OvToken::none:
      return {};
    case OvToken::bg:
      return palette.bg;
    case OvToken::surface:
      return palette.surface;
    case OvToken::text:
      return palette.text;
    case OvToken::accent:
      return palette.accent;
    case OvToken::well:
      return palette.well;
    case OvToken::neutral100:
      return palette.neutral100;
    case OvToken::neutral200:
      return palette.neutral200;
    case OvToken::neutral300:
      return palette.neutral300;
    case OvToken::neutral400:
      return palette.neutral400;
    case OvToken::neutral500:
      return palette.neutral500;
    case OvToken::neutral600:
      return palette.neutral600;
    case OvToken::neutral700:
      return palette.neutral700;
    case OvToken::neutral800:
      return palette.neutral800;
    case OvToken::neutral900:
      return palette.neutral900;
    case OvToken::accent100:
      return palette.accent100;
    case OvToken::accent200:
      return palette.accent200;
    case OvToken::accent300:
      return palette.accent300;
    case OvToken::accent400:
      return palette.accent400;
    case OvToken::accent500:
      return palette.accent500;
    case OvToken::accent600:
      return palette.accent600;
    case OvToken::accent700:
      return palette.accent700;
    case OvToken::accent800:
      return palette.accent800;
    case OvToken::scrim:
      return palette.scrim;
    case OvToken::okBright:
      return palette.okBright;
    case OvToken::onAccent:
      return palette.onAccent;
    case OvToken::warningInk:
      return palette.warningInk;
    case OvToken::watchInk:
      return palette.watchInk;
    case OvToken::advisoryInk:
      return palette.advisoryInk;
    case OvToken::statementInk:
      return palette.statementInk;
    // From here on the palette works the colour out in a method instead of storing it in a field.
    case OvToken::menuFill:
      return palette.menuFill();
    case OvToken::panel:
      return palette.panel();
    case OvToken::railFill:
      return palette.railFill();
    case OvToken::controlFill:
      return palette.controlFill();
    case OvToken::controlFillOn:
      return palette.controlFillOn();
    case OvToken::accentRow:
      return palette.accentRow();
    case OvToken::accentRowSoft:
      return palette.accentRowSoft();
    case OvToken::accentChip:
      return palette.accentChip();
    case OvToken::accentOn:
      return palette.accentOn();
    case OvToken::accentTrack:
      return palette.accentTrack();
  }
  // Reached only by a value outside the enumeration; it gives an invalid colour, as none does.
  return {};
}

OvTone OvTone::now() const {
  // A colour without a token must be returned as it is, since a lookup of none would replace it
  // with an invalid colour. A bg tone taken from the dark palette as #111E1F becomes #F0F7F8 once
  // the light one is in force.
  return _token == OvToken::none ? *this : OvTone(_token, OvColors::current());
}
