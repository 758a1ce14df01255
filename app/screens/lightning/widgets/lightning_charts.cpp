/*
 * Turns a LightningView and the state of a LightningFeed into three painted panels. Free functions
 * work out bar heights, the not held band, axis labels and status lines; the inner widgets store
 * those results and paint them, keeping no reference to the view. Each panel hands its inner
 * widget to LightningPanel as the child and passes new data on to it, so a change in the view
 * shows only after the next setView() or set(). Bar heights are fixed against the strip height
 * given at construction, while bar widths come from the widget's width at paint time.
 */
#include "screens/lightning/widgets/lightning_charts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/number_text.h"
#include "state/lightning_feed.h"
#include "theme/colors.h"

// A namespace-level const is local to its file by default; the extern declaration in the included
// header is what makes this one visible to other files.
const QString kLightningNote = QStringLiteral(
    "GLM reports optical energy at cloud top and cannot separate cloud-to-ground from "
    "intra-cloud flashes. Distances are to the flash centroid; a cell is a cluster of flashes, "
    "and its position is that cluster's center over the window.");

namespace {

constexpr QRgb kAmber = 0xFFE79C3C;
constexpr QRgb kGreen = 0xFF3FA66A;
const QMargins kChartInsets{16, 14, 16, 14};
constexpr int kAxisGap = 6;
// Shared by notHeldBand() and _RateBars::paintEvent(). Both must use the same gap, or the band
// would no longer end at the edge of a bar.
constexpr double kRateGap = 2;
// The narrowest band that carries its label.
constexpr double kBandLabelMin = 70;

const QString kNotHeld = QStringLiteral("not held");

// Indexed by bar number when the histogram is painted, so it needs at least as many entries as the
// view has energy bins.
const char* const kEnergyLabels[] = {"1", "3", "10", "32", "100", "320"};

}  // namespace

OvTextStyle _axis() {
  return OvText::mono({.color = OvColors::neutral700(), .letterSpacing = 0, .size = 14});
}

QString rateSubtitle(const LightningView& view) {
  // Where the feed holds only part of the window, its bins can be emptier than the window's
  // mean: the peak is never below the mean rate.
  // An empty window has no peak, though its bars keep their floor.
  const int peak = view.total() == 0 ? 0 : std::max(view.peakPerMin(), view.ratePerMin());
  // With a busiest minute of 3 and a mean rate of 5, the text gives 5 as the peak.
  return QStringLiteral("peak ") + view.countText(peak) + QStringLiteral("/min · ") +
         view.countText(view.total()) + QStringLiteral(" total");
}

// Scales each bin against the fullest one: with h = 40 and a peak of 8, a bin of 2 becomes 10 high
// and an empty bin is raised to 1. The peak is taken as at least 1, so a window with no flashes
// divides by 1. h must not be below 1, because std::clamp needs its lower bound to be no greater
// than its upper one.
std::vector<double> rateBarHeights(const LightningView& view, double h) {
  std::vector<double> out;
  const double peak = std::max(1, view.peakBin());
  const int notHeld = view.notHeldBins();
  for (int bin : view.rateBins) {
    // An empty bin the feed did not watch whole is no sign of quiet: no bar at all.
    const bool unknown = int(out.size()) < notHeld && bin == 0;
    // out.size() is the index of the current bin, as one height is pushed per bin; the bins not
    // held are the first ones. A bin there that did count flashes still gets its bar.
    out.push_back(unknown ? 0.0 : std::clamp(h * bin / peak, 1.0, h));
  }
  return out;
}

// Repeats the bar layout of _RateBars::paintEvent() and stops at the right edge of the last bar
// covered, without the gap after it. At width 358 with 30 bars a bar is (358 - 58) / 30 = 10 wide,
// so 5 bins give 5 * 12 - 2 = 58. The cap at the full width matters when bars are held at their
// 0.5 minimum and would run past the strip.
QRectF notHeldBand(int bins, int of, double width, double height) {
  if (bins <= 0 || of <= 0) return {};
  const double bw = std::max(0.5, (width - kRateGap * (of - 1)) / of);
  return QRectF(0, 0, std::min(width, bins * (bw + kRateGap) - kRateGap), height);
}

