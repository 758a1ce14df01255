/*
 * Paints the rows and filter controls of the alerts list: cards for current and expired alerts,
 * the header with the turning caret, and the place and kind filters. Cards and header are passive:
 * their owner pushes the data through set, which stores it and asks for a repaint, and the time
 * texts come from the stored instant rather than from a clock. The filters work the other way
 * round: they read the console in refresh and send a tap straight back to it through setScope or
 * setKind, so a new selection appears with the next refresh. A count that has no answer yet
 * travels as an empty optional down to the painting code.
 */
#include "screens/alerts/widgets/alert_cards.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <algorithm>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"
#include "widgets/flow_layout.h"
#include "widgets/side_scroll.h"
#include "widgets/time_texts.h"

namespace {

constexpr QRgb kWarningRed = OvSignificance::kWarning;

// A count the list has not had an answer for yet is no zero.
QString countText(std::optional<int> count) {
  return count ? QString::number(*count) : QStringLiteral("–");
}

// Pairs a count with whether its source has answered: (true, 0) is drawn as "0", while (false, 0)
// becomes empty and is drawn as a dash.
std::optional<int> countIf(bool answered, int count) {
  return answered ? std::optional<int>(count) : std::nullopt;
}

// An alert may lack severity or significance; a missing one goes in as an empty string, so the
// lookup still gets two strings.
QColor alertColor(const OvAlert& a) {
  return OvSignificance::of(a.severity.value_or(QString()), a.significance.value_or(QString()));
}

// Draws `text` elided into `rect`, vertically centred; returns the width used.
int drawLine(QPainter& p, const QRect& rect, const QString& text, const OvTextStyle& style,
             Qt::Alignment align = Qt::AlignLeft) {
  // The font and pen set here stay on the painter after the call, so code that draws shapes
  // afterwards has to set its own pen.
  const QFont font = style.font();
  p.setFont(font);
  p.setPen(style.color);
  const QFontMetrics fm(font);
  // Elided with the metrics of the font it is drawn in, so the width returned is that of the
  // shortened text. AlertCard uses it to place the separator after the place name.
  const QString shown = ovElideLine(text, fm, rect.width());
  p.drawText(rect, static_cast<int>(align | Qt::AlignVCenter), shown);
  return fm.horizontalAdvance(shown);
}

}  // namespace

// ---- _Countdown

_Countdown::_Countdown(QWidget* parent) : QWidget(parent) {
  setFixedHeight(2);
  // The bar lies on top of the card as a child widget; letting mouse events through keeps its
  // strip of the card clickable.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void _Countdown::set(double progress, const QColor& color) {
  // Progress outside 0 to 1 is pulled to the nearer end: 1.3 fills the whole track and -0.2 leaves
  // it empty.
  _progress = std::clamp(progress, 0.0, 1.0);
  _color = color;
  update();
}

void _Countdown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OvColors::neutral900());
  // The filled part grows from the left over the track: at 0.25 a bar 316 pixels wide is coloured
  // for 79.
  p.fillRect(QRectF(0, 0, width() * _progress, height()), _color);
}

// ---- _AlertRow

_AlertRow::_AlertRow(std::function<void()> onTap, int inset, QWidget* parent)
    : OvFocusButton(parent), _onTap(std::move(onTap)), _inset(inset) {
  setCursor(Qt::PointingHandCursor);
  // Rows are reached with Tab, but a click does not move the keyboard focus to them.
  setFocusPolicy(Qt::TabFocus);
  // A row may be made without an action. The test matters because calling an empty std::function
  // throws.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onTap) _onTap();
  });
}

// Tracks the pointer for the hover tint and repaints on both enter and leave, then still hands the
// event to the base class so that its own handling goes on.
bool _AlertRow::event(QEvent* e) {
  if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
    _hover = e->type() == QEvent::Enter;
    update();
  }
  return OvFocusButton::event(e);
}

// ---- AlertCard

