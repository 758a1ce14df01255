/*
 * Paints and handles the place button and the rows for choosing a place or making it the one the
 * app opens on. Each widget holds a copy of its place and a callback; a left release inside it
 * leads to tap(), which runs the callback. The button is refreshed through set(), while the rows
 * take their content once, in the constructor. Widths are worked out by hand from font metrics, so
 * the size hints and the painting must use the same fonts and gaps.
 */
#include "screens/home/place_picker.h"

#include <QMouseEvent>
#include <QPainter>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"

namespace {

constexpr char32_t kHomeIcon = 58050;
constexpr char32_t kPlaceIcon = 58134;
constexpr char32_t kMenuCaret = 57654;

OvTextStyle nameStyle() { return OvText::rowTitle().withSize(15); }
OvTextStyle tagStyle() { return OvText::mono({.color = std::nullopt, .letterSpacing = 0.6, .size = 10, .weight = 600}); }

// The release must land inside the widget, so a press can be called off by dragging away before
// letting go.
bool tapped(QWidget* w, QMouseEvent* e) {
  return e->button() == Qt::LeftButton && w->rect().contains(e->position().toPoint());
}

}  // namespace

// ---- PlaceButton

PlaceButton::PlaceButton(QWidget* parent) : OvSpaceTap<QWidget>(parent) {
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlaceButton::set(const SavedLocation& place, bool menuOpen, std::function<void()> onTap,
                      bool isHome) {
  // Compared before the members are overwritten, or nothing would ever differ. The callback cannot
  // be compared, so it is replaced on each call without asking for a repaint.
  const bool changed = place != _place || menuOpen != _open || isHome != _home;
  _place = place;
  _open = menuOpen;
  _home = isHome;
  _onTap = std::move(onTap);
  setAccessibleName(place.name);
  if (changed) {
    // The name and tag decide the size hint, and the fixed size policy makes that hint the
    // button's width, so the layout has to ask again.
    updateGeometry();
    update();
  }
}

// HOME depends on the flag given to set(), not on the place's own primary field.
QString PlaceButton::tag() const { return _home ? QStringLiteral("HOME") : _place.kind.toUpper(); }

namespace {
// The widths of the parts around the name: icon and gaps, the tag box, the caret.
struct ButtonParts {
  // Left margin 10, icon 16, gap 8: the name starts at 34. paintEvent places the icon with the
  // same numbers.
  int lead = 10 + 16 + 8;
  int tag = 0;
  int tail = 0;
};

ButtonParts buttonParts(const QString& tag) {
  ButtonParts b;
  // The extra 10 leaves 5 on each side of the tag text, which is drawn centred in its box.
  b.tag = int(std::ceil(QFontMetricsF(tagStyle().font()).horizontalAdvance(tag))) + 10;
  // Gap 8, tag box, gap 6, caret 14, right margin 10. A tag text 30 wide gives a box of 40 and a
  // tail of 78. paintEvent steps through the same gaps, so change them in both places.
  b.tail = 8 + b.tag + 6 + 14 + 10;
  return b;
}
}  // namespace

QSize PlaceButton::sizeHint() const {
  const ButtonParts b = buttonParts(tag());
  const int name = int(std::ceil(QFontMetricsF(nameStyle().font()).horizontalAdvance(_place.name)));
  // The name asks for at most 260 and is cut beyond that. A name 100 wide with a tail of 78 gives
  // 34 + 100 + 78 = 212. Widths are rounded up so that a fraction of a pixel does not cut a name
  // that should fit.
  return {b.lead + std::min(260, name) + b.tail, kHeight};
}

QSize PlaceButton::minimumSizeHint() const { return {120, kHeight}; }

void PlaceButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp and
  // inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (_open) {
    p.setPen(QPen(OvColors::accent(), 1));
    p.setBrush(ovWithAlpha(OvColors::accent(), 0.14));
  } else {
    p.setPen(QPen(OvColors::neutral800(), 1));
    p.setBrush(_hover ? ovWithAlpha(OvColors::text(), 0.05) : QColor(Qt::transparent));
  }
  p.drawRoundedRect(box, 8, 8);
  int x = 10;
  p.setFont(Ph::font(16));
  p.setPen(_home || _open ? OvColors::accent200() : OvColors::neutral400());
  p.drawText(QRect(x, 0, 16, height()), Qt::AlignCenter, Ph::glyph(_home ? kHomeIcon : kPlaceIcon));
  const ButtonParts parts = buttonParts(tag());
  x = parts.lead;
  const int tagW = parts.tag;
  const int caretW = 14;
  // In a button narrower than its fixed parts the room would turn negative, so it stops at 0.
  const int nameRoom = std::max(0, width() - x - parts.tail);
  const OvTextStyle ns = nameStyle();
  p.setFont(ns.font());
  p.setPen(ns.color);
  const QString name = ovElideLine(_place.name, QFontMetricsF(ns.font()), nameRoom);
  // Measures the name as cut, not the room it had, so the tag and caret follow straight after the
  // visible text.
  const int nameW = int(std::ceil(QFontMetricsF(ns.font()).horizontalAdvance(name)));
  p.drawText(QRect(x, 0, nameRoom, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
  x += nameW + 8;
  const QRectF tagBox(x, (height() - 18) / 2.0, tagW, 18);
  p.setPen(Qt::NoPen);
  p.setBrush(_home ? ovWithAlpha(OvColors::accent(), 0.2) : ovWithAlpha(OvColors::text(), 0.07));
  p.drawRoundedRect(tagBox, 4, 4);
  p.setFont(tagStyle().font());
  p.setPen(_home ? OvColors::accent200() : OvColors::neutral400());
  p.drawText(tagBox, Qt::AlignCenter, tag());
  x += tagW + 6;
  p.setFont(Ph::font(12));
  p.setPen(OvColors::neutral500());
  p.drawText(QRect(x, 0, caretW, height()), Qt::AlignCenter, Ph::glyph(kMenuCaret));
}

void PlaceButton::mouseReleaseEvent(QMouseEvent* e) {
  if (tapped(this, e)) tap();
}

void PlaceButton::tap() {
  // Runs a copy, because the callback may lead to set(), which would replace _onTap while it is
  // still executing. An empty callback does nothing.
  if (const std::function<void()> fn = _onTap) fn();
}

void PlaceButton::enterEvent(QEnterEvent*) {
  _hover = true;
  update();
}

void PlaceButton::leaveEvent(QEvent*) {
  _hover = false;
  update();
}

// ---- PlaceRow

PlaceRow::PlaceRow(const SavedLocation& place, bool shown,
                   const std::optional<OvConditions>& conditions, std::function<void()> onTap,
                   bool large, QWidget* parent)
    : OvSpaceTap<QWidget>(parent),
      _place(place),
      _shown(shown),
      _large(large),
      _onTap(std::move(onTap)) {
  // Read once here, so a row does not follow later conditions. Without a temperature the text
  // stays empty and paintEvent gives its space to the name.
  if (conditions)
    _temperature = ovShortValue(conditions->temperature, conditions->label(QStringLiteral("temperature")))
                       .value_or(QString());
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(place.name);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString PlaceRow::subtitle() const {
  return _place.displayName + (_place.primary ? QStringLiteral(" · opens here") : QString());
}

QSize PlaceRow::sizeHint() const { return {300, _large ? 60 : 50}; }

void PlaceRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The shown place keeps its accent background under the pointer; hover only tints the other
  // rows.
  if (_shown || _hover) {
    p.setPen(Qt::NoPen);
    p.setBrush(_shown ? ovWithAlpha(OvColors::accent(), 0.12) : ovWithAlpha(OvColors::text(), 0.05));
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
  }
  const int pad = _large ? 16 : 14;
  p.setFont(Ph::font(_large ? 18 : 16));
  p.setPen(_shown ? OvColors::accent200() : OvColors::neutral500());
  p.drawText(QRect(pad, 0, 18, height()), Qt::AlignCenter,
             Ph::glyph(_place.primary ? kHomeIcon : kPlaceIcon));
  const int x = pad + 18 + 12;
  const OvTextStyle temp = OvText::mono({.color = OvColors::neutral300(), .size = _large ? 15.0 : 14.0});
  const QFontMetricsF tfm(temp.font());
  // The 12 is the gap to the name; the text is drawn right-aligned, so the gap falls on its left.
  // In a small row 300 wide, a temperature 30 wide takes 42 and leaves 300 - 44 - 14 - 42 = 200
  // for the name.
  const int tempW = _temperature.isEmpty() ? 0 : int(std::ceil(tfm.horizontalAdvance(_temperature))) + 12;
  const int room = std::max(0, width() - x - pad - tempW);
  const OvTextStyle title = OvText::rowTitle().withSize(_large ? 16 : 14);
  const OvTextStyle sub = OvText::note().withSize(_large ? 13 : 12);
  const QFontMetricsF a(title.font()), b(sub.font());
  // Name and subtitle are centred as one block with a gap of 2: heights of 18 and 15 make 35, so
  // in a row 50 high the block starts at 7.5.
  const double total = a.height() + 2 + b.height();
  const double y0 = (height() - total) / 2;
  p.setFont(title.font());
  p.setPen(_shown ? OvColors::accent200() : OvColors::text());
  p.drawText(QRectF(x, y0, room, a.height()), Qt::AlignLeft | Qt::AlignVCenter,
             ovElideLine(_place.name, a, room));
  p.setFont(sub.font());
  p.setPen(OvColors::neutral500());
  p.drawText(QRectF(x, y0 + a.height() + 2, room, b.height()), Qt::AlignLeft | Qt::AlignVCenter,
             ovElideLine(subtitle(), b, room));
  if (!_temperature.isEmpty()) {
    p.setFont(temp.font());
    p.setPen(temp.color);
    p.drawText(QRect(width() - pad - tempW, 0, tempW, height()), Qt::AlignRight | Qt::AlignVCenter,
               _temperature);
  }
}

void PlaceRow::mouseReleaseEvent(QMouseEvent* e) {
  if (tapped(this, e)) tap();
}

void PlaceRow::tap() {
  // The copy keeps the function alive even if the call deletes this row. Do not touch members
  // after it.
  if (const std::function<void()> fn = _onTap) fn();
}

void PlaceRow::enterEvent(QEnterEvent*) {
  _hover = true;
  update();
}

void PlaceRow::leaveEvent(QEvent*) {
  _hover = false;
  update();
}

// ---- MakeHomeRow

MakeHomeRow::MakeHomeRow(const SavedLocation& place, std::function<void()> onMakeHome, bool large,
                         QWidget* parent)
    : OvSpaceTap<QWidget>(parent),
      _place(place),
      _large(large),
      _onMakeHome(std::move(onMakeHome)) {
  if (active()) setCursor(Qt::PointingHandCursor);
  // The primary place's row says so and does nothing: no stop.
  if (!active()) setFocusPolicy(Qt::NoFocus);
  setAccessibleName(text());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Serves both the painted line and the accessible name, so the two agree.
QString MakeHomeRow::text() const {
  return _place.primary ? _place.name + QStringLiteral(" is where the app opens")
                        : QStringLiteral("Open the app on ") + _place.name;
}

QSize MakeHomeRow::sizeHint() const { return {300, _large ? 52 : 44}; }

void MakeHomeRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRect(0, 0, width(), 1), OvColors::neutral900());
  const int pad = _large ? 16 : 14;
  const QColor ink = active() ? OvColors::accent200() : OvColors::neutral500();
  p.setFont(Ph::font(_large ? 18 : 16));
  p.setPen(ink);
  p.drawText(QRect(pad, 0, 18, height()), Qt::AlignCenter, Ph::glyph(kHomeIcon));
  const OvTextStyle s = OvText::control().withSize(_large ? 15 : 13);
  p.setFont(s.font());
  // The same padding, icon width and gap as in PlaceRow, so the texts of both kinds of row line
  // up.
  const int x = pad + 18 + 12;
  p.drawText(QRect(x, 0, width() - x - pad, height()), Qt::AlignLeft | Qt::AlignVCenter,
             ovElideLine(text(), QFontMetrics(s.font()), width() - x - pad));
}

void MakeHomeRow::mouseReleaseEvent(QMouseEvent* e) {
  if (tapped(this, e)) tap();
}

void MakeHomeRow::tap() {
  // The check sits here and not in mouseReleaseEvent, so it holds for any caller of tap().
  if (!active()) return;
  if (const std::function<void()> fn = _onMakeHome) fn();
}
