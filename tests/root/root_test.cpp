// The composition root over its stand-ins: what it makes and in which order,
// how it disposes, the screen switch, the device-move beacon and the routes.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "app.h"
#include "core/endpoints.h"
#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "data/device_location.h"
#include "data/level2/fetch.h"
#include "data/push.h"
#include "data/saved_locations.h"
#include "data/serial_gps.h"
#include "data/spotter_session.h"
#include "desktop/alert_toasts.h"
#include "desktop/desktop_shell.h"
#include "desktop/tray.h"
#include "fixture_server.h"
#include "platform/plugin_registry.h"
#include "plugins/qt_screen_info.h"
#include "plugins/qt_tray_manager.h"
#include "plugins/qt_window_manager.h"
#include "state/locations_console.h"
#include "state/map_follow.h"
#include "state/settings_console.h"
#include "state/radar_console.h"
#include "screens/home/home_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/alerts/alerts_screen.h"
#include "screens/lightning/lightning_screen.h"
#include "screens/places/location_detail.h"
#include "screens/places/locations_screen.h"
#include "mapkit/map_controller.h"
#include "screens/radar_map/radar_map_screen.h"
#include "state/conditions_console.h"
#include "state/home_console.h"
#include "state/lightning_console.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/pty_serial_ports.h"
#include "support/run_task.h"
#include "support/test_broker.h"
#include "widgets/add_location_dialog.h"
#include "widgets/navigator.h"

namespace {

// The root's screen as the stand-in it still is.

// An RMC sentence with a fix at `lat` north, 97.5 west.
QByteArray rmc(const char* lat) {
  const QByteArray body = QByteArray("GPRMC,1,A,") + lat + ",N,09730.000,W,0,0,x,,";
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// What the root logged as made ("created") or disposed, in order.
QStringList journal(const OvLogCapture& log, const QString& verb) {
  QStringList out;
  for (const auto& e : log.entries())
    if (e.category == "orvanta.app" && e.text.startsWith(verb + " "))
      out << e.text.mid(verb.size() + 1).remove('"');
  return out;
}

// A desktop: a window with the real window-manager and screen plugins and a shell.
struct Desktop {
  QWidget window;
  QWidget* content = new QWidget(&window);
  QtWindowManager wm{&window, content, [this] { destroyed = true; }};
  QtScreenInfo screens;
  QtTrayManager tray;
  OvPluginRegistry registry;
  OvDesktopShell* shell = nullptr;
  bool destroyed = false;

  Desktop() {
    registry.registerPlugin(&screens);
    registry.registerPlugin(&tray);
    registry.registerPlugin(&wm);
    shell = QCoro::waitFor(OvDesktopShell::create(registry, &window));
  }
  // As in the host, the view and its shell go before the plugins they listen to.
  ~Desktop() { qDeleteAll(window.findChildren<OvDesktopShell*>()); }
};

// The push service part, counting what the root asks of it.
struct PushCalls {
  int passes = 0;
  int beacons = 0;
};
class CountingPush final : public OvPushPlatform {
 public:
  explicit CountingPush(PushCalls* calls) : _calls(calls) {}
  QCoro::Task<void> registrationPass() override {
    ++_calls->passes;
    co_return;
  }
  QCoro::Task<bool> beacon() override {
    ++_calls->beacons;
    co_return false;
  }

 private:
  PushCalls* _calls;
};

// Answers a turn of the event loop later, as the keychain does.
class KeychainLikeStore final : public OvMemorySecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return co_await OvMemorySecureStore::read(std::move(key));
  }
};

// The backend on loopback, as the process's API address while it lives.
struct Backend : FixtureServer {
  Backend() {
    EXPECT_TRUE(listen());
    OvEndpoints endpoints;
    endpoints.api = baseUrl();
    // Nothing reaches out: the lightning feed of a shown home or dashboard finds no broker
    // unless a test starts one.
    endpoints.mqtt = QStringLiteral("ws://127.0.0.1:9");
    OvEndpoints::setCurrent(endpoints);
    setResponse("/spotter/me", FixtureResponse::json(R"({"can_submit":true})"));
    setResponse("/weather",
                FixtureResponse::json(R"({"current":{"temperature":70,"sky":"Clear"}})"));
  }
  ~Backend() override { OvEndpoints::setCurrent(OvEndpoints()); }
  qsizetype weatherAsked() const { return requestsTo("/weather").size(); }
  // The home console's asks: a day of hours and a week of days.
  qsizetype homeAsked() const {
    qsizetype n = 0;
    for (const FixtureRequest& r : requestsTo("/weather")) n += r.queryValue("hours") == "24";
    return n;
  }
};

