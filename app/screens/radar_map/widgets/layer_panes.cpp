/*
 * Builds the Qt panes that explain and control the map's layers: colour ramps, chips, notes,
 * legends and storm controls. Panes derived from _LivePane subscribe to the RadarConsole, read its
 * feeds in refresh() and push the results into child widgets. A chip press runs a callback into
 * the console, or into the caller's onLead; the painted selection moves when a refresh reads the
 * state back. Constructors therefore create their children first and call refresh() last, since
 * refresh() dereferences them. StormControls follows the same pattern, but listens to a StormFeed.
 */
#include "screens/radar_map/widgets/layer_panes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "data/obs_field.h"
#include "data/wind_grid.h"
#include "models/storm.h"
#include "screens/radar_map/layers/radar_site_layer.h"
#include "state/outlook_feed.h"
#include "state/radar_console.h"
#include "state/storm_feed.h"
#include "theme/colors.h"
#include "theme/reduced_motion.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "widgets/flow_layout.h"
#include "widgets/layout_kit.h"
#include "widgets/navigator.h"

namespace {

// The explanations' style.
OvTextStyle noteStyle() {
  OvTextStyle s = OvText::note().withSize(14);
  s.height = 1.5;
  return s;
}

OvTextStyle leadStyle() {
  OvMonoArgs args;
  args.letterSpacing = 0;
  args.size = 14;
  return OvText::mono(args);
}

// RampKey takes its height hint, its caption box and its font from this one style, so a change
// here moves all three together.
OvTextStyle captionStyle() {
  return {{OvText::kSans}, 14, 400, 0, 1.2, OvColors::neutral500(), true};
}

QLabel* noteLabel(const QString& text, QWidget* parent) {
  QLabel* l = ovTextLabel(noteStyle(), text, true);
  l->setParent(parent);
  return l;
}

// Refreshes run on every console notification, mostly with unchanged text. Skipping the equal case
// spares the label a needless relayout and repaint.
void setTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

// A rich text with bold parts in the explanations' emphasis (weight 600, neutral 400).
QString strong(const QString& text) {
  // The two-argument arg() fills both places in one pass, so a "%1" inside the text is not
  // replaced by the colour. The text is escaped here, so callers pass it plain.
  return QStringLiteral("<span style=\"font-weight:600; color:%1\">%2</span>")
      .arg(OvColors::neutral400().name(), text.toHtmlEscaped());
}

// The string is parsed as HTML, so callers must escape plain text before it gets here. The height
// parameter replaces the line height of noteStyle(); StormControls uses 1.45 instead of 1.5.
QLabel* richNote(const QString& html, QWidget* parent, double height = 1.5) {
  OvTextStyle s = noteStyle();
  s.height = height;
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::RichText);
  l->setWordWrap(true);
  s.applyTo(l);
  l->setText(html);
  return l;
}

// Shared by PaneChip and _LeadChip. The half-pixel inset puts the centre of the 1 px pen on pixel
// centres, which keeps the straight edges sharp and the outline inside the box.
void paintPill(QPainter& p, const QRectF& box, bool selected, double radius) {
  p.setPen(QPen(selected ? OvColors::accent600() : OvColors::neutral800(), 1));
  p.setBrush(selected ? ovWithAlpha(OvColors::accent(), 0.18) : QColor(Qt::transparent));
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

std::vector<std::pair<double, QColor>> entryStops(const ObsFieldEntry& e) {
  std::vector<std::pair<double, QColor>> out;
  for (const ObsFieldStop& s : e.stops) out.emplace_back(s.value, QColor::fromRgba(s.color));
  return out;
}

// The links read as links.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Link) {}
  QString text(QAccessible::Text t) const override {
    // The cast holds because linkAccessible() creates this interface just for objects Qt reports
    // under the class name "_Link".
    if (t == QAccessible::Name) return static_cast<const _Link*>(widget())->label();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) static_cast<_Link*>(widget())->click();
  }
};

// Qt offers installed factories the class name of the object and then those of its base classes.
// Returning null for other names leaves those widgets to the next factory.
QAccessibleInterface* linkAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("_Link") && object && object->isWidgetType())
    return new LinkAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

// Metres per second keep one decimal, other units round to a whole number: 12.34 gives "12.3 m/s",
// while 27.6 gives "28 mph".
QString speedText(double value, const QString& unit) {
  const QString n = unit == QLatin1String("m/s") ? QString::number(value, 'f', 1)
                                                 : QString::number(std::llround(value));
  return n + QLatin1Char(' ') + unit;
}

// ---- ramp key ----

