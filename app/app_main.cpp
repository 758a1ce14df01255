#include "app_main.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <exception>

#include "app.h"
#include "core/clock.h"
#include "core/spawn.h"
#include "data/level2/gpu/tier_session.h"
#include "data/lib_serial_ports.h"
#include "data/serial_gps.h"
#include "desktop/desktop_shell.h"
#include "core/licenses.h"
#include "platform/file_selector.h"
#include "platform/geolocation.h"
#include "platform/plugin_registry.h"
#include "platform/secure_storage.h"
#include "platform/window_manager.h"
#include "theme/fonts.h"

namespace {

// Waits for the window's first expose; the frame is drawn while that event is
// handled, so the start goes to the next turn of the loop.
class FirstFrameWatch : public QObject {
 public:
  FirstFrameWatch(QWidget* window, QObject* context, std::function<void()> start)
      : QObject(context), _window(window), _start(std::move(start)) {
    window->installEventFilter(this);
    watchHandle();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _window && event->type() == QEvent::Show) watchHandle();
    if (watched == _handle && event->type() == QEvent::Expose && _handle->isExposed() && !_fired) {
      _fired = true;
      QTimer::singleShot(0, parent(), [start = std::move(_start)] { start(); });
      deleteLater();
    }
    return false;
  }

 private:
  void watchHandle() {
    QWindow* handle = _window ? _window->windowHandle() : nullptr;
    if (!handle || handle == _handle) return;
    _handle = handle;
    handle->installEventFilter(this);
  }

  QPointer<QWidget> _window;
  QPointer<QWindow> _handle;
  std::function<void()> _start;
  bool _fired = false;
};

}  // namespace

void _afterFirstFrame(QWidget* window, QObject* context, std::function<void()> start) {
  if (!window || !context) return;
  QWindow* handle = window->windowHandle();
  if (handle && handle->isExposed()) {
    QTimer::singleShot(0, context, std::move(start));
    return;
  }
  new FirstFrameWatch(window, context, std::move(start));
}

QCoro::Task<void> _probeGpu(std::function<QCoro::Task<GpuProbeResult>()> ensure) {
  try {
    const GpuProbeResult result = co_await ensure();
    Level2TierSession::instance().recordVerdict(verdictFrom(result));
  } catch (const std::exception& e) {
    qCDebug(lcOvApp).noquote() << QStringLiteral("Level II GPU probe did not complete: ") +
                                      QString::fromUtf8(e.what());
  } catch (...) {
    qCDebug(lcOvApp).noquote() << QStringLiteral("Level II GPU probe did not complete: unknown");
  }
}

QCoro::Task<void> ovMain(const OvPluginRegistry& registry) {
  // 1. The UI binding: the bundled fonts.
  ovLoadFonts();
  // 2. No edge-to-edge mode on the desktop.
  auto* wm = registry.get<OvWindowManager>();
  QPointer<QWidget> container = wm ? wm->viewContainer() : nullptr;
  // 3. The window.
  OvDesktopShell* shell = co_await OvDesktopShell::create(registry, container.data());
  if (!container) co_return;
  // 4. The serial GPS reader; nothing is opened until the settings say which port.
  static OvLibSerialPorts ports;
  auto* serial = new OvSerialGps(ports, OvClock::system(), container);
  // 5. Licences.
  OvLicenseRegistry::addLicense(bundledLicenses);
  OvLicenseRegistry::addLicense(libraryLicenses);
  // 6. The root view.
  auto* lifecycle = new OvAppLifecycle(container->window(), container);
  OvRootPlatform platform;
  platform.keychain = registry.get<OvSecureStorage>();
  platform.fileSelector = registry.get<OvFileSelector>();
  platform.geolocation = registry.get<OvGeolocation>();
  auto* root = new OrvantaApp(shell, serial, lifecycle, OvClock::system(), std::move(platform));
  if (!container->layout()) new QVBoxLayout(container);
  container->layout()->addWidget(root);
  // 7. The GPU probe, not awaited, once the window's first frame is up: its renders
  // would otherwise hold the window back.
  _afterFirstFrame(container->window(), root, [root] { ovSpawn(root, _probeGpu()); });
}
