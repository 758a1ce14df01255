/*
 * Shows one saved place in full: a fixed map on top, and under it a section with its name, alerts,
 * conditions, alert radius, facts and actions. The constructor builds the frame once and ends in
 * sync(), which later calls repeat for the same place or another. Plain texts are set in place,
 * while the alert and condition blocks are rebuilt only when a key made of what they show has
 * changed. The radius, primary and remove buttons act on the console with the current _place, and
 * their new look comes with the next sync(). The map keeps its own camera and layers in step with
 * position, radius, size and theme.
 */
#include "screens/places/location_detail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/number_text.h"
#include "core/spawn.h"
#include "data/tile_fetcher.h"
#include "mapkit/map_view.h"
#include "mapkit/shape_layers.h"
#include "mapkit/vector_tile_layer.h"
#include "screens/lightning/widgets/lightning_controls.h"
#include "screens/places/location_card.h"
#include "screens/settings/place_alert_card.h"
#include "state/alerts_console.h"
#include "state/conditions_console.h"
#include "state/locations_console.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/layout_kit.h"
#include "widgets/place_ring.h"
#include "widgets/time_texts.h"

namespace {

constexpr char32_t kStarIcon = 58474;
constexpr char32_t kAlertIcon = 58592;
constexpr double kMetresPerMile = 1609.344;

const QString kBasemapKey = QStringLiteral("basemap");
const QString kDiscKey = QStringLiteral("disc");
const QString kRingKey = QStringLiteral("ring");
const QString kDotKey = QStringLiteral("place");

// Empties a container before it is filled again. The children are hidden at once but deleted only
// when the event loop comes round, so for a while findChildren() still returns them and readers
// have to skip hidden ones. The layout goes immediately, because a widget that still has one does
// not take another.
void clear(QWidget* w) {
  for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->deleteLater();
  }
  delete w->layout();
}

OvTextStyle heading() { return OvText::sectionLabel().withColor(OvColors::neutral500()); }

QString fourDecimals(LatLng p) {
  return ovFixed(p.latitude, 4) + QStringLiteral(", ") + ovFixed(p.longitude, 4);
}

// A full-width outlined button; its label and ink change in place.
class _ActionButton : public OvTapBox {
 public:
  explicit _ActionButton(const QString& label, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _label(label) {
    setFixedHeight(38);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
  }
  // An invalid colour, as QColor() gives, stands for the default: paintEvent() then takes the tone
  // from the palette of the moment. Passing that tone itself would freeze it until the next call.
  void set(const QString& label, QColor ink, QColor border) {
    _label = label;
    _ink = ink;
    _border = border;
    setAccessibleName(label);
    update();
  }
  QString label() const { return _label; }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_border.isValid() ? _border : OvColors::neutral800(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 8, 8);
    paintHover(p, box, 8);
    p.setFont(OvText::control().font());
    p.setPen(_ink.isValid() ? _ink : OvColors::text());
    p.drawText(rect(), Qt::AlignCenter, _label);
  }

 private:
  QString _label;
  QColor _ink, _border;
};

}  // namespace

// "Primary" (does nothing) or "Make primary".
class _PrimaryButton : public OvTapBox {
 public:
  _PrimaryButton() { setFixedHeight(30); }
  // The primary place gets an empty tap function, so the button then shows a state and offers no
  // action. The two texts differ in width, hence updateGeometry() as well as update().
  void set(bool primary, std::function<void()> make) {
    _isPrimary = primary;
    setOnTap(primary ? std::function<void()>{} : std::move(make));
    setToolTip(primary ? QStringLiteral("The lightning dashboard centers here")
                       : QStringLiteral("Center the lightning dashboard here"));
    setCursor(primary ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setAccessibleName(text());
    updateGeometry();
    update();
  }
  QString text() const { return _isPrimary ? QStringLiteral("Primary") : QStringLiteral("Make primary"); }
  QSize sizeHint() const override {
    const QFontMetricsF fm(OvText::control().withSize(12.5).font());
    // Matches paintEvent(): without the star, 12 pixels on each side make 24. With it the text
    // begins at 12 + 19 = 31, and the remaining 9 of the 40 are the right margin.
    return {int(std::ceil(fm.horizontalAdvance(text()))) + (_isPrimary ? 40 : 24), 30};
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_isPrimary ? OvColors::accent700() : OvColors::neutral800(), 1));
    p.setBrush(_isPrimary ? ovWithAlpha(OvColors::accent(), 0.10) : Qt::transparent);
    p.drawRoundedRect(box, 8, 8);
    if (!_isPrimary) paintHover(p, box, 8);
    int x = 12;
    if (_isPrimary) {
      p.setFont(Ph::font(13));
      p.setPen(OvColors::accent());
      p.drawText(QRect(x, 0, 14, height()), Qt::AlignCenter, Ph::glyph(kStarIcon));
      // The star's 14 pixels and a gap of 5.
      x += 19;
    }
    p.setFont(OvText::control().withSize(12.5).font());
    p.setPen(_isPrimary ? OvColors::accent200() : OvColors::text());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  bool _isPrimary = false;
};