RampKey::RampKey(RampLook ramp, QWidget* parent) : QWidget(parent), _ramp(std::move(ramp)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The equality test matters because panes hand over a freshly built look on each refresh, whether
// or not anything in it differs.
void RampKey::setRamp(RampLook ramp) {
  if (ramp == _ramp) return;
  _ramp = std::move(ramp);
  update();
}

// Maps stop values linearly onto the bar, with the first stop at 0 and the last at 1: values 10,
// 20 and 50 give 0, 0.25 and 1. The stops are expected in ascending order; one outside the end
// values lands outside 0 to 1 and is clamped when painted.
std::vector<double> RampKey::_positions(const std::vector<std::pair<double, QColor>>& stops) {
  std::vector<double> out;
  if (stops.empty()) return out;
  const double first = stops.front().first;
  double span = stops.back().first - first;
  // When the first and last values are equal the division would be by zero. A span of 1 puts stops
  // with that value at position 0 instead.
  if (span == 0) span = 1;
  for (const auto& [value, color] : stops) out.push_back((value - first) / span);
  return out;
}

// The 8 and the 4 are the bar height and the gap that paintEvent() uses, so the three numbers must
// change together. The margins count too, because _LivePane::add() stores the space above a widget
// in its top margin.
QSize RampKey::sizeHint() const {
  const QMargins m = contentsMargins();
  return {200, m.top() + 8 + 4 + int(std::ceil(captionStyle().lineHeight())) + m.bottom()};
}

// A minimum width of zero lets a narrow pane squeeze the key; the caption is then elided rather
// than forcing the pane wider.
QSize RampKey::minimumSizeHint() const { return {0, sizeHint().height()}; }

void RampKey::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Painting starts from contentsRect() so that the top margin set by _LivePane::add() stays
  // blank.
  const QRectF inner = QRectF(contentsRect());
  const QRectF bar(inner.left(), inner.top(), inner.width(), 8);
  if (!_ramp.stops.empty()) {
    QLinearGradient g(bar.topLeft(), bar.topRight());
    const std::vector<double> at = _positions(_ramp.stops);
    for (std::size_t i = 0; i < at.size(); ++i)
      g.setColorAt(std::clamp(at[i], 0.0, 1.0), _ramp.stops[i].second);
    QPainterPath path;
    path.addRoundedRect(bar, 2, 2);
    p.fillPath(path, g);
  }
  const OvTextStyle s = captionStyle();
  p.setFont(s.font());
  p.setPen(s.color);
  const QFontMetricsF m(s.font());
  const QRectF line(inner.left(), bar.bottom() + 4, inner.width(), s.lineHeight());
  p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, _ramp.low);
  p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, _ramp.high);
  if (_ramp.caption) {
    // The caption is centred in the space left between the end labels, not on the whole bar, with
    // 8 px kept clear on both sides. On a 200 px line with labels 30 and 50 px wide it gets 200 -
    // 38 - 58 = 104 px. If the labels use up the line, the width stops at 0 rather than going
    // negative.
    const double left = m.horizontalAdvance(_ramp.low) + 8;
    const double right = m.horizontalAdvance(_ramp.high) + 8;
    const QRectF between(line.left() + left, line.top(), std::max(0.0, line.width() - left - right),
                         line.height());
    p.drawText(between, Qt::AlignHCenter | Qt::AlignVCenter,
               m.elidedText(*_ramp.caption, Qt::ElideRight, between.width()));
  }
}

// ---- chips ----

PaneChip::PaneChip(const QString& label, bool selected, std::function<void()> onPress,
                   QWidget* parent)
    : OvTapBox(std::move(onPress), parent), _label(label), _selected(selected) {
  setCheckable(true);
  setChecked(selected);
  setAccessibleName(label);
}

// Updates the checked state, which assistive technology reads, together with the painted state. It
// does not run the press callback, so a refresh can call it without feeding back into the console.
void PaneChip::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  setChecked(selected);
  update();
}

QSize PaneChip::sizeHint() const {
  const QFontMetricsF m(OvText::body().withSize(14).font());
  // The 24 is 12 px of padding on either side of the label. The fixed height of 30 gives
  // paintEvent() a radius of 15, hence fully rounded ends.
  return {int(std::ceil(m.horizontalAdvance(_label) + 24)), 30};
}

void PaneChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  paintPill(p, box, _selected, box.height() / 2);
  // Hover is drawn after the pill and before the label, so the text stays on top. The 1 px inset
  // leaves the outline uncovered.
  paintHover(p, box.adjusted(1, 1, -1, -1), box.height() / 2);
  p.setFont(OvText::body().withSize(14).font());
  p.setPen(_selected ? OvColors::accent200() : OvColors::neutral400());
  p.drawText(box, Qt::AlignCenter, _label);
}

// The flow layout is created with the group as its parent, which installs and owns it; add() and
// clear() reach it through layout().
_ChipGroup::_ChipGroup(QWidget* parent) : QWidget(parent) { new OvFlowLayout(this, 5, 5); }

void _ChipGroup::add(QWidget* chip) {
  chip->setParent(this);
  layout()->addWidget(chip);
  _chips.push_back(chip);
}

// Deletion is deferred so that a chip whose own press led here outlives its handler. Until the
// event loop deletes them the chips would still show, hence the hide().
void _ChipGroup::clear() {
  for (QWidget* c : _chips) {
    layout()->removeWidget(c);
    c->hide();
    c->deleteLater();
  }
  _chips.clear();
}

// ---- field note and link ----

_FieldNote::_FieldNote(RadarConsole* console, const QString& layer, QWidget* parent)
    : QWidget(parent), _console(console), _layer(layer) {
  auto* column = ovBareLayout<QVBoxLayout>(this, 0);
  column->setContentsMargins(0, 10, 0, 0);
  _label = noteLabel({}, this);
  column->addWidget(_label);
  refresh();
}

// A switched-off layer hides the note and leaves its old text in place, which is why text() checks
// the hidden state first. _FieldNote registers no listener of its own; the owning pane calls this
// from its refresh().
void _FieldNote::refresh() {
  if (!_console) return;
  const ObsFieldFeed& feed = *_console->obsFields();
  const bool on = feed.isOn(_layer);
  setVisible(on);
  if (!on) return;
  setTextIfChanged(_label, feed.noteOf(_layer));
  ovSetInk(_label, feed.downOf(_layer) ? OvSignificance::watchInk() : noteStyle().ink());
}

// isHidden() is true after an explicit hide, but not merely because a parent has yet to be shown.
// The note can therefore be read before the pane is on screen, which isVisible() would not allow.
QString _FieldNote::text() const { return isHidden() ? QString() : _label->text(); }
QColor _FieldNote::color() const { return _label->palette().color(QPalette::WindowText); }

