/*
 * Lets the user place a point by moving a map under a crosshair fixed at its middle, so the placed
 * point is the camera's centre. Camera events enter at _onCamera(), which moves the connecting
 * line at once through _live but writes to the wizard through _commit() only when a movement is
 * finished. Wizard changes return through _onWizard() to refresh(), which updates instruction,
 * card, marks and layout. _userMoved and _keepPoint stop a late position fix from pulling the map
 * away, and _mapReady holds back writing until the map reports itself ready. In relay mode the
 * crosshair stands for either the event or the spotter, as the wizard's placing() says.
 */
#include "screens/spotter/where_step.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/after_frame.h"
#include "core/number_text.h"
#include "core/spawn.h"
#include "data/tile_fetcher.h"
#include "mapkit/map_view.h"
#include "mapkit/marker_layer.h"
#include "mapkit/shape_layers.h"
#include "mapkit/vector_tile_layer.h"
#include "models/report_form.h"
#include "screens/spotter/report_coordinate_entry.h"
#include "state/report_wizard.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/theme_host.h"
#include "widgets/keyboard_reach.h"
#include "widgets/location_search.h"
#include "widgets/scopes.h"
#include "widgets/status_dot.h"

namespace {

constexpr char32_t kPlusGlyph = 0xE3D4;
constexpr char32_t kMinusGlyph = 0xE32A;
constexpr char32_t kWhereLocateGlyph = 0xE1D6;
constexpr char32_t kNoTypeGlyph = 0xEA64;
constexpr int kMapInset = 12;
constexpr int kSwitchHeight = 38;  // the place search's height, for the two side by side
constexpr double kJumpZoom = 13;
constexpr double kMyLocationZoom = 14;
constexpr double kHailFixMetres = 15;

const QString kBasemapKey = QStringLiteral("basemap");
const QString kLineKey = QStringLiteral("where-line");
const QString kMarksKey = QStringLiteral("where-marks");

QString coordinatesText(LatLng p) {
  return ovFixed(p.latitude, 4) + QStringLiteral(", ") + ovFixed(p.longitude, 4);
}

// Outside relay mode placing() is ignored and the crosshair always means the event. The
// instruction, the card and the marks all ask here, so they agree on which point is being placed.
bool placingSpotter(const OvReportWizard& w) {
  return w.mode() == OvReportMode::relay && w.placing() == OvPlacingPoint::spotter;
}

QColor dotColor(WhereStatus::Dot dot) {
  switch (dot) {
    case WhereStatus::Dot::muted:
      return OvColors::neutral500();
    case WhereStatus::Dot::amber:
      return OvSignificance::watchInk();
    case WhereStatus::Dot::green:
      return OvColors::okBright();
    case WhereStatus::Dot::none:
      break;
  }
  return Qt::transparent;
}

// The own fix: a soft accent ring around a dot ringed in the well colour.
void paintFixMark(QPainter& p, const QSizeF& box, QColor accent, QColor well) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(box.width() / 2, box.height() / 2);
  // The ring follows the box, less 1 for its outline: a box of 44 gives a radius of 21. The dot's
  // radius stays 6 at any size.
  const double r = box.width() / 2 - 1;
  p.setPen(QPen(ovWithAlpha(accent, 0.4), 1));
  p.setBrush(ovWithAlpha(accent, 0.14));
  p.drawEllipse(c, r, r);
  p.setPen(QPen(well, 2));
  p.setBrush(accent);
  p.drawEllipse(c, 6, 6);
}

// A relayed spotter said on air: initials in a circle over a small tag.
void paintRelaySpotterMark(QPainter& p, const QSizeF& box, const QString& initials,
                           QColor accent, QColor surface, QColor text, QColor muted) {
  p.setRenderHint(QPainter::Antialiasing);
  // The circle's centre, 17 down, is the spot that belongs on the map point. _marks() anchors the
  // 64 high box at 17/64 for this reason; changing one without the other would shift the mark off
  // its place.
  const QPointF c(box.width() / 2, 17);
  p.setPen(QPen(surface, 2));
  p.setBrush(accent);
  p.drawEllipse(c, 17, 17);
  QFont f = OvText::control().font();
  f.setPixelSize(12);
  f.setWeight(QFont::DemiBold);
  p.setFont(f);
  p.setPen(OvColors::onAccent());
  p.drawText(QRectF(c.x() - 17, 0, 34, 34), Qt::AlignCenter, initials);
  QFont small = OvText::note().font();
  small.setPixelSize(10);
  p.setFont(small);
  const QString tag = QStringLiteral("said on air");
  const double w = QFontMetricsF(small).horizontalAdvance(tag) + 10;
  const QRectF pill(c.x() - w / 2, 40, w, 16);
  p.setPen(QPen(ovWithAlpha(muted, 0.6), 1));
  p.setBrush(surface);
  p.drawRoundedRect(pill, 8, 8);
  p.setPen(text);
  p.drawText(pill, Qt::AlignCenter, tag);
}

