/*
 * Paints the buttons and frames of the settings views and arranges what they hold. A click on a
 * segment, switch or icon toggle goes out through a callback and does not change the value itself;
 * the owner hands the new value back through setSelected() or setValue(), and the painted state
 * follows that. OvSegmented measures its labels, chooses full or short ones and places the
 * segments, which then paint what it chose. The containers put a child inside a margin and paint a
 * rounded box behind it. Colours are read while painting; text set in labels is styled again on a
 * theme event.
 */
#include "widgets/settings_controls.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_scale.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"

namespace {
constexpr double kDimmed = 0.35;
constexpr double kSegmentRadius = 5;
constexpr double kBoxRadius = 8;

// A rectangle inset by half a pixel, so a one-pixel line sits on whole pixels.
QRectF hairlineBox(const QWidget* w) { return QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5); }
}  // namespace

// The washes are worked out from OvColors on each call, so a paint that asks again gets the colour
// of that moment.
QColor _Wash::row() { return ovWithAlpha(OvColors::text(), 0.02); }
QColor _Wash::rowOff() { return ovWithAlpha(OvColors::text(), 0.01); }
QColor _Wash::well() { return ovWithAlpha(OvColors::well(), 0.5); }
QColor _Wash::wellDeep() { return ovWithAlpha(OvColors::well(), 0.6); }

// A row that is on gets no fill from here; one that is off gets the fainter of the two row washes.
std::optional<QColor> ovRowFill(bool on) {
  if (on) return std::nullopt;
  return _Wash::rowOff();
}

// The widget owns its effect and deletes the old one when another is set, so repeated calls do not
// pile effects up, and null takes the dimming away.
void ovDim(QWidget* control, bool on) {
  if (on) {
    control->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = new QGraphicsOpacityEffect(control);
  effect->setOpacity(kDimmed);
  control->setGraphicsEffect(effect);
}

// ---- Segmented control

class _Segment : public OvFocusButton {
 public:
  // Reads the owner's choices at `index`, so the owner has to fill its list before it makes the
  // segments.
  _Segment(OvSegmented* owner, int index) : OvFocusButton(owner), _owner(owner), _index(index) {
    const OvSegmentChoice& choice = owner->_choices[index];
    setObjectName(choice.key);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the segment, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(choice.label);
    connect(this, &QAbstractButton::clicked, this, [this] { _owner->_tapped(_index); });
  }
  // The label _arrange() chose, full or short. paintEvent() draws it as it stands, so it has to be
  // set before the first paint.
  QString shown;

 protected:
  // Selection follows the control's value, never a tap by itself.
  void nextCheckState() override {}
  OvRingShape focusRingShape() const override { return {QRectF(rect()), kSegmentRadius}; }

  void paintEvent(QPaintEvent*) override {
    const OvSegmentedOptions& o = _owner->_options;
    const OvSegmentChoice& choice = _owner->_choices[_index];
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!o.enabled) p.setOpacity(kDimmed);
    const bool on = isChecked();
    p.setPen(on ? OvColors::accent600() : OvColors::neutral800());
    p.setBrush(on ? OvColors::accentOn() : QColor(Qt::transparent));
    p.drawRoundedRect(hairlineBox(this), kSegmentRadius, kSegmentRadius);
    const QColor ink = on ? OvColors::accent200() : OvColors::neutral400();
    // The extra pixel on either side below is the border; _segmentWidth() counts the same padding
    // and border when it measures.
    const int pad = o.stacked ? 4 : o.padding;
    const QRect inner = rect().adjusted(pad + 1, 0, -pad - 1, 0);
    p.setClipRect(inner);
    p.setPen(ink);
    const QFont font = _owner->_font();
    const QFontMetricsF fm(font);
    const double textW = fm.horizontalAdvance(shown);
    if (o.stacked) {
      // Icon, a gap of 2 and the text line are centred as one block. With an icon of 16, a line
      // height of 14 and a height of 44 the block is 32 tall and starts at y = 6, and the text
      // line starts at 24.
      const double total = (choice.icon ? o.iconSize + 2 : 0) + fm.height();
      double y = (height() - total) / 2;
      if (choice.icon) {
        p.setFont(Ph::font(o.iconSize));
        p.drawText(QRectF(inner.left(), y, inner.width(), o.iconSize), Qt::AlignCenter,
                   Ph::glyph(*choice.icon));
        y += o.iconSize + 2;
      }
      p.setFont(font);
      // Centred while it fits, else cut at the right edge.
      const double x = textW <= inner.width() ? inner.left() + (inner.width() - textW) / 2
                                              : inner.left();
      p.drawText(QPointF(x, y + fm.ascent()), shown);
      return;
    }
    // The same icon width (icon, gap and 3 more) is used in _segmentWidth() and _arrange(). If one
    // changes alone, the measured width no longer fits what is painted.
    const double iconW = choice.icon ? o.iconSize + o.gap + 3 : 0;
    const double content = iconW + textW;
    // Content that is too wide starts at the left, so the clip cuts its end and keeps the icon and
    // the first letters.
    double x = content <= inner.width() ? inner.left() + (inner.width() - content) / 2
                                        : inner.left();
    if (choice.icon) {
      p.setFont(Ph::font(o.iconSize));
      p.drawText(QRectF(x, 0, o.iconSize, height()), Qt::AlignCenter, Ph::glyph(*choice.icon));
      x += iconW;
    }
    p.setFont(font);
    // Drawing at a point takes the baseline, hence the ascent added to the top of the centred
    // line.
    p.drawText(QPointF(x, (height() - fm.height()) / 2 + fm.ascent()), shown);
  }

 private:
  OvSegmented* _owner;
  int _index;
};

