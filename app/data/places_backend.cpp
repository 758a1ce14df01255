/*
 * Carries the saved places' operations to the account through the API client. Each operation first
 * awaits an access token and, without one, returns its own failure value before the client is
 * called: no page, an offline write or false. The token is asked for anew each time and not kept
 * here.
 */
#include "data/places_backend.h"

#include <QLoggingCategory>

#include "data/api.h"

Q_LOGGING_CATEGORY(lcOvPlacesBackend, "orvanta.places.backend")

QCoro::Task<std::optional<QString>> OvPlacesAccount::noToken() { co_return std::nullopt; }

OvApiPlacesBackend::OvApiPlacesBackend(OvPlacesAccount account, OvApi* api, QObject* parent)
    : QObject(parent), _account(std::move(account)), _api(api) {}

// Tests the function before calling it, since calling an empty std::function throws. True does not
// promise that a token can be had.
bool OvApiPlacesBackend::available() const { return _account.signedIn && _account.signedIn(); }

QCoro::Task<std::optional<QString>> OvApiPlacesBackend::_token() {
  // Named before it is awaited (GCC 12 mishandles awaiting the temporary).
  QCoro::Task<std::optional<QString>> pending = _account.accessToken();
  std::optional<QString> token = co_await std::move(pending);
  co_return token;
}

QCoro::Task<std::optional<OvPlacesPage>> OvApiPlacesBackend::list() {
  const std::optional<QString> token = co_await _token();
  if (!token) co_return std::nullopt;
  co_return co_await _api->fetchPlaces(*token);
}

// The place is taken by value so that the coroutine owns it while it waits for the token; a
// reference could dangle by the time the fields are read.
QCoro::Task<OvPlaceWrite> OvApiPlacesBackend::create(SavedLocation place) {
  const std::optional<QString> token = co_await _token();
  if (!token) co_return OvPlaceWrite::offline();
  co_return co_await _api->createPlace(*token, place.displayName, place.name,
                                       place.position.latitude, place.position.longitude);
}

QCoro::Task<bool> OvApiPlacesBackend::forget(qint64 accountId) {
  const std::optional<QString> token = co_await _token();
  if (!token) co_return false;
  const bool gone = co_await _api->deletePlace(*token, accountId);
  if (!gone)
    qCDebug(lcOvPlacesBackend).noquote() << QStringLiteral("Place ") + QString::number(accountId) +
                                                QStringLiteral(" stayed on the account");
  co_return gone;
}

QCoro::Task<bool> OvApiPlacesBackend::setMutes(OvRemotePlace place, QStringList codes) {
  const std::optional<QString> token = co_await _token();
  if (!token) co_return false;
  co_return co_await _api->updatePlaceMutes(*token, std::move(codes), std::move(place));
}
