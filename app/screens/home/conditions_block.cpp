/*
 * Paints the current weather as a large icon beside three lines of text, with an optional station
 * line below; the day's figures sit between them in a _TodayLine child. setWeather() turns the
 * data into texts, stops if none of them changed, and otherwise asks for a new layout and repaint.
 * The vertical offsets are worked out in heightForWidth(), _place() and paintEvent() alike, so a
 * changed gap has to be changed in each.
 */
#include "screens/home/conditions_block.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include "screens/home/home_texts.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"

namespace {

constexpr int kPad = 18;
constexpr int kIconGap = 14;
constexpr char32_t kHigh = 57486;
constexpr char32_t kLow = 57406;

OvTextStyle temperatureStyle(bool compact) {
  OvTextStyle s = OvText::mono({.color = OvColors::text(), .letterSpacing = 0,
                                .size = compact ? 36.0 : 44.0, .weight = 500});
  s.height = 1.1;
  return s;
}
OvTextStyle skyStyle(bool compact) {
  return OvText::control().withSize(compact ? 15 : 16).withColor(OvColors::text());
}
OvTextStyle detailStyle() { return OvText::note().withSize(13); }
OvTextStyle stationStyle() { return OvText::note().withSize(12).withColor(OvColors::neutral500()); }

int lineOf(const OvTextStyle& s) { return qCeil(s.lineHeight()); }

// The font is set first because p.fontMetrics() measures with the painter's current font, and the
// elision depends on it.
void drawLine(QPainter& p, const OvTextStyle& style, const QRect& box, const QString& text) {
  p.setFont(style.font());
  p.setPen(style.color);
  const QString shown = ovElideLine(text, p.fontMetrics(), box.width());
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace

ConditionsBlock::ConditionsBlock(bool compact, QWidget* parent)
    : QWidget(parent), _compact(compact), _today(new _TodayLine(compact, this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Fills the lines with the texts for missing data, so the block has content and a size before
  // the first real call.
  setWeather(std::nullopt, std::nullopt, std::nullopt);
}

void ConditionsBlock::setWeather(const std::optional<OvConditions>& conditions,
                                 const std::optional<OvHourStep>& hour,
                                 const std::optional<OvDayBucket>& today, bool loading,
                                 bool unreached) {
  const char32_t icon = ovWeatherGlyph(hour ? hour->icon : std::nullopt);
  QString temperature = ovHomeTemperature(conditions, loading);
  QString sky = ovHomeSky(conditions, hour, loading, unreached);
  QString detail = ovHomeDetail(conditions, loading, unreached);
  std::optional<QString> station = ovHomeStationLine(conditions);
  // Called on its own line because it also stores the new texts; inside the condition below,
  // short-circuiting could skip it.
  const bool todayChanged = _today->setToday(today);
  // The screen syncs every second: the same texts are not laid out and painted again.
  if (!todayChanged && icon == _icon && temperature == _temperature && sky == _sky &&
      detail == _detail && station == _station && _shown)
    return;
  _shown = true;
  _icon = icon;
  _temperature = std::move(temperature);
  _sky = std::move(sky);
  _detail = std::move(detail);
  _station = std::move(station);
  // Without figures the line is hidden, and heightForWidth() and paintEvent() drop its 12 px gap
  // as well, so the station line moves up.
  _today->setVisible(!_today->empty());
  updateGeometry();
  _place();
  update();
}

// The taller of the icon and the text column. The 4 px are the gap between sky and detail that
// paintEvent() adds too.
int ConditionsBlock::_rowHeight() const {
  const int icon = _compact ? 44 : 54;
  const int lines = lineOf(temperatureStyle(_compact)) + lineOf(skyStyle(_compact)) + 4 +
                    lineOf(detailStyle());
  return qMax(icon, lines);
}

// Measures the text after cutting it to two lines, as paintEvent() draws it; at a width of 400 it
// wraps within 400 - 36 = 364 px. The 1000 px box only has to exceed two lines.
int ConditionsBlock::_stationHeight(int width) const {
  if (!_station) return 0;
  const OvTextStyle s = stationStyle();
  const int w = qMax(1, width - 2 * kPad);
  const QString text = ovElideLines(*_station, s.font(), w, 2);
  return QFontMetrics(s.font()).boundingRect(QRect(0, 0, w, 1000), Qt::TextWordWrap, text).height();
}

// The wide form with today's figures but no station comes to 18 + row + 12 + 24 + 18, so the row
// height plus 72.
int ConditionsBlock::heightForWidth(int width) const {
  int h = kPad + _rowHeight();
  if (!_today->empty()) h += 12 + _today->sizeHint().height();
  if (_station) h += 10 + _stationHeight(width);
  return h + kPad;
}

QSize ConditionsBlock::sizeHint() const {
  // Before the first layout there may be no width to wrap the station line in, so 400 stands in.
  const int w = width() > 0 ? width() : 400;
  return {w, heightForWidth(w)};
}

void ConditionsBlock::resizeEvent(QResizeEvent*) {
  _place();
  // The height follows the width (the station line wraps): ask the layout again.
  if (height() != heightForWidth(width())) updateGeometry();
}

void ConditionsBlock::_place() {
  // The same 12 px gap that heightForWidth() counts above today's line.
  const int top = kPad + _rowHeight() + 12;
  _today->setGeometry(kPad, top, qMax(0, width() - 2 * kPad), _today->sizeHint().height());
}

void ConditionsBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A faint accent wash that fades towards the bottom.
  QLinearGradient wash(0, 0, 0, height());
  QColor top = OvColors::accent();
  top.setAlphaF(0.14);
  QColor bottom = OvColors::accent();
  bottom.setAlphaF(0.0);
  wash.setColorAt(0, top);
  wash.setColorAt(1, bottom);
  p.fillRect(rect(), wash);

  const int iconSize = _compact ? 44 : 54;
  const int row = _rowHeight();
  p.setFont(Ph::font(iconSize));
  p.setPen(OvColors::accent300());
  // Centred on the text column. The offset cannot be negative, since _rowHeight() is at least the
  // icon's size.
  p.drawText(QRect(kPad, kPad + (row - iconSize) / 2, iconSize, iconSize), Qt::AlignCenter,
             Ph::glyph(_icon));

  // The text starts at 18 + 44 + 14 = 76 in the compact form and at 86 in the wide one.
  const int x = kPad + iconSize + kIconGap;
  const int w = qMax(1, width() - x - kPad);
  int y = kPad;
  const OvTextStyle t = temperatureStyle(_compact);
  drawLine(p, t, QRect(x, y, w, lineOf(t)), _temperature);
  y += lineOf(t);
  const OvTextStyle s = skyStyle(_compact);
  drawLine(p, s, QRect(x, y, w, lineOf(s)), _sky);
  y += lineOf(s) + 4;
  const OvTextStyle d = detailStyle();
  drawLine(p, d, QRect(x, y, w, lineOf(d)), _detail);

  if (_station) {
    const OvTextStyle st = stationStyle();
    // Starts 10 px below the row, or 10 px below today's line when that is shown: its top gap of
    // 12 and its height are added first.
    int sy = kPad + row + 10;
    if (!_today->empty()) sy += 12 + _today->sizeHint().height();
    const int sw = qMax(1, width() - 2 * kPad);
    const QString text = ovElideLines(*_station, st.font(), sw, 2);
    p.setFont(st.font());
    p.setPen(st.color);
    p.drawText(QRect(kPad, sy, sw, _stationHeight(width())), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  }
}

_TodayLine::_TodayLine(bool compact, QWidget* parent) : QWidget(parent), _compact(compact) {}

// Without a bucket the three texts are compared and stored as an empty OvTodayTexts gives them, so
// figures from an earlier day do not linger. The result tells ConditionsBlock whether to lay out
// again.
bool _TodayLine::setToday(const std::optional<OvDayBucket>& today) {
  OvTodayTexts t;
  if (today) t = ovTodayTexts(*today);
  if (t.high == _high && t.low == _low && t.rain == _rain) return false;
  _high = t.high;
  _low = t.low;
  _rain = t.rain;
  update();
  return true;
}

QSize _TodayLine::sizeHint() const { return {200, _compact ? 22 : 24}; }

void _TodayLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const OvTextStyle figure = OvText::mono({.color = OvColors::text(), .letterSpacing = 0,
                                           .size = _compact ? 14.0 : 15.0, .weight = 500});
  const int h = height();
  int x = 0;
  // Draws one icon and figure at x, then moves x past them: a figure 27 px wide takes 20 + 27 + 14
  // = 61 px. x is captured by reference, so calls line up one after another and a missing figure
  // leaves no hole.
  auto iconThen = [&](char32_t icon, const QString& text) {
    p.setFont(Ph::font(16));
    p.setPen(OvColors::neutral500());
    p.drawText(QRect(x, 0, 18, h), Qt::AlignCenter, Ph::glyph(icon));
    x += 20;
    p.setFont(figure.font());
    p.setPen(figure.color);
    const int w = p.fontMetrics().horizontalAdvance(text);
    p.drawText(QRect(x, 0, w + 2, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += w + 14;
  };
  if (_high) iconThen(kHigh, *_high);
  if (_low) iconThen(kLow, *_low);
  if (_rain) {
    QColor rule = OvColors::text();
    rule.setAlphaF(0.18);
    // The rule separates the rain text from figures before it. After one 61 px figure it stands at
    // 57 and the text starts at 71; with no figures there is no rule and the text starts at 0.
    if (x > 0) {
      p.fillRect(QRectF(x - 4, 4, 1, h - 8), rule);
      x += 10;
    }
    const OvTextStyle note = OvText::note().withSize(13);
    p.setFont(note.font());
    p.setPen(note.color);
    // Rain comes last and is the only text cut to fit; the figures keep their full width.
    const QString shown = ovElideLine(*_rain, p.fontMetrics(), qMax(1, width() - x));
    p.drawText(QRect(x, 0, width() - x, h), Qt::AlignLeft | Qt::AlignVCenter, shown);
  }
}
