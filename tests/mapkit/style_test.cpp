// The style subset: filters in both forms, zoom curves, colours, reading documents into
// themes and cutting them, and drawing real tiles with labels that never overlap.
#include "mapkit/style.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <nlohmann/json.hpp>

#include "mapkit/vector_renderer.h"
#include "mapkit/vector_tile.h"
#include "support/fixtures.h"

using namespace mapkit;
using nlohmann::json;

namespace {

// A feature with properties, built the way the decoder lays them out.
struct FeatureFixture {
  // Properties are stored as in a vector tile: the layer holds the keys and values, the feature
  // only indexes into them.
  MvtLayer layer;
  MvtFeature feature;
  FeatureFixture() {
    // Appends one key and one value, then the pair of indexes that joins them. The three calls
    // below give the tags 0,0, 1,1 and 2,2.
    auto add = [&](const std::string& key, MvtValue v) {
      layer.keys.push_back(key);
      layer.values.push_back(std::move(v));
      feature.tags.push_back(std::uint32_t(layer.keys.size() - 1));
      feature.tags.push_back(std::uint32_t(layer.values.size() - 1));
    };
    // Its value kind is left at the default, which the filters read as a string.
    MvtValue kind;
    kind.string = "major_road";
    add("kind", kind);
    MvtValue rank;
    rank.kind = MvtValue::Kind::UInt;
    rank.number = 7;
    add("rank", rank);
    MvtValue bridge;
    bridge.kind = MvtValue::Kind::Bool;
    // A boolean is carried in the number field, with 1 for true.
    bridge.number = 1;
    add("is_bridge", bridge);
    feature.type = MvtGeomType::LineString;
    feature.id = 42;
  }
  // The context points into this fixture, which must therefore outlive it.
  StyleContext ctx(double zoom = 10) const { return {zoom, &layer, &feature}; }
};

}  // namespace

TEST(Style, FiltersInLegacyAndExpressionForms) {
  const FeatureFixture f;
  // Legacy filters name a property by a bare string, expressions read it with "get". The
  // properties "is_tunnel" and "missing" are absent from the fixture, so their cases show that a
  // missing property gives a plain result and not an error.
  const std::vector<std::pair<const char*, bool>> cases{
      {R"(["==", "kind", "major_road"])", true},
      {R"(["==", ["get", "kind"], "major_road"])", true},
      {R"(["!=", "kind", "major_road"])", false},
      {R"(["in", "kind", "highway", "major_road"])", true},
      {R"(["!in", "kind", "highway", "major_road"])", false},
      {R"(["in", ["get", "kind"], ["literal", ["highway", "minor_road"]]])", false},
      {R"(["has", "is_bridge"])", true},
      {R"(["!has", "is_bridge"])", false},
      {R"(["!", ["has", "is_tunnel"]])", true},
      {R"(["<", "rank", 8])", true},
      {R"([">", "rank", 7])", false},
      {R"([">=", ["get", "rank"], 7])", true},
      {R"(["<", "kind", 8])", false},  // a string never compares with a number
      {R"(["all", ["==", "kind", "major_road"], ["has", "rank"]])", true},
      {R"(["all", ["==", "kind", "major_road"], ["has", "missing"]])", false},
      {R"(["any", ["==", "kind", "x"], [">", ["get", "rank"], 3]])", true},
      {R"(["none", ["==", "kind", "x"]])", true},
      {R"(["==", "$type", "LineString"])", true},
      {R"(["==", ["geometry-type"], "Polygon"])", false},
      {R"(["==", "missing", "x"])", false},
      {R"(["==", ["get", "is_bridge"], true])", true},
      {R"(["match", ["get", "kind"], ["highway", "major_road"], true, false])", true},
  };
  for (const auto& [text, expected] : cases) {
    // The cases share one expectation, so the trace tells which filter failed.
    SCOPED_TRACE(text);
    const auto filter = parseStyleFilter(json::parse(text));
    EXPECT_EQ(filter->eval(f.ctx()).truthy(), expected);
  }
}

