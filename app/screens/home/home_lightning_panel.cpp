/*
 * Turns a snapshot of the lightning around one place into a card with a status line, three or four
 * figure cells and a footer link. set() takes the new callback, derives every text to be printed
 * from the view and repaints only if one of them differs. Painting works from those stored
 * results, not from the view. Hover, clicks, painting and the keyboard stop share the footer's one
 * rectangle, so they stay aligned. Ages are measured against the view's own time, so they move on
 * only when set() is called again.
 */
#include "screens/home/home_lightning_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/geo.h"
#include "core/number_text.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"
#include "widgets/focus_ring.h"

namespace {

constexpr char32_t kLightningIcon = 58078;
constexpr char32_t kCaretIcon = 57658;
constexpr QRgb kAmber = 0xFFE79C3C;
constexpr int kHeaderH = 40, kCellsH = 70, kFooterH = 38;
const QString kNoData = QStringLiteral("No Data");

// The edge counts as inside: at a radius of 8, a flash at 8.0 mi is in and one at 8.1 is out.
// False without a nearest flash.
bool insideOf(const LightningView& v) { return v.nearest && v.nearest->distanceMi <= v.radiusMi; }

}  // namespace

QString _ago(std::chrono::microseconds age) {
  using namespace std::chrono;
  // Fractions are dropped at each step: 119 s reads "1 min" and 120 s "2 min", while 7199 s still
  // reads "1 h".
  const qint64 s = duration_cast<seconds>(age).count();
  if (s < 90) return QString::number(std::max<qint64>(0, s)) + QStringLiteral(" s");
  const qint64 m = s / 60;
  if (m < 60) return QString::number(m) + QStringLiteral(" min");
  return QString::number(m / 60) + QStringLiteral(" h");
}

QString HomeLightningPanel::statusOf(const LightningView& v) {
  if (!v.site) return QStringLiteral("No place to measure from");
  // A flash inside the radius is reported even without coverage. The answers further down speak of
  // quiet, so they need a feed that has watched.
  if (insideOf(v))
    return v.coverage ? QStringLiteral("Inside your radius")
                      : QStringLiteral("Inside your radius · waiting for the feed");
  if (!v.coverage) return QStringLiteral("Waiting for the feed");
  QString status =
      v.nearest ? QStringLiteral("Outside your radius") : QStringLiteral("Nothing in range");
  // Outside, or nothing, only as far as the feed has watched.
  if (v.partlyHeld()) status += QStringLiteral(" · watched ") + _ago(*v.coverage);
  return status;
}

std::vector<HomeLightningPanel::Cell> HomeLightningPanel::cellsOf(const LightningView& v,
                                                                  bool compact) {
  const bool inside = insideOf(v);
  const QString window = QString::number(v.windowMin);
  std::vector<Cell> out;
  // The default note says the whole window was quiet. The branches below replace it when there is
  // a flash, or when the feed has not covered the place for that long.
  Cell nearest{QStringLiteral("NEAREST"), kNoData,
               QStringLiteral("Nothing in ") + window + QStringLiteral(" min"), inside};
  if (v.nearest) {
    nearest.value = ovFixed(v.nearest->distanceMi, 1) + QStringLiteral(" mi");
    nearest.note = QString::fromLatin1(compassPoint(v.nearest->bearing));
  } else if (v.site && !v.coverage) {
    // This branch takes the case without coverage, so the next one may dereference it; their order
    // matters.
    nearest.note = QStringLiteral("Not watching yet");
  } else if (v.site && !v.windowCovered()) {
    // Quiet for no longer than the feed has been covering the place.
    nearest.note = QStringLiteral("Nothing in the ") + _ago(*v.coverage) + QStringLiteral(" watched");
  }
  out.push_back(nearest);
  out.push_back({compact ? QStringLiteral("RATE") : QStringLiteral("FLASH RATE"),
                 v.countText(v.ratePerMin()) + QStringLiteral("/min"),
                 QStringLiteral("Last ") + window + QStringLiteral(" min"), false});
  if (!compact) {
    out.push_back({QStringLiteral("IN RADIUS"), v.countText(v.inside()),
                   QString::number(v.radiusMi) + QStringLiteral(" mi ring"),
                   v.inside() > 0 && inside});
  }
  Cell last{QStringLiteral("LAST"), kNoData, QStringLiteral("GLM-16"), false};
  if (v.nearest) {
    // The nearest may be a remembered strike the cap dropped, and then the only one.
    OvInstant newest = v.nearest->flash.time;
    // back() stands for the newest fix, so `fixes` has to be in time order. With the nearest 300 s
    // old and the last fix 40 s old, the cell reads "40 s".
    if (!v.fixes.empty()) newest = std::max(newest, v.fixes.back().flash.time);
    last.value = _ago(v.at - newest);
  }
  if (v.latency) last.note += QStringLiteral(" · ") + _ago(*v.latency) + QStringLiteral(" lag");
  out.push_back(last);
  return out;
}

