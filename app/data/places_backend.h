#pragma once
// OvApiPlacesBackend: the saved places store's way to the account, over the backend
// client's place calls with the access token of the moment. No token gives the same
// results as an unreachable server, so the store never tells the two apart.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "data/saved_locations.h"

class OvApi;

// What the backend needs of the account: whether it holds an access token or a refresh
// token, and a valid access token when one can be had (refreshed if need be).
struct OvPlacesAccount {
  std::function<bool()> signedIn;
  std::function<QCoro::Task<std::optional<QString>>()> accessToken;

  // From an account object with signedIn() and accessToken(); a gone account is signed out.
  template <typename Account>
  static OvPlacesAccount of(Account* account) {
    QPointer<Account> guard(account);
    return {[guard] { return guard && guard->signedIn(); },
            [guard]() -> QCoro::Task<std::optional<QString>> {
              return guard ? guard->accessToken() : noToken();
            }};
  }
  static QCoro::Task<std::optional<QString>> noToken();
};

class OvApiPlacesBackend : public QObject, public OvPlacesBackend {
  Q_OBJECT
 public:
  // The client must outlive the backend.
  OvApiPlacesBackend(OvPlacesAccount account, OvApi* api, QObject* parent = nullptr);

  OvApi* api() const { return _api; }

  bool available() const override;
  QCoro::Task<std::optional<OvPlacesPage>> list() override;
  QCoro::Task<OvPlaceWrite> create(SavedLocation place) override;
  QCoro::Task<bool> forget(qint64 accountId) override;
  QCoro::Task<bool> setMutes(OvRemotePlace place, QStringList codes) override;

 private:
  QCoro::Task<std::optional<QString>> _token();

  OvPlacesAccount _account;
  OvApi* _api;
};
