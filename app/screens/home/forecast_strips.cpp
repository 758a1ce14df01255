/*
 * Draws the forecast in two forms: a sideways scrolling strip of hours and a list of days with
 * temperature bars. HourlyStrip::setSteps() passes the hours to _HourCells, which formats them
 * into cells, sizes itself to hold them and paints them in one widget. DailyList::setDays()
 * instead rebuilds one _DayRow per day, giving every row the same week scale so that their bars
 * can be compared. Both skip work when nothing they compare has changed, and both hide themselves
 * when given no data.
 */
#include "screens/home/forecast_strips.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "data/settings.h"
#include "screens/home/home_texts.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_scale.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"
#include "widgets/side_scroll.h"

namespace {

constexpr int kCellGap = 6;

}  // namespace

// The painted row of hour cells inside the strip's scroller.
class _HourCells : public QWidget {
 public:
  _HourCells(double padding, bool compact, QWidget* parent)
      : QWidget(parent), _padding(padding), _compact(compact) {}

  void setSteps(const std::vector<OvHourStep>& steps) {
    std::vector<OvHourCell> cells;
    const bool clock24 = OvSettings::displayClock24();
    // The comparison below is made on formatted cells, so switching between the 12 and 24 hour
    // clock can count as a change even with the same steps.
    for (size_t i = 0; i < steps.size(); ++i) cells.push_back(ovHourCell(steps[i], i == 0, clock24));
    // The screen syncs every second: the same cells are not painted again.
    if (cells == _cells && width() > 0) return;
    _cells = std::move(cells);
    // Cells, the gaps between them and the padding at both ends: three 60 px cells with a padding
    // of 16 take 180 + 12 + 32 = 224 px. The qMax() keeps the unsigned count from wrapping round
    // when there are no cells.
    const int w = int(std::ceil(_cellWidth() * double(_cells.size()) +
                                kCellGap * double(qMax<size_t>(1, _cells.size()) - 1) +
                                2 * _padding));
    setFixedSize(_cells.empty() ? 0 : w, int(std::ceil(ovHourlyStripHeight(_compact))));
    update();
  }
  int count() const { return int(_cells.size()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = _cellWidth();
    const double h = height() - 2.0;
    const double scale = ovTextScale();
    for (size_t i = 0; i < _cells.size(); ++i) {
      const OvHourCell& c = _cells[i];
      // Must match the width worked out in setSteps(): with 60 px cells and a padding of 16 the
      // third starts at 16 + 2 * 66 = 148 and ends at 208, which leaves the 16 px at the end.
      const QRectF box(_padding + double(i) * (w + kCellGap), 1, w, h);
      const bool first = i == 0;
      p.setPen(QPen(first ? OvColors::accent() : ovWithAlpha(OvColors::text(), 0.12), 1));
      p.setBrush(first ? ovWithAlpha(OvColors::accent(), 0.16) : ovWithAlpha(OvColors::text(), 0.04));
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

      // Four lines spaced evenly: time, icon, temperature, chance.
      const double slot = box.height() / 4;
      auto text = [&](int line, const QFont& font, const QColor& color, const QString& s) {
        p.setFont(font);
        p.setPen(color);
        const QRectF r(box.left() + 2, box.top() + slot * line, box.width() - 4, slot);
        p.drawText(r, Qt::AlignCenter, ovElideLine(s, p.fontMetrics(), int(r.width())));
      };
      const QColor muted = OvColors::neutral500();
      text(0, OvText::note().withSize(14 * scale).font(),
           first ? OvColors::text() : OvColors::neutral400(), c.time);
      text(1, Ph::font(22 * scale), c.iconAccent ? OvColors::accent() : muted, Ph::glyph(c.icon));
      text(2,
           OvText::mono({.color = OvColors::text(), .letterSpacing = 0, .size = 15 * scale,
                         .weight = 500})
               .font(),
           OvColors::text(), c.temperature);
      // An empty chance leaves its slot blank; the other lines keep their places, so they stay
      // level from cell to cell.
      if (!c.probability.isEmpty())
        text(3, OvText::note().withSize(14 * scale).font(),
             c.probabilityAccent ? OvColors::accent() : muted, c.probability);
    }
  }

 private:
  double _cellWidth() const { return ovHourCellWidth(_compact); }

  double _padding;
  bool _compact;
  std::vector<OvHourCell> _cells;
};

HourlyStrip::HourlyStrip(double padding, bool compact, QWidget* parent)
    : QWidget(parent),
      _compact(compact),
      _padding(padding),
      _scroll(new QScrollArea(this)),
      _side(nullptr),
      _cells(new _HourCells(padding, compact, nullptr)) {
  _scroll->setFrameShape(QFrame::NoFrame);
  // Its arrow keys scroll the hours: a stop with a name of its own.
  _scroll->setAccessibleName(QStringLiteral("Hourly forecast"));
  // The scroll area takes ownership of the cells, which were made without a parent.
  _scroll->setWidget(_cells);
  // The cells fix their own size in setSteps(); stretching them to the viewport would leave
  // nothing to scroll.
  _scroll->setWidgetResizable(false);
  _scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The viewport and the cells would otherwise fill their backgrounds and cover what lies behind
  // the strip.
  _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  _scroll->viewport()->setAutoFillBackground(false);
  _side = new OvSideScroll(_scroll, this);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_side);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Starts the strip hidden and with no height until there are hours to show.
  setSteps({});
}

