/*
 * Draws lightning flashes as glowing bolts that pop on arrival and then fade with age. On each
 * paint the feed's flashes become marks with a screen point, scale and opacity, and the painter
 * draws them from cached sprites. Two clocks run per flash: the time since it was received drives
 * the pop, and the time since it struck drives the fade. A settled flash takes one ready-made
 * sprite, a popping one two draws. The layer listens to its feed only while attached, and asks for
 * frames when the feed goes from empty to filled or back.
 */
#include "screens/radar_map/layers/lightning_layer.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "mapkit/layer_host.h"
#include "theme/colors.h"

namespace {

// Screen pixels around the view within which a flash is still drawn, so that a bolt centred just
// outside doesn't vanish while part of it would show.
constexpr double kMargin = 30;
constexpr double kPopMs = 900;
constexpr double kGlowOpacity = 0.4;
// The side of the square in which _boltPath is drawn; a sprite scales by glyph / kBox.
constexpr double kBox = 24;
constexpr double kFloorOpacity = 0.18;  // a flash fades to this and stays

// Negative when `to` lies before `from`, as when a flash is stamped ahead of the clock. flashPop
// and flashOpacity both clamp that case.
qint64 wholeMsBetween(OvInstant from, OvInstant to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Three box blurs approach a Gaussian of `sigma` pixels; done on the alpha channel only.
void blurAlpha(QImage& alpha, double sigma) {
  // A blur this small is skipped and leaves the mask as it is. Otherwise the radius r grows with
  // sigma: sigma 3 gives sqrt(37) / 2, about 3.04, so r = 3 and a window of 7 pixels.
  if (sigma <= 0.2) return;
  const int r = std::max(1, int(std::lround(std::sqrt(12 * sigma * sigma / 3 + 1) / 2)));
  const int w = alpha.width(), h = alpha.height();
  std::vector<int> line(size_t(std::max(w, h)));
  const auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h, m = horizontal ? h : w;
    for (int j = 0; j < m; ++j) {
      const auto at = [&](int i) -> uchar& {
        return horizontal ? alpha.scanLine(j)[i] : alpha.scanLine(i)[j];
      };
      // The line is copied first because the pass writes over the pixels it reads: the running sum
      // must later subtract their old values, not the blurred ones.
      for (int i = 0; i < n; ++i) line[size_t(i)] = at(i);
      int sum = 0;
      // The sum starts as the window around pixel 0. Pixels beyond the ends count as zero, so the
      // mask needs clear padding to keep its glow from being cut off.
      for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? line[size_t(i)] : 0;
      for (int i = 0; i < n; ++i) {
        at(i) = uchar(sum / (2 * r + 1));
        // Moves the window on by one: the pixel leaving at i - r is subtracted and the one
        // entering at i + r + 1 added, so the cost per pixel doesn't depend on the radius.
        const int out = i - r, in = i + r + 1;
        if (out >= 0) sum -= line[size_t(out)];
        if (in < n) sum += line[size_t(in)];
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
}

}  // namespace

// The scale grows from 0.4 to 1.5 by 315 ms, drops to 0.95 by 630 ms and settles at 1 by 900 ms,
// while the intensity falls evenly from 1 to 0. From 900 ms on the result is exactly {1, 0}, which
// the painter compares for to take its settled path.
FlashPop flashPop(qint64 arrivalMs) {
  if (arrivalMs >= kPopMs) return {1.0, 0.0};
  const double p = std::max<qint64>(arrivalMs, 0) / kPopMs;
  double scale;
  if (p < 0.35)
    scale = 0.4 + 1.1 * p / 0.35;
  else if (p < 0.7)
    scale = 1.5 - 0.55 * (p - 0.35) / 0.35;
  else
    scale = 0.95 + 0.05 * (p - 0.7) / 0.3;
  return {scale, 1 - p};
}

// No value means the flash has outlived its time and isn't drawn. With a lifetime of 600 s, an age
// of 300 s gives 0.5, and one of 540 s gives 0.1, raised to the floor of 0.18. A lifetime of zero
// returns early to avoid dividing by it, and a negative age is held at 1.
std::optional<double> flashOpacity(qint64 ageMs, qint64 ttlMs) {
  if (ageMs > ttlMs) return std::nullopt;
  if (ttlMs <= 0) return 1.0;
  return std::min(1.0, std::max(kFloorOpacity, 1 - double(ageMs) / double(ttlMs)));
}

const QPainterPath& _boltPath() {
  static const QPainterPath path = [] {
    QPainterPath p;
    p.moveTo(13, 2);
    p.lineTo(4, 14);
    p.lineTo(10, 14);
    p.lineTo(9, 22);
    p.lineTo(18, 10);
    p.lineTo(12, 10);
    p.closeSubpath();
    return p;
  }();
  return path;
}

// The marks point into `flashes`, so they must be used before that list changes or goes away.
std::vector<BoltMark> boltMarks(const std::vector<OvFlash>& flashes, std::chrono::seconds ttlS,
                                const mapkit::Camera& camera, OvInstant now) {
  const qint64 ttl = std::chrono::duration_cast<std::chrono::milliseconds>(ttlS).count();
  std::vector<const OvFlash*> order;
  order.reserve(flashes.size());
  for (const OvFlash& f : flashes) order.push_back(&f);
  // Weaker flashes come first, so the strongest are painted last and lie on top. Flashes without
  // an energy count as 0, and the stable sort keeps equal ones in the feed's order, so they don't
  // swap places between frames.
  std::stable_sort(order.begin(), order.end(), [](const OvFlash* a, const OvFlash* b) {
    return a->energyJ.value_or(0) < b->energyJ.value_or(0);
  });
  const double w = camera.size().width(), h = camera.size().height();
  std::vector<BoltMark> marks;
  marks.reserve(order.size());
  for (const OvFlash* f : order) {
    const std::optional<double> a = flashOpacity(wholeMsBetween(f->time, now), ttl);
    if (!a) continue;
    const QPointF p = camera.project(f->position);
    // Written as a negated "inside" test so that a point that isn't a number is skipped too.
    if (!(p.x() >= -kMargin && p.x() <= w + kMargin && p.y() >= -kMargin && p.y() <= h + kMargin))
      continue;
    const FlashPop pop = flashPop(wholeMsBetween(f->receivedAt, now));
    // The bolt is white while the intensity is above 0.6, which is the first 360 ms after arrival.
    marks.push_back(BoltMark{f, p, f->sizePx(), pop.scale, *a, pop.intensity, pop.intensity > 0.6});
  }
  return marks;
}

// Picks the flash nearest the point among those within reach. The reach is 0.8 of the flash's size
// but at least 15 pixels, so small bolts can still be hit: size 30 gives 24, size 10 gives 15. On
// a tie the earlier flash in the feed wins. The result is a copy, so it outlasts changes to the
// feed.
std::optional<OvFlash> flashAt(const LightningFeed& feed, const mapkit::Camera& camera,
                               QPointF screen) {
  const OvFlash* found = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const OvFlash& f : feed.flashes()) {
    const QPointF p = camera.project(f.position);
    const double d = std::hypot(p.x() - screen.x(), p.y() - screen.y());
    const double radius = std::max(15.0, 0.8 * f.sizePx());
    if (d < radius && d < best) {
      best = d;
      found = &f;
    }
  }
  if (!found) return std::nullopt;
  return *found;
}

// ---- painter ----

const _BoltPainter::Sprite& _BoltPainter::_sprite(double glyphPx, double sigmaPx, QRgb color,
                                                  bool glow, qreal dpr) {
  // Sizes to a quarter pixel, blurs to a tenth: finer steps would not show.
  const quint64 g = quint64(std::lround(glyphPx * 4));
  // Sizes are rounded before the key is made, and the sprite is drawn from the rounded values, so
  // whichever request comes first yields the same image. A glyph of 17.3 becomes 69 quarters, or
  // 17.25.
  const quint64 s = glow ? quint64(std::lround(sigmaPx * 10)) : 0;
  const quint64 d = quint64(std::lround(dpr * 4));
  const quint64 key = (g << 48) ^ (s << 36) ^ (d << 32) ^ quint64(color);
  auto it = _sprites.constFind(key);
  if (it != _sprites.constEnd()) return *it;
  // Emptying the cache bounds its memory, but it also ends the life of references handed out
  // earlier.
  if (_sprites.size() > 2048) _sprites.clear();

  const double glyph = g / 4.0;
  const double sigma = s / 10.0;
  // Three sigmas of room let the glow fade out inside the image. Glyph 24 with sigma 2.2 gets a
  // pad of 8 and a side of 40, which is 80 pixels at a device ratio of 2.
  const double pad = glow ? std::ceil(3 * sigma) + 1 : 1;
  const double side = glyph + 2 * pad;
  const int px = std::max(1, int(std::ceil(side * dpr)));
  QImage alpha(px, px, QImage::Format_Alpha8);
  alpha.fill(0);
  {
    QPainter p(&alpha);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    p.translate(pad, pad);
    p.scale(glyph / kBox, glyph / kBox);
    p.fillPath(_boltPath(), Qt::black);
  }
  if (glow) blurAlpha(alpha, sigma * dpr);
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    // The colour is laid over the whole image, then DestinationIn keeps it only as far as the mask
    // covers, which gives the tinted shape with soft edges.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(image.rect(), QColor::fromRgb(color));
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, alpha);
  }
  // Only the pixels with ink are kept: a frame copies thousands of these.
  QRect ink;
  for (int y = 0; y < alpha.height(); ++y) {
    const uchar* row = alpha.constScanLine(y);
    for (int x = 0; x < alpha.width(); ++x)
      if (row[x]) ink |= QRect(x, y, 1, 1);
  }
  // A null rectangle would make copy() take the whole image, so a mask without ink is cut to a
  // single pixel.
  if (ink.isEmpty()) ink = QRect(0, 0, 1, 1);
  image = image.copy(ink);
  image.setDevicePixelRatio(dpr);
  // The offset leads from the flash's point to the image's corner. It starts at minus half the
  // side, which centres the bolt's box on the point, and adds back what the crop took off.
  return *_sprites.insert(
      key, Sprite{image, QPointF(-side / 2, -side / 2) + QPointF(ink.topLeft()) / dpr});
}

