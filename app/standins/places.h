#pragma once
// Stand-in: the saved places store with its places backend, as the composition
// root and the desktop companions read it.

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <vector>

#include "core/notifier.h"
#include "mapkit/lat_lng.h"

class OvApi;
class OvAuth;

class OvApiPlacesBackend : public QObject {
  Q_OBJECT
 public:
  OvApiPlacesBackend(OvAuth* account, OvApi* api, QObject* parent = nullptr)
      : QObject(parent), account(account), api(api) {}
  OvAuth* account;
  OvApi* api;
};

struct SavedLocation {
  int id = 0;
  QString name;
  mapkit::LatLng position;
  bool primary = false;
  QString chipLabel() const { return name; }
};

class SavedLocations : public OvNotifier {
  Q_OBJECT
 public:
  explicit SavedLocations(OvApiPlacesBackend* backend, QObject* parent = nullptr)
      : OvNotifier(parent), backend(backend) {}

  QCoro::Task<void> load() {
    ++loads;
    loaded = true;
    co_return;
  }
  QCoro::Task<void> syncNow() {
    ++syncs;
    co_return;
  }
  const std::vector<SavedLocation>& locations() const { return _locations; }
  std::optional<SavedLocation> primary() const {
    for (const auto& l : _locations)
      if (l.primary) return l;
    if (_locations.empty()) return std::nullopt;
    return _locations.front();
  }
  void setLocations(std::vector<SavedLocation> l) {
    _locations = std::move(l);
    notifyListeners();
  }
  void dispose() { disposed = true; }

  OvApiPlacesBackend* backend;
  bool loaded = false;
  bool disposed = false;
  int loads = 0;
  int syncs = 0;

 private:
  std::vector<SavedLocation> _locations;
};
