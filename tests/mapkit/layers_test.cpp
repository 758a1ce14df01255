// Layers on a map: taps and hover, band caching and the frame clock, shape and overlay
// drawing, and a demo screenshot for a person to look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

#include "map_test_support.h"
#include "mapkit/image_overlay_layer.h"
#include "mapkit/map_painter.h"
#include "mapkit/map_view.h"
#include "mapkit/marker_layer.h"
#include "mapkit/raster_tile_layer.h"
#include "mapkit/shape_layers.h"
#include "mapkit/vector_tile_layer.h"

using namespace mapkit;

namespace {

// Draws nothing and counts its calls, so a test can tell which bands were repainted without the
// layer changing the picture. One flag answers both isAnimated() and wantsFrames(), so an instance
// is either static and cacheable or asks for frames; nothing switches it later.
class CountingLayer : public Layer {
 public:
  CountingLayer(Band band, bool animated) : _animated(animated) { setBand(band); }
  bool isAnimated() const override { return _animated; }
  bool wantsFrames() const override { return _animated; }
  void tick(qint64) override { ++ticks; }
  void paint(QPainter&, const Camera&) override { ++paints; }
  // Stands in for new data: the layer is marked dirty while its drawing stays the same, so a
  // repaint that follows can be put down to the mark alone.
  void poke() { markDirty(); }
  int paints = 0;
  int ticks = 0;

 private:
  bool _animated;
};

class MapFixture : public ::testing::Test {
 protected:
  // Every test starts from a shown 400 by 300 view. The wait lets the controller become ready
  // first, because at() and the expected pixels depend on the camera; if it fails, the fatal
  // assertion in SetUp() keeps the test body from running.
  void SetUp() override {
    view = std::make_unique<MapView>(&controller);
    view->setBackground(QColor(10, 20, 30));
    view->resize(400, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }));
  }
  // One fixed, opaque format lets whole pictures be compared with ==, which also compares formats,
  // and lets a pixel equal an opaque QColor such as the background.
  QImage shot() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Projects with the camera as it is at the call, so a position taken before a move is stale
  // after it. Tests that move the map call this again for the new expectation.
  QPointF at(LatLng p) const { return controller.camera().project(p); }

  // Declared before the view, which holds a pointer to it: members are destroyed in reverse order,
  // so the view goes first.
  MapController controller{LatLng{35, -97}, 7};
  std::unique_ptr<MapView> view;
};

// Makes a square painted marker. An empty onTap gives one that is drawn but has no action, which
// the tap and accessibility tests use as the quiet case. The ellipse starts at the origin, so
// paint relies on a painter already moved to the marker's top left corner.
Marker tapMarker(LatLng p, double side, std::function<void()> onTap) {
  Marker m;
  m.point = p;
  m.size = {side, side};
  m.onTap = std::move(onTap);
  m.paint = [](QPainter& painter, const QSizeF& s) {
    painter.setBrush(Qt::yellow);
    painter.drawEllipse(QRectF(QPointF(), s));
  };
  return m;
}

}  // namespace

TEST_F(MapFixture, TapsGoToTheTopmostMarkerThenToTheMap) {
  // Taps reported at once: no double-click zoom to wait out.
  view->setInteractions(kAllInteractions & ~Interactions(Interaction::DoubleClickZoom));
  QStringList taps;
  const LatLng p{35, -97};
  // The two markers share a centre but differ in size: lower reaches 13 pixels from it and upper
  // 5. That leaves a rim where lower alone can be hit.
  auto lower = std::make_shared<MarkerLayer>(
      std::vector<Marker>{tapMarker(p, 26, [&] { taps << "lower"; })});
  Marker quiet = tapMarker({35.5, -97}, 20, nullptr);  // painted, takes no taps
  auto upper = std::make_shared<MarkerLayer>(
      std::vector<Marker>{tapMarker(p, 10, [&] { taps << "upper"; }), quiet});
  view->setLayers({lower, upper});
  QSignalSpy mapTaps(view.get(), &MapView::tapped);

  const QPointF c = at(p);
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, c.toPoint());
  // Nine pixels out is beyond upper's 5 and within lower's 13, so the tap falls through the upper
  // layer to the lower one.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, (c + QPointF(9, 0)).toPoint());
  // Hits the quiet marker, which has no action, so this tap has to reach the map itself and
  // becomes the one entry in mapTaps.
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, at({35.5, -97}).toPoint());
  EXPECT_EQ(taps, (QStringList{"upper", "lower"}));
  ASSERT_EQ(mapTaps.size(), 1);
  // The second signal argument is the geographic position. The click was rounded to a whole pixel,
  // so it comes back near 35.5, -97 and not exactly there, hence the tolerance.
  const LatLng tapped = mapTaps[0][1].value<LatLng>();
  EXPECT_NEAR(tapped.latitude, 35.5, 0.01);
  EXPECT_NEAR(tapped.longitude, -97, 0.01);

  // A hidden layer takes no taps; a drag is not a tap.
  upper->setOpacity(0);
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, c.toPoint());
  EXPECT_EQ(taps.back(), "lower");
  // The press and release are 30 pixels apart, so they make a drag. Neither the marker under the
  // press nor the map may report a tap: taps stays at upper, lower, lower and mapTaps at one.
  maptest::press(view.get(), c);
  maptest::moveTo(view.get(), c + QPointF(30, 0));
  maptest::release(view.get(), c + QPointF(30, 0));
  EXPECT_EQ(taps.size(), 3);
  EXPECT_EQ(mapTaps.size(), 1);
}

