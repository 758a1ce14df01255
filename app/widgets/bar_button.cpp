/*
 * Turns small tables of line drawings into painted glyphs and builds the round bar button around
 * them. A glyph goes from its stroke table through `_paths`, which parses it, and `_outline`,
 * which merges it into one fillable shape, to `paint`, which scales that shape into a box. Both
 * steps keep their result in static slots that are filled on first use, never cleared and not
 * locked, so glyphs belong on the GUI thread. The button holds one look; `setLook` replaces it
 * whole, and size, circle, badge and text are all worked out from it again when asked for.
 */
#include "widgets/bar_button.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTextLayout>
#include <array>
#include <cmath>
#include <optional>

#include "theme/colors.h"
#include "theme/text_styles.h"
#include "widgets/svg_path.h"

namespace {

BarStroke p(const char* data) { return BarStroke{data}; }
BarStroke ring(double x, double y, double r) { return BarStroke{nullptr, x, y, r, false}; }
// Filled at exactly its radius; no pen width is added.
BarStroke dot(double x, double y, double r) { return BarStroke{nullptr, x, y, r, true}; }

constexpr const char* kPin = "M12 21.4s6.9-6.1 6.9-11A6.9 6.9 0 0 0 5.1 10.4c0 4.9 6.9 11 6.9 11z";

// Rows follow the order of `BarGlyph`, because `barStrokes` indexes by the enum's number. A row
// too few still compiles and leaves the last glyph empty, so the enum, `kBarGlyphCount` and this
// table change together.
const std::array<std::vector<BarStroke>, kBarGlyphCount>& strokes() {
  static const std::array<std::vector<BarStroke>, kBarGlyphCount> all{{
      {p("M12 3.5 21.5 20H2.5z"), p("M12 9.3v4.2"), dot(12, 16.7, 0.95)},
      {dot(6.6, 17.4, 1.35), p("M6.6 12.9a4.5 4.5 0 0 1 4.5 4.5"),
       p("M6.6 8.9a8.5 8.5 0 0 1 8.5 8.5"), p("M6.6 4.9a12.5 12.5 0 0 1 12.5 12.5")},
      {p("M7.6 4.4 16.6 9.9 7.6 15.4z"), p("M3.4 19.2h17.2"), dot(9.4, 19.2, 1.5)},
      {p("M13.6 2.6 6.2 13.4h4.9l-1.5 8 8.2-11.5h-5z")},
      {ring(12, 12, 2.1), p("M11.8 9.9C7.4 6.5 2.9 8.9 2.9 11.9"),
       p("M12.2 14.1c4.4 3.4 8.9 1 8.9-2"), p("M14.1 11.8C17.5 7.4 15.1 2.9 12.1 2.9"),
       p("M9.9 12.2c-3.4 4.4-1 8.9 2 8.9")},
      {p("M3.6 16.8a8.4 8.4 0 0 1 16.8 0"), p("M12 16.8 15.9 11"), dot(12, 16.8, 1.35),
       p("M2.6 20.2h18.8")},
      {p("M12 2.9 21.1 12 12 21.1 2.9 12z"), dot(12, 12, 1.35)},
      {p(kPin), ring(12, 10.1, 2.4)},
      {p("M5.6 5.1h12.8a2.2 2.2 0 0 1 2.2 2.2v11.1a2.2 2.2 0 0 1-2.2 2.2H5.6a2.2 2.2 0 0 "
         "1-2.2-2.2V7.3a2.2 2.2 0 0 1 2.2-2.2z"),
       p("M8 2.9v4.3M16 2.9v4.3M3.4 10.1h17.2")},
      {p("M2.4 7.6q2.4-2.4 4.8 0t4.8 0 4.8 0 4.8 0"),
       p("M2.4 12.3q2.4-2.4 4.8 0t4.8 0 4.8 0 4.8 0"),
       p("M2.4 17q2.4-2.4 4.8 0t4.8 0 4.8 0 4.8 0")},
      {dot(12, 12, 1.6), p("M8.5 15.5a5 5 0 0 1 0-7"), p("M15.5 8.5a5 5 0 0 1 0 7"),
       p("M5.7 18.3a9 9 0 0 1 0-12.6"), p("M18.3 5.7a9 9 0 0 1 0 12.6")},
      {p("M12 20.8v-5.4"), p("M7.6 20.8h8.8"), ring(12, 9.4, 2.6),
       p("M6.9 14.3a7.6 7.6 0 0 1 0-9.8"), p("M17.1 4.5a7.6 7.6 0 0 1 0 9.8")},
      {p("M3.5 11.2 12 4l8.5 7.2"), p("M5.8 9.6v10.6h12.4V9.6"), p("M10 20.2v-5.4h4v5.4")},
      {p("M14.4 14.3V5.2a2.4 2.4 0 0 0-4.8 0v9.1a3.9 3.9 0 1 0 4.8 0z"), p("M12 9.6v6")},
      {p("M6.8 15.6a4.4 4.4 0 0 1 .6-8.7 5.6 5.6 0 0 1 10.7 1.6 3.8 3.8 0 0 1-.6 7.1"),
       p("M9 18.3l-1 2.6M12.5 18.3l-1 2.6M16 18.3l-1 2.6")},
      {p("M3 8.6h10.4a2.6 2.6 0 1 0-2.6-2.6"), p("M3 12.4h15a2.8 2.8 0 1 1-2.8 2.8"),
       p("M3 16.2h7.4")},
      {p("M4.6 21V3.4"), p("M4.6 4.6 19.6 7.2v5L4.6 14.6z"), p("M9.6 5.5v8.2M14.6 6.3v6.6")},
      {ring(12, 12, 8.6), p("M12 12 15.6 7.4"), dot(12, 12, 1.3), p("M6.4 15.6h2.2M15.4 15.6h2.2")},
      {p("M12 2.9 21.3 8 12 13.1 2.7 8z"), p("M2.7 12.4 12 17.5l9.3-5.1"),
       p("M2.7 16.4 12 21.5l9.3-5.1")},
      {p(kPin), p("M12 7.4v5.4M9.3 10.1h5.4")},
  }};
  return all;
}

using GlyphPaths = std::vector<std::pair<QPainterPath, bool>>;

// An empty optional means "not read yet", which keeps it apart from a glyph that was read and has
// no strokes.
std::array<std::optional<GlyphPaths>, kBarGlyphCount>& _cache() {
  static std::array<std::optional<GlyphPaths>, kBarGlyphCount> cache;
  return cache;
}

// The size 14 and line height 1.15 are repeated as `14 * 1.15` in `sizeHint` and `paintEvent`;
// change them together or the text no longer fits its measured room.
OvTextStyle labelStyle(QColor color, int weight = 400) {
  return OvTextStyle{{OvText::kSans}, 14, weight, 0.56, 1.15, color};
}

}  // namespace

