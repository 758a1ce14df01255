/*
 * Follows a radar sweep from a raster of colours to the painted map. A raster is uploaded into a
 * texture, a holder keeps the current texture and tells its listeners when it changes, and a map
 * layer paints it over its bounds. Much of what is checked is ownership: the holder disposes the
 * texture it replaces or still holds at its own disposal, while a layer keeps an image handle that
 * outlives the texture's. The helpers supply a tiny raster with one coloured pixel and run the
 * upload to its end in a plain call.
 */
#include "state/sweep_texture.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QPainter>
#include <QTest>

#include "data/level2/palette.h"
#include "screens/radar_map/layers/level2_sweep_layer.h"
#include "state/sweep_texture_holder.h"
#include "mapkit/camera.h"

namespace {

SweepRaster colourRaster(std::uint32_t word = level2Color(253, 0, 0)) {
  SweepRaster r;
  r.width = 4;
  r.height = 2;
  r.north = 42;
  r.south = 40;
  r.west = -90;
  r.east = -86;
  // 4 x 2 pixels of 4 bytes make 32. Zero bytes are transparent, so the second pixel, starting at
  // byte 4, is the only one with a colour.
  r.pixels = std::make_shared<std::vector<std::uint8_t>>(32, 0);
  std::memcpy(r.pixels->data() + 4, &word, 4);  // row 0, column 1
  return r;
}

std::shared_ptr<SweepTexture> upload(const SweepRaster& r) {
  std::shared_ptr<SweepTexture> out;
  auto task = SweepTexture::upload(r);  // no suspension: done at once
  // The task and the result pointer are parameters, so the coroutine keeps its own copies. If the
  // upload did suspend, `out` would be returned null.
  [](QCoro::Task<std::shared_ptr<SweepTexture>> t,
     std::shared_ptr<SweepTexture>* o) -> QCoro::Task<void> {
    *o = co_await std::move(t);
  }(std::move(task), &out);
  return out;
}

TEST(SweepTexture, UploadCopiesPixelsAndBounds) {
  SweepRaster r = colourRaster();
  auto t = upload(r);
  ASSERT_TRUE(t);
  r.pixels->assign(32, 0xFF);  // the raster may be dropped or reused
  EXPECT_EQ(t->image().size(), QSize(4, 2));
  // Had the texture shared the raster's bytes, both pixels would now read as opaque white.
  EXPECT_EQ(t->image().pixelColor(1, 0), QColor(253, 0, 0));
  EXPECT_EQ(t->image().pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(t->bounds(), (mapkit::GeoBox{-90, 40, -86, 42}));
  t->dispose();
  // Disposing twice must do no harm.
  t->dispose();
  EXPECT_TRUE(t->disposed());
  EXPECT_TRUE(t->image().isNull());
}

TEST(SweepTextureHolder, SetClearAndReplace) {
  SweepTextureHolder holder;
  int notified = 0;
  holder.addListener(&holder, [&] { ++notified; });
  // Clearing an empty holder changes nothing, so nobody is told.
  holder.clear();
  EXPECT_EQ(notified, 0);
  auto first = upload(colourRaster());
  holder.set(first);
  holder.set(first);  // the same texture: nothing
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(first->disposed());

  bool done = false;
  // Holder and flag are passed in, not captured: the lambda object is gone after this statement,
  // while the coroutine may still be running.
  auto replacing = [](SweepTextureHolder* h, bool* d) -> QCoro::Task<void> {
    co_await h->replaceWith(colourRaster(level2Color(1, 2, 3)));
    *d = true;
  }(&holder, &done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(first->disposed());
  EXPECT_EQ(holder.texture()->image().pixelColor(1, 0), QColor(1, 2, 3));

  holder.clear();
  EXPECT_EQ(notified, 3);
  EXPECT_FALSE(holder.texture());
}

TEST(SweepTextureHolder, AFailedUploadKeepsTheTextureAndDisposalStopsNotices) {
  SweepTextureHolder holder;
  holder.set(upload(colourRaster()));
  SweepRaster codes = colourRaster();
  // Marked as codes, the raster is refused although its size is right. The message is read without
  // a wait, so the refusal must come before any suspension.
  codes.holdsCodes = true;
  std::string failure;
  auto failing = [](SweepTextureHolder* h, SweepRaster r, std::string* f) -> QCoro::Task<void> {
    try {
      co_await h->replaceWith(std::move(r));
    } catch (const std::exception& e) {
      *f = e.what();
    }
  }(&holder, codes, &failure);
  EXPECT_EQ(failure, "the raster does not hold 4 x 2 colours");
  EXPECT_TRUE(holder.texture());

  int notified = 0;
  // Added only now, so the count covers nothing but the disposal and the set() after it.
  holder.addListener(&holder, [&] { ++notified; });
  auto held = holder.texture();
  holder.dispose();
  EXPECT_TRUE(held->disposed());
  EXPECT_FALSE(holder.texture());
  holder.set(upload(colourRaster()));
  EXPECT_EQ(notified, 0);
}

TEST(Level2SweepLayer, EmptyOrTheTextureOverItsBounds) {
  Level2SweepLayer none(nullptr);
  EXPECT_TRUE(none.empty());
  auto texture = upload(colourRaster());
  Level2SweepLayer a(texture, "level2/KLOT"), b(texture, "level2/KLOT");
  EXPECT_FALSE(a.empty());
  EXPECT_DOUBLE_EQ(a.opacity(), 0.88);
  EXPECT_EQ(a.bounds(), texture->bounds());
  EXPECT_EQ(a.image().cacheKey(), b.image().cacheKey());  // one set of pixels
  texture->dispose();                                     // the layer keeps drawing its own handle
  EXPECT_FALSE(a.image().isNull());
  QImage canvas(256, 256, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  // The camera looks at the middle of the bounds, where the coloured pixel's corner lies: it
  // covers -89 to -88 and 41 to 42.
  const mapkit::Camera camera({41, -88}, 6, QSizeF(256, 256));
  a.paint(p, camera);
  p.end();
  bool drawn = false;
  // Even scaled by the opacity the red stays above the limit: 0.88 x 253 is about 223.
  for (int y = 0; y < 256 && !drawn; ++y)
    for (int x = 0; x < 256 && !drawn; ++x) drawn = qRed(canvas.pixel(x, y)) > 200;
  EXPECT_TRUE(drawn);
}

}  // namespace
