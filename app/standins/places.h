#pragma once
// Stand-in: the places backend of the composition root, always signed out, so the real
// saved places store keeps its places on this machine only.

#include <qcoro/qcorotask.h>

#include <QObject>

#include "data/saved_locations.h"

class OvApi;
class OvAuth;

class OvApiPlacesBackend : public QObject, public OvPlacesBackend {
  Q_OBJECT
 public:
  OvApiPlacesBackend(OvAuth* account, OvApi* api, QObject* parent = nullptr)
      : QObject(parent), account(account), api(api) {}
  bool available() const override { return false; }
  QCoro::Task<std::optional<OvPlacesPage>> list() override { co_return std::nullopt; }
  QCoro::Task<OvPlaceWrite> create(SavedLocation) override { co_return OvPlaceWrite::offline(); }
  QCoro::Task<bool> forget(qint64) override { co_return false; }
  QCoro::Task<bool> setMutes(OvRemotePlace, QStringList) override { co_return false; }
  OvAuth* account;
  OvApi* api;
};
