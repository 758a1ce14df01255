#pragma once
// The whole root in a shown window over the recorded world's answers, in this process: a
// preference file of its own with the saved place at Norman, every address on one loopback
// server, the fake clock, a memory keychain and pty serial ports. A test adds what it needs
// (a signed-in token, scripted answers, a receiver) before `start`.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "app.h"
#include "core/endpoints.h"
#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "data/serial_gps.h"
#include "data/settings.h"
#include "support/fake_clock.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "support/saved_places.h"
#include "widgets/nav_row.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/rail.h"
#include "widgets/screen.h"

struct OvRootOnWorld {
  // First made, last gone: the process-wide preferences and addresses outlive the window.
  struct Restore {
    ~Restore() {
      OvPrefs::setInstance(nullptr);
      OvEndpoints::setCurrent(OvEndpoints());
    }
  } restore;
  QTemporaryDir dir;
  OvIniPrefs prefs{dir.filePath("orvanta.ini")};
  FixtureServer server;
  OvFakeClock clock{OvClock::system().now()};
  OvMemorySecureStore secrets;
  OvPtySerialPorts ports;
  std::unique_ptr<OvSerialGps> serial;
  QWidget window;
  // The system's file dialog the spotter picks report photos with; null: none.
  OvFileSelector* fileSelector = nullptr;
  OrvantaApp* app = nullptr;
  // Whether the world's answers were loaded and the preferences written.
  bool ready = false;

  explicit OvRootOnWorld(OvThemeChoice theme = OvThemeChoice::dark) {
    OvPrefs::setInstance(&prefs);
    if (!dir.isValid() || !ovPlantPlaces(prefs, {ovNormanPlace()})) return;
    {
      OvSettings settings(&prefs);
      QCoro::waitFor(settings.setThemeChoice(theme));
    }
    if (!server.listen() || ovLoadRecordedWorld(server) <= 0) return;
    OvEndpoints endpoints;
    for (QString* address : {&endpoints.api, &endpoints.auth, &endpoints.level2, &endpoints.radar,
                             &endpoints.photo, &endpoints.basemap, &endpoints.website})
      *address = server.baseUrl();
    endpoints.mqtt = QStringLiteral("ws://127.0.0.1:9");  // no lightning broker here
    OvEndpoints::setCurrent(endpoints);
    ready = true;
  }
  ~OvRootOnWorld() {
    if (app) app->dispose();
  }

  // Signs the account in as the keychain would hold it at start.
  void signIn(const QString& token = QStringLiteral("test-token")) {
    ovRunTask(secrets.write(OvAuth::kAccessTokenKey, token));
  }

  // Builds the root in `window`, shows it at `size` and waits for its navigator.
  [[nodiscard]] bool start(QSize size) {
    serial = std::make_unique<OvSerialGps>(ports, clock);
    window.setWindowTitle(QStringLiteral("Orvanta"));
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    OvRootPlatform platform;
    platform.secrets = &secrets;
    platform.fileSelector = fileSelector;
    app = new OrvantaApp(nullptr, serial.get(), nullptr, clock, std::move(platform));
    box->addWidget(app);
    window.resize(size);
    window.show();
    return QTest::qWaitForWindowExposed(&window) &&
           QTest::qWaitFor([this] { return app->state()->navigator() != nullptr; }, 10000);
  }

  OrvantaAppState* state() const { return app->state(); }
  OvNavigator* navigator() const { return app ? app->state()->navigator() : nullptr; }
  // The shown screen's navigation frame, once there is one.
  OvNavScaffold* scaffold() const {
    OvScreen* screen = app ? app->state()->currentScreen() : nullptr;
    return screen ? screen->findChild<OvNavScaffold*>() : nullptr;
  }
  // A click on the rail's row of `destination`, as the user gives it.
  [[nodiscard]] bool go(OvDestination destination) {
    if (!QTest::qWaitFor([this] { return scaffold() && scaffold()->rail(); }, 10000)) return false;
    QTest::mouseClick(scaffold()->rail()->row(destination), Qt::LeftButton);
    return true;
  }
  // Closes the arrival popups the world's alerts bring, as the user's "Dismiss" does.
  void dismissArrivals() {
    for (int i = 0; i < 10; ++i) {
      QPushButton* dismiss = nullptr;
      for (auto* b : window.findChildren<QPushButton*>(QStringLiteral("dismiss")))
        if (b->isVisible()) dismiss = b;
      if (!dismiss) return;
      QTest::mouseClick(dismiss, Qt::LeftButton);
      turn();
    }
  }
  static void turn(int n = 4) {
    for (int i = 0; i < n; ++i) QCoreApplication::processEvents();
  }
};