SavedLocation norman7() {
  SavedLocation p;
  p.id = 7;
  p.name = "Norman";
  p.displayName = "Norman, OK";
  p.position = {35.22, -97.44};
  p.primary = true;
  return p;
}

// Leaves the root's places holding just `place` (or nothing), as the user would.
SavedLocation keepOnly(SavedLocations* places, std::optional<SavedLocation> place) {
  for (const SavedLocation& p : places->places()) QCoro::waitFor(places->remove(p.id));
  if (place) {
    EXPECT_EQ(QCoro::waitFor(places->add(*place)).outcome, OvAddOutcome::added);
  }
  return place.value_or(SavedLocation{});
}

struct Root {
  Backend backend;
  KeychainLikeStore secrets;
  PushCalls push;
  OvFakeClock clock;
  QTemporaryDir dir;
  OvPtySerialPorts ports;
  OvPtyGps gps{dir.filePath("ttyGPS0")};
  OvSerialGps serial{ports, clock};
  Desktop desktop;
  OrvantaApp* app = nullptr;

  Root() : Root([](OvSecureStore&) {}) {}
  // `fill` writes what the keychain holds before the app starts.
  explicit Root(const std::function<void(OvSecureStore&)>& fill) {
    fill(secrets);
    // The preference file outlives each test; every root starts without places.
    OvPrefs::instance().remove(SavedLocations::kKey);
    OvPrefs::instance().remove(SavedLocations::kTombstonesKey);
    OvRootPlatform platform;
    platform.secrets = &secrets;
    platform.push = [this] { return std::make_unique<CountingPush>(&push); };
    app = new OrvantaApp(desktop.shell, &serial, nullptr, clock, std::move(platform),
                         desktop.content);
    QObject::connect(s().spotter(), &OvNotifier::changed, [this] { ++spotterChanges; });
  }
  OrvantaAppState& s() { return *app->state(); }
  // Until the account start chain has run to its end: the account's load and the
  // closing standing refresh each tell the spotter session's listeners.
  void settle() {
    (void)QTest::qWaitFor([this] { return spotterChanges >= 2 && !s().spotter()->loading(); });
  }
  int spotterChanges = 0;
};

}  // namespace

TEST(CompositionRoot, MakesItsObjectsInTheirOrderOnADesktopStart) {
  OvLogCapture log;
  Root root;
  root.settle();
  EXPECT_EQ(journal(log, "created"),
            (QStringList{"_locations", "_device", "_alerts", "_arrivals", "_push", "_conditions",
                         "_spotter", "_lightning", "_home"}));
  auto& s = root.s();
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.radar()->started(); }));
  EXPECT_EQ(s.radar()->places(), s.locations());
  EXPECT_TRUE(s.alerts()->updatedAt().has_value());
  EXPECT_TRUE(s.arrivals()->started());
  EXPECT_TRUE(s.conditions()->keepRunning());
  EXPECT_TRUE(s.conditions()->isRunning());
  EXPECT_TRUE(s.spotter()->beacon().started());
  EXPECT_FALSE(s.spotter()->beacon().pauseWhenHidden());
  ASSERT_NE(root.desktop.shell->toasts(), nullptr);
  ASSERT_NE(root.desktop.shell->tray(), nullptr);
  EXPECT_TRUE(root.desktop.shell->toasts()->started);
  EXPECT_TRUE(root.desktop.shell->tray()->started);
  EXPECT_NE(qobject_cast<HomeScreen*>(s.currentScreen()), nullptr) << "the app opens on Home";
}

