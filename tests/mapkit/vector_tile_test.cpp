// Vector tile decoding: the fixture suite's valid tiles against their expected decoding, its
// invalid ones (recover or stop), real-world tiles, and damaged copies of them.
#include "mapkit/vector_tile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>
#include <random>

#include "support/fixtures.h"

using namespace mapkit;
using nlohmann::json;

namespace {

// A file that cannot be opened gives a null value without failing here. Malformed text makes parse
// throw, which GoogleTest reports as a failure of the running test.
json readJson(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return json::parse(f.readAll().toStdString());
}

// The parts a geometry command stream describes, read the plain way.
std::vector<std::vector<QPoint>> expectedParts(const json& commands) {
  // The cursor x, y lives outside the loop because geometry steps are relative to the last point,
  // even across the start of a new part. It is 64 bits wide so that sums of 32-bit steps can pass
  // the int range without overflowing.
  std::vector<std::vector<QPoint>> parts;
  std::int64_t x = 0, y = 0;
  // Zigzag puts the sign in the lowest bit: 0, 1, 2, 3 stand for 0, -1, 1, -2. For 3 that is 1 ^
  // 0xffffffff, which is -2 as a signed number.
  auto zz = [](std::uint32_t v) { return std::int64_t(std::int32_t((v >> 1) ^ (0u - (v & 1)))); };
  // Clamping happens on the stored point and not on the cursor, so a later step back into range
  // starts from the true position.
  auto sat = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); };
  for (size_t i = 0; i < commands.size();) {
    const auto c = commands[i++].get<std::uint32_t>();
    // The low three bits are the command and the rest its repeat count: 9 is one MoveTo, 26 is
    // three LineTo, 15 is one ClosePath.
    const auto id = c & 7, count = c >> 3;
    // ClosePath has no parameters, so it must skip the loop below. The ring is closed by repeating
    // its first point.
    if (id == 7) {
      parts.back().push_back(parts.back().front());
      continue;
    }
    // A part is opened per MoveTo command, not per point: a MoveTo with count 3 gives one part of
    // three points, as for a multipoint.
    if (id == 1) parts.emplace_back();
    for (std::uint32_t k = 0; k < count; ++k) {
      x += zz(commands[i++].get<std::uint32_t>());
      y += zz(commands[i++].get<std::uint32_t>());
      parts.back().emplace_back(sat(x), sat(y));
    }
  }
  return parts;
}

// The expected value is an object whose first key names the kind. The kind decides which member is
// compared: number for bool, float and double, integer for the two signed kinds, unsignedInteger
// for the unsigned one.
void expectValue(const MvtValue& v, const json& e, const std::string& where) {
  SCOPED_TRACE(where);
  const std::string kind = e.begin().key();
  const json& val = e.begin().value();
  if (kind == "string_value") {
    EXPECT_EQ(v.kind, MvtValue::Kind::String);
    // One fixture writes the string "613" as a number in its expected decoding.
    EXPECT_EQ(v.string, val.is_string() ? val.get<std::string>() : val.dump());
  } else if (kind == "bool_value") {
    EXPECT_EQ(v.kind, MvtValue::Kind::Bool);
    EXPECT_EQ(v.number, val.get<bool>() ? 1 : 0);
  } else if (kind == "float_value") {
    EXPECT_EQ(v.kind, MvtValue::Kind::Float);
    // The decoded number is narrowed to float first, so the comparison has float precision and not
    // double.
    EXPECT_FLOAT_EQ(float(v.number), val.get<float>());
  } else if (kind == "double_value") {
    EXPECT_EQ(v.kind, MvtValue::Kind::Double);
    EXPECT_DOUBLE_EQ(v.number, val.get<double>());
  } else if (kind == "int_value") {
    EXPECT_EQ(v.kind, MvtValue::Kind::Int);
    EXPECT_EQ(v.integer, val.get<std::int64_t>());
  } else if (kind == "sint_value") {
    EXPECT_EQ(v.kind, MvtValue::Kind::SInt);
    EXPECT_EQ(v.integer, val.get<std::int64_t>());
  } else if (kind == "uint_value") {
    EXPECT_EQ(v.kind, MvtValue::Kind::UInt);
    EXPECT_EQ(v.unsignedInteger, val.get<std::uint64_t>());
  } else {
    ADD_FAILURE() << "unexpected value kind " << kind;
  }
}