TEST(Style, ZoomCurvesAndValues) {
  const FeatureFixture f;
  // Parses and evaluates in one step against the same feature, so that only the text and the zoom
  // vary.
  auto at = [&](const char* text, double zoom) {
    return parseStyleExpr(json::parse(text))->eval(f.ctx(zoom));
  };
  // Between stops the value is linear: zoom 10 is half way from 0.5 to 1, so 0.75, and zoom 14
  // half way from 1 to 2, so 1.5. Beyond the outer stops the end values hold, as zooms 4 and 20
  // show.
  const char* width = R"(["interpolate", ["linear"], ["zoom"], 8, 0.5, 12, 1, 16, 2])";
  EXPECT_DOUBLE_EQ(at(width, 4).number, 0.5);
  EXPECT_DOUBLE_EQ(at(width, 10).number, 0.75);
  EXPECT_DOUBLE_EQ(at(width, 14).number, 1.5);
  EXPECT_DOUBLE_EQ(at(width, 20).number, 2);
  // With base 2 the middle of the range gives a third of 3, where a linear curve would give 1.5.
  const char* exp = R"(["interpolate", ["exponential", 2], ["zoom"], 0, 0, 2, 3])";
  EXPECT_DOUBLE_EQ(at(exp, 1).number, 1);  // (2^1 - 1) / (2^2 - 1) of the way
  // The first output holds below the first threshold, and a threshold belongs to the step it
  // opens: 4.99 still gives 1, 5 already gives 2.
  const char* step = R"(["step", ["zoom"], 1, 5, 2, 9, 3])";
  EXPECT_EQ(at(step, 4.99).number, 1);
  EXPECT_EQ(at(step, 5).number, 2);
  EXPECT_EQ(at(step, 12).number, 3);
  // Colour strings used as stops are blended as colours. Zoom 5 of 10 is mid grey; the tolerance
  // leaves room for the rounding of a channel.
  const auto grey = at(R"(["interpolate", ["linear"], ["zoom"], 0, "#000000", 10, "#ffffff"])", 5);
  ASSERT_EQ(grey.type, StyleValue::Type::Color);
  EXPECT_NEAR(grey.color.redF(), 0.5, 0.01);
  // Zoom 6 is half way from 4 to 8, so the value is half way from 1 to 3.
  EXPECT_EQ(at(R"({"stops": [[4, 1], [8, 3]]})", 6).number, 2);  // older zoom functions
  // The feature has no "name:en", so coalesce moves on to the next input.
  EXPECT_EQ(at(R"(["coalesce", ["get", "name:en"], ["get", "kind"]])", 0).string, "major_road");
  EXPECT_EQ(at(R"(["case", [">", ["get", "rank"], 5], "big", "small"])", 0).string, "big");
  // The number joins the text as "7", without decimals.
  EXPECT_EQ(at(R"(["concat", ["get", "kind"], "-", ["get", "rank"]])", 0).string, "major_road-7");
  // Unknown operators and curve types are refused while parsing, before any feature is evaluated.
  EXPECT_THROW(parseStyleExpr(json::parse(R"(["unheard-of", 1])")), StyleError);
  EXPECT_THROW(parseStyleExpr(json::parse(R"(["interpolate", ["cubic-bezier", 0, 0, 1, 1],
                                               ["zoom"], 0, 1, 2, 3])")),
               StyleError);
}

TEST(Style, Colours) {
  // Short hex doubles each digit, and eight digits end with alpha, unlike Qt's own #AARRGGBB
  // order. An alpha of 0.5 is 127.5 of 255 and rounds to 128.
  const std::vector<std::pair<const char*, QColor>> cases{
      {"#3c3c3c", QColor(0x3c, 0x3c, 0x3c)},
      {"#abc", QColor(0xaa, 0xbb, 0xcc)},
      {"#11223380", QColor(0x11, 0x22, 0x33, 0x80)},
      {"rgb(10, 20, 30)", QColor(10, 20, 30)},
      {"rgba(10,20,30,0.5)", QColor(10, 20, 30, 128)},
      {"hsl(0, 100%, 50%)", QColor(255, 0, 0)},
      {"white", QColor(255, 255, 255)},
      {"transparent", QColor(0, 0, 0, 0)},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto c = parseStyleColor(text);
    // The result is optional, so the test must stop here before c is dereferenced.
    ASSERT_TRUE(c);
    // Comparing rgba() looks at the 8-bit channels only; QColor's own equality also compares the
    // colour model, which may differ for an hsl() input.
    EXPECT_EQ(c->rgba(), expected.rgba());
  }
  // Bad text gives no colour and does not throw. An ordinary word such as "kind" has to fail too,
  // or a property name could be taken for a colour.
  for (const char* bad : {"", "#12", "#ggg", "rgb(1,2)", "kind", "12"})
    EXPECT_FALSE(parseStyleColor(bad)) << bad;
}

TEST(Style, DocumentsBecomeThemesThatCutByKind) {
  // Six layers go in. "bad" has a width expression that cannot be parsed and is left out, while
  // the hillshade layer stays as an unsupported one, so five remain: bg, water, roads, hills,
  // names.
  const json doc = json::parse(R"({
    "version": 8, "id": "demo",
    "layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#fff"}},
      {"id": "water", "type": "fill", "source": "s", "source-layer": "water"},
      {"id": "bad", "type": "line", "source": "s", "source-layer": "roads",
       "paint": {"line-width": ["unheard-of"]}},
      {"id": "roads", "type": "line", "source": "s", "source-layer": "roads", "minzoom": 5,
       "layout": {"visibility": "none"}},
      {"id": "hills", "type": "hillshade", "source": "s"},
      {"id": "names", "type": "symbol", "source": "s", "source-layer": "places",
       "layout": {"text-field": "{name}"}}
    ]})");
  const Theme theme = readStyle(doc);
  EXPECT_EQ(theme.id(), "demo");
  // The checks below index into the list, so a wrong size must end the test here.
  ASSERT_EQ(theme.layers().size(), 5u);
  // One warning covers the whole document, although it holds both an unreadable layer and one of
  // an unsupported type.
  EXPECT_EQ(theme.warnings.size(), 1);
  EXPECT_EQ(theme.layers()[2]->kind, StyleLayerKind::Line);
  // Zoom 10 is above the layer's minzoom of 5, so it is the visibility that hides it.
  EXPECT_FALSE(theme.layers()[2]->showsAt(10));  // hidden
  EXPECT_EQ(theme.layers()[3]->kind, StyleLayerKind::Unsupported);
  // Every kind but Symbol is kept, Unsupported included, so the cut drops "names" alone and leaves
  // four layers.
  auto ground = allStyleLayerKinds();
  ground.erase(StyleLayerKind::Symbol);
  const Theme cut = theme.copy("demo-ground", ground);
  EXPECT_EQ(cut.id(), "demo-ground");
  EXPECT_EQ(cut.layers().size(), 4u);
  const Theme labels = theme.copy("demo-labels", {StyleLayerKind::Symbol});
  ASSERT_EQ(labels.layers().size(), 1u);
  EXPECT_EQ(labels.layers()[0]->id, "names");
  EXPECT_EQ(theme.layers().size(), 5u);  // the original is untouched

  // A broken layer only warns, but a broken document throws: a top level that is no object, a
  // version other than 8, or layers that are no array.
  EXPECT_THROW(readStyle(json::array()), StyleError);
  EXPECT_THROW(readStyle(json::parse(R"({"version": 7, "layers": []})")), StyleError);
  EXPECT_THROW(readStyle(json::parse(R"({"version": 8, "layers": {}})")), StyleError);
}

