// The SVG path reader, the layer bar's glyphs and the bar button's looks: path elements for
// the reader's rules, and glyph and button sheets compared with goldens within a tolerance.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "support/goldens.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "widgets/bar_button.h"
#include "widgets/svg_path.h"

namespace {

using E = QPainterPath::ElementType;

// One path element as plain values, so that an expected path can be written as a list.
struct El {
  E type;
  double x, y;
};

// Keeps Qt's own layout: a cubic curve takes three elements, its two controls and then its end,
// and a closed subpath shows as a line back to its start.
std::vector<El> elements(const QPainterPath& path) {
  std::vector<El> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto e = path.elementAt(i);
    out.push_back({e.type, e.x, e.y});
  }
  return out;
}

// The sizes must agree before the loop, since a shorter result would be indexed past its end.
// Types are compared exactly and coordinates to within 1e-9.
void expectElements(const QString& data, const std::vector<El>& want) {
  const std::vector<El> got = elements(parseSvgPath(data));
  ASSERT_EQ(got.size(), want.size()) << data.toStdString();
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << data.toStdString() << " #" << i;
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << data.toStdString() << " #" << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << data.toStdString() << " #" << i;
  }
}

// Lays the glyphs out in two rows of ten with a quarter of their size between them. At size 20 the
// gap is 5 and the image 255 by 55; glyph 13 goes to column 3 of row 1, at (80, 30). A glyph past
// the twentieth would fall outside the image.
QImage glyphSheet(int size) {
  const int pad = size / 4;
  QImage image((size + pad) * 10 + pad, (size + pad) * 2 + pad, QImage::Format_ARGB32);
  image.fill(OvColors::surface());
  QPainter p(&image);
  for (int i = 0; i < kBarGlyphCount; ++i) {
    const QRectF box(pad + (i % 10) * (size + pad), pad + (i / 10) * (size + pad), size, size);
    BarGlyphIcon::paint(p, BarGlyph(i), box, OvColors::text());
  }
  return image;
}

}  // namespace

TEST(SvgPath, Commands) {
  // Further pairs after a move are lines. After "m" they are relative, so 3 4 from (1, 2) ends at
  // (4, 6); after "M" they are absolute.
  expectElements("m 1 2 3 4", {{E::MoveToElement, 1, 2}, {E::LineToElement, 4, 6}});
  expectElements("M 1 2 3 4", {{E::MoveToElement, 1, 2}, {E::LineToElement, 3, 4}});
  // After "z" the current point is the start of the subpath, so "l1 1" begins a new one at (5, 5)
  // and ends at (6, 6).
  expectElements("M5 5l5 0zl1 1", {{E::MoveToElement, 5, 5},
                                   {E::LineToElement, 10, 5},
                                   {E::LineToElement, 5, 5},
                                   {E::MoveToElement, 5, 5},
                                   {E::LineToElement, 6, 6}});
  expectElements("M1 2H5V7h-1v-1", {{E::MoveToElement, 1, 2},
                                    {E::LineToElement, 5, 2},
                                    {E::LineToElement, 5, 7},
                                    {E::LineToElement, 4, 7},
                                    {E::LineToElement, 4, 6}});
  // Undefined data ends or is skipped, never loops.
  expectElements("5 5M1 1L", {{E::MoveToElement, 1, 1}});
  // The unknown letter is skipped and the move stays in force, so 2 2 is read as one more pair and
  // becomes a line.
  expectElements("M1 1X2 2", {{E::MoveToElement, 1, 1}, {E::LineToElement, 2, 2}});
  // Numbers after "z" belong to no command and are dropped. Closing a single point adds no
  // element.
  expectElements("M1 1z 3 3L4 4", {{E::MoveToElement, 1, 1}, {E::LineToElement, 4, 4}});
  EXPECT_TRUE(parseSvgPath("").isEmpty());
}