const _BoltPainter::Sprite& _BoltPainter::_settledSprite(double sizePx, int step, QRgb glow,
                                                         QRgb bolt, qreal dpr) {
  // The colours aren't part of the key, so a change of either one must empty the cache, or bolts
  // would stay in the old colours.
  if (glow != _settledGlow || bolt != _settledBolt) {
    _settled.clear();
    _settledGlow = glow;
    _settledBolt = bolt;
  }
  const quint64 g = quint64(std::lround(sizePx * 4));
  const quint64 d = quint64(std::lround(dpr * 4));
  const quint64 key = (g << 32) | (d << 16) | quint64(step);
  auto it = _settled.constFind(key);
  if (it != _settled.constEnd()) return *it;
  if (_settled.size() > 8192) _settled.clear();

  // The two masks in the colours' stead (white), laid as the two draws of a popping flash
  // would lay them: the bolt at opacity a over the glow at 0.4 a.
  const double glyph = g / 4.0;
  // Copies: the next lookup may grow or clear the cache.
  const Sprite halo = _sprite(glyph, 0.09 * glyph, qRgb(255, 255, 255), true, dpr);
  const Sprite mark = _sprite(glyph, 0, qRgb(255, 255, 255), false, dpr);
  // Both offsets share their fraction of a pixel (the glyph's half size): kept in the
  // sprite's own offset, so each layer lands on the pixels its own draw would.
  const QPointF origin(std::min(halo.offset.x(), mark.offset.x()),
                       std::min(halo.offset.y(), mark.offset.y()));
  // The offsets are in logical units and are turned into device pixels here, since the two masks
  // are merged pixel by pixel.
  const QPoint haloAt = ((halo.offset - origin) * dpr).toPoint();
  const QPoint markAt = ((mark.offset - origin) * dpr).toPoint();
  // As origin takes the smaller offset on each axis, the box begins at (0, 0), and the code below
  // can use haloAt and markAt directly as positions in it.
  const QRect box = QRect(haloAt, halo.image.size()) | QRect(markAt, mark.image.size());
  QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Step 0 is the floor opacity 0.18 and step kOpacitySteps is 1. It must mirror the rounding in
  // paint(), which turns an opacity into a step.
  const float a = float(kFloorOpacity + (1 - kFloorOpacity) * step / kOpacitySteps);
  // Each layer's opacity per pixel of the box: its mask times its draw's opacity.
  const int w = box.width(), h = box.height();
  const auto layer = [&](const Sprite& s, QPoint at, float opacity) {
    std::vector<float> out(std::size_t(w) * std::size_t(h), 0.f);
    for (int y = 0; y < s.image.height(); ++y) {
      const auto* src = reinterpret_cast<const QRgb*>(s.image.constScanLine(y));
      float* dst = out.data() + std::size_t(y + at.y()) * std::size_t(w) + std::size_t(at.x());
      for (int x = 0; x < s.image.width(); ++x) dst[x] = qAlpha(src[x]) * opacity / 255;
    }
    return out;
  };
  const std::vector<float> ga = layer(halo, haloAt, float(kGlowOpacity) * a);
  const std::vector<float> ba = layer(mark, markAt, a);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
      // Source-over on premultiplied values: the bolt, plus what it lets through of the glow.
      // Called with 255 for both colours it gives the alpha. Where both masks are full at step 0,
      // ba is 0.18 and ga 0.072, so the alpha is 61.
      const auto channel = [&](int glowC, int boltC) {
        return int(boltC * ba[i] + (1 - ba[i]) * glowC * ga[i] + 0.5f);
      };
      row[x] = qRgba(channel(qRed(glow), qRed(bolt)), channel(qGreen(glow), qGreen(bolt)),
                     channel(qBlue(glow), qBlue(bolt)), channel(255, 255));
    }
  }
  image.setDevicePixelRatio(dpr);
  return *_settled.insert(key, Sprite{image, origin + QPointF(box.topLeft()) / dpr});
}

