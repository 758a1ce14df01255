/*
 * Draws the console's list column: the significance badges and search on top, the row that picks
 * source and sort, and the scrolling list of alerts and storm cells with its footer. State lives
 * in RadarConsole; the widgets copy what they need to paint in their refresh() or set methods, and
 * taps call back into the console or a callback given by the owner. Nothing here registers for
 * console changes, so the owner has to call refresh(), or refreshHover() when just the hovered
 * alert moved. Most widgets paint themselves, so each size calculation has to add up the same
 * paddings and line heights as its paintEvent.
 */
#include "screens/radar_map/widgets/side_list.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "models/map_station.h"
#include "state/alert_type_filter.h"
#include "state/radar_console.h"
#include "state/storm_feed.h"
#include "theme/colors.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/keyboard_reach.h"
#include "widgets/location_search.h"
#include "widgets/scopes.h"
#include "widgets/time_texts.h"

namespace {
constexpr int kInset = 17;
constexpr int kCompactInset = 11;
constexpr int kRowStripe = 3;

QColor kindStripe(AlertKind kind) {
  // The switch has no default: statement leaves it and takes the grey below, as would a value
  // outside the listed kinds.
  switch (kind) {
    case AlertKind::warning: return QColor::fromRgba(0xFFF04A46);
    case AlertKind::watch: return QColor::fromRgba(0xFFE79C3C);
    case AlertKind::advisory: return QColor::fromRgba(0xFF3FA66A);
    case AlertKind::statement: break;
  }
  return QColor::fromRgba(0xFF6B7280);
}

QColor kindInk(AlertKind kind) {
  switch (kind) {
    case AlertKind::warning: return OvSignificance::warningInk();
    case AlertKind::watch: return OvSignificance::watchInk();
    case AlertKind::advisory: return OvSignificance::advisoryInk();
    case AlertKind::statement: break;
  }
  return OvSignificance::statementInk();
}

// A narrow widget can leave a negative width once the paddings are taken off, so the width is held
// at zero or more.
QString elided(const QFont& font, const QString& text, double width) {
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long long roundHalfAway(double v) { return std::llround(v); }

// The large figure of the badges; StormRow takes the same style and lowers the size to 18. Tabular
// figures keep the digits equally wide, so a changing count does not shift.
OvTextStyle countStyle(QColor color) {
  OvTextStyle s = OvText::control();
  s.size = 22;
  s.weight = 600;
  s.tabularFigures = true;
  s.color = color;
  return s;
}

// A selected row lies on the accent's tint: the ring takes the row's text colour where
// accent400 would not stand out from it.
QColor rowRingInk(bool selected) {
  if (!selected) return ovFocusRingInk();
  // The ring is judged against the colour really behind it, the accent at 12% over the surface.
  // That share has to match the fill the rows' paintEvents use when selected.
  return ovFocusRingInk(ovAlphaBlend(ovWithAlpha(OvColors::accent(), 0.12), OvColors::surface()),
                        OvColors::text());
}

}  // namespace

// ---- badges ----

_SeverityBadge::_SeverityBadge(AlertKind kind, std::function<void()> onTap, bool compact,
                               QWidget* parent)
    : OvSpaceTap<QWidget>(parent), _kind(kind), _onTap(std::move(onTap)), _compact(compact) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(compact ? 52 : 48);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize _SeverityBadge::sizeHint() const { return {140, _compact ? 52 : 48}; }

// Does nothing when all three values are unchanged, which spares a repaint on refreshes that touch
// something else. While the count is not known the accessible name is the plural alone, with no
// number to read out.
void _SeverityBadge::setState(int count, bool active, bool known) {
  if (count == _count && active == _active && known == _known) return;
  _count = count;
  _active = active;
  _known = known;
  setAccessibleName(known ? QString::number(count) + ' ' + alertKindPlural(_kind)
                          : alertKindPlural(_kind));
  update();
}

void _SeverityBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A count not known yet is drawn as a zero.
  if ((_count == 0 || !_known) && !_active) p.setOpacity(0.45);
  // Moved in by half a pixel so that the 1 px outline falls on whole pixels and is not cut at the
  // widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(_active ? OvColors::accent() : OvColors::neutral800(), 1));
  p.setBrush(_active ? QBrush(ovWithAlpha(OvColors::accent(), 0.10)) : QBrush(Qt::NoBrush));
  p.drawRoundedRect(box, 6, 6);
  p.fillRect(QRectF(1, 6, kRowStripe, height() - 12), kindStripe(_kind));
  const OvTextStyle count = countStyle(kindInk(_kind));
  OvTextStyle label = OvText::rowMeta();
  label.letterSpacing = 0.6;
  const double labelH = QFontMetricsF(label.font()).height();
  const double countH = QFontMetricsF(count.font()).height();
  // Centres the figure and the label as one block. With line heights of 26 and 14 in a 48 px
  // badge, the figure starts at (48 - 26 - 14) / 2 = 4.
  const double top = (height() - countH - labelH) / 2;
  p.setFont(count.font());
  p.setPen(count.color);
  // An unknown count shows a dash: the badge is faded like a zero, but no number is claimed.
  p.drawText(QRectF(12, top, width() - 16, countH), Qt::AlignLeft | Qt::AlignVCenter,
             _known ? QString::number(_count) : QStringLiteral("\u2013"));
  p.setFont(label.font());
  p.setPen(label.color);
  p.drawText(QRectF(12, top + countH, width() - 16, labelH), Qt::AlignLeft | Qt::AlignVCenter,
             elided(label.font(), alertKindPlural(_kind).toUpper(), width() - 16));
}

// Acts on release, and just when the pointer is still over the badge, so dragging off before
// letting go cancels the click.
void _SeverityBadge::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap)
    _onTap();
}