TEST(CompositionRoot, DisposesInItsOrderMakingWhatWasNeverUsed) {
  OvLogCapture log;
  Root root;
  root.settle();
  root.app->dispose();
  const QStringList disposed = journal(log, "disposed");
  EXPECT_EQ(disposed, (QStringList{"beacon", "shell", "_preferences", "settings", "_home",
                                   "_places", "_conditions", "_lightning", "_arrivals", "_alerts",
                                   "_follow", "_device", "serial", "_locations", "radar"}));
  // The consoles of screens never shown are made only to be disposed.
  const QStringList created = journal(log, "created");
  EXPECT_EQ(created.mid(created.indexOf("_lightning")),
            (QStringList{"_lightning", "_home", "_preferences", "_places", "_follow"}));
  auto& s = root.s();
  EXPECT_FALSE(s.spotter()->beacon().started());
  EXPECT_EQ(root.desktop.shell->tray(), nullptr);  // detached
  EXPECT_TRUE(s.lightning()->disposed());
  EXPECT_FALSE(s.lightning()->feed().enabled());
  // The places and settings consoles are the real ones, on the root's own objects.
  EXPECT_STREQ(s.places()->metaObject()->className(), "LocationsConsole");
  EXPECT_STREQ(s.preferences()->metaObject()->className(), "SettingsConsole");
  EXPECT_EQ(s.places()->places(), s.locations());
  EXPECT_EQ(s.places()->alerts(), s.alerts());
  EXPECT_EQ(s.preferences()->settings(), s.settings());
  EXPECT_EQ(s.preferences()->locations(), s.locations());
  EXPECT_TRUE(s.places()->disposed());
  EXPECT_TRUE(s.preferences()->disposed());
  // Changes after dispose reach no listener of the root.
  const int passes = root.push.passes;
  // The settings file outlives each test: pick units that differ from what it holds.
  const OvUnitSystem next =
      s.settings()->units() == OvUnitSystem::metric ? OvUnitSystem::uk : OvUnitSystem::metric;
  QCoro::waitFor(s.settings()->setUnits(next));
  EXPECT_EQ(root.push.passes, passes);
}

TEST(CompositionRoot, ShowsTheScreenOfTheCurrentDestination) {
  Root root;
  root.settle();
  auto& s = root.s();
  const struct {
    OvDestination destination;
    const char* title;
  } cases[] = {{OvDestination::radarMap, "Map"},        {OvDestination::alerts, "Alerts"},
               {OvDestination::lightning, "Lightning"}, {OvDestination::locations, "Places"},
               {OvDestination::settings, "Settings"},   {OvDestination::home, "Home"}};
  for (const auto& c : cases) {
    QPointer<OvScreen> before = s.currentScreen();
    s.radar()->go(c.destination);
    ASSERT_NE(s.currentScreen(), nullptr);
    if (c.destination == OvDestination::alerts)
      EXPECT_NE(qobject_cast<AlertsScreen*>(s.currentScreen()), nullptr);
    else if (c.destination == OvDestination::lightning)
      EXPECT_NE(qobject_cast<LightningScreen*>(s.currentScreen()), nullptr);
    else if (c.destination == OvDestination::radarMap)
      EXPECT_NE(qobject_cast<RadarMapScreen*>(s.currentScreen()), nullptr);
    else if (c.destination == OvDestination::home)
      EXPECT_NE(qobject_cast<HomeScreen*>(s.currentScreen()), nullptr);
    else if (c.destination == OvDestination::locations)
      EXPECT_NE(qobject_cast<LocationsScreen*>(s.currentScreen()), nullptr);
    else
      EXPECT_NE(qobject_cast<SettingsScreen*>(s.currentScreen()), nullptr);
    EXPECT_NE(s.currentScreen(), before.data()) << c.title;
  }
  // The same destination keeps its screen and hands it the new warning count.
  QPointer<OvScreen> home = s.currentScreen();
  OvAlert warning;
  warning.id = 1;
  warning.significance = "W";
  s.alerts()->setFeed({{warning, std::nullopt}});
  s.alerts()->notifyListeners();
  EXPECT_EQ(s.currentScreen(), home.data());
  ASSERT_NE(qobject_cast<HomeScreen*>(s.currentScreen()), nullptr);
  EXPECT_EQ(qobject_cast<HomeScreen*>(s.currentScreen())->warningCount(), 1);
}