_Link::_Link(const QString& label, std::function<void()> onPress, QWidget* parent)
    : OvTapBox(std::move(onPress), parent), _label(label) {
  // The static initialiser runs once per process, at the first link built. Calling
  // installFactory() in each constructor would install the factory again for every link.
  static const bool installed = [] {
    QAccessible::installFactory(linkAccessible);
    return true;
  }();
  (void)installed;
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize _Link::sizeHint() const {
  const QFontMetricsF m(noteStyle().font());
  // The 2 extra pixels match the 1 px left offset used in paintEvent(), with one more on the right
  // so the last glyph is not cut.
  return {int(std::ceil(m.horizontalAdvance(_label))) + 2, int(std::ceil(noteStyle().lineHeight()))};
}

void _Link::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const OvTextStyle s = noteStyle();
  QFont f = s.font();
  p.setFont(f);
  p.setPen(OvColors::accent200());
  const QFontMetricsF m(f);
  // Centres the text vertically by its ascent and descent. With height 21, ascent 13 and descent 4
  // the baseline falls at (21 + 13 - 4) / 2 = 15, and the underline starts at 17.
  const double base = (height() + m.ascent() - m.descent()) / 2.0;
  p.drawText(QPointF(1, base), _label);
  p.fillRect(QRectF(1, base + 2, m.horizontalAdvance(_label), 1), OvColors::accent600());
}

// ---- panes ----

_LivePane::_LivePane(RadarConsole* console, QWidget* parent) : QWidget(parent), _console(console) {
  _column = ovBareLayout<QVBoxLayout>(this, 0);
  if (console) console->addListener(this, [this] { refresh(); });
}

// Appends to the column, so call order is visual order, and hands ownership to the pane. The gap
// above goes into the widget's own top margin rather than a layout spacer, so hiding the widget
// removes its gap as well. It therefore works just for widgets that honour contents margins, as
// RampKey does.
template <class W>
W* _LivePane::add(W* w, int top) {
  w->setParent(this);
  if (top) {
    const QMargins m = w->contentsMargins();
    w->setContentsMargins(m.left(), top, m.right(), m.bottom());
  }
  _column->addWidget(w);
  return w;
}

// One class serves four layers; the layer key decides which optional parts exist. _chips is
// created for rainfall and _now for pressure, and refresh() tests both pointers before using them.
ObsFieldPane::ObsFieldPane(RadarConsole* console, const QString& layer, QWidget* parent)
    : _LivePane(console, parent), _layer(layer) {
  setObjectName(QStringLiteral("pane-") + layer);
  const bool rain = layer == QLatin1String("rainfall");
  if (rain) {
    _chips = add(new _ChipGroup);
    _chips->setAccessibleName(QStringLiteral("Rainfall accumulation window"));
    // The chips hold a guarded pointer, so a press after the console has been destroyed does
    // nothing instead of reaching a dead object.
    const QPointer<RadarConsole> c(console);
    for (const auto& [key, label] : {std::pair{"rain_1h", "Past hour"},
                                     std::pair{"rain_24h", "Past 24 hours"}}) {
      const QString k = QString::fromLatin1(key);
      _chips->add(new PaneChip(QString::fromLatin1(label), false, [c, k] {
        if (c) c->setRainWindow(k);
      }));
    }
  }
  // The gap separates the ramp from the window chips, so layers without chips pass 0 and start
  // flush with the top.
  _ramp = add(new RampKey({}), rain ? 12 : 0);
  if (layer == QLatin1String("pressure")) {
    _now = add(noteLabel({}, this), 6);
    add(noteLabel(kPressureText, this), 10);
  } else if (layer == QLatin1String("gust")) {
    add(noteLabel(kGustText, this), 10);
  }
  _note = add(new _FieldNote(console, layer));
  refresh();
}

// Returns nothing for a missing entry or one with fewer than two stops, since a ramp needs two
// ends; refresh() then hides the key. End labels come from the first and last stop, while most
// captions come from the extremes currently on the map.
std::optional<RampLook> ObsFieldPane::rampOf(const QString& layer,
                                            const std::optional<ObsFieldEntry>& entry) {
  if (!entry || entry->stops.size() < 2) return std::nullopt;
  const ObsFieldEntry& e = *entry;
  const double first = e.stops.front().value;
  const double last = e.stops.back().value;
  RampLook r{entryStops(e), obsFieldValueLabel(first, e.unit), obsFieldValueLabel(last, e.unit),
             std::nullopt};
  if (layer == QLatin1String("temperature")) {
    // The unit is written once, after the maximum: a minimum of 40.6 reads "41 to" followed by the
    // labelled maximum. Without both extremes there is no caption.
    if (e.min && e.max)
      r.caption = QStringLiteral("across the map: ") + QString::number(std::llround(*e.min)) +
                  QStringLiteral(" to ") + obsFieldValueLabel(*e.max, e.unit);
  } else if (layer == QLatin1String("pressure")) {
    // Takes the stop at index size / 2 of the scale, so both 4 and 5 stops give the third one.
    r.caption = obsFieldValueLabel(e.stops[e.stops.size() / 2].value, e.unit) +
                QStringLiteral(" avg");
  } else if (layer == QLatin1String("gust")) {
    r.low = speedText(first, e.unit);
    // The plus sign tells the reader that the last colour also covers speeds above the last stop.
    // Both ends are rewritten with speedText(), so they are formatted like the peak in the
    // caption.
    r.high = speedText(last, e.unit) + QLatin1Char('+');
    if (e.max) r.caption = QStringLiteral("peak ") + speedText(*e.max, e.unit);
  } else if (layer == QLatin1String("rainfall")) {
    r.high += QLatin1Char('+');
    // A missing maximum gets the same caption as a maximum of zero.
    r.caption = e.max && *e.max > 0 ? QStringLiteral("peak ") + obsFieldValueLabel(*e.max, e.unit)
                                    : QStringLiteral("no rain on the map");
  }
  return r;
}