void _BoltPainter::paint(QPainter& painter, const std::vector<BoltMark>& marks) {
  if (marks.empty()) return;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRgb white = qRgb(255, 255, 255);
  const QRgb glowColor = OvColors::accent400().rgb();
  const QRgb boltColor = OvColors::accent300().rgb();
  const double base = painter.opacity();
  painter.save();
  for (const BoltMark& m : marks) {
    // The ready-made sprite holds both layers at their final opacity, so it fits only a flash that
    // has finished its pop, on a painter with no opacity of its own. An opacity below the floor
    // would give a negative step.
    if (m.scale == 1 && m.intensity == 0 && base == 1 && m.opacity >= kFloorOpacity &&
        m.opacity <= 1) {
      const int step =
          int(std::lround((m.opacity - kFloorOpacity) / (1 - kFloorOpacity) * kOpacitySteps));
      const Sprite& both = _settledSprite(m.size, step, glowColor, boltColor, dpr);
      // An earlier popping flash may have left its own opacity on the painter.
      painter.setOpacity(1);
      painter.drawImage(m.point + both.offset, both.image);
      continue;
    }
    const double glyph = m.size * m.scale;
    // The glow is widest on arrival: size 20 starts with a sigma of 5.76 and settles at 1.8, the
    // same 0.09 of the size that _settledSprite uses.
    const double sigma = 0.09 * m.size * (1 + 2.2 * m.intensity);
    const Sprite& halo = _sprite(glyph, sigma, m.white ? white : glowColor, true, dpr);
    painter.setOpacity(base * kGlowOpacity * m.opacity);
    // The glow is drawn before the bolt is looked up, because that lookup may end the life of
    // `halo`. It also has to lie beneath the bolt.
    painter.drawImage(m.point + halo.offset, halo.image);
    const Sprite& bolt = _sprite(glyph, 0, m.white ? white : boltColor, false, dpr);
    painter.setOpacity(base * m.opacity);
    painter.drawImage(m.point + bolt.offset, bolt.image);
  }
  painter.restore();
}

