#pragma once
// Colour getters over the palette in force. Views read them when they build or
// paint, so a palette swap plus a repaint pass recolours everything.

#include "theme/palette.h"

class OvColors {
 public:
  // The palette in force: the dark one until the theme host says otherwise.
  static const OvPalette& current() { return *_current; }
  // Only the theme host calls this.
  static void setCurrent(const OvPalette& palette) { _current = &palette; }

  static QColor bg() { return _current->bg; }
  static QColor surface() { return _current->surface; }
  static QColor text() { return _current->text; }
  static QColor accent() { return _current->accent; }
  static QColor well() { return _current->well; }
  static QColor neutral100() { return _current->neutral100; }
  static QColor neutral200() { return _current->neutral200; }
  static QColor neutral300() { return _current->neutral300; }
  static QColor neutral400() { return _current->neutral400; }
  static QColor neutral500() { return _current->neutral500; }
  static QColor neutral600() { return _current->neutral600; }
  static QColor neutral700() { return _current->neutral700; }
  static QColor neutral800() { return _current->neutral800; }
  static QColor neutral900() { return _current->neutral900; }
  static QColor accent100() { return _current->accent100; }
  static QColor accent200() { return _current->accent200; }
  static QColor accent300() { return _current->accent300; }
  static QColor accent400() { return _current->accent400; }
  static QColor accent500() { return _current->accent500; }
  static QColor accent600() { return _current->accent600; }
  static QColor accent700() { return _current->accent700; }
  static QColor accent800() { return _current->accent800; }
  static QColor scrim() { return _current->scrim; }
  static QColor okBright() { return _current->okBright; }
  static QColor onAccent() { return _current->onAccent; }
  static QColor menuFill() { return _current->menuFill(); }
  static QColor panel() { return _current->panel(); }
  static QColor railFill() { return _current->railFill(); }
  static QColor controlFill() { return _current->controlFill(); }
  static QColor controlFillOn() { return _current->controlFillOn(); }
  static QColor accentRow() { return _current->accentRow(); }
  static QColor accentRowSoft() { return _current->accentRowSoft(); }
  static QColor accentChip() { return _current->accentChip(); }
  static QColor accentOn() { return _current->accentOn(); }
  static QColor accentTrack() { return _current->accentTrack(); }

 private:
  static inline const OvPalette* _current = &OvPalette::dark;
};
