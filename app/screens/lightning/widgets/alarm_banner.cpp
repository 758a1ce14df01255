/*
 * Turns one LightningView snapshot into the wording, colours and figures of the alarm banner, then
 * paints them. The free functions decide what is said and read nothing but the view, and each of
 * them tests a recent strike inside the radius before any all clear. AlarmBanner::setView is the
 * entry point: it caches the alarm and all-clear flags for paintEvent, restyles the glyph and
 * labels, and passes the same view on to the optional AlarmKpis. Nothing here keeps time, so ages
 * and countdowns move on only when setView is called again.
 */
#include "screens/lightning/widgets/alarm_banner.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/geo.h"
#include "core/number_text.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/text_styles.h"

namespace {

// Code points handed to Ph::glyph by _AlarmGlyph::paintEvent: kAlarmOn while the alarm is on,
// kWatching while off and watching, kAlarmOff otherwise.
constexpr char32_t kAlarmOn = 59832;
constexpr char32_t kAlarmOff = 57732;
constexpr char32_t kWatching = 0xE220;  // an eye
// Opaque base tints for the banner frame; AlarmBanner::paintEvent thins them through withAlpha
// into a faint fill and a stronger border.
constexpr QRgb kRed = 0xFFF04A46;
constexpr QRgb kGreen = 0xFF3FA66A;

QColor withAlpha(QColor c, double a) {
  c.setAlphaF(static_cast<float>(a));
  return c;
}

QString mi(int miles) { return QString::number(miles) + QStringLiteral(" mi"); }

}  // namespace

// Both units truncate, so 59.9 s reads "59 s" and 119 s reads "1 min". There is no hour step: two
// hours read "120 min".
QString alarmAge(std::chrono::microseconds age) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  if (s < 60) return QString::number(s) + QStringLiteral(" s");
  return QString::number(s / 60) + QStringLiteral(" min");
}

// The order of the tests is the priority. A strike inside the radius wins over everything, and
// coverage alone earns no more than "Watching". Keep it in step with alarmBody and alarmInk, which
// also test lastInside first.
QString alarmTitle(const LightningView& view) {
  if (view.alarm.lastInside) return QStringLiteral("Alarm · lightning within ") + mi(view.radiusMi);
  if (view.allClear()) return QStringLiteral("All clear within ") + mi(view.radiusMi);
  if (view.coverage) return QStringLiteral("Watching within ") + mi(view.radiusMi);
  return QStringLiteral("Waiting for the lightning feed");
}

QString alarmBody(const LightningView& view) {
  if (view.alarm.lastInside) {
    const QString last = QStringLiteral("Last flash inside the radius ") +
                         alarmAge(*view.alarm.lastInside) + QStringLiteral(" ago.");
    // A countdown that nothing watches would read as quiet time.
    if (!view.coverage)
      return last + QStringLiteral(
                        " The feed is not delivering flashes for this place, so the all clear "
                        "waits until it does.");
    // Reached only with coverage present, so the countdown is backed by a feed that is delivering.
    return last + QStringLiteral(" All clear in ") + QString::number(view.minutesToClear()) +
           QStringLiteral(" min if nothing else strikes inside it.");
  }
  // Nothing is claimed for longer than the feed has been covering the place.
  if (!view.coverage)
    return QStringLiteral(
        "The feed is not delivering flashes for this place yet, so nothing can be said about "
        "lightning near it.");
  // Coverage is known to be set from here on, which makes the dereference valid. The phrase limits
  // a claim of quiet to the time actually watched, for example " since watching began 12 min ago."
  const QString since =
      QStringLiteral(" since watching began ") + alarmAge(*view.coverage) + QStringLiteral(" ago.");
  // An empty fix list is answered before the all clear, because it supports the wider statement
  // about 40 miles and not just the radius. The "since" suffix is dropped once the whole window
  // has been covered.
  if (view.fixes.empty())
    return view.windowCovered() ? QStringLiteral("No flashes within 40 miles in this window.")
                                : QStringLiteral("No flashes within 40 miles") + since;
  if (view.allClear())
    return QStringLiteral(
        "Nothing inside the radius for over 30 minutes. Outdoor activity may resume.");
  return QStringLiteral("No flash inside the radius") + since;
}

QColor alarmInk(const LightningView& view) {
  if (view.alarm.lastInside) return OvSignificance::warningInk();
  return view.allClear() ? OvColors::okBright() : OvColors::neutral400();
}

