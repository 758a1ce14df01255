/*
 * Draws a theme's fills, lines and texts from decoded tiles with QPainter. paintVectorTile walks
 * the style layers in order and hands each one, with its tile layer and a tile-to-screen mapping,
 * to a painter for fills or lines or to a collector for texts. Fills and lines are painted at
 * once, while texts become candidates in the LabelPlacer passed in; placeAndDraw has to come after
 * the tiles whose labels should compete, as it sorts, places and draws the candidates and then
 * forgets them. Text widths, needed while collecting, and halo images, needed while placing, are
 * kept in thread-local caches.
 */
#include "mapkit/vector_renderer.h"

#include <QCache>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace mapkit {

namespace {

// A string value that carries a valid colour of its own uses that one; only without it is the text
// parsed here. Other value types give nothing, which lets the caller's fallback apply.
std::optional<QColor> colorOf(const StyleValue& v) {
  if (v.type == StyleValue::Type::Color) return v.color;
  if (v.type == StyleValue::Type::String)
    return v.color.isValid() ? std::optional<QColor>(v.color) : parseStyleColor(v.string);
  return std::nullopt;
}

// A missing property, a value that is not a number, and NaN or infinity all end in the fallback.
// Callers lean on this: they feed the result straight into std::clamp, std::max and size
// arithmetic, where a NaN would spread.
double numberOf(const StyleExpr* e, const StyleContext& ctx, double fallback) {
  if (!e) return fallback;
  const StyleValue v = e->eval(ctx);
  return v.type == StyleValue::Type::Number && std::isfinite(v.number) ? v.number : fallback;
}

QColor colorOf(const StyleExpr* e, const StyleContext& ctx, QColor fallback) {
  if (!e) return fallback;
  return colorOf(e->eval(ctx)).value_or(fallback);
}

std::string stringOf(const StyleExpr* e, const StyleContext& ctx, std::string fallback = {}) {
  if (!e) return fallback;
  const StyleValue v = e->eval(ctx);
  return v.type == StyleValue::Type::String ? v.string : fallback;
}

// A missing expression counts as independent: its fallback is the same for every feature, so one
// evaluation before the loop is enough.
bool dependent(const StyleExpr* e) { return e && e->featureDependent(); }

// Tile units to screen pixels.
struct Mapper {
  // Pixels per tile unit, used for both axes. A tile 256 pixels wide with an extent of 4096 has
  // scale 0.0625, so tile x 2048 lands 128 pixels right of the origin.
  double scale;
  QPointF origin;
  QPointF operator()(const QPoint& p) const {
    return {origin.x() + p.x() * scale, origin.y() + p.y() * scale};
  }
};

// Appends each part of the feature as a subpath of its own, in screen coordinates. With `close`
// set, the parts are treated as rings.
void addParts(QPainterPath& path, const MvtFeature& f, const Mapper& m, bool close) {
  for (int part = 0; part < f.partCount(); ++part) {
    const auto b = f.partBegin(part), e = f.partEnd(part);
    // A single point has no segment to draw, so such parts leave no stray moveTo in the path.
    if (e - b < 2) continue;
    path.moveTo(m(f.points[b]));
    for (auto i = b + 1; i < e; ++i) path.lineTo(m(f.points[i]));
    if (close) path.closeSubpath();
  }
}

// Text with {key} tokens takes the feature's properties.
QString expandTokens(const std::string& text, const StyleContext& ctx) {
  QString s = QString::fromStdString(text);
  // Without a layer and a feature there are no properties to look up, so the text stays as it is,
  // braces included.
  if (!s.contains('{') || !ctx.layer || !ctx.feature) return s;
  static const QRegularExpression token(QStringLiteral(R"(\{([^}]+)\})"));
  QString out;
  qsizetype last = 0;
  for (auto it = token.globalMatch(s); it.hasNext();) {
    const auto m = it.next();
    out += s.mid(last, m.capturedStart() - last);
    // A token whose property is missing vanishes from the output: "{name} {ref}" with name "Elm"
    // and no ref gives "Elm ", and collectSymbols then trims the space. Values that are not
    // strings are formatted from `number`, which readValue fills for booleans as well.
    if (const MvtValue* v = ctx.layer->property(*ctx.feature, m.captured(1).toStdString()))
      out += v->kind == MvtValue::Kind::String
                 ? QString::fromStdString(v->string)
                 : QString::fromStdString(StyleValue::fromNumber(v->number).toString());
    last = m.capturedEnd();
  }
  return out + s.mid(last);
}

// Names other than these two, "butt" included, give the flat cap.
Qt::PenCapStyle capOf(const std::string& s) {
  if (s == "round") return Qt::RoundCap;
  if (s == "square") return Qt::SquareCap;
  return Qt::FlatCap;
}

Qt::PenJoinStyle joinOf(const std::string& s) {
  if (s == "round") return Qt::RoundJoin;
  if (s == "bevel") return Qt::BevelJoin;
  return Qt::MiterJoin;
}

// Paints the polygon features one by one in tile order, so later ones cover earlier ones. Takes
// `ctx` by value because the loop points it at each feature in turn, and the caller's copy must
// stay without one.
void paintFill(QPainter& painter, const StyleLayer& layer, const MvtLayer& source, const Mapper& m,
               StyleContext ctx) {
  const StyleExpr* colorE = layer.paintProperty("fill-color");
  const StyleExpr* opacityE = layer.paintProperty("fill-opacity");
  const StyleExpr* outlineE = layer.paintProperty("fill-outline-color");
  // When no paint property looks at the feature, colours are evaluated once, before the loop and
  // with no feature set in `ctx`. Any new paint property read here has to join this test, or its
  // first value would be used for all features.
  const bool perFeature = dependent(colorE) || dependent(opacityE) || dependent(outlineE);
  QColor color, outline;
  auto evalPaint = [&] {
    color = colorOf(colorE, ctx, Qt::black);
    color.setAlphaF(float(color.alphaF() * std::clamp(numberOf(opacityE, ctx, 1), 0.0, 1.0)));
    // An invalid colour stands for "no outline"; the loop tests isValid() to choose between a
    // one-pixel pen and none.
    outline = outlineE ? colorOf(outlineE, ctx, QColor()) : QColor();
  };
  if (!perFeature) evalPaint();
  // One path per feature: Qt fills many small paths far faster than one path of them
  // all, and features that overlap must not cancel each other out as they would in
  // one even-odd path. Within a feature, even-odd makes the holes.
  std::optional<std::pair<QColor, QColor>> set;
  QPainterPath path;
  for (const MvtFeature& f : source.features) {
    if (f.type != MvtGeomType::Polygon) continue;
    ctx.feature = &f;
    if (layer.filter && !layer.filter->eval(ctx).truthy()) continue;
    if (perFeature) evalPaint();
    if (color.alpha() == 0 && !outline.isValid()) continue;
    // The pen and brush are set again only when the colours differ from those of the last painted
    // feature. `set` starts empty, so the first painted feature always sets them.
    if (set != std::pair(color, outline)) {
      painter.setPen(outline.isValid() ? QPen(outline, 1) : QPen(Qt::NoPen));
      painter.setBrush(color);
      set = std::pair(color, outline);
    }
    // The same path object serves all features, which lets its element storage be reused.
    path.clear();
    path.setFillRule(Qt::OddEvenFill);
    addParts(path, f, m, true);
    painter.drawPath(path);
  }
  painter.setBrush(Qt::NoBrush);
}

// The straight segments of a path; a segment runs on by `reach` into each joint it shares
// with a neighbour.
QVector<QLineF> jointSegments(const QPainterPath& path, double reach) {
  QVector<QLineF> out;
  out.reserve(path.elementCount());
  const int n = path.elementCount();
  auto isLine = [&](int i) {
    return i < n && path.elementAt(i).type == QPainterPath::LineToElement;
  };
  for (int i = 1; i < n; ++i) {
    if (!isLine(i)) continue;
    QLineF seg(path.elementAt(i - 1), path.elementAt(i));
    const double length = seg.length();
    // A segment without length has no direction, and the division below would be by zero.
    if (length <= 0) continue;
    const QPointF step = (seg.p2() - seg.p1()) * (reach / length);
    if (isLine(i - 1)) seg.setP1(seg.p1() - step);
    if (isLine(i + 1)) seg.setP2(seg.p2() + step);
    out << seg;
  }
  return out;
}

// Paints line features and the outlines of polygons. The loop sorts the geometry into groups of
// equal colour and width, and the groups are drawn afterwards, so the pen changes per group and
// not per feature. Groups are drawn in the order in which their first feature appeared.
void paintLine(QPainter& painter, const StyleLayer& layer, const MvtLayer& source, const Mapper& m,
               StyleContext ctx) {
  const StyleExpr* colorE = layer.paintProperty("line-color");
  const StyleExpr* opacityE = layer.paintProperty("line-opacity");
  const StyleExpr* widthE = layer.paintProperty("line-width");
  const StyleExpr* dashE = layer.paintProperty("line-dasharray");
  const bool perFeature = dependent(colorE) || dependent(opacityE) || dependent(widthE);
  QVector<qreal> dashes;
  if (dashE) {
    // The dash pattern is evaluated once, without a feature, and holds for the whole layer.
    const StyleValue d = dashE->eval(ctx);
    for (const auto& e : d.array)
      if (e.type == StyleValue::Type::Number && e.number >= 0) dashes << std::max(e.number, 0.01);
    // QPen wants an even number of entries, dash and gap in turn. An odd list is therefore
    // repeated: 2, 1, 3 becomes 2, 1, 3, 2, 1, 3. Entries count in pen widths, and zeros were
    // raised to 0.01 above.
    if (dashes.size() % 2) dashes << dashes;
  }
  const Qt::PenCapStyle cap = capOf(stringOf(layer.layoutProperty("line-cap"), ctx, "butt"));
  const Qt::PenJoinStyle join = joinOf(stringOf(layer.layoutProperty("line-join"), ctx, "miter"));
  // Solid opaque lines go to the rasteriser segment by segment, many times faster than
  // stroking paths. Where the overlap of segments cannot show (opaque colour), a joint
  // is covered by running the segments on by half the width into it, or for round
  // joints and caps by a dot of the line's width at every vertex. Other lines are
  // stroked a feature at a time: Qt strokes one path of many features far slower.
  const bool roundJoints = cap == Qt::RoundCap && join == Qt::RoundJoin;
  // Everything drawn with one pen. Dashes, cap and join are the same for the whole call and the
  // colour is the same within a group, so a group fills either `segments` (with `dots` for round
  // joints) or `paths`, not both.
  struct Group {
    QColor color;
    double width;
    QVector<QLineF> segments;
    QVector<QPointF> dots;
    std::vector<QPainterPath> paths;
  };
  std::vector<Group> groups;
  QColor color;
  double width = 1;
  auto evalPaint = [&] {
    color = colorOf(colorE, ctx, Qt::black);
    color.setAlphaF(float(color.alphaF() * std::clamp(numberOf(opacityE, ctx, 1), 0.0, 1.0)));
    width = std::max(0.0, numberOf(widthE, ctx, 1));
  };
  if (!perFeature) evalPaint();
  for (const MvtFeature& f : source.features) {
    if (f.type != MvtGeomType::LineString && f.type != MvtGeomType::Polygon) continue;
    ctx.feature = &f;
    if (layer.filter && !layer.filter->eval(ctx).truthy()) continue;
    if (perFeature) evalPaint();
    if (color.alpha() == 0 || width <= 0) continue;
    Group* g = nullptr;
    // A linear search will do while a layer has few distinct colour and width pairs. The pointer
    // is used only within this turn of the loop, because a later push_back may move the groups.
    for (auto& x : groups)
      if (x.color == color && x.width == width) g = &x;
    if (!g) {
      groups.push_back({color, width, {}, {}, {}});
      g = &groups.back();
    }
    QPainterPath path;
    addParts(path, f, m, f.type == MvtGeomType::Polygon);
    // Dashes have to run on across joints, and overlaps show through a translucent colour, so both
    // need the whole path stroked in one go.
    if (!dashes.isEmpty() || color.alpha() < 255) {
      g->paths.push_back(std::move(path));
    } else if (roundJoints) {
      // The dots cover the joints and ends, so the segments are not lengthened.
      g->segments += jointSegments(path, 0);
      for (int i = 0; i < path.elementCount(); ++i) g->dots << QPointF(path.elementAt(i));
    } else if (cap != Qt::RoundCap) {
      g->segments += jointSegments(path, width / 2);
    } else {
      // Round caps with a join that is not round fit neither shortcut, so the path is stroked as a
      // whole.
      g->paths.push_back(std::move(path));
    }
  }
  painter.setBrush(Qt::NoBrush);
  for (const Group& g : groups) {
    QPen pen(g.color, g.width, Qt::SolidLine, cap, join);
    if (!dashes.isEmpty()) pen.setDashPattern(dashes);
    if (!g.segments.isEmpty()) {
      QPen flat = pen;
      // The dots drawn next already round off the ends, so caps on every single segment would be
      // wasted work.
      if (roundJoints) flat.setCapStyle(Qt::FlatCap);
      painter.setPen(flat);
      painter.drawLines(g.segments);
    }
    if (!g.dots.isEmpty()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(g.color);
      for (const QPointF& at : g.dots) painter.drawEllipse(at, g.width / 2, g.width / 2);
      painter.setBrush(Qt::NoBrush);
    }
    painter.setPen(pen);
    for (const QPainterPath& path : g.paths) painter.drawPath(path);
  }
}

// The point halfway along a polyline and the direction there, or nothing when the line is
// shorter than `minLength`.
std::optional<std::pair<QPointF, double>> midpointOf(const std::vector<QPointF>& line,
                                                     double minLength) {
  double total = 0;
  for (size_t i = 1; i < line.size(); ++i) total += QLineF(line[i - 1], line[i]).length();
  if (total < minLength || total <= 0) return std::nullopt;
  double half = total / 2;
  for (size_t i = 1; i < line.size(); ++i) {
    const QLineF seg(line[i - 1], line[i]);
    if (seg.length() >= half) {
      double angle = std::atan2(seg.dy(), seg.dx()) * 180 / M_PI;
      // Brings the angle into the range above -90 up to 90 degrees, so that text never stands on
      // its head: 135 becomes -45, and -90 becomes 90.
      if (angle > 90) angle -= 180;
      if (angle <= -90) angle += 180;
      return std::make_pair(seg.pointAt(seg.length() > 0 ? half / seg.length() : 0), angle);
    }
    half -= seg.length();
  }
  return std::nullopt;
}

// A style font and the widths of texts set in it, kept per thread: a map repaints the
// same labels frame after frame, and shaping a text costs more than drawing it.
struct MeasuredFont {
  QFont font;
  QFontMetricsF metrics;
  QHash<QString, double> widths;

