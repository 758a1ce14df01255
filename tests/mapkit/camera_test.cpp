// Camera maths: projection, visible bounds, zoom about a point and fits.
#include "mapkit/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "map_test_support.h"
#include "mapkit/map_controller.h"

using namespace mapkit;

namespace {
// Web Mercator y of a latitude, written out here rather than taken from the toolkit.
double mercY(double lat) { return std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); }
}  // namespace

TEST(Camera, ProjectsAndUnprojectsRoundTrip) {
  const Camera cam({39.5, -98.35}, 4.2, {1280, 860});
  EXPECT_NEAR(cam.project({39.5, -98.35}).x(), 640, 1e-9);
  EXPECT_NEAR(cam.project({39.5, -98.35}).y(), 430, 1e-9);
  for (LatLng p :
       {LatLng{0, 0}, LatLng{35.2201, -97.4389}, LatLng{-33.9, 151.2}, LatLng{84.9, -179.5}}) {
    const LatLng back = cam.unproject(cam.project(p));
    EXPECT_NEAR(back.latitude, p.latitude, 1e-9);
    EXPECT_NEAR(back.longitude, p.longitude, 1e-9);
  }
  // One zoom level doubles screen distances.
  const Camera z5({39.5, -98.35}, 5.2, {1280, 860});
  const double d4 = cam.project({40, -97}).x() - 640;
  const double d5 = z5.project({40, -97}).x() - 640;
  EXPECT_NEAR(d5, 2 * d4, 1e-9);
  // World size at zoom 0 is one tile.
  EXPECT_DOUBLE_EQ(Camera({0, 0}, 0, {256, 256}).worldSize(), 256);
}

TEST(Camera, VisibleBoundsMatchTheCorners) {
  const Camera cam({35, -97}, 6, {800, 600});
  const GeoBox b = cam.visibleBounds();
  const LatLng nw = cam.unproject({0, 0});
  const LatLng se = cam.unproject({800, 600});
  EXPECT_NEAR(b.west, nw.longitude, 1e-9);
  EXPECT_NEAR(b.north, nw.latitude, 1e-9);
  EXPECT_NEAR(b.east, se.longitude, 1e-9);
  EXPECT_NEAR(b.south, se.latitude, 1e-9);
  EXPECT_NEAR((b.east - b.west), 800 * 360 / (256 * 64.0), 1e-9);
}

TEST(Camera, ZoomAroundKeepsThePointUnderTheCursor) {
  const Camera cam({35, -97}, 6, {800, 600});
  const QPointF cursor(123, 456);
  const LatLng under = cam.unproject(cursor);
  const Camera zoomed(cam.centreZoomedAround(cursor, 7.5), 7.5, cam.size());
  EXPECT_NEAR(zoomed.project(under).x(), cursor.x(), 1e-6);
  EXPECT_NEAR(zoomed.project(under).y(), cursor.y(), 1e-6);
}

TEST(Camera, FitOfTheContiguousStatesWithInsets) {
  // The opening focus of the radar map: [-125, 24, -66, 50], insets 48, 48, 48, 96, zoom ≤ 10.
  const GeoBox box{-125, 24, -66, 50};
  const Insets insets{48, 48, 48, 96};
  const QSizeF size(1280, 860);
  const Camera cam = fitCamera(box, size, insets, 2, 10);

  const double w = (box.east - box.west) / 360;
  const double h = (mercY(box.north) - mercY(box.south)) / (2 * M_PI);
  const double expectedZoom = std::log2(std::min(1184 / w, 716 / h) / 256);
  EXPECT_NEAR(cam.zoom(), expectedZoom, 1e-9);
  EXPECT_NEAR(cam.zoom(), 4.8182, 1e-3);
  EXPECT_NEAR(cam.centre().longitude, -95.5, 1e-9);

  // The box fills the inset area's width and is centred in its height.
  const QPointF nw = cam.project({box.north, box.west});
  const QPointF se = cam.project({box.south, box.east});
  EXPECT_NEAR(nw.x(), 48, 1e-6);
  EXPECT_NEAR(se.x(), 1280 - 48, 1e-6);
  EXPECT_NEAR((nw.y() + se.y()) / 2, (48 + (860 - 96)) / 2.0, 1e-6);
  EXPECT_GE(nw.y(), 48 - 1e-6);
  EXPECT_LE(se.y(), 860 - 96 + 1e-6);
}

TEST(Camera, FitIsCappedByMaximumZoomAndKeepsTheCentre) {
  const GeoBox small{-97.01, 35.0, -97.0, 35.01};
  const Camera cam = fitCamera(small, {1280, 860}, {}, 2, 10);
  EXPECT_DOUBLE_EQ(cam.zoom(), 10);
  EXPECT_NEAR(cam.project(small.centre()).x(), 640, 1e-3);
  // A single point fits at the cap too.
  EXPECT_DOUBLE_EQ(fitCamera({-97, 35, -97, 35}, {640, 480}, {}, 2, 12).zoom(), 12);
}

TEST(MapController, FitWaitsForAViewportAndCarriesItsTag) {
  MapController c({39.5, -98.35}, 4.2);
  c.setZoomRange(2, 19);
  maptest::EventLog log(&c);
  c.fitBounds({-125, 24, -66, 50}, {48, 48, 48, 96}, 10.0, "focus");
  EXPECT_TRUE(log.events.empty());
  c.setViewportSize({1280, 860});
  EXPECT_EQ(log.summary(), (QStringList{"resize:end", "fit:end#focus"}));
  EXPECT_NEAR(c.camera().zoom(), 4.8182, 1e-3);
  EXPECT_EQ(log.events.back().before.zoom(), 4.2);

  // A view not laid out yet has no room inside the insets: the fit waits for one that has.
  MapController d({39.5, -98.35}, 4.2);
  d.setZoomRange(2, 19);
  d.setViewportSize({100, 30});
  const GeoBox iowa{-95.95, 40.34, -94.42, 41.66};
  d.fitBounds(iowa, {48, 48, 48, 96}, 10.0, "focus");
  EXPECT_EQ(d.camera().zoom(), 4.2);
  d.setViewportSize({1222, 860});
  EXPECT_DOUBLE_EQ(d.camera().zoom(), fitCamera(iowa, {1222, 860}, {48, 48, 48, 96}, 2, 10).zoom());
  EXPECT_GT(d.camera().zoom(), 8);
}

TEST(MapController, ClampsZoomAndLatitudeAndWrapsLongitude) {
  MapController c;
  c.setZoomRange(3, 19);
  c.setViewportSize({400, 300});
  c.moveTo({89, 190}, 25, "x");
  EXPECT_DOUBLE_EQ(c.camera().zoom(), 19);
  EXPECT_NEAR(c.camera().centre().latitude, mercator::kMaxLatitude, 1e-9);
  EXPECT_NEAR(c.camera().centre().longitude, -170, 1e-9);
  c.zoomBy(-30);
  EXPECT_DOUBLE_EQ(c.camera().zoom(), 3);
  // Zoom buttons keep the centre.
  c.moveTo({35, -97}, 6);
  c.zoomBy(1);
  EXPECT_TRUE(maptest::near(c.camera().centre(), {35, -97}));
  EXPECT_DOUBLE_EQ(c.camera().zoom(), 7);
  // Nonsense in, nothing changes.
  c.moveTo({NAN, 0}, 5);
  EXPECT_DOUBLE_EQ(c.camera().zoom(), 7);
}