void _SeverityBadge::tap() {
  if (_onTap) _onTap();
}

// An active badge has an accent fill, so the ring is chosen against that blend; the 10% has to
// stay equal to the fill in paintEvent.
QColor _SeverityBadge::focusRingInk() const {
  if (!_active) return ovFocusRingInk();
  return ovFocusRingInk(ovAlphaBlend(ovWithAlpha(OvColors::accent(), 0.10), OvColors::surface()),
                        OvColors::text());
}

SeverityBadges::SeverityBadges(RadarConsole* console, bool compact, QWidget* parent)
    : QWidget(parent), _console(console) {
  setAccessibleName(QStringLiteral("Filter by significance"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  int i = 0;
  // One badge for each entry of kAlertKinds, two to a line in table order: the third, i = 2, goes
  // to row 1, column 0.
  for (const AlertKindInfo& info : kAlertKinds) {
    const AlertKind kind = info.value;
    auto* badge = new _SeverityBadge(
        kind,
        [this, kind] {
          if (_console) _console->applyBadge(kind);
        },
        compact, this);
    _badges.push_back(badge);
    grid->addWidget(badge, i / 2, i % 2);
    ++i;
  }
  refresh();
}

// Returns null for a kind that has no badge, which refresh() checks before using it.
_SeverityBadge* SeverityBadges::badge(AlertKind kind) const {
  for (_SeverityBadge* b : _badges)
    if (b->kind() == kind) return b;
  return nullptr;
}

void SeverityBadges::refresh() {
  if (!_console) return;
  // loaded() is passed as the "known" flag for each badge, so before the first load they show the
  // dash whatever number the map holds.
  for (const auto& [kind, count] : _console->badgeCounts())
    if (_SeverityBadge* b = badge(kind))
      b->setState(count, _console->badgeActive(kind), _console->loaded());
}

ConsoleListHead::ConsoleListHead(RadarConsole* console, PlaceAction onPlace,
                                 std::function<void()> onSearchFocus, bool compact, QWidget* parent)
    : QWidget(parent),
      _console(console),
      _onPlace(std::move(onPlace)),
      _onSearchFocus(std::move(onSearchFocus)) {
  const int inset = compact ? kCompactInset : kInset;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(inset, 12, inset, 4);
  column->setSpacing(8);
  // An empty, hidden slot holds the search's place above the badges. A hidden widget takes no room
  // in the layout, so there is no gap before showEvent fills it.
  _searchSlot = new QWidget(this);
  _searchSlot->setLayout(new QVBoxLayout);
  _searchSlot->layout()->setContentsMargins(0, 0, 0, 0);
  _searchSlot->hide();
  column->addWidget(_searchSlot);
  _badges = new SeverityBadges(console, compact, this);
  column->addWidget(_badges);
}

void ConsoleListHead::refresh() { _badges->refresh(); }

void ConsoleListHead::showEvent(QShowEvent* e) {
  // Show events come again each time the head is hidden and shown, so _search doubles as the
  // "already built" flag. With no console nothing is built, and a later show tries again.
  QWidget::showEvent(e);
  // The machine's position comes from the root's scope, reachable once the head is placed.
  if (_search || !_console) return;
  _search = new LocationSearch(_console->api(), OvGeolocationScope::maybeOf(this), _onPlace,
                               _onSearchFocus);
  _searchSlot->layout()->addWidget(_search);
  _searchSlot->show();
  // Made after the badges under it; in the Tab order it comes first, as shown.
  ovTabOrderBefore(_badges, {_search});
}

// ---- source row ----

_MiniButton::_MiniButton(std::function<void()> onTap, QWidget* parent)
    : OvSpaceTap<QWidget>(parent), _onTap(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(32);
}

// The tooltip is also the accessible name, since the visible text can be as short as "severity"
// and an arrow. updateGeometry() is needed because sizeHint() follows the text.
void _MiniButton::setText(const QString& text, const QString& tooltip) {
  if (text == _text && tooltip == toolTip()) return;
  _text = text;
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  updateGeometry();
  update();
}

QSize _MiniButton::sizeHint() const {
  const QFontMetricsF fm(OvText::control().font());
  // The 18 px are the 9 px paintEvent leaves free on each side. Rounding the text width up keeps a
  // fraction of a pixel from causing an ellipsis.
  return {int(std::ceil(fm.horizontalAdvance(_text))) + 18, 32};
}

void _MiniButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  const OvTextStyle s = OvText::control();
  p.setFont(s.font());
  p.setPen(OvColors::neutral300());
  p.drawText(QRectF(rect()).adjusted(9, 0, -9, 0), Qt::AlignCenter,
             elided(s.font(), _text, width() - 18));
}

void _MiniButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap)
    _onTap();
}

void _MiniButton::tap() {
  // Calls a local copy: the callable and its captures then outlive this button if the call ends up
  // deleting it.
  if (const std::function<void()> tap = _onTap) tap();
}

_SourceSegment::_SourceSegment(std::function<void()> onChoose, QWidget* parent)
    : OvKeyStopOver(std::move(onChoose), parent) {}

void _SourceSegment::setState(const QString& label, bool selected, double radius) {
  // Name and radius are set before the early return, because a new cell count or a resize changes
  // them while the selection stays the same. The label and the fill are painted by _Segments, not
  // here.
  setAccessibleName(label);
  setRingRadius(radius);
  if (selected == _selected) return;
  _selected = selected;
  update();
}

QColor _SourceSegment::focusRingInk() const {
  return _selected ? ovFocusRingInk(OvColors::accent(), OvColors::onAccent()) : ovFocusRingInk();
}