// Layers, values and features are compared by position. The ASSERT lines keep the loops from
// indexing past a shorter list; a failed one leaves this helper, not the test that called it.
void expectTile(const MvtTile& tile, const json& expected) {
  const json layers = expected.value("layers", json::array());
  ASSERT_EQ(tile.layers.size(), layers.size());
  for (size_t l = 0; l < tile.layers.size(); ++l) {
    const MvtLayer& layer = tile.layers[l];
    const json& el = layers[l];
    EXPECT_EQ(layer.name, el["name"].get<std::string>());
    // An expected decoding that leaves out version or extent means the format's defaults, 1 and
    // 4096.
    EXPECT_EQ(layer.version, el.value("version", 1u));
    EXPECT_EQ(layer.extent, el.value("extent", 4096u));
    EXPECT_EQ(layer.keys, el.value("keys", std::vector<std::string>{}));
    // A missing list counts as empty. Once the sizes agree, the loop does not run for it, so the
    // constant el is not indexed with a key it lacks.
    ASSERT_EQ(layer.values.size(), el.value("values", json::array()).size());
    for (size_t v = 0; v < layer.values.size(); ++v)
      expectValue(layer.values[v], el["values"][v], "value " + std::to_string(v));
    ASSERT_EQ(layer.features.size(), el.value("features", json::array()).size());
    for (size_t i = 0; i < layer.features.size(); ++i) {
      SCOPED_TRACE("feature " + std::to_string(i));
      const MvtFeature& f = layer.features[i];
      const json& ef = el["features"][i];
      // An absent id must decode as no id, not as 0, which is an id a tile can carry.
      if (ef.contains("id"))
        EXPECT_EQ(f.id, ef["id"].get<std::uint64_t>());
      else
        EXPECT_FALSE(f.id.has_value());
      EXPECT_EQ(int(f.type), ef.value("type", 0));
      EXPECT_EQ(f.tags, ef.value("tags", std::vector<std::uint32_t>{}));
      const auto parts = expectedParts(ef["geometry"]);
      ASSERT_EQ(f.partCount(), int(parts.size()));
      // The points of a feature lie in one flat list; partBegin and partEnd mark a half-open range
      // in it, so they serve directly as iterator offsets.
      for (int p = 0; p < f.partCount(); ++p)
        EXPECT_EQ(
            std::vector<QPoint>(f.points.begin() + f.partBegin(p), f.points.begin() + f.partEnd(p)),
            parts[size_t(p)]);
    }
  }
}

}  // namespace

