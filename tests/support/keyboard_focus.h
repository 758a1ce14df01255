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

#include "theme/colors.h"

// Within `tolerance` levels in each channel.
inline bool ovNearInk(QRgb pixel, QColor ink, int tolerance = 6) {
  return std::abs(qRed(pixel) - ink.red()) <= tolerance &&
         std::abs(qGreen(pixel) - ink.green()) <= tolerance &&
         std::abs(qBlue(pixel) - ink.blue()) <= tolerance;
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

// Pixels that differ between two pictures of one size outside the 2 px band inside the rounded
// `box` (half a pixel of antialiasing either side of it, and blending's last few levels,
// allowed): what else changed when the ring came or went.
inline int ovChangedOffRing(const QImage& a, const QImage& b, const QRectF& box, double radius) {
  QPainterPath band;
  band.addRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
  QPainterPath inner;
  const double r = std::max(0.0, radius - 2.5);
  inner.addRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), r, r);
  band = band.subtracted(inner);
  int off = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x)
      if (!ovNearInk(a.pixel(x, y), QColor::fromRgb(b.pixel(x, y)), 8) &&
          !band.contains(QPointF(x + 0.5, y + 0.5)))
        ++off;
  return off;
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