// 8, 15 or 30 miles; selected when it is the place's radius.
class _RadiusButton : public OvTapBox {
 public:
  _RadiusButton(int miles, std::function<void()> onTap) : OvTapBox(std::move(onTap)), _miles(miles) {
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label());
  }
  void setSelectedState(bool on) {
    // Each sync sets all the buttons, and those that stay as they are need no repaint.
    if (_on == on) return;
    _on = on;
    update();
  }
  bool selectedState() const { return _on; }
  int miles() const { return _miles; }
  QString label() const { return QString::number(_miles) + QStringLiteral(" mi"); }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 7}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintToggleFrame(p, _on, 7);
    OvTextStyle s = OvText::control().withSize(13);
    s.tabularFigures = true;
    p.setFont(s.font());
    p.setPen(_on ? OvColors::accent200() : OvColors::neutral300());
    p.drawText(rect(), Qt::AlignCenter, label());
  }

 private:
  int _miles;
  bool _on = false;
};

// One alert in effect: tinted with its colour, the icon and "<event> in effect".
class _AlertBox : public QWidget {
 public:
  _AlertBox(const OvAlert& alert) {
    const QString sig = alert.significance.value_or(QString());
    // A missing severity or significance goes in as an empty string. The colour is taken once,
    // here; after a theme change the box is replaced rather than recoloured, because the text
    // colour is part of the key in _syncAlerts().
    _color = OvSignificance::of(alert.severity.value_or(QString()), sig);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(9);
    auto* icon = new QLabel(Ph::glyph(kAlertIcon));
    icon->setFont(Ph::font(16));
    QPalette pal = icon->palette();
    pal.setColor(QPalette::WindowText, _color);
    icon->setPalette(pal);
    row->addWidget(icon, 0, Qt::AlignTop);
    // A significance of exactly "W" gives the text the warning ink, and any other takes the box's
    // own colour. Icon, fill and border use _color in both cases.
    _text =
        ovTextLabel(OvText::body().withSize(13.5).withColor(
                        sig == QStringLiteral("W") ? OvSignificance::warningInk() : OvTone(_color)),
                    alert.event + QStringLiteral(" in effect"), true);
    // Room for two lines: a line spacing of 17.4 gives ceil(34.8) + 1 = 36 pixels.
    _text->setMaximumHeight(int(std::ceil(QFontMetricsF(_text->font()).lineSpacing() * 2)) + 1);
    row->addWidget(_text, 1);
  }
  QString text() const { return _text->text(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ovWithAlpha(_color, 0.35), 1));
    p.setBrush(ovWithAlpha(_color, 0.09));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }

 private:
  QColor _color;
  QLabel* _text;
};

// The section under the map, with a border along its top.
class _Section : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), OvColors::neutral900());
  }
};

// For example, 8 miles are 8 * 1.609344 = 12.87 kilometres, shown with one decimal after the
// miles.
QString _radiusText(int miles) {
  return QString::number(miles) + QStringLiteral(" mi \u00b7 ") + ovFixed(miles * 1.609344, 1) +
         QStringLiteral(" km");
}

