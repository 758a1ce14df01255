// Vector tiles that failed for want of an answer or with a server error are asked for again
// while they are wanted on screen, on the layer's timer (a fake one here); refused and
// unreadable tiles are not, and a pan that brings back a tile whose wait is over asks at once.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <cmath>
#include <nlohmann/json.hpp>
#include <protozero/pbf_writer.hpp>
#include <set>

#include "mapkit/map_view.h"
#include "mapkit/vector_tile_layer.h"

using namespace mapkit;
using namespace std::chrono_literals;

namespace {

// One layer "land" with a square over the whole tile.
QByteArray landTile() {
  std::string feature;
  {
    protozero::pbf_writer f(feature);
    f.add_uint32(3, 3);  // polygon
    // Move to (0, 0), lines to (4096, 0), (4096, 4096), (0, 4096), close (zigzag steps).
    const std::vector<std::uint32_t> geometry{9, 0, 0, 26, 8192, 0, 0, 8192, 8191, 0, 15};
    f.add_packed_uint32(4, geometry.begin(), geometry.end());
  }
  std::string layer;
  {
    protozero::pbf_writer l(layer);
    l.add_uint32(15, 2);
    l.add_string(1, "land");
    l.add_message(2, feature);
    l.add_uint32(5, 4096);
  }
  std::string tile;
  protozero::pbf_writer(tile).add_message(3, layer);
  return QByteArray::fromStdString(tile);
}

std::shared_ptr<const Theme> greenLand() {
  return std::make_shared<Theme>(readStyle(nlohmann::json::parse(R"({
    "version": 8,
    "layers": [{"id": "land", "type": "fill", "source": "s", "source-layer": "land",
                "paint": {"fill-color": "#00ff00"}}]})")));
}

// Answers each tile's n-th request as the script says, on a later turn.
class ScriptedTiles : public TileFetcher {
 public:
  std::function<TileResponse(const std::string& path, int nth)> script;
  std::map<std::string, int> asked;

  quint64 fetch(const QUrl& url, Done done) override {
    const quint64 id = ++_next;
    const std::string path = url.path().toStdString();
    const TileResponse r = script(path, ++asked[path]);
    QTimer::singleShot(0, [this, id, done, r] {
      if (!_cancelled.count(id)) done(r);
    });
    return id;
  }
  void cancel(quint64 id) override { _cancelled.insert(id); }

 private:
  quint64 _next = 0;
  std::set<quint64> _cancelled;
};

TileResponse answered(int status, QByteArray body = {}) {
  TileResponse r;
  r.status = status;
  if (status / 100 == 2)
    r.body = std::move(body);
  else
    r.error = QStringLiteral("HTTP %1").arg(status);
  return r;
}

TileResponse noAnswer() {
  TileResponse r;
  r.error = QStringLiteral("Connection refused");
  return r;
}

// Timers that run only when the test moves their clock.
struct FakeWaits {
  std::chrono::milliseconds now{0};
  struct Wait {
    std::chrono::milliseconds at;
    std::function<void()> fire;
    std::weak_ptr<void> handle;
  };
  std::vector<Wait> waits;

  auto starter() {
    return [this](std::chrono::milliseconds wait, std::function<void()> fire) {
      auto handle = std::make_shared<int>(0);
      waits.push_back({now + wait, std::move(fire), handle});
      return std::shared_ptr<void>(handle);
    };
  }
  void advance(std::chrono::milliseconds by) {
    const auto until = now + by;
    for (;;) {
      auto next = waits.end();
      for (auto it = waits.begin(); it != waits.end(); ++it)
        if (!it->handle.expired() && it->at <= until && (next == waits.end() || it->at < next->at))
          next = it;
      if (next == waits.end()) break;
      const Wait w = *next;
      waits.erase(next);
      now = w.at;
      w.fire();
    }
    now = until;
  }
};

class VectorRetry : public ::testing::Test {
 protected:
  void show(LatLng centre, double zoom, QSize size, int keepBuffer) {
    controller = std::make_unique<MapController>(centre, zoom);
    view = std::make_unique<MapView>(controller.get());
    view->setBackground(Qt::black);
    view->resize(size);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isReady(); }));
    VectorTileLayerOptions o;
    // A host of this test's own: requests under way are shared by address across the process.
    o.urlTemplate = QStringLiteral("http://%1.test/{z}/{x}/{y}")
                        .arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
    o.sourceId = QStringLiteral("s");
    o.keepBuffer = keepBuffer;
    o.startTimer = waits.starter();
    layer = std::make_shared<VectorTileLayer>("base", o, greenLand(), tiles, &cache);
    view->setLayers({layer});
  }
  // Until every request made so far has been answered and decoded.
  bool settled() {
    return QTest::qWaitFor([&] {
      QCoreApplication::processEvents();
      return layer->isSettled();
    });
  }
  void wait(std::chrono::milliseconds by) {
    waits.advance(by);
    ASSERT_TRUE(settled());
  }
  QRgb pixel(QPoint at) { return view->grab().toImage().pixel(at) & 0xffffff; }

  std::shared_ptr<ScriptedTiles> tiles = std::make_shared<ScriptedTiles>();
  FakeWaits waits;
  TileCache cache{16 << 20};
  std::unique_ptr<MapController> controller;
  std::unique_ptr<MapView> view;
  std::shared_ptr<VectorTileLayer> layer;
};

}  // namespace

