// The wind document reader, sampling with the longitude wrap, the speed bands and ramps, the
// speed text, the manifest's wind entry and the two layer choices.
#include "data/wind_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/json_reader.h"
#include "support/fixtures.h"

using nlohmann::json;

namespace {

// Builds the header both records share. It leaves out "la2" so that each case can add it, and the
// 3 by 2 default goes with the six values that document() supplies. A case that changes the size
// must change the data too, or the counts no longer agree.
json header(int parameter, int nx = 3, int ny = 2) {
  return {{"parameterNumber", parameter},
          {"nx", nx},
          {"ny", ny},
          {"lo1", -100.0},
          {"la1", 40.0},
          {"dx", 1.0},
          {"dy", 0.5},
          {"refTime", "2024-05-21T21:00:00.000Z"}};
}

// Counts up by one from base, so the value read back tells which node it came from: in values(6,
// 10) node 5 holds 15.
json values(int n, double base) {
  json out = json::array();
  for (int i = 0; i < n; ++i) out.push_back(base + i);
  return out;
}

// A 3 x 2 document: u = 0..5, v = 10..15 by node index.
json document() {
  // The parameter number marks the component: 2 is u and 3 is v. Nodes run row by row, so row 1,
  // column 1 is node 1 * 3 + 1 = 4.
  return json::array({{{"header", header(2)}, {"data", values(6, 0)}},
                      {{"header", header(3)}, {"data", values(6, 10)}}});
}

std::optional<WindGrid> read(const json& doc) { return WindGrid::fromVelocityJson(doc); }

// Reads the plain document first, then applies one edit at a time to a new copy. A refused
// document gives an empty optional here, not an exception.
TEST(WindGridTest, DocumentRules) {
  const auto grid = read(document());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->nx(), 3);
  EXPECT_EQ(grid->ny(), 2);
  EXPECT_DOUBLE_EQ(grid->dy(), -0.5);  // no "la2": rows run south
  EXPECT_FLOAT_EQ(grid->u()[4], 4);
  EXPECT_FLOAT_EQ(grid->v()[5], 15);

  struct Case {
    const char* what;
    std::function<void(json&)> change;
    bool parses;
    // Compared only when the case parses, so refused cases leave it at 0. The sign gives the row
    // direction: negative runs south from la1.
    double dy = 0;
  };
  const std::vector<Case> cases = {
      {"root is an object",
       [](json& d) {
         // The right side copies d before the assignment replaces it, so the same records end up
         // under a key instead of at the root.
         d = json{{"records", d}};
       },
       false},
      {"no v record", [](json& d) { d.erase(1); }, false},
      {"la2 equal to la1", [](json& d) { d[0]["header"]["la2"] = 40.0; }, true, -0.5},
      {"la2 north of la1", [](json& d) { d[0]["header"]["la2"] = 40.5; }, true, 0.5},
      {"la2 only on the v header", [](json& d) { d[1]["header"]["la2"] = 41; }, true, -0.5},
      {"parameterNumber 2.0", [](json& d) { d[0]["header"]["parameterNumber"] = 2.0; }, true, -0.5},
      {"u data one short", [](json& d) { d[0]["data"].erase(5); }, false},
      {"v data one long", [](json& d) { d[1]["data"].push_back(1); }, false},
      {"data not a list", [](json& d) { d[1]["data"] = "none"; }, false},
      {"v lo1 differs", [](json& d) { d[1]["header"]["lo1"] = -99.0; }, false},
      {"v la1 missing", [](json& d) { d[1]["header"].erase("la1"); }, false},
      {"v nx differs", [](json& d) { d[1]["header"]["nx"] = 6; }, false},
      {"nx of 1", [](json& d) { d[0]["header"]["nx"] = 1; }, false},
      {"dx of 0", [](json& d) { d[0]["header"]["dx"] = 0; }, false},
      {"dy negative", [](json& d) { d[0]["header"]["dy"] = -0.5; }, false},
      {"dy null", [](json& d) { d[0]["header"]["dy"] = nullptr; }, false},
      {"records that are not objects are skipped",
       [](json& d) {
         // The number in front moves u to index 1 and v to index 2, and the last entry has text
         // for its header. The reader therefore has to find records by content, not by position.
         d.insert(d.begin(), 5);
         d.push_back({{"header", "u"}});
       },
       true, -0.5},
      {"nodes beyond the limit are refused before allocation",
       [](json& d) {
         // Both headers change together, so the refusal cannot come from u and v disagreeing. The
         // product is 4097 * 4097 = 16,785,409 nodes, while the data still holds six values.
         for (auto& r : d) r["header"]["nx"] = r["header"]["ny"] = 4097;
       },
       false},
      {"a side beyond 64 bits",
       [](json& d) {
         // Converting a double this large to an integer type is undefined in C++, so the range has
         // to be checked before any cast.
         for (auto& r : d) r["header"]["nx"] = 1e300;
       },
       false},
      {"a product overflowing 32 bits",
       [](json& d) {
         for (auto& r : d) {
           // The product is 9e18, which still fits a signed 64-bit integer (about 9.22e18) but not
           // a 32-bit one. Each side alone is also beyond a signed 32-bit int.
           r["header"]["nx"] = 3'000'000'000LL;
           r["header"]["ny"] = 3'000'000'000LL;
         }
       },
       false},
  };
  for (const Case& c : cases) {
    // Each case edits its own document, so no change carries over into the next.
    json doc = document();
    c.change(doc);
    const auto g = read(doc);
    EXPECT_EQ(g.has_value(), c.parses) << c.what;
    // A wrong parse result is already reported above; this guard keeps dy() from being read
    // through an empty optional.
    if (g && c.parses) {
      EXPECT_DOUBLE_EQ(g->dy(), c.dy) << c.what;
    }
  }