OvSegmented::OvSegmented(QList<OvSegmentChoice> segments, int selected,
                         std::function<void(int)> onChanged, OvSegmentedOptions options,
                         QWidget* parent)
    : QWidget(parent),
      _choices(std::move(segments)),
      _selected(selected),
      _onChanged(std::move(onChanged)),
      _options(options) {
  for (int i = 0; i < _choices.size(); ++i) {
    auto* s = new _Segment(this, i);
    s->setEnabled(_options.enabled);
    s->setChecked(i == _selected);
    _segments << s;
  }
  setSizePolicy(_options.expand ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                QSizePolicy::Fixed);
  setFixedHeight(_options.height);
  _arrange();
}

// An index outside the list leaves no segment checked. Setting the checked state does not emit
// clicked, so the change callback is not called from here.
void OvSegmented::setSelected(int index) {
  _selected = index;
  for (int i = 0; i < _segments.size(); ++i) _segments[i]->setChecked(i == index);
}

void OvSegmented::setActive(bool enabled) {
  if (_options.enabled == enabled) return;
  _options.enabled = enabled;
  for (_Segment* s : std::as_const(_segments)) s->update();
}

QList<QAbstractButton*> OvSegmented::buttons() const {
  QList<QAbstractButton*> out;
  for (_Segment* s : _segments) out << s;
  return out;
}

// Tells what the last _arrange() chose, which depends on the width at that time.
QStringList OvSegmented::shownLabels() const {
  QStringList out;
  for (const _Segment* s : _segments) out << s->shown;
  return out;
}

// The text scale is part of the size, so widths measured with this font are out of date after a
// scale change until event() arranges again.
QFont OvSegmented::_font() const {
  return OvText::control().withSize(_options.fontSize * ovTextScale()).font();
}