void HourlyStrip::setSteps(const std::vector<OvHourStep>& steps) {
  // The scroller stays; only its cells change, so the position is kept.
  const int position = _scroll->horizontalScrollBar()->value();
  _cells->setSteps(steps);
  // The scroll bar limits the value to its range, so a shorter list ends at its last hour instead
  // of scrolling past it.
  _scroll->horizontalScrollBar()->setValue(position);
  const int h = steps.empty() ? 0 : int(std::ceil(ovHourlyStripHeight(_compact)));
  setFixedHeight(h);
  setVisible(!steps.empty());
}

int HourlyStrip::cellCount() const { return _cells->count(); }

// Reports the height fixed by setSteps(), which is 0 without hours.
QSize HourlyStrip::sizeHint() const { return {400, height()}; }

DailyList::DailyList(bool compact, QWidget* parent) : QWidget(parent), _compact(compact) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setVisible(false);
}

void DailyList::setDays(const std::vector<OvDayBucket>& days) {
  // With no rows yet the lists never count as the same, so the first call always goes through.
  bool same = days.size() == _days.size() && !_rows.empty();
  for (size_t i = 0; same && i < days.size(); ++i)
    same = days[i].date == _days[i].date && days[i].hours == _days[i].hours &&
           days[i].icon == _days[i].icon && days[i].high == _days[i].high &&
           days[i].low == _days[i].low && days[i].precipProbability == _days[i].precipProbability;
  if (same) return;
  _days = days;
  // Deleting a row also takes it out of the layout and off the list's children, so no separate
  // removal is needed.
  for (_DayRow* r : _rows) delete r;
  _rows.clear();
  // Taken over the whole list: each bar's place depends on the other days, which is why one
  // changed day rebuilds every row.
  const OvWeekScale scale = ovWeekScale(days);
  for (size_t i = 0; i < days.size(); ++i) {
    auto* row = new _DayRow(days[i], i == 0, scale.lo, scale.span, _compact, this);
    layout()->addWidget(row);
    _rows.push_back(row);
  }
  setVisible(!days.empty());
  updateGeometry();
}

_DayRow::_DayRow(const OvDayBucket& bucket, bool today, double lo, double span, bool compact,
                 QWidget* parent)
    : QWidget(parent), _bucket(bucket), _today(today), _lo(lo), _span(span), _compact(compact) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

QSize _DayRow::sizeHint() const {
  // Grows with the text: a wide row is 46 px at a scale of 1 and 58 px at 1.25, rounded up from
  // 57.5.
  return {400, int(std::ceil((_compact ? 42 : 46) * ovTextScale()))};
}

