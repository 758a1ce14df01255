/*
 * Turns a version 8 style document in JSON into a Theme, a list of layers whose filters and
 * properties are trees of StyleExpr nodes. readStyle walks the layers and hands each value to
 * parseExpr or parseLegacyFilter, which check the shape once and build the nodes. Later, eval runs
 * a tree against a StyleContext with the zoom and the current feature, and passes StyleValues up.
 * Malformed expressions throw while parsing, and readStyle turns that into a warning and drops the
 * layer; evaluation instead falls back to null, false, zero or a default output. Property nodes
 * remember the last layer they saw, so a tree must not be evaluated on several threads at once.
 */
#include "mapkit/style.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace mapkit {

using nlohmann::json;

// ---- values

StyleValue StyleValue::fromBool(bool b) {
  // Sets just the type and its matching field, as the other factories do, so readers have to check
  // the type first. One exception is made in parseExpr, where a colour-like string carries its
  // colour as well.
  StyleValue v;
  v.type = Type::Bool;
  v.boolean = b;
  return v;
}
StyleValue StyleValue::fromNumber(double n) {
  StyleValue v;
  v.type = Type::Number;
  v.number = n;
  return v;
}
StyleValue StyleValue::fromString(std::string s) {
  StyleValue v;
  v.type = Type::String;
  v.string = std::move(s);
  return v;
}
StyleValue StyleValue::fromColor(QColor c) {
  StyleValue v;
  v.type = Type::Color;
  v.color = c;
  return v;
}

// Numbers and strings count as true whatever they hold, so 0 is truthy here. Null and false are
// the sole false values.
bool StyleValue::truthy() const {
  switch (type) {
    case Type::Null:
      return false;
    case Type::Bool:
      return boolean;
    default:
      return true;
  }
}

std::string StyleValue::toString() const {
  switch (type) {
    case Type::Null:
      return {};
    case Type::Bool:
      return boolean ? "true" : "false";
    case Type::Number: {
      // Whole numbers print without a decimal point: 12.0 becomes "12". The limit keeps the cast
      // inside the 64-bit range and also turns infinity away; NaN fails the first comparison and
      // goes to the line below.
      if (number == std::floor(number) && std::abs(number) < 1e15)
        return std::to_string(std::int64_t(number));
      // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as "0.3".
      return QString::number(number, 'g', 15).toStdString();
    }
    case Type::String:
      return string;
    case Type::Color:
      // The alpha comes first in this form: opaque red is "#ffff0000".
      return color.name(QColor::HexArgb).toStdString();
    case Type::Array: {
      std::string s = "[";
      // Elements are joined without quotes, so the strings a and b give [a,b].
      for (size_t i = 0; i < array.size(); ++i) s += (i ? "," : "") + array[i].toString();
      return s + "]";
    }
  }
  return {};
}

// Values of different types are unequal, with no conversion: the number 1 doesn't match the string
// "1". Strings compare by text alone, even when a colour was stored beside it. Equality filters,
// "in" and "match" all depend on this.
bool operator==(const StyleValue& a, const StyleValue& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case StyleValue::Type::Null:
      return true;
    case StyleValue::Type::Bool:
      return a.boolean == b.boolean;
    case StyleValue::Type::Number:
      return a.number == b.number;
    case StyleValue::Type::String:
      return a.string == b.string;
    case StyleValue::Type::Color:
      return a.color == b.color;
    case StyleValue::Type::Array:
      return a.array == b.array;
  }
  return false;
}

namespace {

StyleValue fromMvt(const MvtValue& v) {
  switch (v.kind) {
    case MvtValue::Kind::String:
      return StyleValue::fromString(v.string);
    case MvtValue::Kind::Bool:
      return StyleValue::fromBool(v.number != 0);
    // The remaining kinds are all read from the number field as doubles.
    default:
      return StyleValue::fromNumber(v.number);
  }
}

// Null and objects both become a null value. Colour-like strings stay plain strings here;
// parseExpr is the one that adds the colour.
StyleValue fromJson(const json& j) {
  if (j.is_boolean()) return StyleValue::fromBool(j.get<bool>());
  if (j.is_number()) return StyleValue::fromNumber(j.get<double>());
  if (j.is_string()) return StyleValue::fromString(j.get<std::string>());
  if (j.is_array()) {
    StyleValue v;
    v.type = StyleValue::Type::Array;
    for (const auto& e : j) v.array.push_back(fromJson(e));
    return v;
  }
  return {};
}

// ---- expressions

class Literal final : public StyleExpr {
 public:
  explicit Literal(StyleValue v) : _v(std::move(v)) {}
  StyleValue eval(const StyleContext&) const override { return _v; }
  bool featureDependent() const override { return false; }

