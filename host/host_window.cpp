#include "host_window.h"

HostWindow::HostWindow() {
  setWindowTitle("Orvanta");
  setGeometry(10, 10, 1280, 720);
}