// The event seen from the spotter's point: its icon in a watch-ink circle.
void paintEventMark(QPainter& p, const QSizeF& box, char32_t glyph, QColor ink) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(box.width() / 2, box.height() / 2);
  p.setPen(QPen(ink, 1.5));
  p.setBrush(ovWithAlpha(ink, 0.18));
  p.drawEllipse(c, box.width() / 2 - 1, box.height() / 2 - 1);
  p.setFont(Ph::font(16));
  p.setPen(ink);
  p.drawText(QRectF(QPointF(0, 0), box), Qt::AlignCenter, Ph::glyph(glyph));
}

// Folds a value into a running fingerprint. The order of the calls counts, so swapping two values
// gives a different result in practice.
size_t mix(size_t seed, size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }
size_t hashPoint(size_t seed, LatLng p) {
  return mix(mix(seed, std::hash<double>{}(p.latitude)), std::hash<double>{}(p.longitude));
}


}  // namespace

// ---- texts ----

WhereStatus ovWhereStatus(const OvReportWizard& w) {
  // Relay answers never carry a dot or a retry, since this device's own position plays no part in
  // them. The source is tested before the point: a spotter whose position was not said on air does
  // not have to be placed.
  if (w.mode() == OvReportMode::relay) {
    if (w.positionSource() != OvSpotterPositionSource::saidOnAir)
      return {WhereStatus::Dot::none, QStringLiteral("Spotter position unknown \u00b7 the event only")};
    if (!w.relaySpotterPoint())
      return {WhereStatus::Dot::none,
              QStringLiteral("Place ") + w.spotterName() + QStringLiteral(" too: switch to Placing above")};
    return {WhereStatus::Dot::none,
            QStringLiteral("Spotter position relayed by voice \u00b7 scored as relayed")};
  }
  // Locating is tested before the fix, so a new attempt shows as running even if an older fix is
  // still there.
  if (w.locating()) return {WhereStatus::Dot::muted, QStringLiteral("Getting your position...")};
  // The third value offers the retry; this is the one case that sets it.
  if (!w.fixPoint())
    return {WhereStatus::Dot::amber, QStringLiteral("No GPS fix \u00b7 sent as a map pin"), true};
  QString text = QStringLiteral("Your GPS fix");
  // An unknown accuracy is left out, and so is an infinite or NaN one, which could not be rounded
  // to a usable integer. 12.6 reads as "±13 m".
  if (const auto acc = w.fixAccuracyM(); acc && std::isfinite(*acc))
    text += QStringLiteral(" \u00b1") + QString::number(std::lround(*acc)) + QStringLiteral(" m");
  text += QStringLiteral(" \u00b7 bearing worked out for you");
  return {WhereStatus::Dot::green, text};
}

QString ovWhereInstruction(const OvReportWizard& w, bool userMoved) {
  // The first case that applies wins: placing the spotter, then the note on where the map started,
  // then the usual request. The note goes as soon as a fix arrives, locating begins or the user
  // moves the map.
  if (placingSpotter(w))
    return QStringLiteral("Move the map until the crosshair sits where ") + w.spotterName() +
           QStringLiteral(" said they were.");
  if (w.mode() == OvReportMode::self && !w.fixPoint() && !w.locating() && !userMoved)
    return QStringLiteral("No location, so the map starts on your radar view.");
  const auto type = w.eventType();
  // No type and "other" have no name that fits the sentence, so they share a neutral phrase. A
  // type labelled "Hail" would give "sits on the hail."
  const QString what = !type || *type == OvEventType::other
                           ? QStringLiteral("what was seen")
                           : QStringLiteral("the ") + label(*type).toLower();
  return QStringLiteral("Move the map until the crosshair sits on ") + what + u'.';
}

// Offered only for hail reported by the observer who has a fix, and only while the event is not
// already there. At exactly 15 m the button is gone; further off, or when no distance can be
// worked out, it shows. Using it moves the map to the fix, which then hides it.
bool ovWhereOffersFix(const OvReportWizard& w) {
  if (w.mode() != OvReportMode::self || w.eventType() != OvEventType::hail || !w.fixPoint())
    return false;
  if (!w.eventPoint()) return true;
  const auto metres = geodesy::distanceM(*w.eventPoint(), *w.fixPoint());
  return !metres || *metres > kHailFixMetres;
}

// ---- crosshair ----

_Crosshair::_Crosshair(QWidget* parent) : QWidget(parent) {
  // The crosshair lies over the middle of the map, so without this it would swallow the drags and
  // wheel turns meant for the map.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(kSize, kSize);
}

void _Crosshair::setInk(const QColor& ink) {
  if (ink == _ink) return;
  _ink = ink;
  update();
}

void _Crosshair::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The figure is laid out on a square of 56: a ring 14 from the centre and ticks from 14 to 26,
  // just inside the half width of 28.
  const double s = width() / 56.0;
  const QPointF c = QRectF(rect()).center();
  const auto figure = [&](const QColor& colour, double stroke) {
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 14 * s, 14 * s);
    for (const QPointF d : {QPointF(0, -1), QPointF(0, 1), QPointF(-1, 0), QPointF(1, 0)})
      p.drawLine(c + d * 14 * s, c + d * 26 * s);
  };
  // The wider, darker pass goes first and the ink on top of it, leaving a rim of (4.4 - 2.2) / 2 =
  // 1.1 on each side that keeps the lines readable on any map colour.
  figure(ovWithAlpha(OvColors::well(), 0.6), 4.4);
  figure(_ink, 2.2);
  p.setPen(Qt::NoPen);
  p.setBrush(_ink);
  p.drawEllipse(c, 2.5 * s, 2.5 * s);
}