  // Looks the text up before shaping it. The table is emptied when it reaches 8192 entries, which
  // bounds its memory at the price of measuring the current labels again.
  double width(const QString& text) {
    if (const auto it = widths.constFind(text); it != widths.cend()) return *it;
    if (widths.size() >= 8192) widths.clear();
    const double w = metrics.horizontalAdvance(text);
    widths.insert(text, w);
    return w;
  }
};

using MeasuredFonts = std::map<std::pair<std::string, int>, std::unique_ptr<MeasuredFont>>;

MeasuredFonts& measuredFonts() {
  thread_local MeasuredFonts fonts;
  return fonts;
}

// Finds or creates the entry for a font name and a whole pixel size. The size is rounded just as
// styleFont rounds it, so 15.6 and 16 share one entry. The reference stays good until
// dropLabelCaches runs on this thread.
MeasuredFont& measuredFont(const std::string& name, double size) {
  MeasuredFonts& fonts = measuredFonts();
  const int pixels = std::max(1, int(std::lround(size)));
  std::unique_ptr<MeasuredFont>& slot = fonts[{name, pixels}];
  if (!slot) {
    const QFont font = styleFont(name, pixels);
    slot.reset(new MeasuredFont{font, QFontMetricsF(font), {}});
  }
  return *slot;
}

// Whether two convex polygons (turned label boxes) overlap: they do unless an edge
// normal of one of them separates them. Boxes that only touch are apart.
bool convexOverlap(const QPolygonF& a, const QPolygonF& b) {
  // Projects both polygons onto the normal of each edge of `edges` and compares the two ranges.
  // The normals need no unit length, as both projections are stretched alike.
  auto separates = [](const QPolygonF& edges, const QPolygonF& p, const QPolygonF& q) {
    for (qsizetype i = 0; i < edges.size(); ++i) {
      const QPointF e = edges[(i + 1) % edges.size()] - edges[i];
      if (e.x() == 0 && e.y() == 0) continue;  // a closed polygon repeats its first point
      const QPointF n(-e.y(), e.x());
      double pMin = INFINITY, pMax = -INFINITY, qMin = INFINITY, qMax = -INFINITY;
      for (const QPointF& v : p) {
        const double d = QPointF::dotProduct(v, n);
        pMin = std::min(pMin, d);
        pMax = std::max(pMax, d);
      }
      for (const QPointF& v : q) {
        const double d = QPointF::dotProduct(v, n);
        qMin = std::min(qMin, d);
        qMax = std::max(qMax, d);
      }
      // Equal limits count as separate: ranges 0 to 10 and 10 to 20 only touch.
      if (pMax <= qMin || qMax <= pMin) return true;
    }
    return false;
  };
  // The edges of both polygons must be tried, since the separating direction may belong to just
  // one of them.
  return !separates(a, a, b) && !separates(b, a, b);
}

// Turns each feature with text into a LabelCandidate: evaluates the style, finds an anchor on
// screen and wraps the text. Nothing is painted here, so the tile's clip does not cut the labels.
void collectSymbols(const StyleLayer& layer, const MvtLayer& source, const Mapper& m,
                    const QRectF& tileRect, StyleContext ctx, double layerPriority,
                    LabelPlacer& labels) {
  const StyleExpr* fieldE = layer.layoutProperty("text-field");
  if (!fieldE) return;
  const StyleExpr* sizeE = layer.layoutProperty("text-size");
  const StyleExpr* fontE = layer.layoutProperty("text-font");
  const StyleExpr* transformE = layer.layoutProperty("text-transform");
  const StyleExpr* placementE = layer.layoutProperty("symbol-placement");
  const StyleExpr* sortE = layer.layoutProperty("symbol-sort-key");
  const StyleExpr* paddingE = layer.layoutProperty("text-padding");
  const StyleExpr* maxWidthE = layer.layoutProperty("text-max-width");
  const StyleExpr* offsetE = layer.layoutProperty("text-offset");
  const StyleExpr* colorE = layer.paintProperty("text-color");
  const StyleExpr* haloColorE = layer.paintProperty("text-halo-color");
  const StyleExpr* haloWidthE = layer.paintProperty("text-halo-width");
  const StyleExpr* opacityE = layer.paintProperty("text-opacity");
  int order = 0;
  for (const MvtFeature& f : source.features) {
    ctx.feature = &f;
    if (layer.filter && !layer.filter->eval(ctx).truthy()) continue;
    const StyleValue fieldValue = fieldE->eval(ctx);
    QString text = expandTokens(fieldValue.toString(), ctx).trimmed();
    if (text.isEmpty()) continue;
    const std::string transform = stringOf(transformE, ctx, "none");
    // The case is changed before measuring, since capitals have other widths.
    if (transform == "uppercase") text = text.toUpper();
    if (transform == "lowercase") text = text.toLower();
    const double size = std::clamp(numberOf(sizeE, ctx, 16), 1.0, 200.0);
    std::string fontName = "IBM Plex Sans Regular";
    if (fontE) {
      const StyleValue fv = fontE->eval(ctx);
      if (fv.type == StyleValue::Type::Array && !fv.array.empty())
        fontName = fv.array.front().toString();
      else if (fv.type == StyleValue::Type::String)
        fontName = fv.string;
    }
    LabelCandidate c;
    MeasuredFont& measured = measuredFont(fontName, size);
    c.font = measured.font;
    c.color = colorOf(colorE, ctx, Qt::black);
    c.haloColor = colorOf(haloColorE, ctx, QColor(0, 0, 0, 0));
    // The halo may take up at most a quarter of the text size, for example 4 pixels at size 16.
    c.haloWidth = std::clamp(numberOf(haloWidthE, ctx, 0), 0.0, size / 4);
    const double opacity = std::clamp(numberOf(opacityE, ctx, 1), 0.0, 1.0);
    c.color.setAlphaF(float(c.color.alphaF() * opacity));
    c.haloColor.setAlphaF(float(c.haloColor.alphaF() * opacity));
    c.padding = std::max(0.0, numberOf(paddingE, ctx, 2));
    c.layerPriority = layerPriority;
    c.sortKey = numberOf(sortE, ctx, 0);
    // Counts up even for features that are dropped further down. The gaps do no harm, because the
    // numbers are only compared.
    c.order = order++;
    // Any placement other than "point" follows the line. Features that are not lines still go to
    // the point branch below.
    const bool alongLine = stringOf(placementE, ctx, "point") != "point";
    if (alongLine && f.type == MvtGeomType::LineString) {
      const double textWidth = measured.width(text);
      c.lineWidths = {textWidth};
      // The longest part carries the label.
      std::optional<std::pair<QPointF, double>> best;
      // Parts are tried in order, and the search stops at the first one at least 1.2 times as long
      // as the text: a text of 50 pixels needs 60 pixels of line.
      for (int p = 0; p < f.partCount() && !best; ++p) {
        std::vector<QPointF> line;
        for (auto i = f.partBegin(p); i < f.partEnd(p); ++i) line.push_back(m(f.points[i]));
        best = midpointOf(line, textWidth * 1.2);
      }
      // Geometry can reach beyond the tile's edge. Requiring the anchor to lie inside keeps a
      // feature that is cut into several tiles from being labelled by a tile that does not hold
      // the anchor.
      if (!best || !tileRect.contains(best->first)) continue;
      c.anchor = best->first;
      c.angle = best->second;
    } else {
      if (f.partCount() == 0) continue;
      QPointF at = m(f.points[0]);
      if (f.type == MvtGeomType::Polygon) {
        // The centre of the outer ring's box: good enough for lake and park names.
        QRectF box;
        // Uniting with a QRectF of zero size would be ignored, so each point gets a tiny extent.
        for (auto i = f.partBegin(0); i < f.partEnd(0); ++i)
          box |= QRectF(m(f.points[i]), QSizeF(0.001, 0.001));
        at = box.center();
      }
      if (!tileRect.contains(at)) continue;
      if (offsetE) {
        const StyleValue o = offsetE->eval(ctx);
        // Offsets count in text sizes: 0, 1.5 at size 16 moves the label down by 24 pixels. The
        // shift comes after the test against the tile, so it does not change which tile the label
        // belongs to.
        if (o.array.size() == 2) at += QPointF(o.array[0].number * size, o.array[1].number * size);
      }
      // Long names wrap at spaces within the maximum width.
      const double maxWidth = numberOf(maxWidthE, ctx, 10) * size;
      const double textWidth = measured.width(text);
      c.lineWidths = {textWidth};
      if (textWidth > maxWidth && text.contains(' ')) {
        QStringList lines{QString()};
        c.lineWidths = {0};
        // Greedy wrapping: a word joins the current line while the result fits, and otherwise
        // starts a new one. A single word wider than the limit keeps a line to itself.
        // `lineWidths` grows in step with `lines`, since placeAndDraw pairs them by index.
        for (const QString& w : text.split(' ', Qt::SkipEmptyParts)) {
          const QString tryLine = lines.back().isEmpty() ? w : lines.back() + ' ' + w;
          const double tryWidth = measured.width(tryLine);
          if (!lines.back().isEmpty() && tryWidth > maxWidth) {
            lines << w;
            c.lineWidths.push_back(measured.width(w));
          } else {
            lines.back() = tryLine;
            c.lineWidths.back() = tryWidth;
          }
        }
        text = lines.join('\n');
      }
      c.anchor = at;
    }
    c.text = text;
    labels.add(std::move(c));
  }
}

// A label's halo drawn once, and where the label's centre lies in the image.
struct LabelSprite {
  QImage image;
  QPointF origin;
};

// The halo is drawn already turned to the label's angle (whole degrees), so the map
// draws it with a plain copy: Qt spreads a turned image's fill over its thread pool,
// which costs more than the fill for an image this small.
// Per thread, as painting may run off the GUI thread; about 8 MB of images.
QCache<QString, LabelSprite>& haloSprites() {
  thread_local QCache<QString, LabelSprite> sprites(8 * 1024);
  return sprites;
}

// Returns the halo image from the cache, drawing it on a miss. The cache owns the sprite, and a
// later insert may evict it, so the reference must be used before the next call; placeAndDraw
// draws it straight away.
const LabelSprite& labelHalo(const LabelCandidate& c, const QStringList& lines,
                             const std::vector<double>& widths, const QFontMetricsF& fm,
                             QSizeF size, qreal ratio, int angle) {
  QCache<QString, LabelSprite>& sprites = haloSprites();
  // The key names what changes the pixels: text, font, halo colour and width, device ratio and
  // angle. Text colour and position are left out because the sprite holds neither. Anything new
  // that affects the drawing below has to be added here, or stale images would be shown.
  const QString key = c.text + QChar(0x1f) + c.font.key() + QChar(0x1f) +
                      QString::number(c.haloColor.rgba(), 16) + QChar(0x1f) +
                      QString::number(c.haloWidth) + QChar(0x1f) + QString::number(ratio) +
                      QChar(0x1f) + QString::number(angle);
  if (const LabelSprite* hit = sprites.object(key)) return *hit;
  // One pixel more than the halo leaves room for antialiased edges.
  const double margin = c.haloWidth + 1;
  QTransform turn;
  turn.rotate(angle);
  const QRectF bounds = turn.mapRect(QRectF(-size.width() / 2 - margin, -size.height() / 2 - margin,
                                            size.width() + 2 * margin, size.height() + 2 * margin));
  auto* sprite = new LabelSprite;
  // The label's centre is (0,0) in `bounds`, so the negated corner is the centre's place in the
  // image. An unturned label of 40 by 16 with halo 1 has margin 2, bounds of 44 by 20 from
  // (-22,-10), and origin (22,10); at ratio 2 the image is 89 by 41 pixels.
  sprite->origin = -bounds.topLeft();
  sprite->image =
      QImage(int(std::ceil(bounds.width() * ratio)) + 1,
             int(std::ceil(bounds.height() * ratio)) + 1, QImage::Format_ARGB32_Premultiplied);
  sprite->image.setDevicePixelRatio(ratio);
  sprite->image.fill(Qt::transparent);
  {
    // The inner block ends this painter before the image goes into the cache.
    QPainter p(&sprite->image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(sprite->origin);
    p.rotate(angle);
    p.setFont(c.font);
    // A wider ring needs more copies to close the gaps between them: 12 copies sit 30 degrees
    // apart, 8 copies 45.
    const int ring = c.haloWidth > 1.5 ? 12 : 8;
    const double lineHeight = fm.height();
    for (int i = 0; i < lines.size(); ++i) {
      // Each line is centred on its own width, and drawText expects the baseline, hence the ascent
      // added to the line's top.
      const QPointF at(-widths[std::size_t(i)] / 2,
                       -size.height() / 2 + i * lineHeight + fm.ascent());
      p.setPen(c.haloColor);
      for (int k = 0; k < ring; ++k) {
        const double a = 2 * M_PI * k / ring;
        p.drawText(at + QPointF(std::cos(a), std::sin(a)) * c.haloWidth, lines[i]);
      }
    }
  }
  const int cost = std::max(1, int(sprite->image.sizeInBytes() / 1024));
  sprites.insert(key, sprite, cost);
  return *sprites.object(key);
}

}  // namespace

// Destroys the fonts and sprites that measuredFont and labelHalo hand out by reference, so no such
// reference may be held across this call.
void dropLabelCaches() {
  measuredFonts().clear();
  haloSprites().clear();
}

QFont styleFont(const std::string& fontName, double pixelSize) {
  QString name = QString::fromStdString(fontName).trimmed();
  QFont font;
  QFont::Weight weight = QFont::Normal;
  bool italic = false;
  static const QList<std::pair<QString, QFont::Weight>> weights{
      {QStringLiteral("Regular"), QFont::Normal},
      {QStringLiteral("Medium"), QFont::Medium},
      {QStringLiteral("SemiBold"), QFont::DemiBold},
      {QStringLiteral("Bold"), QFont::Bold},
      {QStringLiteral("Light"), QFont::Light}};
  // Two rounds accept slant and weight in either order: "Bold Italic" is used up in the first,
  // while "Italic Bold" loses its weight first and its slant in the second.
  for (int round = 0; round < 2; ++round) {
    if (name.endsWith(QLatin1String(" Italic"))) {
      italic = true;
      name.chop(7);
    }
    // The space in front of the word is part of the match, so "SemiBold" is not taken for "Bold".
    for (const auto& [word, w] : weights)
      if (name.endsWith(' ' + word)) {
        weight = w;
        name.chop(word.size() + 1);
      }
  }
  font.setFamily(name);
  font.setWeight(weight);
  font.setItalic(italic);
  font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  return font;
}

void LabelPlacer::add(LabelCandidate candidate) { _candidates.push_back(std::move(candidate)); }

// Goes through the candidates from most to least important and draws each one whose padded box is
// still free. A label once placed is never moved or removed, so the sort order alone decides who
// wins a conflict.
void LabelPlacer::placeAndDraw(QPainter& painter) {
  _placed.clear();
  // `order` starts again at zero in each collectSymbols call, so labels from two tiles can compare
  // equal. The stable sort then keeps them in the order they were added.
  std::stable_sort(_candidates.begin(), _candidates.end(),
                   [](const LabelCandidate& a, const LabelCandidate& b) {
                     if (a.layerPriority != b.layerPriority)
                       return a.layerPriority < b.layerPriority;
                     if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
                     return a.order < b.order;
                   });
  std::vector<QRectF> bounds;  // axis-aligned boxes of the placed labels, for a quick test
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const LabelCandidate& c : _candidates) {
    const QFontMetricsF fm(c.font);
    const QStringList lines = c.text.split('\n');
    std::vector<double> widths = c.lineWidths;
    // Widths are missing when the caller gave none, and their count is off when the text has line
    // breaks of its own; in both cases the lines are measured here.
    if (widths.size() != std::size_t(lines.size())) {
      widths.clear();
      for (const QString& l : lines) widths.push_back(fm.horizontalAdvance(l));
    }
    // split returns at least one line, so there is always a width to find.
    const double width = *std::max_element(widths.begin(), widths.end());
    const double lineHeight = fm.height();
    const double height = lineHeight * lines.size();
    // The box is centred on the label's centre, with the padding added on all four sides. The
    // transform below turns it around that centre and moves it to the anchor.
    const QRectF local(-width / 2 - c.padding, -height / 2 - c.padding, width + 2 * c.padding,
                       height + 2 * c.padding);
    QTransform t;
    t.translate(c.anchor.x(), c.anchor.y());
    t.rotate(c.angle);
    const QPolygonF box = t.map(QPolygonF(local));
    const QRectF aabb = box.boundingRect();
    bool free = true;
    // `bounds` and `_placed` run in parallel: the same index means the same label, so both must be
    // appended to together.
    for (size_t i = 0; i < bounds.size() && free; ++i) {
      if (!bounds[i].intersects(aabb)) continue;
      // Rotated boxes: the exact test is whether the polygons meet.
      if (c.angle == 0 || convexOverlap(_placed[i], box)) free = false;
    }
    if (!free) continue;
    bounds.push_back(aabb);
    _placed.push_back(box);
    const bool halo = c.haloWidth > 0 && c.haloColor.alpha() > 0;
    if (halo && (c.haloColor.alpha() < 255 || c.haloWidth > 3)) {
      // Overlapping copies would darken a see-through halo, and a wide one would show
      // gaps between them: stroke the outline instead.
      QPainterPath path;
      for (int i = 0; i < lines.size(); ++i) {
        const double w = widths[std::size_t(i)];
        path.addText(-w / 2, -height / 2 + i * lineHeight + fm.ascent(), c.font, lines[i]);
      }
      path = t.map(path);
      // The pen is twice the halo's width because the inner half of the stroke lies under the
      // letters, which are filled on top afterwards.
      painter.setPen(
          QPen(c.haloColor, c.haloWidth * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
      painter.setPen(Qt::NoPen);
      painter.setBrush(c.color);
      painter.drawPath(path);
      continue;
    }
    // An opaque halo is the text repeated around a ring, far cheaper than stroking each
    // label's outline; it is kept as an image, as a map repaints the same labels every
    // frame. The text itself goes through the glyph cache, drawn on the map for crisp,
    // gamma-correct edges.
    // Whole degrees, so turned halos can be kept; a label's box moves by at most half
    // a degree.
    const int angle = int(std::lround(c.angle));
    painter.save();
    painter.translate(c.anchor);
    if (halo) {
      const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
      const LabelSprite& sprite = labelHalo(c, lines, widths, fm, {width, height}, ratio, angle);
      // Drawn before the painter is rotated, since the sprite already contains the turn.
      painter.drawImage(-sprite.origin, sprite.image);
    }
    painter.rotate(angle);
    painter.setFont(c.font);
    painter.setPen(c.color);
    for (int i = 0; i < lines.size(); ++i)
      painter.drawText(
          QPointF(-widths[std::size_t(i)] / 2, -height / 2 + i * lineHeight + fm.ascent()),
          lines[i]);
    painter.restore();
  }
  painter.restore();
  // Only the candidates go; `_placed` stays until the next call so that placedBoxes can report it.
  _candidates.clear();
}

// Background layers are filled in theme order, each over the ones before it. There is no tile
// here, so expressions see neither a layer nor a feature.
void paintStyleBackground(QPainter& painter, const Theme& theme, const QRectF& area, double zoom) {
  StyleContext ctx{zoom, nullptr, nullptr};
  for (const auto& layer : theme.layers()) {
    if (layer->kind != StyleLayerKind::Background || !layer->showsAt(zoom)) continue;
    QColor c = colorOf(layer->paintProperty("background-color"), ctx, Qt::black);
    c.setAlphaF(
        float(c.alphaF() *
              std::clamp(numberOf(layer->paintProperty("background-opacity"), ctx, 1), 0.0, 1.0)));
    painter.fillRect(area, c);
  }
}

// Matches each visible style layer with the tile layer it names. Style layers whose tile layer is
// absent or has no features draw nothing.
void paintVectorTile(QPainter& painter, const Theme& theme, const MvtTile& tile,
                     const TileDrawTarget& target, LabelPlacer* labels) {
  painter.save();
  // Intersecting keeps a clip that the caller has already set.
  painter.setClipRect(target.rect, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const auto& layers = theme.layers();
  for (size_t i = 0; i < layers.size(); ++i) {
    const StyleLayer& layer = *layers[i];
    if (!layer.showsAt(target.zoom)) continue;
    if (layer.kind != StyleLayerKind::Fill && layer.kind != StyleLayerKind::Line &&
        layer.kind != StyleLayerKind::Symbol)
      continue;
    // An empty source id on either side matches everything; two ids that are given must be equal.
    if (!target.source.empty() && !layer.source.empty() && layer.source != target.source) continue;
    const MvtLayer* source = tile.layer(layer.sourceLayer);
    if (!source || source->features.empty()) continue;
    const Mapper m{target.rect.width() / source->extent, target.rect.topLeft()};
    StyleContext ctx{target.zoom, source, nullptr};
    switch (layer.kind) {
      case StyleLayerKind::Fill:
        paintFill(painter, layer, *source, m, ctx);
        break;
      case StyleLayerKind::Line:
        paintLine(painter, layer, *source, m, ctx);
        break;
      case StyleLayerKind::Symbol:
        // Later layers get the smaller priority value and so are placed first: layer 7 gives -7,
        // which sorts ahead of layer 3 with -3. Without a placer, texts are left out.
        if (labels) collectSymbols(layer, *source, m, target.rect, ctx, -double(i), *labels);
        break;
      default:
        break;
    }
  }
  painter.restore();
}

}  // namespace mapkit
