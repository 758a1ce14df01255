#include "data/level2/sweep_raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "data/level2/palette.h"
#include "data/level2/sweep_store.h"

using namespace level2geo;

namespace {

constexpr double kDeg = kPi / 180;

inline std::uint32_t* wordsOf(std::vector<std::uint8_t>& bytes) {
  return reinterpret_cast<std::uint32_t*>(bytes.data());
}

// Row latitudes of a raster box: even steps in Mercator from the north edge.
std::vector<double> rowLatitudes(double north, double south, int height) {
  std::vector<double> lat(static_cast<std::size_t>(height));
  const double yN = mercatorY(north);
  const double k = (mercatorY(south) - yN) / height;
  for (int i = 0; i < height; ++i) lat[std::size_t(i)] = latFromMercatorY(yN + k * (i + 0.5));
  return lat;
}

// Bins a few steps either side of the circle, without a division.
inline int wrapBin(int b) {
  return b < 0 ? b + kSweepBins : (b >= kSweepBins ? b - kSweepBins : b);
}

inline double squared(double x) { return x * x; }

// Rounds half away from zero into [lo, hi], clamping before the conversion so that
// no ratio, however large or undefined, reaches an integer out of range (NaN gives lo).
inline int roundInto(double x, int lo, int hi) {
  if (!(x >= lo)) return lo;
  if (!(x <= hi)) return hi;
  return int(roundHalfAway(x));
}

bool finiteBox(const SweepBox& b) {
  return std::isfinite(b.north) && std::isfinite(b.south) && std::isfinite(b.west) &&
         std::isfinite(b.east);
}

// The per-row terms of the pixel geometry.
struct RowTerms {
  double havRow;  // haversine of the latitude difference
  double A;       // cos(radar latitude) * cos(row latitude)
  double cosP;
  double yNum0, yNum1;
};

// Targets the widest vector unit the machine has (GCC picks at load time); the
// scalar build stays. Not under the sanitizers: their runtime is not up yet when
// the clone is picked.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define OV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define OV_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(OV_SANITIZED)
#define OV_VECTOR_CLONES [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#else
#define OV_VECTOR_CLONES
#endif

// Ground range and bin position (0 to 720) of the pixels [0, count) of a row,
// count a multiple of 8; a range of -1 past farHav; `mirrored` is the position of
// the pixel's mirror image across the radar's meridian. Without branches, in blocks
// of eight, so that the compiler puts the pixels on vector lanes: this is most of
// a raster's arithmetic.
//  - range: the central angle from the haversine h = sin^2(angle / 2) through its
//    series; radar discs span a few degrees, where it is exact to far below a
//    millimetre (callers fall back to asin where sqrt(h) reaches 0.1).
//  - bearing: atan2 by octant reduction and a fitted polynomial (error about
//    1e-14 rad).
OV_VECTOR_CLONES void rowGeometry(const RowTerms r, const double* __restrict sinDl,
                                  const double* __restrict cosDl, const double* __restrict havDl,
                                  int count, double farHav, double gateStep,
                                  double* __restrict range, double* __restrict cell,
                                  double* __restrict position, double* __restrict mirrored) {
  constexpr double kTanPi8 = 0.41421356237309503;
  constexpr double kToBins = 720 / (2 * kPi);
  const double havRow = r.havRow, A = r.A, cosP = r.cosP, yNum0 = r.yNum0, yNum1 = r.yNum1;
  for (int block = 0; block < count; block += 8)
    for (int l = block; l < block + 8; ++l) {
      const double h = havRow + A * havDl[l];
      const double s = std::sqrt(h);
      const double u2 = h * h;
      const double angle = 2 * s *
                           ((1 + h * (1.0 / 6)) + u2 * ((3.0 / 40 + h * (5.0 / 112)) +
                                                        u2 * (35.0 / 1152 + h * (63.0 / 2816))));
      range[l] = h > farHav ? -1.0 : kEarthRadius * angle;
      cell[l] = range[l] / gateStep;

      const double y = sinDl[l] * cosP, x = yNum0 - yNum1 * cosDl[l];
      const double ax = std::abs(x), ay = std::abs(y);
      const double hi = ax > ay ? ax : ay, lo = ax > ay ? ay : ax;
      const bool wide = lo > kTanPi8 * hi;
      const double t = (wide ? lo - hi : lo) / (wide ? lo + hi : hi);
      const double v = t * t;
      double p = 0.030663121261200313;
      p = p * v - 0.058745544475128454;
      p = p * v + 0.07563717761887503;
      p = p * v - 0.09078394218243556;
      p = p * v + 0.11110385224289518;
      p = p * v - 0.14285690431767997;
      p = p * v + 0.1999999960505869;
      p = p * v - 0.3333333333080448;
      p = p * v + 0.9999999999999732;
      double a = (wide ? kPi / 4 : 0.0) + t * p;
      a = ay > ax ? kPi / 2 - a : a;
      a = x < 0 ? kPi - a : a;
      // Clockwise from north, 0 to 2 pi; the mirror image has y of the other sign.
      position[l] = (y < 0 ? 2 * kPi - a : a) * kToBins;
      mirrored[l] = (y > 0 ? 2 * kPi - a : a) * kToBins;
    }
}

// Runs fn(from, to) over [0, count) on up to four threads when the work is large
// enough to pay for them. The threads take small bands in turn, as the work per
// band is uneven (a disc leaves the corner rows empty); bands share nothing but
// read-only data.
template <typename Fn>
void inBands(int count, std::size_t work, Fn&& fn) {
  const int threads =
      work >= (1u << 18) ? int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) : 1;
  if (threads == 1) {
    fn(0, count);
    return;
  }
  const int band = std::max(1, count / (threads * 16));
  std::atomic<int> next{0};
  auto take = [&] {
    for (int from; (from = next.fetch_add(band)) < count;) fn(from, std::min(from + band, count));
  };
  std::vector<std::jthread> helpers;
  for (int k = 1; k < threads; ++k) helpers.emplace_back(take);
  take();
}

