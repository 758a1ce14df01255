/*
 * Builds the application's object graph, starts it, connects it to the window and takes it down
 * again. A small core is made in the constructor, while consoles and services are made on first
 * use by accessors that fetch their dependencies first. initState() starts the work and the
 * listeners, and build() then makes the widget tree. Changes in the radar console, alerts, places
 * and settings lead to _rebuildScreen(), which swaps the screen when the radar console's
 * destination has changed. Opening an alert sets up the alerts console first and changes the
 * destination last.
 */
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

// Adding `child` to the layout also makes `holder` its parent. Use this once per widget, since Qt
// accepts only one layout on each. A null child leaves the layout empty, as build() wants for the
// switcher that receives screens later.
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

// The account reads _platform, because `platform` has been moved from by then, so _platform must
// stay declared ahead of _account. A supplied secret store is used as it is; otherwise one owned
// by this object is made.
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

// Creates a field on first use and returns the same object from then on. The field is set only
// after make() returns, so a factory that reaches its own accessor again, even by way of others,
// would recurse without end: dependencies between accessors must stay free of cycles.
template <class T>
T* OrvantaAppState::made(T*& field, const char* name, const std::function<T*()>& make) {
  if (!field) {
    field = make();
    qCDebug(lcOvApp) << "created" << name;
  }
  return field;
}

SavedLocations* OrvantaAppState::locations() {
  return made<SavedLocations>(_fields.locations, "_locations", [this] {
    _fields.api = new OvApi(QString(), {}, this);
    return new SavedLocations(
        new OvApiPlacesBackend(OvPlacesAccount::of(_account), _fields.api, this), nullptr, this);
  });
}

OvDeviceLocation* OrvantaAppState::device() {
  return made<OvDeviceLocation>(_fields.device, "_device", [this] {
    return new OvDeviceLocation(*_serial, *_settings, _clock, this);
  });
}

MapFollow* OrvantaAppState::follow() {
  return made<MapFollow>(_fields.follow, "_follow", [this] {
    OvDeviceLocation* device = this->device();
    return new MapFollow(device, this);
  });
}

OvPush* OrvantaAppState::push() {
  return made<OvPush>(_fields.push, "_push", [this] {
    // The result is not used: the call makes sure the device location exists before push does.
    device();
    return new OvPush(_platform.push ? _platform.push() : ovDesktopPushPlatform(), this);
  });
}

OvSpotterSession* OrvantaAppState::spotter() {
  return made<OvSpotterSession>(_fields.spotter, "_spotter", [this] {
    OvDeviceLocation* device = this->device();
    OvSpotterSessionParts parts;
    parts.clock = &_clock;
    parts.picker = ovFileSelectorPicker(_platform.fileSelector);
    return new OvSpotterSession(_account, device, _shell == nullptr, std::move(parts), this);
  });
}