// ---- pill ----

_Pill::_Pill(QWidget* parent) : QWidget(parent), _label(new QLabel(this)) {
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  _restyle();
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(12, 8, 12, 8);
  box->addWidget(_label);
}

void _Pill::_restyle() { OvText::note().withSize(13).withColor(OvColors::text()).applyTo(_label); }

// The label's style holds fixed colours, so it has to be applied again when the theme changes; the
// box is painted with current colours anyway.
bool _Pill::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  return QWidget::event(e);
}

QString _Pill::text() const { return _label->text(); }

void _Pill::setText(const QString& text) {
  // refresh() sets the text on every pass; an unchanged one must not cost a new layout.
  if (text == _label->text()) return;
  _label->setText(text);
  _label->setAccessibleName(text);
  // _layoutMap() asks for the pill's size in the same pass, before Qt would recompute it, so the
  // cached sizes have to go now.
  layout()->invalidate();
  updateGeometry();
}

int _Pill::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void _Pill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  ovReportBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ovWithAlpha(OvColors::surface(), 0.96),
              OvColors::neutral700(), 10);
}

// ---- map buttons ----

_Fab::_Fab(char32_t glyph, const QString& label, std::function<void()> action, QWidget* parent)
    : _ReportTappable(std::move(action), parent), _glyph(glyph) {
  setFixedSize(kSize, kSize);
  // A click leaves the keyboard focus where it is, so typed coordinates stay.
  setFocusPolicy(Qt::TabFocus);
  setToolTip(label);
  setAccessibleName(label);
}

void _Fab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset puts the centre of a one pixel outline on the pixel grid, so antialiasing
  // does not smear it over two.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  ovReportBox(p, r, ovWithAlpha(OvColors::surface(), 0.96), OvColors::neutral700(), 12);
  ovReportHoverTint(p, r, 12, ink());
  p.setFont(Ph::font(20));
  p.setPen(OvColors::text());
  p.drawText(rect(), Qt::AlignCenter, Ph::glyph(_glyph));
}

// ---- place card ----

_PlaceCard::_PlaceCard(std::function<void()> onRetry, std::function<void()> onHere, QWidget* parent)
    : QWidget(parent),
      _title(new QLabel),
      _tag(new QLabel),
      _coords(new QLabel),
      _dotView(new OvStatusDot),
      _statusText(new QLabel),
      _retry(new ReportLinkButton(QStringLiteral("Retry"), std::move(onRetry))),
      _here(new ReportOutlineButton(QStringLiteral("It fell here, where I am"), std::move(onHere),
                                    kWhereLocateGlyph, OvColors::accent())) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(6);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  // Plain text, so that a spotter's name containing markup characters appears as written.
  for (QLabel* l : {_title, _tag, _coords, _statusText}) l->setTextFormat(Qt::PlainText);
  _title->setWordWrap(true);
  head->addWidget(_title, 1);
  head->addWidget(_tag, 0, Qt::AlignTop);
  column->addLayout(head);
  column->addWidget(_coords);
  auto* status = new QHBoxLayout;
  status->setSpacing(8);
  status->addWidget(_dotView, 0, Qt::AlignVCenter);
  _statusText->setWordWrap(true);
  status->addWidget(_statusText, 1);
  status->addWidget(_retry, 0, Qt::AlignVCenter);
  column->addLayout(status);
  column->addWidget(_here, 0, Qt::AlignLeft);
  // Both buttons start hidden; set() decides on each pass whether they show.
  _here->hide();
  _retry->hide();
  _restyle();
}

void _PlaceCard::_restyle() {
  OvText::rowTitle().withColor(OvColors::text()).applyTo(_title);
  OvText::mono({OvColors::neutral300(), 0.02, 13, 500}).applyTo(_coords);
  OvText::note().withSize(13).withColor(OvColors::neutral300()).applyTo(_statusText);
  _styleTag();
}

void _PlaceCard::_styleTag() {
  // The colour is chosen from the tag's text, so the text must be set before this is called.
  // HexArgb keeps the alpha in the style sheet; the default form of name() would drop it and make
  // the background solid.
  const QColor c = _tag->text() == QStringLiteral("spotter") ? OvColors::accent() : OvSignificance::watchInk();
  OvText::sectionLabel().withSize(11).withColor(c).applyTo(_tag);
  _tag->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 6px; }")
          .arg(c.name(QColor::HexArgb), ovWithAlpha(c, 0.14).name(QColor::HexArgb)));
}

bool _PlaceCard::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  return QWidget::event(e);
}