AlertCard::AlertCard(const ScopedAlert& scoped, bool selected, bool unread, OvInstant now,
                     std::function<void()> onTap, int inset, QWidget* parent)
    : _AlertRow(std::move(onTap), inset, parent), _countdown(new _Countdown(this)) {
  // The vertical positions in paintEvent and resizeEvent are fixed numbers, so the card must keep
  // this height; only its width may vary.
  setFixedHeight(kHeight);
  set(scoped, selected, unread, now);
}

// Updates a card in place. The countdown gets its progress here, while chip, emphasis and issue
// text are derived from _now later, so all of them stand still until set is called again with a
// newer instant.
void AlertCard::set(const ScopedAlert& scoped, bool selected, bool unread, OvInstant now) {
  _scoped = scoped;
  _selected = selected;
  _unread = unread;
  _now = now;
  _countdown->set(_scoped.alert.progressAt(now), barColor());
  setAccessibleName(_scoped.alert.event);
  QWidget::update();
}

QColor AlertCard::barColor() const { return alertColor(_scoped.alert); }

QString AlertCard::chipText() const { return remainingLabel(_scoped.alert, _now).toUpper(); }

// A warning loses its red chip once it has expired at _now. The bar at the left edge does not
// depend on this and keeps the alert's colour.
bool AlertCard::emphasis() const {
  return _scoped.alert.kind() == AlertKind::warning && !_scoped.alert.expiredAt(_now);
}

// The threat tag of the product takes the place of the issuing office when there is one.
QString AlertCard::metaText() const {
  const std::optional<QString> tag = _scoped.alert.product().threatTag();
  return tag ? *tag : _scoped.alert.office;
}

// Empty when the alert has no issue time; paintEvent then reserves no width for it.
QString AlertCard::issuedText() const {
  return _scoped.alert.issued ? issuedAgo(*_scoped.alert.issued, _now) : QString();
}

QSize AlertCard::sizeHint() const { return {360, kHeight}; }

void AlertCard::resizeEvent(QResizeEvent*) {
  // Lines the bar up with the text column: at width 360 and inset 16 it starts at 28 and is 316
  // wide, ending at 344 like the lines above it.
  _countdown->setGeometry(inset() + 12, kHeight - 18, width() - 2 * inset() - 12, 2);
}

void AlertCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = barColor();
  // Selection wins over hover, so a selected row does not change under the pointer. The stripe at
  // the right edge is 0.6 % of the width but at least 2 pixels: about 2.4 at a width of 404, and 2
  // below roughly 333.
  if (_selected) {
    p.fillRect(rect(), OvColors::accentRow());
    const double stripe = std::max(2.0, width() * 0.006);
    p.fillRect(QRectF(width() - stripe, 0, stripe, height()), OvColors::accent());
  } else if (hovered()) {
    p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.04));
  }
  // Drawn after the row background, which would otherwise cover the colour bar and the dividing
  // line.
  p.fillRect(QRect(0, 0, 3, height()), c);
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());

  const int x = inset();
  const int right = width() - inset();
  // Line 1: dot, event, time chip.
  const QRect line1(x, 14, right - x, 22);
  // The dot sits in the 12 pixels left of the text. That indent is kept for read alerts too, so
  // titles do not shift when the dot goes.
  if (_unread) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(x, line1.center().y() - 2.5, 6, 6));
  }
  // The time chip is measured before the title because the title gets what is left. At width 360
  // and inset 16, a chip text of 60 makes a box of 74 from 270 to 344, and the title has 270 - 8 -
  // 28 = 234 pixels before it is elided.
  const QString chip = chipText();
  OvTextStyle chipStyle = OvText::mono({.color = std::nullopt, .size = 11, .weight = 500});
  const QFontMetrics cfm(chipStyle.font());
  const int chipW = cfm.horizontalAdvance(chip) + 14;
  const QRectF chipBox(right - chipW, line1.y() + 1, chipW, 20);
  const bool em = emphasis();
  p.setPen(Qt::NoPen);
  p.setBrush(em ? QColor(qRed(kWarningRed), qGreen(kWarningRed), qBlue(kWarningRed), 0x29)
                : ovWithAlpha(OvColors::text(), 0.05));
  p.drawRoundedRect(chipBox, 4, 4);
  chipStyle.color = em ? OvSignificance::warningInk() : OvColors::neutral400();
  drawLine(p, chipBox.toRect(), chip, chipStyle, Qt::AlignHCenter);
  OvTextStyle title = OvText::rowTitle().withColor(_unread ? OvColors::text() : OvColors::neutral200());
  drawLine(p, QRect(x + 12, line1.y(), int(chipBox.left()) - 8 - (x + 12), line1.height()),
           _scoped.alert.event, title);
  // Line 2: area.
  drawLine(p, QRect(x + 12, 40, right - x - 12, 18), _scoped.alert.area, OvText::rowArea());
  // Line 3: place | tag or office ... issued.
  OvTextStyle meta = OvText::mono({.color = OvColors::neutral500(), .size = 12, .weight = 400});
  const QRect line3(x + 12, 62, right - x - 12, 18);
  // Measured and drawn first: the place and the tag or office share the room that the issue text
  // leaves.
  const QString issued = issuedText();
  int issuedW = 0;
  if (!issued.isEmpty()) {
    issuedW = QFontMetrics(meta.font()).horizontalAdvance(issued);
    drawLine(p, line3, issued, meta, Qt::AlignRight);
  }
  int left = line3.x();
  // The place may take at most half of the remaining width, so a long name cannot push out the tag
  // or office. With a line of 316 and an issue text of 60 the limit is 128. A shorter name uses
  // only its drawn width; the separator follows 7 pixels after it and the next text 15 pixels
  // after it. Without a place the tag or office starts at the left.
  if (_scoped.place) {
    const int maxPlace = (line3.width() - issuedW) / 2;
    left += drawLine(p, QRect(left, line3.y(), maxPlace, line3.height()),
                     _scoped.place->chipLabel(), meta.withColor(OvColors::neutral400()));
    p.fillRect(QRect(left + 7, line3.y() + 4, 1, line3.height() - 8), OvColors::neutral700());
    left += 15;
  }
  drawLine(p, QRect(left, line3.y(), line3.right() - issuedW - 12 - left, line3.height()),
           metaText(), meta);
}

// ---- ExpiredAlertCard

ExpiredAlertCard::ExpiredAlertCard(const ScopedAlert& scoped, OvInstant now,
                                   std::function<void()> onTap, int inset, QWidget* parent)
    : _AlertRow(std::move(onTap), inset, parent) {
  setFixedHeight(kHeight);
  set(scoped, now);
}

void ExpiredAlertCard::set(const ScopedAlert& scoped, OvInstant now) {
  _scoped = scoped;
  _now = now;
  setAccessibleName(_scoped.alert.event);
  QWidget::update();
}

QString ExpiredAlertCard::remainingText() const { return remainingLabel(_scoped.alert, _now); }

QSize ExpiredAlertCard::sizeHint() const { return {360, kHeight}; }

void ExpiredAlertCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (hovered()) p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.04));
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  // Opacity applies to what is drawn from here on: the bar and the texts are dimmed, while the
  // hover tint and the dividing line above keep their strength.
  p.setOpacity(0.62);
  p.fillRect(QRect(0, 0, 3, height()), OvColors::neutral700());
  const int x = inset();
  const int right = width() - inset();
  OvTextStyle small = OvText::mono({.color = OvColors::neutral500(), .size = 12, .weight = 400});
  const QString left = remainingText();
  // The time text gets its full width and the event name is elided to fit, with a gap of 12 pixels
  // between them. At width 360, inset 16 and a time text of 80, the name runs from 28 to 252 and
  // the time starts at 264.
  const int w = QFontMetrics(small.font()).horizontalAdvance(left);
  drawLine(p, QRect(right - w, 14, w, 22), left, small, Qt::AlignRight);
  drawLine(p, QRect(x + 12, 14, right - w - 12 - x - 12, 22), _scoped.alert.event,
           OvText::rowTitle().withColor(OvColors::neutral300()));
  drawLine(p, QRect(x + 12, 40, right - x - 12, 18), _scoped.alert.area, OvText::rowArea());
}

