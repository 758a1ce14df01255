// The observation-field manifest, its legends in the reader's units, the value labels and the
// tile addresses.
#include "data/obs_field.h"

#include <gtest/gtest.h>

#include "core/endpoints.h"
#include "core/json_reader.h"
#include "support/fixtures.h"

using nlohmann::json;

namespace {

// Builds small manifests in JSON, changes one part at a time and checks what the reader makes of
// them, then tests unit conversion, labels and addresses separately. Bad input ends in one of
// three ways: an unusable optional part is dropped or replaced by a default, a manifest with
// nothing usable gives no value, and a number of the wrong type throws OvFormatError. The entry
// built here has one stop, value 0 with colour 1, 2, 3, unless the caller passes others.
json entry(json stops = json::array({json::array({0, json::array({1, 2, 3})})})) {
  return {{"unit", "C"}, {"stops", std::move(stops)}};
}

// The base that the tests alter: a cycle and one usable field are enough to be accepted, and what
// it leaves out shows the defaults.
json manifest() { return {{"cycle", "c1"}, {"fields", {{"temperature", entry()}}}}; }

TEST(ObsFieldTest, FixtureManifest) {
  const auto m = ObsFieldManifest::fromJson(ovParseJson(readFixture("obsfield/manifest.json")));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->cycle, "20240521T2100Z");
  EXPECT_EQ(m->generatedAt, ovParseIso8601(std::string_view("2024-05-21T21:04:12Z")));
  EXPECT_EQ(m->fields.size(), 5u);
  // The entry comes back as a pointer, so it is checked before its members are read.
  const ObsFieldEntry* rain = m->field("rain_1h");
  ASSERT_TRUE(rain);
  EXPECT_EQ(rain->label, "Rain, past hour");
  EXPECT_EQ(rain->stations, 1288);
  EXPECT_DOUBLE_EQ(rain->opacity, 0.6);
  EXPECT_EQ(rain->min, 0.25);
  ASSERT_TRUE(m->wind);
  EXPECT_EQ(m->wind->path, "wind.json");
  EXPECT_EQ(m->wind->stations, 3874);
  ASSERT_TRUE(m->underlay);
  EXPECT_EQ(m->underlay->maxNativeZoom, 5);
  EXPECT_EQ(m->underlay->bounds[0], -180);
}

TEST(ObsFieldTest, ManifestShapes) {
  const auto plain = ObsFieldManifest::fromJson(manifest());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->minZoom, 3);
  EXPECT_EQ(plain->maxNativeZoom, 7);
  EXPECT_EQ(plain->bounds, ObsFieldManifest::kDefaultBounds);
  EXPECT_FALSE(plain->generatedAt);
  EXPECT_FALSE(plain->wind);
  EXPECT_FALSE(plain->underlay);
  const ObsFieldEntry& t = plain->fields.at("temperature");
  // Without a label of its own, the field shows its key.
  EXPECT_EQ(t.label, "temperature");
  EXPECT_DOUBLE_EQ(t.opacity, 0.5);
  EXPECT_EQ(t.stations, 0);

  // An unusable entry is dropped, and the manifest is refused only when nothing is left to draw.
  // That is why empty fields fail alone but pass beside a wind entry.
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"no cycle", [](json& m) { m.erase("cycle"); }, false},
      {"cycle a number", [](json& m) { m["cycle"] = 5; }, false},
      {"fields a list", [](json& m) { m["fields"] = json::array(); }, false},
      {"empty fields, nothing else", [](json& m) { m["fields"] = json::object(); }, false},
      {"empty fields and a wind entry",
       [](json& m) {
         m["fields"] = json::object();
         m["wind"] = {{"nx", 2}, {"ny", 2}};
       },
       true},
      {"only an entry without stops", [](json& m) { m["fields"]["temperature"].erase("stops"); },
       false},
      {"only an entry of empty stops",
       [](json& m) { m["fields"]["temperature"]["stops"] = json::array(); }, false},
      {"only an entry that is a text", [](json& m) { m["fields"]["temperature"] = "C"; }, false},
  };
  for (const Case& c : cases) {
    // Each case changes a new copy, so no change leaks into the next.
    json m = manifest();
    c.change(m);
    EXPECT_EQ(ObsFieldManifest::fromJson(m).has_value(), c.accepted) << c.what;
  }

  // Three damaged optional parts at once: bounds with three numbers fall back to the default, an
  // underlay with another suffix is left out, and an unreadable time stays empty. The manifest
  // itself is still accepted.
  json m = manifest();
  m["bounds"] = {-120, 20, -60};
  m["underlay"] = {{"suffix", "-globe"}, {"bounds", {-180, -85, 180, 85}}};
  m["generated_at"] = "yesterday";
  auto read = ObsFieldManifest::fromJson(m);
  EXPECT_EQ(read->bounds, ObsFieldManifest::kDefaultBounds);
  EXPECT_FALSE(read->underlay);
  EXPECT_FALSE(read->generatedAt);
  // The accepted suffix is the one that obsFieldUnderlayTileUrl puts in its addresses.
  m["underlay"]["suffix"] = "-world";
  m["underlay"]["min_zoom"] = 2;
  m["bounds"] = {-120, 20, -60, 55};
  read = ObsFieldManifest::fromJson(m);
  ASSERT_TRUE(read->underlay);
  EXPECT_EQ(read->underlay->minZoom, 2);
  EXPECT_EQ(read->bounds, (ObsFieldBounds{-120, 20, -60, 55}));
}