namespace {

// A plain style for the Streets schema of the real-world fixture tiles.
const char* kStreetsStyle = R"({
  "version": 8, "id": "streets",
  "layers": [
    {"id": "bg", "type": "background", "paint": {"background-color": "#f0ede5"}},
    {"id": "water", "type": "fill", "source": "s", "source-layer": "water",
     "paint": {"fill-color": "#3060c0"}},
    {"id": "parks", "type": "fill", "source": "s", "source-layer": "landuse",
     "filter": ["==", "class", "park"], "paint": {"fill-color": "#20a020", "fill-opacity": 0.5}},
    {"id": "roads", "type": "line", "source": "s", "source-layer": "road",
     "paint": {"line-color": "#d00000",
               "line-width": ["interpolate", ["linear"], ["zoom"], 10, 1, 16, 4]}},
    {"id": "road-names", "type": "symbol", "source": "s", "source-layer": "road_label",
     "layout": {"text-field": ["get", "name"], "symbol-placement": "line", "text-size": 11,
                "text-font": ["IBM Plex Sans Regular"]},
     "paint": {"text-color": "#222", "text-halo-color": "#fff", "text-halo-width": 1}},
    {"id": "places", "type": "symbol", "source": "s", "source-layer": "place_label",
     "layout": {"text-field": "{name}", "text-size": 14,
                "text-font": ["IBM Plex Sans SemiBold"]},
     "paint": {"text-color": "#000", "text-halo-color": "#fff", "text-halo-width": 1.5}},
    {"id": "pois", "type": "symbol", "source": "s", "source-layer": "poi_label",
     "layout": {"text-field": "{name}", "text-size": 12}, "paint": {"text-color": "#555"}}
  ]})";

