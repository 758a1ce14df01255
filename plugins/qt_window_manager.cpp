#include "qt_window_manager.h"

void QtWindowManager::show() {
  if (_window) _window->show();
}

void QtWindowManager::hide() {
  if (_window) _window->hide();
}

void QtWindowManager::setTitle(const QString& title) {
  if (_window) _window->setWindowTitle(title);
}