QString _stationLine(const OvConditions& c, OvInstant now) {
  // An empty line means there is no station, and _syncConditions() then leaves the line out.
  if (!c.station) return {};
  // The distance comes in metres and is shown in miles: 16093 * 0.000621371192 is about 10.0.
  QStringList parts{c.station->label(),
                    ovFixed(double(c.station->distanceM) * 0.000621371192, 1) + QStringLiteral(" mi")};
  // Without an age the line ends after the distance. "now" is turned into "just now", since "now
  // ago" would make no sense.
  const QString ago = timeAgo(c.observedAt, now);
  if (!ago.isEmpty())
    parts << (ago == QStringLiteral("now") ? QStringLiteral("just now") : ago + QStringLiteral(" ago"));
  return parts.join(QStringLiteral(" \u00b7 "));
}

// ---- _CoordsChip

_CoordsChip::_CoordsChip(QWidget* parent) : QWidget(parent) {
  // The credit for the map data is given as the tooltip of the chip that lies on the map.
  setToolTip(QStringLiteral("\u00a9 OpenStreetMap contributors, \u00a9 Protomaps"));
}

void _CoordsChip::setPosition(LatLng position) {
  _text = fourDecimals(position);
  updateGeometry();
  update();
}

QSize _CoordsChip::sizeHint() const {
  const QFontMetricsF fm(OvText::mono({.color = std::nullopt, .size = 11}).font());
  // From the left: a margin of 10, the dot's 6, a gap of 7, the text and a margin of 10.
  // paintEvent() relies on the same sums, with the dot's centre at 10 + 3 = 13 and the text at 10
  // + 6 + 7 = 23.
  return {int(std::ceil(10 + 6 + 7 + fm.horizontalAdvance(_text) + 10)), 24};
}

void _CoordsChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ovWithAlpha(OvColors::bg(), 0.78));
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  const QPointF dot(13, height() / 2.0);
  // A soft glow: rings of accent 400 fading out to 8 pixels.
  for (int i = 8; i >= 1; i -= 2) {
    // Goes from the largest and faintest disc inwards: radius 7 at 0.05, 6 at 0.09, 5 at 0.13 and
    // 4 at 0.17. They overlap, so the glow grows stronger towards the dot than the single values
    // say.
    p.setBrush(ovWithAlpha(OvColors::accent400(), 0.05 + 0.02 * (8 - i)));
    p.drawEllipse(dot, 3.0 + i / 2.0, 3.0 + i / 2.0);
  }
  p.setBrush(OvColors::accent300());
  p.drawEllipse(dot, 3, 3);
  p.setFont(OvText::mono({.color = std::nullopt, .size = 11}).font());
  p.setPen(OvColors::neutral300());
  p.drawText(QRectF(23, 0, width() - 23, height()), Qt::AlignLeft | Qt::AlignVCenter, _text);
}

// ---- LocationMapPreview

LocationMapPreview::LocationMapPreview(const SavedLocation& place, int height, QWidget* parent)
    : QWidget(parent),
      _place(place),
      _map(new mapkit::MapView(nullptr, this)),
      _chip(new _CoordsChip(this)),
      _fetcher(OvHttpTileFetcher::shared()) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Tells Qt that paintEvent() covers the whole widget, so nothing is cleared beforehand. The fill
  // with the well colour there keeps that promise and must stay.
  setAttribute(Qt::WA_OpaquePaintEvent);
  _map->setFixed(true);
  _map->setBackground(OvColors::well());
  _map->setZoomRange(0, 30);
  _chip->setPosition(place.position);
  // Uses the size the widget has before any layout; resizeEvent() frames the place again when the
  // real size is known.
  _frame();
  _sync();
}

LocationMapPreview::~LocationMapPreview() = default;

bool LocationMapPreview::_mappable() const {
  const double lat = _place.position.latitude, lng = _place.position.longitude;
  // The limit of 85 degrees lies just inside the edge of the Web Mercator projection, at about
  // 85.05. A place at 86 degrees north gets the plain background and the chip, but no layers.
  return std::isfinite(lat) && std::isfinite(lng) && std::abs(lat) <= 85;
}

void LocationMapPreview::setPlace(const SavedLocation& place) {
  // Compared before _place is overwritten. A new name or kind alone touches neither the camera nor
  // the layers.
  const bool reframe = place.position != _place.position || place.alertRadiusMi != _place.alertRadiusMi;
  _place = place;
  _chip->setPosition(place.position);
  if (!reframe) return;
  _frame();
  _sync();
}

QStringList LocationMapPreview::layerKeys() const {
  QStringList out;
  for (const mapkit::LayerPtr& l : _map->layers()) out << l->key();
  return out;
}

