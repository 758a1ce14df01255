/*
 * Turns TopoJSON atlases and a list of cities into Mapbox vector tiles on request. A source is
 * parsed when a tile first needs it, projected to unit Web Mercator and kept in an Atlas that
 * servers with the same paths share. For one tile, makeTile has a TileFrame scale, clip and round
 * those shapes to whole tile units, and addLayer packs them as protobuf. attachBasemapTiles is the
 * way in: it checks that the data is there, then registers a handler that caches finished tiles by
 * path.
 */
#include "basemap_tiles.h"

#include <malloc.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <protozero/pbf_writer.hpp>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "drawn_tiles.h"
#include "fixture_server.h"

namespace {

using json = nlohmann::json;

// Tile units along one side; addLayer also writes it into the layer, so coordinates and the
// declared extent stay in step.
constexpr int kExtent = 4096;
constexpr int kBuffer = 64;  // tile units drawn past each edge, so strokes meet across tiles
constexpr int kMaxZoom = 13;

// ---- geometry in unit Web Mercator: x east from 180° W, y south from the northern edge

struct Point {
  double x = 0;
  double y = 0;
};

// Starts inside out, so the first add sets all four sides and a box with no points overlaps
// nothing.
struct Box {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();

  void add(Point p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  // Boxes that merely touch count as overlapping. The shift moves this box east by whole worlds (1
  // is 360°) and leaves y alone.
  bool overlaps(const Box& o, double shift = 0) const {
    return x0 + shift <= o.x1 && o.x0 <= x1 + shift && y0 <= o.y1 && o.y0 <= y1;
  }
};

// The clamp keeps s away from 1 and -1, where the logarithm runs to infinity, and makes the world
// square: y is 0 at the northern limit and 1 at the southern. Longitudes past 180 are let through,
// so 190 gives x = 370 / 360 = 1.028; rings made continuous rely on that.
Point project(double lon, double lat) {
  lat = std::clamp(lat, -85.05112878, 85.05112878);
  const double s = std::sin(lat * M_PI / 180);
  return {(lon + 180) / 360, 0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI)};
}

// Kept points: a float is within a sixteenth of a pixel at zoom 13, at half the memory.
struct UnitPoint {
  float x = 0;
  float y = 0;
  UnitPoint() = default;
  UnitPoint(Point p) : x(float(p.x)), y(float(p.y)) {}
};

struct Ring {
  std::vector<UnitPoint> points;
  Box box;
  bool outer = true;
  // Made continuous across ±180° (it crossed there and back): drawn once on each side too.
  bool wraps = false;
};

struct Line {
  std::vector<UnitPoint> points;
  Box box;
};

struct Place {
  std::string kind;
  std::string name;
  UnitPoint at;
  int rank = 0;  // population rank; 0: none
  // Tiles below this zoom leave the place out.
  int minZoom = 0;
};

// ---- TopoJSON

struct LonLat {
  double lon = 0;
  double lat = 0;
};
using RawRing = std::vector<LonLat>;

// Geometries in objects name their arcs by index into arcs, which hold plain degrees once
// readTopology returns.
struct Topology {
  std::vector<std::vector<LonLat>> arcs;
  json objects;
};

// Throws when the file cannot be opened, is not valid JSON, or lacks objects; callers get no
// partial topology.
Topology readTopology(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(file.toStdString() + ": cannot read");
  const QByteArray bytes = f.readAll();
  // The arcs are most of a topology: their points go straight into plain vectors as they are
  // read rather than into the document, which would take ten times their size.
  std::vector<std::vector<LonLat>> arcs;
  bool inArcs = false;
  const json::parser_callback_t take = [&](int depth, json::parse_event_t event, json& parsed) {
    using E = json::parse_event_t;
    // Geometries have keys called "arcs" too, but deeper down; the depth test picks out the one at
    // the top level. The next top-level key switches the flag off again.
    if (event == E::key && depth == 1) inArcs = parsed == "arcs";
    if (!inArcs) return true;
    if (event == E::array_start && depth == 2) arcs.emplace_back();
    // The top-level arcs array opens at depth 1, an arc at depth 2 and a point at depth 3, so here
    // parsed is one complete point. Returning false drops it from the document once it is copied.
    if (event == E::array_end && depth == 3) {
      if (arcs.empty() || parsed.size() < 2) throw std::runtime_error("a point is not a pair");
      arcs.back().push_back({parsed[0].get<double>(), parsed[1].get<double>()});
      return false;
    }
    return !(event == E::array_end && depth == 2);  // an arc, its points already taken
  };
  json doc = json::parse(bytes.constBegin(), bytes.constEnd(), take);
  if (doc.contains("transform")) {
    // Quantised: each point a step from the one before, in units of the transform.
    const json& t = doc["transform"];
    const double sx = t.at("scale").at(0), sy = t.at("scale").at(1);
    const double tx = t.at("translate").at(0), ty = t.at("translate").at(1);
    for (auto& arc : arcs) {
      // The sums restart with each arc and stay in steps until scaled, so scaling errors do not
      // pile up. With scale 0.5 and offset -180, x steps of 10 and 3 become 10 and 13, then -175
      // and -173.5.
      double x = 0, y = 0;
      for (LonLat& p : arc) {
        x += p.lon;
        y += p.lat;
        p = {x * sx + tx, y * sy + ty};
      }
    }
  }
  return Topology{std::move(arcs), std::move(doc.at("objects"))};
}

// Joins arcs end to end into one ring. A negative index means the arc run backwards, with ~index
// as its position: -1 is arc 0 reversed, -3 is arc 2 reversed.
RawRing ringOf(const Topology& t, const json& indexes) {
  RawRing out;
  for (const json& i : indexes) {
    const int index = i.get<int>();
    // A copy, because other rings use the same arc and it may be reversed here. An index out of
    // range throws.
    std::vector<LonLat> arc = t.arcs.at(std::size_t(index < 0 ? ~index : index));
    if (index < 0) std::reverse(arc.begin(), arc.end());
    // An arc begins on the point where the one before ended, so that point is skipped: A B C and C
    // D A give A B C D A. The repeated first point at the end stays in.
    out.insert(out.end(), arc.begin() + (out.empty() ? 0 : 1), arc.end());
  }
  return out;
}

// Polygons, each its rings (the outer one first).
std::vector<std::vector<RawRing>> polygonsOf(const Topology& t, const json& geometry) {
  // Geometries of other types, or with no type, yield an empty list.
  std::vector<std::vector<RawRing>> out;
  const std::string type = geometry.value("type", "");
  auto polygon = [&](const json& rings) {
    std::vector<RawRing> p;
    for (const json& r : rings) p.push_back(ringOf(t, r));
    out.push_back(std::move(p));
  };
  if (type == "Polygon") polygon(geometry.at("arcs"));
  if (type == "MultiPolygon")
    for (const json& p : geometry.at("arcs")) polygon(p);
  return out;
}

// The arcs that two geometries share: the borders between them.
std::vector<int> sharedArcs(const json& geometries) {
  // Keyed by the arc's position whatever its direction: one state may use arc 5 as 5 and its
  // neighbour as -6, and ~-6 is 5, so the count is 2. An arc used once, such as a coast, is no
  // border. The map's order makes the result ascending, with no arc twice.
  std::map<int, int> uses;
  // Recursive because the nesting differs: a Polygon holds lists of indexes, a MultiPolygon lists
  // of those lists.
  std::function<void(const json&)> walk = [&](const json& x) {
    if (x.is_array()) {
      for (const json& e : x) walk(e);
    } else if (x.is_number_integer()) {
      const int i = x.get<int>();
      ++uses[i < 0 ? ~i : i];
    }
  };
  for (const json& g : geometries)
    if (g.contains("arcs")) walk(g["arcs"]);
  std::vector<int> out;
  for (const auto& [arc, count] : uses)
    if (count >= 2) out.push_back(arc);
  return out;
}

// Counts edges longer than half the world, such as 179 to -179, and includes the edge from the
// last point back to the first. A ring that already repeats its first point adds a zero step
// there, which does no harm.
int jumpsAcross(const RawRing& r) {
  int jumps = 0;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (std::abs(r[(i + 1) % r.size()].lon - r[i].lon) > 180) ++jumps;
  return jumps;
}

// The data cut land at ±180° by jumping from one side to the other; drawn as they stand, those
// jumps would be edges across the whole world. A ring that crosses there and back is made
// continuous (and drawn on each side); one that crosses once goes round a pole and is right as
// it stands.
RawRing continuous(const RawRing& r, bool* wraps) {
  // An even count brings the shift below back to zero by the end, so the ring still closes. A
  // count above zero also means the ring has a first point to start from.
  const int jumps = jumpsAcross(r);
  *wraps = jumps > 0 && jumps % 2 == 0;
  if (!*wraps) return r;
  RawRing out{r.front()};
  // Offset for the points after a jump. Longitudes 179, -179, -178, 179 step by -358, 1 and 357,
  // so the shift goes 360, 360, 0 and the result is 179, 181, 182, 179.
  double shift = 0;
  for (std::size_t i = 1; i < r.size(); ++i) {
    const double step = r[i].lon - r[i - 1].lon;
    if (step > 180) shift -= 360;
    if (step < -180) shift += 360;
    out.push_back({r[i].lon + shift, r[i].lat});
  }
  return out;
}

// Shoelace: positive for a ring that turns from the first axis towards the second.
template <class P, class X, class Y>
double signedArea(const std::vector<P>& ring, X x, Y y) {
  // The modulo closes the ring, and a repeated first point adds nothing. The unit square (0,0),
  // (1,0), (1,1), (0,1) sums to 2 and gives 1. In tiles, where y points down, positive means
  // clockwise on screen.
  double sum = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const P& a = ring[i];
    const P& b = ring[(i + 1) % ring.size()];
    sum += double(x(a)) * y(b) - double(x(b)) * y(a);
  }
  return sum / 2;
}