TEST(SvgPath, Tokens) {
  struct Case {
    const char* data;
    std::vector<double> numbers;
  };
  // A minus sign or a second dot starts a new number without any separator, and an "e" within a
  // number is its exponent, not a command.
  for (const Case& k : {Case{"1-.6", {1, -0.6}}, Case{".5.5", {0.5, 0.5}}, Case{"1e-3", {0.001}},
                        Case{"2,+3 4E5", {2, 3, 4, 5}}}) {
    std::vector<double> got;
    for (const SvgPathToken& t : _svgPathTokens(k.data))
      if (!t.isCommand()) got.push_back(t.number);
    EXPECT_EQ(got, k.numbers) << k.data;
  }
}

TEST(SvgPath, CurvesReflectTheirControls) {
  // S after L starts from the current point.
  const QPainterPath s = parseSvgPath("M0 0L10 0S20 10 30 0");
  // One move, one line and three elements for the curve, so index 2 is the curve's first control.
  ASSERT_EQ(s.elementCount(), 5);
  EXPECT_EQ(QPointF(s.elementAt(2)), QPointF(10, 0));
  EXPECT_EQ(QPointF(s.elementAt(3)), QPointF(20, 10));
  // S after C reflects the last control through the current point.
  const QPainterPath cs = parseSvgPath("M0 0C0 5 5 5 10 0s10-5 10 0");
  // The last control (5, 5) mirrored through the current point (10, 0) gives (15, -5). Index 4 is
  // the first control of the second curve.
  EXPECT_EQ(QPointF(cs.elementAt(4)), QPointF(15, -5));

  // The buoys glyph's first wave: four quadratics alternating above and below its line.
  const QPainterPath wave = parseSvgPath("M2.4 7.6q2.4-2.4 4.8 0t4.8 0 4.8 0 4.8 0");
  ASSERT_EQ(wave.elementCount(), 1 + 4 * 3);
  for (int i = 0; i < 4; ++i) {
    // Each quadratic is stored as a cubic of three elements. The first one's control lies 2.4
    // above the line, which puts c1 two thirds of the way there, at y = 6.0; the next is mirrored
    // to 9.2. Smaller y is higher up.
    const QPointF c1 = wave.elementAt(1 + 3 * i);
    const QPointF end = wave.elementAt(3 + 3 * i);
    EXPECT_NEAR(end.x(), 7.2 + 4.8 * i, 1e-9);
    EXPECT_NEAR(end.y(), 7.6, 1e-9);
    if (i % 2 == 0)
      EXPECT_LT(c1.y(), 7.6) << i;
    else
      EXPECT_GT(c1.y(), 7.6) << i;
  }
}

TEST(SvgPath, Arcs) {
  // A radius too small for the chord grows to half of it: a half circle of radius 5.
  const QRectF half = parseSvgPath("M0 0A1 1 0 0 1 10 0").boundingRect();
  // Curves only approximate a circle, hence the wider tolerance than for end points.
  EXPECT_NEAR(half.top(), -5, 0.01);
  EXPECT_NEAR(half.bottom(), 0, 0.01);
  EXPECT_NEAR(half.width(), 10, 0.01);
  // The other sweep bends the other way.
  EXPECT_NEAR(parseSvgPath("M0 0A1 1 0 0 0 10 0").boundingRect().bottom(), 5, 0.01);
  // A zero radius is a straight line.
  expectElements("M0 0A0 4 0 0 1 10 0", {{E::MoveToElement, 0, 0}, {E::LineToElement, 10, 0}});
  // A quarter of the gauge's dial ends where it says, curving above it.
  const QPainterPath dial = parseSvgPath("M3.6 16.8a8.4 8.4 0 0 1 16.8 0");
  EXPECT_NEAR(dial.currentPosition().x(), 20.4, 1e-9);
  EXPECT_NEAR(dial.currentPosition().y(), 16.8, 1e-9);
  // The arc spans 16.8 with radius 8.4, so its centre is (12, 16.8) and its top 16.8 - 8.4 = 8.4.
  EXPECT_NEAR(dial.boundingRect().top(), 8.4, 0.01);
  EXPECT_NEAR(dial.pointAtPercent(0.5).x(), 12, 0.05);
}