double LocationMapPreview::zoom() const { return _map->controller()->camera().zoom(); }

void LocationMapPreview::_frame() {
  if (!_mappable()) return;
  // The shorter side sets the zoom, so a wide and low preview is framed by its height: 600 by 220
  // counts as 220.
  const double side = std::min(width(), height());
  _map->controller()->moveTo(_place.position,
                             _zoomFor(side, _place.position.latitude, _place.alertRadiusMi));
}

// Makes the disc, ring and dot anew on each run, since position, radius and colours are fixed in
// them when they are built. The basemap layer is kept from run to run and just gets a new theme
// when that changes.
void LocationMapPreview::_sync() {
  _map->setBackground(OvColors::well());
  if (!_mappable()) {
    // The place may have moved from a position that can be mapped, so the layers of the old one
    // have to go.
    _map->setLayers({});
    return;
  }
  _theme = _themes.current();
  // As long as no theme has been there, no basemap is made and the marks lie on the plain
  // background; a later _sync() that finds a theme adds it.
  if (_theme && !_basemap) {
    if (!_providers) _providers = Basemap::providers();
    mapkit::VectorTileLayerOptions options = _providers->layerOptions();
    options.maxNativeZoom = kBasemapMaxZoom;
    _basemap = std::make_shared<mapkit::VectorTileLayer>(kBasemapKey, options, _theme, _fetcher);
    _basemap->setBand(mapkit::Band::Below);
  } else if (_basemap && _theme && _basemap->theme() != _theme) {
    _basemap->setTheme(_theme);
  }
  // At least one mile, so a radius of zero or less still leaves a disc and a ring to draw.
  const int miles = std::max(1, _place.alertRadiusMi);
  mapkit::Circle disc;
  disc.centre = _place.position;
  // In metres on the ground, so the disc keeps its true extent at any zoom: 8 miles are 8 *
  // 1609.344 = 12874.8.
  disc.radius = miles * kMetresPerMile;
  disc.unit = mapkit::Circle::Unit::Metres;
  disc.fill = ovWithAlpha(OvColors::accent(), 0.09);
  mapkit::Polyline ring;
  // The dashed edge is a line of its own and not the border of the disc. It gets the same clamped
  // miles, so both stand for one radius.
  ring.points = _ring(_place.position, miles);
  ring.stroke.color = OvColors::accent300();
  ring.stroke.width = 1.4;
  ring.stroke.style = mapkit::LineStyle::Dashed;
  ring.stroke.dash = 5;
  ring.stroke.gap = 5;
  mapkit::Circle dot;
  dot.centre = _place.position;
  dot.radius = 4.5;
  dot.fill = OvColors::accent300();
  dot.border.color = OvColors::bg();
  dot.border.width = 1.4;
  auto discLayer = std::make_shared<mapkit::CircleLayer>(std::vector<mapkit::Circle>{disc}, kDiscKey);
  auto ringLayer = std::make_shared<mapkit::PolylineLayer>(std::vector<mapkit::Polyline>{ring}, kRingKey);
  auto dotLayer = std::make_shared<mapkit::CircleLayer>(std::vector<mapkit::Circle>{dot}, kDotKey);
  // The list's type is spelled out because the pointers are of two layer classes, from which no
  // common type could be deduced.
  for (const mapkit::LayerPtr& l : std::initializer_list<mapkit::LayerPtr>{discLayer, ringLayer, dotLayer})
    l->setBand(mapkit::Band::Above);
  std::vector<mapkit::LayerPtr> stack;
  if (_basemap) stack.push_back(_basemap);
  stack.push_back(discLayer);
  stack.push_back(ringLayer);
  stack.push_back(dotLayer);
  _map->setLayers(std::move(stack));
}

bool LocationMapPreview::event(QEvent* e) {
  // The layers hold colours of the old theme, so they are built again and not merely repainted.
  if (e->type() == OvThemeEvent::type()) {
    _sync();
    update();
  }
  return QWidget::event(e);
}

