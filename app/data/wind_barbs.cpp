/*
 * Turns winds into the barb geometry of one paint and answers taps on it. Candidates come from
 * station reports or from the wind grid, as points with u and v in m/s. barbsInto projects them to
 * view pixels, drops those off screen, thins the rest by priority when asked and appends each
 * glyph to the batch. The list it returns is what barbAt searches, so a tap must be tested against
 * the list of the paint on screen. barbGlyphOf works out speed, parts and staff direction, and
 * addBarbGlyph turns them into floats.
 */
#include "data/wind_barbs.h"

#include <algorithm>
#include <numbers>
#include <unordered_map>

namespace {

constexpr double kKnotsPerMs = 1.943844;
constexpr double kHitRadiusSquared = 18.0 * 18.0;

// The cell of the thinning search.
long long cellKey(long long cx, long long cy) { return (cx << 32) ^ (cy & 0xFFFFFFFFLL); }

}  // namespace

void BarbBatch::clear() {
  for (auto* group : {&lines, &pennants, &calm})
    for (BarbFloats& buffer : *group) buffer.clear();
  count = 0;
}

BarbParts barbParts(double knots) {
  BarbParts parts;
  const long long a = std::llround(knots / 5) * 5;  // halves away from zero
  parts.knots = a;
  if (a == 0) {
    parts.calm = true;
    return parts;
  }
  const long long magnitude = a < 0 ? -a : a;
  parts.pennants = int(magnitude / 50);
  parts.fullBarbs = int((magnitude % 50) / 10);
  parts.halfBarbs = (magnitude % 50) % 10 == 5 ? 1 : 0;
  return parts;
}

BarbGlyph barbGlyphOf(double u, double v) {
  BarbGlyph g;
  g.speed = std::sqrt(u * u + v * v);
  g.band = windBandOf(g.speed);
  g.parts = barbParts(kKnotsPerMs * g.speed);
  // A calm keeps dx and dy at 0, which also avoids dividing by a zero speed. Otherwise the wind is
  // reversed, and v changes sign once more because screen y grows downwards: u = 10, v = 0 gives
  // (-1, 0), a staff pointing west.
  if (!g.parts.calm) {
    g.dx = -u / g.speed;
    g.dy = v / g.speed;
  }
  return g;
}

void addBarb(BarbBatch& batch, double x, double y, bool south, double u, double v) {
  // The count goes up here and not in addBarbGlyph, so glyphs added directly leave it alone.
  ++batch.count;
  addBarbGlyph(batch, barbGlyphOf(u, v), x, y, south);
}

void addBarbGlyph(BarbBatch& batch, const BarbGlyph& glyph, double x, double y, bool south) {
  const std::size_t band = std::size_t(glyph.band);
  const BarbParts& parts = glyph.parts;
  if (parts.calm) {
    BarbFloats& calm = batch.calm[band];
    calm.add(float(x));
    calm.add(float(y));
    calm.add(float(BarbStyle::calmRadius));
    return;
  }
  // Staff towards where the wind comes from; screen y grows south.
  const double dx = glyph.dx;
  const double dy = glyph.dy;
  // Feathers on the left of the staff's free end, mirrored south of the equator.
  const double px = south ? dy : -dy;
  const double py = south ? -dx : dx;
  auto placeX = [&](double t) { return x + t * dx; };
  auto placeY = [&](double t) { return y + t * dy; };
  BarbFloats& lines = batch.lines[band];
  BarbFloats& pennants = batch.pennants[band];
  auto line = [&](double x0, double y0, double x1, double y1) {
    lines.add(float(x0));
    lines.add(float(y0));
    lines.add(float(x1));
    lines.add(float(y1));
  };

  const double spacing = BarbStyle::featherSpacing;
  const double feather = BarbStyle::featherLength;
  line(x, y, placeX(BarbStyle::staffLength), placeY(BarbStyle::staffLength));
  // t is the distance from the foot at which the next feather attaches; it starts at the free end
  // and shrinks with each part, so pennants, full barbs and half barb must be drawn in this order.
  double t = BarbStyle::staffLength;
  for (int i = 0; i < parts.pennants; ++i) {
    // The base of the triangle lies on the staff from t to t - 5.12, and the tip leans slightly
    // outwards. The next part starts 6.4 lower, which leaves a gap between neighbouring pennants.
    const float corners[6] = {float(placeX(t)),
                              float(placeY(t)),
                              float(placeX(t + 0.84) + feather * px),
                              float(placeY(t + 0.84) + feather * py),
                              float(placeX(t - 1.6 * spacing)),
                              float(placeY(t - 1.6 * spacing))};
    for (float c : corners) pennants.add(c);
    t -= 2 * spacing;
  }
  // Extra room between the last pennant and the barbs: after one pennant t is 12.6, and the first
  // barb attaches at 11.64.
  if (parts.pennants > 0) t -= 0.3 * spacing;
  for (int i = 0; i < parts.fullBarbs; ++i) {
    line(placeX(t), placeY(t), placeX(t + 2.8) + feather * px, placeY(t + 2.8) + feather * py);
    t -= spacing;
  }
  if (parts.halfBarbs > 0) {
    // A lone half barb never sits at the staff's end.
    if (parts.pennants == 0 && parts.fullBarbs == 0) t -= spacing;
    line(placeX(t), placeY(t), placeX(t + 1.4) + feather / 2 * px,
         placeY(t + 1.4) + feather / 2 * py);
  }
}