TEST(CompositionRoot, AccountAndReceiverRequestsOpenTheirSettingsSection) {
  Root root;
  root.settle();
  auto& s = root.s();
  s.radar()->openAccount();
  EXPECT_EQ(s.preferences()->section(), OvSettingsSection::account);
  EXPECT_FALSE(s.radar()->accountRequested());
  EXPECT_NE(qobject_cast<SettingsScreen*>(s.currentScreen()), nullptr);
  // Both set: delivery wins, the account request waits for the next change.
  s.radar()->setAccountRequested(true);
  s.radar()->openReceiverSettings();
  EXPECT_EQ(s.preferences()->section(), OvSettingsSection::delivery);
  EXPECT_TRUE(s.radar()->accountRequested());
  s.radar()->notifyListeners();
  EXPECT_EQ(s.preferences()->section(), OvSettingsSection::account);
}

TEST(CompositionRoot, DeviceMovesSendOneBeaconPerFifteenMinutes) {
  Root root;
  root.settle();
  auto& s = root.s();
  QCoro::waitFor(root.serial.use(root.gps.port()));
  const auto fix = [&](const char* lat) {
    const auto fixes = root.serial.stats().fixes;
    ASSERT_TRUE(root.gps.write(rmc(lat)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.serial.stats().fixes > fixes; }, 5000));
  };
  const int base = root.push.beacons;
  fix("3512.000");  // location sharing off
  EXPECT_EQ(root.push.beacons, base);

  QCoro::waitFor(s.settings()->setLocationSharing());
  fix("3512.000");
  EXPECT_EQ(root.push.beacons, base + 1);
  root.clock.advance(std::chrono::minutes(14));
  fix("3513.000");
  EXPECT_EQ(root.push.beacons, base + 1);
  root.clock.advance(std::chrono::minutes(1));  // 15 minutes after the first
  fix("3514.000");
  EXPECT_EQ(root.push.beacons, base + 2);
  root.clock.advance(std::chrono::microseconds(899'999'999));
  fix("3515.000");
  EXPECT_EQ(root.push.beacons, base + 2);
  root.clock.advance(std::chrono::microseconds(1));
  fix("3516.000");
  EXPECT_EQ(root.push.beacons, base + 3);
}

TEST(CompositionRoot, OpeningTheMapPutsBackTheAlertTypeFilter) {
  const QString kinds = QStringLiteral("ov.map.alertKinds");
  OvPrefs::instance().setStringList(kinds, {"warning"});
  {
    Root root;
    root.settle();
    EXPECT_TRUE(root.s().radar()->typeFilter()->onlyKind(AlertKind::warning));
  }
  OvPrefs::instance().remove(kinds);
}

TEST(CompositionRoot, RoutesThatOpenAnAlert) {
  Root root;
  root.settle();
  auto& s = root.s();
  const SavedLocation norman = keepOnly(s.locations(), norman7());
  OvAlert tornadoAlert;
  tornadoAlert.id = 1;
  tornadoAlert.event = "Tornado Warning";
  tornadoAlert.significance = "W";
  const ScopedAlert tornado{tornadoAlert,
                            OvAlertPlace{norman.id, norman.position, norman.chipLabel(), norman.displayName}};
  s.alerts()->setFeed({tornado});

  // An arrival still current: scoped to its place and selected.
  s.openArrival(AlertArrival{tornado.alert, ArrivalSource::sweep, std::nullopt, 0});
  EXPECT_EQ(s.alerts()->scopeId(), 7);
  EXPECT_EQ(s.alerts()->selectedId(), 1);
  EXPECT_TRUE(s.arrivals()->opened().contains(1));
  EXPECT_EQ(s.radar()->destination(), OvDestination::alerts);

  // One that left the feed is opened by its id, without scope.
  s.radar()->go(OvDestination::home);
  OvAlert gone;
  gone.id = 2;
  gone.event = "Flood Watch";
  s.openArrival(AlertArrival{gone, ArrivalSource::sweep, std::nullopt, 0});
  EXPECT_EQ(s.alerts()->selectedId(), 2);
  EXPECT_EQ(s.alerts()->scopeId(), std::nullopt);
  EXPECT_TRUE(s.arrivals()->opened().contains(2));
  EXPECT_EQ(s.radar()->destination(), OvDestination::alerts);

  // From home: scoped to the home place, not marked opened.
  const auto openedBefore = s.arrivals()->opened().size();
  s.openAlert(tornado.alert);
  EXPECT_EQ(s.alerts()->scopeId(), 7);
  EXPECT_EQ(s.alerts()->selectedId(), 1);
  EXPECT_EQ(s.arrivals()->opened().size(), openedBefore);

  // Show on map: to the place, or just the map without one.
  // The map screen takes the queued move and carries it out once it has drawn.
  root.desktop.window.resize(1280, 860);
  root.desktop.content->resize(1280, 860);
  root.desktop.window.show();
  s.showOnMap(tornado);
  EXPECT_EQ(s.radar()->destination(), OvDestination::radarMap);
  auto* map = qobject_cast<RadarMapScreen*>(s.currentScreen());
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(s.radar()->pendingMove().has_value()) << "taken by the map";
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const auto camera = map->controller->camera();
    return camera.zoom() == 9.0 && std::abs(camera.centre().latitude - norman.position.latitude) < 1e-6 &&
           std::abs(camera.centre().longitude - norman.position.longitude) < 1e-6;
  }));
  s.radar()->go(OvDestination::alerts);
  s.radar()->consumePendingMove();
  s.showOnMap(ScopedAlert{tornado.alert, std::nullopt});
  EXPECT_FALSE(s.radar()->pendingMove().has_value());
  EXPECT_EQ(s.radar()->destination(), OvDestination::radarMap);
}

