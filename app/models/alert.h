#pragma once
// OvAlert: the one record of a weather alert, read from the backend's flat map or
// GeoJSON Feature; its kind, colour, validity window and the parsed product text.

#include <QColor>
#include <QString>
#include <array>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/instant.h"
#include "core/geodesy.h"

#include "models/alert_kind.h"

QString alertKindPlural(AlertKind kind);

// The tagged blocks of a National Weather Service product text. Every field but raw
// may be none; a product is never refused.
struct CapProduct {
  QString raw;
  std::optional<QString> hazard;
  std::optional<QString> source;
  std::optional<QString> impact;
  std::optional<QString> narrative;
  std::optional<QString> maxWindGust;
  std::optional<QString> maxHailSize;
  std::optional<QString> impactedLocations;
  std::optional<QString> movement;
  std::optional<QString> officeName;

  // A missing or blank description gives the one shared empty product.
  static std::shared_ptr<const CapProduct> parse(const std::optional<QString>& description);
  static std::shared_ptr<const CapProduct> empty();
  // A short line for cards: gust and hail, else the source.
  std::optional<QString> threatTag() const;
};

using OvRing = std::vector<LatLng>;

// Construction throws OvFormatError when a key holds the wrong JSON type.
struct OvAlert {
  long long id = -1;
  QString event = QStringLiteral("Alert");
  QString area;
  QString office;
  std::vector<OvRing> rings;
  std::optional<QString> vtecKey;
  std::optional<QString> capId;
  std::optional<QString> phenomena;
  std::optional<QString> significance;
  std::optional<QString> severity;
  std::optional<QString> urgency;
  std::optional<QString> certainty;
  std::optional<OvInstant> issued;
  std::optional<OvInstant> expires;
  std::optional<OvInstant> ends;
  std::optional<QString> headline;
  std::optional<QString> description;
  std::optional<QString> instruction;

  static OvAlert fromProperties(const nlohmann::json& properties,
                                const nlohmann::json& geometry = nullptr,
                                std::optional<long long> id = std::nullopt);
  static OvAlert fromFeature(const nlohmann::json& feature);
  static std::vector<OvRing> ringsOf(const nlohmann::json& geometry);

  AlertKind kind() const;
  bool hasGeometry() const { return !rings.empty(); }
  double bboxArea() const;
  // ends when present, else expires.
  std::optional<OvInstant> end() const { return ends ? ends : expires; }
  bool expiredAt(OvInstant time) const;
  std::chrono::microseconds remainingAt(OvInstant time) const;
  double progressAt(OvInstant time) const;
  QString severityLine() const;
  const CapProduct& product() const;

 private:
  // Filled on first use; copies share them.
  mutable std::shared_ptr<const CapProduct> _product;
  mutable std::shared_ptr<double> _bboxArea;
};

// The backend's proposal for the opening map view.
struct OvFocus {
  QString reason = QStringLiteral("none");
  std::array<double, 4> bbox{-125, 24, -66, 50};  // west, south, east, north

  static OvFocus fromJson(const nlohmann::json& focus);
  bool isEmpty() const { return reason == QLatin1String("none"); }
};