void LocationMapPreview::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  _map->setGeometry(rect());
  _map->lower();
  // The zoom depends on the shorter side, so each new size needs a new frame.
  _frame();
  const QSize s = _chip->sizeHint();
  // Ten pixels from the left, with the lower edge 9 above the bottom. The width leaves 10 free on
  // both sides and does not go below zero: a preview 100 wide gives the chip 80 at most.
  _chip->setGeometry(10, height() - 9 - s.height(), std::min(s.width(), std::max(0, width() - 20)),
                     s.height());
  // The map and the chip are siblings in one area, so the stacking order is what keeps the chip in
  // sight.
  _chip->raise();
}

void LocationMapPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OvColors::well());
}

// ---- LocationDetail

LocationDetail::LocationDetail(LocationsConsole* console, const SavedLocation& place,
                               SettingsConsole* settings,
                               std::function<void(const SavedLocation&)> onShowOnMap,
                               std::function<void()> onRemoved, QMargins margins, int mapHeight,
                               QWidget* parent)
    : QWidget(parent),
      _console(console),
      _place(place),
      _settings(settings),
      _onShowOnMap(std::move(onShowOnMap)),
      _onRemoved(std::move(onRemoved)),
      _mapHeight(mapHeight),
      _scroll(new QScrollArea(this)) {
  auto* outer = ovBareLayout<QVBoxLayout>(this, 0);
  outer->addWidget(_scroll);
  _scroll->setFrameShape(QFrame::NoFrame);
  // The body takes the width of the viewport, so long notes wrap instead of running out of reach
  // with the horizontal bar off.
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  _scroll->setWidget(body);
  _scroll->viewport()->setAutoFillBackground(false);
  _column = ovBareLayout<QVBoxLayout>(body, 0);
  _preview = new LocationMapPreview(place, mapHeight);
  _column->addWidget(_preview);

  auto* section = new _Section;
  auto* col = new QVBoxLayout(section);
  col->setContentsMargins(margins);
  col->setSpacing(18);
  _column->addWidget(section);
  // Takes up the spare height of a tall window, which keeps the map and the section together at
  // the top.
  _column->addStretch(1);

  // Header: name and where, the primary button at the right.
  auto* header = new QWidget;
  auto* hrow = ovBareLayout<QHBoxLayout>(header, 10);
  auto* names = ovBareLayout<QVBoxLayout>(nullptr, 3);
  _name = new OvLineText(OvText::panelTitle().withSize(19).withColor(OvColors::text()));
  _subtitle = new OvLineText(OvText::note().withSize(12.5).withColor(OvColors::neutral400()));
  names->addWidget(_name);
  names->addWidget(_subtitle);
  hrow->addLayout(names, 1);
  _primary = new _PrimaryButton;
  hrow->addWidget(_primary, 0, Qt::AlignTop);
  col->addWidget(header);

  // This container and the one for the conditions are empty for now. _syncAlerts() and
  // _syncConditions() fill, empty and hide them, and as fixed slots they hold the order of the
  // section through every rebuild.
  _alerts = new QWidget;
  col->addWidget(_alerts);
  _conditions = new QWidget;
  col->addWidget(_conditions);

  _alertCard = new PlaceAlertCard(settings, place, true, false);
  col->addWidget(_alertCard);

  // Alert radius.
  auto* radius = new QWidget;
  auto* rcol = ovBareLayout<QVBoxLayout>(radius, 8);
  auto* rhead = ovBareLayout<QHBoxLayout>(nullptr, 8);
  rhead->addWidget(ovTextLabel(heading(), QStringLiteral("ALERT RADIUS")));
  rhead->addStretch(1);
  _radiusFigure = ovTextLabel(OvText::mono({.color = OvColors::neutral300(), .size = 12}));
  rhead->addWidget(_radiusFigure);
  rcol->addLayout(rhead);
  auto* buttons = ovBareLayout<QHBoxLayout>(nullptr, 5);
  for (int miles : {8, 15, 30}) {
    // The miles are captured by value, but _place is read at the tap, so the button acts on the
    // place shown then, even after a change to another. It does not mark itself as selected: that
    // follows from the place's radius in sync().
    auto* b = new _RadiusButton(miles, [this, miles] {
      if (!_console) return;
      auto task = _console->setRadius(_place.id, miles);
      ovSpawn(_console, std::move(task));
    });
    _radiusButtons << b;
    buttons->addWidget(b, 1);
  }
  rcol->addLayout(buttons);
  rcol->addWidget(ovTextLabel(
      OvText::note().withColor(OvColors::neutral500()),
      QStringLiteral("The lightning dashboard raises its alarm when a GLM flash lands inside this "
                     "radius, and stands down thirty minutes after the last one. Alerts for this "
                     "place come from the National Weather Service for the point itself, so the "
                     "radius does not widen them."),
      true));
  col->addWidget(radius);

  // Facts.
  auto* facts = new QWidget;
  auto* frow = ovBareLayout<QHBoxLayout>(facts, 16);
  const auto fact = [&](const QString& label, QLabel* value) {
    auto* box = ovBareLayout<QVBoxLayout>(nullptr, 4);
    box->addWidget(ovTextLabel(heading(), label.toUpper()));
    box->addWidget(value);
    frow->addLayout(box, 1);
  };
  _coords = ovTextLabel(OvText::mono({.color = OvColors::neutral300(), .size = 12.5}));
  _kind = ovTextLabel(OvText::body().withSize(13.5).withColor(OvColors::neutral300()));
  fact(QStringLiteral("Coordinates"), _coords);
  fact(QStringLiteral("Kind"), _kind);
  col->addWidget(facts);

  // Actions, 20 pixels below the facts.
  col->addSpacing(2);
  auto* actions = new QWidget;
  auto* acol = ovBareLayout<QVBoxLayout>(actions, 8);
  // Hands over the place as it is at the tap. With no callback nothing happens.
  _showOnMap = new _ActionButton(QStringLiteral("Show on map"), [this] {
    if (const auto fn = _onShowOnMap) fn(_place);
  });
  // Leaves the detail only when remove() returns true. Otherwise it stays open, and the next
  // sync() asks removeArmedFor() whether the button should read "Confirm remove".
  _remove = new _ActionButton(QStringLiteral("Remove location"), [this] {
    if (!_console) return;
    // A completed removal may delete this detail: keep a copy of the callback.
    const std::function<void()> removed = _onRemoved;
    if (_console->remove(_place.id) && removed) removed();
  });
  acol->addWidget(_showOnMap);
  acol->addWidget(_remove);
  col->addWidget(actions);

  // Last, since it writes to the widgets made above. The place is already in _place, so this first
  // call counts as the same place and keeps the new preview and card.
  sync(place);
}