// The width segment `i` needs for its label, its padding and a border pixel on either side.
// `shortLabel` counts only where the choice has a short one; otherwise the full label is measured.
double OvSegmented::_segmentWidth(int i, bool shortLabel) const {
  const OvSegmentChoice& s = _choices[i];
  const QString text = shortLabel && s.shortLabel ? *s.shortLabel : s.label;
  const double textW = QFontMetricsF(_font()).horizontalAdvance(text);
  // Whole pixels: segments placed on the pixel grid never lose a fraction of their label.
  if (_options.stacked) return std::ceil(std::max(textW, double(_options.iconSize)) + 2 * 4 + 2);
  // A 40 px label with a padding of 10 and no icon needs 40 + 20 + 2 = 62.
  return std::ceil(textW + 2 * _options.padding + 2 +
                   (s.icon ? _options.iconSize + _options.gap + 3 : 0));
}

// The segments and the gaps between them, one gap fewer than segments; 0 for an empty control.
double OvSegmented::naturalWidth(bool shortLabels) const {
  if (_choices.isEmpty()) return 0;
  double w = double(_choices.size() - 1) * _options.gap;
  for (int i = 0; i < _choices.size(); ++i) w += _segmentWidth(i, shortLabels);
  return w;
}

QSize OvSegmented::sizeHint() const {
  return {int(std::ceil(naturalWidth(false))), _options.height};
}

// A minimum width of 0 lets a layout squeeze the control below its natural width; _arrange() then
// turns to short labels and cuts.
QSize OvSegmented::minimumSizeHint() const { return {0, _options.height}; }

void OvSegmented::resizeEvent(QResizeEvent*) { _arrange(); }

bool OvSegmented::event(QEvent* e) {
  // A new text scale or palette: measure again.
  if (e->type() == OvThemeEvent::type() || e->type() == QEvent::FontChange) {
    // The new size hint goes to the parent layout, but the control may keep its size and get no
    // resize event, so it is arranged here as well.
    updateGeometry();
    _arrange();
  }
  return QWidget::event(e);
}

// Works out widths in three steps: equal shares or natural widths, short labels if the full ones
// are too wide, then shrinking in proportion. After that it places the segments and notes whether
// a label is cut.
void OvSegmented::_arrange() {
  const int n = int(_segments.size());
  if (n == 0) return;
  // The width left for the segments once the gaps are taken off, held at 0 for a control narrower
  // than its gaps.
  const double room = std::max(0.0, double(width()) - double(n - 1) * _options.gap);
  const bool anyShort =
      std::any_of(_choices.begin(), _choices.end(), [](const auto& s) { return bool(s.shortLabel); });
  bool useShort = false;
  std::vector<double> widths(static_cast<size_t>(n), 0.0);
  if (_options.expand) {
    // Equal shares ignore the labels, and short labels are not tried in this mode.
    std::fill(widths.begin(), widths.end(), room / n);
  } else {
    // naturalWidth() includes the gaps, so it is compared with the full width and not with `room`.
    // Once short labels are chosen, they apply to every segment that has one.
    if (anyShort && naturalWidth(false) > width()) useShort = true;
    for (int i = 0; i < n; ++i) widths[size_t(i)] = _segmentWidth(i, useShort);
  }
  // The total leaves the gaps out, as `room` does. Three segments of 80 with gaps of 4 in a width
  // of 200 have 192 to share, so each shrinks by 192 / 240 to 64.
  double total = 0;
  for (double w : widths) total += w;
  // What still does not fit shrinks in proportion; the labels are cut.
  if (!_options.expand && total > room && total > 0)
    for (double& w : widths) w *= room / total;
  _clipped = false;
  const QFontMetricsF fm(_font());
  double x = 0;
  for (int i = 0; i < n; ++i) {
    _Segment* s = _segments[i];
    const OvSegmentChoice& choice = _choices[i];
    s->shown = useShort && choice.shortLabel ? *choice.shortLabel : choice.label;
    // Both edges are rounded from the exact position instead of rounding the width, so errors do
    // not add up. Widths of 64.4 with gaps of 4 give the spans 0 to 64, 68 to 133 and 137 to 201.
    const int left = int(std::round(x));
    const int right = int(std::round(x + widths[size_t(i)]));
    s->setGeometry(left, 0, std::max(0, right - left), _options.height);
    const int pad = _options.stacked ? 4 : _options.padding;
    // A stacked icon stands above the label and takes none of its width.
    const double need = fm.horizontalAdvance(s->shown) +
                        (!_options.stacked && choice.icon ? _options.iconSize + _options.gap + 3 : 0);
    // The half pixel allows for the rounding of the edges, which would otherwise report a label as
    // cut when it just fits.
    if (need > s->width() - 2 * pad - 2 + 0.5) _clipped = true;
    s->update();
    x += widths[size_t(i)] + _options.gap;
  }
}

