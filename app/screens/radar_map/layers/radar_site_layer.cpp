#include "screens/radar_map/layers/radar_site_layer.h"

#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <cmath>

#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/text_styles.h"

QColor siteFeedInk(SiteFeedState state) {
  const bool dark = OvColors::current().isDark();
  switch (state) {
    case SiteFeedState::feeding:
      return QColor::fromRgba(dark ? 0xFF3FA66A : 0xFF007B43);
    case SiteFeedState::lagging:
      return QColor::fromRgba(dark ? 0xFFD9A441 : 0xFF8C6200);
    case SiteFeedState::silent:
      return QColor::fromRgba(dark ? 0xFFD1534A : 0xFFCB4E45);
    case SiteFeedState::unknown:
    case SiteFeedState::none:
      break;
  }
  return OvColors::neutral600();
}

int radarSiteTier(double zoom) { return zoom < 6 ? 0 : zoom < 8 ? 1 : 2; }

bool isTerminalRadar(const RadarSite& site) { return site.network == QLatin1String("TWDR"); }

double RadarSiteMark::size() const {
  static constexpr double kRadar[] = {9, 12, 15};
  static constexpr double kTerminal[] = {0, 9, 11};
  const int t = std::clamp(tier, 0, 2);
  return isTerminalRadar(site) ? kTerminal[t] : kRadar[t];
}

QString RadarSiteMark::label() const {
  QString out = site.id + QStringLiteral(", ") + site.name;
  const QString state = site.state.trimmed();
  if (!state.isEmpty()) out += QLatin1Char(' ') + state;
  out += QStringLiteral(". ") +
         (isTerminalRadar(site) ? QStringLiteral("Terminal Doppler") : QStringLiteral("NEXRAD")) +
         QStringLiteral(". ") + feed.text + QLatin1Char('.');
  if (chosen) out += QStringLiteral(" Currently drawn.");
  return out + QStringLiteral(" Choose this radar.");
}

namespace {

QPainterPath shapeOf(bool terminal, const QPointF& centre, double side) {
  QPainterPath path;
  const QRectF box(centre.x() - side / 2, centre.y() - side / 2, side, side);
  if (terminal)
    path.addRoundedRect(box, 2, 2);
  else
    path.addEllipse(box);
  return path;
}

}  // namespace

void RadarSiteMark::paint(QPainter& p, const QSizeF& box) const {
  const double s = size();
  if (s <= 0) return;
  const bool terminal = isTerminalRadar(site);
  const QPointF centre(box.width() / 2, box.height() / 2);
  const QColor ink = color();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The halo: solid rings spreading past the mark's outer edge.
  const QColor well = ovWithAlpha(OvColors::well(), 0.7);
  if (chosen) {
    p.setBrush(well);
    p.drawPath(shapeOf(terminal, centre, s + 6));
    p.setBrush(OvColors::accent());
    p.drawPath(shapeOf(terminal, centre, s + 4));
  } else {
    p.setBrush(well);
    p.drawPath(shapeOf(terminal, centre, s + 2));
  }
  // Clear the middle so the fill reads at its own opacity over the map.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.setBrush(ovWithAlpha(ink, 0.26));
  p.drawPath(shapeOf(terminal, centre, s));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ink, 2));
  p.drawPath(shapeOf(terminal, centre, s - 2));

  if (tier < 2) return;
  // One font for every id; the text is laid out once and drawn nine times.
  static const QFont font = OvTextStyle{{OvText::kSerif}, 14, 500, 0.84, 1.0, {}}.font();
  QStaticText id(site.id);
  id.setTextFormat(Qt::PlainText);
  id.prepare(QTransform(), font);
  const QPointF at(centre.x() - id.size().width() / 2, centre.y() + s / 2 + 2);
  p.setFont(font);
  // A soft ring in the well colour keeps the id legible on any ground.
  p.setPen(ovWithAlpha(OvColors::well(), 0.35));
  for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1),
                          QPointF(-1, -1), QPointF(1, 1), QPointF(-1, 1), QPointF(1, -1)})
    p.drawStaticText(at + d, id);
  p.setPen(ink);
  p.drawStaticText(at, id);
}

RadarSiteLayer::RadarSiteLayer(RadarConsole* console, std::function<void(const RadarSite&)> onTap)
    : mapkit::MarkerLayer({}, kKey),
      _console(console),
      _onTap(std::move(onTap)),
      _zoom(console ? console->zoom : 4) {
  setBand(mapkit::Band::Above);
}

void RadarSiteLayer::cameraChanged(const mapkit::Camera& camera) {
  MarkerLayer::cameraChanged(camera);
  _zoom = camera.zoom();
  if (radarSiteTier(_zoom) != _tier) sync();
}

void RadarSiteLayer::sync() {
  if (!_console) return;
  RadarConsole& c = *_console;
  const int tier = radarSiteTier(_zoom);
  std::vector<RadarSiteMark> marks;
  marks.reserve(c.catalog.sites.size());
  for (const RadarSite& site : c.catalog.sites) {
    if (!radarSiteShown(site, _zoom)) continue;
    marks.push_back(RadarSiteMark{site, tier, c.siteFeed(site), c.siteSelected(site), {}});
  }
  const auto same = [&] {
    if (tier != _tier || marks.size() != _marks.size()) return false;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const RadarSiteMark& a = marks[i];
      const RadarSiteMark& b = _marks[i];
      if (a.site.id != b.site.id || a.site.lat != b.site.lat || a.site.lon != b.site.lon ||
          a.site.name != b.site.name || a.feed.state != b.feed.state ||
          a.feed.text != b.feed.text || a.chosen != b.chosen)
        return false;
    }
    return true;
  };
  if (same()) return;
  _tier = tier;
  _marks = std::move(marks);
  std::vector<mapkit::Marker> markers;
  markers.reserve(_marks.size());
  for (RadarSiteMark& mark : _marks) {
    const RadarSite site = mark.site;
    mark.onTap = [this, site] {
      if (_onTap) _onTap(site);
    };
    mapkit::Marker m;
    m.point = LatLng{site.lat, site.lon};
    m.size = QSizeF(RadarSiteMark::kBox, RadarSiteMark::kBox);
    m.overflow = QMarginsF(12, 0, 12, 8);
    m.paint = [mark](QPainter& p, const QSizeF& box) { mark.paint(p, box); };
    m.onTap = mark.onTap;
    m.label = mark.label();
    markers.push_back(std::move(m));
  }
  setMarkers(std::move(markers));
}
