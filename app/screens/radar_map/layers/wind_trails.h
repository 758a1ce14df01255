#pragma once
// The moving wind trails drawn into an image of the view, once per step of the particles.
// Thousands of short anti-aliased strokes cost several milliseconds through QPainter, whose
// line drawing does not run side by side on threads; this draws them with a small rasteriser
// of our own in strips of rows on the thread pool instead. Each segment is the flat-ended
// rectangle that a pen of the trail's width strokes, its coverage the exact area over each
// pixel, blended one segment at a time in the bucket order and with the 8-bit arithmetic of the
// raster paint engine, so the picture matches QPainter's drawLines to a level or two of 255.
//
// A trail's segments stay where they are for the ten or so steps they live while only their
// fade changes, so a keyed segment's coverage is kept and only blended again while its ends
// stay put; each step works out coverage for the newest segments alone.

#include <QColor>
#include <QImage>
#include <QSemaphore>
#include <vector>

class WindSegments;

// Stroke widths in logical pixels: moving trails, and the still arrows of reduced motion.
inline constexpr double kWindTrailWidth = 1.5;
inline constexpr double kWindStillWidth = 1.3;

// The colour of one bucket's strokes: its band's colour at its fade level's opacity.
QColor windSegmentColor(int band, int level, bool still, bool light);

class WindTrails {
 public:
  static constexpr int kStripRows = 32;

  // Clears `image` (ARGB32 premultiplied, any device pixel ratio) and draws the segments in
  // it: bands from calm to fast, fade levels from faint to bright, in the palette's colours.
  void paint(QImage& image, const WindSegments& segments, bool light);

 private:
  // One segment's box in image pixels, kept under its key while the segment stays put.
  struct Shape {
    float key[4] = {};
    int left = 0;
    int top = 0;
    int cols = 0;
    int rows = 0;
    int paint = -1;  // the last paint that met it
    bool valid = false;
  };
  // Its outline's corners, read only when its coverage is worked out.
  struct Corners {
    float x[4] = {};
    float y[4] = {};
  };
  // Places the segment (logical pixels at d[0..3]) in an image of that size.
  static void outline(Shape& shape, Corners& corners, const float* d, float dpr, float width,
                      QSize size);
  // Coverage of rows [from, to) of a box from `left`, `cols` wide, into `out` row by row.
  static void cover(const Corners& corners, int left, int cols, int from, int to, uchar* out);

  // One segment reaching a strip: its shape (keyed, or ~index of a loose one), colour and box.
  struct Entry {
    int shape;
    int bucket;
    bool fresh;
    int left;
    int top;
    int cols;
    int rows;
  };
  std::vector<Shape> _shapes;
  std::vector<Corners> _corners;
  std::vector<Corners> _loose;
  Shape _looseShape;
  // Each keyed shape's coverage, one byte a pixel of its box, at key * _coverStride; boxes
  // larger than that are worked out on every paint.
  std::vector<uchar> _cover;
  int _coverStride = 0;
  // The segments reaching each strip, in drawing order.
  std::vector<std::vector<Entry>> _strips;
  QSemaphore _done;
  QSize _size;
  qreal _dpr = 0;
  int _paints = 0;
};