// The filtered code of every (bin, gate), 0 where nothing is drawn: one pass of
// the declutter instead of up to sixteen filtered reads per pixel. Only the bins
// that hold codes get rows of their own; the others share one row of zeros, so a
// sweep of a few radials costs a few rows however many gates it claims.
class CodeGrid {
 public:
  CodeGrid(const RadarSweep& sweep, const GateFilter& filter) : _n(std::max(sweep.gates, 0)) {
    for (int b = 0; b < kSweepBins; ++b)
      if (!sweepBinEmpty(sweep, b)) _held.push_back(b);
    _zeros.assign(std::size_t(_n), 0);
    _cells.resize(_held.size() * std::size_t(_n));
    _rows.fill(_zeros.data());
    for (std::size_t i = 0; i < _held.size(); ++i)
      _rows[std::size_t(_held[i])] = _cells.data() + i * std::size_t(_n);
    inBands(int(_held.size()), _cells.size(), [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        const int b = _held[std::size_t(i)];
        std::uint16_t* row = _cells.data() + std::size_t(i) * std::size_t(_n);
        filter.binCodes(b, row);
        _drawn[std::size_t(b)] = std::any_of(row, row + _n, [](std::uint16_t c) { return c != 0; });
      }
    });
  }

  int at(int bin, int gate) const { return _rows[std::size_t(bin)][std::size_t(gate)]; }
  // False where every code of the bin was removed or never there.
  bool drawn(int bin) const { return _drawn[std::size_t(bin)]; }

  // Turns each cell (bin, g) into the strongest of gates g, g + stride, ... (count
  // of them, those that exist): the footprint then reads one cell per bin. In place,
  // in two passes of pairs: {g, g+s} and then pairs of those.
  void gateWindowMax(int count, int stride) {
    const int n = _n;
    if (count <= 1 || n <= 0) return;
    const int reach = count == 4 ? 2 * stride : stride;
    inBands(int(_held.size()), _cells.size(), [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        std::uint16_t* row = _cells.data() + std::size_t(i) * std::size_t(n);
        for (int g = 0; g + stride < n; ++g) row[g] = std::max(row[g], row[g + stride]);
        if (count > 2)
          for (int g = 0; g + reach < n; ++g) row[g] = std::max(row[g], row[g + reach]);
      }
    });
  }

 private:
  int _n;
  std::vector<int> _held;  // bins with rows of their own, in order
  std::vector<std::uint16_t> _cells;
  std::vector<std::uint16_t> _zeros;
  std::array<const std::uint16_t*, kSweepBins> _rows{};
  std::array<bool, kSweepBins> _drawn{};
};

}  // namespace

