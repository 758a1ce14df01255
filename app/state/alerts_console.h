#pragma once
// AlertsConsole: the alerts in effect for every watched place and the device position,
// refreshed every 30 s, merged by id in the user's order, with an hour of memory for
// alerts that left the feed and the list state of the alerts screen.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/cancel_token.h"
#include "core/clock.h"
#include "core/notifier.h"
#include "data/api.h"
#include "models/alert.h"

class OvDeviceLocation;
class SavedLocations;

// What the console needs of one watched place.
struct OvAlertPlace {
  static constexpr long long kDeviceId = -2147483647;

  long long id = 0;
  LatLng position{0, 0};
  QString label;
  // The place's full name ("Watched for" in an alert's facts).
  QString displayName;

  // The device pseudo-place at a point: "Where I am".
  static OvAlertPlace device(LatLng at) {
    return {kDeviceId, at, QStringLiteral("Where I am"),
            QStringLiteral("The position this device is reporting")};
  }
  bool isDevice() const { return id == kDeviceId; }
  QString chipLabel() const { return label; }
  bool operator==(const OvAlertPlace&) const = default;
};

// An alert with the place whose request returned it (none only for one fetched on its own).
struct ScopedAlert {
  OvAlert alert;
  std::optional<OvAlertPlace> place;
};

// Rank order: warning, watch, advisory, statement; then the later issued first.
bool ovRankBefore(const ScopedAlert& a, const ScopedAlert& b);
void ovSortByRank(std::vector<ScopedAlert>& alerts);

class AlertsConsole : public OvNotifier {
  Q_OBJECT
 public:
  using PlacesReader = std::function<std::vector<OvAlertPlace>()>;
  using LoadedReader = std::function<bool()>;
  using Loader = std::function<QCoro::Task<void>()>;

  static constexpr std::chrono::seconds kRefreshPeriod{30};
  static constexpr std::chrono::seconds kTickPeriod{20};
  static constexpr std::chrono::hours kGoneMemory{1};

  struct Gone {
    OvInstant goneAt;
    ScopedAlert scoped;
  };
  struct Group {
    AlertKind kind;
    std::vector<ScopedAlert> rows;
  };

  // `places` notifies when the saved places change; `readPlaces` lists them in the
  // user's order; `placesLoaded`/`loadPlaces` tell whether the store has loaded and load it.
  AlertsConsole(OvDeviceLocation* device, OvNotifier* places, PlacesReader readPlaces = {},
                LoadedReader placesLoaded = {}, Loader loadPlaces = {},
                OvClock& clock = OvClock::system(), QObject* parent = nullptr,
                OvHttpTimeouts timeouts = {});

  QCoro::Task<void> start();
  QCoro::Task<void> refresh();
  void dispose();

  void open(const ScopedAlert& scoped);
  QCoro::Task<void> openById(long long id);
  void close();
  void setScope(std::optional<long long> placeId);
  void setKind(std::optional<AlertKind> kind);
  void toggleExpired();

  std::vector<ScopedAlert> scoped() const;
  std::vector<ScopedAlert> all() const;
  std::vector<ScopedAlert> visible() const;
  std::vector<Group> groups() const;
  std::vector<ScopedAlert> expired() const;
  std::optional<ScopedAlert> selected() const;
  std::vector<OvAlertPlace> watching() const;
  int warningCount() const;
  int countForScope(std::optional<long long> placeId) const;
  int countForKind(std::optional<AlertKind> kind) const;
  std::vector<ScopedAlert> alertsFor(long long placeId) const;
  // Every watched place whose request returned the alert, the owning place first; the
  // owning place alone for an alert the console did not fetch itself.
  std::vector<OvAlertPlace> placesOf(const ScopedAlert& scoped) const;
  // Whether the alert is in force at the place (any place that returned it).
  bool covers(const ScopedAlert& scoped, long long placeId) const;
  // The alert with that id in the feed, else in the expired memory.
  std::optional<ScopedAlert> find(long long id) const;
  bool isDisposed() const { return _disposed; }
  // The app's present moment, as this console's clock reads it.
  OvInstant now() const { return _clock.now(); }
  OvApi& api() { return *_api; }
  // The saved places store the console was built with; none when built on a bare notifier.
  SavedLocations* locations() const;

