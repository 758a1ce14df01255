// Frame times of the map view at 1280 × 860: one frame of an animated layer over cached
// static bands, a frame while panning (every band repainted), and a full repaint.
// Tiles come from memory, so the figures are drawing alone. MAPFRAME_LAYERS, a bit mask over
// tiles, overlay, polygons, lines, circles, bolts and markers (1, 2, 4, …), picks layers.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>
#include <random>

#include "mapkit/mapkit.h"

using namespace mapkit;

namespace {

// Serves one PNG for every tile, answering on the next event-loop turn.
class MemoryFetcher : public TileFetcher {
 public:
  // The PNG is encoded once here and kept as bytes, so every fetch gives the tile layer the same
  // encoded picture to decode, as a download would.
  MemoryFetcher() {
    QImage img(256, 256, QImage::Format_ARGB32);
    img.fill(QColor(40, 48, 56));
    QPainter p(&img);
    p.setPen(QColor(255, 255, 255, 40));
    for (int i = 0; i < 256; i += 16) p.drawLine(i, 0, i, 255);
    p.end();
    QBuffer b(&_png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
  }
  // The zero timer answers from the event loop and not from inside fetch(), so the caller already
  // holds the returned id when `done` runs. This is why Scene has to process events until the
  // tiles have settled. The lambda keeps its own copy of the bytes and does not touch the fetcher.
  // Ids start at 1.
  quint64 fetch(const QUrl&, Done done) override {
    QTimer::singleShot(0, [done, png = _png] { done(TileResponse{png, {}, 200}); });
    return ++_next;
  }
  // Does nothing, so a cancelled request is still answered once its timer fires.
  void cancel(quint64) override {}

 private:
  QByteArray _png;
  quint64 _next = 0;
};

// A stand-in for the lightning layer: 600 bolt glyphs, each a shared path under a transform.
class BoltLayer : public Layer {
 public:
  // Positions are drawn in screen pixels of the given camera and stored as unit coordinates, so
  // all 600 bolts lie inside that camera's view and then move with the map. The camera must have
  // its size by now: with a size of zero they would all fall on one spot. The fixed seed repeats
  // the same spots.
  explicit BoltLayer(const Camera& cam) {
    _path.moveTo(13, 2);
    for (QPointF p :
         {QPointF(4, 14), QPointF(10, 14), QPointF(9, 22), QPointF(18, 10), QPointF(12, 10)})
      _path.lineTo(p);
    _path.closeSubpath();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0, cam.size().width()), y(0, cam.size().height());
    for (int i = 0; i < 600; ++i) _units.push_back(cam.screenToUnit({x(rng), y(rng)}));
  }
  bool isAnimated() const override { return true; }
  bool wantsFrames() const override { return true; }
  void tick(qint64 now) override { _now = now; }
  void paint(QPainter& p, const Camera& cam) override {
    // Each bolt sets a transform of its own, so the incoming one is kept, put back before every
    // bolt to stop the transforms piling up, and restored at the end.
    const QTransform base = p.transform();
    p.setPen(Qt::NoPen);
    for (size_t i = 0; i < _units.size(); ++i) {
      const QPointF at = cam.projectUnit(_units[i]);
      // The glyph is drawn in a box of 24 units, so the first factor gives 14 to 25 px: bolt 0
      // gets 14 / 24 = 0.58, bolt 11 gets 25 / 24 = 1.04. The sine swells this by up to 5 % over
      // about 628 ms, and adding `i` puts the bolts out of step.
      const double s = (14 + i % 12) / 24.0 * (1 + 0.05 * std::sin(_now / 100.0 + i));
      p.setTransform(base);
      p.translate(at);
      p.scale(s, s);
      // Moves the middle of the 24-unit box to the origin, so the bolt is centred on its point and
      // scales about its middle.
      p.translate(-12, -12);
      p.setOpacity(0.4 + 0.6 * double(i % 10) / 10);
      p.fillPath(_path, QColor(255, 214, 102));
    }
    p.setTransform(base);
  }

 private:
  QPainterPath _path;
  std::vector<QPointF> _units;
  qint64 _now = 0;
};

// The controller has to be declared before the view, which takes its address: members are built in
// this order and destroyed in reverse.
struct Scene {
  MapController controller{LatLng{38.5, -97.5}, 5.6};
  MapView view{&controller};
  QImage target{1280, 860, QImage::Format_ARGB32_Premultiplied};