// Counts the pixels whose red, green and blue each lie within the tolerance of the target, limits
// included. Alpha is not compared, and a tolerance of 0 asks for the exact colour.
int countNear(const QImage& img, QRgb target, int tolerance = 10) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (std::abs(qRed(p) - qRed(target)) <= tolerance &&
          std::abs(qGreen(p) - qGreen(target)) <= tolerance &&
          std::abs(qBlue(p) - qBlue(target)) <= tolerance)
        ++n;
    }
  return n;
}

}  // namespace

TEST(Style, RealTilesRenderWithLabelsThatNeverOverlap) {
  const Theme theme = readStyle(json::parse(kStreetsStyle));
  // A layer dropped on reading would show up below only as missing pixels, so the warnings are
  // checked first and printed.
  ASSERT_TRUE(theme.warnings.isEmpty()) << theme.warnings.join("; ").toStdString();
  QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels until it is filled.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // The background is painted once for the whole image and before the tiles, whose fills go on top
  // of it.
  paintStyleBackground(painter, theme, image.rect(), 13);
  // One placer serves all four tiles, so that labels from neighbouring tiles also compete for
  // room.
  LabelPlacer labels;
  // The 2 × 2 Chicago block, each tile 512 px.
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{2099, 3044}, {2100, 3044}, {2099, 3045}, {2100, 3045}}) {
    const auto r =
        decodeMvt(readFixture(QStringLiteral("mvt/real-world/chicago/13-%1-%2.mvt").arg(x).arg(y)));
    // The tile is dereferenced next, so a failed decode must stop the test.
    ASSERT_TRUE(r.tile);
    // The tile's offset from 2099/3044 gives its place: 2100/3045 goes to (512, 512). At zoom 13.5
    // the style's road width is 1 + 3.5 / 6 * 3 = 2.75 px. The source name "s" has to match that
    // of the style's layers.
    paintVectorTile(painter, theme, *r.tile,
                    {QRectF((x - 2099) * 512, (y - 3044) * 512, 512, 512), 13.5, "s"}, &labels);
  }
  EXPECT_GT(labels.candidateCount(), 20);
  // Painting the tiles only gathered candidates. Drawing the labels after the last tile keeps
  // later fills and roads from covering them.
  labels.placeAndDraw(painter);
  painter.end();
  // The picture is left in the build directory; no check depends on the save succeeding.
  image.save(QStringLiteral(ORVANTA_BINARY_DIR "/chicago-render.png"));

  // The image has 1,048,576 pixels, so these limits of 1000 prove that a layer was drawn, not how
  // much of it.
  EXPECT_GT(countNear(image, qRgb(0xf0, 0xed, 0xe5)), 1000);      // land
  EXPECT_GT(countNear(image, qRgb(0x30, 0x60, 0xc0)), 1000);      // water (the river)
  // The wider tolerance also counts pixels slightly blended at the road edges.
  EXPECT_GT(countNear(image, qRgb(0xd0, 0x00, 0x00), 30), 1000);  // roads
  const auto& boxes = labels.placedBoxes();
  // Without a minimum the overlap check would pass with no label placed at all.
  EXPECT_GT(boxes.size(), 10u);
  // Starting j after i compares each pair once and no box with itself.
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j)
      EXPECT_TRUE(boxes[i].intersected(boxes[j]).isEmpty()) << i << " overlaps " << j;
}