// AlarmKpis::setView indexes the result by position, so exactly four entries must be pushed, in
// this order, whatever the view holds.
std::vector<KpiFigure> alarmFigures(const LightningView& view) {
  std::vector<KpiFigure> out;
  const std::optional<FlashFix>& n = view.nearest;
  const QColor warn = OvSignificance::warningInk();
  const QString dash = QStringLiteral("–");
  // Without a nearest flash the value is a dash but the unit stays. The radius is inclusive: with
  // a 10 mile radius, a flash at 10.0 mi is already in the warning ink.
  out.push_back({QStringLiteral("Nearest"), n ? ovFixed(n->distanceMi, 1) : dash,
                 QStringLiteral("mi"),
                 n && n->distanceMi <= view.radiusMi ? warn : OvColors::text()});
  // Stays empty without a nearest flash, and _Kpi then leaves out the unit and its gap, so a lone
  // dash is shown. When ovRoundToInt gives no value, the figure falls back to 0°.
  QString degrees;
  if (n) degrees = QString::number(ovRoundToInt(n->bearing).value_or(0)) + QStringLiteral("°");
  out.push_back({QStringLiteral("Bearing"),
                 n ? QString::fromLatin1(compassPoint(n->bearing)) : dash, degrees,
                 OvColors::text()});
  out.push_back({QStringLiteral("Rate"), view.countText(view.ratePerMin()), QStringLiteral("/min"),
                 OvColors::accent200()});
  // The colour follows the alarm state and not the count, so this figure agrees with the banner
  // title.
  out.push_back({QStringLiteral("Inside ") + mi(view.radiusMi), view.countText(view.inside()),
                 QStringLiteral("flashes"),
                 view.alarm.lastInside ? warn
                 : view.allClear()     ? OvColors::okBright()
                                       : OvColors::text()});
  return out;
}

// ---- _AlarmGlyph

_AlarmGlyph::_AlarmGlyph(bool on, double size, QColor color, QWidget* parent)
    : QWidget(parent), _size(size), _color(std::move(color)), _controller(new QVariantAnimation(this)) {
  // Forward and back again, repeating.
  _controller->setDuration(2 * kOneWayMs);
  _controller->setStartValue(0.0);
  _controller->setKeyValueAt(0.5, 1.0);
  _controller->setEndValue(0.0);
  // A count of -1 loops until stop() is called, which set() does when the alarm goes off.
  _controller->setLoopCount(-1);
  connect(_controller, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // The glyph is decoration, so clicks on it go through to the widget beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  set(on, size, _color);
}

// Safe to call on every view update: the animation starts only on the change from off to on, so a
// repeated "on" does not restart the pulse. Switching off stops it and rewinds to the start value,
// so the next alarm begins at full strength. _on must be assigned after these tests, as they
// compare against the previous state.
void _AlarmGlyph::set(bool on, double size, QColor color, bool watching) {
  _watching = watching;
  _size = size;
  _color = std::move(color);
  if (on && !_on) {
    _controller->start();
  } else if (!on && (_on || pulsing())) {
    _controller->stop();
    _controller->setCurrentTime(0);
  }
  _on = on;
  updateGeometry();
  update();
}

bool _AlarmGlyph::pulsing() const { return _controller->state() == QAbstractAnimation::Running; }

// Maps the animation value 0..1 onto opacity 0.9 down to 0.3. Halfway through a fade, at 0.5, the
// result is 0.9 - 0.6 * 0.5 = 0.6. A glyph that is not pulsing is fully opaque.
double _AlarmGlyph::opacity() const {
  if (!_on || !pulsing()) return 1.0;
  return 0.9 + (0.3 - 0.9) * _controller->currentValue().toDouble();
}

// Rounds up and adds 2 px of slack so the glyph is not cut at the edge: size 21 gives 23 by 23.
QSize _AlarmGlyph::sizeHint() const {
  const int s = int(std::ceil(_size)) + 2;
  return {s, s};
}

void _AlarmGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(opacity());
  p.setFont(Ph::font(_size));
  p.setPen(_color);
  p.drawText(rect(), Qt::AlignCenter,
             Ph::glyph(_on ? kAlarmOn : _watching ? kWatching : kAlarmOff));
}

// ---- _Kpi

_Kpi::_Kpi(QWidget* parent) : QWidget(parent) {}

void _Kpi::set(const KpiFigure& figure) {
  _figure = figure;
  // Painted, so a screen reader hears the figure by this name.
  setAccessibleName(figure.label + QStringLiteral(": ") + figure.value +
                    (figure.unit.isEmpty() ? QString() : u' ' + figure.unit));
  // The size hint depends on the texts, so the layout has to ask for it again before the repaint.
  updateGeometry();
  update();
}

namespace {
QFont kpiValueFont() { return OvTextStyle{{OvText::kSerif}, 21, 500, 0, 1.0, {}, true}.font(); }
OvTextStyle kpiUnitStyle() { return OvText::note().withSize(14).withColor(OvColors::neutral600()); }
OvTextStyle kpiLabelStyle() {
  return OvText::sectionLabel().withSize(14).withColor(OvColors::neutral600());
}
}  // namespace

// Measures with the same fonts, upper-casing and 4 px unit gap that paintEvent uses; change them
// together or text gets cut. The width is at least 78 px, plus 1 for rounding. The height is 14
// for the label, 4 for the gap and 24 for the value, 42 in all.
QSize _Kpi::sizeHint() const {
  const double label = QFontMetricsF(kpiLabelStyle().font()).horizontalAdvance(_figure.label.toUpper());
  double line = QFontMetricsF(kpiValueFont()).horizontalAdvance(_figure.value);
  if (!_figure.unit.isEmpty())
    line += 4 + QFontMetricsF(kpiUnitStyle().font()).horizontalAdvance(_figure.unit);
  return {int(std::ceil(std::max({78.0, label, line}))) + 1, 14 + 4 + 24};
}