_Segments::_Segments(RadarConsole* console, QWidget* parent)
    : QWidget(parent), _console(console) {
  setAccessibleName(QStringLiteral("What the list shows"));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(32);
  // The order hazards, cells, both is shared by the stops, the labels in refresh() and the index
  // that paintEvent and mouseReleaseEvent use. It has to follow the numeric values of ListSource,
  // as the code casts between index and source.
  for (ListSource source : {ListSource::hazards, ListSource::cells, ListSource::both})
    _stops.push_back(new _SourceSegment(
        [this, source] {
          if (_console) _console->selectSource(source);
        },
        this));
  refresh();
}

void _Segments::refresh() {
  if (!_console) return;
  QStringList labels;
  for (ListSource s : {ListSource::hazards, ListSource::cells, ListSource::both}) {
    QString text = label(s);
    // The cell count joins the label when storms are on and there is at least one, so 7 cells add
    // " 7" and an empty feed adds no zero.
    if (s == ListSource::cells && _console->storms()->enabled() && _console->storms()->count() > 0)
      text += ' ' + QString::number(_console->storms()->count());
    labels << text;
  }
  const int selected = int(_console->source());
  // Labels and selection are all that is drawn from the console, so when both are as before the
  // measuring and painting are skipped.
  if (labels == _labels && selected == _selected) return;
  _labels = labels;
  _selected = selected;
  updateGeometry();
  update();
  // The stops are placed after the new labels are stored, as their widths are measured from
  // _labels.
  placeStops();
}

// The unscaled width of the pill: 12 px of padding on either side of each label, plus 1 px at each
// end. Text widths of 50, 40 and 30 give 74 + 64 + 54 + 2 = 194.
int _Segments::naturalWidth() const {
  const QFontMetricsF fm(OvText::control().font());
  double w = 0;
  for (const QString& l : _labels) w += fm.horizontalAdvance(l) + 24;
  return int(std::ceil(w)) + 2;
}

QSize _Segments::sizeHint() const { return {naturalWidth(), 32}; }

// Shrinks the pill when it does not fit and never enlarges it: a natural width of 240 in 180 px
// gives 0.75. Painting, stop placement and hit testing share this factor.
double _Segments::scaleFactor() const {
  const int natural = naturalWidth();
  return natural > width() && natural > 0 ? double(width()) / natural : 1.0;
}

void _Segments::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double k = scaleFactor();
  // The scaled pill is centred vertically: at 0.75 it is 24 px high, so in a 32 px widget it
  // starts 4 px down.
  p.translate(0, (height() - 32 * k) / 2);
  p.scale(k, k);
  const QFontMetricsF fm(OvText::control().font());
  const QRectF pill(0.5, 0.5, naturalWidth() - 1, 31);
  QPainterPath clip;
  clip.addRoundedRect(pill, 16, 16);
  p.setClipPath(clip);
  // Segments start 1 px in, past the pill's left end. placeStops() and mouseReleaseEvent() repeat
  // this walk with the same 24 px padding; a change in one alone would set the click areas or
  // focus rings beside the drawn labels.
  double x = 1;
  for (int i = 0; i < _labels.size(); ++i) {
    const double w = fm.horizontalAdvance(_labels[i]) + 24;
    const QRectF seg(x, 0, w, 32);
    if (i == _selected) p.fillRect(seg, OvColors::accent());
    p.setFont(OvText::control().font());
    p.setPen(i == _selected ? OvColors::onAccent() : OvColors::neutral300());
    p.drawText(seg, Qt::AlignCenter, _labels[i]);
    x += w;
  }
  // The outline comes last and unclipped: it covers the edge of the accent fill, and the clip
  // would have cut away the outer half of its line.
  p.setClipping(false);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(pill, 16, 16);
}

void _Segments::resizeEvent(QResizeEvent*) { placeStops(); }

// Lays the keyboard stops over the painted segments, in widget pixels after scaling. It runs on
// each resize and whenever the labels or the selection change.
void _Segments::placeStops() {
  const double k = scaleFactor();
  const double top = (height() - 32 * k) / 2;
  const QFontMetricsF fm(OvText::control().font());
  double x = 1;
  for (int i = 0; i < int(_stops.size()); ++i) {
    const double w = i < _labels.size() ? fm.horizontalAdvance(_labels[i]) + 24 : 0;
    // The first takes the pill's left edge, the last its right one.
    const double from = i == 0 ? 0 : x;
    // With text widths of 50, 40 and 30 and no scaling, the stops span 0 to 75, 75 to 139 and 139
    // to 194, so together they cover the whole pill.
    const double to = i + 1 == int(_stops.size()) ? naturalWidth() : x + w;
    _stops[size_t(i)]->setGeometry(
        QRectF(from * k, top, (to - from) * k, 32 * k).toAlignedRect());
    // Rounder than the pill's ends would blur the ring's sides: 1 px short of a half circle.
    _stops[size_t(i)]->setState(i < _labels.size() ? _labels[i] : QString(), i == _selected,
                                15 * k);
    x += w;
  }
}

void _Segments::mouseReleaseEvent(QMouseEvent* e) {
  if (!_console || e->button() != Qt::LeftButton) return;
  const double k = scaleFactor();
  const QFontMetricsF fm(OvText::control().font());
  double x = 1;
  // Takes the click back to unscaled units, in which the segments are measured: at a scale of
  // 0.75, a click at 90 is tested as 120.
  const double px = e->position().x() / k;
  for (int i = 0; i < _labels.size(); ++i) {
    const double w = fm.horizontalAdvance(_labels[i]) + 24;
    if (px >= x && px < x + w) {
      // The label's index is the source itself, so the labels have to stay in the order of the
      // enum's values.
      _console->selectSource(static_cast<ListSource>(i));
      return;
    }
    x += w;
  }
}