// Returns three entries in each case, since the painter draws labels only from a list of three. A
// window of 30 with the middle label gives −30 min, −15 min and now.
QStringList rateAxisLabels(int windowMin, bool middle) {
  const QString minus = QString(QChar(0x2212));
  QStringList out;
  out << minus + QString::number(windowMin) + QStringLiteral(" min");
  out << (middle ? minus + QString::number(ovRoundToInt(windowMin / 2.0).value_or(0)) +
                       QStringLiteral(" min")
                 : QString());
  out << QStringLiteral("now");
  return out;
}

// Scales against the fullest bin, with a floor of 2: with h = 50 and a peak of 20, a bin of 5 is
// 12.5 high. When all bins are empty the divisor is 1 and each bar stands at the floor. h must be
// at least 2 for the clamp to be valid.
std::vector<double> energyBarHeights(const LightningView& view, double h) {
  int peak = 0;
  for (int b : view.energyBins) peak = std::max(peak, b);
  const double d = peak == 0 ? 1 : peak;
  std::vector<double> out;
  for (int b : view.energyBins) out.push_back(std::clamp(h * b / d, 2.0, h));
  return out;
}

// ---- rate

_RateBars::_RateBars(double barHeight, bool middleLabel, QWidget* parent)
    : QWidget(parent), _h(barHeight), _middle(middleLabel) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The band as a screen reader meets it: its label, where it lies. The bars paint it.
  _band = new QWidget(this);
  _band->setAttribute(Qt::WA_TransparentForMouseEvents);
  _band->setAccessibleName(kNotHeld);
  _band->hide();
}

// Depends on the widget's width as well as on the bins, so it runs after a resize and after new
// data. toAlignedRect() rounds outward, so the integer rectangle covers the whole painted band.
void _RateBars::_placeBand() {
  const QRect band = notHeldRect().toAlignedRect();
  _band->setGeometry(band);
  _band->setVisible(!band.isEmpty());
}

void _RateBars::resizeEvent(QResizeEvent*) { _placeBand(); }

void _RateBars::setView(const LightningView& view) {
  // The heights and the not held count must be stored before _placeBand(), which reads both
  // through notHeldRect().
  _heights = rateBarHeights(view, _h);
  _notHeld = view.notHeldBins();
  _placeBand();
  // Renamed only when the window changes: a new name is an event for screen readers.
  if (const QString name = QStringLiteral("Flash rate chart · last %1 min").arg(view.windowMin);
      name != accessibleName())
    setAccessibleName(name);
  _axisLabels = rateAxisLabels(view.windowMin, _middle);
  update();
}

QRectF _RateBars::notHeldRect() const {
  return notHeldBand(_notHeld, int(_heights.size()), width(), _h);
}

QSize _RateBars::sizeHint() const { return {300, int(_h) + kAxisGap + 14}; }
QSize _RateBars::minimumSizeHint() const { return {90, int(_h) + kAxisGap + 14}; }

void _RateBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int n = int(_heights.size());
  if (const QRectF band = notHeldRect(); !band.isEmpty()) {
    p.fillRect(band, OvColors::neutral900());
    if (band.width() >= kBandLabelMin) {
      const OvTextStyle label = ::_axis().withColor(OvColors::neutral500());
      p.setFont(label.font());
      p.setPen(label.color);
      p.drawText(band.adjusted(6, 4, -6, 0), Qt::AlignLeft | Qt::AlignTop, kNotHeld);
    }
  }
  if (n > 0) {
    const double gap = kRateGap;
    // Must stay the same formula as in notHeldBand(), or band and bars drift apart.
    const double bw = std::max(0.5, (width() - gap * (n - 1)) / n);
    const QColor older = ovWithAlpha(OvColors::accent(), 0.4), newest = OvColors::accent200();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
      const double bh = _heights[size_t(i)];
      // A height of 0 marks an unknown bin: nothing is drawn, and the band behind stays visible.
      if (bh <= 0) continue;
      // The last two bars are the bright ones: with 30 bars, indexes 28 and 29.
      p.setBrush(i >= n - 2 ? newest : older);
      p.drawRoundedRect(QRectF(i * (bw + gap), _h - bh, bw, bh), 1, 1);
    }
  }
  const OvTextStyle a = ::_axis();
  p.setFont(a.font());
  p.setPen(a.color);
  const QRectF axis(0, _h + kAxisGap, width(), 14);
  // The list is empty until the first setView(), so a chart without data paints no axis.
  if (_axisLabels.size() == 3) {
    p.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, _axisLabels[0]);
    if (!_axisLabels[1].isEmpty())
      p.drawText(axis, Qt::AlignHCenter | Qt::AlignVCenter, _axisLabels[1]);
    p.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, _axisLabels[2]);
  }
}