 private:
  StyleValue _v;
};

// A feature property ("get"), or the legacy "$type" / "$id".
class Get final : public StyleExpr {
 public:
  explicit Get(std::string key) : _key(std::move(key)) {}
  StyleValue eval(const StyleContext& ctx) const override {
    // Without a layer or a feature a property reads as null instead of failing, so such an
    // expression can also be evaluated outside feature drawing.
    if (!ctx.layer || !ctx.feature) return {};
    if (_key == "$type") return geometryType(ctx);
    if (_key == "$id")
      return ctx.feature->id ? StyleValue::fromNumber(double(*ctx.feature->id)) : StyleValue{};
    // The index comes from the layer's key table, and a null pointer means that the feature lacks
    // the property.
    const MvtValue* v = ctx.layer->propertyAt(*ctx.feature, keyIndex(*ctx.layer));
    return v ? fromMvt(*v) : StyleValue{};
  }
  // Asks whether the property exists, not what it holds: a property with the value false is still
  // present.
  bool has(const StyleContext& ctx) const {
    if (!ctx.layer || !ctx.feature) return false;
    if (_key == "$type") return true;
    if (_key == "$id") return ctx.feature->id.has_value();
    return ctx.layer->propertyAt(*ctx.feature, keyIndex(*ctx.layer)) != nullptr;
  }
  bool featureDependent() const override { return true; }
  static StyleValue geometryType(const StyleContext& ctx) {
    switch (ctx.feature->type) {
      case MvtGeomType::Point:
        return StyleValue::fromString("Point");
      case MvtGeomType::LineString:
        return StyleValue::fromString("LineString");
      case MvtGeomType::Polygon:
        return StyleValue::fromString("Polygon");
      default:
        return StyleValue::fromString("Unknown");
    }
  }

 private:
  // Painting runs on one thread; the last layer's key index is remembered.
  int keyIndex(const MvtLayer& layer) const {
    // Features are usually evaluated layer by layer, so the name is looked up once when the
    // layer's address changes and the index is reused until it changes again.
    if (_cachedLayer != &layer) {
      _cachedLayer = &layer;
      _cachedIndex = layer.keyIndex(_key);
    }
    return _cachedIndex;
  }
  std::string _key;
  mutable const MvtLayer* _cachedLayer = nullptr;
  mutable int _cachedIndex = -1;
};

// Holds a Get by value for its lookup and key cache, and reports presence, not the value.
class Has final : public StyleExpr {
 public:
  Has(std::string key, bool negate) : _get(std::move(key)), _negate(negate) {}
  StyleValue eval(const StyleContext& ctx) const override {
    // Comparing with != flips the result when _negate is set: present and negated gives true !=
    // true, which is false.
    return StyleValue::fromBool(_get.has(ctx) != _negate);
  }
  bool featureDependent() const override { return true; }

 private:
  Get _get;
  bool _negate;
};

// General node for operators without a class of their own. The function receives its arguments
// unevaluated, which lets "case", "match" and "coalesce" evaluate only the branches they reach.
class Call final : public StyleExpr {
 public:
  using Fn = std::function<StyleValue(const std::vector<StyleExprPtr>&, const StyleContext&)>;
  Call(std::vector<StyleExprPtr> args, Fn fn, bool usesFeature = false)
      : _args(std::move(args)), _fn(std::move(fn)), _usesFeature(usesFeature) {}
  StyleValue eval(const StyleContext& ctx) const override { return _fn(_args, ctx); }
  bool featureDependent() const override {
    // For functions that read the feature directly, which their arguments can't reveal.
    if (_usesFeature) return true;
    return std::any_of(_args.begin(), _args.end(),
                       [](const StyleExprPtr& a) { return a && a->featureDependent(); });
  }

 private:
  std::vector<StyleExprPtr> _args;
  Fn _fn;
  bool _usesFeature;
};

// The result changes with the zoom but not from feature to feature, so a false featureDependent()
// doesn't mean that a value is constant.
class Zoom final : public StyleExpr {
 public:
  StyleValue eval(const StyleContext& ctx) const override {
    return StyleValue::fromNumber(ctx.zoom);
  }
  bool featureDependent() const override { return false; }
};

// interpolate and step over any numeric input.
class Curve final : public StyleExpr {
 public:
  enum class Kind { Step, Linear, Exponential };
  // Step needs one output more than stops; the other kinds need as many outputs as stops and at
  // least one. The searches in eval expect the stops in ascending order.
  Curve(Kind kind, double base, StyleExprPtr input, std::vector<double> stops,
        std::vector<StyleExprPtr> outputs)
      : _kind(kind),
        _base(base),
        _input(std::move(input)),
        _stops(std::move(stops)),
        _outputs(std::move(outputs)) {}

  StyleValue eval(const StyleContext& ctx) const override {
    const StyleValue in = _input->eval(ctx);
    // An input that isn't a number, such as a missing property, counts as 0.
    const double x = in.type == StyleValue::Type::Number ? in.number : 0;
    if (_kind == Kind::Step) {
      // outputs[0] below stops[0]; outputs[i] from stops[i-1]
      size_t i = 0;
      while (i < _stops.size() && x >= _stops[i]) ++i;
      // With stops 10 and 14, x = 9 picks output 0, while 10 and 12 both pick output 1: a stop
      // belongs to the range it opens.
      return _outputs[i]->eval(ctx);
    }
    // Outside the stops the end outputs hold, with no extrapolation. These two returns also keep
    // the search below inside the vector, because some later stop is then above x.
    if (x <= _stops.front()) return _outputs.front()->eval(ctx);
    if (x >= _stops.back()) return _outputs.back()->eval(ctx);
    size_t i = 1;
    while (_stops[i] < x) ++i;
    // The search leaves x0 < x <= x1, so the difference below isn't zero.
    const double x0 = _stops[i - 1], x1 = _stops[i];
    double t = (x - x0) / (x1 - x0);
    // Base 2 between stops 10 and 12 gives (2 - 1) / (4 - 1), a third, at x = 11, where the linear
    // form gives a half. Base 1 would divide zero by zero and means linear anyway.
    if (_kind == Kind::Exponential && _base != 1)
      t = (std::pow(_base, x - x0) - 1) / (std::pow(_base, x1 - x0) - 1);
    return mix(_outputs[i - 1]->eval(ctx), _outputs[i]->eval(ctx), t);
  }
  bool featureDependent() const override {
    if (_input->featureDependent()) return true;
    return std::any_of(_outputs.begin(), _outputs.end(),
                       [](const StyleExprPtr& a) { return a->featureDependent(); });
  }

