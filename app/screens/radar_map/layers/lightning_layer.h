#pragma once
// LightningLayer: the map feed's flashes as small bolts. A flash pops in, glows white for a
// moment, settles into the accent colours and fades with its age; the strongest lie on top.
// It is painted live on every frame while the feed holds flashes, and takes no taps itself:
// the map's tap rule asks flashAt first.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QPainterPath>
#include <QPointer>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "mapkit/layer.h"
#include "state/lightning_feed.h"

// How a flash looks `arrivalMs` after the feed stored it: its pop scale and its white
// intensity (1 on arrival, 0 from 900 ms on).
struct FlashPop {
  double scale = 1;
  double intensity = 0;
};
FlashPop flashPop(qint64 arrivalMs);
// Its opacity `ageMs` after it struck with the feed's ttl; none when it is past the ttl.
std::optional<double> flashOpacity(qint64 ageMs, qint64 ttlMs);

// One bolt to draw.
struct BoltMark {
  const OvFlash* flash = nullptr;
  QPointF point;
  double size = 14;      // the glyph's size in pixels before the pop
  double scale = 1;      // pop scale
  double opacity = 1;    // a
  double intensity = 0;  // d
  bool white = false;
};

// The bolt outline in its 24 x 24 box, built once.
const QPainterPath& _boltPath();

// The bolts of `flashes` (a feed's, with its ttl) for a camera at `now`, weakest first.
std::vector<BoltMark> boltMarks(const std::vector<OvFlash>& flashes, std::chrono::seconds ttl,
                                const mapkit::Camera& camera, OvInstant now);
inline std::vector<BoltMark> boltMarks(const LightningFeed& feed, const mapkit::Camera& camera,
                                       OvInstant now) {
  return boltMarks(feed.flashes(), feed.ttl(), camera, now);
}

// The flash whose glyph lies under `screen`: the nearest within max(15, 0.8 x size) pixels,
// the first stored on a tie.
std::optional<OvFlash> flashAt(const LightningFeed& feed, const mapkit::Camera& camera,
                               QPointF screen);

// Paints bolts from pre-rendered images: the blurred glow and the bolt of each size and
// colour are drawn once and then copied. A settled flash (done popping) is one image: its
// glow and bolt already laid one over the other at its opacity, kept for each size and step
// of opacity, so a frame of many flashes costs one plain image copy for most of them.
class _BoltPainter {
 public:
  void paint(QPainter& painter, const std::vector<BoltMark>& marks);
  int spriteCount() const { return int(_sprites.size() + _settled.size()); }

  // Steps of opacity a settled flash is drawn at, from its floor to full: half a step off
  // is less than 2 of 255.
  static constexpr int kOpacitySteps = 64;

 private:
  struct Sprite {
    QImage image;
    QPointF offset;  // from the flash's point to the image's top-left corner
  };
  const Sprite& _sprite(double glyphPx, double sigmaPx, QRgb color, bool glow, qreal dpr);
  const Sprite& _settledSprite(double sizePx, int step, QRgb glow, QRgb bolt, qreal dpr);
  QHash<quint64, Sprite> _sprites;
  QHash<quint64, Sprite> _settled;
  QRgb _settledGlow = 0, _settledBolt = 0;  // the colours _settled was drawn in
};

class LightningLayer : public mapkit::Layer {
 public:
  explicit LightningLayer(LightningFeed* feed, OvClock& clock = OvClock::system(),
                          QString key = QStringLiteral("lightning"));
  ~LightningLayer() override;

  LightningFeed* feed() const { return _feed; }
  bool isAnimated() const override { return _animating; }
  void paint(QPainter& painter, const mapkit::Camera& camera) override;
  void adopt(mapkit::Layer& newer) override;

 protected:
  void attached() override;
  void detached() override;

 private:
  void _listen();
  void _syncFrames();

  QPointer<LightningFeed> _feed;
  OvClock* _clock;
  QMetaObject::Connection _listener;
  bool _animating = false;
  _BoltPainter _painter;
};
