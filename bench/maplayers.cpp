// The radar map's data layers, each painted by the real map painter over a cached 1280 × 860
// map: static layers after a pan of 3 px (their band shifted, the new strip drawn), animated
// ones on every frame, 34 ms apart (so the wind steps on each). The layers' own caches are
// warm after the untimed frames; the cold first frame is the counter cold_ms. Feeds are
// filled from made-up answers on loopback.
//   bench_maplayers [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/prefs.h"
#include "data/api.h"
#include "fixture_server.h"
#include "mapkit/image_overlay_layer.h"
#include "mapkit/map_painter.h"
#include "screens/radar_map/layers/lightning_layer.h"
#include "screens/radar_map/layers/outlook_layer.h"
#include "screens/radar_map/layers/places_layer.h"
#include "screens/radar_map/layers/report_layers.h"
#include "screens/radar_map/layers/station_layer.h"
#include "screens/radar_map/layers/storm_layers.h"
#include "screens/radar_map/layers/wind_barb_layer.h"
#include "screens/radar_map/layers/wind_layer.h"
#include "state/lsr_feed.h"
#include "state/spotter_feeds.h"
#include "state/station_feed.h"
#include "state/storm_feed.h"
#include "theme/palette.h"
#include "theme/theme.h"
#include "widget_bench_main.h"