void _PlaceCard::set(const OvReportWizard& w) {
  const bool spotter = placingSpotter(w);
  // Title, tag and coordinates all speak of the point under the crosshair; the other point is not
  // shown on the card.
  const std::optional<LatLng> point = spotter ? w.relaySpotterPoint() : w.eventPoint();
  QString title;
  if (spotter)
    title = QStringLiteral("Where ") + w.spotterName() + QStringLiteral(" was");
  else
    title = w.eventFromSpotter().value_or(QStringLiteral("Where the crosshair is"));
  _title->setText(title);
  const QString tag = spotter ? QStringLiteral("spotter") : QStringLiteral("event");
  if (tag != _tag->text()) {
    _tag->setText(tag);
    _styleTag();
  }
  _coords->setText(point ? coordinatesText(*point) : QStringLiteral("Not placed yet"));
  _status = ovWhereStatus(w);
  // The cast relies on the constructor having made _dotView as an OvStatusDot; keep the two in
  // step.
  static_cast<OvStatusDot*>(_dotView)->setColor(dotColor(_status.dot));
  _dotView->setVisible(_status.dot != WhereStatus::Dot::none);
  _statusText->setText(_status.text);
  _retry->setVisible(_status.retry);
  _here->setVisible(ovWhereOffersFix(w));
  // The step asks for the new height at once: drop every nested layout's cached height.
  for (QLayout* l : findChildren<QLayout*>()) l->invalidate();
  layout()->invalidate();
  updateGeometry();
}

QString _PlaceCard::title() const { return _title->text(); }
QString _PlaceCard::tag() const { return _tag->text(); }
QString _PlaceCard::coordinates() const { return _coords->text(); }
QString _PlaceCard::status() const { return _statusText->text(); }
// isVisibleTo() tells whether the button would show once the card does, so the answer is right
// even before the step is on screen, when isVisible() would be false.
QWidget* _PlaceCard::retry() const { return _retry->isVisibleTo(this) ? _retry : nullptr; }
QWidget* _PlaceCard::hereButton() const { return _here->isVisibleTo(this) ? _here : nullptr; }

int _PlaceCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void _PlaceCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  ovReportBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ovWithAlpha(OvColors::surface(), 0.96),
              OvColors::neutral700(), 12);
}

// ---- relay bar ----

_RelayBar::_RelayBar(LocationSearch* search, std::function<void(int)> onPlace, QWidget* parent)
    : QWidget(parent),
      _search(search),
      _switch(new QWidget(this)),
      _event(new ReportChip(QStringLiteral("Placing: the event"), std::nullopt, true,
                            [onPlace] { onPlace(int(OvPlacingPoint::event)); }, kSwitchHeight)),
      _spotter(new ReportChip(QStringLiteral("Placing: the spotter"), std::nullopt, false,
                              [onPlace] { onPlace(int(OvPlacingPoint::spotter)); }, kSwitchHeight)) {
  // The search may be null, as it is when WhereStep first makes the bar; given one, the bar
  // becomes its parent and deletes it along with itself.
  if (_search) _search->setParent(this);
  // Drawn under the search: after it among the children, whose order the Tab order follows.
  _switch->raise();
  _switch->setAccessibleName(QStringLiteral("What the crosshair places"));
  auto* row = new QHBoxLayout(_switch);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(_event, 1);
  row->addWidget(_spotter, 1);
  _switch->hide();
}

void _RelayBar::set(const OvReportWizard& w, bool compact) {
  // Only a position said on air can be placed by hand, so for other sources the switch is hidden.
  const bool offered = w.positionSource() == OvSpotterPositionSource::saidOnAir;
  _compact = compact;
  _switch->setVisible(offered);
  _spotter->setLabel(QStringLiteral("Placing: ") + w.spotterName());
  _event->setSelected(w.placing() == OvPlacingPoint::event);
  _spotter->setSelected(w.placing() == OvPlacingPoint::spotter);
  setVisible(!empty());
  _layout();
}

QWidget* _RelayBar::placingSwitch() const { return _switch->isVisibleTo(this) ? _switch : nullptr; }

// Uses isHidden(), which reports what was asked of the switch itself; isVisible() would also be
// false while the bar is hidden, and the bar could then never show again.
bool _RelayBar::empty() const { return !_search && _switch->isHidden(); }

// The search's own height: it is fixed, which its size hint does not say.
static int searchHeight(const LocationSearch* search) {
  return search ? std::max(search->sizeHint().height(), search->minimumHeight()) : 0;
}

// With search and switch both 38 high, stacking them takes 38 + 8 + 38 plus 24 for the insets, so
// 108. Side by side, or with just one of them, it is 38 + 24 = 62. _layout() uses the same gaps.
int _RelayBar::heightForWidth(int) const {
  if (empty()) return 0;
  const int s = searchHeight(_search);
  const int t = _switch->isHidden() ? 0 : _switch->sizeHint().height();
  const int inner = _compact || !_search || _switch->isHidden() ? std::max(s, t) : s + 8 + t;
  return inner + 2 * kMapInset;
}

void _RelayBar::resizeEvent(QResizeEvent*) { _layout(); }

