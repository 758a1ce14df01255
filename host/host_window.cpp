#include "host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "engine_view_controller.h"
#include "host_platform.h"
#include "plugins/firebase_core_standin.h"
#include "plugins/qt_file_selector.h"
#include "plugins/qt_geolocation.h"
#include "plugins/qt_local_notifier.h"
#include "plugins/qt_screen_info.h"
#include "plugins/qt_secure_storage.h"
#include "plugins/qt_time_zone.h"
#include "plugins/qt_tray_manager.h"
#include "plugins/qt_window_manager.h"

HostWindow::HostWindow(EngineProject project) : _project(std::move(project)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

HostWindow::~HostWindow() {
  _controller.reset();
  _plugins.clear();
}

const OvPluginRegistry* HostWindow::registry() const {
  return _controller ? &_controller->registry() : nullptr;
}

bool HostWindow::open(const QString& title, QPoint origin, QSize size) {
  setWindowTitle(title);
  // Logical pixels: Qt applies the display's scale, as the native window wants
  // physical ones.
  setGeometry(QRect(origin, size));
  winId();  // the native window exists from here on, still hidden
  HostPlatform::applyTitleBarTheme(this);
  return afterOpen();
}

bool HostWindow::afterOpen() {
  _controller = std::make_unique<EngineViewController>(width(), height(), _project);
  if (!_controller->hasEngine()) return false;
  registerPlatformPlugins(_controller->registry());
  setContent(_controller->view());
  if (!_controller->run()) return false;
  setNextFrameCallback([this] {
    if (!_destroyed) showNormal();
  });
  update();
  return true;
}

void HostWindow::registerPlatformPlugins(OvPluginRegistry& registry) {
  auto tray = std::make_unique<QtTrayManager>();
  QtTrayManager* trayPtr = tray.get();
  _plugins.push_back(std::make_unique<QtFileSelector>(this));
  _plugins.push_back(std::make_unique<FirebaseCoreStandIn>());
  _plugins.push_back(std::make_unique<QtSecureStorage>());
  _plugins.push_back(std::make_unique<QtTimeZone>());
  _plugins.push_back(std::make_unique<QtGeolocation>());
  _plugins.push_back(std::make_unique<QtLocalNotifier>(trayPtr));
  _plugins.push_back(std::make_unique<QtScreenInfo>());
  _plugins.push_back(std::move(tray));
  _plugins.push_back(
      std::make_unique<QtWindowManager>(this, _controller->view(), [this] { destroyWindow(); }));
  for (auto& p : _plugins) registry.registerPlugin(p.get());
}

void HostWindow::setContent(QWidget* view) {
  if (!view) return;
  layout()->addWidget(view);
  view->setFocus();
}

void HostWindow::setNextFrameCallback(std::function<void()> callback) {
  // The app builds its first view inside its entry point; the next turn of the
  // loop, after what it queued there, is its first frame.
  QTimer::singleShot(0, this, std::move(callback));
}

void HostWindow::closeEvent(QCloseEvent* event) {
  // Reached only when the app does not prevent closing: a close is the end.
  event->accept();
  destroyWindow();
}

void HostWindow::destroyWindow() {
  if (_destroyed) return;
  _destroyed = true;
  hide();
  if (_quitWhenClosed) QCoreApplication::quit();
}

#ifdef _WIN32
#include <windows.h>

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  auto* msg = static_cast<MSG*>(message);
  if (msg && msg->message == WM_DWMCOLORIZATIONCOLORCHANGED) HostPlatform::applyTitleBarTheme(this);
  return QWidget::nativeEvent(eventType, message, result);
}
#endif