  Scene() {
    view.resize(1280, 860);
    // Lets show() go through the normal showing of a widget without a window appearing.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    auto fetcher = std::make_shared<MemoryFetcher>();
    TileLayerOptions o;
    o.urlTemplate = "mem://{z}/{x}/{y}";
    // With no fade, a tile's look does not depend on how long ago it arrived.
    o.fadeInMs = 0;
    auto tiles = std::make_shared<RasterTileLayer>("base", o, fetcher);

    QImage radar(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    radar.fill(QColor(40, 170, 90, 120));
    auto overlay = std::make_shared<ImageOverlayLayer>(radar, GeoBox{-104, 33, -92, 42});
    overlay->setOpacity(0.88);

    // One generator feeds the polygons, lines, circles and markers in turn. Changing the number of
    // one kind therefore moves everything that is built after it.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> lat(30, 46), lng(-110, -85);
    std::vector<Polygon> polygons;
    for (int i = 0; i < 150; ++i) {
      Polygon poly;
      const LatLng c{lat(rng), lng(rng)};
      for (int k = 0; k < 40; ++k) {
        // The 40 corners are 9° apart on an ellipse of 0.6° latitude by 0.8° longitude; k = 10 is
        // its northernmost point. The first corner is not repeated at the end.
        const double a = k * 2 * M_PI / 40;
        poly.outer.push_back({c.latitude + 0.6 * std::sin(a), c.longitude + 0.8 * std::cos(a)});
      }
      poly.fill = QColor(230, 60, 60, 50);
      poly.border = {QColor(255, 120, 110), 1.5};
      polygons.push_back(std::move(poly));
    }
    polygons.front().border.style = LineStyle::Dashed;
    std::vector<Polyline> lines;
    for (int i = 0; i < 100; ++i) {
      Polyline l;
      const LatLng c{lat(rng), lng(rng)};
      for (int k = 0; k < 6; ++k)
        l.points.push_back({c.latitude + 0.1 * k, c.longitude + 0.15 * k});
      l.stroke = {QColor(120, 200, 255), 1.6, i % 2 ? LineStyle::Dotted : LineStyle::Solid};
      lines.push_back(std::move(l));
    }
    std::vector<Circle> circles;
    for (int i = 0; i < 200; ++i)
      circles.push_back({{lat(rng), lng(rng)},
                         2.6,
                         Circle::Unit::Pixels,
                         QColor(120, 200, 255),
                         {QColor(10, 10, 10), 1}});
    std::vector<Marker> markers;
    for (int i = 0; i < 300; ++i) {
      Marker m;
      m.point = {lat(rng), lng(rng)};
      m.size = {26, 26};
      m.onTap = [] {};
      m.paint = [](QPainter& p, const QSizeF&) {
        p.setPen(QPen(QColor(7, 21, 23), 1.4));
        p.setBrush(QColor(80, 160, 220));
        // The circle is inset by 2 px in the 26 px box, which leaves room for the outer half of
        // the 1.4 px pen.
        p.drawEllipse(QRectF(2, 2, 22, 22));
      };
      markers.push_back(std::move(m));
    }
    auto polys = std::make_shared<PolygonLayer>(polygons);
    auto polyLines = std::make_shared<PolylineLayer>(lines);
    auto dots = std::make_shared<CircleLayer>(circles);
    auto marks = std::make_shared<MarkerLayer>(markers);
    auto bolts = std::make_shared<BoltLayer>(controller.camera());
    std::vector<LayerPtr> all{tiles, overlay, polys, polyLines, dots, bolts, marks}, chosen;
    // An unset, unreadable or zero value falls back to 127, all seven layers. The bits follow the
    // order of `all`: 33 = 1 + 32 picks the tiles and the bolts.
    const int mask = qEnvironmentVariableIntValue("MAPFRAME_LAYERS") ?: 127;
    for (int i = 0; i < 7; ++i)
      if (mask & (1 << i)) chosen.push_back(all[i]);
    view.setLayers(chosen);
    while (!tiles->isSettled() || tiles->loadingCount() > 0) QApplication::processEvents();
    view.frameClock().setRunning(false);  // the benchmark drives frames itself
    // Settle: the first frames at a new zoom draw tiles unfiltered, then refine once.
    for (int i = 0; i < 3; ++i) {
      emit view.frameClock().frame(i * 16);
      frame();
    }
  }
  // Paints the map straight into the image, with no paint event or window in between.
  void frame() {
    QPainter p(&target);
    view.paintMap(p);
  }
};

Scene* gScene = nullptr;

// Built on first use, because widgets need the application to exist, and then shared by the three
// benchmarks. Whatever one of them does to the camera or the bands is still there for the next.
Scene& scene() {
  if (!gScene) gScene = new Scene;
  return *gScene;
}

void BM_AnimatedFrame(benchmark::State& state) {
  Scene& s = scene();
  // An untimed frame brings the static bands up to date before their render count is noted. If the
  // count has changed after the loop, the time covered more than the animated layer and the result
  // is reported as an error.
  s.frame();
  const int before = s.view.bandRenderCount();
  qint64 t = 1000;
  for (auto _ : state) {
    emit s.view.frameClock().frame(t += 16);
    s.frame();
  }
  if (s.view.bandRenderCount() != before) state.SkipWithError("a static band was repainted");
}
BENCHMARK(BM_AnimatedFrame)->Unit(benchmark::kMillisecond);

void BM_PanFrame(benchmark::State& state) {
  Scene& s = scene();
  double dx = 1;
  for (auto _ : state) {
    const Camera& c = s.controller.camera();
    s.controller.change(c.centrePannedBy({dx, 0}), c.zoom(), CameraSource::Drag,
                        CameraPhase::Update);
    // The sign flips after each frame, so the camera goes one pixel out and back and does not
    // drift away, however many iterations are run.
    dx = -dx;
    s.frame();
  }
}
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    s.view.invalidateAll();
    s.frame();
  }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A platform already set in the environment wins. This has to come before QApplication, which
  // reads the variable when it is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete gScene;  // before the application goes
  return 0;
}