AlertsConsole* OrvantaAppState::alerts() {
  return made<AlertsConsole>(_fields.alerts, "_alerts", [this] {
    SavedLocations* locations = this->locations();
    OvDeviceLocation* device = this->device();
    // The console gets functions instead of a list, so each call reads the places as they are
    // then, including ones saved after the console was made.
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

AlertArrivals* OrvantaAppState::arrivals() {
  return made<AlertArrivals>(_fields.arrivals, "_arrivals", [this] {
    AlertsConsole* alerts = this->alerts();
    return new AlertArrivals(alerts, _settings, _clock, this);
  });
}

LightningConsole* OrvantaAppState::lightning() {
  return made<LightningConsole>(_fields.lightning, "_lightning", [this] {
    SavedLocations* locations = this->locations();
    return new LightningConsole(locations, _clock, this);
  });
}

ConditionsConsole* OrvantaAppState::conditions() {
  return made<ConditionsConsole>(_fields.conditions, "_conditions", [this] {
    SavedLocations* locations = this->locations();
    return new ConditionsConsole(
        locations, [locations] { return conditionsPlaces(*locations); }, _clock, this);
  });
}

LocationsConsole* OrvantaAppState::places() {
  return made<LocationsConsole>(_fields.places, "_places", [this] {
    SavedLocations* locations = this->locations();
    AlertsConsole* alerts = this->alerts();
    ConditionsConsole* conditions = this->conditions();
    return new LocationsConsole(alerts, conditions, locations, _clock, this);
  });
}

HomeConsole* OrvantaAppState::home() {
  return made<HomeConsole>(_fields.home, "_home", [this] {
    SavedLocations* locations = this->locations();
    AlertsConsole* alerts = this->alerts();
    LightningConsole* lightning = this->lightning();
    return new HomeConsole(alerts, lightning, locations, _clock, this);
  });
}

SettingsConsole* OrvantaAppState::preferences() {
  return made<SettingsConsole>(_fields.preferences, "_preferences", [this] {
    SavedLocations* locations = this->locations();
    AlertsConsole* alerts = this->alerts();
    push();
    OvDeviceLocation* device = this->device();
    return new SettingsConsole(alerts, _account, device, locations, _settings, _clock, this);
  });
}

// Runs once, and not after dispose(). The spawned tasks are not waited for, so a later step may
// rely on the objects of an earlier one existing but not on their data being loaded.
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
  _radar->attachPlaces(locations());
  ovSpawn(this, locations()->load());
  // 5-6. Alerts and their arrival queue.
  ovSpawn(this, alerts()->start());
  arrivals()->start();
  // 7. Settings; the serial receiver is restored once, after the first load.
  QPointer<OrvantaAppState> self(this);
  // The callback can arrive after this object was deleted or disposed, hence both checks. Calling
  // _onSettingsChanged() here compares the loaded units with those seen last.
  ovSpawn(this, _settings->load(), [self] {
    if (!self || self->_disposed) return;
    self->_onSettingsChanged();
    ovSpawn(self, self->device()->restoreSerial());
  });
  // 8. Listeners, in this order.
  _settingsListener = _settings->addListener(this, [this] { _onSettingsChanged(); });
  _placesListener = locations()->addListener(this, [this] { _onPlacesChanged(); });
  _deviceListener = device()->addListener(this, [this] { _onDeviceMoved(); });
  _accountRequests = _radar->addListener(this, [this] { _onAccountRequested(); });
  // 9-11.
  ovSpawn(this, _startAccount());
  _startDesktop();
  spotter()->beacon().start();
}

// Brings up what depends on the account in order: the stored account, Level 2 access, push,
// places, spotter. This object may be deleted during a co_await, so `self` is tested before
// members are touched again.
QCoro::Task<void> OrvantaAppState::_startAccount() {
  QPointer<OrvantaAppState> self(this);
  push();
  co_await _account->load();
  if (!self || _disposed) co_return;
  OvAuth* account = _account;
  QPointer<OvAuth> guard(account);
  // The token source holds a guarded pointer, so once the account object is gone it answers with
  // no token instead of reading a dead object.
  level2AccessToken() = [guard]() -> QCoro::Task<std::optional<QString>> {
    if (!guard) co_return std::nullopt;
    co_return co_await guard->accessToken();
  };
  _syncLevel2Access();
  // Added only after the load, so the first syncs are the awaited calls below, one after the
  // other. Later account changes repeat the push and places syncs from here.
  _account->addListener(this, [this] {
    _syncLevel2Access();
    ovSpawn(this, push()->sync());
    ovSpawn(this, _syncPlaces());
  });
  co_await push()->sync();
  if (!self) co_return;
  co_await _syncPlaces();
  if (!self) co_return;
  co_await spotter()->refresh();
}

// Loading comes first, so that the sync and the beacon start from the stored places. When signed
// out, the sync is skipped but the beacon is still called.
QCoro::Task<void> OrvantaAppState::_syncPlaces() {
  QPointer<OrvantaAppState> self(this);
  co_await locations()->load();
  if (!self) co_return;
  if (_account->signedIn()) {
    co_await locations()->syncNow();
    if (!self) co_return;
  }
  co_await push()->beacon();
}

void OrvantaAppState::_syncLevel2Access() { _radar->setLevel2SignedIn(_account->signedIn()); }

void OrvantaAppState::_startDesktop() {
  if (!_shell) return;
  ConditionsConsole* conditions = this->conditions();
  conditions->setKeepRunning(true);
  ovSpawn(this, conditions->start());
  ovSpawn(this,
          _shell->attach(
              alerts(), conditions, locations(), [this](const ScopedAlert& a) { openScoped(a); },
              [this] { refresh(); }, _settings));
}

void OrvantaAppState::refresh() {
  ovSpawn(this, alerts()->refresh());
  ovSpawn(this, conditions()->refresh());
  // Reads the field rather than home(), which would create the console just to refresh it.
  if (_fields.home && _fields.home->running()) ovSpawn(this, _fields.home->refresh());
}

// Each settings change syncs push, but only a change of units fetches data again, and only for
// consoles that exist and are running.
void OrvantaAppState::_onSettingsChanged() {
  ovSpawn(this, push()->sync());
  const OvUnitSystem units = _settings->units();
  if (units == _unitsSeenLast) return;
  _unitsSeenLast = units;
  if (_fields.conditions && _fields.conditions->isRunning())
    ovSpawn(this, _fields.conditions->refresh());
  if (_fields.home && _fields.home->running()) ovSpawn(this, _fields.home->refresh());
}

void OrvantaAppState::_onPlacesChanged() { ovSpawn(this, push()->sync()); }

void OrvantaAppState::_onDeviceMoved() {
  if (!device()->available()) return;
  const OvInstant now = _clock.now();
  // After a beacon at 12:00, moves are dropped until 12:15; a move at exactly 12:15 passes. The
  // time is noted before sending, so a beacon that fails holds back the next one all the same.
  if (_lastDeviceBeacon && now - *_lastDeviceBeacon < kDeviceBeaconGap) return;
  _lastDeviceBeacon = now;
  ovSpawn(this, push()->beacon());
}

// Runs on any notification from the radar console and acts only if a request flag is up. The flag
// is lowered before settings open, so a notification caused by opening them does not repeat the
// request. With both flags up, the receiver goes first.
void OrvantaAppState::_onAccountRequested() {
  if (_radar->receiverRequested()) {
    _radar->setReceiverRequested(false);
    preferences()->open(OvSettingsSection::delivery);
  } else if (_radar->accountRequested()) {
    _radar->setAccountRequested(false);
    preferences()->open(OvSettingsSection::account);
  }
}

// Leaving the foreground pauses the map, following and the spotter beacon. Coming back resumes
// them and refreshes data that may have aged: alerts in any case, conditions and home only while
// running.
void OrvantaAppState::didChangeAppLifecycleState(OvAppLifecycleState state) {
  if (_disposed) return;
  switch (state) {
    case OvAppLifecycleState::paused:
    case OvAppLifecycleState::hidden:
      _radar->pause();
      follow()->pause();
      spotter()->beacon().pause();
      break;
    case OvAppLifecycleState::resumed:
      _radar->resume();
      // Follow that was never made was never paused.
      if (_fields.follow) ovSpawn(this, _fields.follow->resume());
      ovSpawn(this, alerts()->refresh());
      if (conditions()->isRunning()) ovSpawn(this, conditions()->refresh());
      if (_fields.home && _fields.home->running()) ovSpawn(this, _fields.home->refresh());
      ovSpawn(this, spotter()->queue().flush());
      spotter()->beacon().resume();
      break;
    case OvAppLifecycleState::inactive:
    case OvAppLifecycleState::detached:
      break;
  }
}

void OrvantaAppState::openScoped(const ScopedAlert& scoped) {
  arrivals()->markOpened(scoped.alert.id);
  alerts()->setScope(scoped.place ? std::optional<long long>(scoped.place->id) : std::nullopt);
  alerts()->open(scoped);
  _radar->go(OvDestination::alerts);
}

// Prefers the listed entry with the same id, because it brings its place and so sets the scope. An
// alert that is not in the list is opened by id alone.
void OrvantaAppState::openArrival(const AlertArrival& arrival) {
  for (const ScopedAlert& a : alerts()->all()) {
    if (a.alert.id == arrival.alert.id) {
      openScoped(a);
      return;
    }
  }
  openFromNotification(arrival.alert.id);
}

void OrvantaAppState::openFromNotification(long long id) {
  arrivals()->markOpened(id);
  // The switch to the alerts screen does not wait for openById(), which may still be working when
  // the screen appears.
  ovSpawn(this, alerts()->openById(id));
  _radar->go(OvDestination::alerts);
}

void OrvantaAppState::openAlert(const OvAlert& alert) {
  const std::optional<SavedLocation> place = home()->place();
  // The scope has to be set before scoped() is read, as the search below runs on that list. The
  // loop ends right after open(), so a list changed by it is not walked further. Without a match
  // the screen still changes, but no alert is opened.
  alerts()->setScope(place ? std::optional<long long>(place->id) : std::nullopt);
  for (const ScopedAlert& a : alerts()->scoped()) {
    if (a.alert.id == alert.id) {
      alerts()->open(a);
      break;
    }
  }
  _radar->go(OvDestination::alerts);
}

void OrvantaAppState::showOnMap(const ScopedAlert& scoped) {
  if (scoped.place)
    _radar->showOnMap(scoped.place->position);
  else
    _radar->go(OvDestination::radarMap);
}

void OrvantaAppState::placeAction(const SavedLocation& place) {
  _radar->showOnMap(place.position);
}

// Nests the widgets from the inside out: switcher, spotter notices, arrival cards, navigator,
// theme host, scopes. The caller gets the outermost one and must give it a parent. The listeners
// react only to later changes, so the first screen is built by the direct call at the end.
QWidget* OrvantaAppState::build() {
  _switcher = new QWidget;
  holding(_switcher, nullptr);
  _switcher->setObjectName(QStringLiteral("screenSwitch"));
  QPointer<QWidget> switcher = _switcher;
  auto* spotterHost = new SpotterNoticeHost(spotter(), _switcher);
  auto* arrivalHost = new AlertArrivalHost(
      arrivals(), [this](const AlertArrival& a) { openArrival(a); }, spotterHost);
  // Routes sit inside the scopes and the theme host's repaint pass.
  auto* navigator = new OvNavigator(arrivalHost, _clock);
  _navigator = navigator;
  auto* themeHost =
      new OvThemeHost(_settings->themeChoice(),
                      [navigator](OvThemeHost*, const OvPalette&) { return navigator; });
  auto* scopes = new OvAppScopes(_account, spotter(), _settings, _platform.geolocation, themeHost);
  _frameListeners << _settings->addListener(
      themeHost, [this, themeHost] { themeHost->setTheme(_settings->themeChoice()); });
  for (OvNotifier* n :
       std::initializer_list<OvNotifier*>{_radar, alerts(), locations(), _settings})
    _frameListeners << n->addListener(_switcher, [this] { _rebuildScreen(); });
  _rebuildScreen();
  return scopes;
}

// Returns a new screen on each call, which _rebuildScreen() puts into the switcher. Where several
// consoles are needed, fetching them into locals fixes the order they are created in, as C++
// leaves the order of evaluating arguments open.
OvScreen* OrvantaAppState::_buildScreen(OvDestination destination) {
  const auto openAlert = [this](const OvAlert& a) { this->openAlert(a); };
  switch (destination) {
    case OvDestination::home: {
      HomeConsole* home = this->home();
      ConditionsConsole* conditions = this->conditions();
      LightningConsole* lightning = this->lightning();
      return new HomeScreen(home, conditions, lightning, _radar, openAlert,
                            alerts()->warningCount());
    }
    case OvDestination::radarMap: {
      MapFollow* follow = this->follow();
      return new RadarMapScreen(_radar, follow, alerts()->warningCount(), nullptr, _lifecycle);
    }
    case OvDestination::alerts:
      return new AlertsScreen(
          alerts(), _radar, [this] { return _clock.now(); },
          [this](const ScopedAlert& a) { showOnMap(a); });
    case OvDestination::lightning: {
      LightningConsole* lightning = this->lightning();
      return new LightningScreen(lightning, _radar, locations(), alerts()->warningCount());
    }
    case OvDestination::locations: {
      LocationsConsole* places = this->places();
      SettingsConsole* preferences = this->preferences();
      return new LocationsScreen(
          places, _radar, preferences, [this](const SavedLocation& p) { placeAction(p); },
          alerts()->warningCount());
    }
    case OvDestination::settings: {
      SettingsConsole* preferences = this->preferences();
      return new SettingsScreen(preferences, _radar, alerts()->warningCount());
    }
  }
  return nullptr;
}

void OrvantaAppState::_rebuildScreen() {
  if (!_switcher || _disposed) return;
  const OvDestination destination = _radar->destination();
  // On the home screen, a warning count going from 2 to 3 just calls setWarningCount(3). The
  // alerts screen is passed over, since it is built without a count.
  if (_screen && _screenDestination == destination) {
    // Same screen: only its arguments change.
    if (destination != OvDestination::alerts) _screen->setWarningCount(alerts()->warningCount());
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

// Shuts the objects down without deleting them; that is left to Qt's parent ownership. _disposed
// is set first, so that late lifecycle and screen callbacks return at once.
void OrvantaAppState::dispose() {
  if (_disposed) return;
  _disposed = true;
  // 1. Lifecycle.
  disconnect(_lifecycleConnection);
  // 2. The beacon.
  spotter()->beacon().dispose();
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
    // The requires test is settled at compile time: an object whose type has no dispose() is only
    // logged.
    if constexpr (requires { object->dispose(); }) object->dispose();
    qCDebug(lcOvApp) << "disposed" << name;
  };
  // The order follows dependencies: _home, _places and _arrivals go before _alerts, _follow before
  // _device, _device before the serial receiver it reads, and _locations after the consoles built
  // on it. A new console belongs ahead of the consoles it uses.
  disposing("_preferences", preferences());
  disposing("settings", _settings);
  disposing("_home", home());
  disposing("_places", places());
  disposing("_conditions", conditions());
  disposing("_lightning", lightning());
  disposing("_arrivals", arrivals());
  disposing("_alerts", alerts());
  disposing("_follow", follow());
  disposing("_device", device());
  if (_serial) disposing("serial", _serial);
  disposing("_locations", locations());
  disposing("radar", _radar);
}

// The state must be started before build(), whose screens read what initState() sets, such as
// _lifecycle. As a child of this widget, the state is deleted with it.
OrvantaApp::OrvantaApp(OvDesktopShell* shell, OvSerialGps* serial, OvAppLifecycle* lifecycle,
                       OvClock& clock, OvRootPlatform platform, QWidget* parent)
    : QWidget(parent),
      _state(new OrvantaAppState(shell, serial, clock, std::move(platform), this)) {
  _state->initState(lifecycle);
  holding(this, _state->build());
}

OvScreen* OrvantaAppState::currentScreen() const { return _screen; }

OvNavigator* OrvantaAppState::navigator() const { return _navigator; }
