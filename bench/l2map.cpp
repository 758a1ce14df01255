// Level II on the map, the UI thread's share: one composite result (two 1 Mpx code rasters
// combined into the reused buffer and uploaded as the mosaic's texture), and one paint of the
// radar sites layer with 200 marks at zoom 8.
#include <QImage>
#include <QPainter>
#include <cmath>

#include "data/level2/sweep_raster.h"
#include "mapkit/camera.h"
#include "screens/radar_map/layers/radar_site_layer.h"
#include "state/radar_console.h"
#include "state/sweep_texture_holder.h"
#include "widget_bench_main.h"

namespace {

// A 1024 × 1024 reflectivity code raster over northern Illinois with a ring of echoes.
SweepRaster codeRaster(const char* site, double lat, double lon) {
  SweepRaster r;
  r.width = r.height = 1024;
  r.north = 43.0;
  r.south = 40.5;
  r.west = -89.5;
  r.east = -86.5;
  r.moment = "REF";
  r.site = site;
  r.holdsCodes = true;
  r.scale = 2;
  r.offset = 66;
  r.lat = lat;
  r.lon = lon;
  r.pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(r.width) * r.height * 2);
  auto* codes = reinterpret_cast<std::uint16_t*>(r.pixels->data());
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const double d = std::hypot(x - 512.0, y - 512.0);
      codes[y * r.width + x] = d < 480 ? std::uint16_t(2 + int(d) % 140) : 0;
    }
  return r;
}

void BM_CompositeResult(benchmark::State& state) {
  const std::vector<SweepRaster> rasters{codeRaster("TORD", 41.8, -87.9),
                                         codeRaster("KLOT", 41.6, -88.1)};
  RasterBytes buffer;
  SweepTextureHolder mosaic;
  for (auto _ : state) {
    std::optional<SweepRaster> combined =
        combineSweepRasters(rasters, buffer, SweepCombine::strongest);
    if (!combined) state.SkipWithError("nothing combined");
    auto upload = mosaic.replaceWith(std::move(*combined));
    ovBenchRun(std::move(upload));
    benchmark::DoNotOptimize(mosaic.texture());
  }
}
BENCHMARK(BM_CompositeResult)->Unit(benchmark::kMillisecond);

void BM_SiteLayerPaint(benchmark::State& state) {
  RadarConsole console;
  // 200 radars on a grid over the middle of the country, one in ten a terminal radar.
  for (int i = 0; i < 200; ++i) {
    RadarSite s;
    s.id = QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0'));
    s.name = QStringLiteral("Site %1").arg(i);
    s.lat = 39.0 + (i / 20) * 0.12;
    s.lon = -92.0 + (i % 20) * 0.18;
    s.network = i % 10 == 0 ? QStringLiteral("TWDR") : QStringLiteral("NEXRAD");
    s.state = QStringLiteral("MO");
    console.catalog.sites.push_back(s);
  }
  RadarSiteLayer layer(&console, {});
  const mapkit::Camera camera({39.6, -90.3}, 8, QSizeF(1280, 860));
  layer.cameraChanged(camera);
  QImage image(1280, 860, QImage::Format_ARGB32_Premultiplied);
  // Cold: the marks were just rebuilt (a new tier, a feed or the drawn radar changed) and
  // each mark's image is made anew, from shapes and labels kept by their look; warm: the
  // marks' images are kept from the last paint.
  const bool cold = state.range(0) == 1;
  for (auto _ : state) {
    if (cold) {
      std::vector<mapkit::Marker> markers = layer.markers();
      layer.setMarkers(std::move(markers));
    }
    image.fill(Qt::transparent);
    QPainter p(&image);
    layer.paint(p, camera);
  }
  state.counters["marks"] = double(layer.markers().size());
}
BENCHMARK(BM_SiteLayerPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
