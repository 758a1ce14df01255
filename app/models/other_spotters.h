#pragma once
// Other spotters on the map: shared positions and recent public reports with their scores,
// and the texts, glyphs and confidence colours their symbols and cards use.

#include <QColor>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/instant.h"
#include "core/geodesy.h"

// A photo address the app may show: https on the photo host's default port, in normalised
// form; anything else is none. Nothing is ever fetched from any other address.
std::optional<QString> trustedSpotterPhoto(const nlohmann::json& value);

struct OvSpotterPosition {
  LatLng position{0, 0};
  OvInstant lastSeen;
  QString handle;
  std::optional<QString> callsign;
  std::optional<QString> photoUrl;

  // None for an entry without a usable position, time or handle. Never throws.
  static std::optional<OvSpotterPosition> fromJson(const nlohmann::json& entry);

  QString who() const;
  QString initials() const;
  QString seenText(OvInstant now) const;
};

enum class SpotterBand { low, medium, high };
QColor color(SpotterBand band);

struct OvSpotterReport {
  QString ref;
  QString eventType;  // an event slug
  OvInstant occurredAt;
  LatLng eventPoint{0, 0};
  LatLng spotterPoint{0, 0};
  std::optional<double> magnitudeValue;
  std::optional<QString> magnitudeUnit;
  std::optional<QString> magnitudeMethod;
  std::optional<bool> onGround;
  std::optional<QString> remarks;
  std::optional<QString> observerHandle;
  std::optional<QString> observerCallsign;
  std::optional<QString> relayOrgName;
  std::optional<double> bearingDeg;
  std::optional<double> distanceKm;
  std::optional<long long> reporterTrust;
  std::optional<long long> plausibility;
  QString radarState = QStringLiteral("pending");

  // None for an entry missing a required key; OvFormatError for a typed key of another type.
  static std::optional<OvSpotterReport> fromJson(const nlohmann::json& entry);

  QString confidence() const;
  QString who() const;
  QString headline() const;
  QString magnitudeText() const;
  QString label() const;
  QString glyph() const;
  std::optional<QString> range() const;
  QString age(OvInstant now) const;
  SpotterBand band() const;
};

QString spotterEventLabel(const QString& slug);
QString spotterEventGlyph(const QString& slug);