// ---- layer ----

LightningLayer::LightningLayer(LightningFeed* feed, OvClock& clock, QString key)
    : mapkit::Layer(std::move(key)), _feed(feed), _clock(&clock) {
  setBand(mapkit::Band::Above);
  // Set up front so that attaching with flashes already in the feed counts as no change in
  // _syncFrames.
  _animating = _feed && !_feed->flashes().empty();
}

// The connection's lambda holds `this` and has no context object to end it, so it must be cut
// here, or a later change of the feed would call into a destroyed layer.
LightningLayer::~LightningLayer() { QObject::disconnect(_listener); }

void LightningLayer::attached() { _listen(); }

void LightningLayer::detached() { QObject::disconnect(_listener); }

// Drops the old connection first, so that attaching again or changing feeds never leaves two. The
// sync at the end picks up what changed while nothing was listening.
void LightningLayer::_listen() {
  QObject::disconnect(_listener);
  if (_feed) _listener = QObject::connect(_feed, &OvNotifier::changed, [this] { _syncFrames(); });
  _syncFrames();
}

// Takes over the newer layer's clock and feed while this object stays in use. `newer` must be a
// LightningLayer, as the cast isn't checked. Without a host only the pointer changes, and
// attached() connects later.
void LightningLayer::adopt(mapkit::Layer& newer) {
  mapkit::Layer::adopt(newer);
  auto& n = static_cast<LightningLayer&>(newer);
  _clock = n._clock;
  if (n._feed != _feed) {
    _feed = n._feed;
    if (host()) _listen();
  }
}

// Acts on the switch between still and animated. While animated, a feed change needs nothing here,
// as the coming frames read the feed anew. While still, the layer is marked dirty to be drawn
// again.
void LightningLayer::_syncFrames() {
  // Frames only while there is something to fade; an empty feed is a still, empty layer.
  const bool animate = _feed && !_feed->flashes().empty();
  if (animate == _animating) {
    if (!animate) markDirty();
    return;
  }
  _animating = animate;
  if (host()) {
    host()->layerBandsChanged();
    framesWanted();
  }
}

// The marks are worked out afresh from the clock on each paint and used at once, so their pointers
// into the feed don't outlive the call.
void LightningLayer::paint(QPainter& painter, const mapkit::Camera& camera) {
  if (!_feed) return;
  _painter.paint(painter, boltMarks(*_feed, camera, _clock->now()));
}
