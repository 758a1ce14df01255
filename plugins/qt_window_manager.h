#pragma once
// Window manager plugin over a Qt main window.

#include <QMainWindow>
#include <QPointer>

#include "platform/window_manager.h"

class QtWindowManager : public OvWindowManager {
 public:
  explicit QtWindowManager(QMainWindow* window) : _window(window) {}

  QWidget* viewContainer() override { return _window; }
  void show() override;
  void hide() override;
  void setTitle(const QString& title) override;

 private:
  QPointer<QMainWindow> _window;
};
