#include "app.h"

#include <QVBoxLayout>

#include "core/clock.h"
#include "core/secure_store.h"
#include "core/spawn.h"
#include "data/api.h"
#include "data/auth.h"
#include "data/device_location.h"
#include "data/places_backend.h"
#include "data/push.h"
#include "data/serial_gps.h"
#include "data/settings.h"
#include "data/spotter_session.h"
#include "desktop/desktop_shell.h"
#include "desktop/alert_arrival_host.h"
#include "data/level2/fetch.h"
#include "state/radar_console.h"
#include "screens/alerts/alerts_screen.h"
#include "screens/home/home_screen.h"
#include "screens/lightning/lightning_screen.h"
#include "screens/places/locations_screen.h"
#include "screens/radar_map/radar_map_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/spotter/notice_host.h"
#include "state/conditions_console.h"
#include "state/alert_arrivals.h"
#include "state/home_console.h"
#include "state/locations_console.h"
#include "state/map_follow.h"
#include "state/settings_console.h"
#include "state/lightning_console.h"
#include "theme/theme_host.h"
#include "widgets/navigator.h"
#include "widgets/screen.h"
#include "widgets/scopes.h"
#include "platform/platform_secure_store.h"

Q_LOGGING_CATEGORY(lcOvApp, "orvanta.app")

namespace {
// At least this long between two beacons sent because the device moved.
constexpr std::chrono::microseconds kDeviceBeaconGap{900'000'000};

QWidget* holding(QWidget* holder, QWidget* child) {
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  if (child) l->addWidget(child);
  return holder;
}

// The saved places as the conditions console reads them, in the user's order.
std::vector<OvConditionsPlace> conditionsPlaces(const SavedLocations& locations) {
  std::vector<OvConditionsPlace> out;
  const QList<SavedLocation> places = locations.places();
  out.reserve(places.size());
  for (const SavedLocation& place : places) out.push_back({place.id, place.position});
  return out;
}
}  // namespace

OvAppScopes::OvAppScopes(OvAuth* account, OvSpotterSession* spotter, OvSettings* settings,
                         OvGeolocation* geolocation, QWidget* child, QWidget* parent)
    : QWidget(parent) {
  OvAuthScope::provide(this, account);
  OvSettingsScope::provide(this, settings);
  OvSpotterScope::provide(this, spotter);
  OvGeolocationScope::provide(this, geolocation);
  holding(this, child);
}

OrvantaAppState::OrvantaAppState(OvDesktopShell* shell, OvSerialGps* serial, OvClock& clock,
                                 OvRootPlatform platform, QObject* parent)
    : QObject(parent),
      _shell(shell),
      _serial(serial),
      _clock(clock),
      _platform(std::move(platform)),
      _radar(new RadarConsole(this)),
      _settings(new OvSettings(nullptr, this)),
      _account(new OvAuth(_platform.secrets ? _platform.secrets
                                            : new OvPlatformSecureStore(_platform.keychain, this),
                          ovAuthFlow(), clock, this)),
      _unitsSeenLast(OvSettings::displayUnits()) {}

template <class T>
T* OrvantaAppState::made(T*& field, const char* name, const std::function<T*()>& make) {
  if (!field) {
    field = make();
    qCDebug(lcOvApp) << "created" << name;
  }
  return field;
}

SavedLocations* OrvantaAppState::_locations() {
  return made<SavedLocations>(_fields.locations, "_locations", [this] {
    _fields.api = new OvApi(QString(), {}, this);
    return new SavedLocations(
        new OvApiPlacesBackend(OvPlacesAccount::of(_account), _fields.api, this), nullptr, this);
  });
}

OvDeviceLocation* OrvantaAppState::_device() {
  return made<OvDeviceLocation>(_fields.device, "_device", [this] {
    return new OvDeviceLocation(*_serial, *_settings, _clock, this);
  });
}

MapFollow* OrvantaAppState::_follow() {
  return made<MapFollow>(_fields.follow, "_follow", [this] {
    OvDeviceLocation* device = _device();
    return new MapFollow(device, this);
  });
}

