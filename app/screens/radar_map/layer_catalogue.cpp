/*
 * Builds the table of overlay layers and answers the questions the map's controls ask of it.
 * Entries are made once and hold no switch state: their functions ask the console each time, so a
 * result is only as current as the console passed in. A key string ties an entry to its settings
 * pane and its group, so the three lists in this code must spell it alike. Two filters cut the
 * groups down, one to keys that exist and one to those the console offers now. The rest words the
 * radar's value line and paints swatches.
 */
#include "screens/radar_map/layer_catalogue.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <map>

#include "screens/radar_map/widgets/alert_type_menu.h"
#include "screens/radar_map/widgets/layer_panes.h"
#include "screens/radar_map/widgets/radar_pane.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/text_styles.h"

namespace {

// Takes each value as 0xAARRGGBB. fromRgba keeps the alpha byte, which the plain QColor(QRgb)
// constructor would ignore.
std::vector<QColor> colors(std::initializer_list<QRgb> argb) {
  std::vector<QColor> out;
  for (QRgb c : argb) out.push_back(QColor::fromRgba(c));
  return out;
}

// These three rules feed the entries' shownInRule, so the console can withhold a layer from the
// groups. Being offered is separate from being on, which the entries test through windOn, gustOn
// and pressureOn.
bool windShown(const RadarConsole& c) { return c.layerShown(QStringLiteral("wind")); }
bool gustShown(const RadarConsole& c) { return c.layerShown(QStringLiteral("gust")); }
bool pressureShown(const RadarConsole& c) { return c.layerShown(QStringLiteral("pressure")); }

// Works in two passes: the add calls fix the order and the switches, then the pane table is
// matched to the entries by key. A new layer needs its key in groups() as well, or it is in
// mapLayers() but in none of the groups.
std::vector<MapLayer> build() {
  using C = RadarConsole;
  const auto S = [](const char* s) { return QString::fromUtf8(s); };
  std::vector<MapLayer> all;
  // The last two arguments may be left out: no caution, and an empty rule, which shownIn reads as
  // always offered.
  const auto add = [&](const char* key, const char* title, const char* shortLabel, BarGlyph glyph,
                       QRgb color, std::initializer_list<QRgb> swatches,
                       std::function<bool(const C&)> on, std::function<void(C&)> toggle,
                       std::optional<QString> caution = {},
                       std::function<bool(const C&)> shown = {}) {
    // The values are matched to MapLayer's fields by position, so a field added or moved there
    // must be moved here too. The bare {} is settingsPane, left empty until the loop at the end of
    // build().
    all.push_back(MapLayer{S(key),
                           S(title),
                           S(shortLabel),
                           glyph,
                           QColor::fromRgba(color),
                           colors(swatches),
                           std::move(on),
                           std::move(toggle),
                           std::move(caution),
                           {},
                           std::move(shown)});
  };
  add(
      "polygons", "NWS polygons", "Alerts", BarGlyph::alerts, 0xFFE79C3C, {0xFFE79C3C},
      [](const C& c) { return c.bordersOn(); }, [](C& c) { c.toggleBorders(); });
  add(
      "places", "Your places", "My places", BarGlyph::home, 0xFFC58AF9, {0xFFC58AF9},
      [](const C& c) { return c.placesOn(); }, [](C& c) { c.togglePlaces(); });
  // Several swatches make a gradient in swatchDecoration and a single one a flat fill, so their
  // order here is the order of the colours from left to right.
  add(
      "storms", "Storm cells", "Cells", BarGlyph::cell, 0xFFE0542F,
      {0xFF5C6A72, 0xFF3F9E7C, 0xFFDD7B2F, 0xFFA5309B},
      [](const C& c) { return c.storms()->enabled(); }, [](C& c) { c.toggleStorms(); },
      S("Storm cells: a nowcast, not a warning"));
  add(
      "lightning", "GLM lightning", "Lightning", BarGlyph::bolt, 0xFF68C9D3, {0xFF68C9D3},
      [](const C& c) { return c.lightningOn(); }, [](C& c) { c.toggleLightning(); });
  add(
      "stations", "Weather stations", "Stations", BarGlyph::gauge, 0xFF4A90D9, {0xFF4A90D9},
      [](const C& c) { return c.stations()->enabled(); }, [](C& c) { c.toggleStations(); });
  add(
      "lsr", "NWS storm reports", "Reports", BarGlyph::diamond, 0xFF4A8FD0,
      {0xFF6F8FA8, 0xFF4A8FD0, 0xFF3FA65F, 0xFFE03131}, [](const C& c) { return c.lsrOn(); },
      [](C& c) { c.toggleLsr(); }, S("NWS storm reports: official, already happened"));
  add(
      "spotters", "Spotter reports", "Spotter Reports", BarGlyph::pin, 0xFFF0AA28,
      {0xFF969696, 0xFFF0AA28, 0xFFE13232}, [](const C& c) { return c.spotterReportsOn(); },
      [](C& c) { c.toggleSpotterReports(); }, S("Spotter reports: unofficial, not a warning"));
  add(
      "spotterPositions", "Spotters in the field", "In field", BarGlyph::cast, 0xFF3FB68B,
      {0xFF3FB68B}, [](const C& c) { return c.spotterPositionsOn(); },
      [](C& c) { c.toggleSpotterPositions(); });
  add(
      "radarSites", "Radar sites", "Radar sites", BarGlyph::sites, 0xFF3FA66A,
      {0xFF3FA66A, 0xFFE79C3C, 0xFFF04A46}, [](const C& c) { return c.radarSitesOn(); },
      [](C& c) { c.toggleRadarSites(); }, S("Radar sites: tap one to draw it"));
  add(
      "rainfall", "Rainfall map", "Rainfall", BarGlyph::rain, 0xFF4A8FD0,
      {0xFF7AC4B6, 0xFF4EA5C4, 0xFF4A55B0, 0xFFB53E86, 0xFFD63D49},
      [](const C& c) { return c.obsFields()->isOn(QStringLiteral("rainfall")); },
      [](C& c) { c.toggleRainfall(); });
  // The nullopt only holds the caution's place, so that windShown lands on the rule after it.
  add(
      "wind", "Wind", "Wind", BarGlyph::wind, 0xFFB4CDE0,
      {0xFF8A9CB0, 0xFFD6E2EC, 0xFFFCFCFC, 0xFFFFE896, 0xFFF45C5C},
      [](const C& c) { return c.windOn(); }, [](C& c) { c.toggleWind(); }, std::nullopt, windShown);
  add(
      "gust", "Peak gusts", "Gusts", BarGlyph::gust, 0xFFDECE5C,
      {0xFFB0D6E2, 0xFF70BEA8, 0xFFDECE5C, 0xFFF09634, 0xFFDE4034, 0xFFB82C88},
      [](const C& c) { return c.gustOn(); }, [](C& c) { c.toggleGust(); }, std::nullopt, gustShown);
  add(
      "pressure", "Pressure", "Pressure", BarGlyph::baro, 0xFF3A80C4,
      {0xFF5E4FB2, 0xFF3A80C4, 0xFF7ABCD6, 0xFFE4E4DA, 0xFFF4CC80, 0xFFEA9444, 0xFFD05038},
      [](const C& c) { return c.pressureOn(); }, [](C& c) { c.togglePressure(); }, std::nullopt,
      pressureShown);
  add(
      "outlook", "SPC outlook", "Outlook", BarGlyph::calendar, 0xFFE6C04D,
      {0xFFC1E9C1, 0xFF66A366, 0xFFFFE066, 0xFFE6C29A, 0xFFE67D7D, 0xFFFF00FF},
      [](const C& c) { return c.outlookOn(); }, [](C& c) { c.toggleOutlook(); },
      S("SPC outlook: a forecast, not a warning"));
  add(
      "temperature", "Temperature map", "Temp", BarGlyph::thermo, 0xFFF07C1E,
      {0xFF4A90D9, 0xFF3FA66A, 0xFFD8C94A, 0xFFF07C1E},
      [](const C& c) { return c.temperatureOn(); }, [](C& c) { c.toggleTemperature(); });
  add(
      "buoys", "Buoys & sea state", "Marine", BarGlyph::waves, 0xFF299EA0, {0xFF299EA0},
      [](const C& c) { return c.buoys()->enabled(); }, [](C& c) { c.toggleBuoys(); });
  // Layers without a row here, such as lightning or buoys, keep an empty settingsPane, which means
  // there is nothing to configure. The lambdas ignore the context widget and create their pane
  // without a parent.
  const std::map<QString, MapLayer::Pane> panes{
      {S("polygons"), [](QWidget*, C* c) -> QWidget* { return new AlertTypeMenu(c); }},
      {S("outlook"), [](QWidget*, C* c) -> QWidget* { return new OutlookMenu(c); }},
      {S("storms"),
       [](QWidget*, C* c) -> QWidget* {
         // The callback is kept by the controls and may run after the console is gone. The
         // QPointer turns null when the console is destroyed, so a late call does nothing, where a
         // raw pointer would dangle.
         const QPointer<C> console(c);
         return new StormControls(c ? c->storms() : nullptr, [console](int minutes) {
           if (console) console->setStormLead(minutes);
         });
       }},
      {S("temperature"), temperaturePane},
      {S("pressure"), pressurePane},
      {S("gust"), gustPane},
      {S("wind"), windPane},
      {S("rainfall"), rainfallPane},
      {S("radarSites"), radarSitesPane},
      {S("spotterPositions"), spotterPositionsPane},
      {S("places"), placesPane},
  };
  // The loop takes each entry by reference, since a copy would lose the pane. A pane whose key
  // matches no entry is dropped without notice.
  for (MapLayer& layer : all)
    if (const auto it = panes.find(layer.key); it != panes.end()) layer.settingsPane = it->second;
  return all;
}

// Unlike mapLayers(), this list also names "radar", which has no MapLayer. Code that looks these
// keys up must handle that one itself, as both filters do.
const std::vector<LayerGroup>& groups() {
  const auto S = [](const char* s) { return QString::fromUtf8(s); };
  static const std::vector<LayerGroup> all{
      {S("Hazards"), {S("polygons"), S("outlook"), S("storms")}},
      {S("Sky"), {S("radar"), S("radarSites"), S("lightning")}},
      {S("Observations"),
       {S("stations"), S("buoys"), S("temperature"), S("rainfall"), S("wind"), S("gust"),
        S("pressure")}},
      {S("Reports"), {S("lsr"), S("spotters"), S("spotterPositions")}},
      {S("Account"), {S("places")}},
  };
  return all;
}

// Keeps the order of groups and keys, and drops a group that ends up empty so that no bare title
// is left. If wind, gust and pressure are refused, Observations keeps its other four keys; if
// places is refused, Account goes altogether.
std::vector<LayerGroup> filtered(const std::function<bool(const QString&)>& keep) {
  std::vector<LayerGroup> out;
  for (const LayerGroup& g : groups()) {
    LayerGroup kept{g.title, {}};
    for (const QString& key : g.keys)
      if (keep(key)) kept.keys.push_back(key);
    if (!kept.keys.empty()) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace

// The list is built on the first call and not changed afterwards, so references and pointers into
// it stay valid while the program runs.
const std::vector<MapLayer>& mapLayers() {
  static const std::vector<MapLayer> all = build();
  return all;
}

// The pointer leads into the shared list: callers must not delete it, and must check for null on
// an unknown key.
const MapLayer* mapLayer(const QString& key) {
  for (const MapLayer& layer : mapLayers())
    if (layer.key == key) return &layer;
  return nullptr;
}

bool _known(const QString& key) { return key == QLatin1String("radar") || mapLayer(key); }

std::vector<LayerGroup> shownGroups() { return filtered(_known); }

// Unlike shownGroups(), the result depends on the console's state at the time of the call, so it
// has to be asked for again when that state changes.
std::vector<LayerGroup> shownGroupsFor(const RadarConsole& console) {
  return filtered([&console](const QString& key) {
    if (key == QLatin1String("radar")) return true;
    const MapLayer* layer = mapLayer(key);
    return layer && layer->shownIn(console);
  });
}

// The order of the tests matters: off wins over everything, then a Level II product over the plain
// one. Sites AAA and BBB with a Level II product labelled "Velocity" give "AAA+BBB Level II
// velocity". A plain product that isn't of site shape shows its label alone, whatever sites are
// drawn.
QString radarSourceLabel(const RadarConsole& console) {
  if (!console.radarOn()) return QStringLiteral("Off");
  QStringList ids;
  for (const RadarSite& s : console.drawnSites()) ids << s.id;
  const QString sites = ids.isEmpty() ? QStringLiteral("Nearest") : ids.join(QLatin1Char('+'));
  if (console.level2Product())
    return sites + QStringLiteral(" Level II ") + console.level2Product()->label.toLower();
  if (console.product().shape == RadarShape::site)
    return sites + QLatin1Char(' ') + console.product().label.toLower();
  return console.product().label;
}

QWidget* radarPane(RadarConsole* console) { return new RadarPane(console); }

// The label is returned without a parent, so the caller has to place it in a widget that will own
// it.
QWidget* nothingToConfigure() {
  auto* label = new QLabel(kNothingToConfigure);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  OvText::note().withSize(14).applyTo(label);
  return label;
}

// Off is tested first, so a switched-off layer is grey whatever its colours. A missing list and an
// empty one differ: the first gives a neutral fill, the second gives neither fill nor gradient,
// and paint then draws nothing.
SwatchDecoration swatchDecoration(const std::optional<std::vector<QColor>>& swatches, bool on) {
  if (!on) return {OvColors::neutral700(), {}};
  if (!swatches) return {OvColors::neutral600(), {}};
  if (swatches->size() == 1) return {swatches->front(), {}};
  if (swatches->empty()) return {};
  return {std::nullopt, *swatches};
}

// A fill wins over a gradient. The gradient needs two colours because the stops divide by the
// count less one: four colours stand at 0, 1/3, 2/3 and 1.
void SwatchDecoration::paint(QPainter& p, const QRectF& box) const {
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  if (fill) {
    p.fillPath(path, *fill);
  } else if (gradient.size() >= 2) {
    QLinearGradient g(box.topLeft(), box.topRight());
    for (std::size_t i = 0; i < gradient.size(); ++i)
      g.setColorAt(double(i) / double(gradient.size() - 1), gradient[i]);
    p.fillPath(path, g);
  }
}