const std::vector<BarStroke>& barStrokes(BarGlyph glyph) { return strokes()[int(glyph)]; }

// ---- glyphs ----

const GlyphPaths& BarGlyphIcon::_paths(BarGlyph glyph) {
  // Slots are static and never reset once filled, so the returned reference stays valid.
  std::optional<GlyphPaths>& slot = _cache()[int(glyph)];
  if (!slot) {
    GlyphPaths built;
    for (const BarStroke& s : barStrokes(glyph)) {
      // A null path marks a circle. Path data is always entered as unfilled, so `_outline` strokes
      // it; `fill` counts for circles alone.
      if (s.path) {
        built.emplace_back(parseSvgPath(QString::fromLatin1(s.path)), false);
      } else {
        QPainterPath circle;
        circle.addEllipse(QPointF(s.cx, s.cy), s.r, s.r);
        built.emplace_back(circle, s.fill);
      }
    }
    slot = std::move(built);
  }
  return *slot;
}

int BarGlyphIcon::_cached() {
  int n = 0;
  for (const auto& slot : _cache()) n += slot.has_value();
  return n;
}

// Everything a glyph paints, as one outline in design units: the strokes are outlined once
// (1.7 wide, round caps and joins), so painting only scales and fills.
const QPainterPath& _outline(BarGlyph glyph) {
  static std::array<std::optional<QPainterPath>, kBarGlyphCount> outlines;
  std::optional<QPainterPath>& slot = outlines[int(glyph)];
  if (!slot) {
    QPainterPathStroker stroker;
    stroker.setWidth(1.7);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath all;
    // Strokes overlap where they meet or cross. Under QPainterPath's default odd-even rule those
    // overlaps would turn into holes.
    all.setFillRule(Qt::WindingFill);
    for (const auto& [path, filled] : BarGlyphIcon::_paths(glyph))
      all.addPath(filled ? path : stroker.createStroke(path));
    slot = all;
  }
  return *slot;
}