// Items without a value and a three-part colour are skipped, which leaves two of five. Colour
// parts lose their fraction and keep their low eight bits: 300 becomes 300 - 256 = 44, -1 becomes
// 255 and 0.9 becomes 0.
TEST(ObsFieldTest, Stops) {
  const auto e = ObsFieldEntry::fromJson(
      "t", entry(json::parse(
               R"([[5, [300, 20, 20]], [5, [1, 2]], 7, [1, 2, 3], [6.5, [-1, 0.9, 255]]])")));
  ASSERT_TRUE(e);
  ASSERT_EQ(e->stops.size(), 2u);
  EXPECT_EQ(e->stops[0], (ObsFieldStop{5, qRgb(44, 20, 20)}));
  EXPECT_EQ(e->stops[1], (ObsFieldStop{6.5, qRgb(255, 0, 255)}));
}

// Here the shape is right but a number has another type, and this throws where a wrong shape would
// be skipped. A caller has to be ready for both an empty result and an exception.
TEST(ObsFieldTest, WronglyTypedNumbersRefuseTheManifest) {
  const std::vector<std::function<void(json&)>> changes = {
      [](json& m) { m["min_zoom"] = "3"; },
      [](json& m) { m["max_native_zoom"] = true; },
      [](json& m) {
        // Four items make this a proper bounds list, so the text inside it throws. A list of three
        // would have given the default.
        m["bounds"] = {-120, "20", -60, 55};
      },
      [](json& m) { m["fields"]["temperature"]["opacity"] = "0.5"; },
      [](json& m) { m["fields"]["temperature"]["stations"] = "12"; },
      [](json& m) {
        m["fields"]["temperature"]["range"] = {{"min", "0"}};
      },
      [](json& m) { m["fields"]["temperature"]["stops"] = json::parse(R"([["0", [1, 2, 3]]])"); },
      [](json& m) {
        m["fields"]["temperature"]["stops"] = {{0, {1, "2", 3}}};
      },
      [](json& m) {
        // The wind entry is optional, yet a badly typed number in it still refuses the whole
        // manifest.
        m["wind"] = {{"nx", 2}, {"ny", 2}, {"stations", "many"}};
      },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    json m = manifest();
    changes[i](m);
    EXPECT_THROW(ObsFieldManifest::fromJson(m), OvFormatError) << i;
  }
}

