// Draws the fixture grid as flow lines and as barbs over a plain map (graticule, land where
// the grid has data) and saves the picture to the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "data/wind_barbs.h"
#include "data/wind_grid.h"
#include "data/wind_particles.h"
#include "mapkit/map_view.h"
#include "mapkit/shape_layers.h"
#include "support/fixtures.h"

namespace {

// Takes the camera's pixel origin as the view's origin. Segments and barbs come out relative to
// that origin, so the layer can paint them without a further shift.
WindView windViewOf(const mapkit::Camera& camera) {
  return {camera.zoom(), camera.pixelOrigin().x(), camera.pixelOrigin().y(), camera.size().width(),
          camera.size().height()};
}

// The flow picture after some animation frames, or the barbs from the grid.
class WindPictureLayer : public mapkit::Layer {
 public:
  WindPictureLayer(WindGridPtr grid, bool barbs) : _grid(std::move(grid)), _barbs(barbs) {}
  // Line segments for the flow picture, added up over paints, or the barbs of the latest paint.
  // The test reads it to see that something was drawn.
  int drawn = 0;

  void paint(QPainter& painter, const mapkit::Camera& camera) override {
    const WindView view = windViewOf(camera);
    const auto& colors = windBandColorsFor(true);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_barbs) {
      // The fixed seed and a new particle system for each paint make the picture independent of
      // earlier paints.
      WindParticles particles(2024);
      particles.setGrid(_grid);
      particles.setView(view);
      // Two seconds of motion in steps of 1/30 s. The first step only spawns the particles, so 59
      // steps move them, enough to fill the ten-point trails.
      for (int frame = 0; frame < 60; ++frame) particles.step(1.0 / 30);
      WindSegments segments;
      particles.paintInto(segments);
      // One opacity per trail level, from the old tail at 0 to the head at 3. It needs as many
      // entries as WindSegments::kLevels.
      constexpr double kLevelOpacity[4] = {0.25, 0.45, 0.7, 1.0};
      for (int band = 0; band < WindSegments::kBands; ++band) {
        for (int level = 0; level < WindSegments::kLevels; ++level) {
          // Counts floats, four to a segment. The buffer behind data() grows by doubling and can
          // be longer than this, so the loop must stop at n and not at its size.
          const int n = segments.count(band, level);
          if (n == 0) continue;
          QColor c = QColor::fromRgba(colors[std::size_t(band)]);
          c.setAlphaF(float(kLevelOpacity[level]));
          painter.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
          const float* f = segments.data(band, level).data();
          for (int i = 0; i < n; i += 4)
            painter.drawLine(QLineF(f[i], f[i + 1], f[i + 2], f[i + 3]));
          drawn += n / 4;
        }
      }
      return;
    }
    BarbBatch batch;
    // Thinning is off because the grid candidates are already spaced out by the node stride or the
    // pixel lattice.
    barbsInto(batch, gridBarbPoints(*_grid, view), view, false);
    drawn = batch.count;
    // The first pass lays a white edge under every band and the second draws the colours, so no
    // band's edge covers another's colour. At widths 4 and 1.5 the edge shows (4 - 1.5) / 2 = 1.25
    // px on each side.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t band = 0; band < kWindBands; ++band) {
        const QColor c = pass == 0 ? QColor(255, 255, 255, 200) : QColor::fromRgba(colors[band]);
        painter.setPen(QPen(c, pass == 0 ? 4 : 1.5, Qt::SolidLine, Qt::RoundCap));
        const auto lines = batch.lines[band].view();
        // The test on i + 3 avoids subtracting from an unsigned size, which would wrap around for
        // an empty band.
        for (std::size_t i = 0; i + 3 < lines.size(); i += 4)
          painter.drawLine(QLineF(lines[i], lines[i + 1], lines[i + 2], lines[i + 3]));
        const auto pennants = batch.pennants[band].view();
        painter.setBrush(pass == 0 ? Qt::NoBrush : QBrush(c));
        for (std::size_t i = 0; i + 5 < pennants.size(); i += 6) {
          const QPointF corners[3] = {{pennants[i], pennants[i + 1]},
                                      {pennants[i + 2], pennants[i + 3]},
                                      {pennants[i + 4], pennants[i + 5]}};
          painter.drawPolygon(corners, 3);
        }
        // Without this reset the pennant brush would fill the calm circles in the second pass.
        painter.setBrush(Qt::NoBrush);
        const auto calm = batch.calm[band].view();
        for (std::size_t i = 0; i + 2 < calm.size(); i += 3)
          painter.drawEllipse(QPointF(calm[i], calm[i + 1]), calm[i + 2], calm[i + 2]);
      }
    }
  }

 private:
  WindGridPtr _grid;
  bool _barbs;
};

