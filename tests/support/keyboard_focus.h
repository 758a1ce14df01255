#pragma once
// The keyboard focus as a test gives and sees it: Space pressed or held down on a control, and
// the focus ring on a picture (2 px in accent400 on the band just inside a control's outline).
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QPainterPath>
#include <QRectF>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "theme/colors.h"

// Within `tolerance` levels in each channel.
inline bool ovNearInk(QRgb pixel, QColor ink, int tolerance = 6) {
  return std::abs(qRed(pixel) - ink.red()) <= tolerance &&
         std::abs(qGreen(pixel) - ink.green()) <= tolerance &&
         std::abs(qBlue(pixel) - ink.blue()) <= tolerance;
}

// The pixels on the line across `box`'s side (0 top, 1 bottom, 2 left, 3 right) at `along`
// (0 … 1) of its length: from `outside` px outside the box inwards, to `depth` px inside.
inline std::vector<QPoint> ovAcrossSide(const QRect& box, int side, int depth, int outside = 0,
                                        double along = 0.5) {
  const QPoint at(box.left() + int(along * box.width()), box.top() + int(along * box.height()));
  std::vector<QPoint> line;
  for (int i = -outside; i < depth; ++i) switch (side) {
      case 0: line.emplace_back(at.x(), box.top() + i); break;
      case 1: line.emplace_back(at.x(), box.bottom() - i); break;
      case 2: line.emplace_back(box.left() + i, at.y()); break;
      default: line.emplace_back(box.right() - i, at.y()); break;
    }
  return line;
}

// Whether `line` holds a run of `run` pixels that `takes` takes (given the run's first pixel's
// index in the line).
template <class Takes>
bool ovAnyRun(const std::vector<QPoint>& line, int run, const Takes& takes) {
  for (size_t i = 0; i + size_t(run) <= line.size(); ++i)
    if (takes(i)) return true;
  return false;
}

// Whether `line` holds `run` pixels in a row that `is` takes, each.
template <class Is>
bool ovRunOfPixels(const std::vector<QPoint>& line, int run, const Is& is) {
  return ovAnyRun(line, run, [&](size_t first) {
    for (int k = 0; k < run; ++k)
      if (!is(line[first + size_t(k)])) return false;
    return true;
  });
}

// On how many sides of `box` (0 … 4) the ring shows: both pixels of the band at the middle of
// the side are in `ink` (the palette's accent400 by default).
inline int ovRingSides(const QImage& image, const QRectF& box, QColor ink = OvColors::accent400()) {
  const QRect b = box.toRect();
  const int cx = b.center().x(), cy = b.center().y();
  const auto at = [&](int x, int y) { return ovNearInk(image.pixel(x, y), ink); };
  return int(at(cx, b.top()) && at(cx, b.top() + 1)) +
         int(at(cx, b.bottom()) && at(cx, b.bottom() - 1)) +
         int(at(b.left(), cy) && at(b.left() + 1, cy)) +
         int(at(b.right(), cy) && at(b.right() - 1, cy));
}

// A ring's outline: its box and corner radius.
struct OvRingOutline {
  QRectF box;
  double radius = 0;
};

// Pixels that differ between two pictures of one size outside the 2 px bands inside the rounded
// `rings` (half a pixel of antialiasing either side of a band, and blending's last few levels,
// allowed): what else changed when the rings came or went.
inline int ovChangedOffRing(const QImage& a, const QImage& b, std::vector<OvRingOutline> rings) {
  QPainterPath bands;
  for (const OvRingOutline& ring : rings) {
    QPainterPath band;
    band.addRoundedRect(ring.box.adjusted(-0.5, -0.5, 0.5, 0.5), ring.radius + 0.5,
                        ring.radius + 0.5);
    QPainterPath inner;
    const double r = std::max(0.0, ring.radius - 2.5);
    inner.addRoundedRect(ring.box.adjusted(2.5, 2.5, -2.5, -2.5), r, r);
    bands = bands.united(band.subtracted(inner));
  }
  int off = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x)
      if (!ovNearInk(a.pixel(x, y), QColor::fromRgb(b.pixel(x, y)), 8) &&
          !bands.contains(QPointF(x + 0.5, y + 0.5)))
        ++off;
  return off;
}
inline int ovChangedOffRing(const QImage& a, const QImage& b, const QRectF& box, double radius) {
  return ovChangedOffRing(a, b, std::vector<OvRingOutline>{{box, radius}});
}

// The box of the ring that came between two pictures: the pixels in `ink` now that were not
// before; none when there are none.
inline std::optional<QRect> ovNewRing(const QImage& before, const QImage& after, QColor ink) {
  QRect box;
  for (int y = 0; y < std::min(before.height(), after.height()); ++y)
    for (int x = 0; x < std::min(before.width(), after.width()); ++x)
      if (ovNearInk(after.pixel(x, y), ink) && !ovNearInk(before.pixel(x, y), ink))
        box |= QRect(x, y, 1, 1);
  if (box.isEmpty()) return std::nullopt;
  return box;
}

// One press of Space on `to`: with `repeats` > 0 held down that many repeats long, the window
// system's repeats coming as presses alone or, `withReleases`, each after a release.
inline void ovPressSpace(QWidget* to, int repeats = 0, bool withReleases = false) {
  const auto send = [to](QEvent::Type type, bool autoRepeat) {
    QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QApplication::sendEvent(to, &e);
  };
  send(QEvent::KeyPress, false);
  for (int i = 0; i < repeats; ++i) {
    if (withReleases) send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
  }
  send(QEvent::KeyRelease, false);
}