ListSourceRow::ListSourceRow(RadarConsole* console, std::function<void()> onOpenTypes,
                             bool compact, bool /*touch: no touch screens on the desktop*/,
                             QWidget* parent)
    : QWidget(parent), _console(console), _inset(compact ? kCompactInset : kInset) {
  // The three children are in no layout: place() sets their geometry by hand, and heightForWidth()
  // works out the height to match.
  _segments = new _Segments(console, this);
  _types = new _MiniButton(std::move(onOpenTypes), this);
  _sort = new _MiniButton(
      [this] {
        if (_console) _console->toggleSort();
      },
      this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  refresh();
}

// A wide filter gets a fixed invitation. Otherwise the text is the filter's summary, the number of
// alerts hidden in view if there are any, and the hint: with 3 hidden, the summary is followed by
// ", 3 hidden here. Tap to change."
QString ListSourceRow::typesTooltip(const RadarConsole& console) {
  if (console.typeFilter()->wide()) return QStringLiteral("Choose which alert types to show");
  QString text = console.typeFilter()->summary();
  const int hidden = console.hiddenInView();
  if (hidden >= 1) text += QStringLiteral(", ") + QString::number(hidden) + " hidden here";
  return text + QStringLiteral(". Tap to change.");
}

void ListSourceRow::refresh() {
  if (!_console) return;
  _segments->refresh();
  _types->setText(QStringLiteral("Hazard types \u203A"), typesTooltip(*_console));
  if (_console->sortReversed())
    _sort->setText(QStringLiteral("severity \u2191"),
                   QStringLiteral("Least severe first. Tap to reverse."));
  else
    _sort->setText(QStringLiteral("severity \u2193"),
                   QStringLiteral("Most severe first. Tap to reverse."));
  // The button texts are set first because the height depends on their size hints. Before the row
  // has a width, 340 stands in for it; resizeEvent corrects the height once the real width is
  // known.
  setFixedHeight(heightForWidth(width() > 0 ? width() : 340));
  place();
}

// One line takes 8 + 32 + 8 = 48, two take 8 + 32 + 6 + 32 + 8 = 86. At width 340 and inset 17
// there are 306 px inside; segments of 200 with buttons of 90 and 70 need 200 + 8 + 166 = 374, so
// the row breaks in two.
int ListSourceRow::heightForWidth(int width) const {
  const int inner = width - 2 * _inset;
  const int buttons = _types->sizeHint().width() + 6 + _sort->sizeHint().width();
  const bool oneLine = _segments->naturalWidth() + 8 + buttons <= inner;
  return 8 + (oneLine ? 32 : 32 + 6 + 32) + 8;
}

void ListSourceRow::resizeEvent(QResizeEvent*) {
  const int h = heightForWidth(width());
  // Setting the height resizes the row again. The check ends that after one round, since the
  // height depends on the width alone and then already matches.
  if (h != height()) setFixedHeight(h);
  place();
}

void ListSourceRow::place() {
  const int inner = width() - 2 * _inset;
  const int tw = _types->sizeHint().width();
  const int sw = _sort->sizeHint().width();
  // The same test as in heightForWidth(). If the two drift apart, the buttons can be put on a
  // second line that the row's height has no room for.
  const bool oneLine = _segments->naturalWidth() + 8 + tw + 6 + sw <= inner;
  if (oneLine) {
    _segments->setGeometry(_inset, 8, _segments->naturalWidth(), 32);
    _sort->setGeometry(width() - _inset - sw, 8, sw, 32);
    _types->setGeometry(width() - _inset - sw - 6 - tw, 8, tw, 32);
  } else {
    _segments->setGeometry(_inset, 8, std::min(inner, _segments->naturalWidth()), 32);
    const int right = width() - _inset;
    // The sort button gets at most half the inner width and the types button what is left. At
    // width 180 and inset 17 the inner width is 146: a 70 px sort button stays whole, a 100 px
    // types button shrinks to 70 and starts exactly at the inset.
    const int swFit = std::min(sw, inner / 2);
    const int twFit = std::min(tw, inner - swFit - 6);
    _sort->setGeometry(right - swFit, 8 + 32 + 6, swFit, 32);
    _types->setGeometry(right - swFit - 6 - twFit, 8 + 32 + 6, twFit, 32);
  }
}

// ---- rows ----

AlertRow::AlertRow(std::function<void(const OvAlert&)> onTap,
                   std::function<void(std::optional<long long>)> onHover, int inset,
                   QWidget* parent)
    : OvSpaceTap<QWidget>(parent),
      _onTap(std::move(onTap)),
      _onHover(std::move(onHover)),
      _inset(inset) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AlertRow::setAlert(const OvAlert& alert, bool selected, bool hovered) {
  // Compared with the old alert before it is overwritten. The whole alert is stored even when
  // these fields agree, so a tap hands on the latest copy; just the accessible name and the
  // height, which need font measuring, are skipped.
  const bool sameText = alert.id == _alert.id && alert.event == _alert.event &&
                        alert.area == _alert.area && alert.office == _alert.office &&
                        alert.end() == _alert.end() && alert.issued == _alert.issued &&
                        alert.severity == _alert.severity &&
                        alert.significance == _alert.significance;
  _alert = alert;
  _selected = selected;
  _hovered = hovered;
  if (!sameText) {
    setAccessibleName(alert.event);
    setFixedHeight(heightForWidth(width() > 0 ? width() : 340));
  }
  update();
}

void AlertRow::setHovered(bool hovered) {
  // refreshHover() calls this for each row when the hover moves, and this check limits the repaint
  // to the rows that changed.
  if (hovered == _hovered) return;
  _hovered = hovered;
  update();
}

QString AlertRow::metaText() const { return QStringLiteral("Until ") + untilZ(_alert.end()); }
QString AlertRow::agoText() const { return timeAgo(_alert.issued); }

int AlertRow::titleLines(int width) const {
  const QFontMetricsF fm(OvText::rowTitle().font());
  const double agoW = QFontMetricsF(OvText::rowMeta().font()).horizontalAdvance(agoText());
  // Width 340, inset 17 and an age of 40 px leave 340 - 34 - 3 - 40 - 8 = 255 for the title. The
  // stripe's 3 px are not taken off in paintEvent, so a title counted as one line has a little
  // room to spare there, where it is drawn without eliding.
  const double avail = width - 2 * _inset - kRowStripe - agoW - 8;
  return fm.horizontalAdvance(_alert.event) > avail ? 2 : 1;
}

int AlertRow::heightForWidth(int width) const {
  const double title = QFontMetricsF(OvText::rowTitle().font()).lineSpacing();
  const double area = QFontMetricsF(OvText::rowArea().font()).lineSpacing();
  const double meta = OvText::rowMeta().size * 1.35;
  // Top padding, one or two title lines, gap, area, gap, meta line, bottom padding and the 1 px
  // divider. paintEvent walks down by the same steps, so a change to either has to be made in
  // both.
  return int(std::ceil(8 + title * titleLines(width) + 2 + area + 2 + meta + 8 + 1));
}

QSize AlertRow::sizeHint() const { return {340, heightForWidth(width() > 0 ? width() : 340)}; }

void AlertRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (_selected)
    p.fillRect(rect(), ovWithAlpha(OvColors::accent(), 0.12));
  else if (_hovered)
    p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.05));
  // Stops 1 px short of the bottom to leave the divider unbroken.
  p.fillRect(QRect(0, 0, kRowStripe, height() - 1),
             OvSignificance::of(_alert.severity.value_or(QString()),
                                _alert.significance.value_or(QString())));
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  const double left = _inset;
  const double right = width() - _inset;
  const OvTextStyle title = OvText::rowTitle();
  OvTextStyle meta = OvText::rowMeta();
  meta.tabularFigures = true;
  const QFontMetricsF tfm(title.font());
  const QString ago = agoText();
  const double agoW = QFontMetricsF(meta.font()).horizontalAdvance(ago);
  const int lines = titleLines(width());
  const double titleW = right - left - agoW - 8;
  double y = 8;
  p.setFont(title.font());
  p.setPen(title.color);
  if (lines == 1) {
    p.drawText(QRectF(left, y, titleW, tfm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
               _alert.event);
  } else {
    // Two lines at most: break at a word, the rest elided.
    QString first = _alert.event;
    const QStringList words = _alert.event.split(' ');
    QString line;
    int used = 0;
    // Takes words while they fit. The first is taken even if it is too wide, and is then elided,
    // so the first line is never empty. If "Severe Thunderstorm Warning" has room for two words,
    // used ends at 2 and "Warning" goes to the second line.
    for (const QString& w : words) {
      const QString next = line.isEmpty() ? w : line + ' ' + w;
      if (tfm.horizontalAdvance(next) > titleW && !line.isEmpty()) break;
      line = next;
      ++used;
    }
    first = elided(title.font(), line, titleW);
    const QString rest = words.mid(used).join(' ');
    p.drawText(QRectF(left, y, titleW, tfm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
               first);
    p.drawText(QRectF(left, y + tfm.lineSpacing(), titleW, tfm.lineSpacing()),
               Qt::AlignLeft | Qt::AlignVCenter, elided(title.font(), rest, titleW));
  }
  p.setFont(meta.font());
  p.setPen(OvColors::neutral500());
  p.drawText(QRectF(right - agoW, y, agoW, tfm.lineSpacing()), Qt::AlignRight | Qt::AlignVCenter,
             ago);
  // Moves past as many title lines as were counted, so the area and meta lines land where
  // heightForWidth() made room for them.
  y += tfm.lineSpacing() * lines + 2;
  const OvTextStyle area = OvText::rowArea();
  const double areaH = QFontMetricsF(area.font()).lineSpacing();
  p.setFont(area.font());
  p.setPen(area.color);
  p.drawText(QRectF(left, y, right - left, areaH), Qt::AlignLeft | Qt::AlignVCenter,
             elided(area.font(), _alert.area, right - left));
  y += areaH + 2;
  const double metaH = meta.size * 1.35;
  p.setFont(meta.font());
  p.setPen(meta.color);
  const QString until = metaText();
  const double untilW = QFontMetricsF(meta.font()).horizontalAdvance(until);
  p.drawText(QRectF(left, y, untilW + 1, metaH), Qt::AlignLeft | Qt::AlignVCenter, until);
  // The office follows the end time by 8 px and takes the rest of the line, so it is the part that
  // gets elided when space is short.
  const double officeX = left + untilW + 8;
  p.drawText(QRectF(officeX, y, right - officeX, metaH), Qt::AlignLeft | Qt::AlignVCenter,
             elided(meta.font(), _alert.office, right - officeX));
}

void AlertRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap)
    _onTap(_alert);
}

