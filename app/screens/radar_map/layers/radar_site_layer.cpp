#include "screens/radar_map/layers/radar_site_layer.h"

#include <QHash>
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

namespace {

// The mark's shape (halo, fill and ring) centred at `centre`, on a painter whose pixels under
// it are clear.
void paintShape(QPainter& p, bool terminal, const QPointF& centre, double s, bool chosen,
                const QColor& ink) {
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
}

// Shapes of one look are drawn once and copied: a rebuild draws 200 marks anew, most of them
// alike. Keyed by the look and where the centre falls within a device pixel.
struct ShapeImage {
  QImage image;
  QPoint offset;  // from the centre's whole device pixel to the image's corner
};

const ShapeImage& shapeImage(bool terminal, double s, bool chosen, const QColor& ink, qreal dpr,
                             QPointF phase) {
  static QHash<QString, ShapeImage> images;
  const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                          .arg(terminal)
                          .arg(s)
                          .arg(chosen)
                          .arg(ink.rgba())
                          .arg(OvColors::well().rgba())
                          .arg(OvColors::accent().rgba())
                          .arg(dpr)
                          .arg(phase.x())
                          .arg(phase.y());
  auto found = images.constFind(key);
  if (found != images.constEnd()) return *found;
  if (images.size() > 256) images.clear();
  // Room for the widest halo and its soft edge.
  const int reach = int(std::ceil((s / 2 + 5) * dpr));
  QImage image(2 * reach + 1, 2 * reach + 1, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(dpr);
  {
    QPainter q(&image);
    q.translate((QPointF(reach, reach) + phase) / dpr);
    paintShape(q, terminal, QPointF(0, 0), s, chosen, ink);
  }
  return *images.insert(key, ShapeImage{image, QPoint(-reach, -reach)});
}

}  // namespace

void RadarSiteMark::paint(QPainter& p, const QSizeF& box) const {
  const double s = size();
  if (s <= 0) return;
  const bool terminal = isTerminalRadar(site);
  const QPointF centre(box.width() / 2, box.height() / 2);
  const QColor ink = color();
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  if (p.transform().type() <= QTransform::TxTranslate) {
    // Copied at the same place within a device pixel, the shape lands on the same pixels.
    const QPointF at = p.transform().map(centre) * dpr;
    const QPointF whole(std::floor(at.x()), std::floor(at.y()));
    const ShapeImage& shape = shapeImage(terminal, s, chosen, ink, dpr, at - whole);
    p.save();
    p.resetTransform();
    p.drawImage((whole + QPointF(shape.offset)) / dpr, shape.image);
    p.restore();
  } else {
    paintShape(p, terminal, centre, s, chosen, ink);
  }
  p.setRenderHint(QPainter::Antialiasing);

  if (tier < 2) return;
  // One font for every id; the text is laid out once and drawn nine times.
  static const QFont font = OvTextStyle{{OvText::kSerif}, 14, 500, 0.84, 1.0, {}}.font();
  // Ids are shaped once: marks are drawn anew on every rebuild.
  static QHash<QString, QStaticText> shaped;
  auto found = shaped.constFind(site.id);
  if (found == shaped.constEnd()) {
    if (shaped.size() > 4096) shaped.clear();
    QStaticText text(site.id);
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), font);
    found = shaped.insert(site.id, text);
  }
  const QStaticText& id = *found;
  const QPointF at(centre.x() - id.size().width() / 2, centre.y() + s / 2 + 2);
  const auto paintLabel = [&](QPainter& q, QPointF origin) {
    q.setFont(font);
    // A soft ring in the well colour keeps the id legible on any ground.
    q.setPen(ovWithAlpha(OvColors::well(), 0.35));
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1),
                            QPointF(-1, -1), QPointF(1, 1), QPointF(-1, 1), QPointF(1, -1)})
      q.drawStaticText(origin + d, id);
    q.setPen(ink);
    q.drawStaticText(origin, id);
  };
  if (p.transform().type() > QTransform::TxTranslate) return paintLabel(p, at);
  // Labels too are drawn once per look and place within a device pixel, then copied.
  static QHash<QString, ShapeImage> labels;
  const QPointF device = p.transform().map(at) * dpr;
  const QPointF whole(std::floor(device.x()), std::floor(device.y()));
  const QPointF phase = device - whole;
  const QString key = QStringLiteral("%1 %2 %3 %4 %5 %6")
                          .arg(site.id)
                          .arg(ink.rgba())
                          .arg(OvColors::well().rgba())
                          .arg(dpr)
                          .arg(phase.x())
                          .arg(phase.y());
  auto label = labels.constFind(key);
  if (label == labels.constEnd()) {
    if (labels.size() > 1024) labels.clear();
    // Room for the ring and for glyphs reaching past their advance.
    const double pad = 4;
    const QSizeF size = id.size() + QSizeF(2 * pad, 2 * pad);
    QImage image(int(std::ceil(size.width() * dpr)) + 1, int(std::ceil(size.height() * dpr)) + 1,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    const int inset = int(std::ceil(pad * dpr));
    {
      // Only a translation, as on the mark's own painter.
      QPainter q(&image);
      q.setRenderHint(QPainter::Antialiasing);
      q.setRenderHint(QPainter::TextAntialiasing);
      q.translate((QPointF(inset, inset) + phase) / dpr);
      paintLabel(q, QPointF(0, 0));
    }
    label = labels.insert(key, ShapeImage{image, QPoint(-inset, -inset)});
  }
  p.save();
  p.resetTransform();
  p.drawImage((whole + QPointF(label->offset)) / dpr, label->image);
  p.restore();
}

RadarSiteLayer::RadarSiteLayer(RadarConsole* console, std::function<void(const RadarSite&)> onTap)
    : mapkit::MarkerLayer({}, kKey),
      _console(console),
      _onTap(std::move(onTap)),
      _zoom(console ? console->zoom() : 4) {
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
  marks.reserve(c.catalog().sites.size());
  for (const RadarSite& site : c.catalog().sites) {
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