TEST(ObsFieldTest, LegendInReaderUnits) {
  // The list must not be empty, because its first value also becomes the minimum. That lets the
  // tests see the minimum converted along with the stops.
  auto make = [](const char* unit, std::vector<double> values) {
    ObsFieldEntry e;
    e.key = "k";
    e.label = "L";
    e.unit = unit;
    e.opacity = 0.7;
    e.stations = 9;
    for (double v : values) e.stops.push_back({v, qRgb(1, 2, 3)});
    e.min = values.front();
    return e;
  };
  const QString F = "F", inHg = "inHg", mph = "mph";
  const auto none = std::optional<QString>();

  // The arguments are the reader's units for temperature, pressure and wind speed, in that order.
  // 10 C becomes 10 * 1.8 + 32 = 50 F.
  const ObsFieldEntry c = make("C", {0, 10}).inUnit(F, inHg, mph);
  EXPECT_EQ(c.unit, "F");
  EXPECT_DOUBLE_EQ(c.stops[0].value, 32);
  EXPECT_DOUBLE_EQ(c.stops[1].value, 50);
  EXPECT_DOUBLE_EQ(*c.min, 32);
  // Conversion touches the values and the unit name; colours, label and station count pass
  // through.
  EXPECT_EQ(c.stops[1].color, qRgb(1, 2, 3));
  EXPECT_EQ(c.label, "L");
  EXPECT_EQ(c.stations, 9);
  EXPECT_DOUBLE_EQ(make("C", {0}).inUnit(QString("K"), none, none).stops[0].value, 273.15);

  // Rain has no setting of its own and follows the temperature unit: F turns 25.4 mm into 1 in,
  // and C leaves millimetres.
  const ObsFieldEntry mm = make("mm", {25.4}).inUnit(F, inHg, mph);
  EXPECT_EQ(mm.unit, "in");
  EXPECT_DOUBLE_EQ(mm.stops[0].value, 1);
  EXPECT_EQ(make("mm", {25.4}).inUnit(QString("C"), none, none).unit, "mm");

  const ObsFieldEntry hpa = make("hPa", {1013.25}).inUnit(F, inHg, mph);
  EXPECT_EQ(hpa.unit, "inHg");
  EXPECT_NEAR(hpa.stops[0].value, 29.921, 1e-3);

  // The speed factors are 2.236936 for mph, 3.6 for km/h and 1.943844 for kt.
  EXPECT_DOUBLE_EQ(make("m/s", {10}).inUnit(F, inHg, mph).stops[0].value, 22.36936);
  EXPECT_DOUBLE_EQ(make("m/s", {10}).inUnit(none, none, QString("km/h")).stops[0].value, 36);
  EXPECT_DOUBLE_EQ(make("m/s", {10}).inUnit(none, none, QString("kt")).stops[0].value, 19.43844);
  // Units not known yet: unchanged.
  const ObsFieldEntry same = make("C", {21.6}).inUnit(none, none, none);
  EXPECT_EQ(same.unit, "C");
  EXPECT_DOUBLE_EQ(same.stops[0].value, 21.6);
  EXPECT_EQ(make("%", {5}).inUnit(F, inHg, mph).unit, "%");
}

TEST(ObsFieldTest, ValueLabelsAndCounts) {
  const std::vector<std::tuple<double, const char*, const char*>> cases = {
      {0.04, "mm", "0.04mm"},      {0, "mm", "0.0mm"},          {12.3, "mm", "12mm"},
      {2.5, "mm", "2.5mm"},        {0.00004, "mm", "0.0000mm"}, {0.25, "in", "0.25in"},
      {0.001, "in", "0.001in"},    {12.34, "in", "12.3in"},     {29.921, "inHg", "29.92 inHg"},
      {1013.5, "hPa", "1014 hPa"}, {21.6, "C", "22°C"},         {-0.5, "F", "-1°F"},
      {4.44, "m/s", "4.4m/s"},     {12.5, "kt", "13kt"},        {36.4, "km/h", "36km/h"},
      {42.5, "%", "43%"},
  };
  for (const auto& [value, unit, text] : cases)
    EXPECT_EQ(obsFieldValueLabel(value, unit), QString::fromUtf8(text)) << text;

  EXPECT_EQ(groupedCount(1234567), "1,234,567");
  EXPECT_EQ(groupedCount(999), "999");
  EXPECT_EQ(groupedCount(1000), "1,000");
  // The sign stands outside the grouping and takes no digit's place.
  EXPECT_EQ(groupedCount(-4213), "-4,213");
  EXPECT_EQ(groupedCount(0), "0");
}

TEST(ObsFieldTest, TileAddresses) {
  // The endpoints are shared by the whole process, so they are put back at the end. The checks
  // between are EXPECT and not ASSERT, which would leave the test before the restore.
  const OvEndpoints saved = OvEndpoints::current();
  OvEndpoints e;
  e.api = "https://api.example.test";
  OvEndpoints::setCurrent(e);
  // The braces stay in the address as placeholders, to be filled in per tile.
  EXPECT_EQ(obsFieldTileUrl("rain_24h"),
            "https://api.example.test/obsfield/rain_24h/{z}/{x}/{y}.png?t={t}");
  EXPECT_EQ(obsFieldUnderlayTileUrl("temperature"),
            "https://api.example.test/obsfield/temperature-world/{z}/{x}/{y}.png?t={t}");
  OvEndpoints::setCurrent(saved);
}

}  // namespace
