/*
 * Shows weather alerts as tappable cards, or a single status line when there are none.
 * AlertBanner::set() takes the ranked alerts, grows or shrinks a pool of _Card children to fit,
 * hands each its alert and tap callback, and passes the state on to the _Clear line. The banner
 * has no QLayout: heightForWidth() and _place() compute the same geometry separately and must
 * agree. A card likewise measures its text in heightForWidth() and draws it in paintEvent() from
 * shared styles and constants, so a change on one side needs its match on the other.
 */
#include "screens/home/alert_banner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"
#include "widgets/layout_kit.h"
#include "widgets/time_texts.h"

namespace {

constexpr char32_t kAllClearIcon = 58380;
constexpr char32_t kCheckingIcon = 57492;
constexpr char32_t kUnreachedIcon = 0xE4E0;
constexpr char32_t kCaretIcon = 57658;
constexpr QRgb kClearGreen = 0xFF3FA66A;
constexpr int kStripe = 3;
constexpr int kBannerPadX = 12, kBannerPadY = 11;
// Room kept for the caret at the right of a compact card; a wide card gives it to the text.
constexpr int kCaretW = 20;
constexpr int kCompactGap = 8, kWideGap = 10;

OvTextStyle eventStyle(bool compact) { return OvText::rowTitle().withSize(compact ? 15 : 14); }
OvTextStyle summaryStyle(bool compact) {
  OvTextStyle s = OvText::body().withSize(compact ? 14 : 13);
  s.height = 1.35;
  return s;
}
OvTextStyle metaStyle() { return OvText::mono({.color = std::nullopt, .size = 11.5}); }

// Rounded up to whole pixels and at least the font's own height, so a style with a tight line
// height does not crop its glyphs.
int lineHeight(const OvTextStyle& s) {
  return int(std::ceil(std::max(s.lineHeight(), QFontMetricsF(s.font()).height())));
}

}  // namespace

QString _line(const OvAlert& alert) {
  const CapProduct& product = alert.product();
  QStringList parts;
  if (product.hazard) {
    QString hazard = *product.hazard;
    if (hazard.endsWith(u'.')) hazard.chop(1);
    // A hazard of only "." or spaces adds no part; it would otherwise leave a stray " · " or keep
    // the headline from being used.
    if (!hazard.trimmed().isEmpty()) parts << hazard;
  }
  if (product.movement && !product.movement->isEmpty()) parts << *product.movement;
  if (!parts.isEmpty()) return parts.join(QStringLiteral(" · "));
  if (alert.headline && !alert.headline->trimmed().isEmpty()) return *alert.headline;
  return alert.area;
}

// ---- _Card

_Card::_Card(bool compact, QWidget* parent) : OvSpaceTap<QWidget>(parent), _compact(compact) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void _Card::set(const OvAlert& alert, bool first, OvInstant now, std::function<void()> onTap) {
  const bool changed = alert.id != _alert.id || alert.event != _alert.event ||
                       alert.headline != _alert.headline || alert.description != _alert.description ||
                       alert.area != _alert.area || alert.office != _alert.office ||
                       alert.significance != _alert.significance ||
                       alert.severity != _alert.severity || first != _first;
  // Taken before the fields are overwritten: meta() reads _alert and _now, and the comparison at
  // the end needs the old text.
  const QString before = meta();
  _alert = alert;
  _first = first;
  _now = now;
  _onTap = std::move(onTap);
  setAccessibleName(alert.event);
  if (changed) updateGeometry();
  // The screen syncs every second; the remaining time changes once a minute.
  if (changed || meta() != before) update();
}

QColor _Card::color() const {
  return OvSignificance::of(_alert.severity.value_or(QString()), _alert.significance.value_or(QString()));
}

QString _Card::meta() const { return remainingLabel(_alert, _now) + QStringLiteral(" · ") + _alert.office; }

// A 320 px card leaves 320 - 3 - 24 = 293 px for text in the wide form and 273 px in the compact
// one, which also gives 20 px to the caret.
int _Card::_textWidth(int width) const {
  return std::max(0, width - kStripe - 2 * kBannerPadX - (_compact ? kCaretW : 0));
}