std::optional<BarbPoint> stationBarbPoint(double lat, double lon, std::optional<double> speed,
                                          std::optional<double> direction,
                                          std::optional<long long> ageSeconds,
                                          const std::optional<QString>& source, const QString& unit,
                                          std::size_t index) {
  if (!speed) return std::nullopt;
  // A calm report without a direction stays; a wind without one cannot be drawn.
  if (!direction && *speed > 0) return std::nullopt;
  // Brought to m/s by dividing by the number of units in one m/s; a unit not listed here is taken
  // as m/s already.
  double ms = *speed;
  if (unit == QLatin1String("mph"))
    ms /= 2.236936;
  else if (unit == QLatin1String("km/h"))
    ms /= 3.6;
  else if (unit == QLatin1String("kt"))
    ms /= 1.943844;
  const double d = direction.value_or(0) * std::numbers::pi / 180;
  BarbPoint p;
  p.lat = lat;
  p.lon = lon;
  // The direction says where the wind comes from, hence the minus signs: 270 degrees has a sine of
  // -1, so u is +ms, blowing east.
  p.u = -ms * std::sin(d);
  p.v = -ms * std::cos(d);
  // A missing age counts as the oldest, a negative one as 0. The cap at 99999 keeps age below the
  // 100000 step between kinds, so source outranks age: a metar report without an age (99999) still
  // comes before a fresh ndbc one (100000).
  const long long age = ageSeconds ? std::clamp(*ageSeconds, 0LL, 99999LL) : 99999;
  const long long kind = source == QLatin1String("metar")  ? 0
                         : source == QLatin1String("ndbc") ? 1
                                                           : 2;
  p.priority = age + 100000 * kind;
  p.station = index;
  return p;
}

std::vector<BarbPoint> gridBarbPoints(const WindGrid& grid, const WindView& view) {
  std::vector<BarbPoint> out;
  const double step = BarbStyle::separation;
  // Pixels between two grid columns. With 1-degree columns at zoom 5 the world is 8192 pixels wide
  // and this is 22.8, so every second node is used below; at zoom 6 it is 45.5 and the grid is
  // sampled on a screen lattice instead.
  const double spacing = view.worldSize() * grid.dx() / 360;
  if (1.15 * spacing >= step) {
    // A lattice fixed to the world, so barbs stay put while the map pans.
    WindSample sample;
    for (double y = step * std::floor(view.originY / step); y < view.originY + view.height + step;
         y += step) {
      const double lat = view.latAt(y);
      for (double x = step * std::floor(view.originX / step); x < view.originX + view.width + step;
           x += step) {
        const double lon = view.lonAt(x);
        if (!grid.sampleInto(sample, lon, lat)) continue;
        out.push_back({lat, wrapLongitude(lon), sample.u, sample.v, 0, std::nullopt});
      }
    }
    return out;
  }
  if (!(spacing > 0)) return out;
  // Every J-th node, always multiples of J, so the chosen nodes do not jump while panning.
  const double jStep = std::ceil(step / spacing);
  // Bounds the stride before the cast to an integer; NaN fails the test too.
  if (!(jStep < 1e9)) return out;
  const long long J = std::max(1LL, (long long)jStep);
  // Turns two grid positions, in either order, into a loop range. The start goes down to a
  // multiple of J (7.4 with J = 3 gives 6) and the end is cut at the last node. The limits of 1e15
  // keep the casts within 64 bits.
  auto range = [J](double a, double b, long long last, long long& first, long long& end) {
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    if (std::isnan(lo) || std::isnan(hi)) return false;
    first = std::max(0LL, (long long)std::floor(std::floor(std::max(lo, -1e15)) / double(J)) * J);
    end = std::min(last, (long long)std::ceil(std::min(hi, 1e15)));
    return true;
  };
  long long firstCol = 0, lastCol = 0, firstRow = 0, lastRow = 0;
  if (!range(grid.colOf(view.lonAt(view.originX)),
             grid.colOf(view.lonAt(view.originX + view.width)), grid.nx() - 1, firstCol, lastCol) ||
      !range(grid.rowOf(view.latAt(view.originY)),
             grid.rowOf(view.latAt(view.originY + view.height)), grid.ny() - 1, firstRow,
             lastRow)) {
    return out;
  }
  const auto u = grid.u();
  const auto v = grid.v();
  for (long long row = firstRow; row <= lastRow; row += J) {
    for (long long col = firstCol; col <= lastCol; col += J) {
      const std::size_t at = std::size_t(row * grid.nx() + col);
      if (std::isnan(u[at]) || std::isnan(v[at])) continue;
      out.push_back({grid.la1() + double(row) * grid.dy(), grid.lo1() + double(col) * grid.dx(),
                     u[at], v[at], 0, std::nullopt});
    }
  }
  return out;
}