std::span<const std::uint16_t> SweepRaster::codes() const {
  if (!holdsCodes) throw std::logic_error("this raster holds colors, not codes");
  if (!pixels) return {};
  return {reinterpret_cast<const std::uint16_t*>(pixels->data()),
          std::size_t(width) * std::size_t(height)};
}

std::uint32_t SweepRaster::wordAt(int row, int column) const {
  const std::size_t i = std::size_t(row) * std::size_t(width) + std::size_t(column);
  if (holdsCodes) return codes()[i];
  std::uint32_t w;
  std::memcpy(&w, pixels->data() + i * 4, 4);
  return w;
}

std::string toString(SweepCombine c) { return "SweepCombine." + std::string(name(c)); }

std::pair<int, int> rasterSizeFor(const SweepBox& box, int budget) {
  const double b = std::max(budget, 256);
  const double yN = mercatorY(clampLat(box.north));
  const double yS = mercatorY(clampLat(box.south));
  const double Y = yN - yS;
  const double X = (box.east - box.west) * kDeg;
  if (std::isfinite(Y) && Y > 0 && X > 0) {
    const int width = roundInto(std::sqrt(b * X / Y), 16, 4096);
    const int height = roundInto(width / (X / Y), 16, 4096);
    return {width, height};
  }
  const int side = int(roundHalfAway(std::sqrt(b)));
  return {side, side};
}

SweepBox sweepDiscBox(double latitude, double longitude, double groundRange) {
  const double c = groundRange / kEarthRadius / kDeg;
  SweepBox box;
  box.north = std::clamp(latitude + c, -85.0, 85.0);
  box.south = std::clamp(latitude - c, -85.0, 85.0);
  const double m = std::max(std::abs(box.north), std::abs(box.south));
  const double f = std::max(std::cos(m * kDeg), 0.000001);
  box.east = longitude + c / f;
  box.west = longitude - c / f;
  return box;
}

std::optional<SweepBox> sweepWindowFrame(const SweepBox& view) {
  const double yN = mercatorY(clampLat(view.north));
  const double yS = mercatorY(clampLat(view.south));
  if (!std::isfinite(yN) || !std::isfinite(yS) || !(yN > yS) || !(view.west < view.east))
    return std::nullopt;
  const double dy = (yN - yS) / 4, dx = (view.east - view.west) / 4;
  return SweepBox{latFromMercatorY(yN + dy), latFromMercatorY(yS - dy), view.west - dx,
                  view.east + dx};
}

SweepBox sweepWindowBox(const SweepBox& disc, const std::optional<SweepBox>& view) {
  const std::optional<SweepBox> frame = view ? sweepWindowFrame(*view) : std::nullopt;
  if (!frame) return disc;
  const double discN = mercatorY(disc.north), discS = mercatorY(disc.south);
  const double yN = std::min(discN, mercatorY(frame->north));
  const double yS = std::max(discS, mercatorY(frame->south));
  const double west = std::max(disc.west, frame->west);
  const double east = std::min(disc.east, frame->east);
  if (!(yN > yS) || !(east > west)) return disc;
  SweepBox out;
  out.north = yN == discN ? disc.north : latFromMercatorY(yN);
  out.south = yS == discS ? disc.south : latFromMercatorY(yS);
  out.west = west;
  out.east = east;
  return out;
}