void AlertRow::tap() {
  // The callable is copied first, so it stays alive while it runs even if opening the alert
  // removes this row.
  if (const std::function<void(const OvAlert&)> tap = _onTap) tap(_alert);
}

QColor AlertRow::focusRingInk() const {
  return rowRingInk(_selected);
}

void AlertRow::enterEvent(QEnterEvent*) {
  // The row reports the hover but does not mark itself: _hovered changes when the console's answer
  // comes back through setHovered() or setAlert(). Where hover is off, the callback is empty and
  // nothing is reported.
  if (_onHover) _onHover(_alert.id);
}

void AlertRow::leaveEvent(QEvent*) {
  if (_onHover) _onHover(std::nullopt);
}

// Joins the motion and the tracking time, each of which may be missing. A speed of 44.6 reads "45
// km/h", while minutes are cut off, not rounded: 32 min 50 s reads "tracked 32 min". A cell
// without a speed still gets its tracking time.
QString stormDetail(const OvStormCell& cell, OvInstant now) {
  QString text;
  if (!cell.speedKmh)
    text = QStringLiteral("motion not yet fitted");
  else
    text = QStringLiteral("moving ") + stationCardinal(cell.bearingDeg) + " at " +
           QString::number(roundHalfAway(*cell.speedKmh)) + " km/h";
  if (cell.firstSeen) {
    const auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(now - *cell.firstSeen).count();
    text += QStringLiteral(" \u00B7 tracked ") + QString::number(minutes) + " min";
  }
  return text;
}