// Repeats the column widths and gaps that paintEvent() steps through, so the two must change
// together. At a scale of 1, with columns of 60, 40 and 80 px in a 400 px row, the track runs from
// 6 + 60 + 28 + 8 + 40 + 6 = 148 to 400 - 6 - 80 - 10 = 304. In a row too narrow for the columns
// its width stops at 0.
QRectF _DayRow::_trackRect() const {
  const double left = 6 + ovDayColumnWidth(_compact) + 28 * ovTextScale() + 8 +
                      ovChanceColumnWidth(_compact) + 6;
  const double right = width() - 6 - ovTempsColumnWidth(_compact) - 10;
  return QRectF(left, height() / 2.0 - 2, qMax(0.0, right - left), 4);
}

QRectF _DayRow::barRect() const {
  const QRectF track = _trackRect();
  // The bar's start counts from the track's left edge, so that edge is added back below. Without a
  // bar the result is an empty rectangle.
  const auto bar = ovRangeBar(_bucket, _lo, _span, track.width());
  if (!bar) return {};
  return QRectF(track.left() + bar->start, track.top(), bar->width, track.height());
}

void _DayRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(QRect(0, height() - 1, width(), 1), ovWithAlpha(OvColors::text(), 0.08));
  const OvDayTexts t = ovDayTexts(_bucket, _today);
  const double scale = ovTextScale();
  const int h = height();
  double x = 6;

  const OvTextStyle word = OvText::control().withSize(14 * scale);
  p.setFont(word.font());
  p.setPen(_today ? OvColors::text() : OvColors::neutral500());
  p.drawText(QRectF(x, 0, ovDayColumnWidth(_compact), h), Qt::AlignLeft | Qt::AlignVCenter, t.day);
  x += ovDayColumnWidth(_compact);

  p.setFont(Ph::font(20 * scale));
  p.setPen(OvColors::accent300());
  p.drawText(QRectF(x, 0, 28 * scale, h), Qt::AlignCenter, Ph::glyph(t.icon));
  x += 28 * scale + 8;

  p.setFont(OvText::note().withSize(13 * scale).font());
  p.setPen(t.probabilityAccent ? OvColors::accent() : OvColors::neutral500());
  p.drawText(QRectF(x, 0, ovChanceColumnWidth(_compact), h), Qt::AlignLeft | Qt::AlignVCenter,
             t.probability);

  // The range bar: the track, then the day's span over it.
  const QRectF track = _trackRect();
  // A day lacking its low or its high gets no track either, since there is no span to place on it.
  if (_bucket.low && _bucket.high) {
    p.setPen(Qt::NoPen);
    p.setBrush(ovWithAlpha(OvColors::text(), 0.10));
    p.drawRoundedRect(track, 2, 2);
    const QRectF bar = barRect();
    if (ovFullDay(_bucket)) {
      // Runs between the bar's own ends, not the track's, so a short bar also shows the full
      // change of colour.
      QLinearGradient g(bar.topLeft(), bar.topRight());
      g.setColorAt(0, OvColors::accent600());
      g.setColorAt(1, OvColors::accent300());
      p.setBrush(g);
    } else {
      p.setBrush(OvColors::accent600());
    }
    p.drawRoundedRect(bar, 2, 2);
  }

  const QRectF temps(width() - 6 - ovTempsColumnWidth(_compact), 0, ovTempsColumnWidth(_compact), h);
  const OvTextStyle figure = OvText::mono({.color = OvColors::text(), .letterSpacing = 0,
                                           .size = 14 * scale, .weight = 500});
  p.setFont(figure.font());
  const QString high = t.high;
  const int highW = p.fontMetrics().horizontalAdvance(high);
  p.setPen(OvColors::text());
  p.drawText(temps, Qt::AlignRight | Qt::AlignVCenter, high);
  p.setPen(OvColors::neutral500());
  // The low ends 8 px left of the high, whatever the high's width: in a 400 px row with a 26 px
  // high, the high ends at 394 and the low at 394 - 34 = 360.
  p.drawText(temps.adjusted(0, 0, -(highW + 8), 0), Qt::AlignRight | Qt::AlignVCenter, t.low);
}