// The meta is an empty string rather than nullopt, because LightningPanel creates its meta label
// only when it is given one; with nullopt the later setMeta() would do nothing.
FlashRateChart::FlashRateChart(double barHeight, bool middleLabel, QWidget* parent)
    : LightningPanel(QStringLiteral("Flash rate"), QString(), new _RateBars(barHeight, middleLabel),
                     kChartInsets, std::nullopt, parent) {
  // The cast holds because child() is the widget passed to the base just above.
  _bars = static_cast<_RateBars*>(child());
}

void FlashRateChart::setView(const LightningView& view) {
  setMeta(rateSubtitle(view));
  _bars->setView(view);
}

// ---- energy

_EnergyBars::_EnergyBars(double barHeight, QWidget* parent) : QWidget(parent), _h(barHeight) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void _EnergyBars::setView(const LightningView& view) {
  _heights = energyBarHeights(view, _h);
  update();
}

QSize _EnergyBars::sizeHint() const { return {300, int(_h) + 5 + 12}; }
QSize _EnergyBars::minimumSizeHint() const { return {90, int(_h) + 5 + 12}; }

void _EnergyBars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int n = int(_heights.size());
  if (n == 0) return;
  // Taller histograms get wider gaps here and a larger label font below; both switch at the same
  // height of 56.
  const double gap = _h > 56 ? 6 : 5;
  const double bw = std::max(0.5, (width() - gap * (n - 1)) / n);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < n; ++i) {
    const double bh = _heights[size_t(i)];
    // Of six bars, the first four are dimmed and the last two are bright.
    p.setBrush(i <= 3 ? ovWithAlpha(OvColors::accent(), 0.45) : OvColors::accent200());
    const QRectF bar(i * (bw + gap), _h - bh, bw, bh);
    // Top corners rounded only.
    QPainterPath path;
    // Half the bar's height caps the radius, so at the minimum height of 2 the radius is 1 and the
    // curve does not reach below the baseline.
    const double r = std::min(2.0, bh / 2);
    path.moveTo(bar.left(), bar.bottom());
    path.lineTo(bar.left(), bar.top() + r);
    path.quadTo(bar.left(), bar.top(), bar.left() + r, bar.top());
    path.lineTo(bar.right() - r, bar.top());
    path.quadTo(bar.right(), bar.top(), bar.right(), bar.top() + r);
    path.lineTo(bar.right(), bar.bottom());
    path.closeSubpath();
    p.drawPath(path);
  }
  OvTextStyle ls = OvText::mono({.color = OvColors::neutral700(), .letterSpacing = 0,
                                 .size = _h > 56 ? 9.0 : 8.5, .weight = 500});
  p.setFont(ls.font());
  p.setPen(ls.color);
  for (int i = 0; i < n; ++i)
    p.drawText(QRectF(i * (bw + gap), _h + 5, bw, 12), Qt::AlignHCenter | Qt::AlignVCenter,
               QString::fromLatin1(kEnergyLabels[i]));
}

EnergyHistogram::EnergyHistogram(double barHeight, QWidget* parent)
    : LightningPanel(QStringLiteral("Optical energy"), QStringLiteral("fJ · GLM group sum"),
                     new _EnergyBars(barHeight), kChartInsets, std::nullopt, parent) {
  _bars = static_cast<_EnergyBars*>(child());
}

void EnergyHistogram::setView(const LightningView& view) { _bars->setView(view); }

// ---- feed status

FeedFacts FeedFacts::of(const LightningFeed& feed) {
  FeedFacts f;
  f.enabled = feed.enabled();
  f.connected = feed.connected();
  f.error = feed.error().has_value();
  f.capped = feed.capped();
  f.flashCount = feed.flashCount();
  f.boxes = int(feed.topics().size());
  return f;
}