StormRow::StormRow(std::function<void(const OvStormCell&)> onTap, int inset, QWidget* parent)
    : OvSpaceTap<QWidget>(parent), _onTap(std::move(onTap)), _inset(inset) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The height depends on the fonts alone and not on the cell, so it is set once here and
  // setCell() has no need to measure.
  setFixedHeight(sizeHint().height());
}

void StormRow::setCell(const OvStormCell& cell, bool selected) {
  _cell = cell;
  _selected = selected;
  setAccessibleName(QStringLiteral("Storm cell ") + QString::number(cell.stormId));
  update();
}

// The time is read from the list's clock at each call, so the tracked minutes move on with every
// repaint.
QString StormRow::detailText() const { return stormDetail(_cell, listClock()()); }

// A missing probability shows as "--", which keeps it apart from a real zero, shown as "0%".
QString StormRow::severeText() const {
  return _cell.probSevere ? QString::number(roundHalfAway(*_cell.probSevere)) + '%'
                          : QStringLiteral("--");
}

QSize StormRow::sizeHint() const {
  const double title = QFontMetricsF(OvText::rowTitle().font()).lineSpacing();
  const double area = QFontMetricsF(OvText::rowArea().font()).lineSpacing();
  // Both paddings, the two text lines with 4 px between them, the 1 px divider and 6 px more.
  // paintEvent starts the title at 8 and the detail 4 px under it, so those offsets belong to this
  // sum.
  return {340, int(std::ceil(8 + title + 4 + area + 8 + 1 + 6))};
}

void StormRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (_selected)
    p.fillRect(rect(), ovWithAlpha(OvColors::accent(), 0.12));
  else if (_pointer)
    p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.05));
  const QColor tor = torColor(_cell.probTor);
  // From 70% severe a casing is laid under the tornado stripe. It is 5 px wide against 3, and the
  // stripe begins 1 px lower and ends 1 px higher, so a rim shows at the top, right and bottom. It
  // has to be drawn first. A missing value counts as 0.
  if (_cell.probSevere.value_or(0) >= 70)
    p.fillRect(QRect(0, 0, kRowStripe + 2, height() - 1), severeCasingOn(OvColors::text()));
  p.fillRect(QRect(0, 1, kRowStripe, height() - 3), tor);
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  const double left = _inset;
  const double right = width() - _inset;
  // Right column: the severe figure over "severe" and the tornado figure.
  OvTextStyle big = countStyle(_cell.probSevere.value_or(0) >= 70 ? OvColors::text()
                                                                   : OvColors::neutral300());
  big.size = 18;
  const OvTextStyle meta = OvText::rowMeta();
  const QString sev = severeText();
  const QString torText = _cell.probTor.value_or(0) > 0
                              ? QString::number(roundHalfAway(*_cell.probTor)) + "% tor"
                              : QString();
  const QFontMetricsF mfm(meta.font());
  // As wide as the wider of the two lines: a figure of 40 px over "severe" at 36, a 5 px gap and a
  // tornado text of 42 gives 83. The title and detail get what this column leaves.
  const double colW = std::max({QFontMetricsF(big.font()).horizontalAdvance(sev),
                                mfm.horizontalAdvance("severe") +
                                    (torText.isEmpty() ? 0 : 5 + mfm.horizontalAdvance(torText))});
  const double bigH = QFontMetricsF(big.font()).height();
  p.setFont(big.font());
  p.setPen(big.color);
  p.drawText(QRectF(right - colW, 6, colW, bigH), Qt::AlignRight | Qt::AlignVCenter, sev);
  p.setFont(meta.font());
  // The lower line is built from the right edge inwards: the tornado figure first, if there is
  // one, then "severe" 5 px to its left. Without a tornado figure "severe" itself ends at the
  // edge.
  double x = right;
  if (!torText.isEmpty()) {
    const double w = mfm.horizontalAdvance(torText);
    p.setPen(torColor(_cell.probTor));
    p.drawText(QRectF(x - w, 6 + bigH, w + 1, mfm.height()), Qt::AlignRight, torText);
    x -= w + 5;
  }
  p.setPen(meta.color);
  p.drawText(QRectF(x - mfm.horizontalAdvance("severe"), 6 + bigH, mfm.horizontalAdvance("severe") + 1,
                    mfm.height()),
             Qt::AlignRight, QStringLiteral("severe"));
  const double textW = right - left - colW - 8;
  const OvTextStyle title = OvText::rowTitle();
  const double titleH = QFontMetricsF(title.font()).lineSpacing();
  p.setFont(title.font());
  p.setPen(title.color);
  p.drawText(QRectF(left, 8, textW, titleH), Qt::AlignLeft | Qt::AlignVCenter,
             elided(title.font(), QStringLiteral("Storm cell ") + QString::number(_cell.stormId),
                    textW));
  const OvTextStyle area = OvText::rowArea();
  p.setFont(area.font());
  p.setPen(OvColors::neutral500());
  p.drawText(QRectF(left, 8 + titleH + 4, textW, QFontMetricsF(area.font()).lineSpacing()),
             Qt::AlignLeft | Qt::AlignVCenter, elided(area.font(), detailText(), textW));
}

void StormRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap)
    _onTap(_cell);
}