TEST(BarGlyphs, CachedOnceAndMatchTheGoldens) {
  ovApplyTheme(ovTheme(OvPalette::dark));
  const auto& first = BarGlyphIcon::_paths(BarGlyph::waves);
  // Compares addresses, so a second reading that gave equal paths would still fail.
  EXPECT_EQ(&first, &BarGlyphIcon::_paths(BarGlyph::waves)) << "read once, then kept";
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(BarGlyphIcon::_paths(BarGlyph::pinAdd)[0].first,
            BarGlyphIcon::_paths(BarGlyph::pin)[0].first);
  EXPECT_TRUE(BarGlyphIcon::_paths(BarGlyph::alerts)[2].second) << "a dot is filled";
  EXPECT_FALSE(BarGlyphIcon::_paths(BarGlyph::cell)[0].second) << "a ring is stroked";
  // Anti-aliasing and font rendering may differ a little between machines.
  compareWithGolden(glyphSheet(20), QStringLiteral("bar-glyphs-20.png"), 48, 0.01);
  compareWithGolden(glyphSheet(96), QStringLiteral("bar-glyphs-96.png"), 48, 0.01);
  // Both sheets have painted each glyph by now, at two sizes. One entry per glyph shows that the
  // size plays no part in the cache.
  EXPECT_EQ(BarGlyphIcon::_cached(), kBarGlyphCount);
}

TEST(BarGlyphs, ButtonStates) {
  ovApplyTheme(ovTheme(OvPalette::dark));
  // Giving a value also switches the glyph, the label and the colour, so the last state differs
  // from the others in more than its text.
  const auto look = [](bool on, bool lit, int badge, bool compact,
                       std::optional<QString> value = std::nullopt) {
    BarButtonLook s;
    s.glyph = value ? BarGlyph::radar : BarGlyph::cell;
    s.label = value ? QStringLiteral("NEXRAD") : QStringLiteral("All layers");
    s.value = value;
    s.on = on;
    s.lit = lit;
    s.badge = badge;
    s.compact = compact;
    if (value) s.color = QColor::fromRgba(0xFF2FD36B);
    return s;
  };
  const std::vector<BarButtonLook> states{
      look(true, false, 0, false),
      look(false, false, 0, false),
      look(false, true, 0, false),
      look(false, false, 3, false),
      look(true, false, 12, true),
      look(true, false, 0, false, QStringLiteral("KLOT Level II velocity"))};
  QWidget sheet;
  sheet.setAttribute(Qt::WA_StyledBackground);
  int x = 8;
  for (const BarButtonLook& s : states) {
    // The sheet is the parent and deletes the buttons.
    auto* b = new BarButton(s, &sheet);
    b->resize(b->sizeHint());
    b->move(x, 8);
    x += b->width() + 12;
  }
  sheet.resize(x, 96);
  QImage image(sheet.size(), QImage::Format_ARGB32);
  image.fill(OvColors::surface());
  // Only the children are drawn, without the sheet's own background, so the surface colour filled
  // in above stays behind the buttons.
  sheet.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  compareWithGolden(image, QStringLiteral("bar-buttons.png"), 48, 0.01);

  // The badge stands out of the circle, inside the button.
  BarButton badged(look(false, false, 3, false));
  badged.resize(badged.sizeHint());
  const QRectF pill = badged.badgeRect();
  EXPECT_LT(pill.top(), badged.circle().top());
  EXPECT_GE(pill.top(), 0);
  // The badge's centre sits 15 to the right of the circle's centre and 15 above it, so moving or
  // resizing the circle must carry the badge along.
  EXPECT_EQ(pill.center(), badged.circle().center() + QPointF(15, -15));
  EXPECT_GE(pill.height(), 17);
  EXPECT_GE(pill.width(), 17);
}
