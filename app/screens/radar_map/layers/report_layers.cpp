/*
 * Turns storm reports, other spotters' reports and shared spotter positions into marker, line and
 * circle layers for the map. The builders walk the feed's drawn items, skip points that are not on
 * the globe, and give each marker closures that hold their own copy of the item. A finished marker
 * therefore needs nothing from the feed. LsrLayers and SpotterReportLayers only view the reports
 * through a span, so their layers have to be built while those reports still exist. The paint
 * functions draw inside the marker's own box, whose origin is its top left corner.
 */
#include "screens/radar_map/layers/report_layers.h"

#include <QPainter>
#include <QPainterPath>

#include "core/on_globe.h"
#include "data/spotter_photos.h"
#include "state/lsr_feed.h"
#include "state/spotter_feeds.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text_styles.h"

namespace {

// Side of the square marker box. The largest disc drawn in it is 24 across, which leaves 1 free on
// each side.
constexpr double kMarker = 26;
const QRgb kLsrInk = 0xFF071517;
const QRgb kSpotterGreen = 0xFF3FB68B;

// The diameter includes the outline: Qt centres a pen on the path, so the radius shrinks by half
// the pen width. With diameter 24 and pen 2 the radius is 11 and the outer edge lies at 12.
void circle(QPainter& p, QPointF centre, double diameter, const QBrush& fill, const QPen& pen) {
  p.setBrush(fill);
  p.setPen(pen);
  const double r = diameter / 2 - pen.widthF() / 2;
  p.drawEllipse(centre, r, r);
}

}  // namespace

// The time last seen and the photo address count too, so a selection copied before the spotter
// moved or was seen again no longer matches.
bool sameSpotterPosition(const OvSpotterPosition& a, const OvSpotterPosition& b) {
  return a.position == b.position && a.lastSeen == b.lastSeen && a.handle == b.handle &&
         a.callsign == b.callsign && a.photoUrl == b.photoUrl;
}

// ---- storm reports ----

void paintLsrMarker(QPainter& p, const OvLsrReport& report, bool selected) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(kMarker / 2, kMarker / 2);
  circle(p, c, selected ? 24 : 22, color(report.category),
         selected ? QPen(OvColors::text(), 2) : QPen(QColor::fromRgba(kLsrInk), 1.4));
  p.setFont(Ph::font(12));
  p.setPen(QColor::fromRgba(kLsrInk));
  // The icon is a single character of the font set above, so it is placed like text, centred in
  // the whole box.
  p.drawText(QRectF(0, 0, kMarker, kMarker), Qt::AlignCenter,
             QString(QChar(lsrInfo(report.category).icon)));
}

LsrLayers::LsrLayers(const LsrFeed& feed, std::function<void(const OvLsrReport&)> onTap,
                     std::optional<long long> selectedId)
    : _reports(feed.drawn()), _onTap(std::move(onTap)), _selected(selectedId) {}

std::shared_ptr<mapkit::MarkerLayer> LsrLayers::markers() const {
  std::vector<mapkit::Marker> out;
  out.reserve(_reports.size());
  for (const OvLsrReport& r : _reports) {
    if (!onGlobe(r.position)) continue;
    // The test for a selection comes first, since an empty optional must not be dereferenced.
    const bool selected = _selected && r.id == *_selected;
    mapkit::Marker m;
    m.point = r.position;
    m.size = QSizeF(kMarker, kMarker);
    // Captures the report by value, because the closure runs at paint time, when the feed may
    // already hold other reports.
    m.paint = [r, selected](QPainter& p, const QSizeF&) { paintLsrMarker(p, r, selected); };
    m.label = QStringLiteral("NWS storm report: ") + r.headline();
    if (_onTap) m.onTap = [tap = _onTap, r] { tap(r); };
    out.push_back(std::move(m));
  }
  return std::make_shared<mapkit::MarkerLayer>(std::move(out), QStringLiteral("lsr/markers"));
}

// ---- spotter reports ----

SpotterReportLayers::SpotterReportLayers(const SpotterReportFeed& feed,
                                         std::function<void(const OvSpotterReport&)> onTap,
                                         std::optional<QString> selectedRef)
    : _reports(feed.drawn()), _onTap(std::move(onTap)), _selected(std::move(selectedRef)) {}