void OvSegmented::_tapped(int index) {
  // Taps are dropped here by the option, whatever state the segment's button is in.
  if (!_options.enabled) return;
  if (_onChanged) _onChanged(index);
}

// ---- Switch

OvToggle::OvToggle(bool value, std::function<void(bool)> onChanged, const QString& label, int width,
                   int height, QWidget* parent)
    : OvFocusButton(parent),
      _value(value),
      _onChanged(std::move(onChanged)),
      _w(width),
      _h(height),
      _t(value ? 1 : 0),
      _move(new QVariantAnimation(this)) {
  setCheckable(true);
  setChecked(value);
  setFixedSize(width, height);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(label);
  _move->setDuration(kMoveMs);
  _move->setEasingCurve(QEasingCurve::OutCubic);
  connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _t = v.toDouble();
    update();
  });
  // Asks for the opposite of the value held here. The knob does not move until setValue() brings
  // the new value.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onChanged) _onChanged(!_value);
  });
}

// The colours change with the next paint because they follow `_value`, while the knob slides after
// them by `_t`.
void OvToggle::setValue(bool value, bool animate) {
  if (value == _value) return;
  _value = value;
  setChecked(value);
  // A slide still running would write its own `_t` over the one set below.
  _move->stop();
  if (!animate) {
    _t = value ? 1 : 0;
    update();
    return;
  }
  // Starts from where the knob stands, so a change in mid-slide turns it round without a jump.
  _move->setStartValue(_t);
  _move->setEndValue(value ? 1.0 : 0.0);
  _move->start();
}

void OvToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = hairlineBox(this);
  p.setPen(_value ? OvColors::accent600() : OvColors::neutral800());
  p.setBrush(_value ? OvColors::accentTrack() : _Wash::row());
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The knob keeps 3 px from the track's edges. In a 36 by 20 switch it is 14 wide, and its left
  // side goes from 3 to 3 + (36 - 6 - 14) = 19, which leaves 3 px on the right.
  const double d = _h - 6;
  const double x = 3 + _t * (_w - 6 - d);
  p.setPen(Qt::NoPen);
  p.setBrush(_value ? OvColors::accent200() : OvColors::neutral600());
  p.drawEllipse(QRectF(x, 3, d, d));
}

// ---- Icon toggle

OvIconToggle::OvIconToggle(char32_t icon, const QString& label, bool value,
                           std::function<void()> onTap, OvIconToggleColors colors, int height,
                           const QString& text, QWidget* parent)
    : OvFocusButton(parent),
      _icon(icon),
      _value(value),
      _onTap(std::move(onTap)),
      _colors(colors),
      _h(height),
      _text(text) {
  setCheckable(true);
  setChecked(value);
  setAccessibleName(label);
  setToolTip(label);
  // sizeHint() reads the height and the text, both set by the initialisers above.
  setFixedSize(sizeHint());
  // Without a callback the toggle just shows a state: no hand cursor and no focus. setOnTap()
  // applies the same rule when the callback changes later.
  if (_onTap) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  } else {
    setFocusPolicy(Qt::NoFocus);
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onTap) _onTap();
  });
}

void OvIconToggle::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  // The size is fixed, so a new text has to set it again or the old width would cut it.
  setFixedSize(sizeHint());
  update();
}