  // The later of two u records wins.
  json twice = document();
  json second = {{"header", header(2)}, {"data", values(6, 100)}};
  // The order is now u from 0, v from 10, u from 100, so node 0 shows which u record was kept.
  twice.push_back(second);
  EXPECT_FLOAT_EQ(read(twice)->u()[0], 100);

  // Null and text nodes are missing values.
  json holes = document();
  // The list still has six entries, so the count rule holds and only the single node is lost. In
  // the cases above, a list one entry short refuses the whole document.
  holes[0]["data"][1] = nullptr;
  holes[1]["data"][2] = "x";
  const auto g = read(holes);
  ASSERT_TRUE(g);
  EXPECT_TRUE(std::isnan(g->u()[1]));
  EXPECT_TRUE(std::isnan(g->v()[2]));
}

// Text where a number belongs throws, even when it reads as a number. A null dy or a missing la1,
// tested above, only gives an empty result. Callers thus have two kinds of failure to handle.
TEST(WindGridTest, WronglyTypedHeaderIsAnErrorNotAnAbsentGrid) {
  for (const char* key : {"nx", "lo1", "la2", "dx", "parameterNumber"}) {
    json doc = document();
    doc[0]["header"][key] = "12";
    EXPECT_THROW(read(doc), OvFormatError) << key;
  }
  EXPECT_FALSE(parseWindGrid("not json"));
  EXPECT_FALSE(parseWindGrid(""));
  // Deep nesting that never closes has to end in the same empty result as other text that is not
  // JSON.
  EXPECT_FALSE(parseWindGrid(QByteArray(2000, '[')));
}