void LocationDetail::sync(const SavedLocation& place) {
  // Must be worked out before the next line overwrites the old id.
  const bool another = place.id != _place.id;
  _place = place;
  if (another) {
    // Another place gets a new map and a new alert card, so nothing the old widgets hold carries
    // over to it. With the same id the map is updated and the card left as it is.
    auto* fresh = new LocationMapPreview(place, _mapHeight);
    delete _column->replaceWidget(_preview, fresh);  // the old widget's item is ours to free
    // replaceWidget() takes the old preview out of the layout but leaves it a child of the body,
    // so it would stay in view until its deletion if it were not hidden here.
    _preview->hide();
    _preview->deleteLater();
    _preview = fresh;
    auto* card = new PlaceAlertCard(_settings, place, true, false);
    // The card lies in the section's layout and not in _column, hence the way through its parent
    // widget.
    delete _alertCard->parentWidget()->layout()->replaceWidget(_alertCard, card);
    _alertCard->hide();
    _alertCard->deleteLater();
    _alertCard = card;
  } else {
    _preview->setPlace(place);
  }
  _name->setText(place.name);
  _subtitle->setText(place.displayName + QStringLiteral(" \u00b7 ") +
                     (_console ? _console->awayLine(place) : QString()));
  // The constructor puts a _PrimaryButton into this member, which is what the unchecked cast
  // relies on; the casts of the radius and remove buttons rest on the same ground. The function
  // reads _place at the tap, like those of the radius buttons.
  static_cast<_PrimaryButton*>(_primary)->set(_console && _console->isPrimary(place.id), [this] {
    if (!_console) return;
    auto task = _console->setPrimary(_place.id);
    ovSpawn(_console, std::move(task));
  });
  // Both calls read _place, so they have to come after its assignment above.
  _syncAlerts();
  _syncConditions();
  _radiusFigure->setText(_radiusText(place.alertRadiusMi));
  for (QWidget* w : _radiusButtons) {
    auto* b = static_cast<_RadiusButton*>(w);
    // A radius other than 8, 15 or 30 leaves no button selected, and selectedRadius() then returns
    // nothing.
    b->setSelectedState(b->miles() == place.alertRadiusMi);
  }
  _coords->setText(fourDecimals(place.position));
  QString kind = place.kind;
  // Only the first letter changes, as from "home" to "Home". An empty kind has no first letter to
  // index, hence the test.
  if (!kind.isEmpty()) kind[0] = kind[0].toUpper();
  _kind->setText(kind);
  // The console keeps the armed state by place id, so after a change to another place the button
  // shows the state of that one. The default colours come from the invalid QColor().
  const bool armed = _console && _console->removeArmedFor(place.id);
  static_cast<_ActionButton*>(_remove)->set(
      armed ? QStringLiteral("Confirm remove") : QStringLiteral("Remove location"),
      armed ? OvSignificance::warningInk() : QColor(),
      armed ? ovWithAlpha(QColor::fromRgba(kOvAlertRed), 0.6) : QColor());
}