TEST(CompositionRoot, ShowOnMapFromThePlacesScreenFramesThePlace) {
  Root root;
  root.settle();
  auto& s = root.s();
  const SavedLocation norman = keepOnly(s.locations(), norman7());
  root.desktop.window.resize(1280, 860);
  root.desktop.content->resize(1280, 860);
  root.desktop.window.show();
  root.app->resize(1280, 860);
  root.app->show();
  s.radar()->go(OvDestination::locations);
  root.settle();
  auto* places = qobject_cast<LocationsScreen*>(s.currentScreen());
  ASSERT_NE(places, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return places->desktop() && places->desktop()->detail(); }));
  QTest::mouseClick(places->desktop()->detail()->showOnMapButton(), Qt::LeftButton);
  EXPECT_EQ(s.radar()->destination(), OvDestination::radarMap);
  auto* map = qobject_cast<RadarMapScreen*>(s.currentScreen());
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const auto camera = map->controller->camera();
    return camera.zoom() == 9.0 && std::abs(camera.centre().latitude - norman.position.latitude) < 1e-6 &&
           std::abs(camera.centre().longitude - norman.position.longitude) < 1e-6;
  }));
}

TEST(CompositionRoot, LifecyclePausesAndResumesButKeepsTheDesktopBeacon) {
  Root root;
  root.settle();
  auto& s = root.s();
  s.didChangeAppLifecycleState(OvAppLifecycleState::hidden);
  EXPECT_TRUE(s.radar()->paused());
  EXPECT_FALSE(s.follow()->paused()) << "not following: no watch to stop";
  EXPECT_FALSE(s.spotter()->beacon().paused());
  EXPECT_FALSE(s.spotter()->queue().loaded());  // signed out: nothing flushed it yet
  const qsizetype home = root.backend.homeAsked();
  root.clock.advance(std::chrono::seconds(1));
  s.didChangeAppLifecycleState(OvAppLifecycleState::resumed);
  EXPECT_FALSE(s.radar()->paused());
  EXPECT_FALSE(s.follow()->paused());
  EXPECT_EQ(s.alerts()->updatedAt(), root.clock.now());
  EXPECT_EQ(s.conditions()->lastRefresh(), root.clock.now());  // no places: done at once
  EXPECT_EQ(root.backend.homeAsked(), home);  // the home console is not running
  // The outbox is flushed on resume (its first pass loads it).
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.spotter()->queue().loaded(); }, 3000));
}

