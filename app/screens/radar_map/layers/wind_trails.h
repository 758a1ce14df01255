#pragma once
// The moving wind trails drawn into an image of the view, once per step of the particles.
// Thousands of short anti-aliased strokes cost several milliseconds through QPainter, whose
// line drawing does not run side by side on threads; this draws them with a small rasteriser
// of our own in strips of rows on the thread pool instead. Each segment is the flat-ended
// rectangle that a pen of the trail's width strokes, its coverage the exact area over each
// pixel, blended one segment at a time in the bucket order and with the 8-bit arithmetic of the
// raster paint engine, so the picture matches QPainter's drawLines to a level or two of 255.

#include <QColor>
#include <QImage>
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
  struct Entry {
    int bucket;
    int offset;
  };
  // The segments reaching each strip, in drawing order: strip s holds
  // _entries[_starts[s] .. _starts[s + 1]). Kept between steps.
  std::vector<Entry> _entries;
  std::vector<int> _starts;
  std::vector<int> _cursors;
  std::vector<int> _strips;
};
