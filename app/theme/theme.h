#pragma once
// The app theme made from a palette: what the standard Qt widgets (menus,
// tooltips, scroll bars, inputs) need so they match the custom-painted views.

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QString>

#include "theme/palette.h"

struct OvSnackBarTheme {
  QColor background, actionText, contentText, border, closeIcon;
  QFont contentFont;
  double contentLineHeight = 1.4;
  int radius = 8;
  QMargins inset{16, 8, 16, 16};  // from the window edges: left, top, right, bottom
  bool floating = true;
  bool showClose = true;
};

struct OvTheme {
  OvBrightness brightness;
  QPalette palette;
  QFont font;  // the default family for the whole app
  QString styleSheet;
  QColor errorColor;
  QColor selection;  // highlight behind selected text
  QColor drawerBackground, drawerScrim;
  int drawerWidth = 286;
  int scrollBarThickness = 4;
  int tooltipWakeUpDelayMs = 600;
  OvSnackBarTheme snackBar;
};

OvTheme ovTheme(const OvPalette& palette);

// Puts the theme in force for the whole application (style, palette, font, style sheet).
void ovApplyTheme(const OvTheme& theme);