// ---- ExpiredHeader

ExpiredHeader::ExpiredHeader(bool expanded, int count, std::function<void()> onToggle, int inset,
                             QWidget* parent)
    : _AlertRow(std::move(onToggle), inset, parent),
      _expanded(expanded),
      _count(count),
      _turn(expanded ? 1 : 0) {
  setFixedHeight(kHeight);
  setAccessibleName(QStringLiteral("Recently expired"));
  _anim.setDuration(kTurnMs);
  // Each animation step stores the caret's position, 0 for closed and 1 for open, and repaints.
  // The constructor sets _turn to its end value, so a new header appears without turning.
  connect(&_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _turn = v.toDouble();
    QWidget::update();
  });
}

void ExpiredHeader::set(bool expanded, int count, bool known) {
  _count = count;
  _known = known;
  // Only a real change starts the animation; a refresh with the same state leaves a running turn
  // alone. It starts from the current _turn, so closing at 0.4 goes from 0.4 back to 0 without a
  // jump.
  if (expanded != _expanded) {
    _expanded = expanded;
    _anim.stop();
    _anim.setStartValue(_turn);
    _anim.setEndValue(expanded ? 1.0 : 0.0);
    _anim.start();
  }
  QWidget::update();
}

QSize ExpiredHeader::sizeHint() const { return {360, kHeight}; }

void ExpiredHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered()) p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.04));
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  const int x = inset();
  // Moves the origin to the caret's centre so that it turns in place: _turn 0.5 gives 45 degrees,
  // and 1 gives 90, pointing down. The restore below is needed before the label and count, which
  // use widget coordinates.
  p.save();
  p.translate(x + 7, height() / 2.0);
  p.rotate(90 * _turn);
  p.setFont(Ph::font(14));
  p.setPen(OvColors::neutral500());
  p.drawText(QRectF(-7, -7, 14, 14), Qt::AlignCenter, Ph::glyph(0xE13A));  // caret right
  p.restore();
  OvTextStyle label = OvText::sectionLabel();
  drawLine(p, QRect(x + 22, 0, width() - 2 * x - 80, height()), QStringLiteral("Recently expired"),
           label);
  drawLine(p, QRect(width() - x - 60, 0, 60, height()),
           countText(_known ? std::optional<int>(_count) : std::nullopt),
           OvText::mono({.color = std::nullopt, .size = 13}), Qt::AlignRight);
}

// ---- ScopeChips

_ScopeChip::_ScopeChip(QString label, std::optional<int> count, bool selected,
                       std::optional<char32_t> icon, std::function<void()> onTap, QWidget* parent)
    : OvFocusButton(parent),
      _label(std::move(label)),
      _count(count),
      _selected(selected),
      _icon(icon) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(_label);
  setFixedHeight(kHeight);
  // The action is called without a test, so a chip must be given a callable one.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

// Must agree with the spacing in paintEvent. A label of 60 and a count of 8 give 12 + 60 + 4 + 8 +
// 8 + 12 = 104, or 122 with an icon; painting then leaves the label 64 pixels. Above the cap of
// 260 the label is elided, and the count stays whole.
QSize _ScopeChip::sizeHint() const {
  const QFontMetrics label(OvText::control().withSize(13).font());
  const QFontMetrics mono(OvText::mono({.color = std::nullopt, .size = 12}).font());
  // A few pixels over the measure: the label is never cut at its natural width.
  int w =
      12 + label.horizontalAdvance(_label) + 4 + 8 + mono.horizontalAdvance(countText(_count)) + 12;
  if (_icon) w += 18;
  return {std::min(w, 260), kHeight};
}