TEST(CompositionRoot, UnitChangesAskForTheConditionsAgainInTheNewUnits) {
  Root root;
  root.settle();
  auto& s = root.s();
  keepOnly(s.locations(), norman7());
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.conditions()->conditionsFor(7).has_value(); }, 5000));
  EXPECT_EQ(s.conditions()->conditionsFor(7)->sky, "Clear");
  const qsizetype asked = root.backend.weatherAsked();
  s.settings()->notifyListeners();  // same units: nothing
  EXPECT_EQ(root.backend.homeAsked(), 0);
  // The settings file outlives each test: pick units that differ from what it holds.
  const OvUnitSystem next =
      s.settings()->units() == OvUnitSystem::metric ? OvUnitSystem::uk : OvUnitSystem::metric;
  QCoro::waitFor(s.settings()->setUnits(next));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.backend.weatherAsked() > asked; }, 5000));
  EXPECT_EQ(root.backend.weatherAsked(), asked + 1);
  EXPECT_EQ(root.backend.requestsTo("/weather").constLast().queryValue("units"), unitsCode(next));
  EXPECT_EQ(root.backend.homeAsked(), 0) << "the home console is stopped";

  // A removed place loses its conditions at once.
  keepOnly(s.locations(), std::nullopt);
  EXPECT_FALSE(s.conditions()->conditionsFor(7));
  OvSettings::resetMirrors();
}

TEST(CompositionRoot, TrayResumeAndUnitChangesRefreshHomeOnlyWhileItRuns) {
  Root root;
  root.settle();
  auto& s = root.s();
  keepOnly(s.locations(), norman7());
  HomeConsole* home = s.home();
  auto poke = [&] {
    s.refresh();
    s.didChangeAppLifecycleState(OvAppLifecycleState::resumed);
    const OvUnitSystem next =
        s.settings()->units() == OvUnitSystem::metric ? OvUnitSystem::uk : OvUnitSystem::metric;
    QCoro::waitFor(s.settings()->setUnits(next));
    QTest::qWait(50);
  };
  poke();
  EXPECT_EQ(root.backend.homeAsked(), 0);
  ovRunTask(home->start());
  ASSERT_EQ(root.backend.homeAsked(), 1);
  ASSERT_TRUE(home->weather());
  // Each path asks once; a later ask cancels the one before, so count the requests sent.
  s.refresh();
  EXPECT_TRUE(QTest::qWaitFor([&] { return root.backend.homeAsked() == 2; }, 5000));
  s.didChangeAppLifecycleState(OvAppLifecycleState::resumed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return root.backend.homeAsked() == 3; }, 5000));
  const OvUnitSystem next =
      s.settings()->units() == OvUnitSystem::metric ? OvUnitSystem::uk : OvUnitSystem::metric;
  QCoro::waitFor(s.settings()->setUnits(next));
  EXPECT_TRUE(QTest::qWaitFor([&] { return root.backend.homeAsked() == 4; }, 5000));
  EXPECT_EQ(root.backend.requestsTo("/weather").constLast().queryValue("units"), unitsCode(next));
  home->stop();
  poke();
  EXPECT_EQ(root.backend.homeAsked(), 4);
  OvSettings::resetMirrors();
}

TEST(CompositionRoot, AccountFromTheKeychainDrivesLevel2AccessAndPush) {
  Root root([](OvSecureStore& store) {
    QCoro::waitFor(store.write(OvAuth::kAccessTokenKey, QStringLiteral("access-1")));
    QCoro::waitFor(store.write(OvAuth::kExpiresAtKey, QStringLiteral("2999-01-01T00:00:00Z")));
  });
  root.settle();
  auto& s = root.s();
  EXPECT_TRUE(s.account()->signedIn());
  // The spotter standing is loaded with the account.
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.spotter()->standing() != nullptr; }, 3000));
  ASSERT_FALSE(root.backend.requestsTo("/spotter/me").isEmpty());
  EXPECT_EQ(root.backend.requestsTo("/spotter/me")[0].header("authorization"), "Bearer access-1");
  EXPECT_TRUE(s.radar()->level2SignedIn());
  ASSERT_TRUE(level2AccessToken());
  EXPECT_EQ(QCoro::waitFor(level2AccessToken()()), std::optional<QString>("access-1"));

  const int passes = root.push.passes;
  QCoro::waitFor(s.account()->signOut());
  EXPECT_FALSE(s.radar()->level2SignedIn());
  EXPECT_EQ(QCoro::waitFor(level2AccessToken()()), std::nullopt);
  EXPECT_GT(root.push.passes, passes);
  EXPECT_EQ(QCoro::waitFor(root.secrets.read(OvAuth::kAccessTokenKey)), std::nullopt);
  EXPECT_EQ(s.spotter()->standing(), nullptr);
}