 private:
  // Blends two outputs, t = 0 giving a and t = 1 giving b. Numbers are tried first, then colours,
  // then arrays.
  static StyleValue mix(const StyleValue& a, const StyleValue& b, double t) {
    if (a.type == StyleValue::Type::Number && b.type == StyleValue::Type::Number)
      return StyleValue::fromNumber(a.number + (b.number - a.number) * t);
    // Strings are parsed as colours here, so outputs written as "#fff" blend like colour values.
    // Channels mix independently in straight RGBA.
    const auto ca = toColor(a), cb = toColor(b);
    if (ca && cb) {
      auto m = [t](double p, double q) { return p + (q - p) * t; };
      return StyleValue::fromColor(QColor::fromRgbF(
          float(m(ca->redF(), cb->redF())), float(m(ca->greenF(), cb->greenF())),
          float(m(ca->blueF(), cb->blueF())), float(m(ca->alphaF(), cb->alphaF()))));
    }
    if (a.type == StyleValue::Type::Array && b.type == StyleValue::Type::Array &&
        a.array.size() == b.array.size()) {
      StyleValue out = a;
      // Elements are mixed recursively, so an offset such as [0, 2] moves smoothly towards [4, 2]:
      // halfway it is [2, 2].
      for (size_t i = 0; i < a.array.size(); ++i) out.array[i] = mix(a.array[i], b.array[i], t);
      return out;
    }
    // Values that can't be blended, such as words or arrays of different lengths, switch at the
    // midpoint.
    return t < 0.5 ? a : b;
  }
  static std::optional<QColor> toColor(const StyleValue& v) {
    if (v.type == StyleValue::Type::Color) return v.color;
    if (v.type == StyleValue::Type::String) return parseStyleColor(v.string);
    return std::nullopt;
  }