TEST(VectorRetryWaits, FifteenSecondsDoublingToTwoMinutes) {
  std::vector<long long> waits;
  for (int failures = 1; failures <= 6; ++failures)
    waits.push_back(VectorTileLayer::retryWait(failures).count());
  EXPECT_EQ(waits, (std::vector<long long>{15000, 30000, 60000, 120000, 120000, 120000}));
}

// The four tiles of zoom 1 in view: one with no answer, then a server error, then the tile;
// one refused; one that cannot be read; one that comes at once. Nothing moves the map.
TEST_F(VectorRetry, TilesAnOutageLeftBlankFillInWithoutAMove) {
  const QByteArray land = landTile();
  tiles->script = [&](const std::string& path, int nth) {
    if (path == "/1/0/0")
      return nth == 1 ? noAnswer() : nth == 2 ? answered(503) : answered(200, land);
    if (path == "/1/1/0") return answered(404);
    if (path == "/1/0/1") return answered(200, QByteArray("\x1a\x7f", 2));  // broken protobuf
    return answered(200, land);
  };
  show({0, 0}, 1, {256, 256}, 0);
  ASSERT_TRUE(settled());
  EXPECT_EQ(tiles->asked, (std::map<std::string, int>{
                              {"/1/0/0", 1}, {"/1/1/0", 1}, {"/1/0/1", 1}, {"/1/1/1", 1}}));
  EXPECT_EQ(pixel({64, 64}), 0x000000u);    // the blank tile, top left
  EXPECT_EQ(pixel({192, 192}), 0x00ff00u);  // the good one, bottom right

  wait(14999ms);
  EXPECT_EQ(tiles->asked["/1/0/0"], 1);
  wait(1ms);  // 15 s: asked again, and the server fails
  EXPECT_EQ(tiles->asked["/1/0/0"], 2);
  EXPECT_TRUE(layer->isSettled());  // waiting for its turn is settled, as failed tiles are
  wait(29999ms);
  EXPECT_EQ(tiles->asked["/1/0/0"], 2);
  wait(1ms);  // 30 s after the server error
  EXPECT_EQ(tiles->asked["/1/0/0"], 3);
  EXPECT_EQ(pixel({64, 64}), 0x00ff00u);

  // Drawn, the tile waits for nothing more; the refused and the unreadable tiles were never
  // asked for again.
  wait(10min);
  EXPECT_EQ(tiles->asked, (std::map<std::string, int>{
                              {"/1/0/0", 3}, {"/1/1/0", 1}, {"/1/0/1", 1}, {"/1/1/1", 1}}));
  EXPECT_EQ(layer->tileZoom(), 1);
}

// A tile that failed, out of view when its wait ended, is asked for the moment a pan brings it
// back; one whose wait is not over yet waits for it.
TEST_F(VectorRetry, APanBackAsksAtOnceForATileWhoseWaitIsOver) {
  const QByteArray land = landTile();
  bool down = true;
  tiles->script = [&](const std::string&, int) { return down ? noAnswer() : answered(200, land); };
  // A 200-pixel view inside tile (3, 4, 3), with a buffer of one tile kept around it.
  const GeoBox box = tileGeoBox(3, 4, 3);
  const double mid = M_PI * (1 - 2 * 3.5 / 8);  // the tile's middle row, in Mercator
  const LatLng centre{std::atan(std::sinh(mid)) * 180 / M_PI, (box.west + box.east) / 2};
  show(centre, 3, {200, 200}, 1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(tiles->asked, (std::map<std::string, int>{{"/3/4/3", 1}}));

  // Panned a tile east: the failed tile is kept beside the view, not wanted in it.
  controller->moveTo(controller->camera().unproject({100 + 256, 100}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(tiles->asked["/3/5/3"], 1);
  wait(15s);  // both waits end; only the tile in view is asked for
  EXPECT_EQ(tiles->asked["/3/4/3"], 1);
  EXPECT_EQ(tiles->asked["/3/5/3"], 2);

  down = false;
  const LatLng east = controller->camera().centre();
  controller->moveTo(centre);
  ASSERT_TRUE(settled());
  EXPECT_EQ(tiles->asked["/3/4/3"], 2);
  EXPECT_EQ(pixel({100, 100}), 0x00ff00u);

  // The east tile failed again at 15 s: back in view before its 30 s are up, it waits.
  wait(10s);
  controller->moveTo(east);
  ASSERT_TRUE(settled());
  EXPECT_EQ(tiles->asked["/3/5/3"], 2);
  wait(20s);
  EXPECT_EQ(tiles->asked["/3/5/3"], 3);
  EXPECT_EQ(pixel({100, 100}), 0x00ff00u);
}
