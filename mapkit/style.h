#pragma once
// Style documents (Mapbox GL style, version 8) read into themes: the subset of the style
// language our maps use. Layers of kind background, fill, line and symbol are drawn;
// other kinds are kept (so a theme can be cut by kind) but draw nothing.
//
// Expressions: literal, get, has, !has, !, ==, !=, <, <=, >, >=, all, any, none, in, !in
// (the legacy filter forms and the expression forms), match, case, coalesce, zoom,
// geometry-type, id, to-string, to-number, concat, upcase, downcase, interpolate (linear,
// exponential) and step, and legacy zoom functions ({"stops": ...}).

#include <QColor>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mapkit/vector_tile.h"

namespace mapkit {

// The value of an expression.
struct StyleValue {
  enum class Type { Null, Bool, Number, String, Color, Array };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  QColor color;
  std::vector<StyleValue> array;

  static StyleValue fromBool(bool b);
  static StyleValue fromNumber(double n);
  static StyleValue fromString(std::string s);
  static StyleValue fromColor(QColor c);
  bool isNull() const { return type == Type::Null; }
  bool truthy() const;
  std::string toString() const;
  friend bool operator==(const StyleValue& a, const StyleValue& b);
};

// What an expression is evaluated against.
struct StyleContext {
  double zoom = 0;
  const MvtLayer* layer = nullptr;
  const MvtFeature* feature = nullptr;
};

class StyleExpr {
 public:
  virtual ~StyleExpr() = default;
  virtual StyleValue eval(const StyleContext& ctx) const = 0;
  // Whether the value can differ between features of one layer at one zoom.
  virtual bool featureDependent() const = 0;
};
using StyleExprPtr = std::shared_ptr<const StyleExpr>;

class StyleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a property value or expression (throws StyleError when it is not understood).
StyleExprPtr parseStyleExpr(const nlohmann::json& value);
// Parses a filter, legacy or expression form.
StyleExprPtr parseStyleFilter(const nlohmann::json& filter);
// CSS colour strings: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(), hsl(), hsla(), names.
std::optional<QColor> parseStyleColor(const std::string& text);

enum class StyleLayerKind { Background, Fill, FillExtrusion, Line, Symbol, Raster, Unsupported };

struct StyleLayer {
  std::string id;
  StyleLayerKind kind = StyleLayerKind::Unsupported;
  std::string source;
  std::string sourceLayer;
  double minzoom = 0;
  double maxzoom = 24;
  bool visible = true;
  StyleExprPtr filter;  // null: every feature
  std::map<std::string, StyleExprPtr> paint;
  std::map<std::string, StyleExprPtr> layout;

  const StyleExpr* paintProperty(const std::string& name) const;
  const StyleExpr* layoutProperty(const std::string& name) const;
  bool showsAt(double zoom) const { return visible && zoom >= minzoom && zoom < maxzoom; }
};

// A style document read into layers, bottom to top.
class Theme {
 public:
  Theme() = default;
  Theme(QString id, std::vector<std::shared_ptr<const StyleLayer>> layers);
  const QString& id() const { return _id; }
  const std::vector<std::shared_ptr<const StyleLayer>>& layers() const { return _layers; }
  // A copy with another id, keeping only layers of the given kinds.
  Theme copy(const QString& id, const std::set<StyleLayerKind>& kinds) const;
  Theme copy(const QString& id) const;
  // Layers the reader skipped, with why.
  QStringList warnings;

 private:
  QString _id;
  std::vector<std::shared_ptr<const StyleLayer>> _layers;
};

// Reads a style document. Throws StyleError when it is not a version 8 object; a layer
// whose expressions are not understood is skipped with a warning.
Theme readStyle(const nlohmann::json& document);
// Every layer kind, and every one but symbol (the ground cut of a theme).
std::set<StyleLayerKind> allStyleLayerKinds();

}  // namespace mapkit