void StormRow::tap() {
  if (const std::function<void(const OvStormCell&)> tap = _onTap) tap(_cell);
}

QColor StormRow::focusRingInk() const {
  return rowRingInk(_selected);
}

void StormRow::enterEvent(QEnterEvent*) {
  // Hover on a storm row is kept in the row and just tints it; unlike an alert row, it tells
  // nobody.
  _pointer = true;
  update();
}

void StormRow::leaveEvent(QEvent*) {
  _pointer = false;
  update();
}

// ---- the list ----

ConsoleList::ConsoleList(RadarConsole* console, CellAction onCell, bool compact, bool hover,
                         QWidget* parent)
    : QWidget(parent), _console(console), _onCell(std::move(onCell)), _compact(compact),
      _hover(hover) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _scroll = new QScrollArea(this);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _entries = new QWidget;
  _entries->setAutoFillBackground(false);
  _column = new QVBoxLayout(_entries);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
  // The stretch stays the last item, as refresh() inserts rows before it. It takes up the spare
  // height and so holds a short list at the top.
  _column->addStretch(1);
  _scroll->setWidget(_entries);
  // setWidget turns the palette fill on; the rows lie on the panel's own surface.
  _entries->setAutoFillBackground(false);
  column->addWidget(_scroll, 1);

  // Made once and hidden; refresh() places it when both sources are listed. It belongs to no row
  // map, so the clean-up there never deletes it.
  _sectionHead = new QWidget(_entries);
  {
    auto* head = new QVBoxLayout(_sectionHead);
    head->setContentsMargins(kInset, 14, kInset, 6);
    auto* label = new QLabel(QStringLiteral("STORM CELLS"), _sectionHead);
    OvText::sectionLabel().applyTo(label);
    head->addWidget(label);
    // The style sheet selects on this property, so the top border is drawn on the section head and
    // not on the label inside it.
    _sectionHead->setProperty("divider", true);
    ovOnTheme(_sectionHead, "border", [section = _sectionHead] {
      section->setStyleSheet(
          QStringLiteral("QWidget[divider=\"true\"] { border-top: 1px solid %1; }")
              .arg(OvColors::neutral900().name()));
    });
    _sectionHead->hide();
  }

  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  ovOnTheme(divider, "fill", [divider] {
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, OvColors::neutral900());
    divider->setPalette(pal);
  });
  column->addWidget(divider);
  _footer = new QLabel(this);
  _footer->setWordWrap(true);
  const int side = compact ? kCompactInset : kInset;
  _footer->setContentsMargins(side, 8, side, 8);
  column->addWidget(_footer);
  refresh();
}

// Hands out note labels from a pool that grows on demand and is never shrunk. The text, colour and
// style are set on each call, as the same label may have shown a different note in the last
// refresh.
QLabel* ConsoleList::note(int index, const QString& text, bool flagged) {
  while (int(_notes.size()) <= index) {
    auto* label = new QLabel(_entries);
    label->setWordWrap(true);
    label->setMargin(kInset);
    label->setTextFormat(Qt::PlainText);
    _notes.push_back(label);
  }
  QLabel* label = _notes[size_t(index)];
  OvTextStyle s = OvText::note();
  s.height = 1.4;
  s = s.withColor(flagged ? OvSignificance::watchInk() : OvColors::neutral500());
  s.applyTo(label);
  label->setText(text);
  return label;
}