std::optional<QString> ObsFieldPane::onMapNowOf(const std::optional<ObsFieldEntry>& entry) {
  if (!entry || !entry->min || !entry->max) return std::nullopt;
  return QStringLiteral("On the map now: ") + obsFieldValueLabel(*entry->min, entry->unit) +
         QStringLiteral(" to ") + obsFieldValueLabel(*entry->max, entry->unit);
}

void ObsFieldPane::refresh() {
  if (!_console) return;
  const ObsFieldFeed& feed = *_console->obsFields();
  const std::optional<ObsFieldEntry> entry = feed.legendEntryOf(_layer);
  if (_chips) {
    const QString window = feed.rainWindow();
    // Matched to the chips by index, so the order must be that of the pairs in the constructor. A
    // chip added there needs its key here, or the loop reads past the end of this array.
    const char* keys[] = {"rain_1h", "rain_24h"};
    for (std::size_t i = 0; i < _chips->chips().size(); ++i)
      static_cast<PaneChip*>(_chips->chips()[i])
          ->setSelected(window == QLatin1String(keys[i]));
  }
  // The key is hidden when there is no ramp and keeps its previous look, so it needs no empty
  // state of its own.
  const std::optional<RampLook> ramp = rampOf(_layer, entry);
  _ramp->setVisible(bool(ramp));
  if (ramp) _ramp->setRamp(*ramp);
  if (_now) {
    const std::optional<QString> now = onMapNowOf(entry);
    _now->setVisible(bool(now));
    if (now) setTextIfChanged(_now, *now);
  }
  _note->refresh();
}

// This factory and its siblings below ignore their QWidget argument and return a pane without that
// parent, so the caller has to place it in a widget tree to give it an owner.
QWidget* temperaturePane(QWidget*, RadarConsole* console) {
  return new ObsFieldPane(console, QStringLiteral("temperature"));
}
QWidget* pressurePane(QWidget*, RadarConsole* console) {
  return new ObsFieldPane(console, QStringLiteral("pressure"));
}
QWidget* gustPane(QWidget*, RadarConsole* console) {
  return new ObsFieldPane(console, QStringLiteral("gust"));
}
QWidget* rainfallPane(QWidget*, RadarConsole* console) {
  return new ObsFieldPane(console, QStringLiteral("rainfall"));
}

// ---- wind ----

WindPane::WindPane(RadarConsole* console, QWidget* parent) : _LivePane(console, parent) {
  setObjectName(QStringLiteral("pane-wind"));
  const QPointer<RadarConsole> c(console);
  _styles = add(new _ChipGroup);
  for (const auto& [style, label] : {std::pair{WindStyle::flow, "Flow lines"},
                                     std::pair{WindStyle::barbs, "Barbs"}}) {
    // A plain copy is captured because lambdas cannot portably capture structured bindings before
    // C++20.
    const WindStyle s = style;
    _styles->add(new PaneChip(QString::fromLatin1(label), false, [c, s] {
      if (c) c->setWindStyle(s);
    }));
  }
  _sourceRow = add(new QWidget, 8);
  auto* row = ovBareLayout<QHBoxLayout>(_sourceRow, 8);
  row->addWidget(noteLabel(QStringLiteral("From"), _sourceRow));
  _sources = new _ChipGroup(_sourceRow);
  for (const auto& [source, label] : {std::pair{BarbSource::stations, "Stations"},
                                      std::pair{BarbSource::grid, "Grid"}}) {
    const BarbSource s = source;
    _sources->add(new PaneChip(QString::fromLatin1(label), false, [c, s] {
      if (c) c->setBarbSource(s);
    }));
  }
  row->addWidget(_sources, 1);
  _ramp = add(new RampKey({}), 12);
  _text = add(richNote({}, this), 10);
  _status = add(noteLabel({}, this), 10);
  // The status text depends on the reduced-motion setting, whose change comes from its own signal
  // and not from the console.
  connect(&OvReducedMotion::instance(), &OvReducedMotion::changed, this, [this] { refresh(); });
  refresh();
}

