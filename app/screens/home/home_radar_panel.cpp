/*
 * Shows one place on a fixed map with a ring around it, under a label, tap chips and a legend.
 * set() stores the state, moves the map and the overlays only if their inputs changed, and ends in
 * _sync(), which rebuilds the layer stack only when position, radius, scan or theme differ from
 * the last build. The timer also runs _sync(), to pick up a new scan, and so does the theme
 * follower. Until set() has given a place, _sync() does nothing.
 */
#include "screens/home/home_radar_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "data/radar_catalog.h"
#include "data/tile_fetcher.h"
#include "mapkit/map_view.h"
#include "mapkit/shape_layers.h"
#include "mapkit/vector_tile_layer.h"
#include "widgets/line_text.h"
#include "widgets/tap_box.h"
#include "screens/radar_map/layers/radar_tiles.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text_styles.h"
#include "widgets/place_ring.h"

namespace {

constexpr char32_t kEchoIcon = 57586;
constexpr char32_t kRadarMapIcon = 57506;
constexpr int kInset = 12;

const QString kBasemapKey = QStringLiteral("basemap");
const QString kRadarKey = QStringLiteral("n0q");
const QString kRingKey = QStringLiteral("ring");
const QString kDotKey = QStringLiteral("place");

// The national base reflectivity mosaic.
RadarProduct mosaic() {
  RadarProduct p;
  p.slug = QStringLiteral("n0q");
  p.label = QStringLiteral("Base reflectivity");
  p.shape = RadarShape::mosaic;
  return p;
}

}  // namespace