HomeLightningPanel::HomeLightningPanel(bool compact, QWidget* parent)
    : QWidget(parent), _compact(compact) {
  // Without tracking, Qt sends move events only while a button is down, and the footer's hover
  // would not show.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(kHeaderH + kCellsH + kFooterH);
  auto* stop = new OvKeyStopOver(
      [this] {
        // The copy keeps the function alive should the call lead back to set(), which replaces
        // _onOpen. An empty one does nothing.
        if (const std::function<void()> fn = _onOpen) fn();
      },
      this);
  stop->setAccessibleName(QStringLiteral("Open the lightning dashboard"));
  if (_compact) stop->setRingRadius(10);
  _footerStop = stop;
}

void HomeLightningPanel::resizeEvent(QResizeEvent*) {
  // Under the footer's top line.
  _footerStop->setGeometry(_footer().adjusted(0, 1, 0, 0));
}

void HomeLightningPanel::set(const LightningView& view, std::function<void()> onOpen) {
  // Taken before the comparison below, since a new callback must take effect even when nothing
  // printed has changed.
  _onOpen = std::move(onOpen);
  const bool inside = insideOf(view);
  QString status = statusOf(view);
  std::vector<Cell> cells = cellsOf(view, _compact);
  // Sizes are compared first, so the loop can index both lists. _cells is empty before the first
  // call, which therefore repaints.
  bool same = inside == _inside && status == _status && cells.size() == _cells.size();
  for (size_t i = 0; same && i < cells.size(); ++i)
    same = cells[i].value == _cells[i].value && cells[i].note == _cells[i].note &&
           cells[i].watch == _cells[i].watch && cells[i].label == _cells[i].label;
  if (same) return;
  _inside = inside;
  _status = std::move(status);
  _cells = std::move(cells);
  update();
}

QSize HomeLightningPanel::sizeHint() const { return {400, kHeaderH + kCellsH + kFooterH}; }
// A zero minimum width lets a layout squeeze the card; the status and the cell texts are then
// elided.
QSize HomeLightningPanel::minimumSizeHint() const { return {0, kHeaderH + kCellsH + kFooterH}; }

QRect HomeLightningPanel::_footer() const { return QRect(0, height() - kFooterH, width(), kFooterH); }

void HomeLightningPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor amber = QColor::fromRgba(kAmber);
  const QColor accent = _inside ? amber : OvColors::neutral500();
  // Half a pixel in, so the 1 px outline falls on whole pixels.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QColor fill = _inside ? ovWithAlpha(amber, 0.07)
                        : (_compact ? ovWithAlpha(OvColors::text(), 0.03)
                                    : ovWithAlpha(OvColors::surface(), 0.96));
  const int pad = _compact ? 14 : 18;
  if (_compact) {
    p.setPen(QPen(_inside ? ovWithAlpha(amber, 0.4) : OvColors::neutral800(), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 10, 10);
  } else {
    p.fillRect(rect(), fill);
    p.fillRect(QRect(0, 0, width(), 1), OvColors::neutral900());
  }
  // Header.
  p.setFont(Ph::font(16));
  p.setPen(accent);
  p.drawText(QRect(pad, 0, 18, kHeaderH), Qt::AlignCenter, Ph::glyph(kLightningIcon));
  const OvTextStyle title = OvText::panelTitle().withSize(15);
  p.setFont(title.font());
  p.setPen(title.color);
  const int titleX = pad + 18 + 8;
  const QFontMetricsF tfm(title.font());
  const int titleW = int(std::ceil(tfm.horizontalAdvance(QStringLiteral("Lightning"))));
  p.drawText(QRect(titleX, 0, titleW + 2, kHeaderH), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Lightning"));
  const OvTextStyle st = OvText::note().withSize(12.5);
  p.setFont(st.font());
  p.setPen(accent);
  const int statusX = titleX + titleW + 12;
  const int statusW = std::max(0, width() - pad - statusX);
  p.drawText(QRect(statusX, 0, statusW, kHeaderH), Qt::AlignRight | Qt::AlignVCenter,
             ovElideLine(_status, QFontMetrics(st.font()), statusW));
  // Cells.
  const int n = int(_cells.size());
  // There are no cells before the first set(), hence the guard against dividing by zero.
  const double cw = n ? double(width() - 2 * pad) / n : 0;
  const OvTextStyle label = OvText::sectionLabel().withSize(10.5);
  const OvTextStyle value = OvText::mono({.color = OvColors::text(), .letterSpacing = 0, .size = 17});
  const OvTextStyle note = OvText::note().withSize(11.5);
  p.fillRect(QRect(pad, kHeaderH, width() - 2 * pad, 1), OvColors::neutral900());
  for (int i = 0; i < n; ++i) {
    const Cell& c = _cells[size_t(i)];
    // Cells after the first start 12 px past their divider, and each ends about 8 px before the
    // next boundary. At a width of 400 with a pad of 18 and four cells, cw is 364 / 4 = 91, so
    // cell 1 starts at 18 + 91 + 12 = 121 and is 91 - 12 - 8 = 71 wide.
    const int x = int(pad + i * cw) + (i ? 12 : 0);
    const int w = int(cw) - (i ? 12 : 0) - 8;
    if (i) p.fillRect(QRectF(pad + i * cw, kHeaderH + 10, 1, kCellsH - 20), OvColors::neutral900());
    int y = kHeaderH + 9;
    p.setFont(label.font());
    p.setPen(label.color);
    p.drawText(QRect(x, y, w, 14), Qt::AlignLeft | Qt::AlignVCenter,
               ovElideLine(c.label, QFontMetrics(label.font()), w));
    y += 16;
    p.setFont(value.font());
    p.setPen(c.watch ? OvSignificance::watchInk() : OvColors::text());
    p.drawText(QRect(x, y, w, 22), Qt::AlignLeft | Qt::AlignVCenter,
               ovElideLine(c.value, QFontMetrics(value.font()), w));
    y += 23;
    p.setFont(note.font());
    p.setPen(OvColors::neutral500());
    p.drawText(QRect(x, y, w, 15), Qt::AlignLeft | Qt::AlignVCenter,
               ovElideLine(c.note, QFontMetrics(note.font()), w));
  }
  // Footer.
  const QRect f = _footer();
  p.fillRect(QRect(pad, f.top(), width() - 2 * pad, 1), OvColors::neutral900());
  if (_footerHover) {
    // The clip follows the card's corners, or the tint would run past the rounded bottom of the
    // compact card.
    QPainterPath clip;
    clip.addRoundedRect(box, _compact ? 10 : 0, _compact ? 10 : 0);
    p.setClipPath(clip);
    p.fillRect(f.adjusted(0, 1, 0, 0), ovWithAlpha(OvColors::text(), 0.04));
    p.setClipping(false);
  }
  const OvTextStyle link = OvText::control().withSize(13);
  p.setFont(link.font());
  p.setPen(OvColors::accent200());
  // The 20 px kept free on the right hold the 16 px caret and a gap of 4.
  p.drawText(f.adjusted(pad, 0, -pad - 20, 0), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Open the lightning dashboard"));
  p.setFont(Ph::font(14));
  p.drawText(QRect(width() - pad - 16, f.top(), 16, f.height()), Qt::AlignCenter,
             Ph::glyph(kCaretIcon));
}

void HomeLightningPanel::mouseMoveEvent(QMouseEvent* e) {
  const bool over = _footer().contains(e->position().toPoint());
  setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (over != _footerHover) {
    _footerHover = over;
    update();
  }
}

void HomeLightningPanel::leaveEvent(QEvent*) {
  // No move event follows once the pointer has left, so the tint has to be cleared here.
  if (!_footerHover) return;
  _footerHover = false;
  update();
}

void HomeLightningPanel::mouseReleaseEvent(QMouseEvent* e) {
  // Letting go outside the footer opens nothing, so a press can be dragged off the link to cancel
  // it.
  if (e->button() != Qt::LeftButton || !_footer().contains(e->position().toPoint())) return;
  if (const std::function<void()> fn = _onOpen) fn();
}