TEST(WindGridTest, SamplingEdgesAndWrap) {
  const WindGrid grid = *read(document());
  // Starts at -1 because the first expected u is 0, which a sample left untouched could otherwise
  // imitate.
  WindSample s{-1, -1};
  // Node (row 0, col 0) at 40N 100W; rows run south by 0.5.
  ASSERT_TRUE(grid.sampleInto(s, -100, 40));
  EXPECT_DOUBLE_EQ(s.u, 0);
  EXPECT_DOUBLE_EQ(s.v, 10);
  // The last column and row are covered and read themselves.
  ASSERT_TRUE(grid.sampleInto(s, -98, 39.5));
  EXPECT_DOUBLE_EQ(s.u, 5);
  // Bilinear in the middle of the first cell: (0 + 1 + 3 + 4) / 4.
  ASSERT_TRUE(grid.sampleInto(s, -99.5, 39.75));
  EXPECT_DOUBLE_EQ(s.u, 2);
  EXPECT_DOUBLE_EQ(s.v, 12);
  // Marker values: the three refused samples below must not write to s, so u is still 7
  // afterwards.
  s = {7, 7};
  EXPECT_FALSE(grid.sampleInto(s, -98 + 0.001, 40));
  EXPECT_FALSE(grid.sampleInto(s, -100, 40.01));
  EXPECT_FALSE(grid.sampleInto(s, std::nan(""), 40));
  EXPECT_DOUBLE_EQ(s.u, 7);  // left as it was

  // A grid that starts at the date line: 180 and 540 sample at -180, -190 at 170.
  json world = document();
  for (auto& r : world) {
    // 361 columns at 1 degree reach from -180 to 180 inclusive, and two rows need 361 * 2 = 722
    // values. Latitude 40 is row 0, where each value equals its column.
    r["header"]["lo1"] = -180.0;
    r["header"]["nx"] = 361;
    r["header"]["ny"] = 2;
    r["data"] = values(722, 0);
  }
  // The longitude is wrapped before the column is found: 180 becomes -180 and reads column 0, not
  // the last column 360, and -190 becomes 170, which is column 170 + 180 = 350.
  const WindGrid globe = *read(world);
  for (const auto& [lon, col] : std::vector<std::pair<double, int>>{
           {180, 0}, {540, 0}, {-180, 0}, {-190, 350}, {179, 359}}) {
    ASSERT_TRUE(globe.sampleInto(s, lon, 40)) << lon;
    EXPECT_DOUBLE_EQ(s.u, col) << lon;
  }
  // No interpolation across the seam: past the last column is not covered.
  EXPECT_FALSE(read(document())->sampleInto(s, 179.5, 40));

  // A missing neighbour makes the point not covered.
  json holes = document();
  // Node 4 is one corner of the first cell. Only its v is missing, yet the whole sample is refused
  // although all four u values exist.
  holes[1]["data"][4] = nullptr;
  const WindGrid holed = *read(holes);
  EXPECT_FALSE(holed.sampleInto(s, -99.5, 39.75));
  // The last column reads only nodes 2 and 5.
  EXPECT_TRUE(holed.sampleInto(s, -98, 40));
}

// The result lies in the half-open range from -180 up to but not including 180, so the date line
// has one value. For example 359.5 - 360 = -0.5. NaN stays NaN.
TEST(WindGridTest, WrapLongitude) {
  EXPECT_DOUBLE_EQ(wrapLongitude(180), -180);
  EXPECT_DOUBLE_EQ(wrapLongitude(540), -180);
  EXPECT_DOUBLE_EQ(wrapLongitude(-190), 170);
  EXPECT_DOUBLE_EQ(wrapLongitude(-180), -180);
  EXPECT_DOUBLE_EQ(wrapLongitude(-540), -180);
  EXPECT_DOUBLE_EQ(wrapLongitude(359.5), -0.5);
  EXPECT_TRUE(std::isnan(wrapLongitude(std::nan(""))));
  const double tiny = wrapLongitude(-180 - 1e-14);
  EXPECT_GE(tiny, -180);
  EXPECT_LT(tiny, 180);
}

// A band includes its lower limit: 0.49 is in band 0 and 0.5 in band 1. NaN goes to band 13, which
// is still an index the colour tables accept.
TEST(WindGridTest, BandsRampsAndLabels) {
  EXPECT_EQ(windBandOf(0.49), 0);
  EXPECT_EQ(windBandOf(0.5), 1);
  EXPECT_EQ(windBandOf(5.0), 6);
  EXPECT_EQ(windBandOf(17.99), 12);
  EXPECT_EQ(windBandOf(25), 13);
  EXPECT_EQ(windBandOf(std::nan("")), 13);

  // 147.5 rounds up to 148.
  EXPECT_EQ(qRed(windRampAt(windDarkRamp(), 0.25)), 148);
  // The speed may lie outside the usual range: -3 and 40 both still give an opaque colour, with
  // alpha 0xFF in the top byte.
  EXPECT_EQ(windRampAt(windLightRamp(), -3), 0xFF6E7A8Cu);
  EXPECT_EQ(windRampAt(windLightRamp(), 1.0), 0xFF4C5A70u);
  EXPECT_EQ(windRampAt(windLightRamp(), 40), 0xFFAA1414u);
  // Band 0 is the ramp at 0.25, band 13 at 19.
  EXPECT_EQ(windBandColorsFor(false)[0], windRampAt(windDarkRamp(), 0.25));
  EXPECT_EQ(windBandColorsFor(true)[13], windRampAt(windLightRamp(), 19));
  EXPECT_EQ(windBandColorsFor(true)[6], windRampAt(windLightRamp(), 5.75));

  // Below 10 m/s the label has one decimal, from 10 on none. The choice is made before rounding,
  // which is why 9.96 reads "10.0" and 10.0 reads "10". Halves round away from zero: 12.5 gives 13
  // and -2.5 gives -3.
  EXPECT_EQ(windSpeedLabel("m/s", 4.44), "4.4m/s");
  EXPECT_EQ(windSpeedLabel("m/s", 9.96), "10.0m/s");
  EXPECT_EQ(windSpeedLabel("m/s", 10.0), "10m/s");
  EXPECT_EQ(windSpeedLabel("m/s", 12.3), "12m/s");
  EXPECT_EQ(windSpeedLabel("kt", 12.5), "13kt");
  EXPECT_EQ(windSpeedLabel("mph", -2.5), "-3mph");
}