void _RelayBar::_layout() {
  const int w = width() - 2 * kMapInset;
  const int s = searchHeight(_search);
  const int t = _switch->sizeHint().height();
  const bool both = _search && !_switch->isHidden();
  if (both && _compact) {
    // In a bar 480 wide, w is 456 and each half 224, with the switch starting at 244, a gap of 8.
    // The switch is placed from the right edge, so with an odd width the spare pixel falls into
    // the gap.
    const int half = (w - 8) / 2;
    _search->setGeometry(kMapInset, kMapInset, half, s);
    _switch->setGeometry(kMapInset + w - half, kMapInset, half, t);
    return;
  }
  int y = kMapInset;
  if (_search) {
    _search->setGeometry(kMapInset, y, w, s);
    y += s + 8;
  }
  _switch->setGeometry(kMapInset, y, w, t);
}

// ---- step ----

WhereStep::WhereStep(OvReportWizard* wizard, OvApi* api, bool wide, OvClock& clock, QWidget* parent)
    : QWidget(parent),
      _wizard(wizard),
      _api(api),
      _wide(wide),
      _clock(clock),
      _controller(nullptr),
      _mapArea(new QWidget(this)),
      _fetcher(OvHttpTileFetcher::shared()),
      _line(std::make_shared<mapkit::PolylineLayer>(std::vector<mapkit::Polyline>{}, kLineKey)),
      _markLayer(std::make_shared<mapkit::MarkerLayer>(std::vector<mapkit::Marker>{}, kMarksKey)) {
  // The start: the point being placed, else the other point, else the radar map's view.
  const std::optional<LatLng> start = wizard ? wizard->mapStart() : std::nullopt;
  // Back on the step after the event was placed: a fix must not carry that point away.
  _keepPoint = wizard && wizard->eventPoint().has_value();
  // 4 goes with the default centre, when there is nowhere to start from. A point already placed or
  // a known spotter opens close in at 13, the radar view at 10.
  double zoom = 4;
  if (start) zoom = (wizard->eventPoint() || wizard->spotterPoint()) ? 13 : 10;
  _controller = new mapkit::MapController(start.value_or(LatLng{kUsLatitude, kUsLongitude}), zoom, this);
  _controller->setZoomRange(kMinZoom, kMaxZoom);
  _view = new mapkit::MapView(_controller, _mapArea);
  _view->setInteractions(mapkit::kAllInteractions);
  // Its arrow and zoom keys move the map under the crosshair: a Tab stop, ringed.
  _view->setAccessibleName(QStringLiteral("Map"));
  ovRingOverKeyboardFocus(_view);
  _view->setBackground(OvColors::well());
  _line->setBand(mapkit::Band::Above);
  _markLayer->setBand(mapkit::Band::Above);
  // Siblings made later lie on top in Qt, so the crosshair, pill, buttons and card have to be
  // created after the map view.
  _crosshair = new _Crosshair(_mapArea);
  _pill = new _Pill(_mapArea);
  _zoomIn = new _Fab(kPlusGlyph, QStringLiteral("Zoom in"), [this] { _zoom(+1); }, _mapArea);
  _zoomOut = new _Fab(kMinusGlyph, QStringLiteral("Zoom out"), [this] { _zoom(-1); }, _mapArea);
  // Only the reporting observer has an own location to go back to. In relay mode _toMe stays null,
  // which _layoutMap() allows for.
  if (wizard && wizard->mode() == OvReportMode::self)
    _toMe = new _Fab(
        kWhereLocateGlyph, QStringLiteral("Back to my location"),
        [this] { ovSpawn(this, _toMyLocation()); }, _mapArea);
  // The card sits in a scroll area because on a low map it can be taller than the room it gets.
  _cardScroll = new QScrollArea(_mapArea);
  _cardScroll->setFrameShape(QFrame::NoFrame);
  _cardScroll->setWidgetResizable(true);
  _cardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _cardScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _cardScroll->viewport()->setAutoFillBackground(false);
  _card = new _PlaceCard([this] { ovSpawn(this, locateForReport(this, _wizard)); },
                         [this] { _toFix(); });
  _cardScroll->setWidget(_card);
  _card->setAutoFillBackground(false);

  if (wizard && wizard->mode() == OvReportMode::relay)
    _bar = new _RelayBar(nullptr, [this](int which) { _place(which); }, this);

  connect(_controller, &mapkit::MapController::cameraChanged, this,
          [this](const mapkit::CameraEvent& e) { _onCamera(e); });
  if (wizard) _listening = wizard->addListener(this, [this] { _onWizard(); });
  _syncBasemap();
  refresh();
}

WhereStep::~WhereStep() {
  // Both connections are cut first, so that nothing happening while the map is torn down can call
  // into a step that is half destroyed.
  disconnect(_listening);
  disconnect(_controller, nullptr, this, nullptr);
  // The view lets go of the controller before either goes.
  delete _mapArea;
  delete _controller;
}

QWidget* WhereStep::cardArea() const { return _cardScroll; }
mapkit::PolylineLayer* WhereStep::lineLayer() const { return _line.get(); }
mapkit::MarkerLayer* WhereStep::markLayer() const { return _markLayer.get(); }

