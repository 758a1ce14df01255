/*
 * Draws the chart in two stages. setView stores the view, cuts from it the dots, cells and ping
 * position to draw, and may start the ping; paintPlot then reads only that stored state, so
 * animation frames repaint without cutting again. The glows behind the dots come from a cache of
 * blurred discs that fills up while painting. Distances become pixels through one scale derived
 * from the square's side, so the chart can be painted at other sizes than the widget's.
 */
#include "screens/lightning/widgets/proximity_plot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "theme/colors.h"
#include "theme/text_styles.h"

namespace {

constexpr QRgb kAlarmRed = 0xFFF04A46;
// In radians, 0.55 × π ÷ 8. Each 22.5° step thus holds a dash of 12.375° and a gap of 10.125°.
constexpr double kDashSweep = 0.2159844949342983;  // 55 % of an eighth of a half turn

// Replaces the colour's alpha rather than multiplying it. The clamp matters because callers pass
// computed values and setAlphaF accepts only 0 to 1.
QColor withAlpha(QColor c, double a) {
  c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
  return c;
}

// 16 dashes round the circle, starting east and turning the way the canvas turns (clockwise
// on screen); QPainterPath counts angles the other way, so they are negated.
void dashedCircle(QPainter& p, QPointF c, double r, const QPen& pen) {
  QPainterPath path;
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  for (int i = 0; i < 16; ++i) {
    const double start = -(i * M_PI / 8) * 180 / M_PI;
    // Starts a new subpath for each dash; without it arcTo would join the dashes with straight
    // lines.
    path.arcMoveTo(box, start);
    path.arcTo(box, start, -kDashSweep * 180 / M_PI);
  }
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// Lays out one line at an anchor: its top-left goes to anchor − size × (align + 1) ÷ 2.
void placedText(QPainter& p, const QString& text, const QFont& font, const QColor& color,
                QPointF anchor, QPointF align, double lineHeight) {
  const QFontMetricsF fm(font);
  const QSizeF size(fm.horizontalAdvance(text), lineHeight);
  // An align of -1 puts the anchor at the left or top edge, 0 at the middle, 1 at the right or
  // bottom. A text 20 wide with align 1 at x = 100 starts at 80.
  const QPointF topLeft(anchor.x() - size.width() * (align.x() + 1) / 2,
                        anchor.y() - size.height() * (align.y() + 1) / 2);
  p.setFont(font);
  p.setPen(color);
  // The spare pixel and TextDontClip keep rounding from cutting the last glyph; being
  // left-aligned, the text does not shift.
  p.drawText(QRectF(topLeft, QSizeF(size.width() + 1, size.height())),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
}

QFont serif14(double spacing) {
  OvTextStyle s{{OvText::kSerif}, 14, 500, spacing, 1.0, {}, false};
  return s.font();
}

}  // namespace

ProximityPlotParams ProximityPlotParams::desktop(std::optional<int> selectedCell) {
  ProximityPlotParams p;
  p.selectedCell = selectedCell;
  return p;
}

ProximityPlotParams ProximityPlotParams::phone(std::optional<int> selectedCell) {
  ProximityPlotParams p;
  p.selectedCell = selectedCell;
  p.showCells = false;
  p.crosshair = false;
  p.fullCompass = false;
  p.maxDots = 150;
  p.dotScale = 4.5;
  // Also selects the thinner halo in paintPlot, which tests for a size above 9.
  p.centerSize = 9;
  p.ringSuffix = QString();
  return p;
}

ProximityPicture proximityPicture(const LightningView& view, const ProximityPlotParams& params) {
  ProximityPicture out;
  std::vector<FlashFix> plotted = view.forCell(params.selectedCell);
  // The list runs oldest to newest, so the last fix is the one to ping. With 300 fixes and a limit
  // of 260, the trim below drops the first 40.
  if (!plotted.empty()) out.pingFix = plotted.back();
  if (int(plotted.size()) > params.maxDots)
    plotted.erase(plotted.begin(), plotted.end() - params.maxDots);
  out.dots = std::move(plotted);
  if (params.showCells) {
    for (const StormCell& cell : view.cells)
      if (!params.selectedCell || cell.id == *params.selectedCell) out.cells.push_back(cell);
  }
  return out;
}

ProximityPlot::ProximityPlot(QWidget* parent) : QWidget(parent), _ping(new QVariantAnimation(this)) {
  _ping->setDuration(kPingMs);
  _ping->setStartValue(0.0);
  _ping->setEndValue(1.0);
  connect(_ping, &QVariantAnimation::valueChanged, this, [this] { update(); });
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

QSize ProximityPlot::sizeHint() const {
  // QWIDGETSIZE_MAX means that no maximum was set, and then the fallback side applies.
  const int w = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : 326;
  return {w, w};
}

void ProximityPlot::setView(const LightningView& view, const ProximityPlotParams& params) {
  _view = view;
  _params = params;
  _picture = proximityPicture(_view, _params);
  _hasView = true;
  // While hidden, _lastKey is left untouched, so showEvent can still ping for a flash that came in
  // meanwhile. _view must be set first, since _maybePing reads it.
  if (isVisible()) _maybePing();
  update();
}

void ProximityPlot::showEvent(QShowEvent*) {
  if (_hasView) _maybePing();
}

bool ProximityPlot::pinging() const { return _ping->state() == QAbstractAnimation::Running; }

void ProximityPlot::_maybePing() {
  if (_view.fixes.empty()) return;
  const OvFlash& youngest = _view.fixes.back().flash;
  if (_lastKey == youngest.key) return;
  // Noted before the age test, so a flash too old to ping is not considered again with the next
  // view.
  _lastKey = youngest.key;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(_view.at - youngest.receivedAt);
  // Age is taken against the view's own time and cut to whole seconds: 3.9 s counts as 3 and
  // pings, 4.0 s does not.
  if (age.count() < 4) {
    // start() does nothing on a running animation, so it is stopped first to begin again from
    // zero.
    _ping->stop();
    _ping->start();
    ++_pings;
  }
}

// The reference points into the hash and may not survive the next insertion, so use each sprite
// before asking for another.
const QImage& ProximityPlot::_glow(double radius, double sigma, QRgb color) const {
  // Rounding to quarter pixels lets near-equal radii share a sprite and keeps the cache small: 3.1
  // becomes 12, which is 3.0.
  const int q = int(std::lround(radius * 4));
  // Radius from bit 40 up, sigma in bits 32 to 39, colour below. The fields stay apart as long as
  // sigma is under 64.
  const quint64 key = (quint64(q) << 40) ^ (quint64(std::lround(sigma * 4)) << 32) ^ color;
  auto it = _sprites.find(key);
  if (it != _sprites.end()) return *it;
  // A disc blurred with a normal kernel, as an edge profile across its rim.
  const double r = q / 4.0;
  // Three sigmas past the rim the alpha is about 0.34 of 255 and rounds to zero, so the square
  // shows no edge. Radius 6 with sigma 4 gives a half side of 19.
  const int half = int(std::ceil(r + 3 * sigma)) + 1;
  QImage img(2 * half, 2 * half, QImage::Format_ARGB32_Premultiplied);
  const QColor c = QColor::fromRgba(color);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const double d = std::hypot(x + 0.5 - half, y + 0.5 - half);
      // Gives one half on the rim, close to 1 well inside and about 0.16 one sigma outside.
      const double a = 0.5 * std::erfc((d - r) / (sigma * M_SQRT2));
      const int A = std::clamp(int(std::lround(a * 255)), 0, 255);
      // The premultiplied format needs each channel already scaled by the alpha.
      line[x] = qRgba(c.red() * A / 255, c.green() * A / 255, c.blue() * A / 255, A);
    }
  }
  return *_sprites.insert(key, img);
}

void ProximityPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double w = std::min(width(), height());
  p.translate((width() - w) / 2, (height() - w) / 2);
  paintPlot(p, w);
}