std::optional<SweepRaster> rasteriseSweep(const RadarSweep& sweep, bool codes,
                                          const std::optional<SweepBox>& window,
                                          const std::optional<Declutter>& declutter,
                                          const MaskSweeps& masks, int sideBudget,
                                          const std::optional<SweepBox>& view) {
  // The window comes from outside the worker and is drawn as given: refuse one no
  // map can show. (A view box that is not finite just has no frame.)
  if (window && !finiteBox(*window)) throw std::invalid_argument("render window box is not finite");
  const MomentPalette* palette = MomentPalette::forMoment(sweep.moment);
  if (!sweep.constants || !palette) return std::nullopt;
  const RadarConstants& radar = *sweep.constants;
  if (!std::isfinite(radar.latitude) || !std::isfinite(radar.longitude)) return std::nullopt;
  const std::vector<std::uint32_t> T =
      codes ? palette->codeLookupFor(sweep) : palette->lookupFor(sweep);
  const int tableTop = int(T.size()) - 1;
  const GateLookup lookup = GateLookup::build(sweep);
  const GateFilter filter(sweep, lookup, declutter, masks);

  const SweepBox disc = sweepDiscBox(radar.latitude, radar.longitude, lookup.maxGround);
  const SweepBox box = window ? *window : (view ? sweepWindowBox(disc, view) : disc);
  const long long budget = (long long)sideBudget * sideBudget;
  // Plain names, not a structured binding: the row lambda below captures them.
  const std::pair<int, int> size = rasterSizeFor(box, int(std::min<long long>(budget, 1 << 30)));
  const int width = size.first, height = size.second;

  auto bytes =
      std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * std::size_t(height) * 4, 0);
  std::uint32_t* out = wordsOf(*bytes);

  // Per column: the longitude offset's sine and cosine; per row: the latitude's.
  // A box centred on the radar (the whole disc) mirrors across its meridian: the
  // eastern columns copy the western ones' geometry, and only those are worked out.
  const double dLon = (box.east - box.west) / width;
  const bool mirror =
      std::abs((box.west + box.east) / 2 - radar.longitude) <= 1e-9 * (box.east - box.west);
  const int computed = mirror ? (width + 1) / 2 : width;
  const int padded = (computed + 7) / 8 * 8;
  std::vector<double> sinDl(std::size_t(std::max(width, padded)), 0),
      cosDl(std::size_t(std::max(width, padded)), 1),
      havDl(std::size_t(std::max(width, padded)), 0);
  for (int j = 0; j < width; ++j) {
    if (j >= computed) {
      const std::size_t west = std::size_t(width - 1 - j);
      sinDl[std::size_t(j)] = -sinDl[west];
      cosDl[std::size_t(j)] = cosDl[west];
      havDl[std::size_t(j)] = havDl[west];
      continue;
    }
    const double dl = (box.west + dLon * (j + 0.5) - radar.longitude) * kDeg;
    sinDl[std::size_t(j)] = std::sin(dl);
    cosDl[std::size_t(j)] = std::cos(dl);
    havDl[std::size_t(j)] = squared(std::sin(dl / 2));
  }
  const std::vector<double> rowLat = rowLatitudes(box.north, box.south, height);
  const double k = (mercatorY(box.south) - mercatorY(box.north)) / height;
  const double cosMid = std::cos((box.north + box.south) / 2 * kDeg);
  const double P = std::max(std::abs(box.east - box.west) / width * cosMid * kMetresPerDegree,
                            std::abs(k) * cosMid * kEarthRadius);

  const double spacing = sweep.gateSpacing;
  const bool footprint = sweep.moment == "REF" && P > 1.25 * spacing;
  const bool interpolate = !footprint && P < spacing;
  int G = 64;
  if (spacing > 0) G = roundInto(P / spacing, 1, 64);
  const int nG = std::min(G, 4);
  const int strideG = G / nG;
  double L = std::numeric_limits<double>::infinity();
  if (sweep.moment == "VEL" && radar.nyquist > 0) L = std::abs(radar.nyquist * sweep.scale);

  const double sinR = std::sin(radar.latitude * kDeg), cosR = std::cos(radar.latitude * kDeg);
  const int n = sweep.gates;
  // Above this haversine a pixel lies past the last gate; the margin leaves the
  // exact decision at the edge to the gate lookup.
  const double farHav =
      squared(std::sin(std::min(lookup.maxGround / kEarthRadius, kPi) / 2)) + 1e-12;
  CodeGrid grid(sweep, filter);
  if (footprint) grid.gateWindowMax(nG, strideG);
  // Past this range a pixel spans less than one and a half bins: one bin is read.
  const double oneBin = P * 360 / (1.5 * kPi) * 1.001;

  // Where sqrt(h) passes 0.1 the series gives way to asin: discs past 1,270 km.
  const bool wideDisc = farHav >= 0.01;
  const double radarPhi = radar.latitude * kDeg;

  auto codeAt = [&grid](int bin, int gate) { return grid.at(bin, gate); };

  auto drawRows = [&](int rowFrom, int rowTo) {
    std::vector<double> ranges(static_cast<std::size_t>(padded)),
        cells(static_cast<std::size_t>(padded)), positions(static_cast<std::size_t>(padded)),
        mirrored(static_cast<std::size_t>(padded));
    for (int i = rowFrom; i < rowTo; ++i) {
      const double phi = rowLat[std::size_t(i)] * kDeg;
      const double sinP = std::sin(phi), cosP = std::cos(phi);
      const RowTerms terms{squared(std::sin((phi - radarPhi) / 2)), cosR * cosP, cosP, sinP * cosR,
                           sinR * cosP};
      rowGeometry(terms, sinDl.data(), cosDl.data(), havDl.data(), padded, farHav, lookup.step,
                  ranges.data(), cells.data(), positions.data(), mirrored.data());
      std::uint32_t* row = out + std::size_t(i) * std::size_t(width);
      for (int j = 0; j < width; ++j) {
        const std::size_t from = std::size_t(j < computed ? j : width - 1 - j);
        double d = ranges[from];
        // Also skips a NaN range, which no integer conversion below may see.
        if (!(d >= 0)) continue;
        if (wideDisc) {
          const double h = terms.havRow + terms.A * havDl[std::size_t(j)];
          if (h >= 0.01) d = kEarthRadius * 2 * std::asin(std::min(std::sqrt(h), 1.0));
        } else if (d >= lookup.maxGround) {
          continue;
        }
        double a = j < computed ? positions[from] : mirrored[from];
        if (!std::isfinite(a)) {  // the radar's own pixel: no bearing
          double alpha = std::atan2(sinDl[std::size_t(j)] * cosP,
                                    terms.yNum0 - terms.yNum1 * cosDl[std::size_t(j)]);
          if (alpha < 0) alpha += 2 * kPi;
          a = alpha * (720 / (2 * kPi));
        }
        // a is never negative: truncation is the floor, without a library call.
        if (!(a >= 0 && a <= 720)) continue;
        int b = int(a);
        if (b >= 720) b = 0;
        // Every read below but the near footprint's starts at bin b: nothing to draw
        // there, nothing to look up.
        if (!grid.drawn(b) && !(footprint && !(d > oneBin))) continue;
        // GateLookup::gateOf, off the wide disc with the division done on the vector lanes.
        const int g =
            wideDisc
                ? lookup.gateOf(d)
                : lookup.table[std::size_t(std::min(int(cells[from]), GateLookup::kCells - 1))];
        if (g < 0) continue;

        if (footprint) {
          const int first = std::max(g - G / 2, 0);
          int best;
          if (d > oneBin) {
            best = codeAt(b, first);
          } else {
            int W = 64;
            if (d > 0) W = roundInto(P / (d * kPi / 360), 1, 64);
            const int nA = std::min(W, 4);
            const int strideA = W / nA;
            best = 0;
            for (int ia = 0; ia < nA; ++ia)
              best = std::max(best, codeAt(wrapBin(b - W / 2 + ia * strideA), first));
          }
          if (best > 1) row[j] = T[std::size_t(std::min(best, tableTop))];
          continue;
        }

        const int c = codeAt(b, g);
        if (c <= 1) continue;
        if (!interpolate) {
          row[j] = T[std::size_t(std::min(c, tableTop))];
          continue;
        }
        const double f = a - int(a);
        int b2;
        double v;
        if (f >= 0.5) {
          b2 = wrapBin(b + 1);
          v = f - 0.5;
        } else {
          b2 = wrapBin(b - 1);
          v = 0.5 - f;
        }
        const double t = lookup.centres[std::size_t(g)];
        int g2 = d >= t ? g + 1 : g - 1;
        double u = 0;
        if (g2 < 0 || g2 >= n) {
          g2 = g;
        } else {
          const double D = std::abs(lookup.centres[std::size_t(g2)] - t);
          u = D > 0 ? std::min(std::abs(d - t) / D, 1.0) : 0;
        }
        double sum = c * (1 - v) * (1 - u), weights = (1 - v) * (1 - u);
        int lo = c, hi = c;
        auto add = [&](int bin, int gate, double w) {
          const int code = codeAt(bin, gate);
          if (code <= 1) return;
          sum += code * w;
          weights += w;
          lo = std::min(lo, code);
          hi = std::max(hi, code);
        };
        if (v > 0) add(b2, g, v * (1 - u));
        if (u > 0) add(b, g2, (1 - v) * u);
        if (v > 0 && u > 0) add(b2, g2, v * u);
        int code = c;
        if (!(hi - lo > L) && weights > 0)
          code = int(std::clamp<long long>(roundHalfAway(sum / weights), 2, tableTop));
        row[j] = T[std::size_t(std::min(code, tableTop))];
      }
    }
  };
  inBands(height, std::size_t(width) * std::size_t(height), drawRows);

  if (declutter && !declutter->isOff() && declutter->despeckle)
    despeckleTexture(out, width, height);

  SweepRaster r;
  if (codes) {
    auto narrow =
        std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * std::size_t(height) * 2);
    auto* codesOut = reinterpret_cast<std::uint16_t*>(narrow->data());
    for (std::size_t p = 0, count = std::size_t(width) * std::size_t(height); p < count; ++p)
      codesOut[p] = std::uint16_t(out[p]);
    r.pixels = std::move(narrow);
    r.beam = BeamProfile::build(double(radar.siteHeight) + radar.feedhornHeight, sweep.elevation,
                                lookup.maxGround);
  } else {
    r.pixels = std::move(bytes);
  }
  r.width = width;
  r.height = height;
  r.north = box.north;
  r.south = box.south;
  r.west = box.west;
  r.east = box.east;
  r.moment = sweep.moment;
  r.elevation = sweep.elevation;
  r.site = sweep.site;
  r.filled = sweep.filled;
  r.newest = sweep.newest();
  r.holdsCodes = codes;
  r.scale = sweep.scale;
  r.offset = sweep.offset;
  r.bits = sweep.wordSize;
  r.lat = radar.latitude;
  r.lon = radar.longitude;
  return r;
}