// simplified() folds line breaks and runs of spaces into single spaces, so they do not use up the
// few lines allowed. Measuring and painting both take their text from here.
QString _Card::_summaryAt(int width) const {
  return ovElideLines(_line(_alert).simplified(), summaryStyle(_compact).font(), _textWidth(width),
                      _compact ? 4 : 2);
}

QString _Card::shownSummary() const { return _summaryAt(width()); }

int _Card::heightForWidth(int width) const {
  const OvTextStyle s = summaryStyle(_compact);
  const QString summary = _summaryAt(width);
  const QFontMetrics fm(s.font());
  // Counts the wrapped lines by dividing the measured height by the font's: 51 px at 17 px a line
  // gives 3. The 10000 px box only has to be taller than the cut summary.
  const int lines = summary.isEmpty() ? 0
                    : std::max(1, fm.boundingRect(QRect(0, 0, std::max(1, _textWidth(width)), 10000),
                                                  Qt::TextWordWrap, summary)
                                          .height() /
                                      std::max(1, fm.height()));
  // The 3 and 5 px gaps are repeated in paintEvent(). With lines of 20, 19 and 16 px and a
  // two-line summary: 11 + 20 + 3 + 38 + 5 + 16 + 11 = 104.
  return kBannerPadY + lineHeight(eventStyle(_compact)) + 3 + lines * lineHeight(s) + 5 +
         lineHeight(metaStyle()) + kBannerPadY;
}

QSize _Card::sizeHint() const { return {320, heightForWidth(320)}; }

void _Card::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = color();
  // Inset by half a pixel so the 1 px border covers whole pixels instead of being smeared over
  // two.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 8, 8);
  // Rounds the fills and the square stripe at the card's corners. It is lifted before the border
  // is drawn, so the border's own soft edge is not cut.
  p.setClipPath(clip);
  QColor fill = _first ? ovWithAlpha(c, 0.09) : ovWithAlpha(OvColors::text(), 0.03);
  p.fillRect(rect(), fill);
  if (_hover) p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.04));
  p.fillRect(QRectF(0, 0, kStripe, height()), c);
  p.setClipping(false);
  p.setPen(QPen(_first ? ovWithAlpha(c, 0.5) : OvColors::neutral800(), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box, 8, 8);

  const int x = kStripe + kBannerPadX;
  const int w = _textWidth(width());
  int y = kBannerPadY;
  const OvTextStyle ev = eventStyle(_compact);
  p.setFont(ev.font());
  p.setPen(OvSignificance::inkFor(c));
  const int evH = lineHeight(ev);
  p.drawText(QRect(x, y, w, evH), Qt::AlignLeft | Qt::AlignVCenter,
             ovElideLine(_alert.event, QFontMetrics(ev.font()), w));
  y += evH + 3;
  const OvTextStyle sum = summaryStyle(_compact);
  p.setFont(sum.font());
  p.setPen(OvColors::neutral200());
  const QString summary = _summaryAt(width());
  const int metaH = lineHeight(metaStyle());
  // The summary gets what is left between the event and the meta line. A wide card stretched to
  // match a taller neighbour has its spare room here, while the meta line stays at the bottom.
  const QRect sumRect(x, y, w, height() - y - 5 - metaH - kBannerPadY);
  p.drawText(sumRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, summary);
  const OvTextStyle m = metaStyle();
  p.setFont(m.font());
  p.setPen(OvColors::neutral500());
  p.drawText(QRect(x, height() - kBannerPadY - metaH, w, metaH), Qt::AlignLeft | Qt::AlignVCenter,
             ovElideLine(meta(), QFontMetrics(m.font()), w));
  if (_compact) {
    p.setFont(Ph::font(14));
    p.setPen(OvColors::neutral500());
    // Shifted 6 px into the padding: on a 320 px card the caret column runs from 294 to 314, and
    // the text ends at 288.
    p.drawText(QRect(width() - kBannerPadX - kCaretW + 6, 0, kCaretW, height()), Qt::AlignCenter,
               Ph::glyph(kCaretIcon));
  }
}

