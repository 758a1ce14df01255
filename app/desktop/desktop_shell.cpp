/*
 * Brings up the main window and then keeps window, tray and notifications in step. create() takes
 * the plug-ins from the registry, registers the shell as window listener, waits for the window and
 * lays it out; attach() then builds the toasts and the tray, handing them callbacks that lead back
 * to show(), hide() and quit(). Window events arrive in onWindowEvent(), which hides or quits on
 * close. stopListening() and _disposeCompanions() are shared by detach() and quit(), and both
 * tolerate having nothing left to do.
 */
#include "desktop/desktop_shell.h"

#include "core/spawn.h"
#include "desktop/alert_toasts.h"
#include "desktop/tray.h"
#include "platform/local_notifier.h"
#include "platform/plugin_await.h"
#include "platform/plugin_registry.h"
#include "platform/screen_info.h"
#include "platform/tray.h"

OvDesktopShell::OvDesktopShell(OvWindowManager* windowManager, OvScreenInfo* screens,
                               OvLocalNotifier* notifier, OvTrayManager* trayPlugin,
                               QObject* parent)
    : QObject(parent),
      _windowManager(windowManager),
      _screens(screens),
      _notifier(notifier),
      _trayPlugin(trayPlugin) {}

OvDesktopShell::~OvDesktopShell() { stopListening(); }

OvAlertToasts* OvDesktopShell::toasts() const { return _toasts; }

OvTray* OvDesktopShell::tray() const { return _tray; }

QCoro::Task<OvDesktopShell*> OvDesktopShell::create(const OvPluginRegistry& registry,
                                                    QObject* parent) {
  auto* wm = registry.get<OvWindowManager>();
  if (!wm) co_return nullptr;
  auto* notifier = registry.get<OvLocalNotifier>();
  // The notifier is optional: without one the window still comes up, and the toasts are later
  // handed a null pointer.
  if (notifier) notifier->setup(QStringLiteral("Orvanta"), QStringLiteral("requireCreate"));

  auto* shell = new OvDesktopShell(wm, registry.get<OvScreenInfo>(), notifier,
                                   registry.get<OvTrayManager>(), parent);
  wm->addListener(shell);
  // Records that a removal is owed, so stopListening() unregisters once, whether detach(), quit()
  // or the destructor gets there first.
  shell->_listening = true;

  auto ready = ovPluginCallVoid([wm](auto done) { wm->waitUntilReadyToShow(done); });
  co_await std::move(ready);
  // Leave any special window state first, so that the size and position below apply to an ordinary
  // window.
  if (wm->isFullScreen()) wm->setFullScreen(false);
  if (wm->isMaximized()) wm->unmaximize();
  if (wm->isMinimized()) wm->restore();
  wm->setSize(kSize);
  if (shell->_screens) {
    wm->setPosition(centredPosition(shell->_screens->allDisplays(),
                                    shell->_screens->primaryDisplay(),
                                    shell->_screens->cursorScreenPoint(), kSize));
  }
  wm->setMinimumSize(kMinimumSize);
  wm->setTitle(QStringLiteral("Orvanta"));
  wm->show();
  wm->focus();

  // From here a close request reaches onWindowEvent() as a choice between hiding and quitting.
  // quit() has to lift this again before it destroys the window.
  wm->setPreventClose(true);
  co_return shell;
}

QPoint OvDesktopShell::centredPosition(const std::vector<OvDisplay>& displays,
                                       const OvDisplay& primary, QPoint cursor, QSize size) {
  QRect area = primary.visibleFrame;
  for (const OvDisplay& d : displays) {
    if (d.visibleFrame.contains(cursor)) {
      area = d.visibleFrame;
      break;
    }
  }
  // A 1920x1040 area at 0,0 puts a 1280x860 window at 320,90. On a 1024x700 area the sums give
  // -128,-80, which the clamps below turn into 0,0.
  QPoint at(area.x() + (area.width() - size.width()) / 2,
            area.y() + (area.height() - size.height()) / 2);
  // On a display smaller than the window the title bar must stay reachable.
  at.setX(std::max(at.x(), area.x()));
  at.setY(std::max(at.y(), area.y()));
  return at;
}

