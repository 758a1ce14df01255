#include "theme/theme_host.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "theme/colors.h"
#include "theme/platform_brightness.h"
#include "theme/theme.h"

QEvent::Type OvThemeEvent::type() {
  static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

OvThemeHost::OvThemeHost(OvThemeChoice theme, Builder builder, OvPlatformBrightness* platform,
                         QWidget* parent)
    : QWidget(parent),
      _theme(theme),
      _builder(std::move(builder)),
      _platform(platform ? platform : OvPlatformBrightness::system()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Only a system choice follows the desktop; a forced one ignores its changes.
  connect(_platform, &OvPlatformBrightness::changed, this, [this] {
    if (_theme == OvThemeChoice::system) build();
  });
  build();
}

const OvPalette& OvThemeHost::resolve(OvThemeChoice choice, OvBrightness platform) {
  if (choice == OvThemeChoice::dark) return OvPalette::dark;
  if (choice == OvThemeChoice::system && platform != OvBrightness::light) return OvPalette::dark;
  return OvPalette::light;
}

void OvThemeHost::setTheme(OvThemeChoice theme) {
  _theme = theme;
  build();
}

void OvThemeHost::build() {
  const OvPalette& palette =
      resolve(_theme, _platform ? _platform->brightness() : OvBrightness::light);
  const bool changed = &palette != &OvColors::current();
  if (changed) OvColors::setCurrent(palette);
  if (changed || !_builtOnce) ovApplyTheme(ovTheme(palette));
  if (changed && _builtOnce) repaintPass();
  _builtOnce = true;
  if (!_child && _builder) {
    _child = _builder(this, palette);
    if (_child) layout()->addWidget(_child);
  }
  if (changed) emit paletteChanged();
}

void OvThemeHost::repaintPass() {
  // Tokens are read directly, so nothing tells Qt who used one: tell everyone.
  const auto widgets = findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    OvThemeEvent ev;
    QCoreApplication::sendEvent(w, &ev);
  }
  for (QWidget* w : widgets) w->update();
  update();
}