void WindPane::refresh() {
  if (!_console) return;
  const RadarConsole& c = *_console;
  const bool barbs = c.windStyle() == WindStyle::barbs;
  // Barbs are read in knots whatever unit the user has chosen, so the whole key switches to knots
  // with them.
  const QString unit = barbs ? QStringLiteral("kt") : c.windSpeedUnit();
  // Chips are addressed by position: 0 is flow and 1 is barbs, then 0 is stations and 1 is grid,
  // in the order the constructor added them.
  static_cast<PaneChip*>(_styles->chips()[0])->setSelected(c.windStyle() == WindStyle::flow);
  static_cast<PaneChip*>(_styles->chips()[1])->setSelected(barbs);
  _sourceRow->setVisible(barbs);
  static_cast<PaneChip*>(_sources->chips()[0])->setSelected(c.barbSource() == BarbSource::stations);
  static_cast<PaneChip*>(_sources->chips()[1])->setSelected(c.barbSource() == BarbSource::grid);

  const WindRamp ramp = OvColors::current().isDark() ? windDarkRamp() : windLightRamp();
  RampLook look;
  // Stop speeds go in unconverted, because RampKey places them relative to the first and last stop
  // and a change of unit would not move them.
  for (const WindRampStop& s : ramp) look.stops.emplace_back(s.speed, QColor::fromRgba(s.color));
  // These are 20 m/s in the display unit, that is 20 times the factors in fromMs below. The upper
  // label becomes "45 mph+", "72 km/h+", "39 kt+" or "20.0 m/s+". The two tables must list the
  // same units.
  const auto per20 = [&unit]() -> double {
    if (unit == QLatin1String("mph")) return 44.73872;
    if (unit == QLatin1String("km/h")) return 72;
    if (unit == QLatin1String("kt")) return 38.87688;
    return 20;
  }();
  const auto fromMs = [&unit]() -> double {
    if (unit == QLatin1String("mph")) return 2.236936;
    if (unit == QLatin1String("km/h")) return 3.6;
    if (unit == QLatin1String("kt")) return 1.943844;
    return 1;
  }();
  look.low = QStringLiteral("calm");
  look.high = speedText(per20, unit) + QLatin1Char('+');
  const std::optional<WindFieldInfo>& wind = c.obsFields()->manifest().wind;
  // The maximum is converted from metres per second: 15 with mph gives 15 * 2.236936 = 33.55,
  // shown as "strongest 34 mph". A calm or absent field leaves the caption out.
  if (wind && wind->maxSpeed > 0)
    look.caption = QStringLiteral("strongest ") + speedText(wind->maxSpeed * fromMs, unit);
  _ramp->setRamp(look);

  // The label renders rich text, so both constants are escaped before they join the markup from
  // strong().
  setTextIfChanged(_text, barbs ? strong(QStringLiteral("Barbs in knots. ")) + kBarbsText.toHtmlEscaped()
                                : kFlowText.toHtmlEscaped());
  _status->setVisible(c.windOn());
  if (c.windOn()) {
    QString status = c.windStatus();
    // The pane's own text already says "Barbs in knots.", so the same sentence is cut from the
    // status. The 20 is the length of the searched string, leading space included, and must change
    // with it.
    const qsizetype at = status.indexOf(QStringLiteral(" Barbs are in knots."));
    if (at >= 0) status.remove(at, 20);
    // The reduced-motion sentence is added for flow lines and left out for barbs.
    if (OvReducedMotion::enabled() && !barbs) status += kReducedMotion;
    setTextIfChanged(_status, status);
    ovSetInk(_status, c.windStatusDown() ? OvSignificance::watchInk() : noteStyle().ink());
  }
}

QWidget* windPane(QWidget*, RadarConsole* console) { return new WindPane(console); }

// ---- radar sites, spotters, places ----