TEST_F(MapFixture, MarkerHitBoxesAndWidgetMarkers) {
  int hits = 0;
  // Marker pixels run from 0 to 40 with the point in the middle. The click 10 above the point is
  // at y = 10, inside the 20 high hit box; the one 10 below is at y = 30, on the marker but
  // outside the box. So hits ends at 1.
  Marker pin = tapMarker({35, -97}, 40, [&] { ++hits; });
  pin.hitBox = QRectF(0, 0, 40, 20);  // the top half only
  Marker label;
  label.point = {35, -97};
  label.size = {60, 20};
  label.widget = new QLabel("Norman");
  label.label = "Saved place: Norman";
  auto layer = std::make_shared<MarkerLayer>(std::vector<Marker>{pin, label});
  view->setLayers({layer});
  // Handing the layer to the view makes the view the widget's parent. The local label and the copy
  // in the layer point to the same QLabel, so the checks can go through either.
  ASSERT_EQ(label.widget->parentWidget(), view.get());
  // With the default anchor the marker is centred on its point: half of 60 by 20 is the (30, 10)
  // taken off to get the top left corner.
  EXPECT_EQ(label.widget->pos(), (at({35, -97}) - QPointF(30, 10)).toPoint());
  EXPECT_TRUE(label.widget->testAttribute(Qt::WA_TransparentForMouseEvents));
  const QPointF c = at({35, -97});
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, (c + QPointF(0, -10)).toPoint());
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, (c + QPointF(0, 10)).toPoint());
  EXPECT_EQ(hits, 1);
  // Widgets follow the camera and go with their layer.
  controller.moveTo({35, -96.9});
  // at() now uses the moved camera, so the same expression gives a new expected position.
  EXPECT_EQ(label.widget->pos(), (at({35, -97}) - QPointF(30, 10)).toPoint());
  // A QPointer turns null when its object is destroyed, so it can be asked about the widget after
  // the layer has gone, when the raw pointer in label no longer can.
  QPointer<QWidget> w = label.widget;
  view->setLayers({});
  QTest::qWait(0);
  layer.reset();
  // A deleteLater() takes effect when its DeferredDelete event is delivered. No event loop runs at
  // this point, so the event is delivered by hand before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
}

// A map that keeps the layers it hands in may hand the same one in again: the live layer
// under that key, which adopted its data, keeps it, for every kind of layer that adopts.
TEST_F(MapFixture, ALayerHandedInAgainLeavesTheLiveOneItsData) {
  // Each kind: a layer under key "k" drawing n things, and how many the live one holds.
  const struct {
    const char* kind;
    std::function<LayerPtr(int n)> make;
    // Casts without checking, so a row is valid only while its make and count name the same layer
    // class.
    std::function<size_t(Layer&)> count;
  } kinds[] = {
      {"markers",
       [](int n) {
         std::vector<Marker> m;
         for (int i = 0; i < n; ++i) m.push_back(tapMarker({34.5 + 0.4 * i, -97}, 14, [] {}));
         return std::make_shared<MarkerLayer>(m, "k");
       },
       [](Layer& l) { return static_cast<MarkerLayer&>(l).markers().size(); }},
      {"polygons",
       [](int n) {
         std::vector<Polygon> p(static_cast<size_t>(n));
         for (int i = 0; i < n; ++i) {
           const double lat = 34 + 0.5 * i;
           p[size_t(i)].outer = {{lat, -98}, {lat + 0.3, -97.5}, {lat, -97}};
           p[size_t(i)].fill = Qt::red;
         }
         return std::make_shared<PolygonLayer>(p, "k");
       },
       [](Layer& l) { return static_cast<PolygonLayer&>(l).polygons().size(); }},
      {"polylines",
       [](int n) {
         std::vector<Polyline> p(static_cast<size_t>(n));
         for (int i = 0; i < n; ++i) {
           p[size_t(i)].points = {{34 + 0.5 * i, -98}, {34 + 0.5 * i, -96}};
           p[size_t(i)].stroke = {Qt::white, 2};
         }
         return std::make_shared<PolylineLayer>(p, "k");
       },
       [](Layer& l) { return static_cast<PolylineLayer&>(l).polylines().size(); }},
      {"circles",
       [](int n) {
         std::vector<Circle> c;
         for (int i = 0; i < n; ++i)
           c.push_back({{34 + 0.5 * i, -97}, 6, Circle::Unit::Pixels, Qt::cyan, {}});
         return std::make_shared<CircleLayer>(c, "k");
       },
       [](Layer& l) { return static_cast<CircleLayer&>(l).circles().size(); }},
      {"overlay",
       [](int n) {
         // An overlay has one image and no list of items, so n is carried by the image's width,
         // which count reads back.
         QImage image(n, 1, QImage::Format_ARGB32);
         image.fill(Qt::green);
         return std::make_shared<ImageOverlayLayer>(image, GeoBox{-98, 34, -96, 36}, "k");
       },
       [](Layer& l) { return size_t(static_cast<ImageOverlayLayer&>(l).image().width()); }},
      {"raster tiles",
       [](int n) {
         TileLayerOptions o;
         // Tile layers have no items to count either; n travels as a URL option and is parsed back
         // from the live layer's options.
         o.urlOptions = {{"n", QString::number(n)}};
         return std::make_shared<RasterTileLayer>("k", o, nullptr);
       },
       [](Layer& l) {
         return size_t(static_cast<RasterTileLayer&>(l).options().urlOptions.value("n").toInt());
       }},
      {"vector tiles",
       [](int n) {
         VectorTileLayerOptions o;
         o.urlOptions = {{"n", QString::number(n)}};
         return std::make_shared<VectorTileLayer>("k", o, nullptr, nullptr);
       },
       [](Layer& l) {
         return size_t(static_cast<VectorTileLayer&>(l).options().urlOptions.value("n").toInt());
       }},
  };
  // The live layer starts with 1 item and adopts the 3 of newer at the first hand-in. The repeats
  // are the real test: had adoption emptied newer, the second hand-in would pass that emptiness on
  // to the live layer. Both must still hold 3, and the view must still hold the first object.
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    const LayerPtr live = k.make(1);
    view->setLayers({live});
    const LayerPtr newer = k.make(3);
    view->setLayers({newer});
    view->setLayers({newer});
    view->setLayers({newer});
    ASSERT_EQ(view->layer("k"), live.get());
    EXPECT_EQ(k.count(*live), 3u);
    EXPECT_EQ(k.count(*newer), 3u);
    // And it draws them as a map given the newer data alone does.
    const QImage kept = shot();
    // Emptied first, so that the new layer under "k" goes in as itself and is not adopted by the
    // live one. Its picture is then independent of the adoption being tested.
    view->setLayers({});
    view->setLayers({k.make(3)});
    EXPECT_EQ(shot(), kept);
    // All kinds share the key "k", so the view is cleared before the next kind brings a layer of
    // another class under it.
    view->setLayers({});
  }

  // A marker's widget stays with the live layer when the layer handed in goes.
  Marker label;
  label.point = {35, -97};
  label.size = {60, 20};
  label.widget = new QLabel("Norman");
  const QPointer<QWidget> widget = label.widget;
  // The live layer starts without markers, so the widget it ends up showing can only have come
  // from newer.
  auto pins = std::make_shared<MarkerLayer>(std::vector<Marker>{}, "pins");
  view->setLayers({pins});
  auto newer = std::make_shared<MarkerLayer>(std::vector<Marker>{label}, "pins");
  view->setLayers({newer});
  view->setLayers({newer});
  // Destroys the layer that brought the widget in. If that layer still owned it, the widget would
  // go now or with the deferred deletes flushed next; it has to survive both, since pins shows it.
  newer.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(widget.isNull());
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(pins->markers().size(), 1u);
}

