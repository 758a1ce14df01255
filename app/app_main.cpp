#include "app_main.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

#include "app.h"
#include "core/clock.h"
#include "core/spawn.h"
#include "data/level2/gpu/tier_session.h"
#include "data/lib_serial_ports.h"
#include "data/serial_gps.h"
#include "desktop/desktop_shell.h"
#include "licenses.h"
#include "platform/file_selector.h"
#include "platform/plugin_registry.h"
#include "platform/secure_storage.h"
#include "platform/window_manager.h"
#include "theme/fonts.h"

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
  // 6. The root view.
  auto* lifecycle = new OvAppLifecycle(container->window(), container);
  OvRootPlatform platform;
  platform.keychain = registry.get<OvSecureStorage>();
  platform.fileSelector = registry.get<OvFileSelector>();
  auto* root = new OrvantaApp(shell, serial, lifecycle, OvClock::system(), std::move(platform));
  if (!container->layout()) new QVBoxLayout(container);
  container->layout()->addWidget(root);
  // 7. The GPU probe, not awaited.
  ovSpawn(root, _probeGpu());
}