namespace {
class _SiteKeyRow : public QWidget {
 public:
  _SiteKeyRow(SiteFeedState state, const QString& text, QWidget* parent) : QWidget(parent), _state(state) {
    auto* row = ovBareLayout<QHBoxLayout>(this, 10);
    row->setContentsMargins(0, 0, 0, 6);
    // Reserves the room the ring is painted in: it starts at x = 1, is 9 wide, and its 2 px pen
    // adds 1 outside, ending at 11.
    row->addSpacing(11);
    row->addWidget(noteLabel(text, this), 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = siteFeedInk(_state);
    const double lineHeight = noteStyle().lineHeight();
    // Centres the ring on the first text line, even when the text wraps. The 11 is its outer size
    // with the pen, and the +1 moves from the outer edge to the pen's centre. A line height of 21
    // gives y = 6, so the ring covers 5 to 16 around the middle at 10.5.
    const QRectF dot(1, (lineHeight - 11) / 2 + 1, 9, 9);
    p.setPen(QPen(ink, 2));
    p.setBrush(ovWithAlpha(ink, 0.26));
    p.drawEllipse(dot);
  }

 private:
  SiteFeedState _state;
};
}  // namespace

RadarSitesPane::RadarSitesPane(RadarConsole* console, QWidget* parent) : _LivePane(console, parent) {
  setObjectName(QStringLiteral("pane-radarSites"));
  for (const auto& [state, text] :
       {std::pair{SiteFeedState::feeding, "Feeding Level II"},
        std::pair{SiteFeedState::lagging, "Lagging: last chunk over 12 min ago"},
        std::pair{SiteFeedState::silent, "Nothing on the feed"},
        std::pair{SiteFeedState::unknown, "Status not read yet"}})
    add(new _SiteKeyRow(state, QString::fromLatin1(text), this));
  add(noteLabel(kText, this), 4);
  _note = add(noteLabel({}, this), 10);
  refresh();
}

void RadarSitesPane::refresh() {
  if (!_console) return;
  // The colour key stays visible with the layer off, since it explains the symbols; just the live
  // note is hidden.
  _note->setVisible(_console->radarSitesOn());
  if (_console->radarSitesOn()) setTextIfChanged(_note, _console->radarSitesNote());
}

QWidget* radarSitesPane(QWidget*, RadarConsole* console) { return new RadarSitesPane(console); }

SpotterPositionsPane::SpotterPositionsPane(RadarConsole* console, QWidget* parent)
    : _LivePane(console, parent) {
  setObjectName(QStringLiteral("pane-spotterPositions"));
  _text = add(noteLabel({}, this));
  refresh();
}

void SpotterPositionsPane::refresh() {
  if (!_console) return;
  const SpotterPositionFeed& feed = *_console->spotterPositions();
  setTextIfChanged(_text, _console->spotterPositionsOn() ? feed.note() : kOffText);
  ovSetInk(_text, feed.unreachable() ? OvSignificance::watchInk() : noteStyle().ink());
}

QWidget* spotterPositionsPane(QWidget*, RadarConsole* console) {
  return new SpotterPositionsPane(console);
}

PlacesPane::PlacesPane(RadarConsole* console, QWidget* parent) : _LivePane(console, parent) {
  setObjectName(QStringLiteral("pane-places"));
  _note = add(noteLabel({}, this));
  const QPointer<RadarConsole> c(console);
  _link = new _Link(QStringLiteral("Manage places"), [this, c] {
    // The dialog goes first, so the places screen is not left under it.
    if (OvRoute* route = OvRoute::of(this)) route->close();
    if (c) c->go(OvDestination::locations);
  });
  // The holder carries the 12 px gap because _Link sizes and paints itself without regard to
  // contents margins. The stretch after it keeps the link at the left edge.
  auto* holder = new QWidget;
  auto* row = ovBareLayout<QHBoxLayout>(holder, 0);
  row->addWidget(_link);
  row->addStretch(1);
  add(holder, 12);
  refresh();
}

void PlacesPane::refresh() {
  if (_console) setTextIfChanged(_note, _console->placesNote());
}

QWidget* placesPane(QWidget*, RadarConsole* console) { return new PlacesPane(console); }

// ---- outlook ----

_OutlookChip::_OutlookChip(OvOutlookSummary summary, bool selected, std::function<void()> onPress,
                           QWidget* parent)
    : PaneChip(summary.chipLabel(), selected, std::move(onPress), parent),
      _summary(std::move(summary)) {
  // The chip shows the short label, while the tooltip and the accessible name give the full one.
  // Setting the accessible name here replaces the one PaneChip set. Bases are initialised before
  // members, so chipLabel() is read before the summary is moved.
  setToolTip(_summary.label);
  setAccessibleName(_summary.label);
}

_ChipRow::_ChipRow(std::vector<OvOutlookSummary> summaries, OutlookFeed* feed,
                   RadarConsole* console, QWidget* parent)
    : _ChipGroup(parent), _feed(feed) {
  const QPointer<RadarConsole> c(console);
  for (OvOutlookSummary& s : summaries) {
    // Copied before the summary is moved into the chip, because the press callback still needs the
    // product.
    const QString product = s.product;
    auto* chip = new _OutlookChip(std::move(s), false, [c, product] {
      if (c) c->setOutlook(product);
    });
    add(chip);
    // The base group keeps chips as plain widgets; this second list keeps the type, so refresh()
    // can read each summary. The widgets themselves belong to the parent.
    _outlookChips.push_back(chip);
  }
  refresh();
}

// With outlooks disabled no chip is selected, even though the feed may still name a product.
void _ChipRow::refresh() {
  if (!_feed) return;
  for (_OutlookChip* chip : _outlookChips)
    chip->setSelected(_feed->enabled() && chip->summary().product == _feed->product());
}

// Draws 45-degree lines rising to the right. Starting at -h covers the upper left corner: a 16 by
// 10 box gets lines from x = -10 to 14 in steps of 4, seven in all. Save and restore keep the clip
// from affecting what the caller paints next.
void _HatchSwatch::paint(QPainter& p, const QRectF& box) {
  p.save();
  p.setClipRect(box);
  p.setPen(QPen(QColor::fromRgba(0xFF12181D), 1.4));
  const double w = box.width();
  const double h = box.height();
  for (double x = -h; x < w; x += 4)
    p.drawLine(QPointF(box.left() + x, box.top() + h), QPointF(box.left() + x + h, box.top()));
  p.restore();
}

_Swatch::_Swatch(OvOutlookArea area, QWidget* parent) : QWidget(parent), _area(std::move(area)) {
  setFixedSize(16, 12);
}

// Fill and outline stand in for each other, so an area with one colour gets a solid swatch;
// kNoColour is used when both are absent.
QColor _Swatch::_fill(const OvOutlookArea& a) {
  return a.fill.value_or(a.stroke.value_or(QColor::fromRgba(kNoColour)));
}

QColor _Swatch::_outline(const OvOutlookArea& a) {
  return a.stroke.value_or(a.fill.value_or(QColor::fromRgba(kNoColour)));
}

void _Swatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 2, 16, 10);
  if (_area.significant) {
    _HatchSwatch::paint(p, box);
    p.setPen(QPen(OvColors::neutral600(), 1));
    // The rounded outline is drawn over the hatch, so it must have no brush or it would cover the
    // lines.
    p.setBrush(Qt::NoBrush);
  } else {
    p.setPen(QPen(_outline(_area), 1));
    p.setBrush(_fill(_area));
  }
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

OutlookLegendRows::OutlookLegendRows(OutlookFeed* feed, QWidget* parent)
    : QWidget(parent), _feed(feed) {
  _rows = ovBareLayout<QVBoxLayout>(this, 3);
  refresh();
}