// Acts on release inside the card, so pressing and then dragging off cancels the tap.
void _Card::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void _Card::tap() {
  // Runs a copy: the callback may lead back to set(), which replaces _onTap, and the callable must
  // outlive its own call.
  if (const std::function<void()> fn = _onTap) fn();
}

void _Card::enterEvent(QEnterEvent*) {
  _hover = true;
  update();
}

void _Card::leaveEvent(QEvent*) {
  _hover = false;
  update();
}

// ---- _Clear

_Clear::_Clear(bool compact, QWidget* parent) : QWidget(parent), _compact(compact) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // setState() returns early for the state already held, so the name for the initial state has to
  // be set here.
  setAccessibleName(text());
}

void _Clear::setState(HomeAlertsState state) {
  if (state == _state) return;
  _state = state;
  setAccessibleName(text());
  update();
}

QString _Clear::text() const {
  switch (_state) {
    case HomeAlertsState::notUpdating:
      return AlertsConsole::kNoneInLastSet;
    case HomeAlertsState::checking:
      return kChecking;
    case HomeAlertsState::unreached:
      return kUnreached;
    case HomeAlertsState::answered:
      break;
  }
  return kText;
}

QColor _Clear::iconColor() const {
  // Green only for the all-clear: the others claim nothing current about the place.
  switch (_state) {
    case HomeAlertsState::answered:
      return QColor::fromRgba(kClearGreen);
    case HomeAlertsState::notUpdating:
    case HomeAlertsState::unreached:
      return OvSignificance::watchInk();
    case HomeAlertsState::checking:
      break;
  }
  return OvColors::neutral500();
}

QSize _Clear::sizeHint() const { return {300, _compact ? 46 : 44}; }

void _Clear::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (_compact) {
    p.setPen(QPen(OvColors::neutral800(), 1));
    p.setBrush(ovWithAlpha(OvColors::text(), 0.03));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  } else {
    p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  }
  const int x = _compact ? 14 : 18;
  p.setFont(Ph::font(16));
  p.setPen(iconColor());
  p.drawText(QRect(x, 0, 18, height()), Qt::AlignCenter,
             Ph::glyph(_state == HomeAlertsState::answered   ? kAllClearIcon
                       : _state == HomeAlertsState::checking ? kCheckingIcon
                                                             : kUnreachedIcon));
  const OvTextStyle s = OvText::body().withSize(14);
  p.setFont(s.font());
  p.setPen(OvColors::neutral300());
  // 18 px of icon and an 8 px gap: the compact text starts at 14 + 26 = 40.
  const int tx = x + 26;
  p.drawText(QRect(tx, 0, width() - tx - 8, height()), Qt::AlignLeft | Qt::AlignVCenter,
             ovElideLine(text(), QFontMetrics(s.font()), width() - tx - 8));
}

// ---- AlertBanner