OvPush* OrvantaAppState::_push() {
  return made<OvPush>(_fields.push, "_push", [this] {
    _device();
    return new OvPush(_platform.push ? _platform.push() : ovDesktopPushPlatform(), this);
  });
}

OvSpotterSession* OrvantaAppState::_spotter() {
  return made<OvSpotterSession>(_fields.spotter, "_spotter", [this] {
    OvDeviceLocation* device = _device();
    OvSpotterSessionParts parts;
    parts.clock = &_clock;
    parts.picker = ovFileSelectorPicker(_platform.fileSelector);
    return new OvSpotterSession(_account, device, _shell == nullptr, std::move(parts), this);
  });
}

AlertsConsole* OrvantaAppState::_alerts() {
  return made<AlertsConsole>(_fields.alerts, "_alerts", [this] {
    SavedLocations* locations = _locations();
    OvDeviceLocation* device = _device();
    return new AlertsConsole(
        device, locations,
        [locations] {
          std::vector<OvAlertPlace> places;
          for (const SavedLocation& l : locations->places())
            places.push_back({l.id, l.position, l.chipLabel(), l.displayName});
          return places;
        },
        [locations] { return locations->loaded(); }, [locations] { return locations->load(); },
        _clock, this);
  });
}

AlertArrivals* OrvantaAppState::_arrivals() {
  return made<AlertArrivals>(_fields.arrivals, "_arrivals", [this] {
    AlertsConsole* alerts = _alerts();
    return new AlertArrivals(alerts, _settings, _clock, this);
  });
}

LightningConsole* OrvantaAppState::_lightning() {
  return made<LightningConsole>(_fields.lightning, "_lightning", [this] {
    SavedLocations* locations = _locations();
    return new LightningConsole(locations, _clock, this);
  });
}

ConditionsConsole* OrvantaAppState::_conditions() {
  return made<ConditionsConsole>(_fields.conditions, "_conditions", [this] {
    SavedLocations* locations = _locations();
    return new ConditionsConsole(
        locations, [locations] { return conditionsPlaces(*locations); }, _clock, this);
  });
}

LocationsConsole* OrvantaAppState::_places() {
  return made<LocationsConsole>(_fields.places, "_places", [this] {
    SavedLocations* locations = _locations();
    AlertsConsole* alerts = _alerts();
    ConditionsConsole* conditions = _conditions();
    return new LocationsConsole(alerts, conditions, locations, _clock, this);
  });
}

HomeConsole* OrvantaAppState::_home() {
  return made<HomeConsole>(_fields.home, "_home", [this] {
    SavedLocations* locations = _locations();
    AlertsConsole* alerts = _alerts();
    LightningConsole* lightning = _lightning();
    return new HomeConsole(alerts, lightning, locations, _clock, this);
  });
}

SettingsConsole* OrvantaAppState::_preferences() {
  return made<SettingsConsole>(_fields.preferences, "_preferences", [this] {
    SavedLocations* locations = _locations();
    AlertsConsole* alerts = _alerts();
    _push();
    OvDeviceLocation* device = _device();
    return new SettingsConsole(alerts, _account, device, locations, _settings, _clock, this);
  });
}

void OrvantaAppState::initState(OvAppLifecycle* lifecycle) {
  if (_started || _disposed) return;
  _started = true;
  // 1. App lifecycle.
  _lifecycle = lifecycle;
  if (lifecycle)
    _lifecycleConnection = connect(lifecycle, &OvAppLifecycle::stateChanged, this,
                                   &OrvantaAppState::didChangeAppLifecycleState);
  // 2-4. The map, its places, the places themselves.
  ovSpawn(this, _radar->open());
  _radar->attachPlaces(_locations());
  ovSpawn(this, _locations()->load());
  // 5-6. Alerts and their arrival queue.
  ovSpawn(this, _alerts()->start());
  _arrivals()->start();
  // 7. Settings; the serial receiver is restored once, after the first load.
  QPointer<OrvantaAppState> self(this);
  ovSpawn(this, _settings->load(), [self] {
    if (!self || self->_disposed) return;
    self->_onSettingsChanged();
    ovSpawn(self, self->_device()->restoreSerial());
  });
  // 8. Listeners, in this order.
  _settingsListener = _settings->addListener(this, [this] { _onSettingsChanged(); });
  _placesListener = _locations()->addListener(this, [this] { _onPlacesChanged(); });
  _deviceListener = _device()->addListener(this, [this] { _onDeviceMoved(); });
  _accountRequests = _radar->addListener(this, [this] { _onAccountRequested(); });
  // 9-11.
  ovSpawn(this, _startAccount());
  _startDesktop();
  _spotter()->beacon().start();
}