void LocationDetail::_syncAlerts() {
  const std::vector<ScopedAlert> alerts = _console && _console->alerts()
                                              ? _console->alerts()->alertsFor(_place.id)
                                              : std::vector<ScopedAlert>{};
  // Alerts can only have come from a console with an alerts feed, so the first test also guards
  // the two pointers after it.
  const bool lastSet = !alerts.empty() && _console->alerts()->notUpdating();
  // Every sync used to rebuild the boxes; most syncs change nothing they show.
  QStringList key{QString::number(OvColors::text().rgba()), QString::number(lastSet)};
  for (const ScopedAlert& a : alerts)
    key << a.alert.event + u'|' + a.alert.severity.value_or(QString()) + u'|' +
               a.alert.significance.value_or(QString());
  // The key has two entries even without alerts, so it differs from the empty one at the start and
  // the first sync always goes through.
  if (key == _alertsKey) return;
  _alertsKey = key;
  // Must run before the new layout is made, as it frees the container of the old one.
  clear(_alerts);
  _alerts->setVisible(!alerts.empty());
  auto* col = ovBareLayout<QVBoxLayout>(_alerts, 7);
  // Home's note: the rows are the last set, not renewed.
  if (lastSet)
    col->addWidget(ovTextLabel(OvText::body().withSize(13).withColor(OvSignificance::watchInk()),
                               AlertsConsole::kLastSetNote, true));
  for (const ScopedAlert& a : alerts) col->addWidget(new _AlertBox(a.alert));
}