TEST(Style, ASourceOfAnotherNameDrawsNothing) {
  const Theme theme = readStyle(json::parse(kStreetsStyle));
  const auto r = decodeMvt(readFixture("mvt/real-world/chicago/13-2099-3044.mvt"));
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  LabelPlacer labels;
  // The source "other" matches no layer of the style. The image stays white although the style has
  // a background, since that is painted by paintStyleBackground and not here.
  paintVectorTile(painter, theme, *r.tile, {QRectF(0, 0, 256, 256), 13, "other"}, &labels);
  painter.end();
  // With a tolerance of 0, all 65,536 pixels must still be pure white.
  EXPECT_EQ(countNear(image, qRgb(255, 255, 255), 0), 256 * 256);
  EXPECT_EQ(labels.candidateCount(), 0);
}

TEST(Style, LineJointsAreFilledAndEndsStayButtOpaqueOrSeeThrough) {
  // A right-angled road, 16 px wide on a 256 px tile: right from (64, 64), then down.
  MvtTile tile;
  MvtLayer& roads = tile.layers.emplace_back();
  roads.name = "road";
  MvtFeature& f = roads.features.emplace_back();
  f.type = MvtGeomType::LineString;
  // Sixteen tile units make one pixel here: 1024 is 64 px and 3072 is 192 px.
  f.points = {{1024, 1024}, {3072, 1024}, {3072, 3072}};
  // A part end is the index just past the part's last point, so 3 closes a single line of three
  // points.
  f.partEnds = {3};
  // Half opacity reveals what full opacity hides: a spot painted twice comes out darker.
  for (const double opacity : {1.0, 0.5}) {
    SCOPED_TRACE(opacity);
    const Theme theme = readStyle(json::parse(R"({"version": 8, "layers": [
      {"id": "r", "type": "line", "source-layer": "road",
       "layout": {"line-join": "miter"},
       "paint": {"line-color": "#d00000", "line-width": 16, "line-opacity": )" +
                                              std::to_string(opacity) + "}}]}"));
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintVectorTile(painter, theme, tile, {QRectF(0, 0, 256, 256), 13, ""}, nullptr);
    painter.end();
    // A point on the middle of the first leg is the reference, so the blended colour need not be
    // worked out for each opacity.
    const QRgb body = image.pixel(128, 64);
    // White has green 255; the line brings it to 0 when opaque and to about 128 at half opacity.
    // This rules out that the comparisons below match on bare white.
    EXPECT_LT(qGreen(body), 200);
    // The legs meet at (192, 64) and reach 8 px to each side. This point lies past the end of one
    // leg and before the start of the other, so only the join can cover it.
    EXPECT_EQ(image.pixel(197, 59), body);  // the outer corner of the joint
    // Both legs cover this point. Painted separately at half opacity, they would leave green near
    // 64 instead of 128.
    EXPECT_EQ(image.pixel(188, 68), body);  // inside the joint: painted once, not twice
    // Four pixels before the start; a round or square cap would reach 8 px and colour it.
    EXPECT_EQ(image.pixel(60, 64), qRgb(255, 255, 255));    // butt start
    EXPECT_EQ(image.pixel(192, 196), qRgb(255, 255, 255));  // butt end
  }
}

TEST(Style, OverlappingFillsAllPaintAndHolesStayOpen) {
  // Two overlapping squares, the second with a hole: on a 256 px tile, the first covers
  // 32..128, the second 96..224 with its hole at 160..192.
  MvtTile tile;
  MvtLayer& land = tile.layers.emplace_back();
  land.name = "landuse";
  MvtFeature& a = land.features.emplace_back();
  a.type = MvtGeomType::Polygon;
  // The ring repeats its first point, so a square takes five points. 512 to 2048 units are 32 to
  // 128 px.
  a.points = {{512, 512}, {2048, 512}, {2048, 2048}, {512, 2048}, {512, 512}};
  a.partEnds = {5};
  MvtFeature& b = land.features.emplace_back();
  b.type = MvtGeomType::Polygon;
  // The outer ring goes right and then down, the inner one down and then right. In vector tiles
  // this opposite winding makes the second ring a hole.
  b.points = {{1536, 1536}, {3584, 1536}, {3584, 3584}, {1536, 3584}, {1536, 1536},
              {2560, 2560}, {2560, 3072}, {3072, 3072}, {3072, 2560}, {2560, 2560}};
  // Points 0 to 4 are the outer ring and 5 to 9 the hole.
  b.partEnds = {5, 10};
  const Theme theme = readStyle(json::parse(R"({"version": 8, "layers": [
    {"id": "l", "type": "fill", "source-layer": "landuse", "paint": {"fill-color": "#204080"}}]})"));
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  paintVectorTile(painter, theme, tile, {QRectF(0, 0, 256, 256), 13, ""}, nullptr);
  painter.end();
  const QRgb fill = qRgb(0x20, 0x40, 0x80);
  EXPECT_EQ(image.pixel(64, 64), fill);
  // Both squares cover 96..128. Filled together by the even-odd rule, this area would be left open
  // like a hole.
  EXPECT_EQ(image.pixel(112, 112), fill);  // where the two overlap
  // Right of the first square's edge at 128, so the second square alone paints it.
  EXPECT_EQ(image.pixel(200, 120), fill);
  EXPECT_EQ(image.pixel(176, 176), qRgb(255, 255, 255));  // the hole
  EXPECT_EQ(image.pixel(16, 200), qRgb(255, 255, 255));
}