// Labelled painted markers with a tap action are buttons to assistive technology; the
// rest (no label, no action, a widget of its own, out of view) are not announced.
TEST_F(MapFixture, LabelledMarkersAreButtonsOfTheMap) {
  QStringList taps;
  // The action keeps the name as a plain pointer, which is fine for the string literals passed
  // here but would not be for a temporary string. taps is captured by reference and must outlive
  // any press.
  const auto labelled = [&](LatLng p, const char* name) {
    Marker m = tapMarker(p, 30, [&taps, name] { taps << name; });
    m.label = name;
    return m;
  };
  Marker quiet = tapMarker({35.1, -97}, 20, nullptr);
  quiet.label = "Quiet";
  Marker nameless = tapMarker({34.9, -97}, 20, [] {});
  Marker widget;
  widget.point = {35, -96.9};
  widget.size = {60, 20};
  widget.widget = new QLabel("Norman");
  widget.label = "Saved place: Norman";
  // Each marker but KTLX and KINX breaks one condition: quiet has no action, nameless no label,
  // widget a widget of its own, and "Far away" is out of view. KINX comes last because the checks
  // below find it as the map's last child.
  auto layer = std::make_shared<MarkerLayer>(std::vector<Marker>{
      labelled({35, -97}, "KTLX"), quiet, nameless, widget, labelled({20, -60}, "Far away"),
      labelled({35.2, -97.1}, "KINX")});
  view->setLayers({layer});

  QAccessibleInterface* map = QAccessible::queryAccessibleInterface(view.get());
  ASSERT_NE(map, nullptr);
  QStringList buttons;
  QAccessibleInterface* ktlx = nullptr;
  // The map may have children that are not marker buttons, so the role is checked before the name
  // is collected. For every child, indexOfChild() has to be the inverse of child().
  for (int i = 0; i < map->childCount(); ++i) {
    QAccessibleInterface* child = map->child(i);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(map->indexOfChild(child), i);
    if (child->role() != QAccessible::Button) continue;
    buttons << child->text(QAccessible::Name);
    if (child->text(QAccessible::Name) == "KTLX") ktlx = child;
  }
  EXPECT_EQ(buttons, (QStringList{"KTLX", "KINX"}));
  ASSERT_NE(ktlx, nullptr);
  EXPECT_EQ(ktlx->parent(), map);
  // Accessibility rectangles and childAt() use screen coordinates, so the view's own position is
  // mapped to global first. Rounding to whole pixels is why the centre may be off by 2.
  const QPoint centre = view->mapToGlobal(at({35, -97}).toPoint());
  EXPECT_LE((ktlx->rect().center() - centre).manhattanLength(), 2);
  EXPECT_EQ(map->childAt(centre.x(), centre.y()), ktlx);

  // Pressed as a tap is; a marker made anew keeps its interface, one that has gone is
  // invalid.
  ktlx->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(taps, QStringList{"KTLX"});
  // Looking the child up again must give the same object, since assistive technology holds on to
  // interface pointers between calls.
  EXPECT_EQ(map->child(map->indexOfChild(ktlx)), ktlx);
  QAccessibleInterface* kinx = map->child(map->childCount() - 1);
  ASSERT_EQ(kinx->text(QAccessible::Name), "KINX");
  // The new list holds a freshly made KINX at index 0, where it was at 5, so its interface cannot
  // be matched by position in the list. The ktlx pointer is still dereferenced after its marker
  // has gone: the interface has to stay alive and report itself invalid.
  layer->setMarkers({labelled({35.2, -97.1}, "KINX")});
  EXPECT_FALSE(ktlx->isValid());
  EXPECT_TRUE(kinx->isValid());
  EXPECT_EQ(map->child(map->childCount() - 1), kinx);
}