// Swaps the first bar, which has no search, for one that has it. This happens once, as the test
// for an existing search stops later shows; without an API the bar stays without a search.
void WhereStep::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The place search needs the machine's position from the scope above, known once shown.
  if (_bar && _api && !_bar->search()) {
    auto* search = new LocationSearch(
        _api, OvGeolocationScope::maybeOf(this),
        [this](LatLng point, double zoom) {
          // Picking a place counts as moving the map, so a fix that arrives later does not take it
          // away.
          _userMoved = true;
          _moveTo(point, zoom);
        },
        {}, &_clock);
    delete _bar;
    _bar = new _RelayBar(search, [this](int which) { _place(which); }, this);
    _bar->show();
    // Made after the map and the strip under it, it comes first in the Tab order, as drawn:
    // first among the step's children too, which the frame's order follows.
    _bar->lower();
    ovTabOrderBefore(_mapArea, {_bar});
    refresh();
  }
}

bool WhereStep::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) {
    _syncBasemap();
    // Forces the marks to be drawn again. Their fingerprint does not include every colour they
    // use: the text and muted colours of the relayed spotter's mark are left out.
    _marksDrawn = 0;
    refresh();
  }
  return QWidget::event(e);
}

void WhereStep::_syncBasemap() {
  _view->setBackground(OvColors::well());
  const BasemapTheme& theme = _themes.current();
  // Without a theme there is no basemap yet, and the map shows only the line and the marks. Once
  // made, the layer is kept and merely given the new theme.
  if (theme && !_basemap) {
    if (!_providers) _providers = Basemap::providers();
    _basemap = std::make_shared<mapkit::VectorTileLayer>(kBasemapKey, _providers->layerOptions(),
                                                         theme, _fetcher);
    _basemap->setBand(mapkit::Band::Below);
  } else if (_basemap && theme && _basemap->theme() != theme) {
    _basemap->setTheme(theme);
  }
  // The whole stack is handed over each time, since the basemap may have joined since the last
  // call.
  std::vector<mapkit::LayerPtr> stack;
  if (_basemap) stack.push_back(_basemap);
  stack.push_back(_line);
  stack.push_back(_markLayer);
  _view->setLayers(std::move(stack));
}

void WhereStep::_onWizard() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  // The one automatic jump to a fix that came before the user touched the map.
  if (_mapReady && !_userMoved && !_keepPoint && w.mode() == OvReportMode::self && w.fixPoint()) {
    // Set before the move, because the move can lead through _commit() and the wizard back into
    // this method, which must not jump a second time. The zoom only ever goes closer: 4 becomes
    // 13, 15 stays 15.
    _userMoved = true;
    _moveTo(*w.fixPoint(), std::max(_controller->camera().zoom(), kJumpZoom));
  }
  refresh();
}

void WhereStep::refresh() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  _crosshair->setInk(OvSignificance::watchInk());
  _pill->setText(ovWhereInstruction(w, _userMoved));
  _card->set(w);
  // The limits match those in _layout(), which sets the bar again; change both together or the bar
  // would flip between its two forms within one refresh.
  if (_bar) _bar->set(w, height() < 420 && width() >= 480);
  if (_coords) _coords->refresh();
  _marks();
  // Last, because the new texts may have changed the heights of the pill, the card and the bar.
  _layout();
}

void WhereStep::_onCamera(const mapkit::CameraEvent& e) {
  _follow();
  using S = mapkit::CameraSource;
  if (e.source == S::Ready) {
    // From here on _commit() has an effect. The starting centre is itself written to the wizard a
    // frame later, so a point is placed even if the map is never touched.
    _mapReady = true;
    ovAfterFrame(this, [this] {
      if (_shown()) _commit();
    });
    return;
  }
  // Moves made by code, such as a jump to a fix or a search result, have no gesture to wait for
  // and are written at once.
  if (e.source == S::Move) {
    _commit();
    return;
  }
  if (!e.byUser()) return;
  // A gesture is written when it ends; wheel and keyboard steps come as single ends.
  if (e.phase == mapkit::CameraPhase::Start) _userMoved = true;
  // During a drag, the start marks the map as moved, the steps between only pull the line along
  // through _follow(), and the end writes the point.
  if (e.phase == mapkit::CameraPhase::End) {
    if (e.source == S::Wheel || e.source == S::Keyboard) _userMoved = true;
    _commit();
  }
}

void WhereStep::_follow() {
  // While _layout() is placing the map, the camera may report changes caused by the new size. They
  // are taken up a frame later, with the centre as it is by then, so the layers are not changed in
  // the middle of a layout.
  if (_laying > 0) {
    ovAfterFrame(this, [this] {
      if (_shown()) _setLive(_controller->camera().centre());
    });
    return;
  }
  _setLive(_controller->camera().centre());
}

void WhereStep::_setLive(std::optional<LatLng> centre) {
  // Zooming keeps the centre, so an unchanged one ends here without rebuilding the line.
  if (centre == _live) return;
  _live = centre;
  _marks();
}

void WhereStep::_commit() {
  // Before the map is ready its centre is not a choice of the user's and must not be written.
  if (_mapReady && _wizard) _wizard->placeAt(_controller->camera().centre());
}

void WhereStep::_moveTo(LatLng point, double zoom) { _controller->moveTo(point, zoom); }

void WhereStep::_zoom(int delta) {
  const mapkit::Camera& c = _controller->camera();
  // Keeps the centre, so the placed point stays, and stops at the ends of the zoom range.
  // _userMoved is not set: the first fix may still move the map after a zoom button was used.
  _moveTo(c.centre(), std::clamp(c.zoom() + delta, kMinZoom, kMaxZoom));
}