void OutlookLegendRows::refresh() {
  if (!_feed) return;
  std::vector<OvOutlookArea> legend = _feed->legend();
  // An area without a label falls back to its name, and the comparison below uses these final
  // texts.
  QStringList labels;
  for (const OvOutlookArea& a : legend) labels << a.label.value_or(a.name());
  // Rebuilt only when what the rows show changed.
  const auto same = [](const OvOutlookArea& a, const OvOutlookArea& b) {
    return a.level == b.level && a.label == b.label && a.fill == b.fill && a.stroke == b.stroke &&
           a.significant == b.significant;
  };
  // The four-iterator form of std::equal also compares lengths, so a shorter or longer legend
  // counts as changed.
  if (labels == _labels && std::equal(legend.begin(), legend.end(), _shown.begin(), _shown.end(), same))
    return;
  // takeAt() passes ownership of the layout item, not of its widget, so the two are freed
  // separately. The rows are hidden at once because deferred deletion would leave them visible
  // beside the new ones.
  while (QLayoutItem* item = _rows->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const OvTextStyle style{{OvText::kSans}, 14, 400, 0, 1.5, OvColors::neutral400()};
  for (std::size_t i = 0; i < legend.size(); ++i) {
    auto* row = new QWidget(this);
    auto* line = ovBareLayout<QHBoxLayout>(row, 7);
    line->addWidget(new _Swatch(legend[i], row), 0, Qt::AlignTop);
    QLabel* text = ovTextLabel(style, labels[int(i)]);
    text->setParent(row);
    line->addWidget(text, 1);
    _rows->addWidget(row);
  }
  // Moved last, since the loop above still copies each area into its swatch.
  _shown = std::move(legend);
  _labels = labels;
}

QStringList OutlookLegendRows::labels() const { return _labels; }

OutlookMenu::OutlookMenu(RadarConsole* console, QWidget* parent) : _LivePane(console, parent) {
  setObjectName(QStringLiteral("pane-outlook"));
  _rowsBox = add(new QWidget);
  _rowsColumn = ovBareLayout<QVBoxLayout>(_rowsBox, 0);
  // The gap is a widget of its own, created here but put into the column by refresh(), and just
  // when both chip rows exist.
  _gap = new QWidget(_rowsBox);
  _gap->setFixedHeight(5);
  _note = add(ovTextLabel(OvText::note().withSize(14), {}, true), 9);
  _legend = add(new OutlookLegendRows(console ? console->outlooks() : nullptr), 9);
  _status = add(ovTextLabel(OvText::note().withSize(14), {}, true), 9);
  refresh();
}

// Returns the existing rows from top to bottom, leaving out a row whose group is empty.
std::vector<_ChipRow*> OutlookMenu::rows() const {
  std::vector<_ChipRow*> out;
  if (_categorical) out.push_back(_categorical);
  if (_others) out.push_back(_others);
  return out;
}

// Chip rows are rebuilt only when the catalogue's visible content changes; otherwise the same
// chips stay and just their selection is updated. This spares the chip being pressed from
// replacement at every notification.
void OutlookMenu::refresh() {
  if (!_console) return;
  OutlookFeed& feed = *_console->outlooks();
  const std::vector<OvOutlookSummary>& catalogue = feed.catalogue();
  std::vector<QString> shown;
  // One string per product, joined from the three fields a chip depends on, so a change in any of
  // them or in the order triggers a rebuild.
  for (const OvOutlookSummary& s : catalogue)
    shown.push_back(s.product + QLatin1Char('|') + s.chipLabel() + QLatin1Char('|') + s.label);
  if (shown != _catalogueShown) {
    _catalogueShown = shown;
    for (_ChipRow* row : {_categorical, _others}) {
      if (!row) continue;
      row->hide();
      // A press on one of these chips may be what caused this refresh, so the row must survive
      // until its handler returns.
      row->deleteLater();
    }
    // Cleared before rebuilding so that rows() cannot return a row awaiting deletion when a group
    // has become empty.
    _categorical = _others = nullptr;
    // Taken out first so it can be added again between the new rows; left in place it would end up
    // above them.
    _rowsColumn->removeWidget(_gap);
    std::vector<OvOutlookSummary> categorical;
    std::vector<OvOutlookSummary> others;
    for (const OvOutlookSummary& s : catalogue) (s.isCategorical() ? categorical : others).push_back(s);
    if (!categorical.empty()) {
      _categorical = new _ChipRow(std::move(categorical), &feed, _console, _rowsBox);
      _rowsColumn->addWidget(_categorical);
    }
    if (_categorical && !others.empty()) _rowsColumn->addWidget(_gap);
    // Must come before others is moved from, as the condition still reads it.
    _gap->setVisible(_categorical && !others.empty());
    if (!others.empty()) {
      _others = new _ChipRow(std::move(others), &feed, _console, _rowsBox);
      _rowsColumn->addWidget(_others);
    }
  }
  // The rows have no listener of their own, so the selected product reaches them through this
  // call, also when nothing was rebuilt.
  for (_ChipRow* row : rows()) row->refresh();
  _rowsBox->setVisible(!catalogue.empty());

  const bool failed = feed.unreachable();
  // The note turns to the watch ink for an unreachable feed and also for a summary that is stale
  // or expired.
  const bool amberNote = failed || (feed.summary() && (feed.summary()->stale || feed.summary()->expired));
  _note->setVisible(!catalogue.empty());
  if (!catalogue.empty()) {
    setTextIfChanged(_note, feed.note());
    ovSetInk(_note, amberNote ? OvSignificance::watchInk() : OvColors::neutral500());
  }
  _legend->refresh();
  _legend->setVisible(!feed.legend().empty());
  const std::optional<QString> status = feed.status();
  _status->setVisible(bool(status));
  if (status) {
    // The status ink ignores staleness and looks at failures alone, of the feed or of its
    // catalogue.
    setTextIfChanged(_status, *status);
    ovSetInk(_status, failed || feed.catalogueFailed() ? OvSignificance::watchInk()
                                                       : OvColors::neutral600());
  }
}

// ---- storms ----

_LeadChip::_LeadChip(int minutes, bool selected, std::function<void()> onPress, QWidget* parent)
    : OvTapBox(std::move(onPress), parent), _minutes(minutes), _selected(selected) {
  setCheckable(true);
  setChecked(selected);
  setAccessibleName(QString::number(minutes) + QStringLiteral(" minutes"));
}

// As in PaneChip, the checked state and the painted state move together and the callback is not
// run.
void _LeadChip::setSelected(bool selected) {
  if (selected == _selected) return;
  _selected = selected;
  setChecked(selected);
  update();
}

QSize _LeadChip::sizeHint() const {
  const QFontMetricsF m(leadStyle().font());
  return {int(std::ceil(m.horizontalAdvance(QString::number(_minutes)) + 16)), 28};
}

void _LeadChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  paintPill(p, box, _selected, 4);
  paintHover(p, box.adjusted(1, 1, -1, -1), 4);
  p.setFont(leadStyle().font());
  p.setPen(_selected ? OvColors::accent200() : OvColors::neutral500());
  p.drawText(box, Qt::AlignCenter, QString::number(_minutes));
}