// The 24-unit square is stretched to the box: a 20-pixel box scales by 0.83, so the 1.7 line comes
// out about 1.4 pixels wide. The save and restore matter because the button goes on drawing its
// text with the same painter.
void BarGlyphIcon::paint(QPainter& p, BarGlyph glyph, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.topLeft());
  p.scale(box.width() / 24, box.height() / 24);
  p.fillPath(_outline(glyph), color);
  p.restore();
}

BarGlyphIcon::BarGlyphIcon(BarGlyph glyph, double size, QColor color, QWidget* parent)
    : QWidget(parent), _glyph(glyph), _color(color) {
  // Fractions round up, and the glyph then fills the whole widget: size 17.5 gives an 18-pixel
  // glyph.
  setFixedSize(QSize(int(std::ceil(size)), int(std::ceil(size))));
  setAttribute(Qt::WA_TranslucentBackground);
}

void BarGlyphIcon::set(BarGlyph glyph, QColor color) {
  if (glyph == _glyph && color == _color) return;
  _glyph = glyph;
  _color = color;
  update();
}

void BarGlyphIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, _glyph, QRectF(rect()), _color);
}

// ---- button ----

BarButton::BarButton(BarButtonLook look, QWidget* parent)
    : OvFocusButton(parent), _look(std::move(look)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // Reads `_look` at the moment of the click, so an action swapped in by `setLook` takes effect
  // without connecting again.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_look.onTap) _look.onTap();
  });
  _apply();
}

void BarButton::setLook(BarButtonLook look) {
  // Compared before the move below empties `look`. A new badge needs just a repaint, since
  // `sizeHint` does not depend on it.
  const bool resized = look.compact != _look.compact || look.label != _look.label ||
                       look.value != _look.value || look.on != _look.on;
  _look = std::move(look);
  _apply();
  if (resized) updateGeometry();
  update();
}

void BarButton::_apply() {
  // Checkable comes first, as Qt ignores `setChecked` on a button that is not checkable. Clicks
  // don't flip the state because `nextCheckState` is empty, so this is where it changes;
  // `setChecked` doesn't emit `clicked`, so `onTap` stays quiet.
  setCheckable(_look.toggle);
  if (_look.toggle) setChecked(_look.on);
  setToolTip(_look.tooltip);
  setAccessibleName(_look.spokenLabel);
  setMinimumSize(sizeHint());
}

int BarButton::minimumColumnWidth() const {
  if (_look.value) return _look.compact ? 76 : 86;
  return _look.compact ? 54 : 60;
}

QString BarButton::caption() const {
  if (_look.value) return _look.label + QLatin1Char('\n') + *_look.value;
  QString t = _look.label;
  t.replace(QLatin1Char(' '), QLatin1Char('\n'));
  return t;
}