// In square degrees, with no allowance for degrees of longitude narrowing towards the poles.
double area(const RawRing& r) {
  return signedArea(
      r, [](const LonLat& p) { return p.lon; }, [](const LonLat& p) { return p.lat; });
}

std::vector<Ring> ringsOf(const Topology& t, const std::string& object) {
  std::vector<Ring> out;
  for (const json& g : t.objects.at(object).at("geometries"))
    for (const auto& polygon : polygonsOf(t, g))
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        Ring ring;
        // Taken from the ring's position in its polygon, not its winding; TileFrame::polygons
        // later winds the ring to match.
        ring.outer = i == 0;
        // Must come before projecting: the jumps are judged in degrees, and the box would
        // otherwise span the whole world.
        for (const LonLat& p : continuous(polygon[i], &ring.wraps)) {
          ring.points.push_back(project(p.lon, p.lat));
          ring.box.add(project(p.lon, p.lat));
        }
        // Fewer than three points enclose nothing.
        if (ring.points.size() >= 3) out.push_back(std::move(ring));
      }
  return out;
}

std::vector<Line> bordersOf(const Topology& t, const std::string& object) {
  std::vector<Line> out;
  // Each shared arc becomes a line of its own, so a border is drawn once rather than once for each
  // neighbour.
  for (int index : sharedArcs(t.objects.at(object).at("geometries"))) {
    Line line;
    for (const LonLat& p : t.arcs.at(std::size_t(index))) {
      line.points.push_back(project(p.lon, p.lat));
      line.box.add(project(p.lon, p.lat));
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Names at the centre of the box of each geometry's largest outer ring; with minArea, only
// where that ring is at least that large (square degrees).
std::vector<Place> labelsOf(const Topology& t, const std::string& object, const std::string& kind,
                            int minZoom, double minArea) {
  std::vector<Place> out;
  for (const json& g : t.objects.at(object).at("geometries")) {
    const std::string name =
        g.contains("properties") ? g["properties"].value("name", std::string()) : std::string();
    if (name.empty()) continue;
    RawRing best;
    // Below any real area, so that even a ring of zero area is taken as the first best.
    double bestArea = -1;
    for (const auto& polygon : polygonsOf(t, g)) {
      bool wraps = false;
      // Unrolled first: a country on both sides of 180° would otherwise get a box round the whole
      // world and a label near longitude 0.
      RawRing r = continuous(polygon.front(), &wraps);
      const double a = std::abs(area(r));
      if (a > bestArea) {
        best = std::move(r);
        bestArea = a;
      }
    }
    if (best.empty() || bestArea < minArea) continue;
    double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
    for (const LonLat& p : best) {
      west = std::min(west, p.lon);
      east = std::max(east, p.lon);
      south = std::min(south, p.lat);
      north = std::max(north, p.lat);
    }
    // Brings an unrolled centre back into -180 to 180: 181 gives 721, then 1 after the modulo,
    // then -179. Adding 540 rather than 180 keeps the value positive, since fmod keeps the sign of
    // its input.
    const double lon = std::fmod((west + east) / 2 + 540, 360) - 180;
    // These places have no population rank, so addPlaces leaves that property out.
    out.push_back({kind, name, project(lon, (south + north) / 2), 0, minZoom});
  }
  return out;
}

// Big parses leave the heap full of freed blocks: hand them back.
void giveBackFreedMemory() { malloc_trim(0); }

// ---- the sources, each read on first use

class Atlas {
 public:
  // Stores the paths without touching the disk, so a missing file shows up at the first call that
  // needs it.
  Atlas(QString folder, QString cities) : _folder(std::move(folder)), _cities(std::move(cities)) {}

  // A zoom loads just the detail it draws: zoom 3 reads the 110m file, zoom 4 the 50m one.
  const std::vector<Ring>& land(int z) {
    if (z <= 3) return once(_land110, [&] { return landOf("world-atlas/land-110m.json"); });
    if (z <= 6) return once(_land50, [&] { return landOf("world-atlas/land-50m.json"); });
    return once(_land10, [&] { return landOf("world-atlas/land-10m.json"); });
  }
  const std::vector<Line>& countryLines() { return countries().lines; }
  const std::vector<Line>& stateLines() { return states().lines; }
  const std::vector<Line>& countyLines() {
    return once(_counties,
                [&] { return bordersOf(topology("us-atlas/counties-10m.json"), "counties"); });
  }
  const std::vector<Place>& countryPlaces() { return countries().places; }
  const std::vector<Place>& statePlaces() { return states().places; }
  // A missing or mistyped field throws, and the whole list is then read again on the next call.
  const std::vector<Place>& cities() {
    return once(_cityPlaces, [&] {
      QFile f(_cities);
      if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(_cities.toStdString() + ": cannot read");
      const QByteArray bytes = f.readAll();
      std::vector<Place> out;
      for (const json& c : json::parse(bytes.constBegin(), bytes.constEnd()))
        out.push_back({"locality", c.at("name").get<std::string>(),
                       project(c.at("lon").get<double>(), c.at("lat").get<double>()),
                       c.at("population_rank").get<int>(), c.at("min_zoom").get<int>()});
      return out;
    });
  }

 private:
  // Lines and labels come from the same file, so they are kept together and it is parsed once for
  // both.
  struct Borders {
    std::vector<Line> lines;
    std::vector<Place> places;
  };
  // A once_flag can be neither copied nor moved, which makes Atlas fixed in place too; atlasFor
  // therefore holds it by pointer.
  template <class T>
  struct Lazy {
    std::once_flag flag;
    T value;
  };
  // Threads that arrive during a load wait for it. If make throws, the flag stays unset and the
  // next call tries again. Once set, the value is not written again, so the returned reference can
  // be read without a lock for as long as the Atlas lives.
  template <class T, class F>
  const T& once(Lazy<T>& part, F make) {
    std::call_once(part.flag, [&] {
      part.value = make();
      // Runs after make has returned, when the parsed topology it used is already freed.
      giveBackFreedMemory();
    });
    return part.value;
  }
  Topology topology(const char* name) const { return readTopology(QDir(_folder).filePath(name)); }
  std::vector<Ring> landOf(const char* name) const { return ringsOf(topology(name), "land"); }
  const Borders& countries() {
    return once(_countries, [&] {
      const Topology t = topology("world-atlas/countries-50m.json");
      // Countries are labelled from zoom 1 if their largest ring covers at least 20 square
      // degrees. States, below, are labelled from zoom 3 whatever their size.
      return Borders{bordersOf(t, "countries"), labelsOf(t, "countries", "country", 1, 20)};
    });
  }
  const Borders& states() {
    return once(_states, [&] {
      const Topology t = topology("us-atlas/states-10m.json");
      return Borders{bordersOf(t, "states"), labelsOf(t, "states", "region", 3, 0)};
    });
  }

  QString _folder;
  QString _cities;
  Lazy<std::vector<Ring>> _land110, _land50, _land10;
  Lazy<std::vector<Line>> _counties;
  Lazy<Borders> _countries, _states;
  Lazy<std::vector<Place>> _cityPlaces;
};

// One atlas per folder for the whole process: every server of a test binary shares it.
Atlas& atlasFor(const QString& folder, const QString& cities) {
  // Guards the map alone: the Atlas constructor reads nothing, so the slow loading happens later,
  // outside this lock. Entries are not removed, so the returned reference holds until the process
  // ends.
  static std::mutex mutex;
  static std::map<QString, std::unique_ptr<Atlas>> atlases;
  std::lock_guard lock(mutex);
  // The line break keeps the two paths apart in the key, so "/ab" with "c" differs from "/a" with
  // "bc".
  auto& a = atlases[folder + '\n' + cities];
  if (!a) a = std::make_unique<Atlas>(folder, cities);
  return *a;
}

// ---- one tile

struct TilePoint {
  // In tile units from the north-west corner; clipped shapes run from -64 to 4160, places from 0
  // to 4095.
  int x = 0;
  int y = 0;
  bool operator==(const TilePoint&) const = default;
};
using Part = std::vector<TilePoint>;
using Value = std::variant<std::string, int>;

struct Feature {
  int type = 0;  // 1 point, 2 line, 3 polygon
  // Several parts make one multi-part feature: all the land of a tile is a single feature.
  std::vector<Part> parts;
  std::vector<std::pair<std::string, Value>> properties;
};

// Sutherland–Hodgman against the square [lo, hi]².
std::vector<Point> clipRing(std::vector<Point> points, double lo, double hi) {
  // Cuts the ring along one side of the square, and the next pass works on what is left. Where the
  // ring leaves and comes back, the new edges follow the side of the square, which lies in the
  // buffer and so outside the visible tile.
  auto pass = [&](auto inside, auto cross) {
    std::vector<Point> out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point& cur = points[i];
      // For the first point this is the last one, so the closing edge is clipped as well.
      const Point& prev = points[(i + points.size() - 1) % points.size()];
      if (inside(cur)) {
        if (!inside(prev)) out.push_back(cross(prev, cur));
        out.push_back(cur);
      } else if (inside(prev)) {
        out.push_back(cross(prev, cur));
      }
    }
    // Replaced after the loop, because cur and prev refer into the old points.
    points = std::move(out);
  };
  // Called just for an edge with one end on either side of v, so b.x - a.x is not zero. From
  // (-100, 0) to (100, 50) with v = -64, y is 50 * 36 / 200 = 9.
  auto atX = [](double v) {
    return [v](Point a, Point b) { return Point{v, a.y + (b.y - a.y) * (v - a.x) / (b.x - a.x)}; };
  };
  auto atY = [](double v) {
    return [v](Point a, Point b) { return Point{a.x + (b.x - a.x) * (v - a.y) / (b.y - a.y), v}; };
  };
  pass([lo](Point p) { return p.x >= lo; }, atX(lo));
  if (!points.empty()) pass([hi](Point p) { return p.x <= hi; }, atX(hi));
  if (!points.empty()) pass([lo](Point p) { return p.y >= lo; }, atY(lo));
  if (!points.empty()) pass([hi](Point p) { return p.y <= hi; }, atY(hi));
  return points;
}

// Splits a line into its runs inside the square (Liang–Barsky per segment).
std::vector<std::vector<Point>> clipLine(const std::vector<Point>& points, double lo, double hi) {
  std::vector<std::vector<Point>> runs;
  std::vector<Point> run;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point a = points[i], b = points[i + 1];
    // The part of the segment inside the square, as fractions of its length; each side can only
    // narrow it.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    bool ok = true;
    // One entry for each side: negative where the segment heads in across it, positive where it
    // heads out, zero where it runs parallel. From x = -164 to 36 with lo = -64, the first pair is
    // -200 and -100, so t0 becomes 0.5 and the run starts at x = -64.
    const double ps[4] = {-dx, dx, -dy, dy};
    const double qs[4] = {a.x - lo, hi - a.x, a.y - lo, hi - a.y};
    for (int k = 0; k < 4 && ok; ++k) {
      if (ps[k] == 0) {
        ok = qs[k] >= 0;
      } else if (ps[k] < 0) {
        t0 = std::max(t0, qs[k] / ps[k]);
      } else {
        t1 = std::min(t1, qs[k] / ps[k]);
      }
    }
    if (!ok || t0 > t1) {
      if (!run.empty()) runs.push_back(std::move(run));
      // A moved-from vector has no promised content, so it is emptied before it is used again.
      run.clear();
      continue;
    }
    // Only a new run needs its entry point; otherwise the end of the previous segment is already
    // there.
    if (run.empty()) run.push_back({a.x + t0 * dx, a.y + t0 * dy});
    run.push_back({a.x + t1 * dx, a.y + t1 * dy});
    // The segment left the square before its end, so whatever comes back in later must start a new
    // run, not be joined to this one.
    if (t1 < 1) {
      runs.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

// Rounding can bring neighbours onto the same unit; repeats are dropped so that no step has zero
// length. For rings the closing point goes too, since the close command draws that last edge. A
// line that ends where it began keeps its end.
Part quantise(const std::vector<Point>& points, bool closed) {
  Part out;
  for (const Point& p : points) {
    const TilePoint q{int(std::lround(p.x)), int(std::lround(p.y))};
    if (out.empty() || !(out.back() == q)) out.push_back(q);
  }
  if (closed && out.size() > 1 && out.front() == out.back()) out.pop_back();
  return out;
}

double area(const Part& ring) {
  return signedArea(
      ring, [](const TilePoint& p) { return p.x; }, [](const TilePoint& p) { return p.y; });
}

class TileFrame {
 public:
  explicit TileFrame(const TileAddress& a) : _n(std::exp2(a.z)), _x(a.x), _y(a.y), _z(a.z) {
    const double b = double(kBuffer) / kExtent;
    // The tile's area in unit Mercator, grown by 64 / 4096 = 1/64 of a tile on each side to match
    // the clipping square. At the world's edge it reaches a little past 0 or 1.
    _box.add({(a.x - b) / _n, (a.y - b) / _n});
    _box.add({(a.x + 1 + b) / _n, (a.y + 1 + b) / _n});
  }
  int zoom() const { return _z; }
  // At zoom 1 in tile x = 1, a point at 0.75 gives (0.75 * 2 - 1) * 4096 = 2048, the middle of the
  // tile.
  Point toTile(UnitPoint p, double shift = 0) const {
    return {((p.x + shift) * _n - _x) * kExtent, (double(p.y) * _n - _y) * kExtent};
  }

  // Rings clipped into the tile, outer rings clockwise (y points down: positive area).
  std::vector<Part> polygons(const std::vector<Ring>& rings) const {
    std::vector<Part> parts;
    for (const Ring& ring : rings)
      for (int copy = ring.wraps ? -1 : 0; copy <= (ring.wraps ? 1 : 0); ++copy) {
        // An unrolled ring runs past the world's edge, and a copy one world over brings that part
        // in on the other side: x from 0.972 to 1.028 shifted by -1 covers -0.028 to 0.028.
        const double shift = copy;
        // Cheap test first: most of the cost is in transforming and clipping the points.
        if (!ring.box.overlaps(_box, shift)) continue;
        std::vector<Point> points;
        points.reserve(ring.points.size());
        for (const UnitPoint& p : ring.points) points.push_back(toTile(p, shift));
        Part q = quantise(clipRing(std::move(points), -kBuffer, kExtent + kBuffer), true);
        // Measured after rounding, because a thin or tiny ring may collapse only then.
        const double a = area(q);
        if (q.size() < 3 || std::abs(a) < 1) continue;
        // Vector tiles tell outer rings from holes by winding alone, so a ring wound the wrong way
        // would turn land into a hole.
        if ((a > 0) != ring.outer) std::reverse(q.begin(), q.end());
        parts.push_back(std::move(q));
      }
    return parts;
  }

  std::vector<Part> lines(const std::vector<Line>& lines) const {
    std::vector<Part> parts;
    for (const Line& line : lines) {
      if (!line.box.overlaps(_box)) continue;
      std::vector<Point> points;
      points.reserve(line.points.size());
      for (const UnitPoint& p : line.points) points.push_back(toTile(p));
      // A line may leave the tile and return, giving several parts.
      for (const auto& run : clipLine(points, -kBuffer, kExtent + kBuffer)) {
        Part q = quantise(run, false);
        // A run rounded to one point has no segment to draw.
        if (q.size() >= 2) parts.push_back(std::move(q));
      }
    }
    return parts;
  }

  void addPlaces(const std::vector<Place>& places, std::vector<Feature>& out) const {
    for (const Place& place : places) {
      if (place.minZoom > _z) continue;
      const Point p = toTile(place.at);
      // No buffer here: the half-open range gives a point to one tile, so a label on an edge does
      // not appear twice. It also keeps the truncation below within 0 to 4095, where rounding
      // could reach 4096.
      if (!(p.x >= 0 && p.x < kExtent && p.y >= 0 && p.y < kExtent)) continue;
      Feature f{1, {{{int(p.x), int(p.y)}}}, {{"kind", place.kind}, {"name", place.name}}};
      f.properties.push_back({"min_zoom", place.minZoom});
      if (place.rank) f.properties.push_back({"population_rank", place.rank});
      out.push_back(std::move(f));
    }
  }

 private:
  double _n;
  int _x, _y, _z;
  Box _box;
};

// The command sits in the low three bits and its repeat count above them: command(2, 3) is 2 + 24
// = 26.
std::uint32_t command(int id, std::size_t count) {
  return std::uint32_t(id & 7) | std::uint32_t(count << 3);
}
// Folds the sign into the lowest bit so that small steps stay short as varints: 0, -1, 1, -2
// become 0, 1, 2, 3.
std::uint32_t zigzag(int n) { return std::uint32_t((n << 1) ^ (n >> 31)); }

// Encodes parts as move (1), line (2) and close (7) commands with steps between points. The
// triangle (0,0), (10,0), (10,5) becomes 9 0 0, 18 20 0 0 10, 15. Each part needs at least one
// point, and lines and polygons at least two.
std::vector<std::uint32_t> geometryOf(const Feature& f) {
  std::vector<std::uint32_t> out;
  // The cursor carries on from part to part, as decoders expect; closing a ring does not move it.
  int cx = 0, cy = 0;
  for (const Part& part : f.parts) {
    out.insert(out.end(), {command(1, 1), zigzag(part[0].x - cx), zigzag(part[0].y - cy)});
    cx = part[0].x;
    cy = part[0].y;
    if (f.type == 1) continue;
    out.push_back(command(2, part.size() - 1));
    for (std::size_t i = 1; i < part.size(); ++i) {
      out.insert(out.end(), {zigzag(part[i].x - cx), zigzag(part[i].y - cy)});
      cx = part[i].x;
      cy = part[i].y;
    }
    if (f.type == 3) out.push_back(command(7, 1));
  }
  return out;
}

void addLayer(protozero::pbf_writer& tile, const std::string& name,
              const std::vector<Feature>& features) {
  // A layer without features is left out of the tile altogether.
  if (features.empty()) return;
  std::vector<std::string> keys;
  std::vector<Value> values;
  // Gives the item's position in the list, adding it on first use, so features share their keys
  // and values. The search is linear in the number of distinct items. The text "1" and the number
  // 1 stay separate, as the variant compares types too.
  auto indexOf = [](auto& list, const auto& item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) return std::uint32_t(it - list.begin());
    list.push_back(item);
    return std::uint32_t(list.size() - 1);
  };
  std::string body;
  protozero::pbf_writer layer(body);
  // Field numbers here and below are those of the Mapbox Vector Tile format; 15 holds its version,
  // 2.
  layer.add_uint32(15, 2);
  layer.add_string(1, name);
  for (const Feature& f : features) {
    // Pairs of key and value positions. For two countries with the same min_zoom, the first gets 0
    // 0 1 1 2 2 and the second 0 0 1 3 2 2: just the name is new.
    std::vector<std::uint32_t> tags;
    for (const auto& [key, value] : f.properties) {
      tags.push_back(indexOf(keys, key));
      tags.push_back(indexOf(values, value));
    }
    const std::vector<std::uint32_t> geometry = geometryOf(f);
    std::string feature;
    protozero::pbf_writer w(feature);
    w.add_packed_uint32(2, tags.begin(), tags.end());
    w.add_enum(3, f.type);
    w.add_packed_uint32(4, geometry.begin(), geometry.end());
    layer.add_message(2, feature);
  }
  // Written after the features, because the lists are complete only then.
  for (const std::string& key : keys) layer.add_string(3, key);
  // Numbers go out unsigned, so properties must not be negative.
  for (const Value& value : values) {
    std::string v;
    protozero::pbf_writer w(v);
    if (const auto* text = std::get_if<std::string>(&value))
      w.add_string(1, *text);
    else
      w.add_uint64(5, std::uint64_t(std::get<int>(value)));
    layer.add_message(4, v);
  }
  layer.add_uint32(5, kExtent);
  tile.add_message(3, body);
}

QByteArray makeTile(Atlas& atlas, const TileAddress& a) {
  const TileFrame frame(a);
  std::string bytes;
  protozero::pbf_writer tile(bytes);

  std::vector<Part> earth = frame.polygons(atlas.land(a.z));
  if (!earth.empty()) addLayer(tile, "earth", {{3, std::move(earth), {{"kind", "earth"}}}});

  std::vector<Feature> boundaries;
  // Puts all lines of one kind into a single feature, and adds none when the tile has no such
  // line.
  auto addLines = [&](const std::vector<Line>& lines, const char* kind, int detail) {
    std::vector<Part> parts = frame.lines(lines);
    if (!parts.empty())
      boundaries.push_back({2, std::move(parts), {{"kind", kind}, {"kind_detail", detail}}});
  };
  addLines(atlas.countryLines(), "country", 2);
  // The zoom is tested before the accessor is called, so low zooms do not load the county file at
  // all.
  if (a.z >= 3) addLines(atlas.stateLines(), "region", 4);
  if (a.z >= 7) addLines(atlas.countyLines(), "county", 6);
  addLayer(tile, "boundaries", boundaries);

  std::vector<Feature> places;
  // Places are gathered at all zooms and sifted by their own minZoom in addPlaces.
  frame.addPlaces(atlas.countryPlaces(), places);
  frame.addPlaces(atlas.statePlaces(), places);
  frame.addPlaces(atlas.cities(), places);
  addLayer(tile, "places", places);
  // With nothing to draw this is zero bytes, which is still a valid, empty tile.
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

bool attachBasemapTiles(FixtureServer& server, const QString& folder, QString* error) {
  const QDir dir(folder);
  // Checks one file from each package and the city list. Trouble with a file that is read later
  // becomes a 500 answer in cachedTile instead.
  for (const char* name : {"node_modules/world-atlas/land-10m.json",
                           "node_modules/us-atlas/counties-10m.json", "cities.json"}) {
    if (!QFileInfo::exists(dir.filePath(name))) {
      *error = dir.filePath(name) + " is missing (scripts/setup installs the atlas packages)";
      return false;
    }
  }
  Atlas& atlas =
      atlasFor(dir.absoluteFilePath("node_modules"), dir.absoluteFilePath("cities.json"));
  // 64 MiB of tile bodies for this server. It is shared so that copies of the handler use the same
  // cache and keep it alive.
  auto cache = std::make_shared<TileBodyCache>(64 << 20);
  // The atlas can be held by reference because atlasFor keeps it for the whole process. Another
  // method, prefix or a malformed address yields nullopt, which is no answer from this handler.
  server.addFallback([&atlas, cache](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    static const QString prefix = QStringLiteral("/orvanta-basemap/");
    if (r.method != "GET" || !r.path.startsWith(prefix)) return std::nullopt;
    const std::optional<TileAddress> a =
        TileAddress::parse(QStringView(r.path).mid(prefix.size()), u"mvt", kMaxZoom);
    if (!a) return std::nullopt;
    return cachedTile(*cache, r.path, "application/vnd.mapbox-vector-tile",
                      [&] { return makeTile(atlas, *a); });
  });
  return true;
}