// Sorts the fixtures by the verdict in their info.json: valid for version 2, recoverable, or
// anything else, which must give no tile and an error text.
TEST(VectorTile, FixtureSuiteValidAndInvalidTiles) {
  const QDir dir(fixturePath("mvt/conformance"));
  const QStringList ids = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // Guards against a missing or half-copied fixture folder, over which the loop would pass without
  // testing much.
  ASSERT_GE(ids.size(), 50);
  int valid = 0, recovered = 0, stopped = 0;
  for (const QString& id : ids) {
    SCOPED_TRACE(id.toStdString());
    const json info = readJson(dir.filePath(id + "/info.json"));
    QFile f(dir.filePath(id + "/tile.mvt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const MvtDecodeResult r = decodeMvt(f.readAll());
    const json& validity = info["validity"];
    if (validity["v2"].get<bool>()) {
      ++valid;
      ASSERT_TRUE(r.tile) << r.error.toStdString();
      EXPECT_TRUE(r.warnings.isEmpty());
      expectTile(*r.tile, readJson(dir.filePath(id + "/tile.json")));
    } else if (validity.value("error", "") == "recoverable") {
      ++recovered;
      ASSERT_TRUE(r.tile) << r.error.toStdString();
      ASSERT_EQ(r.tile->layers.size(), 1u);
    } else {
      ++stopped;
      EXPECT_FALSE(r.tile);
      EXPECT_FALSE(r.error.isEmpty());
    }
  }
  EXPECT_GT(valid, 30);
  // Exact counts, so that a fixture whose verdict is read differently shows up even if its own
  // checks pass.
  EXPECT_EQ(recovered, 4);
  EXPECT_EQ(stopped, 15);
}

TEST(VectorTile, RecoverableFaultsDropOnlyTheirFeature) {
  // 004 lacks a geometry, 005 has an odd tag list, 030 two geometries: each loses its one
  // feature with a warning; 046's repeated point is kept as it stands.
  for (const auto& [id, features] :
       std::vector<std::pair<QString, size_t>>{{"004", 0}, {"005", 0}, {"030", 0}, {"046", 1}}) {
    SCOPED_TRACE(id.toStdString());
    const auto r = decodeMvt(readFixture("mvt/conformance/" + id + "/tile.mvt"));
    ASSERT_TRUE(r.tile);
    EXPECT_EQ(r.tile->layers[0].features.size(), features);
    EXPECT_EQ(r.warnings.size(), features ? 0 : 1);
  }
}

// A command's count has 29 bits, so a few bytes can claim up to 2^29 - 1 = 536870911 points. Such
// a tile is refused as a whole, not reduced to a warning.
TEST(VectorTile, HugeCountsStopWithoutAllocating) {
  // A LineTo of 536 million points with a handful of parameters behind it.
  const auto r = decodeMvt(readFixture("mvt/conformance/058/tile.mvt"));
  EXPECT_FALSE(r.tile);
  EXPECT_TRUE(r.error.contains("exceeds")) << r.error.toStdString();
}

TEST(VectorTile, RealWorldTilesDecode) {
  for (const char* name :
       {"chicago/13-2099-3044.mvt", "chicago/13-2100-3044.mvt", "chicago/13-2099-3045.mvt",
        "chicago/13-2100-3045.mvt", "compressed/14-9384-9577.mvt.gz"}) {
    SCOPED_TRACE(name);
    const auto r = decodeMvt(readFixture(QStringLiteral("mvt/real-world/") + name));
    ASSERT_TRUE(r.tile) << r.error.toStdString();
    EXPECT_TRUE(r.warnings.isEmpty());
    const MvtLayer* roads = r.tile->layer("road");
    ASSERT_TRUE(roads);
    EXPECT_EQ(roads->extent, 4096u);
    EXPECT_GT(roads->features.size(), 50u);
    for (const auto& f : roads->features) EXPECT_NE(roads->property(f, "class"), nullptr);
  }
  const auto chicago = decodeMvt(readFixture("mvt/real-world/chicago/13-2099-3044.mvt"));
  // The same tile was decoded in the loop above, whose ASSERT would have ended the test, so it is
  // used here without another check.
  EXPECT_EQ(chicago.tile->layers.size(), 11u);
  // Water polygons: every feature starts with an exterior ring (positive area, y down).
  const MvtLayer* water = chicago.tile->layer("water");
  ASSERT_TRUE(water);
  for (const auto& f : water->features) EXPECT_GT(mvtRingArea(f, 0), 0);
}

TEST(VectorTile, DamagedCopiesNeverCrash) {
  const QByteArray good = readFixture("mvt/real-world/chicago/13-2100-3044.mvt");
  ASSERT_FALSE(good.isEmpty());
  int stopped = 0;
  // Prefixes in steps of 61 bytes, starting with the empty one. A cut may fall where the tile
  // still reads well, so the test asks for many refusals, not for one per cut.
  for (qsizetype n = 0; n < good.size(); n += 61) {
    const auto r = decodeMvt(good.left(n));
    stopped += r.tile ? 0 : 1;
    // Exactly one of the two must hold: a tile, or an error text.
    EXPECT_NE(bool(r.tile), !r.error.isEmpty());
  }
  EXPECT_GT(stopped, 100);
  // The fixed seed makes a failing round repeatable. Up to four bytes change per round, as a
  // position can be drawn twice or a byte replaced by itself.
  std::mt19937 rng(12);
  for (int round = 0; round < 300; ++round) {
    QByteArray bad = good;
    for (int k = 0; k < 4; ++k) bad[qsizetype(rng() % quint32(bad.size()))] = char(rng() & 0xff);
    const auto r = decodeMvt(bad);
    EXPECT_NE(bool(r.tile), !r.error.isEmpty());
  }
}

TEST(VectorTile, GzipBodiesInflateWithinALimit) {
  const QByteArray gz = readFixture("mvt/real-world/compressed/14-9385-9577.mvt.gz");
  EXPECT_TRUE(decodeMvt(gz).tile);
  // The second argument limits the inflated size in bytes; the same body passes under the default
  // limit just above.
  const auto small = decodeMvt(gz, 1000);
  EXPECT_FALSE(small.tile);
  EXPECT_TRUE(small.error.contains("inflates past"));
  const auto truncated = decodeMvt(gz.left(gz.size() / 2));
  EXPECT_FALSE(truncated.tile);
  EXPECT_FALSE(truncated.error.isEmpty());
}
