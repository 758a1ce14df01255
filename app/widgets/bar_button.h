#pragma once
// The round glyph button of the map's layer bar (also the spotter report button), its line
// glyphs drawn in a 24 × 24 design square, and the glyph painter with a process-wide cache.

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "widgets/focus_ring.h"

enum class BarGlyph {
  alerts,
  radar,
  play,
  bolt,
  cell,
  gauge,
  diamond,
  pin,
  calendar,
  waves,
  cast,
  sites,
  home,
  thermo,
  rain,
  wind,
  gust,
  baro,
  stack,
  pinAdd,
};
inline constexpr int kBarGlyphCount = 20;

// A path (data set, circle fields unused) or a circle, filled when `fill`.
struct BarStroke {
  const char* path = nullptr;
  double cx = 0, cy = 0, r = 0;
  bool fill = false;
};

const std::vector<BarStroke>& barStrokes(BarGlyph glyph);

// Paints glyphs from `_cache`: each glyph's path data is read once per process.
class BarGlyphIcon : public QWidget {
  Q_OBJECT
 public:
  BarGlyphIcon(BarGlyph glyph, double size, QColor color, QWidget* parent = nullptr);
  void set(BarGlyph glyph, QColor color);

  // Paints `glyph` into `box` in `color`: 1.7-unit round strokes, filled dots.
  static void paint(QPainter& p, BarGlyph glyph, const QRectF& box, const QColor& color);
  // The (path, filled) list of a glyph, built on its first use.
  static const std::vector<std::pair<QPainterPath, bool>>& _paths(BarGlyph glyph);
  // How many glyphs have been read so far.
  static int _cached();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  BarGlyph _glyph;
  QColor _color;
};

// What a bar button shows and does; the button is refreshed in place with a new one.
struct BarButtonLook {
  BarGlyph glyph = BarGlyph::stack;
  QString label;
  std::optional<QString> value;
  bool on = false;
  std::function<void()> onTap;
  QString tooltip;
  QString spokenLabel;
  std::optional<QColor> color;
  bool toggle = false;
  bool lit = false;
  int badge = 0;
  std::optional<QColor> badgeColor;
  bool compact = false;
};

class BarButton : public OvFocusButton {
  Q_OBJECT
 public:
  // Room kept above the circle so the badge can stand out of it.
  static constexpr int kOverflow = 4;

  explicit BarButton(BarButtonLook look, QWidget* parent = nullptr);
  void setLook(BarButtonLook look);
  const BarButtonLook& look() const { return _look; }

  int diameter() const { return _look.compact ? 40 : 42; }
  int minimumColumnWidth() const;
  // The circle, in the button's coordinates.
  QRectF circle() const;
  // The badge pill, in the button's coordinates; empty without a badge.
  QRectF badgeRect() const;
  // The text under the circle, lines joined by "\n".
  QString caption() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void nextCheckState() override {}  // the console's state, not the click, decides
  // The ring follows the circle, not the caption under it.
  // The circle on whole pixels: where it sits half a pixel over, the ring stays crisp.
  OvRingShape focusRingShape() const override {
    const QRectF c = circle();
    return {QRectF(std::floor(c.x()), std::floor(c.y()), c.width(), c.height()), diameter() / 2.0};
  }

 private:
  void _apply();
  BarButtonLook _look;
};
