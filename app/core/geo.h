#pragma once
// Distances, bearings and compass words between geodetic points; geohash encoding and
// box covers for the lightning topics; the sun's elevation and the day's sunrise and
// sunset. Pure functions: safe on any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instant.h"
#include "core/geodesy.h"

// The box a lightning topic cover spans, in degrees.
struct GeoBounds {
  double west = 0;
  double south = 0;
  double east = 0;
  double north = 0;
  friend bool operator==(const GeoBounds&, const GeoBounds&) = default;
};

// Where the second point lies seen from the first.
struct GeoOffset {
  double bearing = 0;  // degrees, 0 inclusive to 360 exclusive
  double miles = 0;
};

struct GeohashCellSize {
  double height = 0;  // degrees of latitude
  double width = 0;   // degrees of longitude
};

struct SunTimes {
  std::optional<OvInstant> sunrise;
  std::optional<OvInstant> sunset;
};

inline constexpr double kMilesPerMetre = 0.000621371192;

// Ellipsoidal distance in statute miles, a whole number of metres times kMilesPerMetre.
double milesBetween(LatLng a, LatLng b);
// Initial great-circle bearing on the sphere, 0 inclusive to 360 exclusive.
double bearingBetween(LatLng from, LatLng to);
// None when the points are less than 0.05 miles apart.
std::optional<GeoOffset> offsetBetween(LatLng from, LatLng to);
// One of the 16 compass words for a bearing of any value.
std::string_view compassPoint(double bearingDeg);

std::string geohashEncode(int precision, double latitude, double longitude);
GeohashCellSize geohashCellSize(int precision);
// The distinct cells that cover the box with a ring of neighbours, in row order.
std::vector<std::string> geohashCover(const GeoBounds& box, int precision);
// The cover of the finest precision from 1 to 4 that holds at most 72 cells.
std::vector<std::string> geohashCoverAdaptive(const GeoBounds& box);
std::string glmTopicFor(std::string_view geohash, std::string_view root = "orvanta/glm/v1");

double solarElevation(OvInstant at, double latitude, double longitude);
// Sunrise and sunset (UTC) of the place's local day that holds `now`.
SunTimes sunTimes(OvInstant now, std::chrono::microseconds utcOffset, double latitude,
                  double longitude);