// Each line is measured in the weight it is painted in, and the column minimum applies below that.
// A full-size button with two lines is 4 + 42 + 4 + 2 × 16.1 = 82.2, rounded up to 83 high.
QSize BarButton::sizeHint() const {
  const QFontMetricsF plain(labelStyle(Qt::black).font());
  const QFontMetricsF bold(labelStyle(Qt::black, 600).font());
  const QStringList lines = caption().split(QLatin1Char('\n'));
  double width = minimumColumnWidth();
  for (int i = 0; i < lines.size(); ++i) {
    const bool isValue = _look.value && i == 1;
    width = std::max(width, (isValue ? bold : plain).horizontalAdvance(lines[i]));
  }
  const double lineHeight = 14 * 1.15;
  return QSize(int(std::ceil(width)),
               int(std::ceil(kOverflow + diameter() + 4 + lines.size() * lineHeight)));
}

// The left edge falls on a half pixel when the spare width is odd: 61 wide with a 42 circle gives
// 9.5.
QRectF BarButton::circle() const {
  const double d = diameter();
  return QRectF((width() - d) / 2.0, kOverflow, d, d);
}

// The pill's centre sits 15 right of and 15 above the circle's centre. On the 42 circle that is y
// = 10, so a 17-high pill starts at 1.5, above the circle's top at 4 but still inside the widget
// thanks to `kOverflow`. Longer numbers widen it with 8 pixels of padding in total.
QRectF BarButton::badgeRect() const {
  if (_look.badge <= 0) return {};
  const QFontMetricsF fm(labelStyle(Qt::black, 600).font());
  const double w = std::max(17.0, fm.horizontalAdvance(QString::number(_look.badge)) + 8);
  const double h = std::max(17.0, 14 * 1.1);
  const QRectF c = circle();
  const QPointF centre(c.left() + c.width() / 2 + 15, c.top() + c.height() / 2 - 15);
  return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

void BarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = _look.color.value_or(OvColors::accent());
  // `lit` colours the ring and glyph alone; `on` also tints the disc and brightens the label.
  const bool lit = _look.on || _look.lit;

  // The 1.5 pen is centred on its outline, so half of it is taken off each side to keep the ring
  // within `circle()`.
  const QRectF ring = circle().adjusted(0.75, 0.75, -0.75, -0.75);
  p.setPen(QPen(lit ? c : OvColors::neutral800(), 1.5));
  p.setBrush(_look.on ? ovWithAlpha(c, 0.18) : QColor(Qt::transparent));
  p.drawEllipse(ring);
  const QPointF mid = circle().center();
  BarGlyphIcon::paint(p, _look.glyph, QRectF(mid.x() - 10, mid.y() - 10, 20, 20),
                      lit ? c : OvColors::neutral500());

  // The text under the circle, centred line by line.
  const QColor ink = _look.on ? OvColors::text() : OvColors::neutral600();
  const QStringList lines = caption().split(QLatin1Char('\n'));
  const double lineHeight = 14 * 1.15;
  double y = circle().bottom() + 4;
  for (int i = 0; i < lines.size(); ++i) {
    const bool isValue = _look.value && i == 1;
    const OvTextStyle style = isValue ? labelStyle(OvColors::text(), 600) : labelStyle(ink);
    p.setFont(style.font());
    p.setPen(style.color);
    p.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, lines[i]);
    y += lineHeight;
  }

  // Painted last, because the pill overlaps the ring.
  if (_look.badge > 0) {
    const QRectF pill = badgeRect();
    p.setPen(Qt::NoPen);
    p.setBrush(_look.badgeColor.value_or(OvColors::accent()));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const OvTextStyle count{{OvText::kSans}, 14, 600, 0, 1.1, OvColors::well(), true};
    p.setFont(count.font());
    p.setPen(count.color);
    p.drawText(pill, Qt::AlignCenter, QString::number(_look.badge));
  }
}