namespace {

struct MergeInput {
  const std::uint16_t* codes;
  double lat, lon;
  const BeamProfile* beam;
};

}  // namespace

std::optional<SweepRaster> combineSweepRasters(const std::vector<SweepRaster>& rasters,
                                               RasterBytes& buffer, SweepCombine rule) {
  if (rasters.empty() || !rasters.front().holdsCodes) return std::nullopt;
  const SweepRaster& first = rasters.front();
  const MomentPalette* palette = MomentPalette::forMoment(first.moment);
  if (!palette) return std::nullopt;
  const int width = first.width, height = first.height;
  const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
  std::vector<MergeInput> kept;
  bool beams = true;
  for (const SweepRaster& r : rasters) {
    if (!r.holdsCodes || r.width != width || r.height != height || r.moment != first.moment ||
        r.scale != first.scale || r.offset != first.offset || r.bits != first.bits ||
        r.north != first.north || r.south != first.south || r.west != first.west ||
        r.east != first.east || !r.pixels || r.pixels->size() < count * 2)
      continue;
    kept.push_back({r.codes().data(), r.lat, r.lon, r.beam ? &*r.beam : nullptr});
    if (!r.beam || r.beam->density == 0 || r.beam->heights.size() < BeamProfile::kSamples ||
        r.beam->widths.size() < BeamProfile::kSamples)
      beams = false;
  }
  if (kept.empty() || count == 0) return std::nullopt;
  const std::vector<std::uint32_t> T = palette->lookup(first.bits, first.offset, first.scale);
  const std::size_t tableSize = T.size();
  auto color = [&](int code) -> std::uint32_t {
    return code >= 0 && std::size_t(code) < tableSize ? T[std::size_t(code)] : 0u;
  };

  if (!buffer || buffer->size() != count * 4)
    buffer = std::make_shared<std::vector<std::uint8_t>>(count * 4);
  std::uint32_t* out = wordsOf(*buffer);
  const std::size_t m = kept.size();

  if (m == 1) {
    const std::uint16_t* c = kept[0].codes;
    for (std::size_t p = 0; p < count; ++p) out[p] = color(c[p]);
  } else {
    const std::vector<double> rowLat = rowLatitudes(first.north, first.south, height);
    const double dLon = (first.east - first.west) / width;
    std::vector<double> dx(std::size_t(width) * m);
    for (std::size_t r = 0; r < m; ++r)
      for (int j = 0; j < width; ++j)
        dx[std::size_t(j) * m + r] = first.west + dLon * (j + 0.5) - kept[r].lon;
    // Rows are independent: large merges share them out like the rasteriser does.
    inBands(height, count * m, [&](int rowFrom, int rowTo) {
      std::vector<double> ck(m), dy(m);
      for (int i = rowFrom; i < rowTo; ++i) {
        const double phi = rowLat[std::size_t(i)];
        for (std::size_t r = 0; r < m; ++r) {
          ck[r] = std::cos((kept[r].lat + phi) / 2 * kDeg);
          dy[r] = phi - kept[r].lat;
        }
        const std::size_t rowAt = std::size_t(i) * std::size_t(width);
        for (int j = 0; j < width; ++j) {
          const std::size_t p = rowAt + std::size_t(j);
          const double* dxj = &dx[std::size_t(j) * m];
          if (rule == SweepCombine::nearest) {
            int best = -1;
            double bestD = 0;
            for (std::size_t r = 0; r < m; ++r) {
              const int code = kept[r].codes[p];
              if (code <= 1) continue;
              const double e = dxj[r] * ck[r];
              const double dist = dy[r] * dy[r] + e * e;
              if (best < 0 || dist < bestD) {
                best = code;
                bestD = dist;
              }
            }
            out[p] = best > 1 ? color(best) : 0u;
            continue;
          }
          if (!beams) {
            int best = -1;
            for (std::size_t r = 0; r < m; ++r) best = std::max(best, int(kept[r].codes[p]));
            out[p] = best > 1 ? color(best) : 0u;
            continue;
          }
          int low = -1, strong = -1;  // raster indices
          double lowH = 0, lowW = 0, strongH = 0, strongW = 0;
          int u = 0, v = 0;
          for (std::size_t r = 0; r < m; ++r) {
            const int code = kept[r].codes[p];
            if (code <= 1) continue;
            const double ny = dy[r] * kMetresPerDegree, ex = dxj[r] * ck[r] * kMetresPerDegree;
            const double d2 = ny * ny + ex * ex;
            const double at = d2 * kept[r].beam->density;
            const int s = at >= 0 && at < BeamProfile::kSamples ? int(at)
                          : at >= 0                             ? BeamProfile::kSamples - 1
                                                                : 0;
            const double H = kept[r].beam->heights[std::size_t(s)];
            const double W = kept[r].beam->widths[std::size_t(s)];
            if (low < 0 || H < lowH) {
              low = int(r), lowH = H, lowW = W, u = code;
            }
            if (strong < 0 || code > v) {
              strong = int(r), strongH = H, strongW = W, v = code;
            }
          }
          if (low < 0) {
            out[p] = 0;
            continue;
          }
          if (low == strong || u >= v) {
            out[p] = color(std::max(u, v));
            continue;
          }
          const double dh = strongH - lowH;
          const double wm = (lowW + strongW) / 2;
          int code;
          if (dh <= wm) {
            code = v;
          } else if (wm > 0) {
            const double s = (dh - wm) / wm;
            if (s < 1) {
              const double w = 1 - s * s * (3 - 2 * s);
              code = int(std::max<long long>(roundHalfAway(v * w + u * (1 - w)), 0));
            } else {
              code = u;
            }
          } else {
            code = u;
          }
          out[p] = color(code);
        }
      }
    });
  }

  SweepRaster r;
  r.pixels = buffer;
  r.width = width;
  r.height = height;
  r.north = first.north;
  r.south = first.south;
  r.west = first.west;
  r.east = first.east;
  r.moment = first.moment;
  r.elevation = first.elevation;
  r.site = first.site;
  r.filled = first.filled;
  r.newest = first.newest;
  r.holdsCodes = false;
  r.scale = 0;
  r.offset = 0;
  r.bits = 8;
  return r;
}