void _ScopeChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset puts the one pixel outline on pixel centres, so its straight edges stay
  // sharp and inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(_selected ? OvColors::accent600() : OvColors::neutral800());
  p.setBrush(_selected ? OvColors::accentChip() : QColor(Qt::transparent));
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const QColor ink = _selected ? OvColors::accent200() : OvColors::neutral400();
  int x = 12;
  if (_icon) {
    p.setFont(Ph::font(13));
    p.setPen(ink);
    p.drawText(QRect(x, 0, 14, height()), Qt::AlignCenter, Ph::glyph(*_icon));
    x += 18;
  }
  const QString count = countText(_count);
  const OvTextStyle mono = OvText::mono({.color = ink, .size = 12});
  const int cw = QFontMetrics(mono.font()).horizontalAdvance(count);
  drawLine(p, QRect(x, 0, width() - x - 12 - cw - 8, height()), _label,
           OvText::control().withSize(13).withColor(ink));
  drawLine(p, QRect(width() - 12 - cw, 0, cw, height()), count, mono);
}

// Builds one of two holders for the chips: a single row that scrolls sideways with hidden scroll
// bars, or a flow layout that wraps onto further lines. From then on refresh works through _row,
// the parent of the chips, and _layout, whichever was built.
ScopeChips::ScopeChips(AlertsConsole* console, bool scrolling, QWidget* parent)
    : QWidget(parent), _console(console), _scrolling(scrolling) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (scrolling) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setFixedHeight(_ScopeChip::kHeight);
    area->viewport()->setAutoFillBackground(false);
    _row = new QWidget;
    _row->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    _layout = row;
    area->setWidget(_row);
    outer->addWidget(new OvSideScroll(area));
  } else {
    _row = this;
    auto* wrap = new QWidget;
    _layout = new OvFlowLayout(wrap, 6, 6);
    _row = wrap;
    outer->addWidget(wrap);
  }
  refresh();
}

void ScopeChips::refresh() {
  // The chips are made anew on every refresh of the list. A chip with the focus would hand it on
  // to the control after the chips as it goes, and the lap would pass the new chips by: the
  // focus waits here and goes to the new chip in its place.
  const std::optional<OvFocusMark> focus = ovMarkFocusIn(_row, this);
  while (QLayoutItem* item = _layout->takeAt(0)) delete item;
  // The tapped chip may be running this refresh: let go of it on the next turn.
  for (_ScopeChip* chip : std::as_const(_chips)) {
    // Hidden at once, since deletion waits for the event loop and the old chips would otherwise
    // stay visible among the new ones.
    chip->hide();
    chip->deleteLater();
  }
  _chips.clear();
  AlertsConsole* console = _console;
  auto add = [&](QString label, std::optional<int> count, bool selected,
                 std::optional<char32_t> icon, std::optional<long long> id) {
    // The action captures the console and the id by value and not the chip, which may be replaced
    // while its own click is still being handled. An empty id stands for all locations.
    auto* chip = new _ScopeChip(std::move(label), count, selected, icon,
                                [console, id] { console->setScope(id); }, _row);
    _chips << chip;
    _layout->addWidget(chip);
  };
  add(QStringLiteral("All locations"),
      countIf(console->arrived(), console->countForScope(std::nullopt)), !console->scopeId(),
      std::nullopt, std::nullopt);
  // Each place is judged by its own answer, so one chip can show a number while another still
  // shows the dash. With no scope set the comparison is false for every place, and the chip for
  // all locations is the selected one.
  for (const OvAlertPlace& place : console->watching())
    add(place.chipLabel(), countIf(console->answeredFor(place.id), console->countForScope(place.id)),
        console->scopeId() == place.id,
        place.isDevice() ? std::optional<char32_t>(kDeviceIcon) : std::nullopt, place.id);
  // The stretch takes up spare width so that the chips stay together at the left. The cast holds
  // because the scrolling branch of the constructor made a QHBoxLayout. The next refresh empties
  // the layout, stretch included, so stretches do not pile up.
  if (_scrolling) static_cast<QHBoxLayout*>(_layout)->addStretch(1);
  updateGeometry();
  // Has to come last, when the new chips exist and can take the focus.
  ovFocusAgain(focus, _row);
}