QCoro::Task<void> WhereStep::_toMyLocation() {
  // The step can be closed while the position is being sought, so nothing of it may be touched
  // after the wait until this pointer, and the wizard's, have been checked.
  QPointer<WhereStep> self(this);
  if (!_wizard) co_return;
  if (!_wizard->fixPoint()) {
    auto locating = locateForReport(this, _wizard);
    co_await locating;
    if (!self || !_wizard) co_return;
  }
  const std::optional<LatLng> fix = _wizard->fixPoint();
  // Locating may have ended without a fix, or the step may no longer be shown; the map then stays
  // where it is.
  if (!fix || !_shown()) co_return;
  _userMoved = true;
  _moveTo(*fix, std::max(_controller->camera().zoom(), kMyLocationZoom));
}

void WhereStep::_toFix() {
  // Unlike _toMyLocation() this never starts locating: its button is offered only while there is a
  // fix. The move itself then places the event there.
  if (!_wizard || !_wizard->fixPoint()) return;
  _userMoved = true;
  _moveTo(*_wizard->fixPoint(), std::max(_controller->camera().zoom(), kMyLocationZoom));
}

void WhereStep::_typed(LatLng point) {
  if (!_wizard) return;
  _userMoved = true;
  // The typed point goes to the wizard directly instead of being read back from the camera. The
  // map then follows, coming closer if needed: zoom 10 becomes 13, 15 stays.
  _wizard->placeAt(point);
  if (_mapReady) _moveTo(point, std::max(_controller->camera().zoom(), kJumpZoom));
}

void WhereStep::_place(int which) {
  if (!_wizard) return;
  const auto point = OvPlacingPoint(which);
  // Must come before the move. A move writes the centre to whichever point is being placed, so
  // moving first would put the newly chosen point's position on the other one. If the chosen point
  // has none yet, the map stays and the user moves it.
  _wizard->setPlacing(point);
  const std::optional<LatLng> placed =
      point == OvPlacingPoint::spotter ? _wizard->relaySpotterPoint() : _wizard->eventPoint();
  if (placed && _mapReady) _moveTo(*placed, _controller->camera().zoom());
}

void WhereStep::_marks() {
  if (!_wizard) return;
  const OvReportWizard& w = *_wizard;
  const bool spotterPlaced = placingSpotter(w);
  std::optional<LatLng> spotter, event;
  // The point under the crosshair is taken from the live centre, so the line follows a drag before
  // anything is written; the other end comes from the wizard.
  if (spotterPlaced) {
    spotter = _live ? _live : w.relaySpotterPoint();
    event = w.eventPoint();
  } else {
    spotter = w.spotterPoint();
    event = _live ? _live : w.eventPoint();
  }
  std::vector<mapkit::Polyline> lines;
  // The line needs both ends. With one missing, the empty list set below removes the line drawn
  // before.
  if (spotter && event) {
    mapkit::Polyline line;
    line.points = {*spotter, *event};
    line.stroke.color = ovWithAlpha(OvColors::text(), 0.7);
    line.stroke.width = 1.5;
    line.stroke.style = mapkit::LineStyle::Dashed;
    line.stroke.dash = 5;
    line.stroke.gap = 5;
    lines.push_back(std::move(line));
  }
  _line->setPolylines(std::move(lines));

  // The marks change only with the wizard and the theme: drawn again only then.
  std::vector<mapkit::Marker> marks;
  // Starts at 1 or 2, so even an empty set of marks has a fingerprint different from the 0 that
  // asks for a redraw, and switching between the two points is noticed too.
  size_t sig = 1 + size_t(spotterPlaced);
  if (!spotterPlaced && spotter) {
    mapkit::Marker m;
    m.point = *spotter;
    // The 11 here and the 13 further down keep a spotter's mark and an event's mark at the same
    // place from looking alike in the fingerprint. Whatever else shapes a mark has to be mixed in
    // as well, or a change to it would not be drawn.
    sig = hashPoint(mix(sig, 11), *spotter);
    if (w.mode() == OvReportMode::self) {
      m.size = {44, 44};
      const QColor accent = OvColors::accent(), well = OvColors::well();
      sig = mix(mix(sig, accent.rgba()), well.rgba());
      // Colours are captured by value, since the map calls this later, when the locals are gone.
      m.paint = [accent, well](QPainter& p, const QSizeF& box) { paintFixMark(p, box, accent, well); };
    } else {
      m.size = {96, 64};
      m.anchor = {0.5, 17.0 / 64};
      // The first three characters in capitals: "n5abc" becomes "N5A".
      const QString initials = w.spotterName().left(3).toUpper();
      const QColor accent = OvColors::accent(), surface = OvColors::surface(), text = OvColors::text(),
                   muted = OvColors::neutral500();
      sig = mix(mix(mix(sig, qHash(initials)), accent.rgba()), surface.rgba());
      m.paint = [=](QPainter& p, const QSizeF& box) {
        paintRelaySpotterMark(p, box, initials, accent, surface, text, muted);
      };
    }
    marks.push_back(std::move(m));
  }
  // While the spotter is being placed, the event needs a mark of its own; otherwise the crosshair
  // shows it.
  if (spotterPlaced && w.eventPoint()) {
    mapkit::Marker m;
    m.point = *w.eventPoint();
    m.size = {30, 30};
    const char32_t glyph = w.eventType() ? char32_t(::icon(*w.eventType())) : kNoTypeGlyph;
    const QColor ink = OvSignificance::watchInk();
    sig = mix(mix(hashPoint(mix(sig, 13), m.point), glyph), ink.rgba());
    m.paint = [glyph, ink](QPainter& p, const QSizeF& box) { paintEventMark(p, box, glyph, ink); };
    marks.push_back(std::move(m));
  }
  if (sig == _marksDrawn) return;
  _marksDrawn = sig;
  _markLayer->setMarkers(std::move(marks));
}

