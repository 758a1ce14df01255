#pragma once
// Stand-in: the two flags of the spotter standing that the location notice reads.

struct OvSpotterStanding {
  bool certified = false;      // JSON "certified" is true
  bool shareLocation = false;  // JSON "share_location" is true: shown on the spotter map
};