std::vector<PlacedBarb> barbsInto(BarbBatch& batch, const std::vector<BarbPoint>& candidates,
                                  const WindView& view, bool thin) {
  batch.clear();
  const double margin = BarbStyle::staffLength;
  std::vector<PlacedBarb> kept;
  kept.reserve(candidates.size());
  for (const BarbPoint& c : candidates) {
    const double x = view.worldXOf(c.lon) - view.originX;
    const double y = view.worldYOf(c.lat) - view.originY;
    // The margin is one staff length, since a barb with its foot just outside can still reach into
    // the view.
    if (x >= -margin && x <= view.width + margin && y >= -margin && y <= view.height + margin)
      kept.push_back({c, x, y});
  }
  if (thin) {
    // Lower priority values are placed first and so win the space. The sort is stable, so equal
    // candidates, such as all grid points, keep their order and the choice repeats from paint to
    // paint.
    std::stable_sort(kept.begin(), kept.end(), [](const PlacedBarb& a, const PlacedBarb& b) {
      return a.point.priority < b.point.priority;
    });
  }
  const double cell = BarbStyle::separation;
  const double minSquared = cell * cell;
  std::unordered_map<long long, std::vector<std::size_t>> cells;
  std::vector<PlacedBarb> placed;
  placed.reserve(kept.size());
  for (const PlacedBarb& candidate : kept) {
    if (thin) {
      // Cells are as wide as the separation, so a barb that is too close can only be in this cell
      // or its eight neighbours. floor matters because x can be as low as -19, which belongs to
      // cell -1 and not 0.
      const long long cx = (long long)std::floor(candidate.x / cell);
      const long long cy = (long long)std::floor(candidate.y / cell);
      bool crowded = false;
      for (long long gx = cx - 1; gx <= cx + 1 && !crowded; ++gx) {
        for (long long gy = cy - 1; gy <= cy + 1 && !crowded; ++gy) {
          const auto it = cells.find(cellKey(gx, gy));
          if (it == cells.end()) continue;
          for (std::size_t other : it->second) {
            const double ddx = placed[other].x - candidate.x;
            const double ddy = placed[other].y - candidate.y;
            if (ddx * ddx + ddy * ddy < minSquared) {
              crowded = true;
              break;
            }
          }
        }
      }
      if (crowded) continue;
      // Stores the index the candidate is about to get, so this must run before the push_back into
      // `placed`.
      cells[cellKey(cx, cy)].push_back(placed.size());
    }
    placed.push_back(candidate);
    addBarb(batch, candidate.x, candidate.y, candidate.point.lat < 0, candidate.point.u,
            candidate.point.v);
  }
  return placed;
}

std::optional<BarbPoint> barbAt(const std::vector<PlacedBarb>& placed, double x, double y) {
  const PlacedBarb* best = nullptr;
  // Starting from the squared radius makes it the limit as well: a barb exactly 18 pixels away is
  // not hit.
  double bestSquared = kHitRadiusSquared;
  for (const PlacedBarb& barb : placed) {
    const double s = std::sqrt(barb.point.u * barb.point.u + barb.point.v * barb.point.v);
    // 9.5 is half the staff length. With the base at x = 100 and a wind of u = 10, v = 0, the
    // second point is at 90.5. A zero wind has no direction, so both points are the base.
    const double mx = s > 0 ? barb.x - barb.point.u / s * 9.5 : barb.x;
    const double my = s > 0 ? barb.y + barb.point.v / s * 9.5 : barb.y;
    for (const auto& [px, py] : {std::pair{barb.x, barb.y}, std::pair{mx, my}}) {
      const double d = (px - x) * (px - x) + (py - y) * (py - y);
      // Strictly nearer only: on a tie the earlier barb, and its base, win.
      if (d < bestSquared) {
        bestSquared = d;
        best = &barb;
      }
    }
  }
  if (!best) return std::nullopt;
  return best->point;
}