// Picks the reports for both rays() and origins(), so each dashed line gets its dot. A missing
// distance counts as 0 and gives no ray, and so does exactly 0.2 km. The pointers lead into the
// feed's reports and must not be kept longer than those.
std::vector<const OvSpotterReport*> SpotterReportLayers::_withRay() const {
  std::vector<const OvSpotterReport*> out;
  for (const OvSpotterReport& r : _reports)
    if (r.distanceKm.value_or(0) > kRayFromKm && onGlobe(r.spotterPoint) && onGlobe(r.eventPoint))
      out.push_back(&r);
  return out;
}

std::shared_ptr<mapkit::PolylineLayer> SpotterReportLayers::rays() const {
  std::vector<mapkit::Polyline> out;
  for (const OvSpotterReport* r : _withRay()) {
    mapkit::Polyline l;
    l.points = {r->spotterPoint, r->eventPoint};
    l.stroke.color = ovWithAlpha(color(r->band()), 0.55);
    l.stroke.width = 1.5;
    l.stroke.style = mapkit::LineStyle::Dashed;
    l.stroke.dash = 4;
    l.stroke.gap = 4;
    out.push_back(std::move(l));
  }
  return std::make_shared<mapkit::PolylineLayer>(std::move(out),
                                                 QStringLiteral("spotter-reports/rays"));
}

std::shared_ptr<mapkit::CircleLayer> SpotterReportLayers::origins() const {
  std::vector<mapkit::Circle> out;
  for (const OvSpotterReport* r : _withRay()) {
    mapkit::Circle c;
    c.centre = r->spotterPoint;
    c.radius = 2.5;
    c.fill = ovWithAlpha(color(r->band()), 0.7);
    out.push_back(c);
  }
  return std::make_shared<mapkit::CircleLayer>(std::move(out),
                                               QStringLiteral("spotter-reports/origins"));
}

void paintSpotterReportMarker(QPainter& p, const OvSpotterReport& report, bool selected) {
  p.setRenderHint(QPainter::Antialiasing);
  const QColor band = color(report.band());
  const QPointF c(kMarker / 2, kMarker / 2);
  // Selection changes the size and the rim only; the glyph keeps its band colour, so the band
  // stays readable on a selected marker.
  circle(p, c, selected ? 24 : 22, ovWithAlpha(OvColors::well(), 0.9),
         selected ? QPen(OvColors::text(), 2) : QPen(band, 1.6));
  QFont font = OvTextStyle{{OvText::kSans}, 11, 700, 0, 1.0, QColor(), false}.font();
  p.setFont(font);
  p.setPen(band);
  p.drawText(QRectF(0, 0, kMarker, kMarker), Qt::AlignCenter | Qt::TextSingleLine, report.glyph());
}

std::shared_ptr<mapkit::MarkerLayer> SpotterReportLayers::markers() const {
  std::vector<mapkit::Marker> out;
  out.reserve(_reports.size());
  for (const OvSpotterReport& r : _reports) {
    // Only the event point matters here: a report whose spotter point is unusable still gets its
    // marker, just no ray.
    if (!onGlobe(r.eventPoint)) continue;
    const bool selected = _selected && r.ref == *_selected;
    mapkit::Marker m;
    m.point = r.eventPoint;
    m.size = QSizeF(kMarker, kMarker);
    m.paint = [r, selected](QPainter& p, const QSizeF&) {
      paintSpotterReportMarker(p, r, selected);
    };
    m.label = r.headline();
    if (_onTap) m.onTap = [tap = _onTap, r] { tap(r); };
    out.push_back(std::move(m));
  }
  return std::make_shared<mapkit::MarkerLayer>(std::move(out),
                                               QStringLiteral("spotter-reports/markers"));
}

// ---- spotter positions ----

