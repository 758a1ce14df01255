#pragma once
// The tile-radar catalogue (products and sites), the scans of one single-site product, the scan
// clock of the mosaics, the tile address templates and the distance used to find near radars.

#include <qcoro/qcorotask.h>

#include <QString>
#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/instant.h"
#include "models/radar_measure.h"

enum class RadarShape { mosaic, site };

struct RadarLag {
  int minutes = 1;
};

struct RadarProduct {
  QString slug;
  QString label;
  QString note;
  RadarShape shape = RadarShape::mosaic;
  QString network;
  std::vector<RadarLag> lags;

  RadarMeasure measure() const;
};

struct RadarSite {
  QString id;
  QString name;
  double lat = 0;
  double lon = 0;
  QString network;
  QString state;
};

struct RadarScanTime {
  QString stamp;  // YYYYMMDDHHMM
  OvInstant time;
};

struct RadarCatalog {
  std::vector<RadarProduct> products;
  std::vector<RadarSite> sites;
  int scanSeconds = 300;
  qint64 scanOffset = 0;
  int historyScans = 0;

  // `base` is the catalogue server's base address (empty: the configured one). A
  // `requester` that goes ends the request at once, with no answer, rather than leaving it
  // to wait out its time-out.
  static QCoro::Task<std::optional<RadarCatalog>> fetch(QString base = {},
                                                        QObject* requester = nullptr);
  static QCoro::Task<std::vector<RadarScanTime>> fetchScans(QString site, QString slug,
                                                            QString base = {},
                                                            QObject* requester = nullptr);

  // Pure readers behind the fetches. `fetchSites` is asked only when a single-site product
  // was read; `now` sets the scan offset.
  static std::optional<RadarCatalog> read(const nlohmann::json& products,
                                          const std::vector<RadarSite>& sites, bool sitesFetched,
                                          OvInstant now);
  static std::vector<RadarSite> readSites(const nlohmann::json& body);
  static std::vector<RadarScanTime> readScans(const nlohmann::json& body);
  static bool wantsSites(const nlohmann::json& products);

  std::vector<RadarSite> nearest(const RadarProduct& product, int n, double lat, double lon) const;
  std::chrono::milliseconds scanPeriod() const { return std::chrono::seconds(scanSeconds); }
  qint64 liveScan(OvInstant now) const;
};

double radarDistanceKm(double lat1, double lon1, double lat2, double lon2);
qint64 radarScan(OvInstant now, std::chrono::milliseconds period = std::chrono::milliseconds(0));
OvInstant radarScanTime(qint64 scan, std::chrono::milliseconds period);
QString radarTileUrl(const RadarProduct& product, const QString& site = {}, QString base = {});

// Rows of the colour matrix through which every tile-radar image is drawn (R, G, B, A, offset).
extern const std::array<float, 20> radarColorFilter;