void ProximityPlot::paintPlot(QPainter& p, double w) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const double h = w;
  const QPointF c(w / 2, h / 2);
  // Pixels per mile: the 40-mile ring takes 0.42 of the side. At w = 400 that is 4.2, so the
  // ring's radius is 168 and 32 pixels remain outside it for the compass.
  const double s = 0.42 * w / 40;
  const auto at = [&](double d, double bearingDeg) {
    // Bearings run clockwise from north and y grows downwards, hence sine for x and minus cosine
    // for y; 90° lands to the right.
    const double t = bearingDeg * M_PI / 180;
    return QPointF(c.x() + std::sin(t) * d * s, c.y() - std::cos(t) * d * s);
  };
  const QColor n900 = OvColors::neutral900();
  // 1. Crosshair.
  if (_params.crosshair) {
    p.setPen(QPen(n900, 1));
    p.drawLine(QPointF(c.x(), 0.02 * w), QPointF(c.x(), h - 0.02 * w));
    p.drawLine(QPointF(0.02 * w, c.y()), QPointF(w - 0.02 * w, c.y()));
  }
  // 2. Range rings, less the one the alarm ring stands for.
  p.setPen(QPen(n900, 1));
  p.setBrush(Qt::NoBrush);
  for (int n : {10, 20, 30, 40})
    if (n != _view.radiusMi) p.drawEllipse(c, n * s, n * s);
  // 3. Alarm ring.
  if (_view.radiusMi > 0)
    dashedCircle(p, c, _view.radiusMi * s, QPen(withAlpha(QColor::fromRgba(kAlarmRed), 0.45), 1));
  // 4. Ring labels.
  {
    OvTextStyle ls{{OvText::kSans}, 14, 400, 0, 1.0, OvColors::neutral700(), true};
    const QFont f = ls.font();
    for (int n : {10, 20, 30, 40})
      placedText(p, QString::number(n) + _params.ringSuffix, f, ls.color,
                 QPointF(c.x() + 5, c.y() - n * s), QPointF(-1, 0), 14);
  }
  // 5. Dots, oldest first.
  const double windowMs = std::max(1, _view.windowMin) * 60000.0;
  const QColor accent = OvColors::accent(), accent200 = OvColors::accent200();
  p.setPen(Qt::NoPen);
  for (const FlashFix& fix : _picture.dots) {
    // Flashes beyond 40 miles are pinned to the outer ring at their bearing, whereas cells that
    // far out are skipped.
    const double d = std::min(fix.distanceMi, 40.0);
    double g = 0.35;
    if (fix.flash.energyJ) {
      const double e = *fix.flash.energyJ * 1e15;
      // The logarithm needs a positive value; otherwise the default of 0.35 stays. A scaled energy
      // of 1 gives 0, about 63 gives 0.5 and about 3981 or more gives 1, so at dotScale 5 radii
      // run from 1.25 to 3.75.
      if (e > 0) g = std::clamp(std::log10(e) / 3.6, 0.0, 1.0);
    }
    const auto ageMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(_view.at - fix.flash.time).count();
    // Falls from 0.88 for a new flash to 0.26 at the window's end; halfway it is 0.57. The upper
    // clamp acts only when a flash is dated after the view's time.
    const double l = std::clamp(0.88 - double(ageMs) / windowMs * 0.62, 0.08, 0.9);
    const bool fresh = ageMs < 1500;
    const double r = (g * _params.dotScale + 2.5) / 2;
    const QPointF pt = at(d, fix.bearing);
    const QImage& glow = _glow(fresh ? r + 3 : r + 2, fresh ? 4 : 2.5,
                               fresh ? 0xFFFFFFFFu : accent.rgb());
    p.setOpacity(fresh ? l * 0.45 : l * 0.22);
    p.drawImage(QPointF(pt.x() - glow.width() / 2.0, pt.y() - glow.height() / 2.0), glow);
    // The dot's brush carries its own alpha, so the glow's opacity must not dim it as well.
    p.setOpacity(1);
    p.setBrush(withAlpha(fresh ? QColor(Qt::white) : accent200, l));
    p.drawEllipse(pt, r, r);
  }
  // 6. Cells.
  const QFont cellFont = serif14(0);
  for (const StormCell& cell : _picture.cells) {
    if (cell.distanceMi > 40) continue;
    const QPointF pt = at(cell.distanceMi, cell.bearing);
    const QColor color = cell.distanceMi <= _view.radiusMi ? QColor::fromRgba(kAlarmRed)
                                                           : OvColors::neutral500();
    // Keeps small cells visible: at 4.2 pixels per mile a spread of 1 mile is raised to 9 pixels,
    // while 3 miles gives 12.6.
    const double radius = std::max(cell.spreadMi * s, 9.0);
    dashedCircle(p, pt, radius, QPen(withAlpha(color, 0.5), 1));
    placedText(p, cell.name, cellFont, withAlpha(color, 0.85), QPointF(pt.x(), pt.y() + radius + 4),
               QPointF(0, -1), 14);
  }
  // 7. Ping.
  if (_picture.pingFix && pinging()) {
    const double v = _ping->currentValue().toDouble();
    const QPointF pt = at(std::min(_picture.pingFix->distanceMi, 40.0), _picture.pingFix->bearing);
    p.setPen(QPen(withAlpha(accent200, (1 - v) * 0.9), 1));
    p.setBrush(Qt::NoBrush);
    // Grows from 9 to 39 pixels while the line fades out, whatever the chart's size.
    const double rr = (2 * v + 0.6) * 15;
    p.drawEllipse(pt, rr, rr);
  }
  // 8. Centre.
  {
    const double k = _params.centerSize > 9 ? 4 : 3;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(accent, 0.17));
    // A size of 10 gives a halo radius of 9, a size of 9 gives 7.5.
    const double halo = k + _params.centerSize / 2;
    p.drawEllipse(c, halo, halo);
    p.setBrush(accent200);
    p.drawEllipse(c, _params.centerSize / 2, _params.centerSize / 2);
  }
  // 9. Compass.
  {
    const QFont f = serif14(1.44);
    placedText(p, QStringLiteral("N"), f, OvColors::neutral600(), QPointF(c.x(), 0), QPointF(0, -1),
               14);
    if (_params.fullCompass) {
      const QColor n700 = OvColors::neutral700();
      placedText(p, QStringLiteral("S"), f, n700, QPointF(c.x(), h), QPointF(0, 1), 14);
      placedText(p, QStringLiteral("E"), f, n700, QPointF(w, c.y()), QPointF(1, 0), 14);
      placedText(p, QStringLiteral("W"), f, n700, QPointF(0, c.y()), QPointF(-1, 0), 14);
    }
  }
  p.restore();
}