TEST_F(MapFixture, HoverReportsPointsAndLeaving) {
  QSignalSpy hovers(view.get(), &MapView::hovered);
  QSignalSpy leaves(view.get(), &MapView::hoverLeft);
  // The same move is sent before and after hover is enabled, with no button held, so the
  // difference in the signal count comes from the switch alone.
  maptest::moveTo(view.get(), {50, 60}, Qt::NoButton);
  EXPECT_EQ(hovers.size(), 0);  // off by default
  view->setHoverEnabled(true);
  maptest::moveTo(view.get(), {50, 60}, Qt::NoButton);
  ASSERT_EQ(hovers.size(), 1);
  const LatLng p = hovers[0][1].value<LatLng>();
  EXPECT_TRUE(maptest::near(p, controller.camera().unproject({50, 60})));
  QEvent leave(QEvent::Leave);
  // sendEvent() delivers at once, so leaves can be checked on the next line without waiting.
  QApplication::sendEvent(view.get(), &leave);
  EXPECT_EQ(leaves.size(), 1);
}

TEST_F(MapFixture, StaticBandsRepaintOnlyWhenTheirDataOrTheCameraChange) {
  auto below = std::make_shared<CountingLayer>(Band::Below, false);
  auto weather = std::make_shared<CountingLayer>(Band::Weather, false);
  // An animated layer and a static one share Band::Above, so the test also shows that a static
  // layer is not repainted because its neighbour in the same band animates.
  auto lightning = std::make_shared<CountingLayer>(Band::Above, true);
  auto above = std::make_shared<CountingLayer>(Band::Above, false);
  view->setLayers({below, weather, lightning, above});
  // Fills the caches before the base counts are read. How often showing the view painted
  // beforehand does not matter, because the later checks compare with these counts.
  view->repaint();
  const int b0 = below->paints, w0 = weather->paints, a0 = above->paints;
  EXPECT_GE(b0, 1);

  // Animated frames paint the animated layer alone.
  for (int i = 0; i < 5; ++i) {
    // Emitting the signal by hand gives frames at chosen times, 16 ms apart. No event loop runs in
    // this loop, so the real clock cannot add a tick and exactly 5 can be expected. repaint()
    // paints immediately, where update() would wait for the loop.
    emit view->frameClock().frame(1000 + 16 * i);
    view->repaint();
  }
  EXPECT_EQ(lightning->ticks, 5);
  EXPECT_GE(lightning->paints, 5);
  EXPECT_EQ(below->paints, b0);
  EXPECT_EQ(weather->paints, w0);
  EXPECT_EQ(above->paints, a0);

  // New weather data repaints the weather band only.
  weather->poke();
  view->repaint();
  EXPECT_EQ(weather->paints, w0 + 1);
  EXPECT_EQ(below->paints, b0);
  EXPECT_EQ(above->paints, a0);

  // A camera change repaints every band.
  controller.moveTo({35.1, -97});
  view->repaint();
  EXPECT_EQ(below->paints, b0 + 1);
  EXPECT_EQ(above->paints, a0 + 1);
}

// The static bands below the first animated layer are merged into one picture: a stack that
// drops a band, takes one back or moves one shows what a map given that stack from the start
// shows, with an animated layer above them or without.
TEST_F(MapFixture, ARemovedReturnedOrMovedBandLeavesNoTraceInTheMergedPicture) {
  // The three builders return new layers on each call, so the live map and the fresh one share
  // none. The fixed keys are what the loop below uses to find a layer the live map already holds.
  const auto ground = []() -> LayerPtr {
    Polygon p;
    p.outer = {{33, -100}, {37, -100}, {37, -94}, {33, -94}};
    p.fill = QColor(40, 60, 40);
    auto l = std::make_shared<PolygonLayer>(std::vector<Polygon>{p}, "ground");
    l->setBand(Band::Below);
    return l;
  };
  const auto weather = []() -> LayerPtr {
    auto l = std::make_shared<CircleLayer>(
        std::vector<Circle>{{{35, -97}, 60, Circle::Unit::Pixels, QColor(30, 200, 90, 220), {}}},
        "weather");
    l->setBand(Band::Weather);
    return l;
  };
  const auto ring = []() -> LayerPtr {
    Polyline line;
    line.points = {{34, -98.5}, {36, -95.5}};
    line.stroke = {Qt::white, 3};
    auto l = std::make_shared<PolylineLayer>(std::vector<Polyline>{line}, "ring");
    l->setBand(Band::Above);
    return l;
  };
  // Both painters draw at the same size into an image that starts uninitialised, so equal pictures
  // also need paint() to cover every pixel.
  const auto draw = [&](MapPainter& painter) {
    QImage image(400, 300, QImage::Format_RGB32);
    painter.paint(image);
    return image;
  };
  // The added animated layer draws nothing, so the expected picture is the same in both passes;
  // what changes is whether the static bands lie under something animated.
  for (const bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "under an animated layer" : "all static");
    // Layers of one stack, by letter: g ground, w weather, r ring.
    const auto build = [&](const std::string& letters) {
      std::vector<LayerPtr> stack;
      for (char c : letters) stack.push_back(c == 'g' ? ground() : c == 'w' ? weather() : ring());
      if (animated) stack.push_back(std::make_shared<CountingLayer>(Band::Above, true));
      return stack;
    };
    MapPainter& live = view->mapPainter();
    std::vector<LayerPtr> current = build("gwr");
    view->setLayers(current);
    draw(live);
    // From "gwr" the steps drop the weather, bring it back, list it after the ring, drop the ring
    // and bring that back. Each step starts from what the one before left in the caches, so their
    // order is part of the test.
    for (const std::string next : {"gr", "gwr", "grw", "gw", "gwr"}) {
      SCOPED_TRACE(next);
      // Layers the live map holds are handed in again, the others are new.
      std::vector<LayerPtr> stack = build(next);
      // Swaps in the held layer wherever the keys match. Going from "gr" to "gwr", ground and ring
      // are the old objects and weather is new, since the stack before had none. Layers with an
      // empty key are left as they are.
      for (LayerPtr& l : stack)
        for (const LayerPtr& held : current)
          if (!l->key().isEmpty() && held->key() == l->key()) l = held;
      view->setLayers(stack);
      current = stack;
      // A painter made for this step has no cached picture to reuse, so it gives the reference.
      // Background and camera are copied from the live map, leaving the history as the one
      // difference.
      MapPainter fresh;
      fresh.setBackground(view->background());
      fresh.setCamera(controller.camera());
      fresh.setLayers(build(next));
      EXPECT_EQ(draw(live), draw(fresh));
    }
    view->setLayers({});
  }
}