QCoro::Task<void> OrvantaAppState::_startAccount() {
  QPointer<OrvantaAppState> self(this);
  _push();
  co_await _account->load();
  if (!self || _disposed) co_return;
  OvAuth* account = _account;
  QPointer<OvAuth> guard(account);
  level2AccessToken() = [guard]() -> QCoro::Task<std::optional<QString>> {
    if (!guard) co_return std::nullopt;
    co_return co_await guard->accessToken();
  };
  _syncLevel2Access();
  _account->addListener(this, [this] {
    _syncLevel2Access();
    ovSpawn(this, _push()->sync());
    ovSpawn(this, _syncPlaces());
  });
  co_await _push()->sync();
  if (!self) co_return;
  co_await _syncPlaces();
  if (!self) co_return;
  co_await _spotter()->refresh();
}

QCoro::Task<void> OrvantaAppState::_syncPlaces() {
  QPointer<OrvantaAppState> self(this);
  co_await _locations()->load();
  if (!self) co_return;
  if (_account->signedIn()) {
    co_await _locations()->syncNow();
    if (!self) co_return;
  }
  co_await _push()->beacon();
}

void OrvantaAppState::_syncLevel2Access() { _radar->level2SignedIn = _account->signedIn(); }

void OrvantaAppState::_startDesktop() {
  if (!_shell) return;
  ConditionsConsole* conditions = _conditions();
  conditions->keepRunning = true;
  ovSpawn(this, conditions->start());
  ovSpawn(this,
          _shell->attach(
              _alerts(), conditions, _locations(), [this](const ScopedAlert& a) { _openScoped(a); },
              [this] { _refresh(); }, _settings));
}

void OrvantaAppState::_refresh() {
  ovSpawn(this, _alerts()->refresh());
  ovSpawn(this, _conditions()->refresh());
  if (_fields.home && _fields.home->running()) ovSpawn(this, _fields.home->refresh());
}

void OrvantaAppState::_onSettingsChanged() {
  ovSpawn(this, _push()->sync());
  const OvUnitSystem units = _settings->units();
  if (units == _unitsSeenLast) return;
  _unitsSeenLast = units;
  if (_fields.conditions && _fields.conditions->isRunning())
    ovSpawn(this, _fields.conditions->refresh());
  if (_fields.home && _fields.home->running()) ovSpawn(this, _fields.home->refresh());
}

void OrvantaAppState::_onPlacesChanged() { ovSpawn(this, _push()->sync()); }

void OrvantaAppState::_onDeviceMoved() {
  if (!_device()->available()) return;
  const OvInstant now = _clock.now();
  if (_lastDeviceBeacon && now - *_lastDeviceBeacon < kDeviceBeaconGap) return;
  _lastDeviceBeacon = now;
  ovSpawn(this, _push()->beacon());
}

void OrvantaAppState::_onAccountRequested() {
  if (_radar->receiverRequested) {
    _radar->receiverRequested = false;
    _preferences()->open(OvSettingsSection::delivery);
  } else if (_radar->accountRequested) {
    _radar->accountRequested = false;
    _preferences()->open(OvSettingsSection::account);
  }
}

