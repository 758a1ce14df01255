/*
 * Exercises the JSON readers, first through a sample record and then through direct calls. A body
 * goes through parsing, a strict list and a per-entry mapping inside one wrapper, so a format
 * error anywhere in it leaves no result but an error text. The remaining tests pin down where a
 * strict reader throws OvFormatError and where a lenient one gives none, and how out-of-range
 * numbers, broken text and coordinate pairs are treated. The tests share no state.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json_parse.h"

using nlohmann::json;
using namespace std::chrono;

namespace {
// A record as the app's records read themselves: "id" and "lat" strict, the rest lenient.
struct Station {
  QString id;
  std::optional<double> lat;
  std::optional<long long> elevation;
  std::optional<QString> name;
  std::optional<OvInstant> seenAt;
  bool active = false;

  // Returning none makes ovMapObjects leave this entry out and go on with the next. An
  // OvFormatError from a strict reader is not caught here, so it ends the read of the whole list.
  static std::optional<Station> fromJson(const json& j) {
    Station s;
    auto id = ovStrictString(j, "id");
    if (!id) return std::nullopt;  // refused, not an error
    s.id = *id;
    // A null or absent latitude keeps the station without one, but a text such as "35.3" throws.
    s.lat = ovStrictDouble(j, "lat");
    s.elevation = ovLenientInt(j, "elevation");
    s.name = ovLenientString(j, "name");
    s.seenAt = ovLenientInstant(j, "seen_at");
    // A wrong type reads as none and then as false, so "active":1 cannot be told from a missing
    // key.
    s.active = ovLenientBool(j, "active").value_or(false);
    return s;
  }
};

std::optional<std::vector<Station>> readStations(const std::string& body, QString* error) {
  // Parsing belongs inside the lambda: ovReadWhole turns the OvFormatError of either step into an
  // empty result and the error text. Parsed outside it, damaged text would throw at the caller.
  return ovReadWhole(
      [&] {
        const json doc = ovParseJson(body);
        return ovMapObjects(ovStrictList(doc, "stations"), Station::fromJson);
      },
      error);
}
}  // namespace

TEST(JsonReader, StrictWrongTypeFailsTheWholeRead) {
  QString error;
  const auto ok = readStations(
      R"({"stations":[{"id":"KOUN","lat":35.2,"elevation":357.9,"name":"Norman",
          "seen_at":"2024-05-01T12:00:00Z","active":true},
          {"id":"KTLX","lat":null}, 7, {"lat":1}]})",
      &error);
  ASSERT_TRUE(ok) << error.toStdString();
  ASSERT_EQ(ok->size(), 2u);  // the number entry and the entry without id are skipped
  EXPECT_EQ((*ok)[0].lat, 35.2);
  EXPECT_EQ((*ok)[0].elevation, 357);  // truncated
  EXPECT_EQ((*ok)[0].name, "Norman");
  EXPECT_EQ((*ok)[0].seenAt, OvInstant(seconds(1714564800)));
  EXPECT_TRUE((*ok)[0].active);
  EXPECT_EQ((*ok)[1].lat, std::nullopt);

  // The first body starts with a good station, yet no partial list comes back.
  for (const char* body : {R"({"stations":[{"id":"KOUN"},{"id":"KTLX","lat":"35.3"}]})",
                           R"({"stations":[{"id":5}]})", R"({"stations":{"id":"KOUN"}})"}) {
    // Cleared each time, so that a text found afterwards was set by this body.
    error.clear();
    EXPECT_FALSE(readStations(body, &error)) << body;
    EXPECT_FALSE(error.isEmpty()) << body;
  }
  error.clear();
  readStations(R"({"stations":[{"id":"KTLX","lat":"35.3"}]})", &error);
  EXPECT_EQ(error, "\"lat\": expected a number, got string");
}

TEST(JsonReader, LenientFieldsFallBackToNone) {
  const json j = json::parse(R"({"elevation":"high","name":12,"seen_at":"yesterday",
      "active":"yes","list":{"a":1},"obj":[1],"tags":["a",1,null,"b"],"big":1e300,
      "huge":18446744073709551615,"neg":-2.9})");
  const auto s = Station::fromJson(json::parse(R"({"id":"X","elevation":"high","name":12,
      "seen_at":17,"active":1})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->elevation, std::nullopt);
  EXPECT_EQ(s->name, std::nullopt);
  EXPECT_EQ(s->seenAt, std::nullopt);
  EXPECT_FALSE(s->active);
  EXPECT_EQ(ovLenientInstant(j, "seen_at"), std::nullopt);
  EXPECT_EQ(ovLenientList(j, "list"), nullptr);
  EXPECT_EQ(ovLenientObject(j, "obj"), nullptr);
  EXPECT_EQ(ovLenientStringList(j, "tags"), QStringList({"a", "b"}));
  EXPECT_EQ(ovLenientInt(j, "big"), std::nullopt);
  // 18446744073709551615 is valid JSON but lies above the long long maximum. The result has to be
  // none, not a wrapped -1.
  EXPECT_EQ(ovLenientInt(j, "huge"), std::nullopt);
  EXPECT_EQ(ovLenientInt(j, "neg"), -2);
  EXPECT_EQ(ovLenientDouble(j, "big"), 1e300);
  // A time that is a text but not a time is none even for a strict field.
  EXPECT_EQ(ovStrictInstant(j, "seen_at"), std::nullopt);
  // A number in a time field is a wrong type and throws, unlike the text above, which has the
  // right type but no time in it.
  EXPECT_THROW(ovStrictInstant(j, "neg"), OvFormatError);
  EXPECT_THROW(ovStrictInt(j, "huge"), OvFormatError);
  EXPECT_THROW(ovStrictBool(j, "active"), OvFormatError);
  EXPECT_THROW(ovStrictObject(j, "obj"), OvFormatError);
  // Not an object: no keys at all.
  EXPECT_EQ(ovStrictString(json::array({1}), "id"), std::nullopt);
  EXPECT_EQ(ovStrictString(json(), "id"), std::nullopt);
}

TEST(JsonReader, DamagedTextIsAFormatError) {
  const std::string deep(200000, '[');
  // Brackets inside a string are plain text, so these 2000 must not count as nesting.
  const std::string deepInString = "[\"" + std::string(2000, '[') + "\"]";
  // The length 7 keeps the bytes after the zero byte; without it the text would end there and be
  // the valid "[1]". 1e400 is well-formed too, but is refused because no double can hold it.
  for (const std::string& text :
       {std::string(""), std::string(" "), std::string("{"), std::string("[1,2"),
        std::string("{\"a\":}"), std::string("nul"), std::string("\"open"), std::string("{'a':1}"),
        std::string("{\"a\":1,}"), std::string("{} x"), std::string("1e400"),
        std::string("\"\xff\xfe\""), std::string("[1]\0[2]", 7), std::string("{\"a\":\"\\u12\"}"),
        deep}) {
    EXPECT_THROW(ovParseJson(text), OvFormatError) << text.substr(0, 20);
    EXPECT_TRUE(ovParseJsonOrDiscarded(text).is_discarded()) << text.substr(0, 20);
  }
  EXPECT_EQ(ovParseJsonOrDiscarded(QByteArray("[null]"))[0], nullptr);
  EXPECT_EQ(ovParseJson(deepInString)[0].get<std::string>().size(), 2000u);
  EXPECT_EQ(ovParseJson(QByteArray("{\"a\":[1,2.5]}"))["a"][1], 2.5);
  QString error;
  EXPECT_FALSE(readStations("{\"stations\":[", &error));
  EXPECT_TRUE(error.contains("parse error")) << error.toStdString();
}

TEST(JsonReader, ListsCountsAndTextForms) {
  const json j = json::parse(R"({"box":[-120,20,-60,55],"three":[1,2,3],"typed":[1,"2",3,4],
      "count":2.9,"low":-1e300,"high":1e300,"text":"7","label":"Rain","number":12,
      "list":[1,"a"],"null":null})");
  // The list must have exactly four entries. Three entries, no key or a value that is no list give
  // none; four entries with a text among them throw.
  EXPECT_EQ(ovStrictNumbers<4>(j, "box"), (std::array<double, 4>{-120, 20, -60, 55}));
  EXPECT_EQ(ovStrictNumbers<4>(j, "three"), std::nullopt);
  EXPECT_EQ(ovStrictNumbers<4>(j, "missing"), std::nullopt);
  EXPECT_EQ(ovStrictNumbers<4>(j, "count"), std::nullopt);
  EXPECT_THROW(ovStrictNumbers<4>(j, "typed"), OvFormatError);

  // The fraction is cut toward zero, so -1.5 gives -1 and not -2. A number beyond the integer
  // range throws instead of being clamped.
  EXPECT_EQ(ovStrictWhole(json(-1.5), "x"), -1);
  EXPECT_THROW(ovStrictWhole(json(1e300), "x"), OvFormatError);
  EXPECT_THROW(ovStrictNumber(json("3"), "x"), OvFormatError);

  struct Count {
    const char* key;
    int expected;
  };
  // A count is clamped to the int range, where ovLenientInt gives none for 1e300. The fallback -5
  // stands in only for a text, a null or a missing key.
  for (const Count& c : {Count{"count", 2}, Count{"low", std::numeric_limits<int>::min()},
                         Count{"high", std::numeric_limits<int>::max()}, Count{"text", -5},
                         Count{"null", -5}, Count{"missing", -5}})
    EXPECT_EQ(ovLenientCount(j, c.key, -5), c.expected) << c.key;

  EXPECT_EQ(ovTextForm(j, "label"), "Rain");
  EXPECT_EQ(ovTextForm(j, "number"), "12");
  EXPECT_EQ(ovTextForm(j, "list"), "[1,\"a\"]");
  EXPECT_EQ(ovTextForm(j, "null"), std::nullopt);

  // Pairs come as longitude, latitude and are swapped: [-97.4,35.2] becomes {35.2,-97.4}. [1,2,3]
  // gives {2,1} with its third number ignored, and the other four entries are skipped.
  const auto points = ovLonLatList(json::parse(R"([[-97.4,35.2],[1],["a",2],[1,2,3],7,{}])"));
  EXPECT_EQ(points, (std::vector<LatLng>{{35.2, -97.4}, {2, 1}}));
  EXPECT_TRUE(ovLonLatList(json::object()).empty());
}