// A pan by whole pixels shifts the cached bands and paints only what came into view; the
// picture matches a full repaint, and a layer that cannot be shifted is painted afresh.
TEST_F(MapFixture, PanShiftsBandsAndMatchesAFullRepaint) {
  std::vector<Polygon> polygons;
  std::vector<Circle> circles;
  for (int i = 0; i < 12; ++i) {
    // Translucent fills, borders that are dashed on every other polygon, and antialiased circles
    // make a seam, a doubled strip or a broken dash pattern visible in the comparison.
    Polygon p;
    const double lat = 33.5 + 0.25 * i, lng = -99 + 0.35 * i;
    p.outer = {{lat, lng}, {lat + 0.6, lng + 0.2}, {lat + 0.3, lng + 0.9}};
    p.fill = QColor(220, 40, 40, 120);
    p.border = {QColor(255, 200, 0), 1.5, i % 2 ? LineStyle::Dashed : LineStyle::Solid};
    polygons.push_back(p);
    circles.push_back({{lat, lng + 1}, 6, Circle::Unit::Pixels, Qt::cyan, {Qt::black, 1}});
  }
  auto below = std::make_shared<PolygonLayer>(polygons);
  below->setBand(Band::Below);
  auto weather = std::make_shared<CircleLayer>(circles);
  weather->setBand(Band::Weather);
  auto pinned = std::make_shared<CountingLayer>(Band::Above, false);  // cannot be shifted
  view->setLayers({below, weather, pinned});
  MapPainter& painter = view->mapPainter();
  QImage shifted(400, 300, QImage::Format_RGB32), full(400, 300, QImage::Format_RGB32);
  painter.paint(shifted);

  // Small pans along one axis, then one along both with mixed signs, then one of 250 pixels, which
  // leaves just 50 of the 300 rows to be reused.
  const struct {
    QPointF delta;
  } pans[] = {{{7, 0}}, {{0, -5}}, {{-13, 9}}, {{3, 250}}};
  for (const auto& pan : pans) {
    const int renders = painter.bandRenderCount(), pinnedPaints = pinned->paints;
    const Camera& c = controller.camera();
    // Sent as a drag in progress. The delta is in whole pixels, which is what allows a cached
    // picture to be moved without resampling.
    controller.change(c.centrePannedBy(pan.delta), c.zoom(), CameraSource::Drag,
                      CameraPhase::Update);
    painter.paint(shifted);
    EXPECT_EQ(painter.bandRenderCount(), renders + 1) << "only the pinned band is redrawn";
    EXPECT_EQ(pinned->paints, pinnedPaints + 1);
    // Drops every cached band, so full is painted from nothing. It also means the next pan starts
    // from a clean render, and small differences do not add up from one pan to the next.
    painter.invalidateAll();
    painter.paint(full);
    int differ = 0;
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x) {
        const QColor a = shifted.pixelColor(x, y), b = full.pixelColor(x, y);
        // Redrawing a strip can round antialiased edges slightly differently, so a pixel counts as
        // different when a channel is off by more than 2, and 4 such pixels of the 120,000 are
        // allowed.
        if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 ||
            std::abs(a.blue() - b.blue()) > 2)
          ++differ;
      }
    EXPECT_LE(differ, 4) << "pan " << pan.delta.x() << "," << pan.delta.y();
  }
}

// A new stack that keeps a band's layers keeps its picture; a polygon that changes its style
// repaints only the part of the band it reaches, alone or during a pan, and the picture
// matches a full repaint.
TEST_F(MapFixture, AChangedPolygonRepaintsItsPartAndMatchesAFullRepaint) {
  // Thirty translucent polygons that overlap their neighbours: repainting one without those above
  // and below it, or blending one twice, changes the colours where they meet.
  std::vector<Polygon> polygons;
  for (int i = 0; i < 30; ++i) {
    Polygon p;
    const double lat = 33.4 + 0.11 * i, lng = -99 + 0.13 * i;
    p.outer = {{lat, lng}, {lat + 0.7, lng + 0.3}, {lat + 0.2, lng + 1.1}};
    p.fill = QColor(220, 40 + 5 * i, 40, 70);
    p.border = {QColor(255, 200, 0, 220), 1.5, LineStyle::Solid};
    polygons.push_back(p);
  }
  auto ground = std::make_shared<CountingLayer>(Band::Below, false);
  auto shapes = std::make_shared<PolygonLayer>(polygons);
  shapes->setBand(Band::Above);
  view->setLayers({ground, shapes});
  MapPainter& painter = view->mapPainter();
  QImage partial(400, 300, QImage::Format_RGB32), full(400, 300, QImage::Format_RGB32);
  painter.paint(partial);

  // Paints everything afresh and allows no pixel to differ, a stricter check than in the pan test.
  // It leaves newly rendered caches behind, so callers read their base counts after it.
  const auto matchesFull = [&](const char* step) {
    painter.invalidateAll();
    painter.paint(full);
    int differ = 0;
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x) differ += partial.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differ, 0) << step;
  };
  // Covers polygons inside the stack, the last one combined with a pan, and the first one, with
  // every other polygon above it.
  const struct {
    int index;
    QPointF pan;
  } steps[] = {{4, {}}, {17, {}}, {29, {6, -3}}, {0, {}}};
  for (const auto& step : steps) {
    const int renders = painter.bandRenderCount(), groundPaints = ground->paints;
    // The stack built again with the same layers, the way a view syncs after a notification.
    view->setLayers({ground, shapes});
    // Alpha goes from 70 to 160 and the border from 1.5 to 3, so the part to repaint has to cover
    // the wider outline too. The edits stay in the list, and later steps build on them.
    polygons[size_t(step.index)].fill.setAlpha(160);
    polygons[size_t(step.index)].border.width = 3;
    // The whole list is handed over although one polygon differs; finding which part of the band
    // to repaint is left to the layer.
    shapes->setPolygons(polygons);
    if (!step.pan.isNull()) {
      const Camera& c = controller.camera();
      controller.change(c.centrePannedBy(step.pan), c.zoom(), CameraSource::Drag,
                        CameraPhase::Update);
    }
    painter.paint(partial);
    // The ground cannot be shifted: a pan paints it afresh, nothing else does.
    const int redrawn = step.pan.isNull() ? 0 : 1;
    EXPECT_EQ(painter.bandRenderCount(), renders + redrawn) << "polygon " << step.index;
    EXPECT_EQ(ground->paints, groundPaints + redrawn);
    matchesFull("after a change");
    painter.paint(partial);
  }
  // A new order repaints what it changes too.
  std::rotate(polygons.begin(), polygons.begin() + 1, polygons.end());
  // Rotation keeps the same polygons but moves each to another index. Their fills are translucent
  // and overlap, so the order alone changes pixels.
  shapes->setPolygons(polygons);
  painter.paint(partial);
  matchesFull("after a new order");
}