std::vector<mapkit::LayerPtr> mapLayers(const WindGrid& grid) {
  // Land: every grid cell whose nodes all have data.
  std::vector<mapkit::Polygon> land;
  // Cells lie between nodes, so there is one row and one column fewer than nodes: 61 by 27 nodes
  // give 60 * 26 = 1560 cells to check.
  for (int r = 0; r + 1 < grid.ny(); ++r) {
    for (int c = 0; c + 1 < grid.nx(); ++c) {
      bool data = true;
      for (int k : {r * grid.nx() + c, r * grid.nx() + c + 1, (r + 1) * grid.nx() + c,
                    (r + 1) * grid.nx() + c + 1})
        data = data && !std::isnan(grid.u()[std::size_t(k)]);
      if (!data) continue;
      const double w = grid.lo1() + c * grid.dx(), e = w + grid.dx();
      // With rows running south dy is negative, so adding it gives the southern edge.
      const double n = grid.la1() + r * grid.dy(), s = n + grid.dy();
      mapkit::Polygon cell;
      cell.outer = {{n, w}, {n, e}, {s, e}, {s, w}};
      cell.fill = QColor(0xEE, 0xEA, 0xDF);
      // The border has the fill's colour, so neighbouring cells join into one area without visible
      // seams.
      cell.border = {QColor(0xEE, 0xEA, 0xDF), 0.6};
      land.push_back(cell);
    }
  }
  std::vector<mapkit::Polyline> graticule;
  for (int lon = -130; lon <= -60; lon += 5)
    graticule.push_back({{{20, double(lon)}, {55, double(lon)}}, {QColor(150, 160, 175), 0.6}});
  for (int lat = 20; lat <= 55; lat += 5)
    graticule.push_back({{{double(lat), -130}, {double(lat), -60}}, {QColor(150, 160, 175), 0.6}});
  return {std::make_shared<mapkit::PolygonLayer>(land),
          std::make_shared<mapkit::PolylineLayer>(graticule)};
}

TEST(WindPicture, FlowAndBarbsOverAMap) {
  const auto parsed = parseWindGrid(readFixture("obsfield/wind.json"));
  ASSERT_TRUE(parsed);
  const WindGridPtr grid = std::make_shared<const WindGrid>(*parsed);

  // Wide enough for two maps of 900 px side by side, flow on the left and barbs on the right.
  QImage sheet(1800, 620, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(Qt::white);
  for (const bool barbs : {false, true}) {
    mapkit::MapView map;
    map.resize(900, 620);
    map.show();
    map.setBackground(QColor(0xC9, 0xD6, 0xE3));
    map.controller()->moveTo({37.5, -96.5}, barbs ? 5.0 : 4.4);
    auto layers = mapLayers(*grid);
    // Keeps its own pointer besides the one in the layer list, so that the drawn count can be read
    // after painting.
    auto wind = std::make_shared<WindPictureLayer>(grid, barbs);
    layers.push_back(wind);
    map.setLayers(layers);
    QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    map.paintMap(painter);
    // Painting must be finished before the image is copied to the sheet.
    painter.end();
    EXPECT_GT(wind->drawn, barbs ? 40 : 500);
    // Lives only for this turn of the loop, so the sheet has no active painter when the next turn
    // opens one or when it is saved.
    QPainter out(&sheet);
    out.drawImage(barbs ? 900 : 0, 0, image);
  }
  const QString path = QStringLiteral(ORVANTA_BINARY_DIR) + "/obsfield-wind.png";
  // Checks only that the file could be written; the picture itself is compared with nothing.
  EXPECT_TRUE(sheet.save(path));
}

}  // namespace