TEST(CompositionRoot, EmptyKeychainLeavesLevel2SignedOut) {
  Root root;
  root.settle();
  EXPECT_FALSE(root.s().account()->signedIn());
  EXPECT_FALSE(root.s().radar()->level2SignedIn());
}

TEST(CompositionRoot, TheAddPlaceDialogOpensOnTheWindowsNavigator) {
  Root root;
  root.settle();
  auto& s = root.s();
  keepOnly(s.locations(), norman7());
  root.backend.setResponse(
      "/locations/search",
      FixtureResponse::json(
          R"({"results":[{"id":7,"kind":"city","name":"Norman","display_name":"Norman, Cleveland County, Oklahoma","lat":35.22,"lon":-97.44,"state":"OK"},)"
          R"({"id":8,"kind":"county","name":"Cleveland County","display_name":"Cleveland County, Oklahoma","lat":35.2,"lon":-97.3,"state":"OK"},)"
          R"({"id":9,"kind":"zip","name":"73069","display_name":"73069 Norman, Oklahoma","lat":35.21,"lon":-97.45,"state":"OK"}]})"));
  OvApi api;
  ASSERT_NE(s.navigator(), nullptr);
  // As the host does: the app fills the window's content.
  root.desktop.content->setGeometry(root.desktop.window.rect());
  root.app->setGeometry(root.desktop.content->rect());
  root.app->show();
  auto shown = AddLocationDialog::show(s.navigator()->home(), &api, s.locations(), root.clock);
  AddLocationDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    dialog = root.desktop.window.findChild<AddLocationDialog*>();
    return dialog && dialog->isVisible();
  }));
  ASSERT_EQ(OvRoute::of(dialog), s.navigator()->top());
  EXPECT_EQ(OvRoute::of(dialog)->kind(), OvRouteKind::dialog);
  dialog->field()->setText("Norman");
  root.clock.advance(AddLocationDialog::kSearchDelay);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->rows().size() == 3; }));
  EXPECT_EQ(dialog->rows()[0]->trailing(), "watching");
  EXPECT_EQ(dialog->rows()[1]->trailing(), "county");
  // Signed out with one place: the list is full, so the account is offered.
  EXPECT_TRUE(dialog->signInRow()->isVisible());
  OvRoute::of(dialog)->settle();
  QTest::qWait(0);
  const QImage grab = root.desktop.window.grab().toImage();
  EXPECT_EQ(grab.size(), QSize(1280, 860));
  EXPECT_TRUE(grab.save(QStringLiteral(ORVANTA_BINARY_DIR "/add-place.png")));
  s.navigator()->pop();
  ovRunTask(std::move(shown));
}

TEST(CompositionRoot, HomeAndTheDashboardShareOneLightningConnection) {
  OvTestBroker broker;
  broker.withLog();
  ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
  Root root;
  OvBrokerEndpoint endpoint(broker);
  root.settle();
  auto& s = root.s();
  keepOnly(s.locations(), norman7());
  LightningConsole* lightning = s.lightning();
  // Home, shown, holds the console: connected and subscribed.
  s.radar()->go(OvDestination::home);
  root.desktop.window.show();
  root.app->show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(s.currentScreen()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return lightning->feed().connected(); }, 20000))
      << broker.errors().toStdString();
  const QString id = lightning->feed().client()->options().clientId;
  const auto count = [&](const QString& what) {
    return broker.errors().count(QStringLiteral("broker: ") + what + u' ' + id);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("subscribe")) > 0; }, 20000));
  // Home → dashboard → home → dashboard: the incoming screen starts before the outgoing stops.
  for (OvDestination d : {OvDestination::lightning, OvDestination::home, OvDestination::lightning}) {
    s.radar()->go(d);
    EXPECT_TRUE(lightning->running()) << "the incoming screen started before the outgoing went";
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lightning->running());
    EXPECT_EQ(lightning->starts(), 1);
  }
  ASSERT_NE(qobject_cast<LightningScreen*>(s.currentScreen()), nullptr);
  EXPECT_EQ(count(QStringLiteral("connect")), 1);
  EXPECT_EQ(count(QStringLiteral("disconnect")), 0);
  // The map holds nothing: the connection ends.
  s.radar()->go(OvDestination::radarMap);
  ASSERT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("disconnect")) == 1; }, 20000))
      << broker.errors().toStdString();
  EXPECT_FALSE(lightning->running());
}
