#pragma once
// Chooses the palette from the theme setting and the desktop's brightness, puts
// it in force, and on a change makes every view below it rebuild and repaint.

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "theme/palette.h"
#include "models/theme_choice.h"

class OvPlatformBrightness;

// Sent to every widget below the theme host after the palette changed. Views that
// keep token-derived values (colours in child labels, fonts) refresh them on it;
// views that read the tokens in paintEvent need nothing: they are repainted too.
class OvThemeEvent : public QEvent {
 public:
  OvThemeEvent() : QEvent(type()) {}
  static QEvent::Type type();
};

// Runs `restyle` now and again after every palette change for as long as `view` lives: the
// one way a view that holds token colours (a label's palette, a style sheet, an icon drawn
// once) follows the theme, its look set in one place. Views that read the tokens in
// paintEvent need nothing. A second call with the same key replaces the first; an empty
// `restyle` ends it.
void ovOnTheme(QWidget* view, const char* key, std::function<void()> restyle);

class OvThemeHost : public QWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(OvThemeHost* context, const OvPalette& palette)>;

  // `platform` defaults to the desktop's own setting.
  OvThemeHost(OvThemeChoice theme, Builder builder, OvPlatformBrightness* platform = nullptr,
              QWidget* parent = nullptr);

  static const OvPalette& resolve(OvThemeChoice choice, OvBrightness platform);

  OvThemeChoice theme() const { return _theme; }
  // Called on every change of the settings; re-resolves the palette.
  void setTheme(OvThemeChoice theme);
  QWidget* child() const { return _child; }

 signals:
  // After a palette change and its repaint pass.
  void paletteChanged();

 private:
  void build();
  void repaintPass();

  OvThemeChoice _theme;
  Builder _builder;
  QPointer<OvPlatformBrightness> _platform;
  QPointer<QWidget> _child;
  bool _builtOnce = false;
};