  Kind _kind;
  double _base;
  StyleExprPtr _input;
  std::vector<double> _stops;
  std::vector<StyleExprPtr> _outputs;
};

// [[noreturn]] lets parseExpr end in a call to it without a return statement.
[[noreturn]] void fail(const std::string& why) { throw StyleError(why); }

// Strings order byte by byte, so "10" comes before "9". Mixed or other types have no order and
// give nullopt.
std::optional<double> compareValues(const StyleValue& a, const StyleValue& b) {
  if (a.type == StyleValue::Type::Number && b.type == StyleValue::Type::Number)
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  if (a.type == StyleValue::Type::String && b.type == StyleValue::Type::String)
    return a.string < b.string ? -1 : (a.string > b.string ? 1 : 0);
  return std::nullopt;
}

StyleExprPtr literal(StyleValue v) { return std::make_shared<Literal>(std::move(v)); }

// Declared ahead because argument parsing and expression parsing call each other.
StyleExprPtr parseExpr(const json& j);

// Starts at 1 by default to step over the operator name in j[0].
std::vector<StyleExprPtr> parseArgs(const json& j, size_t from = 1) {
  std::vector<StyleExprPtr> out;
  for (size_t i = from; i < j.size(); ++i) out.push_back(parseExpr(j[i]));
  return out;
}

StyleExprPtr comparison(const std::string& op, std::vector<StyleExprPtr> args) {
  // Checked while parsing, so the lambda can read a[0] and a[1] without a test of its own.
  if (args.size() != 2) fail(op + " takes two arguments");
  auto test = [op](const StyleValue& a, const StyleValue& b) -> bool {
    // Equality is decided before compareValues, since it is defined for all types and ordering
    // isn't.
    if (op == "==") return a == b;
    if (op == "!=") return !(a == b);
    const auto c = compareValues(a, b);
    // With operands that have no order, all four ordering tests are false, so "<" and ">=" can
    // both fail on the same feature.
    if (!c) return false;
    if (op == "<") return *c < 0;
    if (op == "<=") return *c <= 0;
    if (op == ">") return *c > 0;
    return *c >= 0;
  };
  return std::make_shared<Call>(std::move(args),
                                [test](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
                                  return StyleValue::fromBool(test(a[0]->eval(c), a[1]->eval(c)));
                                });
}

// Evaluates arguments from left to right and stops at the first one that settles the answer.
StyleExprPtr logical(const std::string& op, std::vector<StyleExprPtr> args) {
  const int mode = op == "all" ? 0 : (op == "any" ? 1 : 2);
  return std::make_shared<Call>(std::move(args),
                                [mode](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
                                  for (const auto& e : a) {
                                    const bool t = e->eval(c).truthy();
                                    if (mode == 0 && !t) return StyleValue::fromBool(false);
                                    if (mode == 1 && t) return StyleValue::fromBool(true);
                                    if (mode == 2 && t) return StyleValue::fromBool(false);
                                  }
                                  // Reached when no argument settled it, or when there are none:
                                  // "all" and "none" then hold, "any" doesn't.
                                  return StyleValue::fromBool(mode != 1);
                                });
}

// The list is fixed at parse time and searched in order. A feature without the property yields
// null, which matches nothing unless the list itself holds null, so "!in" then accepts the
// feature.
StyleExprPtr membership(StyleExprPtr needle, std::vector<StyleValue> haystack, bool negate) {
  return std::make_shared<Call>(std::vector<StyleExprPtr>{std::move(needle)},
                                [haystack = std::move(haystack), negate](
                                    const std::vector<StyleExprPtr>& a, const StyleContext& c) {
                                  const StyleValue v = a[0]->eval(c);
                                  const bool found = std::find(haystack.begin(), haystack.end(),
                                                               v) != haystack.end();
                                  return StyleValue::fromBool(found != negate);
                                });
}

// Legacy filters name properties by string: ["==", "kind", "park"].
bool isLegacyFilter(const json& j) {
  if (!j.is_array() || j.empty() || !j[0].is_string()) return false;
  const std::string op = j[0];
  static const std::set<std::string> keyed{"==", "!=", "<", "<=", ">", ">=", "in", "!in"};
  // A string in second place marks the old form. ["==", ["get", "kind"], "park"] has an array
  // there and is an expression.
  if (keyed.count(op)) return j.size() >= 2 && j[1].is_string();
  if (op == "has" || op == "!has") return j.size() == 2 && j[1].is_string();
  if (op == "all" || op == "any" || op == "none")
    return std::all_of(j.begin() + 1, j.end(), [](const json& e) { return isLegacyFilter(e); });
  return false;
}

// Call this only after isLegacyFilter has accepted the filter: j[0] and j[1] are read as strings
// without a check.
StyleExprPtr parseLegacyFilter(const json& j) {
  const std::string op = j[0];
  if (op == "all" || op == "any" || op == "none") {
    std::vector<StyleExprPtr> args;
    for (size_t i = 1; i < j.size(); ++i) args.push_back(parseLegacyFilter(j[i]));
    return logical(op, std::move(args));
  }
  const std::string key = j[1];
  if (op == "has" || op == "!has") return std::make_shared<Has>(key, op == "!has");
  // The key may also be "$type" or "$id", which Get answers from the feature itself.
  auto get = std::make_shared<Get>(key);
  if (op == "in" || op == "!in") {
    std::vector<StyleValue> values;
    for (size_t i = 2; i < j.size(); ++i) values.push_back(fromJson(j[i]));
    return membership(get, std::move(values), op == "!in");
  }
  if (j.size() != 3) fail(op + " filter takes a key and a value");
  // The value goes through fromJson, not parseExpr, so it is taken literally even if it looks like
  // an expression.
  return comparison(op, {get, literal(fromJson(j[2]))});
}

// Both forms have an odd number of elements once each stop has its output. The parity checks
// reject a dangling stop here, before the loops below read pairs.
StyleExprPtr parseCurve(const json& j, bool step) {
  if (step) {
    // ["step", input, out0, stop1, out1, ...]
    if (j.size() < 3 || j.size() % 2 == 0) fail("step needs an input, an output and pairs");
    std::vector<double> stops;
    // The first output applies below the first stop and has no stop of its own, which gives the
    // one extra output that Curve expects for steps.
    std::vector<StyleExprPtr> outs{parseExpr(j[2])};
    // ["step", input, 1, 10, 2] has five elements: one round at i = 3 adds stop 10 and output 2.
    // With three elements there are no stops, and the curve always gives its first output.
    for (size_t i = 3; i + 1 < j.size(); i += 2) {
      if (!j[i].is_number()) fail("step stops must be numbers");
      stops.push_back(j[i].get<double>());
      outs.push_back(parseExpr(j[i + 1]));
    }
    return std::make_shared<Curve>(Curve::Kind::Step, 1, parseExpr(j[1]), std::move(stops),
                                   std::move(outs));
  }
  // ["interpolate", ["linear"] | ["exponential", base], input, stop, out, ...]
  if (j.size() < 5 || j.size() % 2 == 0 || !j[1].is_array() || j[1].empty())
    fail("interpolate needs a type, an input and stop pairs");
  const std::string type = j[1][0];
  Curve::Kind kind = Curve::Kind::Linear;
  double base = 1;
  if (type == "exponential") {
    kind = Curve::Kind::Exponential;
    // A missing or non-numeric base becomes 1, which eval treats as linear.
    base = j[1].size() > 1 && j[1][1].is_number() ? j[1][1].get<double>() : 1;
  } else if (type != "linear") {
    // Other interpolation types are refused instead of being approximated, so readStyle drops the
    // layer with a warning.
    fail("interpolation \"" + type + "\" is not supported");
  }
  std::vector<double> stops;
  std::vector<StyleExprPtr> outs;
  // Stops begin at index 3, after the type and the input. The smallest valid form, five elements,
  // has a single stop.
  for (size_t i = 3; i + 1 < j.size(); i += 2) {
    if (!j[i].is_number()) fail("interpolate stops must be numbers");
    stops.push_back(j[i].get<double>());
    outs.push_back(parseExpr(j[i + 1]));
  }
  return std::make_shared<Curve>(kind, base, parseExpr(j[2]), std::move(stops), std::move(outs));
}

// {"base": b, "stops": [[zoom, value], ...]}: zoom functions of older documents.
StyleExprPtr parseLegacyFunction(const json& j) {
  if (j.contains("property")) fail("property functions are not supported");
  // at() throws the JSON library's own exception if "stops" is missing; readStyle catches that as
  // well.
  const json& stops = j.at("stops");
  if (!stops.is_array() || stops.empty()) fail("a function needs stops");
  std::vector<double> zs;
  std::vector<StyleExprPtr> outs;
  bool numeric = true;
  for (const auto& s : stops) {
    if (!s.is_array() || s.size() != 2 || !s[0].is_number()) fail("bad function stop");
    zs.push_back(s[0].get<double>());
    // Remains true while each output is a number or a colour string, the kinds that can be
    // blended. One other value, an array included, turns the whole function into steps.
    numeric = numeric && (s[1].is_number() || (s[1].is_string() && parseStyleColor(s[1])));
    outs.push_back(parseExpr(s[1]));
  }
  const double base = j.value("base", 1.0);
  // The type "interval" asks for steps even when the outputs are numbers.
  if (!numeric || j.value("type", "") == "interval") {
    // Steps: the first output also below the first stop.
    std::vector<StyleExprPtr> stepOuts{outs.front()};
    // The first output is entered twice to give one more output than stops. Stops 5: a and 10: b
    // become outputs a, a, b: a applies up to 10, also below 5, and b from 10 on.
    stepOuts.insert(stepOuts.end(), outs.begin(), outs.end());
    return std::make_shared<Curve>(Curve::Kind::Step, 1, std::make_shared<Zoom>(), zs,
                                   std::move(stepOuts));
  }
  // Functions of this older form take the zoom as their input.
  return std::make_shared<Curve>(base == 1 ? Curve::Kind::Linear : Curve::Kind::Exponential, base,
                                 std::make_shared<Zoom>(), zs, std::move(outs));
}

// Objects are read as legacy functions, scalars as constants, and arrays that start with a string
// as operators. Nested arguments come back through here, so each level accepts the same forms.
StyleExprPtr parseExpr(const json& j) {
  if (j.is_object()) return parseLegacyFunction(j);
  if (!j.is_array()) {
    StyleValue v = fromJson(j);
    // The type remains String, so comparisons and text output still see the original text;
    // consumers that want a colour find it in the colour field.
    if (v.type == StyleValue::Type::String)
      if (auto c = parseStyleColor(v.string)) {
        // Keep the text too: a colour-like string may be a text field.
        v.color = *c;
      }
    return literal(std::move(v));
  }
  // An array like [2, 4] is a value. One that starts with a string is taken for an operator, which
  // is why parseProperty handles list properties first.
  if (j.empty() || !j[0].is_string()) return literal(fromJson(j));  // a plain array
  const std::string op = j[0];
  // Shields its argument from being read as an operator, so an array of strings can be passed as
  // data.
  if (op == "literal") {
    if (j.size() != 2) fail("literal takes one value");
    return literal(fromJson(j[1]));
  }
  if (op == "get") {
    if (j.size() != 2 || !j[1].is_string()) fail("get takes a property name");
    return std::make_shared<Get>(j[1].get<std::string>());
  }
  if (op == "has" || op == "!has") {
    if (j.size() != 2 || !j[1].is_string()) fail(op + " takes a property name");
    return std::make_shared<Has>(j[1].get<std::string>(), op == "!has");
  }
  if (op == "zoom") return std::make_shared<Zoom>();
  // Shares Get's special key, so the new and the old spelling return the same names.
  if (op == "geometry-type") return std::make_shared<Get>("$type");
  if (op == "id") return std::make_shared<Get>("$id");
  if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=") {
    // Tested first because both forms share these names. As a result a plain string on the left is
    // read as a property name, not as text.
    if (isLegacyFilter(j)) return parseLegacyFilter(j);
    return comparison(op, parseArgs(j));
  }
  if (op == "all" || op == "any" || op == "none") {
    if (isLegacyFilter(j)) return parseLegacyFilter(j);
    return logical(op, parseArgs(j));
  }
  if (op == "!") {
    if (j.size() != 2) fail("! takes one argument");
    return std::make_shared<Call>(parseArgs(j),
                                  [](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
                                    return StyleValue::fromBool(!a[0]->eval(c).truthy());
                                  });
  }
  // The old form lists its values inline after the key; the newer one takes exactly a needle and a
  // haystack, both evaluated for each call.
  if (op == "in" || op == "!in") {
    if (isLegacyFilter(j)) return parseLegacyFilter(j);
    // ["in", needle, haystack]: a literal array, or a string to search in.
    if (j.size() != 3) fail("in takes a needle and a haystack");
    auto args = parseArgs(j);
    const bool negate = op == "!in";
    return std::make_shared<Call>(
        std::move(args), [negate](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
          // An array is searched for an equal element, a string for a substring: "ark" is found in
          // "park". Other pairings count as not found, which makes "!in" true.
          const StyleValue needle = a[0]->eval(c), hay = a[1]->eval(c);
          bool found = false;
          if (hay.type == StyleValue::Type::Array)
            found = std::find(hay.array.begin(), hay.array.end(), needle) != hay.array.end();
          else if (hay.type == StyleValue::Type::String && needle.type == StyleValue::Type::String)
            found = hay.string.find(needle.string) != std::string::npos;
          return StyleValue::fromBool(found != negate);
        });
  }
  if (op == "match") {
    // ["match", input, label(s), output, ..., fallback]
    if (j.size() < 5 || j.size() % 2 == 0) fail("match needs labels, outputs and a fallback");
    // labels[i] belongs to args[i + 1], since args[0] is the input; the last argument is the
    // fallback. ["match", x, ["a", "b"], 1, 2] gives labels {{a, b}} and args {x, 1, 2}.
    std::vector<std::vector<StyleValue>> labels;
    std::vector<StyleExprPtr> args{parseExpr(j[1])};
    for (size_t i = 2; i + 1 < j.size(); i += 2) {
      std::vector<StyleValue> l;
      if (j[i].is_array())
        for (const auto& e : j[i]) l.push_back(fromJson(e));
      else
        l.push_back(fromJson(j[i]));
      labels.push_back(std::move(l));
      args.push_back(parseExpr(j[i + 1]));
    }
    args.push_back(parseExpr(j.back()));
    return std::make_shared<Call>(
        std::move(args),
        [labels = std::move(labels)](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
          // The input is evaluated once, and the first label set that holds it wins. Only the
          // chosen output is evaluated.
          const StyleValue v = a[0]->eval(c);
          for (size_t i = 0; i < labels.size(); ++i)
            if (std::find(labels[i].begin(), labels[i].end(), v) != labels[i].end())
              return a[i + 1]->eval(c);
          return a.back()->eval(c);
        });
  }
  if (op == "case") {
    // The operator, the pairs and one fallback make an even count, with four elements as the
    // minimum.
    if (j.size() < 4 || j.size() % 2 != 0) fail("case needs condition pairs and a fallback");
    return std::make_shared<Call>(parseArgs(j),
                                  [](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
                                    // i + 1 < size stops before the fallback: with three arguments
                                    // the loop runs once, for the pair at 0 and 1.
                                    for (size_t i = 0; i + 1 < a.size(); i += 2)
                                      if (a[i]->eval(c).truthy()) return a[i + 1]->eval(c);
                                    return a.back()->eval(c);
                                  });
  }
  if (op == "coalesce") {
    return std::make_shared<Call>(parseArgs(j),
                                  [](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
                                    // Returns the first value that isn't null and leaves the rest
                                    // unevaluated. False and 0 are values and end the search; null
                                    // comes back if nothing else does.
                                    for (const auto& e : a)
                                      if (auto v = e->eval(c); !v.isNull()) return v;
                                    return StyleValue{};
                                  });
  }
  if (op == "interpolate") return parseCurve(j, false);
  if (op == "step") return parseCurve(j, true);
  if (op == "to-string" || op == "upcase" || op == "downcase") {
    if (j.size() != 2) fail(op + " takes one argument");
    const int mode = op == "to-string" ? 0 : (op == "upcase" ? 1 : 2);
    return std::make_shared<Call>(
        parseArgs(j), [mode](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
          // Null turns into an empty string. Going through QString makes the case change work on
          // Unicode letters, not just on ASCII.
          QString s = QString::fromStdString(a[0]->eval(c).toString());
          if (mode == 1) s = s.toUpper();
          if (mode == 2) s = s.toLower();
          return StyleValue::fromString(s.toStdString());
        });
  }
  if (op == "to-number") {
    return std::make_shared<Call>(
        parseArgs(j), [](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
          // Arguments are tried in order until one converts: true gives 1, "12.5" gives 12.5, and
          // null or plain words pass on to the next. If none converts the result is 0.
          for (const auto& e : a) {
            const StyleValue v = e->eval(c);
            if (v.type == StyleValue::Type::Number) return v;
            if (v.type == StyleValue::Type::Bool) return StyleValue::fromNumber(v.boolean);
            bool ok = false;
            const double d = QString::fromStdString(v.string).toDouble(&ok);
            if (v.type == StyleValue::Type::String && ok) return StyleValue::fromNumber(d);
          }
          return StyleValue::fromNumber(0);
        });
  }
  if (op == "concat") {
    return std::make_shared<Call>(parseArgs(j),
                                  [](const std::vector<StyleExprPtr>& a, const StyleContext& c) {
                                    std::string s;
                                    // Null arguments add nothing, so a missing property leaves no
                                    // trace in the text.
                                    for (const auto& e : a) s += e->eval(c).toString();
                                    return StyleValue::fromString(std::move(s));
                                  });
  }
  // An unknown operator fails at load time, so a layer isn't drawn with a half-understood
  // expression.
  fail("expression \"" + op + "\" is not supported");
}