HomeRadarPanel::HomeRadarPanel(OvClock& clock, QWidget* parent)
    : QWidget(parent),
      _clock(clock),
      _map(new mapkit::MapView(nullptr, this)),
      _fetcher(OvHttpTileFetcher::shared()),
      _providers(Basemap::providers()),
      _label(new OvLineText(OvText::sectionLabel().withSize(11), {}, Qt::AlignLeft | Qt::AlignVCenter,
                            this)),
      _chips(new QWidget(this)),
      _echo(new _Chip(kEchoIcon, QStringLiteral("Echo"), false, _chips)),
      _full(new _Chip(kRadarMapIcon, QStringLiteral("Full radar"), true, _chips)),
      _legend(new _Legend(this)) {
  // Qt then leaves the background alone, so paintEvent has to fill the whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  _map->setFixed(true);
  _map->setBackground(OvColors::well());
  _map->setZoomRange(0, 30);
  _label->setText(QStringLiteral("RADAR · ") + mosaic().slug.toUpper());
  // Hidden to match the still empty _onToggle; set() compares the two.
  _echo->hide();
  _full->setAction([this] {
    // _onOpen is looked up at the tap, so set() need not wire the chips again. The copy stays
    // alive if the call leads back to set().
    if (const std::function<void()> fn = _onOpen) fn();
  });
  _echo->setAction([this] {
    if (const std::function<void()> fn = _onToggle) fn();
  });
  _label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

HomeRadarPanel::~HomeRadarPanel() = default;

void HomeRadarPanel::set(const SavedLocation& place, int radiusMi, bool radarShown,
                         std::function<void()> onOpen, std::function<void()> onToggle) {
  // Compared with the old values, so this must come before they are overwritten. A new radius
  // needs a new zoom just as a new position needs a move.
  const bool reframe = !_location || _location->position != place.position || _radiusMi != radiusMi;
  _location = place;
  _radiusMi = radiusMi;
  _radarShown = radarShown;
  _onOpen = std::move(onOpen);
  _onToggle = std::move(onToggle);
  // Overlays are placed (and raised) only when they change: a raise repaints the map below.
  const bool replace = _echo->isHidden() == bool(_onToggle);
  _echo->setVisible(bool(_onToggle));
  _echo->setOn(radarShown);
  _legend->setRadius(radiusMi);
  if (reframe) _frame();
  // No layout holds the legend. Its text widens when the radius goes from 8 to 10, and a width
  // that differs from the hint then has it placed again.
  if (replace || _legend->width() != _legend->sizeHint().width()) _place();
  _sync();
}

QString HomeRadarPanel::labelText() const { return _label->text(); }
QWidget* HomeRadarPanel::echoChip() const { return _onToggle ? _echo : nullptr; }
QWidget* HomeRadarPanel::fullRadarChip() const { return _full; }
QWidget* HomeRadarPanel::legend() const { return _legend; }

QStringList HomeRadarPanel::layerKeys() const {
  QStringList out;
  for (const mapkit::LayerPtr& l : _map->layers()) out << l->key();
  return out;
}

void HomeRadarPanel::_frame() {
  if (!_location) return;
  const double side = std::min(width(), height());
  _map->controller()->moveTo(_location->position,
                             _zoomFor(side, _location->position.latitude, _radiusMi));
}

void HomeRadarPanel::_sync() {
  if (!_location) return;
  _theme = _themes.current();
  // Hidden radar has no scan, so the passing of time alone then causes no rebuild.
  _scan = _radarShown ? std::optional<qint64>(radarScan(_clock.now())) : std::nullopt;
  const Built next{_location->position, _radiusMi, _scan, _theme};
  if (_built == next) return;
  // Taken before _built is overwritten. A new scan or theme alone leaves the ring and the dot as
  // they are.
  const bool shapes = !_built || _built->position != next.position || _built->radiusMi != next.radiusMi;
  _built = next;

  // No basemap layer is made until there is a theme; after that the same layer is kept and handed
  // the new ones.
  if (_theme && !_basemap) {
    mapkit::VectorTileLayerOptions options = _providers.layerOptions();
    options.maxNativeZoom = kBasemapMaxZoom;
    _basemap = std::make_shared<mapkit::VectorTileLayer>(kBasemapKey, options, _theme, _fetcher);
    _basemap->setBand(mapkit::Band::Below);
  } else if (_basemap && _basemap->theme() != _theme) {
    _basemap->setTheme(_theme);
  }
  if (shapes || !_ringLayer) {
    mapkit::Polyline ring;
    ring.points = _ring(_location->position, _radiusMi);
    ring.stroke.color = OvColors::accent();
    ring.stroke.width = 1.4;
    ring.stroke.style = mapkit::LineStyle::Dashed;
    ring.stroke.dash = 5;
    ring.stroke.gap = 5;
    mapkit::Circle dot;
    dot.centre = _location->position;
    dot.radius = 5;
    dot.fill = OvColors::accent();
    dot.border.color = OvColors::bg();
    dot.border.width = 1.4;
    // Made once, empty, and refilled on later changes, so both layers remain the same objects.
    if (!_ringLayer) {
      _ringLayer = std::make_shared<mapkit::PolylineLayer>(std::vector<mapkit::Polyline>{}, kRingKey);
      _dot = std::make_shared<mapkit::CircleLayer>(std::vector<mapkit::Circle>{}, kDotKey);
      _ringLayer->setBand(mapkit::Band::Above);
      _dot->setBand(mapkit::Band::Above);
    }
    _ringLayer->setPolylines({ring});
    _dot->setCircles({dot});
  }

  // Pushed bottom first: basemap, n0q, ring and place when all are present, without n0q while
  // radar is hidden.
  std::vector<mapkit::LayerPtr> stack;
  if (_basemap) stack.push_back(_basemap);
  if (_scan)
    stack.push_back(LiveRadarTiles(radarTileUrl(mosaic()),
                                   {{QStringLiteral("s"), QString::number(*_scan)}}, kRadarKey));
  stack.push_back(_ringLayer);
  stack.push_back(_dot);
  _map->setBackground(OvColors::well());
  _map->setLayers(std::move(stack));
}

void HomeRadarPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (_timer) return;
  _timer = _clock.createTimer(this);
  connect(_timer, &OvTimer::timeout, this, [this] {
    // Only the scan depends on time, so a tick has nothing to do while radar is hidden. If the
    // scan is still the same, _sync() returns early.
    if (_radarShown) _sync();
  });
  _timer->start(kTick);
}

void HomeRadarPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  _map->setGeometry(rect());
  _frame();
  _place();
}

void HomeRadarPanel::_place() {
  const int w = width(), h = height();
  _map->lower();
  const QSize label = _label->sizeHint();
  int x = w - kInset;
  const int chipY = 10;
  // Chips are laid from the right edge inwards, 6 px apart. At w = 400 with chips 100 and 60 wide,
  // the first lands at 388 - 100 = 288 and the second at 282 - 60 = 222. chipsLeft is then 222,
  // and the label may take up to 222 - 8 - 12 = 202. A hidden chip leaves no gap.
  for (_Chip* chip : {_full, _echo}) {
    if (chip->isHidden()) continue;
    const QSize s = chip->sizeHint();
    x -= s.width();
    chip->setGeometry(x, 0, s.width(), s.height());
    x -= 6;
  }
  const int chipsLeft = x + 6;
  _chips->setGeometry(0, chipY, w, _Chip::kHeight);
  _label->setGeometry(kInset, chipY, std::max(0, std::min(label.width(), chipsLeft - 8 - kInset)),
                      _Chip::kHeight);
  const QSize legend = _legend->sizeHint();
  _legend->setGeometry(kInset - 4, h - 10 - legend.height(), std::min(legend.width(), w), legend.height());
  // The chip strip spans the full width and so covers the label's place; the label has to be
  // raised after it.
  _chips->raise();
  _label->raise();
  _legend->raise();
}

void HomeRadarPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OvColors::well());
}

// ---- _Chip

_Chip::_Chip(char32_t icon, const QString& text, bool emphasis, QWidget* parent)
    : OvSpaceTap<QWidget>(parent), _icon(icon), _text(text), _emphasis(emphasis) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(text);
  setFixedHeight(kHeight);
}

void _Chip::setOn(bool on) {
  if (_on == on) return;
  _on = on;
  update();
}

QSize _Chip::sizeHint() const {
  const QFontMetricsF fm(OvText::control().withSize(12).font());
  // Margin, icon, gap, text and margin: 38 px plus the text. paintEvent starts the text at 10 + 12
  // + 5 = 27 and ends its box 8 px before the edge, which leaves 3 px to spare. A change here has
  // to be matched there.
  return {int(std::ceil(10 + 12 + 5 + fm.horizontalAdvance(_text) + 11)), kHeight};
}

void _Chip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool accent = _on || _emphasis;
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = accent ? ovWithAlpha(OvColors::accent(), _hover ? 0.32 : 0.22)
                       : ovWithAlpha(OvColors::well(), _hover ? 0.95 : 0.82);
  p.setPen(QPen(accent ? OvColors::accent() : OvColors::neutral700(), 1));
  p.setBrush(fill);
  p.drawRoundedRect(box, kHeight / 2.0, kHeight / 2.0);
  const QColor ink = accent ? OvColors::accent200() : OvColors::neutral400();
  p.setPen(ink);
  p.setFont(Ph::font(12));
  p.drawText(QRectF(10, 0, 12, height()), Qt::AlignCenter, Ph::glyph(_icon));
  p.setFont(OvText::control().withSize(12).font());
  p.drawText(QRectF(27, 0, width() - 27 - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, _text);
}

void _Chip::mouseReleaseEvent(QMouseEvent* e) {
  // A release off the chip does nothing, so a press can be cancelled by dragging away.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void _Chip::tap() {
  // The action may rebuild what holds this chip: keep a copy for the call.
  if (const std::function<void()> fn = _action) fn();
}

void _Chip::enterEvent(QEnterEvent*) {
  _hover = true;
  update();
}

void _Chip::leaveEvent(QEvent*) {
  _hover = false;
  update();
}

// ---- _Legend

namespace {
constexpr QRgb kSwatches[] = {0xFF165C76, 0xFF1A8096, 0xFF22A880, 0xFF38BA60, 0xFFD0C44A,
                              0xFFE29E3A, 0xFFE86C3C, 0xFFE0464A, 0xFFC83E80};
constexpr int kSwatchW = 12, kSwatchH = 6, kPad = 6;
}  // namespace

_Legend::_Legend(QWidget* parent) : QWidget(parent) {
  setToolTip(QStringLiteral("© OpenStreetMap contributors, © Protomaps"));
  setAttribute(Qt::WA_Hover);
}

void _Legend::setRadius(int radiusMi) {
  if (_radiusMi == radiusMi) return;
  _radiusMi = radiusMi;
  updateGeometry();
  update();
}

QString _Legend::text() const {
  return QStringLiteral("15·60 dBZ · ") + QString::number(_radiusMi) + QStringLiteral(" mi");
}

QSize _Legend::sizeHint() const {
  const QFontMetricsF fm(OvText::mono({.color = std::nullopt, .size = 11}).font());
  // The 9 is the count of kSwatches; it stands here, in the paint loop and in the text's offset,
  // and all three have to change together. The width is 6 + 108 + 8 + 6 = 128 plus the text.
  return {int(std::ceil(kPad + 9 * kSwatchW + 8 + fm.horizontalAdvance(text()) + kPad)), 22};
}

void _Legend::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ovWithAlpha(OvColors::bg(), 0.72));
  p.drawRoundedRect(QRectF(rect()), 6, 6);
  const double y = (height() - kSwatchH) / 2.0;
  for (int i = 0; i < 9; ++i)
    p.fillRect(QRectF(kPad + i * kSwatchW, y, kSwatchW, kSwatchH), QColor::fromRgba(kSwatches[i]));
  const OvTextStyle s = OvText::mono({.color = std::nullopt, .size = 11});
  p.setFont(s.font());
  p.setPen(OvColors::neutral300());
  p.drawText(QRectF(kPad + 9 * kSwatchW + 8, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
             text());
}
