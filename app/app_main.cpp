#include "app_main.h"

#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <exception>
#include <memory>

#include "app.h"
#include "core/clock.h"
#include "core/licenses.h"
#include "core/prefs.h"
#include "core/quit_signals.h"
#include "core/single_instance.h"
#include "core/spawn.h"
#include "data/level2/gpu/tier_session.h"
#include "data/lib_serial_ports.h"
#include "data/serial_gps.h"
#include "desktop/desktop_shell.h"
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

QCoro::Task<bool> _oneCopy(OvSingleInstance* guard, OvWindowManager* wm) {
  if (guard->tryTake()) {
    guard->listen();
    co_return true;
  }
  // Another copy holds the store: the host's window stays off the screen while it is asked.
  QPointer<QWidget> window = wm && wm->viewContainer() ? wm->viewContainer()->window() : nullptr;
  if (window) window->setAttribute(Qt::WA_DontShowOnScreen, true);
  const OvSingleInstance::Claim claim = co_await guard->claim(OvActivation::fromEnvironment());
  using Claim = OvSingleInstance::Claim;
  if (claim == Claim::first || claim == Claim::unguarded) {
    // It quit meanwhile: this copy starts as usual, the shell showing the window.
    if (window) {
      window->hide();
      window->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    guard->listen();
    co_return true;
  }
  const bool answered = claim == Claim::handedOver;
  QString line = QStringLiteral("Orvanta is already running; its window was brought forward.");
  if (claim == Claim::unreachable) {
    line =
        QStringLiteral("Orvanta is already running (process %1) but cannot be reached from here.")
            .arg(guard->holderPid());
  } else if (!answered) {
    line = QStringLiteral("Orvanta is already running (process %1) but did not answer.")
               .arg(guard->holderPid());
  }
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  std::fflush(stderr);
  // The host leaves its loop once its window is gone; the status is this start's.
  if (wm) wm->destroy();
  QCoreApplication::exit(answered ? 0 : 1);
  co_return false;
}

QCoro::Task<void> ovMain(const OvPluginRegistry& registry) {
  auto* wm = registry.get<OvWindowManager>();
  // An end asked for by a signal: the shell's quit, as the tray's, once there is a shell;
  // before, the loop's end (status 1 for a start still asking the running copy).
  struct Run {
    bool asking = true;
    QPointer<OvDesktopShell> shell;
  };
  auto run = std::make_shared<Run>();
  auto* endSignals = new OvQuitSignals(QCoreApplication::instance());
  QObject::connect(endSignals, &OvQuitSignals::endRequested, endSignals, [run] {
    if (run->shell)
      ovSpawn(run->shell, run->shell->quit());
    else
      QCoreApplication::exit(run->asking ? 1 : 0);
  });
  // 0. One copy per preference store, settled before the store is first read.
  auto* guard = new OvSingleInstance(QFileInfo(OvIniPrefs::defaultPath()).absolutePath(),
                                     QCoreApplication::instance());
  if (!co_await _oneCopy(guard, wm)) co_return;
  run->asking = false;
  // 1. The UI binding: the bundled fonts.
  ovLoadFonts();
  // 2. No edge-to-edge mode on the desktop.
  QPointer<QWidget> container = wm ? wm->viewContainer() : nullptr;
  // 3. The window.
  OvDesktopShell* shell = co_await OvDesktopShell::create(registry, container.data());
  if (!container) co_return;
  run->shell = shell;
  if (shell) {
    QObject::connect(guard, &OvSingleInstance::comeForward, shell,
                     [shell](const std::optional<OvActivation>& activation) {
                       shell->bringForward(activation);
                     });
  }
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