namespace {
// The tornado probability colours, blue to pink, as a bar.
class _TorBar : public QWidget {
 public:
  explicit _TorBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), 0);
    // Samples the colour scale at seven evenly spaced values from 0 to 70 and lets the gradient
    // blend between them. Step 3, for example, puts torColor(35) at position 0.5.
    for (int i = 0; i <= 6; ++i) g.setColorAt(i / 6.0, torColor(i * 70.0 / 6.0));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 2, 2);
    p.fillPath(path, g);
  }
};

// The severe-likely ring's key: an outlined box in the casing colour.
class _CasingBox : public QWidget {
 public:
  explicit _CasingBox(QWidget* parent) : QWidget(parent) { setFixedSize(16, 13); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(severeCasingOn(OvColors::text()), 2));
    p.setBrush(Qt::NoBrush);
    // With its 2 px pen this outline spans y = 3 to 13, reaching the bottom of the fixed 13 px
    // height; the offset lowers it towards the middle of the text line beside it.
    p.drawRoundedRect(QRectF(1, 4, 14, 8), 2, 2);
  }
};
}  // namespace

StormControls::StormControls(StormFeed* feed, std::function<void(int)> onLead, QMargins padding,
                             QWidget* parent)
    : QWidget(parent), _feed(feed) {
  setObjectName(QStringLiteral("pane-storms"));
  auto* column = ovBareLayout<QVBoxLayout>(this, 0);
  column->setContentsMargins(padding.left(), padding.top() + 6, padding.right(),
                             padding.bottom() + 8);
  const OvTextStyle small{{OvText::kSans}, 14, 400, 0, 1.2, OvColors::neutral500()};
  // Created without a parent; addLayout() below attaches it and gives its widgets this control as
  // their parent.
  auto* line = ovBareLayout<QHBoxLayout>(nullptr, 4);
  QLabel* lead = ovTextLabel(small, QStringLiteral("Cone lead"));
  lead->setMinimumWidth(0);
  // Ignoring the label's width hint lets it shrink to nothing in a narrow pane, so the lead chips
  // keep their full size.
  lead->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(lead, 1);
  for (int minutes : kLeads) {
    // Each chip holds its own copy of the callback, which may be empty; a press then does nothing.
    auto* chip = new _LeadChip(minutes, false, [onLead, minutes] {
      if (onLead) onLead(minutes);
    });
    line->addWidget(chip);
    _chips.push_back(chip);
  }
  column->addLayout(line);
  column->addSpacing(10);
  column->addWidget(new _TorBar(this));
  column->addSpacing(3);
  auto* ends = ovBareLayout<QHBoxLayout>(nullptr, 0);
  ends->addWidget(ovTextLabel(small, QStringLiteral("none")));
  ends->addStretch(1);
  ends->addWidget(ovTextLabel(small, QStringLiteral("rotation band")));
  ends->addStretch(1);
  ends->addWidget(ovTextLabel(small, QStringLiteral("Extreme")));
  column->addLayout(ends);
  // The labels are made without a parent because the layouts that receive them supply it. The
  // strings passed in are treated as HTML.
  const auto text = [](const QString& html) { return richNote(html, nullptr, 1.45); };
  column->addSpacing(10);
  column->addWidget(text(QStringLiteral("Blue is under the alert threshold. Yellow through pink is ") +
                         strong(QStringLiteral("Significant")) +
                         QStringLiteral(" and above: the bands that can notify you.")));
  column->addSpacing(8);
  auto* ring = ovBareLayout<QHBoxLayout>(nullptr, 6);
  ring->addWidget(new _CasingBox(this), 0, Qt::AlignTop);
  ring->addWidget(text(QStringLiteral("A white ring marks a storm rated severe-likely on ") +
                       strong(QStringLiteral("any")) +
                       QStringLiteral(" hazard: damaging wind, hail or a tornado.")),
                  1);
  column->addLayout(ring);
  column->addSpacing(8);
  column->addWidget(text(QStringLiteral("The solid inner cone is the ") +
                         strong(QStringLiteral("rotation's")) +
                         QStringLiteral(", capped at 25 min because beyond that it stops being the "
                                        "smaller one.")));
  column->addSpacing(8);
  column->addWidget(text(
      QStringLiteral("Dashed behind a cell is where it has been; dotted ahead is where its motion "
                     "puts it, with a bar every 15 min ") +
      strong(QStringLiteral("from the scan")) + QStringLiteral(", not from now.")));
  // A null feed is accepted: the explanations still show, no listener is added and refresh()
  // returns at once.
  if (feed) feed->addListener(this, [this] { refresh(); });
  refresh();
}

// Selection follows the feed, not the press, so onLead has to change the feed's lead for another
// chip to light up. A lead that matches none of the chips leaves them all unselected.
void StormControls::refresh() {
  if (!_feed) return;
  for (_LeadChip* chip : _chips) chip->setSelected(chip->minutes() == _feed->leadMinutes());
}
