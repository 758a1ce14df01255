/*
 * Derives the app's lifecycle state from one window: each relevant window event leads to a fresh
 * look at the window, and a signal goes out only when the state differs.
 */
#include "platform/app_lifecycle.h"

#include <QEvent>

OvAppLifecycle::OvAppLifecycle(QWidget* window, QObject* parent)
    : QObject(parent), _window(window) {
  if (_window) {
    _window->installEventFilter(this);
    follow();
  }
}

void OvAppLifecycle::setState(OvAppLifecycleState state) {
  // Several events can accompany one change, so repeats end here.
  if (state == _state) return;
  _state = state;
  emit stateChanged(state);
}

void OvAppLifecycle::follow() {
  if (!_window) return;
  // Tested first, so a hidden or minimized window never counts as active.
  if (!_window->isVisible() || _window->isMinimized())
    setState(OvAppLifecycleState::hidden);
  else if (_window->isActiveWindow())
    setState(OvAppLifecycleState::resumed);
  else
    setState(OvAppLifecycleState::inactive);
}

bool OvAppLifecycle::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
      case QEvent::WindowStateChange:
        follow();
        break;
      default:
        break;
    }
  }
  // The event is only observed; returning false lets the window handle it.
  return false;
}
