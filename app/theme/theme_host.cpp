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

namespace {
// Hears the theme event on its view and runs the view's restyle.
class ThemeFollower : public QObject {
 public:
  ThemeFollower(QWidget* view, const char* key) : QObject(view) {
    setObjectName(QLatin1String(key));
    view->installEventFilter(this);
  }
  std::function<void()> restyle;

  void run() {
    if (!restyle || _running) return;
    const std::function<void()> fn = restyle;  // it may end itself
    _running = true;                           // a style sheet it sets restyles the view again
    fn();
    _running = false;
  }

 protected:
  // After a palette change; and after Qt restyles the view (joining a parent under the
  // application's sheet puts back the palette it had when first polished).
  bool eventFilter(QObject*, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == OvThemeEvent::type() || t == QEvent::StyleChange || t == QEvent::Polish) run();
    return false;
  }

 private:
  bool _running = false;
};
}  // namespace

void ovOnTheme(QWidget* view, const char* key, std::function<void()> restyle) {
  ThemeFollower* follower = nullptr;
  for (QObject* child : view->children())
    if (auto* f = dynamic_cast<ThemeFollower*>(child); f && f->objectName() == QLatin1String(key))
      follower = f;
  if (!restyle) {
    if (follower) follower->restyle = nullptr;
    return;
  }
  if (!follower) follower = new ThemeFollower(view, key);
  follower->restyle = std::move(restyle);
  follower->run();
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