  const std::vector<ScopedAlert>& feed() const { return _feed; }
  // Alert id -> every watched place whose request returned it, in watching order; kept
  // for the expired memory too.
  const QHash<long long, std::vector<OvAlertPlace>>& coveredPlaces() const {
    return _coveredPlaces;
  }
  // Insertion-ordered expired memory by alert id.
  const std::vector<std::pair<long long, Gone>>& gone() const { return _gone; }
  const QSet<long long>& seen() const { return _seen; }
  std::optional<long long> scopeId() const { return _scopeId; }
  std::optional<AlertKind> kind() const { return _kind; }
  std::optional<long long> selectedId() const { return _selectedId; }
  bool showExpired() const { return _showExpired; }
  const std::optional<OvAlertPlace>& lastHere() const { return _lastHere; }
  bool deviceAvailable() const { return _deviceAvailable; }
  std::optional<OvInstant> updatedAt() const { return _updatedAt; }
  bool stale() const { return _stale; }
  bool loaded() const { return _loaded; }
  // Whether a good refresh that asked for at least one place has come since a place was last
  // watched: only then is the list on screen a set that reached the device.
  bool arrived() const { return _arrived; }
  // The latest refresh failed after a set had arrived: what is shown is that last set, not
  // renewed. Held while a refresh is out and cleared by the next good one; one failed place
  // fails the whole refresh, so it holds for every place alike.
  bool notUpdating() const { return _stale && _arrived; }
  // What stands, while notUpdating() holds, in place of an all-clear, and by alerts shown.
  static inline const QString kNoneInLastSet =
      QStringLiteral("Alerts not updating \u00b7 none in the last set");
  static inline const QString kLastSetNote =
      QStringLiteral("Alerts not updating; these are the last set.");
  // Whether the last good refresh asked for the place: only then does an empty list for it
  // mean that no alert is in force there.
  bool answeredFor(long long placeId) const { return _answered.contains(placeId); }
  // Whether a good refresh has answered for every saved place: only then may a count over
  // them all say none.
  bool answeredForSaved() const;
  // Whether an answer backs counts over the current scope: a set has arrived and, when the
  // scope is a watched place, that place was asked for.
  bool answeredForScope() const;
  // What stands in for a count no answer backs yet: "Checking alerts", or "Alerts not
  // reached" once a refresh failed.
  QString awaitingText() const {
    return _stale ? QStringLiteral("Alerts not reached") : QStringLiteral("Checking alerts");
  }
  // The alert fetched on its own by openById, while the feed lacks it.
  const std::optional<ScopedAlert>& fetched() const { return _fetched; }

  // Stand-ins for a refresh or a fetch by id (tests, benchmarks); they do not notify.
  void setFeed(std::vector<ScopedAlert> feed) { _feed = std::move(feed); }
  void setFetched(std::optional<ScopedAlert> fetched) { _fetched = std::move(fetched); }
  void setSelectedId(std::optional<long long> id) { _selectedId = id; }

 private:
  std::optional<OvAlertPlace> _here() const;
  void _rollExpired(const std::vector<ScopedAlert>& next, OvInstant now);
  void _onLocationsChanged();
  void _onDeviceChanged();

  OvDeviceLocation* _device;
  OvNotifier* _places;
  PlacesReader _readPlaces;
  LoadedReader _placesLoaded;
  Loader _loadPlaces;
  OvClock& _clock;
  OvApi* _api;
  OvTimer* _refreshTimer = nullptr;
  OvTimer* _tickTimer = nullptr;
  std::optional<OvCancelToken> _token;
  std::vector<ScopedAlert> _feed;
  QHash<long long, std::vector<OvAlertPlace>> _coveredPlaces;
  std::vector<std::pair<long long, Gone>> _gone;
  QSet<long long> _seen;
  std::optional<long long> _scopeId;
  std::optional<AlertKind> _kind;
  std::optional<long long> _selectedId;
  bool _showExpired = false;
  std::optional<OvAlertPlace> _lastHere;
  bool _deviceAvailable = false;
  std::optional<OvInstant> _updatedAt;
  bool _stale = false;
  bool _loaded = false;
  bool _arrived = false;
  QSet<long long> _answered;
  bool _disposed = false;
  std::optional<ScopedAlert> _fetched;
  QMetaObject::Connection _placesConnection;
  QMetaObject::Connection _deviceConnection;
};