TEST(Style, RoundLinesHaveRoundEndsAndJointsOpaqueOrSeeThrough) {
  // The right-angled road of the test above, 16 px wide, with round caps and joins.
  MvtTile tile;
  MvtLayer& roads = tile.layers.emplace_back();
  roads.name = "road";
  MvtFeature& f = roads.features.emplace_back();
  f.type = MvtGeomType::LineString;
  f.points = {{1024, 1024}, {3072, 1024}, {3072, 3072}};
  f.partEnds = {3};
  for (const double opacity : {1.0, 0.5}) {
    SCOPED_TRACE(opacity);
    // The style differs from that of the butt line test only in its join and cap.
    const Theme theme = readStyle(json::parse(R"({"version": 8, "layers": [
      {"id": "r", "type": "line", "source-layer": "road",
       "layout": {"line-join": "round", "line-cap": "round"},
       "paint": {"line-color": "#d00000", "line-width": 16, "line-opacity": )" +
                                              std::to_string(opacity) + "}}]}"));
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintVectorTile(painter, theme, tile, {QRectF(0, 0, 256, 256), 13, ""}, nullptr);
    painter.end();
    const QRgb body = image.pixel(128, 64);
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_LT(qGreen(body), 200);
    // The cap is a half circle of radius 8 around (64, 64), so it reaches back to x = 56.
    EXPECT_EQ(image.pixel(58, 64), body);    // the round start reaches 8 px back
    // About 9 px from the start point and so outside the circle; a square cap would cover it.
    EXPECT_EQ(image.pixel(57, 57), white);   // but not into its corners
    // About 7 px from the corner at (192, 64), within the join's radius of 8.
    EXPECT_EQ(image.pixel(197, 59), body);   // the joint's round outside
    // Nearly 10 px from the corner, so the round join leaves it white.
    EXPECT_EQ(image.pixel(199, 57), white);  // where a miter would reach
    // The two legs and the join overlap here, so at half opacity the colour matches only if the
    // line is painted as one shape.
    EXPECT_EQ(image.pixel(188, 68), body);   // inside the joint: painted once
    // The line ends at y = 192 and its cap reaches on to 200.
    EXPECT_EQ(image.pixel(192, 198), body);  // the round end
  }
}