// Collects the widgets to show, in order, reusing rows by alert or storm id, then removes what is
// left over and brings the layout in line. Keeping the rows preserves their keyboard focus and
// hover and avoids rebuilding the list on each console change.
void ConsoleList::refresh() {
  if (!_console) return;
  RadarConsole& c = *_console;
  std::vector<QWidget*> order;
  // Counts the pool labels used in this pass: it is the index for the next note, and at the end it
  // marks where the unused ones begin.
  int notes = 0;
  std::map<long long, AlertRow*> alertRows;
  std::map<long long, StormRow*> stormRows;

  if (c.source() != ListSource::cells) {
    const auto& shown = c.listed();
    // An empty list has three meanings: loaded with nothing to show, failed before any load, or
    // still loading. loaded() is asked first, so a failure after a good load still gives the
    // console's own empty note.
    if (shown.empty()) {
      order.push_back(note(notes++,
                           c.loaded() ? c.emptyNote()
                           : c.stale()
                               ? QStringLiteral("Alerts could not be reached yet. Trying again.")
                               : QStringLiteral("Loading alerts\u2026"),
                           false));
    } else {
      for (const OvAlert& a : shown) {
        AlertRow* row;
        // A reused row is taken out of the old map, so what remains there at the end is exactly
        // the rows to delete. This relies on each id occurring once in the list.
        if (auto it = _alertRows.find(a.id); it != _alertRows.end()) {
          row = it->second;
          _alertRows.erase(it);
        } else {
          row = new AlertRow(
              [this](const OvAlert& alert) {
                if (_console) _console->openAlert(alert);
              },
              _hover ? std::function<void(std::optional<long long>)>(
                           [this](std::optional<long long> id) {
                             if (_console) _console->hoverAlert(id);
                           })
                     : nullptr,
              kInset, _entries);
        }
        row->setAlert(a, c.selected() && c.selected()->id == a.id, c.hovered() == a.id);
        alertRows[a.id] = row;
        order.push_back(row);
      }
    }
  }
  if (c.source() == ListSource::both) order.push_back(_sectionHead);
  if (c.source() != ListSource::hazards) {
    StormFeed& feed = *c.storms();
    if (feed.unreachable()) {
      order.push_back(note(notes++,
                           QStringLiteral("Could not reach the storm-cell service. Retrying "
                                          "on the next refresh."),
                           false));
    } else {
      std::vector<OvStormCell> ranked = feed.ranked();
      // ranked is a copy, so turning it round leaves the feed's own order alone.
      if (c.sortReversed()) std::reverse(ranked.begin(), ranked.end());
      const bool stale = feed.stale();
      // A failed map refresh keeps the cells it had and loads none: they are that refresh's.
      if (c.stale() && !ranked.empty())
        order.push_back(note(notes++,
                             QStringLiteral("Storm cells are not updating; these are from the "
                                            "last refresh."),
                             true));
      if (stale) order.push_back(note(notes++, feed.note(), true));
      // A stale feed has already added its note one line up, so it is left out here and the same
      // text is not shown twice.
      if (ranked.empty() && !stale) order.push_back(note(notes++, feed.note(), false));
      for (const OvStormCell& cell : ranked) {
        StormRow* row;
        if (auto it = _stormRows.find(cell.stormId); it != _stormRows.end()) {
          row = it->second;
          _stormRows.erase(it);
        } else {
          row = new StormRow(
              [this](const OvStormCell& tapped) {
                if (_onCell) _onCell(tapped);
              },
              kInset, _entries);
        }
        row->setCell(cell, c.stormId() == cell.stormId);
        stormRows[cell.stormId] = row;
        order.push_back(row);
      }
      // The feed can count more cells than it ranks: with 40 ranked of 63, the note reads "Showing
      // the 40 most severe of 63 cells in this view."
      if (int(ranked.size()) < feed.count())
        order.push_back(note(notes++,
                             QStringLiteral("Showing the ") + QString::number(ranked.size()) +
                                 " most severe of " + QString::number(feed.count()) +
                                 " cells in this view. Zoom in for the rest.",
                             false));
    }
  }

  // Rows that left the view go; the rest keep their widgets.
  for (auto& [id, row] : _alertRows) row->deleteLater();
  // Deletion is put off to the event loop because a refresh can be set off from a row's own tap,
  // and because the hiding loop below still reaches these rows through _order.
  for (auto& [id, row] : _stormRows) row->deleteLater();
  _alertRows = std::move(alertRows);
  _stormRows = std::move(stormRows);
  for (size_t i = size_t(notes); i < _notes.size(); ++i) _notes[i]->hide();
  // Changed texts and colours were already written into the widgets, so the layout is touched just
  // when a widget came, went or moved.
  if (order != _order) {
    // All old entries come out first, then the new ones go in from index 0. That leaves the
    // stretch as the one item behind them.
    for (QWidget* w : _order) _column->removeWidget(w);
    // Has to run while _order still holds the old list. Taking a widget out of a layout does not
    // hide it, so without this a dropped row would stay painted at its old place.
    for (QWidget* w : _order)
      if (std::find(order.begin(), order.end(), w) == order.end()) w->hide();
    int i = 0;
    for (QWidget* w : order) {
      _column->insertWidget(i++, w);
      w->show();
    }
    _order = std::move(order);
  }
  // Rows made on a later refresh joined the Tab order at its end: it follows the list as shown.
  QList<QWidget*> rows;
  for (QWidget* w : _order)
    if (qobject_cast<AlertRow*>(w) || qobject_cast<StormRow*>(w)) rows << w;
  ovTabOrderAfter(_scroll, rows);

  // Footer.
  OvTextStyle s = OvText::note();
  s.height = 1.4;
  QString footer;
  // "The last set that reached the device" only once one has.
  if (c.source() != ListSource::cells && c.stale() && c.loaded()) {
    s = s.withColor(OvSignificance::watchInk());
    footer = QStringLiteral(
        "The alert feed stopped answering; this list is the last set that reached the device.");
  } else if (c.source() == ListSource::cells) {
    // With cells alone listed, the footer keeps to the usage hint; a stale map refresh is told by
    // the flagged note above the cells instead.
    s = s.withColor(OvColors::neutral500());
    footer = _hover ? QStringLiteral(
                          "Hover a cell to highlight it \u00B7 click for its nowcast, track and cone")
                    : QStringLiteral("Tap a cell for its nowcast, track and cone");
  } else {
    s = s.withColor(OvColors::neutral500());
    footer = _hover ? QStringLiteral(
                          "Hover a row to highlight it on the map \u00B7 click for the full CAP "
                          "message")
                    : QStringLiteral("Tap a row for the full CAP message");
  }
  s.applyTo(_footer);
  _footer->setText(footer);
}

// The cheap path for pointer moves: it updates the tint on existing rows without rebuilding the
// list. With nothing hovered the console's id is empty and equals no row's id, so every tint is
// cleared.
void ConsoleList::refreshHover() {
  if (!_console) return;
  for (auto& [id, row] : _alertRows) row->setHovered(_console->hovered() == id);
}

// Read from _order and not from _alertRows: the map is sorted by id, whereas callers get the rows
// from top to bottom as shown.
QList<AlertRow*> ConsoleList::alertRows() const {
  QList<AlertRow*> rows;
  for (QWidget* w : _order)
    if (auto* r = qobject_cast<AlertRow*>(w)) rows << r;
  return rows;
}

QList<StormRow*> ConsoleList::stormRows() const {
  QList<StormRow*> rows;
  for (QWidget* w : _order)
    if (auto* r = qobject_cast<StormRow*>(w)) rows << r;
  return rows;
}

QStringList ConsoleList::notes() const {
  QStringList texts;
  // The section head is a plain widget with its label inside, so the cast passes it over and
  // "STORM CELLS" is not among the notes.
  for (QWidget* w : _order)
    if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
  return texts;
}

QString ConsoleList::footerText() const { return _footer->text(); }

bool ConsoleList::sectionHeadShown() const {
  // Goes by the list order and not by visibility, so the answer holds even while the whole panel
  // is hidden.
  return std::find(_order.begin(), _order.end(), _sectionHead) != _order.end();
}