void _Kpi::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const OvTextStyle ls = kpiLabelStyle();
  p.setFont(ls.font());
  p.setPen(ls.color);
  p.drawText(QRectF(0, 0, width(), 14), Qt::AlignRight | Qt::AlignVCenter, _figure.label.toUpper());
  // Value and unit share one baseline, right-aligned.
  const QFont vf = kpiValueFont();
  const QFontMetricsF vm(vf);
  // 18 is the label height of 14 plus the gap of 4.
  const double baseline = 18 + vm.ascent();
  // Works from the right edge to the left. In a width of 78 with a 16 px unit, the unit starts at
  // 62 and the value ends at 58.
  double x = width();
  if (!_figure.unit.isEmpty()) {
    const OvTextStyle us = kpiUnitStyle();
    const QFontMetricsF um(us.font());
    x -= um.horizontalAdvance(_figure.unit);
    p.setFont(us.font());
    p.setPen(us.color);
    p.drawText(QPointF(x, baseline), _figure.unit);
    x -= 4;
  }
  x -= vm.horizontalAdvance(_figure.value);
  p.setFont(vf);
  p.setPen(_figure.color);
  p.drawText(QPointF(x, baseline), _figure.value);
}

// ---- AlarmKpis

AlarmKpis::AlarmKpis(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  // The layout gives each figure this widget as its parent, which then owns it; _kpis only points
  // at them.
  for (int i = 0; i < 4; ++i) {
    auto* k = new _Kpi;
    row->addWidget(k);
    _kpis << k;
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AlarmKpis::setView(const LightningView& view) {
  const std::vector<KpiFigure> figures = alarmFigures(view);
  for (int i = 0; i < _kpis.size(); ++i) _kpis[i]->set(figures[size_t(i)]);
}

// ---- AlarmBanner

AlarmBanner::AlarmBanner(AlarmKpis* kpis, QWidget* extraRow, AlarmBannerStyle style, QWidget* parent)
    : QWidget(parent), _kpis(kpis), _style(style) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(style.spacingH, style.spacingV, style.spacingH, style.spacingV);
  row->setSpacing(12);
  // With figures beside it the text is centred against them; without them the glyph lines up with
  // the top of the text.
  const Qt::Alignment align = kpis ? Qt::AlignVCenter : Qt::AlignTop;
  _glyph = new _AlarmGlyph(false, style.glyphSize, OvColors::okBright());
  row->addWidget(_glyph, 0, align);
  auto* col = new QVBoxLayout;
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(3);
  _title = new QLabel;
  _title->setTextFormat(Qt::PlainText);
  _body = new QLabel;
  _body->setTextFormat(Qt::PlainText);
  _body->setWordWrap(true);
  col->addWidget(_title);
  col->addWidget(_body);
  if (extraRow) {
    col->addSpacing(5);
    col->addWidget(extraRow);
  }
  row->addLayout(col, 1);
  if (kpis) row->addWidget(kpis, 0, Qt::AlignVCenter);
  // Must follow addLayout, since setAlignment only finds a layout that is already in the row.
  row->setAlignment(col, align);
}

// Title and body stay empty until the first call. The title style is applied anew each time
// because its ink changes with the state.
void AlarmBanner::setView(const LightningView& view) {
  _alarm = view.alarm.lastInside.has_value();
  _allClear = view.allClear();
  const QColor ink = alarmInk(view);
  // Watching means neither alarm nor all clear, so the eye takes the place of the all-clear mark
  // while quiet is not yet established.
  _glyph->set(_alarm, _style.glyphSize, ink, !_alarm && !_allClear);
  OvTextStyle title{{OvText::kSerif}, _style.titleSize, 500, 0, 1.2, ink, false};
  title.applyTo(_title);
  _title->setText(alarmTitle(view));
  OvText::note().withSize(14).withColor(OvColors::neutral400()).applyTo(_body);
  _body->setText(alarmBody(view));
  if (_kpis) _kpis->setView(view);
  update();
}

QString AlarmBanner::titleText() const { return _title->text(); }
QString AlarmBanner::bodyText() const { return _body->text(); }

void AlarmBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Red for the alarm, green for a backed all clear, neutral while the quiet is too short
  // to call.
  if (_alarm || _allClear) {
    const QColor base = QColor::fromRgba(_alarm ? kRed : kGreen);
    p.setBrush(withAlpha(base, _alarm ? 0.09 : 0.06));
    p.setPen(QPen(withAlpha(base, _alarm ? 0.4 : 0.3), 1));
  } else {
    p.setBrush(withAlpha(OvColors::text(), 0.03));
    p.setPen(QPen(OvColors::neutral800(), 1));
  }
  // The half-pixel inset centres the 1 px border on the pixel grid, which keeps it sharp and
  // inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