QCoro::Task<void> OvDesktopShell::attach(AlertsConsole* alerts, ConditionsConsole* conditions,
                                         SavedLocations* locations,
                                         std::function<void(const ScopedAlert&)> open,
                                         std::function<void()> refresh, OvSettings* settings) {
  // The callbacks are stored in the toasts and the tray and may run late, so each checks this
  // guarded pointer before touching the shell.
  QPointer<OvDesktopShell> self(this);
  // Shared by toasts and tray: brings the window up, then passes the alert on to the caller's
  // handler.
  auto openAction = [self, open](const ScopedAlert& alert) {
    if (self) ovSpawn(self, self->show());
    if (open) open(alert);
  };
  _toasts = new OvAlertToasts(alerts, openAction, settings, _notifier, this);
  _toasts->start();
  _tray = new OvTray(
      alerts, conditions, locations,
      [self] {
        if (self) ovSpawn(self, self->hide());
      },
      openAction,
      [self] {
        if (self) ovSpawn(self, self->quit());
      },
      std::move(refresh),
      [self] {
        if (self) ovSpawn(self, self->show());
      },
      _trayPlugin, this);
  QPointer<OvTray> tray = _tray;
  co_await tray->start();
}

QCoro::Task<void> OvDesktopShell::_disposeCompanions() {
  if (_toasts) {
    _toasts->dispose();
    _toasts->deleteLater();
  }
  _toasts = nullptr;
  if (_tray) {
    QPointer<OvTray> tray = _tray;
    // Cleared before the await, so a call that arrives meanwhile finds no tray to dispose twice.
    // The local guarded pointer then tells whether the tray outlived the await.
    _tray = nullptr;
    co_await tray->dispose();
    if (tray) tray->deleteLater();
  }
}

void OvDesktopShell::stopListening() {
  if (_listening && _windowManager) _windowManager->removeListener(this);
  _listening = false;
}

QCoro::Task<void> OvDesktopShell::detach() {
  stopListening();
  co_await _disposeCompanions();
}

void OvDesktopShell::setTrayWindowVisible(bool visible) {
  if (_tray) _tray->setWindowVisible(visible);
}

QCoro::Task<void> OvDesktopShell::show() {
  setTrayWindowVisible(true);
  _windowManager->show();
  _windowManager->focus();
  co_return;
}

void OvDesktopShell::bringForward(const std::optional<OvActivation>& activation) {
  // The toolkit's Wayland shell activates with the token it finds in the environment (and
  // takes it out); its X11 side reads a startup id only when the program starts.
  if (activation && activation->variable == QLatin1String("XDG_ACTIVATION_TOKEN"))
    qputenv("XDG_ACTIVATION_TOKEN", activation->token.toLatin1());
  if (_windowManager->isMinimized()) _windowManager->restore();
  ovSpawn(this, show());
}

QCoro::Task<void> OvDesktopShell::hide() {
  setTrayWindowVisible(false);
  _windowManager->hide();
  co_return;
}

QCoro::Task<void> OvDesktopShell::quit() {
  // Unregistering first keeps events raised during the teardown from starting another hide or
  // quit.
  stopListening();
  co_await _disposeCompanions();
  _windowManager->setPreventClose(false);
  _windowManager->destroy();
}

void OvDesktopShell::onWindowEvent(OvWindowEvent event) {
  switch (event) {
    case OvWindowEvent::close:
      // Without a notification area a hidden window could never come back:
      // there the close button ends the program.
      if (_trayPlugin && _trayPlugin->isAvailable())
        ovSpawn(this, hide());
      else
        ovSpawn(this, quit());
      break;
    case OvWindowEvent::focus:
      // The window can gain focus without going through show(), so the tray's flag is brought up
      // to date here as well.
      setTrayWindowVisible(true);
      break;
    default:
      break;
  }
}