namespace {

using json = nlohmann::json;
const QSizeF kSize(1280, 860);
// The made-up data is spread around this point and stays inside Feeds::box().
const LatLng kCentre{41.3, -95.0};

// The map under the layers: one cached picture in the bottom band.
mapkit::LayerPtr basemap() {
  QImage image(512, 512, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(image.rect(), QColor(0x1b, 0x20, 0x26));
  p.setPen(QColor(0x3a, 0x44, 0x50));
  for (int i = 0; i < 512; i += 16) {
    p.drawLine(i, 0, i, 512);
    p.drawLine(0, i, 512, i);
  }
  // The painter has to finish before the image is handed on: copying a QImage that is still being
  // painted on makes a deep copy.
  p.end();
  auto layer = std::make_shared<mapkit::ImageOverlayLayer>(image, mapkit::GeoBox{-100, 38, -90, 45},
                                                           QStringLiteral("basemap"));
  layer->setBand(mapkit::Band::Below);
  return layer;
}

// Paints `layers` over the map: one cold frame (reported), one warm, then timed frames.
void run(benchmark::State& state, std::vector<mapkit::LayerPtr> layers, double zoom = 8,
         std::function<void(qint64)> tick = {}, bool pan = true) {
  // The comma expression applies the theme while the static is initialised, so it happens once, on
  // the first call, and before anything is painted.
  static const bool themed = (ovApplyTheme(ovTheme(OvPalette::dark)), true);
  (void)themed;
  // A new painter for each call starts without bands cached by an earlier benchmark, so the first
  // paint below is a cold one.
  mapkit::MapPainter painter;
  mapkit::Camera camera(kCentre, zoom, kSize);
  painter.setCamera(camera);
  // The map goes in front of the layers under test, so callers pass only their own.
  layers.insert(layers.begin(), basemap());
  painter.setLayers(std::move(layers));
  QImage frame(kSize.toSize(), QImage::Format_ARGB32_Premultiplied);
  QElapsedTimer cold;
  cold.start();
  painter.paint(frame);
  state.counters["cold_ms"] = double(cold.nsecsElapsed()) / 1e6;
  // Every frame is 34 ms after the last, so animated layers step on each one.
  qint64 now = 0;
  int i = 0;
  // One frame: move the camera, tell the benchmark the time, tick the painter, paint. The offsets
  // are taken from the unchanged starting camera, so the view swings between 3 px to one side and
  // 3 px to the other without drifting; from the second frame on, each move is therefore 6 px.
  const auto next = [&] {
    if (pan)
      painter.setCamera(
          mapkit::Camera(camera.centrePannedBy({(i++ % 2) ? -3.0 : 3.0, 0}), zoom, kSize));
    now += 34;
    // Comes before the paint, so a layer that keeps its own time, such as BenchBolts, is drawn for
    // this frame and not for the one before.
    if (tick) tick(now);
    painter.tick(now);
    painter.paint(frame);
  };
  // Untimed frames until the wind's trails have their full length.
  for (int warm = 0; warm < WindParticles::kTrailLength + 2; ++warm) next();
  for (auto _ : state) next();
}

// A feed world: answers on loopback and a client over them.
struct Feeds {
  // The server listens before its address is read for the client. The preferences are installed as
  // the global instance first, so only one Feeds should exist at a time.
  Feeds() {
    OvPrefs::setInstance(&prefs);
    server.listen();
    api = std::make_unique<OvApi>(server.baseUrl());
  }
  // Clears the global pointer while `prefs` still exists, since members are destroyed after this
  // body has run.
  ~Feeds() { OvPrefs::setInstance(nullptr); }
  // Sets one fixed answer for the path, whatever area is asked for. Call it before the feed's
  // load().
  void serve(const QString& path, const json& body) {
    server.setResponse(path, FixtureResponse::json(QByteArray::fromStdString(body.dump())));
  }
  static LatLngBounds box() { return LatLngBounds{-100, 38, -90, 45}; }
  // Members are destroyed in reverse order: the client goes first, then the server it talks to,
  // then the preferences.
  OvMemoryPrefs prefs;
  FixtureServer server;
  std::unique_ptr<OvApi> api;
};

// Maps an index to a repeatable value from 0 to 1 without a random generator. Index 0 gives 0.5,
// so `latitude - 2 + 4 * wave(0, a)` is the centre itself. Callers use different factors for
// latitude and longitude, or the points would lie on one straight line.
double wave(int i, double a) { return std::sin(i * a) * 0.5 + 0.5; }

// ---- lightning ----

std::vector<OvFlash> flashes(int count, OvInstant now) {
  std::vector<OvFlash> out;
  for (int i = 0; i < count; ++i) {
    OvFlash f;
    f.position =
        LatLng{kCentre.latitude - 2 + 4 * wave(i, 0.37), kCentre.longitude - 3 + 6 * wave(i, 0.71)};
    // Ages run from 0 to 599 s and then repeat, so every flash starts inside the 600 s window that
    // BenchBolts draws, even with 4,000 of them.
    f.time = now - std::chrono::seconds(i % 600);
    // A few still popping, the rest settled.
    f.receivedAt = now - std::chrono::milliseconds(i % 40 == 0 ? (i * 37) % 900 : 5000);
    // Every third flash is left without an energy, so both cases are drawn; the others range from
    // 1e-15 to 1e-12 J.
    if (i % 3) f.energyJ = std::pow(10.0, -15 + 3 * wave(i, 0.13));
    f.key = QString::number(i);
    out.push_back(f);
  }
  return out;
}

// The lightning layer's painting over a list of flashes (the feed's, here without a broker),
// at the frame's time: every flash fades a little from one frame to the next.
class BenchBolts : public mapkit::Layer {
 public:
  BenchBolts(std::vector<OvFlash> f, OvInstant start)
      : mapkit::Layer(QStringLiteral("lightning")), _f(std::move(f)), _start(start), _now(start) {}
  bool isAnimated() const override { return true; }
  // The marks are worked out again from the whole list on each paint, because they depend on the
  // current time. The figure therefore covers both boltMarks() and the drawing.
  void paint(QPainter& p, const mapkit::Camera& camera) override {
    _painter.paint(p, boltMarks(_f, std::chrono::seconds(600), camera, _now));
  }
  // Takes milliseconds since the start, not since the last frame. run() passes a growing total
  // through its tick callback.
  void at(qint64 ms) { _now = _start + std::chrono::milliseconds(ms); }

 private:
  std::vector<OvFlash> _f;
  // `_start` stays fixed while `_now` is recomputed from it by at().
  OvInstant _start, _now;
  _BoltPainter _painter;
};

void BM_Lightning(benchmark::State& state) {
  // A fixed instant in place of the clock, so the flashes have the same ages in each run.
  const OvInstant start(std::chrono::seconds(1714564800));
  auto layer = std::make_shared<BenchBolts>(flashes(int(state.range(0)), start), start);
  // The camera stays still here: the bolts are repainted on every frame anyway, and a pan would
  // add the shifting of the map to the figure.
  run(
      state, {layer}, 7, [&](qint64 ms) { layer->at(ms); }, false);
}
BENCHMARK(BM_Lightning)->Arg(600)->Arg(4000)->Unit(benchmark::kMillisecond);

// ---- storms ----

json stormScan() {
  json features = json::array();
  // Takes pairs as latitude, longitude and writes them as longitude, latitude, the order GeoJSON
  // uses. The rings and points written by hand below must keep to that order themselves.
  const auto line = [](std::vector<std::pair<double, double>> pts) {
    json c = json::array();
    for (auto [lat, lon] : pts) c.push_back({lon, lat});
    return c;
  };
  for (int i = 0; i < 150; ++i) {
    // A grid of 15 rows, 0.25° apart, by 10 columns, 0.6° apart. Storm 149 is in row 14 and column
    // 9, at 43.0, -92.6.
    const double lat = 39.5 + (i % 15) * 0.25, lon = -98 + (i / 15) * 0.6;
    json ring = json::array();
    // Seventeen points for sixteen corners: `a % 16` turns the last into the first, so the ring
    // closes on exactly the same numbers, with no rounding difference.
    for (int a = 0; a <= 16; ++a)
      ring.push_back(
          {lon + 0.1 * std::cos((a % 16) * M_PI / 8), lat + 0.07 * std::sin((a % 16) * M_PI / 8)});
    // Shared by the storm's cell, cone, track and forecast, which differ in `kind` and shape but
    // carry the same id, position and probabilities.
    const json props = {{"storm_id", i},
                        {"lat", lat},
                        {"lon", lon},
                        {"prob_tor", (i * 7) % 80},
                        {"prob_severe", (i * 13) % 100}};
    json cell = props;
    cell["kind"] = "cell";
    features.push_back({{"type", "Feature"},
                        {"geometry", {{"type", "Polygon"}, {"coordinates", {ring}}}},
                        {"properties", cell}});
    // A triangle with its tip on the storm's position; the tip is repeated to close the ring.
    json cone = props;
    cone["kind"] = "cone";
    features.push_back(
        {{"type", "Feature"},
         {"geometry",
          {{"type", "Polygon"},
           {"coordinates",
            {line({{lat, lon}, {lat + 0.2, lon + 0.35}, {lat + 0.3, lon + 0.25}, {lat, lon}})}}}},
         {"properties", cone}});
    // The past track ends at the storm's position, where the forecast track below begins.
    json track = props;
    track["kind"] = "track";
    features.push_back(
        {{"type", "Feature"},
         {"geometry",
          {{"type", "LineString"},
           {"coordinates", line({{lat - 0.2, lon - 0.3}, {lat - 0.1, lon - 0.15}, {lat, lon}})}}},
         {"properties", track}});
    json fc = props;
    fc["kind"] = "forecast-track";
    // The 15-minute tick is halfway along the forecast line and the 30-minute tick is at its end.
    fc["ticks"] = {{{"lat", lat + 0.1}, {"lon", lon + 0.15}, {"minutes", 15}},
                   {{"lat", lat + 0.2}, {"lon", lon + 0.3}, {"minutes", 30}}};
    features.push_back(
        {{"type", "Feature"},
         {"geometry",
          {{"type", "LineString"}, {"coordinates", line({{lat, lon}, {lat + 0.2, lon + 0.3}})}}},
         {"properties", fc}});
    // Storms 0, 7, … 133 get a couplet. The second condition stops at 20 of them; without it
    // storms 140 and 147 would add two more. Those with an even index, ten in all, are alerted.
    if (i % 7 == 0 && i / 7 < 20) {
      json cp = {{"kind", "couplet"}, {"alerted", i % 2 == 0}};
      features.push_back({{"type", "Feature"},
                          {"geometry", {{"type", "Point"}, {"coordinates", {lon + 0.01, lat}}}},
                          {"properties", cp}});
    }
  }
  return {{"type", "FeatureCollection"}, {"features", features}};
}

void BM_Storms(benchmark::State& state) {
  Feeds world;
  world.serve(QStringLiteral("/storms/active/geojson"), stormScan());
  StormFeed feed(world.api.get());
  feed.setEnabled(true);
  // Loading comes before run(), so the request and the parsing are not part of the frame times.
  ovBenchRun(feed.load(Feeds::box()));
  // stormScan() writes 150 cells, the number to compare this counter with.
  state.counters["cells"] = double(feed.scan().cells.size());
  // The temporary StormLayers lives until run() returns, as it is part of the same full
  // expression, and the feed outlives both.
  run(state, StormLayers(feed, 7).layers(), 6.5);
}
BENCHMARK(BM_Storms)->Unit(benchmark::kMillisecond);

// ---- stations and barbs ----

json stations(int count) {
  // Temperatures run from -10 to 35 and wind speeds from 0 to 40, in the units named at the end of
  // the answer. Directions step by 37°, which reaches every whole degree before repeating. Each
  // fifth station has the other source.
  json list = json::array();
  for (int i = 0; i < count; ++i)
    list.push_back({{"station_id", "metar:K" + std::to_string(i)},
                    {"lat", kCentre.latitude - 3 + 6 * wave(i, 0.311)},
                    {"lon", kCentre.longitude - 5 + 10 * wave(i, 0.173)},
                    {"temperature", -10 + 45 * wave(i, 0.05)},
                    {"wind_speed", 40 * wave(i, 0.7)},
                    {"wind_direction", (i * 37) % 360},
                    {"age_seconds", 600},
                    {"source", i % 5 ? "metar" : "madis"}});
  return {{"stations", list},
          {"units",
           {{"fields", {{"temperature", {{"unit", "C"}}}, {"wind_speed", {{"unit", "km/h"}}}}}}}};
}

void BM_Stations(benchmark::State& state) {
  Feeds world;
  world.serve(QStringLiteral("/stations"), stations(2000));
  StationFeed feed(world.api.get(), false);
  feed.setEnabled(true);
  ovBenchRun(feed.load(Feeds::box(), 9));
  auto layer =
      std::make_shared<StationLayer>(feed, nullptr, std::nullopt, QStringLiteral("stations"));
  run(state, {layer}, 7);
  state.counters["stations"] = double(feed.stations().size());
  // Read after run(), when the layer has been painted at the camera's zoom and has its groups.
  state.counters["bubbles"] = double(layer->groups().size());
}
BENCHMARK(BM_Stations)->Unit(benchmark::kMillisecond);

void BM_BarbsFromStations(benchmark::State& state) {
  Feeds world;
  world.serve(QStringLiteral("/stations"), stations(2000));
  StationFeed feed(world.api.get(), false);
  feed.setEnabled(true);
  ovBenchRun(feed.load(Feeds::box(), 9));
  // The points are taken from the stations once, outside the timing. The counter gives how many
  // are offered to the layer, not how many barbs it draws.
  auto points = stationBarbPoints(feed.stations(), feed.windSpeedUnit());
  state.counters["candidates"] = double(points.size());
  run(state, {std::make_shared<WindBarbLayer>(points)}, 7);
}
BENCHMARK(BM_BarbsFromStations)->Unit(benchmark::kMillisecond);

// Reads the grid from the source tree, whose path is compiled in, so the benchmark needs that tree
// when it runs. The result is null when the text does not parse, and callers have to check for it.
WindGridPtr windGrid() {
  QFile file(QStringLiteral(ORVANTA_SOURCE_DIR "/tests/fixtures/obsfield/wind.json"));
  file.open(QIODevice::ReadOnly);
  auto grid = parseWindGrid(file.readAll());
  return grid ? std::make_shared<const WindGrid>(std::move(*grid)) : nullptr;
}

void BM_BarbsFromGrid(benchmark::State& state) {
  const WindGridPtr grid = windGrid();
  // Leaves before the layer is built, so a missing grid is reported as an error and not timed as
  // an empty map.
  if (!grid) return state.SkipWithError("no wind grid");
  run(state, {std::make_shared<WindBarbLayer>(grid)}, 7);
}
BENCHMARK(BM_BarbsFromGrid)->Unit(benchmark::kMillisecond);

// ---- wind flow ----

void BM_WindFlow(benchmark::State& state) {
  const WindGridPtr grid = windGrid();
  if (!grid) return state.SkipWithError("no wind grid");
  auto layer = std::make_shared<WindLayer>(grid, nullptr, QStringLiteral("wind/flow"), 1);
  // No tick callback is needed, as the layer gets its time from the painter's own tick(). The
  // camera is held still, so the figure is for the flow alone.
  run(state, {layer}, 5, {}, false);
  state.counters["particles"] = layer->particles().count();
  // Read after run(), so the untimed frames have gone by as well as the timed ones.
  state.counters["steps"] = layer->steps();
}
BENCHMARK(BM_WindFlow)->Unit(benchmark::kMillisecond);

// ---- outlook ----

void BM_Outlook(benchmark::State& state) {
  QFile file(QStringLiteral(ORVANTA_SOURCE_DIR
                            "/tools/fixture-backend/data/outlooks/day1-categorical/geojson.json"));
  file.open(QIODevice::ReadOnly);
  // With exceptions turned off, bad JSON gives a discarded value that is not an object. The list
  // then stays empty and the benchmark is skipped below.
  const json answer = json::parse(file.readAll().toStdString(), nullptr, false);
  std::vector<OvOutlookArea> areas;
  if (answer.is_object() && answer.contains("features"))
    for (const json& f : answer["features"]) areas.push_back(OvOutlookArea::fromFeature(f));
  if (areas.empty()) return state.SkipWithError("no outlook");
  // Makes sure that at least one area is marked significant, whatever the file says. It has to
  // follow the check above, since back() needs a list that is not empty.
  areas.back().significant = true;
  state.counters["areas"] = double(areas.size());
  run(state, {std::make_shared<OutlookLayer>(areas)}, 4.5);
}
BENCHMARK(BM_Outlook)->Unit(benchmark::kMillisecond);

// ---- reports and spotters ----

void BM_Reports(benchmark::State& state) {
  Feeds world;
  json lsr = json::array(), reports = json::array(), positions = json::array();
  for (int i = 0; i < 250; ++i)
    lsr.push_back({{"id", i + 1},
                   {"valid_at", "2024-05-01T11:00:00Z"},
                   {"event", "HAIL"},
                   {"category", i % 3 ? "hail" : "wind"},
                   {"office", "DMX"},
                   {"lat", kCentre.latitude - 2 + 4 * wave(i, 0.41)},
                   {"lon", kCentre.longitude - 3 + 6 * wave(i, 0.23)}});
  for (int i = 0; i < 300; ++i) {
    const double lat = kCentre.latitude - 2 + 4 * wave(i, 0.19),
                 lon = kCentre.longitude - 3 + 6 * wave(i, 0.57);
    // The spotter is placed 0.05° north and 0.05° west of the event, so the two positions of a
    // report never coincide.
    reports.push_back({{"ref", "R" + std::to_string(i)},
                       {"event_type", i % 2 ? "hail" : "tornado"},
                       {"occurred_at", "2024-05-01T11:00:00Z"},
                       {"event_lat", lat},
                       {"event_lon", lon},
                       {"spotter_lat", lat + 0.05},
                       {"spotter_lon", lon - 0.05},
                       {"distance_km", 6.5},
                       {"reporter_trust", (i * 7) % 100},
                       {"plausibility", (i * 11) % 100}});
  }
  for (int i = 0; i < 500; ++i)
    positions.push_back({{"lat", kCentre.latitude - 2 + 4 * wave(i, 0.29)},
                         {"lon", kCentre.longitude - 3 + 6 * wave(i, 0.83)},
                         {"last_seen", "2024-05-01T11:50:00Z"},
                         {"handle", "spotter" + std::to_string(i)}});
  world.serve(QStringLiteral("/lsr/reports"), lsr);
  world.serve(QStringLiteral("/spotter/reports"), reports);
  world.serve(QStringLiteral("/spotter/positions"), positions);
  // The feeds are declared after `world`, so they are destroyed before the client they point to.
  LsrFeed lsrFeed(world.api.get());
  SpotterReportFeed reportFeed(world.api.get());
  SpotterPositionFeed positionFeed(world.api.get());
  lsrFeed.setEnabled(true);
  reportFeed.setEnabled(true);
  positionFeed.setEnabled(true);
  ovBenchRun(lsrFeed.load(Feeds::box()));
  ovBenchRun(reportFeed.load(Feeds::box()));
  ovBenchRun(positionFeed.load(Feeds::box()));
  std::vector<mapkit::LayerPtr> layers{
      std::make_shared<SpotterPositionLayer>(positionFeed, nullptr, std::nullopt, nullptr)};
  for (auto& l : SpotterReportLayers(reportFeed, nullptr, std::nullopt).layers())
    layers.push_back(l);
  layers.push_back(LsrLayers(lsrFeed, nullptr, std::nullopt).markers());
  // The three answers hold 250, 300 and 500 entries, 1,050 together; the counter tells how many of
  // them the feeds give out for drawing.
  state.counters["marks"] =
      double(lsrFeed.drawn().size() + reportFeed.drawn().size() + positionFeed.drawn().size());
  run(state, layers, 7);
}
BENCHMARK(BM_Reports)->Unit(benchmark::kMillisecond);

void BM_Places(benchmark::State& state) {
  std::vector<SavedLocation> places;
  // Ids start at 1 and each place has its own name, so no two labels are the same.
  for (int i = 0; i < 50; ++i) {
    SavedLocation p;
    p.id = i + 1;
    p.name = QStringLiteral("Place number %1").arg(i + 1);
    p.position =
        LatLng{kCentre.latitude - 2 + 4 * wave(i, 0.37), kCentre.longitude - 3 + 6 * wave(i, 0.61)};
    places.push_back(p);
  }
  run(state, {std::make_shared<PlacesLayer>(places)}, 7);
}
BENCHMARK(BM_Places)->Unit(benchmark::kMillisecond);

// One animated frame with both animations at their caps.
void BM_AnimatedFrame(benchmark::State& state) {
  const WindGridPtr grid = windGrid();
  if (!grid) return state.SkipWithError("no wind grid");
  auto wind = std::make_shared<WindLayer>(grid, nullptr, QStringLiteral("wind/flow"), 1);
  const OvInstant start(std::chrono::seconds(1714564800));
  auto bolts = std::make_shared<BenchBolts>(flashes(600, start), start);
  // The two layers get their time by different ways: the wind from the painter's tick, the bolts
  // from this callback. Both see the same 34 ms steps.
  run(
      state, {wind, bolts}, 5, [&](qint64 ms) { bolts->at(ms); }, false);
}
BENCHMARK(BM_AnimatedFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