void OvIconToggle::setOnTap(std::function<void()> onTap) {
  _onTap = std::move(onTap);
  setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(_onTap ? Qt::TabFocus : Qt::NoFocus);
}

void OvIconToggle::setValue(bool value) {
  _value = value;
  setChecked(value);
  update();
}

// A square while there is no text. Otherwise margin 10, icon 13, gap 6, the text rounded up and
// margin 10: a text of 41.2 gives 29 + 42 + 10 = 81. paintEvent() uses the same numbers, so the
// two have to change together.
QSize OvIconToggle::sizeHint() const {
  if (_text.isEmpty()) return {_h, _h};
  const QFont f = OvText::control().withSize(13).font();
  const int textW = int(std::ceil(QFontMetricsF(f).horizontalAdvance(_text)));
  return {10 + 13 + 6 + textW + 10, _h};
}

OvRingShape OvIconToggle::focusRingShape() const { return {QRectF(rect()), kSegmentRadius}; }

void OvIconToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The colours passed in count only while the toggle is on, and a missing one falls back to the
  // accent colour. Off looks the same for every toggle.
  const QColor ink = _value ? _colors.color.value_or(OvColors::accent200()) : OvColors::neutral600();
  p.setPen(_value ? _colors.border.value_or(OvColors::accent600()) : OvColors::neutral800());
  p.setBrush(_value ? _colors.fill.value_or(OvColors::accentOn()) : QColor(Qt::transparent));
  p.drawRoundedRect(hairlineBox(this), kSegmentRadius, kSegmentRadius);
  p.setPen(ink);
  p.setFont(Ph::font(13));
  if (_text.isEmpty()) {
    p.drawText(rect(), Qt::AlignCenter, Ph::glyph(_icon));
    return;
  }
  p.drawText(QRect(10, 0, 13, height()), Qt::AlignCenter, Ph::glyph(_icon));
  p.setFont(OvText::control().withSize(13).font());
  p.drawText(QRect(10 + 13 + 6, 0, width() - 29, height()), Qt::AlignVCenter | Qt::AlignLeft,
             _text);
}

// ---- Containers

namespace {
// Puts a layout on `owner` with `child` inside the padding. The layout makes the child a child of
// `owner`, which then deletes it; a null child leaves an empty box.
QVBoxLayout* holder(QWidget* owner, QWidget* child, int padding) {
  auto* l = new QVBoxLayout(owner);
  l->setContentsMargins(padding, padding, padding, padding);
  l->setSpacing(0);
  if (child) l->addWidget(child);
  return l;
}
}  // namespace

OvSettingsCard::OvSettingsCard(QWidget* child, int padding, bool muted,
                               std::optional<QColor> borderColor, QWidget* parent)
    : QWidget(parent), _muted(muted), _border(borderColor) {
  holder(this, child, padding);
}

void OvSettingsCard::setMuted(bool muted) {
  _muted = muted;
  update();
}

void OvSettingsCard::setBorderColor(std::optional<QColor> color) {
  _border = color;
  update();
}

QColor OvSettingsCard::fill() const { return _muted ? _Wash::rowOff() : _Wash::row(); }
// Passing no colour to setBorderColor() brings this default back.
QColor OvSettingsCard::border() const { return _border.value_or(OvColors::neutral900()); }

void OvSettingsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(border());
  p.setBrush(fill());
  p.drawRoundedRect(hairlineBox(this), kBoxRadius, kBoxRadius);
}

OvSettingsGroup::OvSettingsGroup(QList<QWidget*> rows, QWidget* parent)
    : QWidget(parent), _rows(std::move(rows)) {
  auto* l = new QVBoxLayout(this);
  // One pixel for the border all round and between rows for the hairlines.
  l->setContentsMargins(1, 1, 1, 1);
  l->setSpacing(1);
  // paintEvent() reads the rows' geometry from `_rows`, so the rows have to stay alive, in this
  // order, as long as the group can paint.
  for (QWidget* r : std::as_const(_rows)) l->addWidget(r);
}

