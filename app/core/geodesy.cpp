/*
 * Solves geodesics in both directions: from two points to a length, and from a start, bearing and
 * length to an end point. Both solvers work with reduced latitudes on an auxiliary sphere, repeat
 * a correction to one angle until it stops moving, and use the same series helpers to turn arc
 * into metres or back. Nothing is kept between calls, and a loop that does not settle or a result
 * that is not finite gives no value.
 */
#include "core/geodesy.h"

#include <cmath>
#include <numbers>

namespace geodesy {
namespace {

constexpr double kMaxRounds = 200;
// In radians: at the Earth's radius 1e-12 is about 6 micrometres.
constexpr double kTolerance = 1e-12;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Scales arc to length. Along the equator uSq is 0, so this gives 1 and ellipsoidB gives 0,
// leaving plain b * sigma.
double ellipsoidA(double uSq) {
  return 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
}
double ellipsoidB(double uSq) { return uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq))); }
// Correction to the arc in radians: inverseM subtracts it, destination adds it.
double deltaSigma(double b, double sinSigma, double cosSigma, double cos2SigmaM) {
  const double c2 = cos2SigmaM * cos2SigmaM;
  return b * sinSigma *
         (cos2SigmaM + b / 4 *
                           (cosSigma * (-1 + 2 * c2) -
                            b / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * c2)));
}

}  // namespace

std::optional<double> inverseM(LatLng p1, LatLng p2) {
  constexpr double a = kSemiMajorM, b = kSemiMinorM, f = kFlattening;
  // Not wrapped at the date line: 179 to -179 gives -358 degrees, which the sines and cosines
  // below treat as 2.
  const double L = radians(p2.longitude - p1.longitude);
  const double U1 = std::atan((1 - f) * std::tan(radians(p1.latitude)));
  const double U2 = std::atan((1 - f) * std::tan(radians(p2.latitude)));
  const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
  const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);

  double lambda = L;
  double sinSigma = 0, cosSigma = 0, sigma = 0, cosSqAlpha = 0, cos2SigmaM = 0;
  bool settled = false;
  for (int round = 0; round < kMaxRounds; ++round) {
    const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
    const double t1 = cosU2 * sinLambda;
    const double t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(t1 * t1 + t2 * t2);
    // Must precede sinAlpha, which divides by sinSigma.
    if (sinSigma == 0) return 0.0;  // coincident points
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    sigma = std::atan2(sinSigma, cosSigma);
    const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    cosSqAlpha = 1 - sinAlpha * sinAlpha;
    cos2SigmaM = cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha;
    // There the division above is 0 / 0. Left as NaN it would spread into lambda and the loop
    // could not settle; zero does no harm because C is 0 too.
    if (std::isnan(cos2SigmaM)) cos2SigmaM = 0;  // both points on the equator
    const double C = f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha));
    const double previous = lambda;
    lambda = L + (1 - C) * f * sinAlpha *
                     (sigma + C * sinSigma *
                                  (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    if (std::abs(lambda - previous) <= kTolerance) {
      settled = true;
      break;
    }
  }
  if (!settled) return std::nullopt;

  const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
  const double A = ellipsoidA(uSq);
  const double B = ellipsoidB(uSq);
  const double metres = b * A * (sigma - deltaSigma(B, sinSigma, cosSigma, cos2SigmaM));
  if (!std::isfinite(metres)) return std::nullopt;
  return metres;
}

// Halves round away from zero: 0.4 m becomes 0 and 0.5 m becomes 1.
std::optional<double> distanceM(LatLng a, LatLng b) {
  const auto metres = inverseM(a, b);
  if (!metres) return std::nullopt;
  return std::round(*metres);
}

std::optional<LatLng> destination(LatLng from, double metres, double bearingDeg) {
  constexpr double a = kSemiMajorM, b = kSemiMinorM, f = kFlattening;
  const double alpha1 = radians(bearingDeg);
  const double sinAlpha1 = std::sin(alpha1), cosAlpha1 = std::cos(alpha1);
  const double tanU1 = (1 - f) * std::tan(radians(from.latitude));
  const double cosU1 = 1 / std::sqrt(1 + tanU1 * tanU1), sinU1 = tanU1 * cosU1;
  // Arc from the equator to the start along the geodesic; atan2 keeps the quadrant for southward
  // bearings.
  const double sigma1 = std::atan2(tanU1, cosAlpha1);
  const double sinAlpha = cosU1 * sinAlpha1;
  const double cosSqAlpha = 1 - sinAlpha * sinAlpha;
  const double uSq = cosSqAlpha * (a * a - b * b) / (b * b);
  const double A = ellipsoidA(uSq);
  const double B = ellipsoidB(uSq);

  // First guess without the correction. For zero metres it is already exact, so the loop settles
  // in its first round.
  double sigma = metres / (b * A);
  double sinSigma = 0, cosSigma = 0, cos2SigmaM = 0;
  bool settled = false;
  for (int round = 0; round < kMaxRounds; ++round) {
    cos2SigmaM = std::cos(2 * sigma1 + sigma);
    sinSigma = std::sin(sigma);
    cosSigma = std::cos(sigma);
    const double previous = sigma;
    sigma = metres / (b * A) + deltaSigma(B, sinSigma, cosSigma, cos2SigmaM);
    if (std::abs(sigma - previous) <= kTolerance) {
      settled = true;
      break;
    }
  }
  if (!settled) return std::nullopt;
  // Trigonometry of the settled sigma, so the point matches the distance it was asked for.
  cos2SigmaM = std::cos(2 * sigma1 + sigma);
  sinSigma = std::sin(sigma);
  cosSigma = std::cos(sigma);

  const double tmp = sinU1 * sinSigma - cosU1 * cosSigma * cosAlpha1;
  // The factor 1 - f turns the reduced latitude back into a geodetic one.
  const double lat2 = std::atan2(sinU1 * cosSigma + cosU1 * sinSigma * cosAlpha1,
                                 (1 - f) * std::sqrt(sinAlpha * sinAlpha + tmp * tmp));
  const double lambda =
      std::atan2(sinSigma * sinAlpha1, cosU1 * cosSigma - sinU1 * sinSigma * cosAlpha1);
  const double C = f / 16 * cosSqAlpha * (4 + f * (4 - 3 * cosSqAlpha));
  const double L =
      lambda -
      (1 - C) * f * sinAlpha *
          (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
  double lon2 = radians(from.longitude) + L;
  // One turn is enough for a start within -180..180: 179 plus 2 degrees gives 181, which becomes
  // -179.
  if (lon2 > std::numbers::pi) lon2 -= 2 * std::numbers::pi;
  if (lon2 < -std::numbers::pi) lon2 += 2 * std::numbers::pi;
  const LatLng to{degrees(lat2), degrees(lon2)};
  if (!std::isfinite(to.latitude) || !std::isfinite(to.longitude)) return std::nullopt;
  return to;
}

}  // namespace geodesy