int hexValue(QChar c) {
  // Gives 0 to 15, or -1 for a character that isn't a hex digit; parseStyleColor relies on the -1
  // to reject text.
  const int v = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
  return v;
}

// Properties whose plain value is a list (a font stack, a dash pattern, an offset).
bool isListProperty(const std::string& name) {
  // A font stack is an array of strings, so without this list parseExpr would take the first font
  // name for an operator and fail.
  static const std::set<std::string> lists{
      "text-font",      "line-dasharray", "text-offset",         "text-translate",
      "fill-translate", "line-translate", "text-variable-anchor"};
  return lists.count(name) > 0;
}

bool isOperator(const json& j) {
  // Has to match the operators that parseExpr handles. An operator missing here would make a list
  // property that uses it come out as a plain array.
  static const std::set<std::string> ops{
      "literal",   "get",    "has",      "!has",      "zoom",        "geometry-type",
      "id",        "==",     "!=",       "<",         "<=",          ">",
      ">=",        "all",    "any",      "none",      "!",           "in",
      "!in",       "match",  "case",     "coalesce",  "interpolate", "step",
      "to-string", "upcase", "downcase", "to-number", "concat"};
  return j.is_array() && !j.empty() && j[0].is_string() && ops.count(j[0].get<std::string>());
}

