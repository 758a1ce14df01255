#pragma once
// The host's main window: created hidden, shown once the app has drawn.

#include <QMainWindow>

class HostWindow : public QMainWindow {
  Q_OBJECT
 public:
  HostWindow();
};