void WhereStep::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A full refresh, since the size decides on the compact forms of the bar and the map's controls.
  refresh();
}

void WhereStep::_layout() {
  const int W = width(), H = height();
  // Tells _follow() that camera changes now come from the layout. It is a counter, so an inner
  // call that ends first does not clear it for the outer one.
  ++_laying;
  int top = 0;
  if (_bar && _wizard) {
    _bar->set(*_wizard, H < 420 && W >= 480);
    const int h = _bar->empty() ? 0 : _bar->heightForWidth(W);
    _bar->setGeometry(0, 0, W, h);
    top = h;
  }
  int bottom = H;
  // The coordinate strip needs the wide layout and enough height. It is made when first needed and
  // from then on only hidden or shown.
  const bool strip = _wide && H >= 420;
  if (strip && !_coords) {
    _coords = new ReportCoordinateEntry(_wizard, [this](LatLng p) { _typed(p); }, this);
    _coords->show();
  }
  if (_coords) {
    _coords->setVisible(strip);
    if (strip) {
      // A height of zero or less means the strip has no height for this width, so its size hint is
      // used.
      const int h = _coords->heightForWidth(W) > 0 ? _coords->heightForWidth(W) : _coords->sizeHint().height();
      bottom = H - h;
      _coords->setGeometry(0, bottom, W, h);
    }
  }
  // The map gets what is left: in a step 800 high with a bar of 62 and a strip of 50, it starts at
  // 62 and is 688 high.
  _mapArea->setGeometry(0, top, W, std::max(0, bottom - top));
  _layoutMap(W, std::max(0, bottom - top));
  --_laying;
}

void WhereStep::_layoutMap(int w, int h) {
  _view->setGeometry(0, 0, w, h);
  // The crosshair has to sit exactly in the middle of the view, because the camera's centre is
  // what gets written as the point.
  _crosshair->move((w - _Crosshair::kSize) / 2, (h - _Crosshair::kSize) / 2);
  // Measured on the map area, not on the whole step, so it can differ from the bar's compact form.
  // The pill is dropped here to leave the room to the map and the card.
  _compact = h <= 320 && w >= 480;
  _pill->setVisible(!_compact);
  if (!_compact) {
    // Keeps 72 free on the right for the column of buttons; a short text gets only the width it
    // asks for.
    const int room = std::max(0, w - kMapInset - 72);
    const int width = std::min(room, _pill->sizeHint().width());
    _pill->setGeometry(kMapInset, kMapInset, width, _pill->heightForWidth(width));
  }
  // The map buttons: zoom in and out, then after a larger gap the way back to the fix.
  const int gap = 8, bigGap = 16, s = _Fab::kSize;
  if (_compact) {
    // The row is aligned to the right edge, so its full width is needed first; without _toMe it is
    // just the two zoom buttons and their gap.
    const int total = 2 * s + gap + (_toMe ? bigGap + s : 0);
    int x = w - kMapInset - total;
    _zoomIn->move(x, kMapInset);
    _zoomOut->move(x + s + gap, kMapInset);
    if (_toMe) _toMe->move(x + 2 * s + gap + bigGap, kMapInset);
  } else {
    const int x = w - kMapInset - s;
    _zoomIn->move(x, kMapInset);
    _zoomOut->move(x, kMapInset + s + gap);
    if (_toMe) _toMe->move(x, kMapInset + 2 * s + gap + bigGap);
  }
  // The place card: on the left when compact, else along the bottom.
  const int cardW = _compact ? std::min(w / 2 - 52, 360) : w - 2 * kMapInset;
  // On a compact map 600 wide the card is 600 / 2 - 52 = 248, so its right edge at 260 stays 40
  // short of the centre and clear of the crosshair; from 824 on the limit of 360 holds. The height
  // follows from that width.
  const int want = _card->heightForWidth(std::max(0, cardW));
  const int cardH = std::min(want, std::max(0, h - 2 * kMapInset));
  // The scroll bar is allowed only when the card had to be cut to the map's height. If everything
  // fits it stays off, so it cannot take width from the text and make it wrap further.
  _cardScroll->setVerticalScrollBarPolicy(want > cardH ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  _cardScroll->setGeometry(kMapInset, h - kMapInset - cardH, std::max(0, cardW), cardH);
}