// List properties accept both a bare list and an expression, and the first element decides which
// it is.
StyleExprPtr parseProperty(const std::string& name, const json& value) {
  if (isListProperty(name) && value.is_array() && !isOperator(value))
    return literal(fromJson(value));
  return parseExpr(value);
}

}  // namespace

StyleExprPtr parseStyleExpr(const json& value) { return parseExpr(value); }

StyleExprPtr parseStyleFilter(const json& filter) {
  if (isLegacyFilter(filter)) return parseLegacyFilter(filter);
  return parseExpr(filter);
}

// Accepts hex, rgb(), rgba(), hsl(), hsla() and colour names, ignoring case and outer spaces.
// Anything else gives nullopt without an error, because callers also use it to test whether a
// string is a colour at all.
std::optional<QColor> parseStyleColor(const std::string& text) {
  const QString s = QString::fromStdString(text).trimmed().toLower();
  if (s.isEmpty()) return std::nullopt;
  if (s.startsWith('#')) {
    const QString h = s.mid(1);
    // Checks all digits first, so the helpers below can't meet a -1.
    for (QChar c : h)
      if (hexValue(c) < 0) return std::nullopt;
    auto two = [&](int i) { return hexValue(h[i]) * 16 + hexValue(h[i + 1]); };
    // Multiplying by 17 doubles the digit: 8 becomes 136, the same as 88 in hex, and f becomes
    // 255.
    auto one = [&](int i) { return hexValue(h[i]) * 17; };
    if (h.size() == 3) return QColor(one(0), one(1), one(2));
    // The alpha comes last in the four-digit and eight-digit forms.
    if (h.size() == 4) return QColor(one(0), one(1), one(2), one(3));
    if (h.size() == 6) return QColor(two(0), two(2), two(4));
    if (h.size() == 8) return QColor(two(0), two(2), two(4), two(6));
    return std::nullopt;
  }
  static const QRegularExpression fn(QStringLiteral(R"(^(rgba?|hsla?)\(\s*([^)]*)\)$)"));
  if (const auto m = fn.match(s); m.hasMatch()) {
    // Spaces, commas and slashes all separate, so "rgb(1 2 3 / 50%)" gives the same four parts as
    // the comma form.
    QStringList parts =
        m.captured(2).split(QRegularExpression(QStringLiteral(R"([\s,/]+)")), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
    std::vector<double> v;
    for (QString p : parts) {
      const bool pct = p.endsWith('%');
      if (pct) p.chop(1);
      bool ok = false;
      double d = p.toDouble(&ok);
      if (!ok) return std::nullopt;
      // v.size() is the index of the part being read. In rgb() the first three percentages scale
      // to 255, so 50% is 127.5; for the alpha and in hsl() 50% is 0.5.
      v.push_back(pct ? d / 100.0 * (v.size() < 3 && m.captured(1).startsWith("rgb") ? 255 : 1)
                      : d);
    }
    // The alpha follows the number of parts, not the function name, so "rgb" with four parts has
    // one and "rgba" with three is opaque.
    const double a = v.size() == 4 ? std::clamp(v[3], 0.0, 1.0) : 1.0;
    if (m.captured(1).startsWith("rgb"))
      return QColor::fromRgbF(float(std::clamp(v[0], 0.0, 255.0) / 255),
                              float(std::clamp(v[1], 0.0, 255.0) / 255),
                              float(std::clamp(v[2], 0.0, 255.0) / 255), float(a));
    // fmod keeps the sign, so the hue is shifted by a full turn and reduced again: -30 becomes 330
    // and 390 becomes 30. Dividing by 360 gives the 0 to 1 range that fromHslF takes.
    const double hue = std::fmod(std::fmod(v[0], 360) + 360, 360) / 360;
    return QColor::fromHslF(float(hue), float(std::clamp(v[1], 0.0, 1.0)),
                            float(std::clamp(v[2], 0.0, 1.0)), float(a));
  }
  if (s == "transparent") return QColor(0, 0, 0, 0);
  // Reading front() relies on the empty-string return at the top. A plain word such as "red"
  // counts as a colour here, even if it was meant as text.
  if (QColor::isValidColorName(s) && s.front().isLetter()) return QColor::fromString(s);
  return std::nullopt;
}

// ---- themes

const StyleExpr* StyleLayer::paintProperty(const std::string& name) const {
  // A null pointer means that the style doesn't set the property, which leaves the default to the
  // caller. The pointer stays owned by the layer.
  const auto it = paint.find(name);
  return it == paint.end() ? nullptr : it->second.get();
}

const StyleExpr* StyleLayer::layoutProperty(const std::string& name) const {
  const auto it = layout.find(name);
  return it == layout.end() ? nullptr : it->second.get();
}

Theme::Theme(QString id, std::vector<std::shared_ptr<const StyleLayer>> layers)
    : _id(std::move(id)), _layers(std::move(layers)) {}

// Keeps the layers of the given kinds in their order. The layers are shared with this theme, not
// duplicated, which works because they are const.
Theme Theme::copy(const QString& id, const std::set<StyleLayerKind>& kinds) const {
  std::vector<std::shared_ptr<const StyleLayer>> kept;
  for (const auto& l : _layers)
    if (kinds.count(l->kind)) kept.push_back(l);
  return Theme(id, std::move(kept));
}

Theme Theme::copy(const QString& id) const { return Theme(id, _layers); }

std::set<StyleLayerKind> allStyleLayerKinds() {
  // Unsupported is included, so a copy made with this set also keeps layers whose type wasn't
  // recognised.
  return {StyleLayerKind::Background, StyleLayerKind::Fill,   StyleLayerKind::FillExtrusion,
          StyleLayerKind::Line,       StyleLayerKind::Symbol, StyleLayerKind::Raster,
          StyleLayerKind::Unsupported};
}

// Faults of the document as a whole throw StyleError, while a fault inside one layer costs just
// that layer and leaves a warning in the theme.
Theme readStyle(const json& doc) {
  if (!doc.is_object()) throw StyleError("a style document must be a JSON object");
  // contains() has to come first, since operator[] on a const object requires the key to exist.
  // The version must be the number 8; the string "8" is refused.
  if (!doc.contains("version") || doc["version"] != 8)
    throw StyleError("a style document must be version 8");
  // A document without "layers" gives an empty theme, not an error.
  const json layers = doc.contains("layers") ? doc["layers"] : json::array();
  if (!layers.is_array()) throw StyleError("\"layers\" must be a list");
  std::vector<std::shared_ptr<const StyleLayer>> out;
  QStringList warnings;
  static const std::map<std::string, StyleLayerKind> kinds{
      {"background", StyleLayerKind::Background},
      {"fill", StyleLayerKind::Fill},
      {"fill-extrusion", StyleLayerKind::FillExtrusion},
      {"line", StyleLayerKind::Line},
      {"symbol", StyleLayerKind::Symbol},
      {"raster", StyleLayerKind::Raster}};
  for (const auto& jl : layers) {
    if (!jl.is_object()) {
      warnings << QStringLiteral("a layer is not an object");
      continue;
    }
    auto layer = std::make_shared<StyleLayer>();
    try {
      // Read first so that a warning about a later field can name the layer. value() throws if a
      // field is present with the wrong type, which also ends in the catch below.
      layer->id = jl.value("id", "");
      const auto kind = kinds.find(jl.value("type", ""));
      // A layer of unknown type is kept and marked, and its filter and properties are parsed like
      // the others, so an error in them still drops it.
      layer->kind = kind == kinds.end() ? StyleLayerKind::Unsupported : kind->second;
      layer->source = jl.value("source", "");
      layer->sourceLayer = jl.value("source-layer", "");
      layer->minzoom = jl.value("minzoom", 0.0);
      layer->maxzoom = jl.value("maxzoom", 24.0);
      if (jl.contains("filter")) layer->filter = parseStyleFilter(jl["filter"]);
      // Named copies, because items() refers to the object it walks and a temporary would be gone
      // during the loop.
      const json paint = jl.value("paint", json::object());
      const json layout = jl.value("layout", json::object());
      if (!paint.is_object() || !layout.is_object())
        throw StyleError("paint and layout are objects");
      for (const auto& [name, value] : paint.items())
        layer->paint[name] = parseProperty(name, value);
      for (const auto& [name, value] : layout.items()) {
        // Settled at load time instead of being stored as an expression: any value other than
        // "none" leaves the layer visible.
        if (name == "visibility")
          layer->visible = value != "none";
        else
          layer->layout[name] = parseProperty(name, value);
      }
    } catch (const std::exception& e) {
      // Catches both StyleError and the JSON library's exceptions. The partly filled layer is
      // dropped, since push_back is reached only on success.
      warnings << QStringLiteral("layer \"%1\" skipped: %2")
                      .arg(QString::fromStdString(layer->id), QString::fromUtf8(e.what()));
      continue;
    }
    out.push_back(std::move(layer));
  }
  const std::string id =
      doc.contains("id") && doc["id"].is_string() ? doc["id"].get<std::string>() : "";
  Theme theme(QString::fromStdString(id), std::move(out));
  theme.warnings = warnings;
  return theme;
}

}  // namespace mapkit