// Names match exactly, including case, and an unknown or empty name gives an empty optional rather
// than a default.
TEST(WindGridTest, ChoicesByName) {
  EXPECT_FALSE(byName<WindStyle>("Barbs"));
  EXPECT_EQ(byName<WindStyle>("barbs"), WindStyle::barbs);
  EXPECT_EQ(byName<BarbSource>("grid"), BarbSource::grid);
  EXPECT_FALSE(byName<BarbSource>(""));
  EXPECT_EQ(text(WindStyle::flow), "WindStyle.flow");
  EXPECT_EQ(label(WindStyle::flow), "Flow lines");
  EXPECT_EQ(text(BarbSource::stations), "BarbSource.stations");
  EXPECT_EQ(label(BarbSource::grid), "Grid");
}

TEST(WindGridTest, ManifestWindEntry) {
  const json base = {{"nx", 61},
                     {"ny", 27},
                     {"path", "wind_hrrr.json"},
                     {"stations", 3874.9},
                     {"max_speed", 21.7}};
  const auto info = WindFieldInfo::fromJson(base);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, "wind_hrrr.json");
  // The fraction is cut off, not rounded: 3874.9 becomes 3874.
  EXPECT_EQ(info->stations, 3874);
  EXPECT_DOUBLE_EQ(info->maxSpeed, 21.7);

  // An unsuitable path does not reject the entry; it falls back to "wind.json". Even a number or
  // null does so, unlike the other fields, which throw on a wrong type.
  for (const json& path :
       {json("../secrets.json"), json("Wind.json"), json(5), json(nullptr), json("wind.json?x=1"),
        json("a/b.json"), json(std::string(41, 'a') + ".json")}) {
    json entry = base;
    entry["path"] = path;
    EXPECT_EQ(WindFieldInfo::fromJson(entry)->path, "wind.json") << path.dump();
  }
  json noPath = base;
  noPath.erase("path");
  EXPECT_EQ(WindFieldInfo::fromJson(noPath)->path, "wind.json");

  EXPECT_FALSE(WindFieldInfo::fromJson(json("wind")));
  EXPECT_FALSE(WindFieldInfo::fromJson({{"nx", 1}, {"ny", 5}}));
  EXPECT_FALSE(WindFieldInfo::fromJson({{"ny", 5}}));
  // The last two keys are not in the base entry, so they may be absent, but once present they must
  // be numbers.
  for (const char* key : {"nx", "stations", "max_speed", "grid_deg", "points"}) {
    json entry = base;
    entry[key] = "7";
    EXPECT_THROW(WindFieldInfo::fromJson(entry), OvFormatError) << key;
  }
  json bounds = base;
  bounds["bounds"] = {-1, 2, "3", 4};
  EXPECT_THROW(WindFieldInfo::fromJson(bounds), OvFormatError);
}

// Goes through parseWindGrid from raw bytes, so text parsing and record reading are tested
// together on a larger grid.
TEST(WindGridTest, FixtureDocument) {
  const auto grid = parseWindGrid(readFixture("obsfield/wind.json"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->nx(), 61);
  EXPECT_EQ(grid->ny(), 27);
  EXPECT_LT(grid->dy(), 0);
  WindSample s;
  EXPECT_TRUE(grid->sampleInto(s, -98, 42));    // Nebraska
  EXPECT_FALSE(grid->sampleInto(s, -126, 40));  // the Pacific: no data
  EXPECT_FALSE(grid->sampleInto(s, -60, 40));   // east of the grid
}

}  // namespace
