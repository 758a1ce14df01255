/*
 * Turns saved places into map markers. The layer's constructor filters the places, gives each
 * marker a fixed box plus an overflow margin, and hands the finished list to the base class. Each
 * marker's paint callback owns a copy of the name, so the caller's list need not outlive
 * construction.
 */
#include "screens/radar_map/layers/places_layer.h"

#include <QPainter>
#include <QPainterPath>

#include "core/on_globe.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "theme/shadow.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"
#include "widgets/svg_path.h"

namespace {

const QRgb kLilac = 0xFFC58AF9;
const QRgb kPinInk = 0xFF1B1424;

// Used both to cut the name and to draw it, so the width measured is the width painted.
OvTextStyle labelStyle() { return OvTextStyle{{OvText::kSerif}, 14, 600, 0, 1.3, QColor(), false}; }

}  // namespace

const QPainterPath& _pin() {
  static const QPainterPath path = parseSvgPath(
      QStringLiteral("M11 26.5s8.5-7.6 8.5-14.2A8.5 8.5 0 0 0 2.5 12.3c0 6.6 8.5 14.2 8.5 14.2z"));
  return path;
}

QString PlacePin::shownName() const {
  return ovElideLine(_name, QFontMetricsF(labelStyle().font()), kLabelWidth);
}

// The widest chip ends at 141 + 150 + 12 = 303; with 8 pixels to spare that is 311, or 51 past the
// 260 box.
double PlacePin::overflowRight() {
  return kLabelAt.x() + kLabelWidth + 2 * kChipPadding + 8 - kBox.width();
}

void PlacePin::paint(QPainter& p) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The label: one line on a chip right of the pin.
  const OvTextStyle style = labelStyle();
  const QFont font = style.font();
  const QString text = shownName();
  const double textW = QFontMetricsF(font).horizontalAdvance(text);
  const QRectF chip(kLabelAt, QSizeF(textW + 2 * kChipPadding, style.lineHeight() + 2));
  ovPaintShadows(p, chip, 4, {OvBoxShadow{QColor(0, 0, 0, 115), QPointF(0, 2), 6, 0}});
  p.setPen(QPen(ovWithAlpha(QColor::fromRgba(kLilac), 0.55), 1));
  p.setBrush(ovWithAlpha(OvColors::well(), 0.88));
  p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  p.setFont(font);
  p.setPen(OvColors::neutral100());
  p.drawText(chip.adjusted(kChipPadding, 0, -kChipPadding + 1, 0),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);

  // The pin: a soft shadow, the lilac body, its rim and the dot.
  p.translate(kPinAt);
  // After the shift the tip (11, 26.5) lands at (130, 27.5), half a pixel above the box's centre.
  const QPainterPath& pin = _pin();
  p.setPen(Qt::NoPen);
  // Farthest and faintest first: offsets 2.1, 1.4 and 0.7 with alphas 38, 51 and 76, which build
  // up towards the pin.
  for (int i = 3; i >= 1; --i) {
    p.setBrush(QColor(0, 0, 0, 0x99 / (i + 1)));
    p.drawPath(pin.translated(0, i * 0.7));
  }
  p.fillPath(pin, QColor::fromRgba(kLilac));
  p.strokePath(pin, QPen(QColor::fromRgba(kPinInk), 1.5));
  p.setBrush(QColor::fromRgba(kPinInk));
  p.drawEllipse(QPointF(11, 12), 3.1, 3.1);
  p.restore();
}

PlacesLayer::PlacesLayer(const std::vector<SavedLocation>& places, QString key)
    : mapkit::MarkerLayer({}, std::move(key)) {
  std::vector<mapkit::Marker> out;
  out.reserve(places.size());
  for (const SavedLocation& place : places) {
    // A place off the globe gets no marker, so marker indexes can differ from those in `places`.
    if (!onGlobe(place.position)) continue;
    mapkit::Marker m;
    m.point = place.position;
    m.size = PlacePin::kBox;
    m.overflow = QMarginsF(0, 0, std::max(0.0, PlacePin::overflowRight()), 4);
    const PlacePin pin(place.name);
    m.paint = [pin](QPainter& p, const QSizeF&) { pin.paint(p); };
    m.label = QStringLiteral("Saved place: ") + place.name;
    out.push_back(std::move(m));
  }
  setMarkers(std::move(out));
}