// Shapes painted into an image (where they leave the calling thread for one of Qt's pool) come
// out exactly as the same drawing made here, under the painter's clip and opacity.
TEST_F(MapFixture, ShapesInAnImageMatchTheSameDrawingMadeHere) {
  std::vector<Polygon> polygons;
  for (int i = 0; i < 6; ++i) {
    Polygon p;
    const double lat = 33.6 + 0.3 * i, lng = -98.8 + 0.4 * i;
    p.outer = {{lat, lng}, {lat + 1.4, lng + 0.3}, {lat + 0.9, lng + 1.6}, {lat - 0.2, lng + 1.1}};
    p.fill = QColor(200, 30 * i, 60, 60 + 20 * i);
    p.border = {QColor(255, 220, 0, 200), i % 2 ? 3.0 : 1.5, LineStyle::Solid};
    polygons.push_back(p);
  }
  PolygonLayer layer(polygons);
  const Camera& camera = controller.camera();
  const QRectF clip(30, 20, 300, 240);
  // Both drawings get the same background, antialiasing, clip and opacity, so any difference comes
  // from the drawing itself. A layer that paints on another thread has to carry this painter state
  // over for the pictures to agree.
  const auto canvas = [&](const std::function<void(QPainter&)>& draw) {
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(10, 20, 30));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(clip);
    painter.setOpacity(0.8);
    draw(painter);
    return image;
  };
  const QImage layered = canvas([&](QPainter& p) { layer.paint(p, camera); });
  // The reference repeats what the layer must do: for each polygon the fill without a pen, then
  // the outline without a brush, before the next polygon. At 0.8 opacity, drawing both in one call
  // or all outlines last would blend differently.
  const QImage here = canvas([&](QPainter& p) {
    for (const Polygon& poly : polygons) {
      QPolygonF ring;
      for (const LatLng& v : poly.outer) ring << camera.project(v);
      p.setPen(Qt::NoPen);
      p.setBrush(poly.fill);
      p.drawPolygon(ring, Qt::OddEvenFill);
      // Cap and join have to be the same as the layer's, since the comparison allows no differing
      // pixel, corners included.
      p.setPen(
          QPen(poly.border.color, poly.border.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(ring);
    }
  });
  int differ = 0;
  for (int y = 0; y < here.height(); ++y)
    for (int x = 0; x < here.width(); ++x) differ += layered.pixel(x, y) != here.pixel(x, y);
  EXPECT_EQ(differ, 0);
  // This point lies inside the first two polygons, so it must not show the plain background. It
  // rules out a match between two blank pictures.
  EXPECT_NE(layered.pixel(at({34.5, -98}).toPoint()), QColor(10, 20, 30).rgba());
}

TEST_F(MapFixture, FrameClockRunsOnlyWhileSomethingAnimatesAndTheMapIsShown) {
  EXPECT_FALSE(view->frameClock().isRunning());
  auto lightning = std::make_shared<CountingLayer>(Band::Above, true);
  view->setLayers({lightning});
  EXPECT_TRUE(view->frameClock().isRunning());
  view->hide();
  EXPECT_FALSE(view->frameClock().isRunning());
  view->show();
  EXPECT_TRUE(view->frameClock().isRunning());
  // Real ticks need the event loop, which qWaitFor() runs. This shows that the clock delivers
  // frames after being shown again, beyond just reporting that it runs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return lightning->ticks >= 2; }));
  view->setLayers({});
  EXPECT_FALSE(view->frameClock().isRunning());
}

TEST_F(MapFixture, PolygonsFillEvenOddAndLinesFollowTheirPatterns) {
  const QColor red(220, 0, 0);
  Polygon ring;
  // The outline spans latitudes 34 to 36 and the hole 34.5 to 35.5. So 35 is in the hole, while
  // 35.75 is in the filled rim between 35.5 and 36.
  ring.outer = {{36, -98}, {36, -96}, {34, -96}, {34, -98}};
  ring.holes = {{{35.5, -97.5}, {35.5, -96.5}, {34.5, -96.5}, {34.5, -97.5}}};
  ring.fill = red;
  Polyline dashed;
  dashed.points = {{36.3, -98}, {36.3, -96}};
  dashed.stroke = {Qt::white, 2, LineStyle::Dashed, 6, 6};
  Circle disc;
  disc.centre = {34, -95.5};
  disc.radius = 20000;
  disc.unit = Circle::Unit::Metres;
  disc.fill = Qt::green;
  view->setLayers({std::make_shared<PolygonLayer>(std::vector<Polygon>{ring}),
                   std::make_shared<PolylineLayer>(std::vector<Polyline>{dashed}),
                   std::make_shared<CircleLayer>(std::vector<Circle>{disc})});
  const QImage img = shot();
  EXPECT_EQ(img.pixelColor(at({35, -97}).toPoint()), QColor(10, 20, 30));  // the hole
  EXPECT_EQ(img.pixelColor(at({35.75, -97}).toPoint()), red);
  // The dashed line has both dashes and gaps along it, starting and ending on a dash.
  const QPointF a = at({36.3, -98}), b = at({36.3, -96});
  int on = 0, off = 0;
  // Walks one pixel row between the ends of the line and sorts pixels by lightness: the white
  // stroke is above 200, the dark background far below. A solid or a missing line would leave one
  // of the two counts near zero.
  for (int x = int(a.x()) + 1; x < int(b.x()); ++x)
    (img.pixelColor(x, int(a.y())).lightness() > 200 ? on : off)++;
  EXPECT_GT(on, 20);
  EXPECT_GT(off, 20);
  EXPECT_GT(img.pixelColor(int(a.x()) + 1, int(a.y())).lightness(), 200);
  EXPECT_GT(img.pixelColor(int(b.x()) - 1, int(a.y())).lightness(), 200);
  // 20 km on the ground, in pixels at this zoom and latitude.
  const double r = 20000 / mercator::metresPerPixel(34, 7);
  const QPointF c = at(disc.centre);
  // Tested 2 pixels inside and outside the computed radius, which leaves room for the antialiased
  // edge and for rounding to a whole pixel.
  EXPECT_EQ(img.pixelColor((c + QPointF(r - 2, 0)).toPoint()), QColor(Qt::green));
  EXPECT_NE(img.pixelColor((c + QPointF(r + 2, 0)).toPoint()), QColor(Qt::green));
  // Hit test of the polygon honours the hole.
  PolygonLayer hits(std::vector<Polygon>{ring});
  // The result lists indexes into the layer's polygons, so {0} means the first one. The layer is
  // in no view: the camera passed in is all the test needs.
  EXPECT_EQ(hits.polygonsAt(at({35.75, -97}), controller.camera()), std::vector<int>{0});
  EXPECT_TRUE(hits.polygonsAt(at({35, -97}), controller.camera()).empty());
}

TEST_F(MapFixture, OverlayImageIsStretchedOverItsBounds) {
  // Each corner has its own colour, so a flipped or turned image would be noticed: red is
  // north-west, green north-east, blue south-west and white south-east.
  QImage img(2, 2, QImage::Format_ARGB32);
  img.setPixelColor(0, 0, Qt::red);
  img.setPixelColor(1, 0, Qt::green);
  img.setPixelColor(0, 1, Qt::blue);
  img.setPixelColor(1, 1, Qt::white);
  // The order is west, south, east, north, as the corners projected below show.
  const GeoBox box{-98, 34, -96, 36};
  auto overlay = std::make_shared<ImageOverlayLayer>(img, box, "level2/KTLX");
  // Without smoothing each source pixel keeps its pure colour right up to the split, so the checks
  // 2 pixels either side of it can ask for exact red and blue.
  overlay->setSmooth(false);
  view->setLayers({overlay});
  QImage s = shot();
  const QPointF nw = at({36, -98}), se = at({34, -96});
  EXPECT_EQ(s.pixelColor((nw + QPointF(2, 2)).toPoint()), QColor(Qt::red));
  EXPECT_EQ(s.pixelColor((se - QPointF(2, 2)).toPoint()), QColor(Qt::white));
  EXPECT_EQ(s.pixelColor((nw - QPointF(2, 2)).toPoint()), QColor(10, 20, 30));
  // The row split lies at the Mercator middle of the box, not at 35°.
  const double midY = (nw.y() + se.y()) / 2;
  EXPECT_EQ(s.pixelColor(int(nw.x()) + 2, int(midY) - 2), QColor(Qt::red));
  EXPECT_EQ(s.pixelColor(int(nw.x()) + 2, int(midY) + 2), QColor(Qt::blue));

  // A rebuild under the same key with a new image swaps it in the same step.
  img.fill(Qt::yellow);
  auto next = std::make_shared<ImageOverlayLayer>(img, box, "level2/KTLX");
  view->setLayers({next});
  // The view keeps the first layer object, which has taken over the new image. A pointer to it
  // held elsewhere therefore stays the live one.
  EXPECT_EQ(view->layer("level2/KTLX"), overlay.get());
  EXPECT_EQ(shot().pixelColor((nw + QPointF(2, 2)).toPoint()), QColor(Qt::yellow));
  // Without an image it draws nothing.
  view->setLayers({std::make_shared<ImageOverlayLayer>("level2/KTLX")});
  EXPECT_EQ(shot().pixelColor((nw + QPointF(2, 2)).toPoint()), QColor(10, 20, 30));
}

TEST(MapDemo, SavesAScreenshot) {
  // The cache and the controller are declared before the objects that hold pointers to them, so
  // they are destroyed after them. Keep that order when adding to this setup.
  maptest::TileServer server;
  auto fetcher = std::make_shared<maptest::NetworkFetcher>();
  TileCache cache;
  MapController controller({35.4, -97.4}, 8.1);
  MapView view(&controller);
  view.resize(1000, 700);
  view.setBackground(QColor(0x14, 0x19, 0x1f));

  TileLayerOptions tiles;
  tiles.urlTemplate = server.base() + "/tiles/{z}/{x}/{y}.png";
  // Without a fade a tile is at full strength as soon as it is drawn, so the screenshot cannot
  // catch one half faded in.
  tiles.fadeInMs = 0;
  auto base = std::make_shared<RasterTileLayer>("base", tiles, fetcher, &cache);

  QImage radar(200, 200, QImage::Format_ARGB32);
  // A new QImage has undefined contents; clearing it makes everything outside the ellipse
  // see-through.
  radar.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is handed to the overlay.
    QPainter p(&radar);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(90, 110), 90);
    g.setColorAt(0, QColor(200, 40, 60, 230));
    g.setColorAt(0.35, QColor(230, 200, 60, 200));
    g.setColorAt(0.7, QColor(40, 170, 90, 160));
    g.setColorAt(1, QColor(20, 90, 120, 0));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    // The rectangle has its centre at (90, 110) and a radius of 90, the same as the gradient. The
    // last stop has zero alpha, so the colour fades out just at the edge of the ellipse.
    p.drawEllipse(QRectF(0, 20, 180, 180));
  }
  auto overlay = std::make_shared<ImageOverlayLayer>(radar, GeoBox{-98.6, 34.3, -96.6, 36.1});
  overlay->setOpacity(0.88);

  Polygon warning;
  warning.outer = {{35.9, -98.2}, {36.2, -96.9}, {35.2, -96.3}, {34.8, -97.6}};
  warning.holes = {{{35.6, -97.6}, {35.7, -97.0}, {35.3, -97.1}, {35.2, -97.5}}};
  warning.fill = QColor(230, 60, 60, 70);
  warning.border = {QColor(255, 120, 110), 2};
  Polygon watch;
  watch.outer = {{36.6, -99.2}, {36.6, -98.4}, {35.9, -98.4}, {35.9, -99.2}};
  watch.fill = QColor(240, 200, 60, 40);
  watch.border = {QColor(240, 200, 60), 1.5, LineStyle::Dashed, 6, 4};
  auto polygons = std::make_shared<PolygonLayer>(std::vector<Polygon>{watch, warning});

  Polyline track{{{34.6, -98.6}, {34.9, -98.1}, {35.1, -97.7}}, {QColor(120, 200, 255), 1.6}};
  // Starts at the point where track ends, so the solid and the dotted part read as one path.
  Polyline forecast{{{35.1, -97.7}, {35.35, -97.2}, {35.6, -96.7}},
                    {QColor(120, 200, 255), 1.6, LineStyle::Dotted}};
  Polyline ray{{{34.7, -96.6}, {35.0, -96.0}},
               {QColor(255, 255, 255, 160), 1.5, LineStyle::Dashed}};
  auto lines = std::make_shared<PolylineLayer>(std::vector<Polyline>{track, forecast, ray});

  Circle accuracy{{35.22, -97.44},
                  8000,
                  Circle::Unit::Metres,
                  QColor(120, 160, 255, 40),
                  {QColor(120, 160, 255, 140), 1}};
  Circle ring{{35.22, -97.44},
              25000,
              Circle::Unit::Metres,
              Qt::transparent,
              {QColor(190, 140, 250), 1.4, LineStyle::Dashed, 5, 5}};
  // Sized in pixels, so this dot keeps its size at every zoom, while the two circles in metres
  // grow and shrink with the map. It sits on the middle point of the forecast line.
  Circle tick{{35.35, -97.2},
              2.6,
              Circle::Unit::Pixels,
              QColor(120, 200, 255),
              {QColor(10, 10, 10, 200), 1}};
  auto circles = std::make_shared<CircleLayer>(std::vector<Circle>{accuracy, ring, tick});

  std::vector<Marker> pins;
  for (auto [p, name] : {std::pair{LatLng{35.22, -97.44}, "Norman"},
                         std::pair{LatLng{35.47, -97.52}, "Oklahoma City"}}) {
    Marker m;
    m.point = p;
    m.size = {140, 28};
    // Puts the point at the left edge, halfway down. With a height of 28 that is (0, 14) in marker
    // pixels, exactly where paint centres the dot; changing the size or the anchor means moving
    // the dot as well.
    m.anchor = {0.0, 0.5};
    m.onTap = [] {};
    // The name is copied into a QString owned by the function, which is called long after this
    // loop has ended.
    m.paint = [name = QString(name)](QPainter& painter, const QSizeF&) {
      painter.setPen(QPen(QColor(27, 20, 36), 1.5));
      painter.setBrush(QColor(0xc5, 0x8a, 0xf9));
      painter.drawEllipse(QPointF(0, 14), 6, 6);
      painter.setPen(Qt::white);
      painter.drawText(QRectF(12, 4, 128, 20), Qt::AlignVCenter | Qt::AlignLeft, name);
    };
    pins.push_back(m);
  }
  auto markers = std::make_shared<MarkerLayer>(pins);

  view.setLayers({base, overlay, polygons, lines, circles, markers});
  view.show();
  // Waits for up to 10 seconds until the tile layer is settled and has no load under way, so the
  // picture is not taken with tiles still on their way.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return base->isSettled() && base->loadingCount() == 0; }, 10000));
  const QImage img = view.grab().toImage();
  // QStringLiteral needs a string literal, so ORVANTA_BINARY_DIR has to be defined as a quoted
  // path. The picture is overwritten on each run.
  const QString path = QStringLiteral(ORVANTA_BINARY_DIR) + "/mapkit-demo.png";
  EXPECT_TRUE(img.save(path));
  EXPECT_NE(img.pixelColor(5, 5), view.background());  // tiles arrived
}