void OrvantaAppState::didChangeAppLifecycleState(OvAppLifecycleState state) {
  if (_disposed) return;
  switch (state) {
    case OvAppLifecycleState::paused:
    case OvAppLifecycleState::hidden:
      _radar->pause();
      _follow()->pause();
      _spotter()->beacon().pause();
      break;
    case OvAppLifecycleState::resumed:
      _radar->resume();
      // Follow that was never made was never paused.
      if (_fields.follow) ovSpawn(this, _fields.follow->resume());
      ovSpawn(this, _alerts()->refresh());
      if (_conditions()->isRunning()) ovSpawn(this, _conditions()->refresh());
      if (_fields.home && _fields.home->running()) ovSpawn(this, _fields.home->refresh());
      ovSpawn(this, _spotter()->queue().flush());
      _spotter()->beacon().resume();
      break;
    case OvAppLifecycleState::inactive:
    case OvAppLifecycleState::detached:
      break;
  }
}

void OrvantaAppState::_openScoped(const ScopedAlert& scoped) {
  _arrivals()->markOpened(scoped.alert.id);
  _alerts()->setScope(scoped.place ? std::optional<long long>(scoped.place->id) : std::nullopt);
  _alerts()->open(scoped);
  _radar->go(OvDestination::alerts);
}

void OrvantaAppState::_openArrival(const AlertArrival& arrival) {
  for (const ScopedAlert& a : _alerts()->all()) {
    if (a.alert.id == arrival.alert.id) {
      _openScoped(a);
      return;
    }
  }
  _openFromNotification(arrival.alert.id);
}

void OrvantaAppState::_openFromNotification(long long id) {
  _arrivals()->markOpened(id);
  ovSpawn(this, _alerts()->openById(id));
  _radar->go(OvDestination::alerts);
}

void OrvantaAppState::_openAlert(const OvAlert& alert) {
  const std::optional<SavedLocation> place = _home()->place();
  _alerts()->setScope(place ? std::optional<long long>(place->id) : std::nullopt);
  for (const ScopedAlert& a : _alerts()->scoped()) {
    if (a.alert.id == alert.id) {
      _alerts()->open(a);
      break;
    }
  }
  _radar->go(OvDestination::alerts);
}

void OrvantaAppState::_showOnMap(const ScopedAlert& scoped) {
  if (scoped.place)
    _radar->showOnMap(scoped.place->position);
  else
    _radar->go(OvDestination::radarMap);
}

void OrvantaAppState::_placeAction(const SavedLocation& place) {
  _radar->showOnMap(place.position);
}

QWidget* OrvantaAppState::build() {
  _switcher = new QWidget;
  holding(_switcher, nullptr);
  _switcher->setObjectName(QStringLiteral("screenSwitch"));
  QPointer<QWidget> switcher = _switcher;
  auto* spotterHost = new SpotterNoticeHost(_spotter(), _switcher);
  auto* arrivalHost = new AlertArrivalHost(
      _arrivals(), [this](const AlertArrival& a) { _openArrival(a); }, spotterHost);
  // Routes sit inside the scopes and the theme host's repaint pass.
  auto* navigator = new OvNavigator(arrivalHost, _clock);
  _navigator = navigator;
  auto* themeHost =
      new OvThemeHost(_settings->themeChoice(),
                      [navigator](OvThemeHost*, const OvPalette&) { return navigator; });
  auto* scopes = new OvAppScopes(_account, _spotter(), _settings, _platform.geolocation, themeHost);
  _frameListeners << _settings->addListener(
      themeHost, [this, themeHost] { themeHost->setTheme(_settings->themeChoice()); });
  for (OvNotifier* n :
       std::initializer_list<OvNotifier*>{_radar, _alerts(), _locations(), _settings})
    _frameListeners << n->addListener(_switcher, [this] { _rebuildScreen(); });
  _rebuildScreen();
  return scopes;
}

