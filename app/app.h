#pragma once
// The composition root: the root view OrvantaApp and its state, the one place
// where the app's long-lived objects are made, wired, started, paused, resumed
// and disposed, and where the screen of the current destination is chosen.

#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/alert_arrival_host.h"
#include "platform/app_lifecycle.h"
#include "core/instant.h"
#include "data/saved_locations.h"
#include "data/settings.h"
#include "state/destination.h"

Q_DECLARE_LOGGING_CATEGORY(lcOvApp)

class AlertArrivals;
class ConditionsConsole;
class HomeConsole;
class LightningConsole;
class LocationsConsole;
class MapFollow;
class OvApi;
class OvAuth;
class OvClock;
class OvDesktopShell;
class OvDeviceLocation;
class OvFileSelector;
class OvGeolocation;
class OvNavigator;
class OvScreen;
class OvPush;
class OvPushPlatform;
class OvSecureStorage;
class OvSecureStore;
class OvSerialGps;
class OvSpotterSession;
class RadarConsole;
class SettingsConsole;

// Hands the account, the settings, the spotter session and the geolocation to the views
// below it.
class OvAppScopes : public QWidget {
  Q_OBJECT
 public:
  OvAppScopes(OvAuth* account, OvSpotterSession* spotter, OvSettings* settings,
              OvGeolocation* geolocation, QWidget* child, QWidget* parent = nullptr);
};

// What the root reaches the platform through; the entry point hands in the real ones,
// tests their own.
struct OvRootPlatform {
  // The keychain plugin the account keeps its tokens in; null: memory only.
  OvSecureStorage* keychain = nullptr;
  // Tests: a store of their own in place of the keychain; must outlive the root.
  OvSecureStore* secrets = nullptr;
  // The push service part; null: the desktop's, which does nothing.
  std::function<std::unique_ptr<OvPushPlatform>()> push;
  // The system's file dialog the spotter picks report photos with; null: none.
  OvFileSelector* fileSelector = nullptr;
  // The machine's position for the place search; null: location is off on this machine.
  OvGeolocation* geolocation = nullptr;
};

class OrvantaAppState : public QObject {
  Q_OBJECT
 public:
  OrvantaAppState(OvDesktopShell* shell, OvSerialGps* serial, OvClock& clock,
                  OvRootPlatform platform = {}, QObject* parent = nullptr);

  // Start-up, once, when the root view is first inserted.
  void initState(OvAppLifecycle* lifecycle);
  // The app frame; the root view holds what it returns.
  QWidget* build();
  void didChangeAppLifecycleState(OvAppLifecycleState state);
  void dispose();

  // The three objects made at construction.
  RadarConsole* radar() const { return _radar; }
  OvSettings* settings() const { return _settings; }
  OvAuth* account() const { return _account; }

  // The lazily made objects: each is made on first use, after what it depends on.
  SavedLocations* locations();
  OvDeviceLocation* device();
  MapFollow* follow();
  OvPush* push();
  OvSpotterSession* spotter();
  AlertsConsole* alerts();
  AlertArrivals* arrivals();
  LightningConsole* lightning();
  ConditionsConsole* conditions();
  LocationsConsole* places();
  HomeConsole* home();
  SettingsConsole* preferences();

  // Ways of opening an alert, and the other actions handed out.
  void openArrival(const AlertArrival& arrival);
  void openScoped(const ScopedAlert& scoped);
  void openFromNotification(long long id);
  void openAlert(const OvAlert& alert);
  void showOnMap(const ScopedAlert& scoped);
  void refresh();
  void placeAction(const SavedLocation& place);

  // The screen now shown (null before the first build).
  OvScreen* currentScreen() const;
  // The window's page stack (null before the first build).
  OvNavigator* navigator() const;
  bool disposed() const { return _disposed; }

 private:
  void _onSettingsChanged();
  void _onPlacesChanged();
  void _onDeviceMoved();
  void _onAccountRequested();
  QCoro::Task<void> _startAccount();
  QCoro::Task<void> _syncPlaces();
  void _syncLevel2Access();
  void _startDesktop();
  void _rebuildScreen();
  OvScreen* _buildScreen(OvDestination destination);
  template <class T>
  T* made(T*& field, const char* name, const std::function<T*()>& make);

  OvDesktopShell* _shell;
  OvSerialGps* _serial;
  OvClock& _clock;
  OvRootPlatform _platform;

  RadarConsole* _radar;
  OvSettings* _settings;
  OvAuth* _account;

  OvUnitSystem _unitsSeenLast;
  std::optional<OvInstant> _lastDeviceBeacon;

  struct {
    OvApi* api = nullptr;
    SavedLocations* locations = nullptr;
    OvDeviceLocation* device = nullptr;
    MapFollow* follow = nullptr;
    OvPush* push = nullptr;
    OvSpotterSession* spotter = nullptr;
    AlertsConsole* alerts = nullptr;
    AlertArrivals* arrivals = nullptr;
    LightningConsole* lightning = nullptr;
    ConditionsConsole* conditions = nullptr;
    LocationsConsole* places = nullptr;
    HomeConsole* home = nullptr;
    SettingsConsole* preferences = nullptr;
  } _fields;

  QPointer<OvAppLifecycle> _lifecycle;
  QMetaObject::Connection _lifecycleConnection;
  QMetaObject::Connection _settingsListener, _placesListener, _deviceListener, _accountRequests;
  QList<QMetaObject::Connection> _frameListeners;
  QPointer<QWidget> _switcher;
  QPointer<OvNavigator> _navigator;
  QPointer<OvScreen> _screen;
  std::optional<OvDestination> _screenDestination;
  bool _started = false;
  bool _disposed = false;
};

// The root view, made by the entry point with the desktop shell (null where there
// is no desktop window) and the serial GPS reader.
class OrvantaApp : public QWidget {
  Q_OBJECT
 public:
  OrvantaApp(OvDesktopShell* shell, OvSerialGps* serial, OvAppLifecycle* lifecycle, OvClock& clock,
             OvRootPlatform platform = {}, QWidget* parent = nullptr);
  OrvantaAppState* state() const { return _state; }
  void dispose() { _state->dispose(); }

 private:
  OrvantaAppState* _state;
};
