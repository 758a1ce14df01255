// One step of the radar loop at 1280 × 860: twelve frames mounted and loaded from a loopback
// tile server, the map's bands cached; each iteration shows the next frame (the loop
// notifies, the view rebuilds its stack) and paints the map.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include "fixture_server.h"
#include "mapkit/map_controller.h"
#include "screens/radar_map/console_map.h"
#include "state/radar_console.h"
#include "widget_bench_main.h"

namespace {

// A 180 × 120 ellipse, slightly see-through, on a clear 256-pixel square, so painting the tile
// involves blending. The painter is ended before the image is encoded.
QByteArray echoTile() {
  QImage image(256, 256, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 200, 40, 220));
  p.drawEllipse(QPointF(128, 128), 90, 60);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void BM_LoopStep(benchmark::State& state) {
  FixtureServer server;
  server.listen();
  const QByteArray tile = echoTile();
  // Any path ending in .png gets the same tile, so the frames differ in address but not in
  // picture; other requests get a 404.
  server.setResponder([&](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (!r.path.endsWith(".png")) return FixtureResponse::json("{}", 404);
    FixtureResponse ok;
    ok.contentType = "image/png";
    ok.body = tile;
    return ok;
  });
  RadarConsole console(OvClock::system(), server.baseUrl());
  console.setRadarBase(server.baseUrl());
  RadarProduct mosaic = console.product();
  // Adds eleven lags, 5, 10 and so on up to 55; the wait further down expects twelve frames, one
  // more than are added here.
  for (int i = 1; i <= 11; ++i) mosaic.lags.push_back(RadarLag{5 * i});
  RadarCatalog catalog = console.catalog();
  catalog.products = {mosaic};
  catalog.historyScans = 12;
  console.setCatalog(catalog);
  console.replaceProduct(mosaic);
  mapkit::MapController controller;
  ConsoleMap map(&console, &controller, nullptr, LatLng{37, -97}, 6, {}, {}, false);
  map.resize(1280, 860);
  map.show();
  QApplication::processEvents();
  console.syncLoop();
  console.engageLoop();
  QElapsedTimer waited;
  waited.start();
  // Tiles arrive only while events are processed, so the wait alternates a sync with up to 20 ms
  // of events. It gives up after 30 seconds, and the benchmark then reports an error rather than
  // timing a partly loaded loop.
  while (console.loop()->status().loaded < 12 && waited.elapsed() < 30000) {
    map.sync();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  if (console.loop()->status().loaded < 12) {
    state.SkipWithError("the frames did not load");
    return;
  }
  QImage frame(1280, 860, QImage::Format_ARGB32_Premultiplied);
  {
    // One paint ahead of the timing, so that the first iteration does not bear the cost of filling
    // caches.
    QPainter painter(&frame);
    map.view()->paintMap(painter);
  }
  int index = 0;
  for (auto _ : state) {
    // Starts at frame 1 and wraps from 11 to 0, so each seek lands on a different frame from the
    // last.
    index = (index + 1) % 12;
    console.loop()->seek(index);
    map.sync();
    QPainter painter(&frame);
    map.view()->paintMap(painter);
    // Ended here so that painting is complete before the pixels are read.
    painter.end();
    benchmark::DoNotOptimize(frame.bits());
  }
  console.dispose();
}
BENCHMARK(BM_LoopStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
