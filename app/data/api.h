#pragma once
// OvApi: the backend HTTP API client. One method per endpoint; each builds its
// request, judges the answer and hands the JSON to the reader of its record.
// Public calls count only 2xx as answers and yield nothing otherwise, silently.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/cancel_token.h"
#include "core/http.h"
#include "core/geodesy.h"
#include "data/obs_field.h"
#include "data/wind_grid.h"
#include "models/alert.h"
#include "models/lsr.h"
#include "models/map_station.h"
#include "models/other_spotters.h"
#include "models/outlook.h"
#include "models/remote_place.h"
#include "models/storm.h"
#include "models/weather.h"

// The box of every bounding-box query, in degrees.
struct LatLngBounds {
  double west = 0;
  double south = 0;
  double east = 0;
  double north = 0;

  // "w,s,e,n", four decimals each.
  QString boxText() const;
  // The same after clamping to the world.
  QString clampedBoxText() const;
};

// One result of the location search.
struct OvLocation {
  long long id = -1;
  QString kind = QStringLiteral("city");
  QString name;
  QString displayName;
  LatLng position{0, 0};
  double zoom = 9;
  std::optional<QString> state;

  static OvLocation fromJson(const nlohmann::json& object);
};

using OvCancel = std::optional<OvCancelToken>;

class OvApi : public QObject {
  Q_OBJECT
 public:
  // Empty base: the configured backend address. One trailing "/" is dropped.
  explicit OvApi(QString baseAddress = {}, OvHttpTimeouts timeouts = {}, QObject* parent = nullptr);

  // The backend units code of the display unit system ("auto", "us", "metric", "uk"),
  // read whenever a request carries "units": the settings' display units unless a
  // source is installed (tests).
  static void setUnitsCodeSource(std::function<QString()> source);
  static QString unitsCode();
  // Called on the thread that parses each wind grid, just before it parses (tests).
  static void setWindParseHook(std::function<void()> hook);

  QString baseAddress() const { return _base; }
  OvHttp& http() { return *_http; }

  // Ends every request in flight; the client is not used afterwards.
  void close();

  // The push device's position, with the account or with the device's own secret; true
  // only when the server took it (200).
  QCoro::Task<bool> reportPosition(QString accessToken, QString deviceId, double latitude,
                                   double longitude, double accuracyM);
  QCoro::Task<bool> reportAnonymousPosition(QString deviceId, QString deviceSecret, double latitude,
                                            double longitude, double accuracyM);

  QCoro::Task<std::optional<OvWeather>> weatherAt(LatLng point, OvCancel cancel = {});
  QCoro::Task<std::optional<OvConditions>> conditionsAt(LatLng point, OvCancel cancel = {});
  QCoro::Task<std::optional<std::vector<OvAlert>>> alertsAt(LatLng point, OvCancel cancel = {});
  QCoro::Task<std::optional<std::vector<OvAlert>>> alertsInBounds(LatLngBounds box,
                                                                  OvCancel cancel = {});
  QCoro::Task<std::optional<OvAlert>> alert(QString id);
  QCoro::Task<std::optional<OvFocus>> focus();
  QCoro::Task<std::optional<long long>> activeAlertCount();
  QCoro::Task<std::optional<std::vector<OvLocation>>> searchLocations(QString text);

  // The account's places, with the bearer token. Every status below 500 is an answer the
  // method judges; only server and transport failures fail, each with one debug line.
  QCoro::Task<std::optional<OvPlacesPage>> fetchPlaces(QString accessToken);
  // 201 is saved; 400, 409 and 422 are refused with the server's "detail"; any other
  // answer leaves the place unsaved for a later try (offline).
  QCoro::Task<OvPlaceWrite> createPlace(QString accessToken, QString displayName, QString label,
                                        double latitude, double longitude);
  QCoro::Task<bool> updatePlaceMutes(QString accessToken, QStringList codes, OvRemotePlace place);
  // True also when the place was already gone (404, 410).
  QCoro::Task<bool> deletePlace(QString accessToken, qint64 placeId);

  // The map feeds' answers. A key of the wrong JSON type ends these calls with
  // OvFormatError (their feeds decide what that means); every other failure is nothing.
  QCoro::Task<std::optional<OvStationsPage>> stations(LatLngBounds box, OvCancel cancel,
                                                      QString detail, int limit,
                                                      std::optional<QString> sources,
                                                      bool reportsSea = false);
  QCoro::Task<std::optional<OvStormScan>> storms(LatLngBounds box, OvCancel cancel, int lead);
  QCoro::Task<std::optional<std::vector<OvStormHistoryPoint>>> stormHistory(long long stormId,
                                                                            OvCancel cancel);
  QCoro::Task<std::optional<std::vector<OvOutlookSummary>>> outlooks(OvCancel cancel);
  QCoro::Task<std::optional<OvOutlook>> outlook(QString productId, OvCancel cancel);
  QCoro::Task<std::optional<std::vector<OvLsrReport>>> lsrReports(LatLngBounds box,
                                                                   OvCancel cancel);
  QCoro::Task<std::optional<std::vector<OvSpotterPosition>>> spotterPositions(LatLngBounds box,
                                                                              OvCancel cancel);
  QCoro::Task<std::optional<std::vector<OvSpotterReport>>> spotterReports(LatLngBounds box,
                                                                          OvCancel cancel);
  // The observation-field manifest, or nothing. A number of the wrong type in it throws
  // OvFormatError: the caller keeps what it had.
  QCoro::Task<std::optional<ObsFieldManifest>> obsFieldManifest(OvCancel cancel);
  // The wind grid, decoded and parsed on a worker thread; nothing for a failed call, an empty
  // body or a document of the wrong form. A header value of the wrong type throws
  // OvFormatError.
  QCoro::Task<std::optional<WindGridPtr>> obsFieldWind(OvCancel cancel, QString cycle,
                                                       QString windPath);

 private:
  // Sends with the account's headers and the below-500 status rule;
  // a failure is logged under `what` and comes back unanswered.
  QCoro::Task<OvHttpResponse> _authed(OvHttpRequest request, QString accessToken, QString what);
  QCoro::Task<OvHttpResponse> _judged(OvHttpRequest request, QString what);
  // The decoded body when the answer counts; nothing otherwise.
  QCoro::Task<std::optional<nlohmann::json>> _send(QString path, OvCancel cancel,
                                                   OvHttpQuery query);
  // _send, and only a JSON object counts.
  QCoro::Task<std::optional<nlohmann::json>> _get(QString path, OvCancel cancel = {},
                                                  OvHttpQuery query = {});
  QCoro::Task<std::optional<std::vector<nlohmann::json>>> _objectList(QString path, OvCancel cancel,
                                                                      OvHttpQuery query);

  QString _base;
  OvHttp* _http;
};