void OvSettingsGroup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(hairlineBox(this), kBoxRadius, kBoxRadius);
  // Keeps the lines between rows inside the rounded corners.
  p.setClipPath(box);
  for (int i = 0; i + 1 < _rows.size(); ++i) {
    const QRect r = _rows[i]->geometry();
    // The line fills the one pixel of spacing under a row. A row 40 tall that starts at 1 has its
    // bottom at 40, the line is at 41 and the next row starts at 42.
    p.fillRect(QRect(0, r.bottom() + 1, width(), 1), OvColors::neutral900());
  }
  // The border is centred on the path that did the clipping, so with the clip still on its outer
  // half would be cut away.
  p.setClipping(false);
  p.setPen(OvColors::neutral900());
  p.setBrush(Qt::NoBrush);
  p.drawPath(box);
}

OvSettingsWell::OvSettingsWell(QWidget* child, int padding, bool deep, QWidget* parent)
    : QWidget(parent), _deep(deep) {
  holder(this, child, padding);
}

void OvSettingsWell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(OvColors::neutral800());
  p.setBrush(_deep ? _Wash::wellDeep() : _Wash::well());
  p.drawRoundedRect(hairlineBox(this), kBoxRadius, kBoxRadius);
}

OvSettingsHeading::OvSettingsHeading(const QString& title, const QString& note,
                                     std::function<QColor()> color, bool stacked, QWidget* parent)
    : QWidget(parent),
      _title(new QLabel(title.toUpper())),
      _note(new QLabel(note)),
      _color(std::move(color)) {
  for (QLabel* l : {_title, _note}) l->setTextFormat(Qt::PlainText);
  _note->setWordWrap(true);
  QBoxLayout* l = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                          : static_cast<QBoxLayout*>(new QHBoxLayout(this));
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(stacked ? 4 : 12);
  if (stacked) {
    l->addWidget(_title);
    l->addWidget(_note);
  } else {
    // Title and note have different text styles; aligned on their baselines they read as one line.
    // The note takes the remaining width and wraps in it.
    l->addWidget(_title, 0, Qt::AlignBaseline);
    l->addWidget(_note, 1, Qt::AlignBaseline);
  }
  // Hidden once in the layout: shown before, the parentless label would open as a window of
  // its own, and its palette would go back to that window's when it joins the heading.
  _note->setVisible(!note.isEmpty());
  _style();
}

void OvSettingsHeading::_style() {
  OvTextStyle t = OvText::sectionLabel();
  t.letterSpacing = 0.9;
  t.applyTo(_title);
  OvText::note().applyTo(_note);
  _ink();
}

// The colour comes from a function and not a stored value, so calling it again after a theme event
// gives the new palette's colour. Without a function the title keeps the colour of its style.
void OvSettingsHeading::_ink() {
  if (_color) ovSetInk(_title, _color());
}

bool OvSettingsHeading::event(QEvent* e) {
  // Only colours change with the palette, and the note and an uncoloured title follow it on
  // their own. Setting the fonts again would draw the note's glyphs a fraction lower.
  if (e->type() == OvThemeEvent::type()) _ink();
  return QWidget::event(e);
}

OvSettingsNote::OvSettingsNote(const QString& text, int maxWidth, QWidget* parent)
    : QWidget(parent), _label(new QLabel(text)) {
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  _label->setMaximumWidth(maxWidth);
  OvText::note().applyTo(_label);
  // In a row the label's height is asked for at the width it gets (at most maxWidth); in a
  // column it would be asked for at the full width and lose its last line.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(_label, 1);
  // Takes the room beyond the label's maximum width, which keeps the label at the left.
  row->addStretch(0);
}

bool OvSettingsNote::event(QEvent* e) {
  // The whole note style is applied again here, not the colour alone as in the heading.
  if (e->type() == OvThemeEvent::type()) OvText::note().applyTo(_label);
  return QWidget::event(e);
}