OvScreen* OrvantaAppState::_buildScreen(OvDestination destination) {
  const auto openAlert = [this](const OvAlert& a) { _openAlert(a); };
  switch (destination) {
    case OvDestination::home: {
      HomeConsole* home = _home();
      ConditionsConsole* conditions = _conditions();
      LightningConsole* lightning = _lightning();
      return new HomeScreen(home, conditions, lightning, _radar, openAlert,
                            _alerts()->warningCount());
    }
    case OvDestination::radarMap: {
      MapFollow* follow = _follow();
      return new RadarMapScreen(_radar, follow, _alerts()->warningCount(), nullptr, _lifecycle);
    }
    case OvDestination::alerts:
      return new AlertsScreen(
          _alerts(), _radar, [this] { return _clock.now(); },
          [this](const ScopedAlert& a) { _showOnMap(a); });
    case OvDestination::lightning: {
      LightningConsole* lightning = _lightning();
      return new LightningScreen(lightning, _radar, _locations(), _alerts()->warningCount());
    }
    case OvDestination::locations: {
      LocationsConsole* places = _places();
      SettingsConsole* preferences = _preferences();
      return new LocationsScreen(
          places, _radar, preferences, [this](const SavedLocation& p) { _placeAction(p); },
          _alerts()->warningCount());
    }
    case OvDestination::settings: {
      SettingsConsole* preferences = _preferences();
      return new SettingsScreen(preferences, _radar, _alerts()->warningCount());
    }
  }
  return nullptr;
}

void OrvantaAppState::_rebuildScreen() {
  if (!_switcher || _disposed) return;
  const OvDestination destination = _radar->destination;
  if (_screen && _screenDestination == destination) {
    // Same screen: only its arguments change.
    if (destination != OvDestination::alerts) _screen->setWarningCount(_alerts()->warningCount());
    return;
  }
  // The incoming screen is shown before the outgoing one goes, so a console both hold (the
  // lightning console of home and the dashboard) keeps running across the switch.
  QPointer<OvScreen> outgoing = _screen;
  _screen = _buildScreen(destination);
  _screenDestination = destination;
  _switcher->layout()->addWidget(_screen);
  _screen->show();
  if (outgoing) outgoing->drop();
}

void OrvantaAppState::dispose() {
  if (_disposed) return;
  _disposed = true;
  // 1. Lifecycle.
  disconnect(_lifecycleConnection);
  // 2. The beacon.
  _spotter()->beacon().dispose();
  qCDebug(lcOvApp) << "disposed"
                   << "beacon";
  // 3. The desktop companions.
  if (_shell) {
    ovSpawn(this, _shell->detach());
    qCDebug(lcOvApp) << "disposed"
                     << "shell";
  }
  // 4. Listeners.
  disconnect(_settingsListener);
  disconnect(_placesListener);
  disconnect(_deviceListener);
  disconnect(_accountRequests);
  for (const auto& c : std::as_const(_frameListeners)) disconnect(c);
  _frameListeners.clear();
  // 5. Every lazily made field is read (and so made if never used) and disposed.
  const auto disposing = [](const char* name, auto* object) {
    if constexpr (requires { object->dispose(); }) object->dispose();
    qCDebug(lcOvApp) << "disposed" << name;
  };
  disposing("_preferences", _preferences());
  disposing("settings", _settings);
  disposing("_home", _home());
  disposing("_places", _places());
  disposing("_conditions", _conditions());
  disposing("_lightning", _lightning());
  disposing("_arrivals", _arrivals());
  disposing("_alerts", _alerts());
  disposing("_follow", _follow());
  disposing("_device", _device());
  if (_serial) disposing("serial", _serial);
  disposing("_locations", _locations());
  disposing("radar", _radar);
}

OrvantaApp::OrvantaApp(OvDesktopShell* shell, OvSerialGps* serial, OvAppLifecycle* lifecycle,
                       OvClock& clock, OvRootPlatform platform, QWidget* parent)
    : QWidget(parent),
      _state(new OrvantaAppState(shell, serial, clock, std::move(platform), this)) {
  _state->initState(lifecycle);
  holding(this, _state->build());
}

OvScreen* OrvantaAppState::currentScreen() const { return _screen; }

OvNavigator* OrvantaAppState::navigator() const { return _navigator; }
