#pragma once
// The geodetic point shared by the map view and the app: latitude and longitude in
// degrees, north and east positive.

namespace mapkit {

struct LatLng {
  double latitude = 0;
  double longitude = 0;

  friend bool operator==(const LatLng&, const LatLng&) = default;
};

}  // namespace mapkit