void paintSpotterPositionMark(QPainter& p, const OvSpotterPosition& position, bool selected,
                              const QImage* photo) {
  // Clip, hints, pen and font all change below, so the painter's state is saved here and restored
  // on both ways out.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QColor green = QColor::fromRgba(kSpotterGreen);
  const QPointF c(SpotterPositionLayer::kBox / 2, SpotterPositionLayer::kBox / 2);
  const QPen rim(selected ? OvColors::text() : green, 2);
  // Without a photo address the mark is a plain dot, 14 across or 16 when selected.
  if (!position.photoUrl) {
    circle(p, c, selected ? 16 : 14, ovWithAlpha(green, 0.35), rim);
    p.restore();
    return;
  }
  const double d = selected ? 34 : 30;
  // Inset by 1, half the rim's pen, so that the rim's outer edge is exactly d across. A selected
  // badge then fills the 34 box to its edges.
  const QRectF disc(c.x() - d / 2 + 1, c.y() - d / 2 + 1, d - 2, d - 2);
  // A soft shadow under the badge.
  for (int i = 3; i >= 1; --i) {
    p.setPen(Qt::NoPen);
    // Integer division gives alphas 28, 35 and 46 from the outermost ellipse inwards. They lie
    // over one another, so the shadow darkens towards the disc.
    p.setBrush(QColor(0, 0, 0, 0x8C / (i + 2)));
    // Grows the disc by i on every side and moves it down by 1.
    p.drawEllipse(disc.adjusted(-i, -i + 1, i, i + 1));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(OvColors::well());
  p.drawEllipse(disc);
  QPainterPath clip;
  clip.addEllipse(disc);
  // Keeps the initials and the photo's corners inside the circle.
  p.setClipPath(clip);
  p.setPen(green);
  p.setFont(OvTextStyle{{OvText::kSerif}, 10, 600, 0, 1.0, QColor(), false}.font());
  // Drawn before the photo, so the initials show until an image covers them.
  p.drawText(disc, Qt::AlignCenter, position.initials());
  if (photo && !photo->isNull()) {
    // Cover the circle, keeping the photo's proportions.
    const QSizeF s = QSizeF(photo->size()).scaled(disc.size(), Qt::KeepAspectRatioByExpanding);
    // A 320 x 240 photo over the 28 wide disc becomes about 37.3 x 28; centred, it loses about 4.7
    // on each side to the clip.
    p.drawImage(QRectF(disc.center() - QPointF(s.width() / 2, s.height() / 2), s), *photo);
  }
  // The clip has to go before the rim is drawn, as half of the rim's width lies outside the disc.
  p.setClipping(false);
  p.setBrush(Qt::NoBrush);
  p.setPen(rim);
  p.drawEllipse(disc);
  p.restore();
}

// The base class starts with no markers; they are collected here and handed over at the end by
// setMarkers().
SpotterPositionLayer::SpotterPositionLayer(const SpotterPositionFeed& feed,
                                           std::function<void(const OvSpotterPosition&)> onTap,
                                           const std::optional<OvSpotterPosition>& selected,
                                           OvSpotterPhotos* photos)
    : mapkit::MarkerLayer({}, QStringLiteral("spotter-positions")) {
  std::vector<mapkit::Marker> out;
  for (const OvSpotterPosition& pos : feed.drawn()) {
    if (!onGlobe(pos.position)) continue;
    const bool isSelected = selected && sameSpotterPosition(*selected, pos);
    QImage photo;
    if (pos.photoUrl && photos) {
      // A photo not yet at hand is requested, and this marker is built with the initials. The
      // closure below keeps the image it got here, so a photo that arrives later shows only in a
      // layer built after that.
      if (const QImage* loaded = photos->photo(*pos.photoUrl))
        photo = *loaded;
      else
        photos->request(*pos.photoUrl);
    }
    mapkit::Marker m;
    m.point = pos.position;
    m.size = QSizeF(kBox, kBox);
    // Room for the shadow, which leaves the box: on a selected badge it reaches 2 past the sides,
    // 1 past the top and 3 past the bottom.
    m.overflow = QMarginsF(4, 4, 4, 6);
    m.paint = [pos, isSelected, photo](QPainter& p, const QSizeF&) {
      paintSpotterPositionMark(p, pos, isSelected, photo.isNull() ? nullptr : &photo);
    };
    m.label = QStringLiteral("Spotter in the field: ") + pos.who();
    if (onTap) m.onTap = [onTap, pos] { onTap(pos); };
    out.push_back(std::move(m));
  }
  setMarkers(std::move(out));
}