// Works like _syncAlerts(): collect what is shown, compare, and rebuild the whole block on a
// difference. With no conditions the key has one entry, with conditions seven, so losing them
// counts as a change too.
void LocationDetail::_syncConditions() {
  const std::optional<OvConditions> c = _console ? _console->conditionsFor(_place.id) : std::nullopt;
  // The clock of the conditions console serves both staleness and the age in the station line, so
  // the two cannot disagree about the time.
  const OvInstant now =
      c && _console->conditions() ? _console->conditions()->now() : OvClock::system().now();
  const bool stale = c && c->staleAt(now);
  // The station line includes the age of the reading, so the block is built again whenever that
  // text moves on, even if the reading itself is the same.
  QStringList key{QString::number(OvColors::text().rgba())};
  if (c)
    key << c->icon.value_or(QString()) << c->temperatureLong().value_or(QString())
        << c->sky.value_or(QString()) << c->windLineLong().value_or(QString())
        << _stationLine(*c, now) << QString::number(stale);
  if (key == _conditionsKey) return;
  _conditionsKey = key;
  clear(_conditions);
  _conditions->setVisible(c.has_value());
  // Returns only after the clearing, so the figures of an earlier reading do not stay behind.
  if (!c) return;
  const OvTone strong = stale ? OvColors::neutral500() : OvColors::text();
  auto* col = ovBareLayout<QVBoxLayout>(_conditions, 8);
  col->addWidget(ovTextLabel(heading(), QStringLiteral("CURRENT CONDITIONS")));

  auto* row = ovBareLayout<QHBoxLayout>(nullptr, 10);
  if (const auto icon = c->icon ? Ph::weather(c->icon->toStdString()) : std::nullopt) {
    auto* l = new QLabel(Ph::glyph(*icon));
    l->setFont(Ph::font(26));
    ovSetInk(l, stale ? OvColors::neutral600() : OvColors::neutral300());
    row->addWidget(l, 0, Qt::AlignVCenter);
  }
  auto* figures = ovBareLayout<QVBoxLayout>(nullptr, 2);
  auto* line = ovBareLayout<QHBoxLayout>(nullptr, 8);
  if (const auto t = c->temperatureLong()) {
    OvTextStyle s = OvText::panelTitle().withSize(30).withColor(strong);
    s.families.prepend(OvText::kSerif);
    s.tabularFigures = true;
    auto* temp = ovTextLabel(s, *t);
    // temperatureText() looks the label up by this name, as stationText() does with "station"
    // below, so the names have to change together.
    temp->setObjectName(QStringLiteral("temperature"));
    // The large figures and the smaller phrase stand on one baseline; centred, they would look
    // shifted against each other.
    line->addWidget(temp, 0, Qt::AlignBaseline);
  }
  if (c->sky) {
    auto* sky = new OvLineText(OvText::body().withColor(stale ? OvColors::neutral500() : OvColors::neutral300()),
                               *c->sky);
    line->addWidget(sky, 1, Qt::AlignBaseline);
  } else {
    // Stands in for the phrase, which would otherwise take the spare width, and keeps the
    // temperature at the left.
    line->addStretch(1);
  }
  figures->addLayout(line);
  if (const auto wind = c->windLineLong())
    figures->addWidget(ovTextLabel(OvText::note().withColor(OvColors::neutral400()), *wind));
  row->addLayout(figures, 1);
  col->addLayout(row);

  const QString station = _stationLine(*c, now);
  if (!station.isEmpty()) {
    auto* l = new OvLineText(OvText::mono({.color = stale ? OvColors::neutral600() : OvColors::neutral500(),
                                           .size = 11.5}),
                             station);
    l->setObjectName(QStringLiteral("station"));
    col->addWidget(l);
  }
  col->addWidget(ovTextLabel(
      OvText::note().withColor(OvColors::neutral500()),
      QStringLiteral("Measured at that station. The phrase and the picture are not: no station "
                     "reports how much of the sky is covered, so those come from the forecast "
                     "hour nearest now."),
      true));
}

QString LocationDetail::nameText() const { return _name->text(); }
QString LocationDetail::primaryText() const { return static_cast<_PrimaryButton*>(_primary)->text(); }

QStringList LocationDetail::alertTexts() const {
  QStringList out;
  if (_alerts->isHidden()) return out;
  for (QWidget* w : _alerts->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Boxes of an earlier build may still be waiting for their deletion. clear() has hidden them,
    // and this test keeps their texts out.
    if (w->isHidden()) continue;
    // _AlertBox has no Q_OBJECT, so qobject_cast cannot pick it out and dynamic_cast has to. The
    // note about the last set is a label and is caught by the second test.
    if (auto* box = dynamic_cast<_AlertBox*>(w))
      out << box->text();
    else if (auto* note = qobject_cast<QLabel*>(w))
      out << note->text();
  }
  return out;
}

QString LocationDetail::temperatureText() const {
  if (_conditions->isHidden()) return {};
  auto* l = _conditions->findChild<QLabel*>(QStringLiteral("temperature"));
  return l && !l->isHidden() ? l->text() : QString();
}

QString LocationDetail::stationText() const {
  if (_conditions->isHidden()) return {};
  // Right after a rebuild there may be two lines of this name, the old one hidden and awaiting
  // deletion, so the first one not hidden is taken.
  for (auto* l : _conditions->findChildren<OvLineText*>(QStringLiteral("station")))
    if (!l->isHidden()) return l->text();
  return {};
}

QString LocationDetail::radiusText() const { return _radiusFigure->text(); }

std::optional<int> LocationDetail::selectedRadius() const {
  for (QWidget* w : _radiusButtons)
    if (auto* b = static_cast<_RadiusButton*>(w); b->selectedState()) return b->miles();
  return std::nullopt;
}

QList<QWidget*> LocationDetail::radiusButtons() const { return _radiusButtons; }
QString LocationDetail::coordinatesText() const { return _coords->text(); }
QString LocationDetail::kindText() const { return _kind->text(); }
QString LocationDetail::removeText() const { return static_cast<_ActionButton*>(_remove)->label(); }
