/*
 * Carries out window commands on the host's widget and reports the window's own events to
 * listeners. Commands go straight to the widget; what comes of them returns through the event
 * filter, so changes made by the user and by the app are reported along the same path. The widget
 * is held weakly: once it is gone, queries give false or an empty rectangle and commands do
 * nothing. Closing is either let through or, with prevent-close set, turned into an event for the
 * app to act on.
 */
#include "qt_window_manager.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

QtWindowManager::QtWindowManager(QWidget* window, QWidget* content,
                                 std::function<void()> destroyWindow)
    : _window(window), _content(content), _destroyWindow(std::move(destroyWindow)) {
  if (_window) _window->installEventFilter(this);
}

QtWindowManager::~QtWindowManager() {
  if (_window) _window->removeEventFilter(this);
}

// The content widget is preferred; without one, or after its deletion, the window itself is the
// container, which may be null too.
QWidget* QtWindowManager::viewContainer() { return _content ? _content.data() : _window.data(); }

void QtWindowManager::waitUntilReadyToShow(std::function<void()> ready) {
  // The host creates the native window before the app runs; answer on the next
  // turn so the caller always continues asynchronously.
  QTimer::singleShot(0, this, [this, ready = std::move(ready)] {
    // winId forces Qt to create the native window if that has not happened yet. The timer is bound
    // to this object, so ready is not called once the manager is destroyed.
    if (_window && !_window->testAttribute(Qt::WA_WState_Created)) _window->winId();
    ready();
  });
}

bool QtWindowManager::isFullScreen() const { return _window && _window->isFullScreen(); }

void QtWindowManager::setFullScreen(bool on) {
  if (!_window) return;
  // Only the full-screen bit changes. A maximized window keeps its maximized bit and so returns to
  // maximized when full screen ends.
  _window->setWindowState(on ? _window->windowState() | Qt::WindowFullScreen
                             : _window->windowState() & ~Qt::WindowFullScreen);
}

bool QtWindowManager::isMaximized() const { return _window && _window->isMaximized(); }

void QtWindowManager::unmaximize() {
  if (_window) _window->setWindowState(_window->windowState() & ~Qt::WindowMaximized);
}

bool QtWindowManager::isMinimized() const { return _window && _window->isMinimized(); }

void QtWindowManager::restore() {
  if (_window) _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
}

// The client area without the frame, in line with the size that setSize takes.
QRect QtWindowManager::bounds() const { return _window ? _window->geometry() : QRect(); }

void QtWindowManager::setSize(QSize size) {
  if (_window) _window->resize(size);
}

void QtWindowManager::setPosition(QPoint topLeft) {
  if (!_window) return;
  // Position the frame, as a user sees the window; the client area follows.
  _window->move(topLeft);
}

void QtWindowManager::setMinimumSize(QSize size) {
  if (_window) _window->setMinimumSize(size);
}

void QtWindowManager::setTitle(const QString& title) {
  if (_window) _window->setWindowTitle(title);
}

bool QtWindowManager::isVisible() const { return _window && _window->isVisible(); }

void QtWindowManager::show() {
  if (!_window) return;
  // show alone would leave a minimized window minimized, so that bit is cleared first; maximized
  // and full-screen bits stay.
  if (_window->isMinimized())
    _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
  _window->show();
}

void QtWindowManager::hide() {
  if (_window) _window->hide();
}

void QtWindowManager::focus() {
  if (!_window) return;
  // raise only changes the stacking order; activateWindow asks for keyboard focus, which the
  // window system may refuse.
  _window->raise();
  _window->activateWindow();
}

void QtWindowManager::setPreventClose(bool on) { _preventClose = on; }

bool QtWindowManager::isPreventClose() const { return _preventClose; }

void QtWindowManager::destroy() {
  if (_destroyed) return;
  // Set before the callback runs, so a destroy call made from within it returns at once and the
  // host is asked only once.
  _destroyed = true;
  if (_destroyWindow) _destroyWindow();
}

void QtWindowManager::addListener(OvWindowListener* listener) {
  if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
    _listeners.push_back(listener);
}

void QtWindowManager::removeListener(OvWindowListener* listener) {
  std::erase(_listeners, listener);
}

void QtWindowManager::emitEvent(OvWindowEvent event) {
  // A listener may remove itself while handling the event.
  const auto listeners = _listeners;
  for (auto* l : listeners)
    if (std::find(_listeners.begin(), _listeners.end(), l) != _listeners.end())
      l->onWindowEvent(event);
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _window) return false;
  switch (event->type()) {
    case QEvent::Close:
      // Ignoring the event keeps the window open, and returning true keeps the widget from seeing
      // it. Listeners get the close event only in this case; otherwise the close goes ahead
      // unannounced.
      if (_preventClose) {
        event->ignore();
        emitEvent(OvWindowEvent::close);
        return true;
      }
      return false;
    case QEvent::WindowActivate:
      emitEvent(OvWindowEvent::focus);
      break;
    case QEvent::WindowDeactivate:
      emitEvent(OvWindowEvent::blur);
      break;
    case QEvent::Resize:
      emitEvent(OvWindowEvent::resize);
      break;
    case QEvent::Move:
      emitEvent(OvWindowEvent::move);
      break;
    case QEvent::WindowStateChange: {
      const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
      const auto now = _window->windowState();
      // The XOR leaves just the bits that differ. Going from maximized to maximized plus full
      // screen leaves the full-screen bit alone, so only enterFullScreen is sent. One change can
      // also send several events, in the order below.
      const auto changed = old ^ now;
      if (changed & Qt::WindowFullScreen)
        emitEvent(now & Qt::WindowFullScreen ? OvWindowEvent::enterFullScreen
                                             : OvWindowEvent::leaveFullScreen);
      if (changed & Qt::WindowMaximized)
        emitEvent(now & Qt::WindowMaximized ? OvWindowEvent::maximize : OvWindowEvent::unmaximize);
      if (changed & Qt::WindowMinimized)
        emitEvent(now & Qt::WindowMinimized ? OvWindowEvent::minimize : OvWindowEvent::restore);
      break;
    }
    default:
      break;
  }
  // The other events are only observed; false lets the window handle them as usual.
  return false;
}