// Returns three lines in a fixed order: stream, latency, amount held. For the stream, off is
// tested first, then connected, and an error counts only while there is no connection.
std::vector<FeedStatusLine> feedStatusLines(const FeedFacts& feed,
                                            std::optional<std::chrono::milliseconds> latency,
                                            bool live) {
  const QColor amber = QColor::fromRgba(kAmber), green = QColor::fromRgba(kGreen);
  std::vector<FeedStatusLine> out;
  // Amber is the starting colour and stays for off, unreachable and connecting; only a connected
  // stream replaces it.
  FeedStatusLine stream{amber, QStringLiteral("GOES-19 GLM · MQTT stream"), {}};
  if (!feed.enabled) {
    stream.value = QStringLiteral("off");
  } else if (feed.connected) {
    stream.value = live ? QStringLiteral("connected") : QStringLiteral("connected · plot paused");
    stream.dot = live ? green : OvColors::neutral600();
  } else {
    stream.value = feed.error ? QStringLiteral("unreachable") : QStringLiteral("connecting…");
  }
  out.push_back(stream);
  // The latency is turned from milliseconds into seconds with one decimal: 2400 ms reads 2.4 s.
  if (latency)
    out.push_back({green, QStringLiteral("Feed latency (median)"),
                   ovFixed(double(latency->count()) / 1000.0, 1) + QStringLiteral(" s")});
  else
    out.push_back({OvColors::neutral600(), QStringLiteral("Feed latency (median)"),
                   QStringLiteral("No Data")});
  out.push_back({feed.capped ? amber : green, QStringLiteral("Held for this screen"),
                 QString::number(feed.flashCount) + QStringLiteral(" flashes · ") +
                     QString::number(feed.boxes) + QStringLiteral(" boxes")});
  return out;
}

namespace {
constexpr int kLineHeight = 22;
}

_FeedLines::_FeedLines(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void _FeedLines::set(std::vector<FeedStatusLine> lines) {
  _lines = std::move(lines);
  updateGeometry();
  update();
}

// Room for exactly the three lines that feedStatusLines() returns, 66 pixels in all. The vertical
// policy is fixed, so a fourth line would need this height changed too.
QSize _FeedLines::sizeHint() const { return {300, 3 * kLineHeight}; }
QSize _FeedLines::minimumSizeHint() const { return {120, 3 * kLineHeight}; }

void _FeedLines::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont label = OvTextStyle{{OvText::kSans}, 14, 400, 0, 1.0, {}, false}.font();
  const QFont value = OvText::mono({.color = std::nullopt, .letterSpacing = 0, .size = 14, .weight = 500}).font();
  const QFontMetricsF vm(value);
  for (size_t i = 0; i < _lines.size(); ++i) {
    const FeedStatusLine& line = _lines[i];
    const QRectF r(0, double(i) * kLineHeight, width(), kLineHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(line.dot);
    p.drawEllipse(QRectF(0, r.center().y() - 2.5, 5, 5));
    // The value is measured first and keeps its full width; the label gets what remains and is
    // elided. At width 300 with a value 80 wide, the label has 300 - 13 - 80 - 10 = 197.
    const double vw = vm.horizontalAdvance(line.value);
    p.setFont(value);
    p.setPen(OvColors::neutral500());
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, line.value);
    p.setFont(label);
    p.setPen(OvColors::neutral400());
    const double lw = std::max(0.0, r.width() - 13 - vw - 10);
    p.drawText(QRectF(13, r.top(), lw, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(label).elidedText(line.label, Qt::ElideRight, lw));
  }
}

namespace {
// Builds the child before the panel exists, because the base constructor needs it as an argument.
// FeedStatus then looks up the lines widget inside it to keep a pointer for set().
QWidget* feedBody(bool note) {
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(new _FeedLines);
  if (note) {
    auto* l = new QLabel(kLightningNote);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    OvText::note().withSize(14).withColor(OvColors::neutral700()).applyTo(l);
    col->addWidget(l);
  }
  return body;
}
}  // namespace

FeedStatus::FeedStatus(bool note, QWidget* parent)
    : LightningPanel(std::nullopt, std::nullopt, feedBody(note), kChartInsets,
                     &LightningPanel::fillQuiet, parent),
      _lines(child()->findChild<_FeedLines*>()) {}

void FeedStatus::set(const LightningFeed& feed, const LightningView& view, bool live) {
  _lines->set(feedStatusLines(FeedFacts::of(feed), view.latency, live));
}
