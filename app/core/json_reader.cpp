/*
 * Parses JSON text under a nesting cap and reads typed values out of the result. Both parsers run
 * nestingWithin before nlohmann sees the text; one reports damage by throwing OvFormatError, the
 * other by a discarded value. The keyed readers look their key up through field, which treats
 * missing and null alike, and then check the type. Strict ones hand a mismatch to wrongType, which
 * throws, while lenient ones give none, null, an empty list or a fallback.
 */
#include "core/json_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "core/json_parse.h"

using nlohmann::json;

namespace {
// The 512th open level still passes and the 513th is refused.
constexpr int kMaxDepth = 512;

// nlohmann's parser recurses once per level: refuse deep nesting before it can exhaust
// the stack. A NUL byte (never valid JSON) would end its input early: refuse it too.
bool nestingWithin(std::string_view text, int limit) {
  if (text.find('\0') != std::string_view::npos) return false;
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and brackets after it
        // are not counted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // An unmatched closer can take depth below zero, but the parser stops at that bracket and
      // never reaches nesting behind it.
      --depth;
    }
  }
  return true;
}

// The pointer leads into object itself, so it is good only while object lives and is not changed.
const json* field(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Being noreturn lets callers end on this call without a return after it.
[[noreturn]] void wrongType(std::string_view key, const char* expected, const json& value) {
  throw OvFormatError("\"" + std::string(key) + "\": expected " + expected + ", got " +
                      value.type_name());
}

std::optional<long long> toInt(const json& v) {
  // nlohmann counts unsigned numbers as integers too, so they are excluded here and get their own
  // range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<long long>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<unsigned long long>();
    // A larger value would not fit the signed result, so it is none.
    if (u > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // 9223372036854775808.0 is 2^63, one more than LLONG_MAX, so the upper bound itself is refused
    // while -2^63 still fits. Casting a double outside this range is undefined, so the test must
    // come before the cast. Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<long long>(d);
  }
  return std::nullopt;
}

QString toQString(const json& v) {
  // get_ref throws a nlohmann type error on anything but a string, so callers test is_string
  // first.
  const auto& s = v.get_ref<const std::string&>();
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
}  // namespace

json ovParseJson(std::string_view text) {
  if (!nestingWithin(text, kMaxDepth)) throw OvFormatError("JSON nested too deeply or holding a NUL byte");
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    // Rethrown as OvFormatError, so that damaged text and wrong field types reach the caller as
    // one kind of failure.
    throw OvFormatError(e.what());
  }
}

json ovParseJson(const QByteArray& text) {
  return ovParseJson(std::string_view(text.constData(), std::size_t(text.size())));
}

json ovParseJsonOrDiscarded(std::string_view text) {
  if (!nestingWithin(text, kMaxDepth)) return json(json::value_t::discarded);
  // The false turns nlohmann's exceptions off, and damaged text then comes back as a discarded
  // value.
  return json::parse(text, nullptr, false);
}

json ovParseJsonOrDiscarded(const QByteArray& text) {
  return ovParseJsonOrDiscarded(std::string_view(text.constData(), std::size_t(text.size())));
}

double ovStrictNumber(const json& value, std::string_view what) {
  // Null is a wrong type here and throws, unlike in ovStrictDouble, where a null field is none.
  if (!value.is_number()) wrongType(what, "a number", value);
  return value.get<double>();
}

long long ovStrictWhole(const json& value, std::string_view what) {
  if (auto i = toInt(value)) return *i;
  // toInt also fails for numbers that are too large, so the message tells that case from a value
  // that is no number.
  wrongType(what, value.is_number() ? "a number within 64 bits" : "a number", value);
}

std::optional<long long> ovStrictInt(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v) return std::nullopt;
  if (auto i = toInt(*v)) return i;
  wrongType(key, "an integer", *v);
}

std::optional<double> ovStrictDouble(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) wrongType(key, "a number", *v);
  return v->get<double>();
}

std::optional<QString> ovStrictString(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongType(key, "a string", *v);
  return toQString(*v);
}

std::optional<bool> ovStrictBool(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrongType(key, "a boolean", *v);
  return v->get<bool>();
}

std::optional<OvInstant> ovStrictInstant(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongType(key, "a time text", *v);
  // Only the type is strict: 5 under the key throws above, while the text "soon" gives none here.
  return ovParseIso8601(std::string_view(v->get_ref<const std::string&>()));
}

const json* ovStrictList(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (v && !v->is_array()) wrongType(key, "a list", *v);
  return v;
}

const json* ovStrictObject(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (v && !v->is_object()) wrongType(key, "an object", *v);
  return v;
}

std::optional<long long> ovLenientInt(const json& object, std::string_view key) {
  const json* v = field(object, key);
  // Fractions are truncated, and a number beyond 64 bits is none rather than clamped as in
  // ovLenientCount.
  return v ? toInt(*v) : std::nullopt;
}

std::optional<double> ovLenientDouble(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<QString> ovLenientString(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return toQString(*v);
}

std::optional<bool> ovLenientBool(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<OvInstant> ovLenientInstant(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return ovParseIso8601(std::string_view(v->get_ref<const std::string&>()));
}

const json* ovLenientList(const json& object, std::string_view key) {
  const json* v = field(object, key);
  return v && v->is_array() ? v : nullptr;
}

const json* ovLenientObject(const json& object, std::string_view key) {
  const json* v = field(object, key);
  return v && v->is_object() ? v : nullptr;
}

QStringList ovLenientStringList(const json& object, std::string_view key) {
  QStringList out;
  if (const json* list = ovLenientList(object, key)) {
    for (const auto& entry : *list) {
      // Skipped entries leave no gap, so positions in the result can differ from those in the JSON
      // list.
      if (entry.is_string()) out << toQString(entry);
    }
  }
  return out;
}

int ovLenientCount(const json& object, std::string_view key, int fallback) {
  // Read as a double and not through toInt, so that a huge number is clamped and not lost: 1e20
  // gives 2147483647, where ovLenientInt gives none.
  const auto v = ovLenientDouble(object, key);
  if (!v) return fallback;
  const double whole = std::trunc(*v);
  // Must precede the cast, because clamp does not bring NaN into range.
  if (!std::isfinite(whole)) return fallback;
  return int(std::clamp(whole, double(std::numeric_limits<int>::min()),
                        double(std::numeric_limits<int>::max())));
}

std::optional<QString> ovTextForm(const json& object, std::string_view key) {
  const json* v = field(object, key);
  if (!v) return std::nullopt;
  if (v->is_string()) return toQString(*v);
  // The number 42 becomes "42", and an object or list becomes compact JSON.
  return QString::fromStdString(v->dump());
}

std::vector<LatLng> ovLonLatList(const json& list) {
  std::vector<LatLng> out;
  if (!list.is_array()) return out;
  for (const json& item : list) {
    // The size test guards item[0] and item[1], which must exist on a const array. The pair is
    // swapped on the way: [24.9, 60.2, 5] gives LatLng{60.2, 24.9}, and the third number is
    // ignored.
    if (item.is_array() && item.size() >= 2 && item[0].is_number() && item[1].is_number())
      out.push_back(LatLng{item[1].get<double>(), item[0].get<double>()});
  }
  return out;
}