// ---- KindFilter

_KindButton::_KindButton(QString label, int height, std::function<void()> onTap, QWidget* parent)
    : OvFocusButton(parent), _label(std::move(label)), _height(height) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(_label);
  setFixedHeight(height);
  // Ignoring the width hint, together with the equal stretch given in KindFilter, makes the
  // buttons equally wide whatever their labels: a row of 360 less four gaps of 5 gives each 68.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void _KindButton::set(std::optional<int> count, bool selected) {
  _count = count;
  _selected = selected;
  update();
}

QSize _KindButton::sizeHint() const { return {70, _height}; }
QSize _KindButton::minimumSizeHint() const { return {20, _height}; }

void _KindButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(_selected ? OvColors::accent600() : OvColors::neutral900());
  p.setBrush(_selected ? ovWithAlpha(OvColors::accent(), 0.14) : QColor(Qt::transparent));
  p.drawRoundedRect(box, 4, 4);
  const QColor ink = _selected ? OvColors::accent200() : OvColors::neutral500();
  // The content shrinks to fit a narrow button.
  OvTextStyle label = OvText::control().withSize(12).withColor(ink);
  QFont f = label.font();
  const int avail = width() - 6;
  const int need = QFontMetrics(f).horizontalAdvance(_label);
  // Scales the font by the room there is, multiplying before the integer division: 12 pixels with
  // 54 available and 72 needed gives 9. It does not go below 8, and the test on avail keeps a
  // button without room from producing a negative size.
  if (need > avail && avail > 0) f.setPixelSize(std::max(8, f.pixelSize() * avail / need));
  p.setFont(f);
  p.setPen(ink);
  // The label rests just above the middle and the count hangs just below it, so the two stay
  // together at any button height.
  const int mid = height() / 2;
  p.drawText(QRect(3, 3, width() - 6, mid - 3), Qt::AlignHCenter | Qt::AlignBottom, _label);
  OvTextStyle count = OvText::mono({.color = ovWithAlpha(ink, 0.72), .size = 12});
  p.setFont(count.font());
  p.setPen(count.color);
  p.drawText(QRect(3, mid + 1, width() - 6, mid - 4), Qt::AlignHCenter | Qt::AlignTop,
             countText(_count));
}

KindFilter::KindFilter(AlertsConsole* console, QWidget* parent)
    : QWidget(parent), _console(console) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  // The order matters: refresh matches _kinds and _buttons by index. The empty first entry means
  // no narrowing by kind.
  _kinds = {std::nullopt, AlertKind::warning, AlertKind::watch, AlertKind::advisory,
            AlertKind::statement};
  for (const std::optional<AlertKind>& kind : _kinds) {
    // The empty entry has to be handled first, because the other branches dereference kind.
    const QString label = !kind ? QStringLiteral("All")
                          : *kind == AlertKind::statement ? QStringLiteral("Stmts")
                                                          : alertKindPlural(*kind);
    auto* button = new _KindButton(label, kButtonHeight, [console, kind] { console->setKind(kind); }, this);
    row->addWidget(button, 1);
    _buttons << button;
  }
  refresh();
}

// Unlike the chips, the buttons are kept and only get new values, since the set of kinds is fixed.
// All counts hang on one answer, that of the current scope, so they change from dashes to numbers
// together.
void KindFilter::refresh() {
  for (int i = 0; i < _buttons.size(); ++i)
    _buttons[i]->set(countIf(_console->answeredForScope(), _console->countForKind(_kinds[i])),
                     _console->kind() == _kinds[i]);
}