AlertBanner::AlertBanner(bool compact, QWidget* parent)
    : QWidget(parent),
      _compact(compact),
      _clear(new _Clear(compact, this)),
      _lastSet(ovTextLabel(
          OvText::body().withSize(compact ? 13.5 : 13).withColor(OvSignificance::watchInk()),
          AlertsConsole::kLastSetNote, true)) {
  _lastSet->setParent(this);
  _lastSet->setAccessibleName(AlertsConsole::kLastSetNote);
  // Sets the flag that isHidden() reports. Heights are worked out from isHidden() and not
  // isVisible(), which is false for every child while the banner itself is off screen.
  _lastSet->hide();
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void AlertBanner::set(const std::vector<OvAlert>& alerts, OvInstant now,
                      std::function<void(const OvAlert&)> onOpen, HomeAlertsState state) {
  // The wide form takes the front of the list, so the caller's rank order decides which alerts are
  // left out.
  const int shown = _compact ? int(alerts.size()) : std::min<int>(kWideCards, int(alerts.size()));
  // Cards are reused and the pool changes only at its end, so a remaining card keeps its hover
  // state from one sync to the next.
  while (int(_cards.size()) < shown) {
    auto* card = new _Card(_compact, this);
    // A child created after its parent is on screen stays hidden until it is shown.
    card->show();
    _cards.push_back(card);
  }
  while (int(_cards.size()) > shown) {
    delete _cards.back();
    _cards.pop_back();
  }
  for (int i = 0; i < shown; ++i) {
    // Copied into the callback, so a later tap does not depend on the caller's vector.
    const OvAlert alert = alerts[size_t(i)];
    _cards[size_t(i)]->set(alert, i == 0, now, [onOpen, alert] {
      if (onOpen) onOpen(alert);
    });
  }
  _clear->setState(state);
  _clear->setVisible(shown == 0);
  // Cards of a set that is no longer renewed say so by them.
  const bool lastSet = shown > 0 && state == HomeAlertsState::notUpdating;
  // The second test is true when the note must flip: it is wanted while hidden, or not wanted
  // while shown.
  const bool changed = shown != _shown || lastSet == _lastSet->isHidden();
  _lastSet->setVisible(lastSet);
  _shown = shown;
  if (changed) updateGeometry();
  // Runs even when the count and note are unchanged, since new text can alter a card's height.
  _place();
}

std::vector<_Card*> AlertBanner::cards() const { return _cards; }

// Splits what the gaps leave: 968 px for three cards gives (968 - 20) / 3 = 316. The empty check
// also keeps n from being zero.
int AlertBanner::_cardWidth(int width) const {
  if (_compact || _cards.empty()) return width;
  const int n = int(_cards.size());
  return std::max(0, (width - (n - 1) * kWideGap) / n);
}

int AlertBanner::_noteHeight(int width) const {
  if (_lastSet->isHidden()) return 0;
  return _lastSet->heightForWidth(_compact ? width : width - 32);
}

int AlertBanner::heightForWidth(int width) const {
  if (_cards.empty()) return _clear->sizeHint().height();
  const int note = _noteHeight(width);
  if (_compact) {
    int h = note ? note + kCompactGap : 0;
    for (const _Card* c : _cards) h += c->heightForWidth(width);
    // One gap fewer than cards: 90 and 107 px give 90 + 107 + 8 = 205.
    return h + kCompactGap * (int(_cards.size()) - 1);
  }
  // Wide: a padded row, every card as tall as the tallest.
  const int cw = _cardWidth(width - 32);
  int tallest = 0;
  for (const _Card* c : _cards) tallest = std::max(tallest, c->heightForWidth(cw));
  return 14 + (note ? note + kWideGap : 0) + tallest + 14;
}

QSize AlertBanner::sizeHint() const { return {400, heightForWidth(400)}; }
// Before the banner has a real width, the height is measured at 100 px, where text can still wrap
// sensibly.
QSize AlertBanner::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 100))}; }

void AlertBanner::resizeEvent(QResizeEvent*) { _place(); }

void AlertBanner::_place() {
  const int w = width();
  if (_cards.empty()) {
    _clear->setGeometry(rect());
    return;
  }
  const int note = _noteHeight(w);
  if (_compact) {
    int y = 0;
    if (note) {
      _lastSet->setGeometry(0, 0, w, note);
      y = note + kCompactGap;
    }
    for (_Card* c : _cards) {
      const int h = c->heightForWidth(w);
      c->setGeometry(0, y, w, h);
      y += h + kCompactGap;
    }
    return;
  }
  const int cw = _cardWidth(w - 32);
  int tallest = 0;
  for (const _Card* c : _cards) tallest = std::max(tallest, c->heightForWidth(cw));
  int y = 14;
  if (note) {
    _lastSet->setGeometry(16, y, w - 32, note);
    y += note + kWideGap;
  }
  int x = 16;
  for (_Card* c : _cards) {
    // Each card gets the tallest height so their bottoms line up. Pixels lost in rounding cw stay
    // at the right end.
    c->setGeometry(x, y, cw, tallest);
    x += cw + kWideGap;
  }
}
