/*
 * Shows a storm cell's probabilities in a card and keeps that card beside the cell on a moving
 * map. StormCard rebuilds its whole content whenever the cell or its history changes, then emits
 * rebuilt, on which StormPopup measures it and places it again. Camera changes run relayout()
 * alone, which projects the cell to an anchor box, lets placePopup() choose the spot and moves the
 * scroller and the arrow. The scroller holding the card is a sibling of the popup, not its child,
 * because the popup lets mouse events through to the map.
 */
#include "screens/radar_map/widgets/storm_popup.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/number_text.h"
#include "core/spawn.h"
#include "data/api.h"
#include "mapkit/map_controller.h"
#include "models/map_station.h"
#include "screens/radar_map/widgets/map_cards.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "theme/shadow.h"
#include "widgets/layout_kit.h"
#include "widgets/navigator.h"

namespace {

// The bins must cover the hour exactly: 30 bins of 120,000 ms make 3,600,000 ms. Change one of the
// three and the others have to follow.
constexpr int kBins = 30;
constexpr long long kHourMs = 3'600'000;
constexpr long long kBinMs = 120'000;
constexpr double kGap = 8;
// ProbRow and _TimeAxis both take their side columns from these two, which keeps the axis texts
// under the ends of the bars.
constexpr int kLabelColumn = 52;
constexpr int kValueColumn = 32;

// Folds NaN into "no value". NaN fails every ordered comparison, so it would slip through
// std::clamp and the thresholds below and reach the painter.
std::optional<double> known(std::optional<double> v) {
  if (!v || std::isnan(*v)) return std::nullopt;
  return v;
}

QString rounded(double v) { return QString::number(ovRoundToInt(v).value_or(0)); }

OvTextStyle labelStyle() { return OvText::note().withColor(OvColors::neutral500()); }

// The header's swatch: the tornado colour, ringed when the severe probability is 70 or more.
class _StormSwatch : public QWidget {
 public:
  // An unknown severe probability counts as 0 and gets no ring. Both values are fixed at
  // construction; a changed cell gets a new swatch through StormCard::_rebuild().
  explicit _StormSwatch(const OvStormCell& cell)
      : _fill(torColor(known(cell.probTor))), _ring(known(cell.probSevere).value_or(0) >= 70) {
    setFixedSize(14, 20);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(_fill);
    p.setPen(_ring ? QPen(severeCasingOn(OvColors::text()), 1.5) : QPen(Qt::NoPen));
    p.drawRoundedRect(QRectF(2, 5, 10, 10), 2, 2);
  }

 private:
  QColor _fill;
  bool _ring;
};

// "−60 min" and "now" under the histograms, spanning the bar column.
class _TimeAxis : public QWidget {
 public:
  _TimeAxis() { setFixedHeight(QFontMetrics(style().font()).height() + 2); }

 protected:
  // Hides QWidget::style() inside this class, so the calls here yield the text style and not the
  // QStyle.
  static OvTextStyle style() { return OvText::mono({OvColors::neutral700()}); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(style().font());
    p.setPen(style().color);
    // Leaves 56 px on the left and 38 px on the right, the same insets ProbRow::paintEvent gives
    // its bar column.
    const QRect r = rect().adjusted(kLabelColumn + 4, 0, -(kValueColumn + 6), 0);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u221260 min"));
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("now"));
  }
};

}  // namespace

// ---- pure parts ----

std::vector<std::optional<double>> binHistory(const std::vector<OvStormHistoryPoint>& points,
                                              const QString& label, OvInstant now) {
  // Bins run from oldest to newest and stay empty where no point falls, which the histogram draws
  // differently from a zero.
  std::vector<std::optional<double>> bins(kBins);
  for (const OvStormHistoryPoint& point : points) {
    const long long age =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - point.validTime).count();
    // Points from the future are dropped before the division, which truncates towards zero and
    // would put an age of -1 ms into the newest bin.
    if (age < 0 || age > kHourMs) continue;
    // An age of 0 to 119,999 ms lands in bin 29, five minutes (300,000 ms) in 29 - 2 = 27. An age
    // of exactly one hour passes the check above but gives -1, hence the range check that follows.
    const long long index = kBins - 1 - age / kBinMs;
    if (index < 0 || index >= kBins) continue;
    std::optional<double> value;
    if (label == QLatin1String("Tornado"))
      value = point.probTor;
    else if (label == QLatin1String("Severe"))
      value = point.probSevere;
    else if (label == QLatin1String("Wind"))
      value = point.probWind;
    else
      value = point.probHail;
    if (!value || std::isnan(*value)) continue;
    // Several points in one bin leave their highest value, so a short peak stays visible and the
    // order of the points does not matter.
    std::optional<double>& bin = bins[size_t(index)];
    if (!bin)
      bin = value;
    else if (*value > *bin)
      bin = value;
  }
  return bins;
}

// relayout() compares placements for equality; a field added to PopupPlacement belongs in this
// hash too if equality takes it in.
size_t qHash(const PopupPlacement& p, size_t seed) {
  return qHashMulti(seed, p.topLeft.x(), p.topLeft.y(), p.below, p.tip.x(), p.tip.y(),
                    p.showArrow);
}

// Prefers the side above the anchor, then below, then the roomier one. With an area of 400 x 300,
// a card of 200 x 100 and a point anchor at (50, 150), there are 142 px above, so the card's top
// is 150 - 8 - 100 = 42. Its left edge is clamped from -50 to 0 and the tip lands on (50, 150).
PopupPlacement placePopup(const QRectF& area, const QSizeF& size, const QRectF& anchor) {
  const double W = size.width(), H = size.height();
  const double m = std::min(16.0, W / 2);
  // Clips the anchor to the area, so for a large cell that is partly out of view the arrow aims at
  // the middle of the visible part. Once nothing is visible, the true centre is used and the card
  // leaves the area along with the cell.
  const double vl = std::max(anchor.left(), area.left()), vr = std::min(anchor.right(), area.right());
  const double vt = std::max(anchor.top(), area.top());
  const double vb = std::min(anchor.bottom(), area.bottom());
  const bool onScreen = vr - vl >= 0 && vb - vt >= 0;
  const double ax = onScreen ? (vl + vr) / 2 : anchor.center().x();
  const double spaceAbove = anchor.top() - kGap - area.top();
  const double spaceBelow = area.bottom() - anchor.bottom() - kGap;
  bool below = false;
  if (H <= spaceAbove)
    below = false;
  else if (H <= spaceBelow)
    below = true;
  else
    below = spaceBelow > spaceAbove;
  const double top = below ? anchor.bottom() + kGap : anchor.top() - kGap - H;
  double y = top;
  bool showArrow = true;
  // When the card fits on neither side of a visible anchor, it is pushed into the area over the
  // cell, and the arrow goes as it would no longer meet the anchor. In an area 300 high, an anchor
  // from 100 to 200 leaves 92 px on both sides; a card of 150 starts at -58 and is moved to 0.
  if (onScreen && H > spaceAbove && H > spaceBelow) {
    y = H >= area.height() ? area.top() : std::clamp(top, area.top(), area.bottom() - H);
    showArrow = y == top;
  }
  // A card as wide as the area or wider is pinned to the left, since std::clamp needs its lower
  // bound not to exceed the upper one.
  const double x0 =
      W >= area.width() ? area.left() : std::clamp(ax - W / 2, area.left(), area.right() - W);
  // The arrow stays m inside the card's sides, even when that takes the card out of the area.
  const double x = std::clamp(x0, ax - W + m, std::max(ax - W + m, ax - m));
  // The tip sits kGap outside the card's near edge, which is the anchor's edge as long as the card
  // was not shifted vertically.
  const QPointF tip = below ? QPointF(ax, y - kGap) : QPointF(ax, y + H + kGap);
  return PopupPlacement{QPointF(x, y), below, tip, showArrow};
}

// Converts km/h to mph: 80.4672 / 1.609344 = 50. Without a speed the bearing is not shown either.
QString stormMotion(const OvStormCell& cell) {
  const std::optional<double> speed = known(cell.speedKmh);
  if (!speed) return QStringLiteral("not yet fitted");
  return stationCardinal(known(cell.bearingDeg)) + QLatin1Char(' ') + rounded(*speed / 1.609344) +
         QStringLiteral(" mph");
}

// The alert flag wins over the probability. The threshold is tested before rounding, so 69.6 gets
// no note.
std::optional<QString> stormNote(const OvStormCell& cell) {
  if (cell.alerted)
    return QStringLiteral("Rotation, and a high probability of damaging wind, hail or a tornado.");
  const double severe = known(cell.probSevere).value_or(0);
  if (severe >= 70)
    return QStringLiteral("Severe hazard likely: ") + rounded(severe) +
           QStringLiteral("% for damaging wind, hail or a tornado.");
  return std::nullopt;
}

// ---- rows ----

void _Bar::paint(QPainter& p, const QRectF& box) const {
  const QRectF track(box.left(), box.bottom() - 5, box.width(), 5);
  p.setPen(Qt::NoPen);
  p.setBrush(OvColors::neutral800());
  p.drawRoundedRect(track, 2.5, 2.5);
  // Scales against the row's own maximum: 35 with a maximum of 70 fills half the track. An unknown
  // value leaves the empty track, like a zero; the dash in the text column tells them apart.
  const double fraction = std::clamp(known(value).value_or(0) / max, 0.0, 1.0);
  if (fraction <= 0) return;
  p.setBrush(color);
  p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, 5)), 2.5, 2.5);
}

// The floor of 1.5 px keeps a known zero visible as a sliver.
double _Histogram::barHeight(double value, double max) {
  return std::clamp(value / max * kHeight, 1.5, kHeight);
}

void _Histogram::paint(QPainter& p, const QRectF& box) const {
  const int n = int(bins.size());
  if (n == 0) return;
  // One pixel separates neighbouring columns: 30 bins in 329 px give (329 - 29) / 30 = 10 px each.
  const double column = (box.width() - (n - 1)) / n;
  const double bottom = box.bottom();
  p.setPen(Qt::NoPen);
  for (int i = 0; i < n; ++i) {
    const double x = box.left() + i * (column + 1);
    const std::optional<double> v = known(bins[size_t(i)]);
    // An empty bin becomes a full-height dark block, so missing data cannot be taken for a low
    // value.
    if (!v) {
      p.setBrush(OvColors::neutral900());
      p.drawRect(QRectF(x, bottom - kHeight, column, kHeight));
      continue;
    }
    const double h = barHeight(*v, max);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(x, bottom - h, column, h), 1, 1);
  }
}

// A row does not change after construction, so the accessible name is set once. Passing bins, even
// all empty ones, selects the histogram instead of the bar.
ProbRow::ProbRow(QString label, std::optional<double> value, double max, QColor color,
                 std::optional<std::vector<std::optional<double>>> bins, QWidget* parent)
    : QWidget(parent),
      _label(std::move(label)),
      _value(known(value)),
      _max(max),
      _color(color),
      _bins(std::move(bins)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(_label + QLatin1Char(' ') + valueText());
}

QString ProbRow::valueText() const {
  return _value ? rounded(*_value) + QLatin1Char('%') : QStringLiteral("\u2013");
}

QSize ProbRow::sizeHint() const {
  const int text = QFontMetrics(labelStyle().font()).height();
  return {280, std::max(text, _bins ? int(_Histogram::kHeight) : 5)};
}

void ProbRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const OvTextStyle s = labelStyle();
  p.setFont(s.font());
  p.setPen(s.color);
  const QFontMetricsF fm(s.font());
  // Text is drawn on a baseline measured from the bottom, so label and value line up with the bars
  // whatever the row's height.
  const double baseline = height() - fm.descent();
  p.drawText(QPointF(0, baseline), _label);
  const QString value = valueText();
  p.setPen(OvColors::neutral300());
  p.drawText(QPointF(width() - fm.horizontalAdvance(value), baseline), value);
  // The bar column, bottoms aligned with the texts' line box.
  const QRectF column(kLabelColumn + 4, 0, std::max(0, width() - kLabelColumn - 4 - 6 - kValueColumn),
                      height() - std::max(0.0, fm.descent() - 1));
  if (_bins)
    _Histogram{*_bins, _max, _color}.paint(p, column);
  else
    _Bar{_value, _max, _color}.paint(p, column);
}

// ---- card ----

StormCard::StormCard(OvStormCell cell, OvApi* api, std::function<void()> onClose, int width,
                     OvClock& clock, QWidget* parent)
    : QWidget(parent),
      _cell(std::move(cell)),
      _api(api),
      _onClose(std::move(onClose)),
      _width(width),
      _clock(clock) {
  setObjectName(QStringLiteral("StormCard"));
  // The layout has to exist before _rebuild(), which puts the content into it.
  ovBareLayout<QVBoxLayout>(this, 0);
  _rebuild();
}

StormCard::~StormCard() {
  if (_token) _token->cancel();
}

// An update of the same cell keeps its history and redraws it against the current time. Another id
// drops the history first, so that the rebuild cannot show the old cell's, and fetches anew if the
// card has been shown before; otherwise the first showEvent does it.
void StormCard::setCell(OvStormCell cell) {
  const bool other = cell.stormId != _cell.stormId;
  _cell = std::move(cell);
  if (other) _history.reset();
  _rebuild();
  if (other && _loaded) _load();
}

// Fetches on the first show; hiding and showing again does not repeat the request.
void StormCard::showEvent(QShowEvent*) {
  if (_loaded) return;
  _loaded = true;
  _load();
}

// Cancels the request in flight before starting the next, so at most one is current.
void StormCard::_load() {
  if (_token) _token->cancel();
  _token = OvCancelToken();
  if (!_api) return;
  const OvCancelToken token = *_token;
  const long long id = _cell.stormId;
  const OvShownGuard shown(this);
  auto request = _api->stormHistory(id, token);
  ovSpawn(this, std::move(request),
          [this, token, id, shown](std::optional<std::vector<OvStormHistoryPoint>> answer) {
            // A late answer is dropped if the guard no longer holds, the request was cancelled or
            // the card has moved on to another cell. An empty answer is stored as such.
            if (!shown || token.isCancelled() || _cell.stormId != id) return;
            _history = std::move(answer);
            _rebuild();
          });
}

void StormCard::_rebuild() {
  const OvInstant now = _clock.now();
  // The close handler goes through a QPointer, so a tap after the card is gone does nothing.
  const QPointer<StormCard> self(this);
  auto* content = new MapCard(
      new _StormSwatch(_cell),
      [self] {
        if (self && self->_onClose) self->_onClose();
      },
      std::nullopt, nullptr);
  content->setObjectName(QStringLiteral("StormCard/content"));
  QVBoxLayout* texts = content->texts();
  auto* title = new MapCardText(OvTextStyle{{OvText::kSerif}, 15, 500, 0, 1.3, OvColors::text(), false},
                                _cell.tierName && !_cell.tierName->trimmed().isEmpty()
                                    ? *_cell.tierName
                                    : QStringLiteral("Storm cell"),
                                2);
  texts->addWidget(title);
  texts->addWidget(ovTextLabel(OvText::mono(), QStringLiteral("cell ") + QString::number(_cell.stormId)));

  QVBoxLayout* body = content->body();
  if (const std::optional<QString> note = stormNote(_cell)) {
    const QColor ink = _cell.alerted ? torColor(known(_cell.probTor)) : OvColors::neutral300();
    body->addWidget(ovTextLabel(OvText::note().withColor(ink), *note, true));
    body->addSpacing(6);
  }
  // historyShown() must be false while _history is empty, because the loop below dereferences it.
  const bool histogram = historyShown();
  struct Row {
    const char* label;
    std::optional<double> value;
    double max;
    QColor color;
  };
  const Row rows[] = {
      {"Tornado", _cell.probTor, 70, torColor(known(_cell.probTor))},
      {"Severe", _cell.probSevere, 100, OvColors::neutral400()},
      {"Wind", _cell.probWind, 100, OvColors::neutral400()},
      {"Hail", _cell.probHail, 100, OvColors::neutral400()},
  };
  for (const Row& r : rows) {
    const QString label = QString::fromLatin1(r.label);
    std::optional<std::vector<std::optional<double>>> bins;
    if (histogram) bins = binHistory(*_history, label, now);
    body->addWidget(new ProbRow(label, r.value, r.max, r.color, std::move(bins)));
  }
  if (histogram) body->addWidget(new _TimeAxis);

  std::vector<MapCardFact> facts{{QStringLiteral("Motion"), stormMotion(_cell)}};
  if (_cell.firstSeen) {
    // Whole minutes, cut and not rounded: 119 seconds read "1 min".
    const long long minutes =
        std::chrono::duration_cast<std::chrono::minutes>(now - *_cell.firstSeen).count();
    facts.emplace_back(QStringLiteral("Tracked"), QString::number(minutes) + QStringLiteral(" min"));
  }
  if (const auto peak = known(_cell.peakProbTor))
    facts.emplace_back(QStringLiteral("Peak"), rounded(*peak) + QStringLiteral("% tornado"));
  body->addSpacing(8);
  body->addWidget(new MapCardFacts(facts));

  // The old content is hidden at once but deleted from the event loop, so a rebuild started from
  // one of its own handlers does not destroy it while it is running.
  if (_content) {
    layout()->removeWidget(_content);
    _content->hide();
    _content->deleteLater();
  }
  _content = content;
  layout()->addWidget(content);
  // Shown at once (a layout would show it a turn later), so that it is measured now.
  content->show();
  // Comes last, because the popup measures the new content inside this signal.
  emit rebuilt();
}

QList<ProbRow*> StormCard::rows() const {
  QList<ProbRow*> out;
  if (_content)
    for (QWidget* w : _content->findChildren<QWidget*>())
      if (auto* row = dynamic_cast<ProbRow*>(w)) out << row;
  return out;
}

QStringList StormCard::lines() const {
  QStringList out = _content ? _content->lines() : QStringList{};
  if (_content)
    for (QWidget* w : _content->findChildren<QWidget*>())
      if (auto* facts = dynamic_cast<MapCardFacts*>(w))
        for (const auto& [label, value] : facts->facts()) out << label + QLatin1Char(' ') + value;
  return out;
}

// ---- popup ----

class _ArrowPainter : public QWidget {
 public:
  explicit _ArrowPainter(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  // The widget is the arrow's own small box, moved with it, so that nothing of the popup but
  // the arrow lies over the map.
  void setPlacement(const std::optional<PopupPlacement>& now) {
    _placement = now;
    if (!now || !now->showArrow) {
      hide();
      return;
    }
    setGeometry(box(*now));
    update();
    show();
  }
  // The triangle reaches 7 px to the sides and 9 px up or down from the tip; the rest of the box
  // leaves room for the outline and for either direction.
  static QRect box(const PopupPlacement& p) {
    return QRectF(p.tip.x() - 9, p.tip.y() - 11, 18, 22).toAlignedRect();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!_placement || !_placement->showArrow) return;
    const PopupPlacement& pl = *_placement;
    // The base lies 9 px from the tip while the gap is 8, so the arrow overlaps the card by 1 px
    // and covers its border there. That side is left out of the outline below.
    const double base = pl.below ? pl.tip.y() + 9 : pl.tip.y() - 9;
    const QPointF left(pl.tip.x() - 7, base), right(pl.tip.x() + 7, base);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The placement is in the popup's coordinates, so the painter is shifted back by the arrow's
    // own position.
    p.translate(-QPointF(pos()));
    QPainterPath triangle;
    triangle.moveTo(left);
    triangle.lineTo(pl.tip);
    triangle.lineTo(right);
    triangle.closeSubpath();
    p.fillPath(triangle, ovWithAlpha(OvColors::surface(), 0.97));
    p.setPen(QPen(OvColors::neutral800(), 1));
    p.drawPolyline(QPolygonF{left, pl.tip, right});
  }

 private:
  std::optional<PopupPlacement> _placement;
};

StormPopup::StormPopup(mapkit::MapController* controller, OvStormCell cell, StormCard* card,
                       QMargins margin, QWidget* parent)
    : QWidget(parent), _controller(controller), _cell(std::move(cell)), _card(card), _margin(margin) {
  setObjectName(QStringLiteral("StormPopup"));
  // This attribute also shuts the mouse out of child widgets, which is why _follow() moves the
  // scroller to the popup's parent.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _scroller = new QScrollArea(this);
  _scroller->setObjectName(QStringLiteral("StormPopup/scroller"));
  _scroller->setFrameShape(QFrame::NoFrame);
  _scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroller->setWidgetResizable(true);
  _scroller->setAttribute(Qt::WA_TranslucentBackground);
  _scroller->viewport()->setAutoFillBackground(false);
  _scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  if (card) {
    card->setAutoFillBackground(false);
    _scroller->setWidget(card);
    connect(card, &StormCard::rebuilt, this, [this] {
      _measure();
      relayout();
    });
  }
  ovFollowWithShadow(_scroller, &OvShadow::lg);
  _arrow = new _ArrowPainter(this);
  if (controller)
    connect(controller, &mapkit::MapController::cameraChanged, this, [this] { relayout(); });
  // The arrow must exist by now, as every later relayout() hands it the placement.
  _measure();
  _follow();
}

// The scroller usually belongs to the popup's parent and would outlive the popup. If the parent
// has deleted it already, the QPointer is null and the delete does nothing. The card goes with the
// scroller that owns it.
StormPopup::~StormPopup() { delete _scroller.data(); }

QWidget* StormPopup::scroller() const { return _scroller; }

void StormPopup::setCell(OvStormCell cell) {
  // Set before the card gets the cell: the card emits rebuilt during its setCell, and the relayout
  // this triggers already needs the new anchor.
  _cell = cell;
  if (_card) _card->setCell(std::move(cell));
  relayout();
}

void StormPopup::setMargin(QMargins margin) {
  if (margin == _margin) return;
  _margin = margin;
  _measure();
  relayout();
}

// The bounding box of the projected outline, or a box of zero size at the position if there is no
// outline. The camera's screen points are used as the popup's own coordinates, so the popup has to
// share the map view's top left corner.
QRectF StormPopup::anchor() const {
  if (!_controller) return {};
  const mapkit::Camera& camera = _controller->camera();
  if (_cell.outline.empty()) return QRectF(camera.project(_cell.position), QSizeF(0, 0));
  double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
  for (const LatLng& point : _cell.outline) {
    const QPointF s = camera.project(point);
    l = std::min(l, s.x());
    r = std::max(r, s.x());
    t = std::min(t, s.y());
    b = std::max(b, s.y());
  }
  return QRectF(QPointF(l, t), QPointF(r, b));
}

// Limits the card to the popup less its margins, with 8 px more held back in height: 600 px with
// margins of 16 allow 560. A taller card scrolls. heightForWidth() is negative when the layout has
// no such answer, and the size hint steps in.
void StormPopup::_measure() {
  if (!_card) return;
  const int maxW = std::max(0, width() - _margin.left() - _margin.right());
  const int maxH = std::max(0, height() - _margin.top() - _margin.bottom() - 8);
  const int w = std::min(_card->preferredWidth(), maxW);
  const int h = _card->heightForWidth(w);
  _cardSize = QSize(w, std::min(h < 0 ? _card->sizeHint().height() : h, maxH));
}

void StormPopup::relayout() {
  if (!_scroller) return;
  const QRectF area = QRectF(rect()).marginsRemoved(QMarginsF(_margin));
  const PopupPlacement placed = placePopup(area, QSizeF(_cardSize), anchor());
  // The scroller lives in the parent's coordinates, hence pos(). Its geometry is checked apart
  // from the placement, because moving the popup changes the first and not the second.
  const QRect box(pos() + placed.topLeft.toPoint(), _cardSize);
  if (_scroller->geometry() != box) _scroller->setGeometry(box);
  if (_placement == placed) return;
  _placement = placed;
  ++_placementChanges;
  _arrow->setPlacement(_placement);
}

void StormPopup::_follow() {
  if (!_scroller) return;
  QWidget* home = parentWidget() ? parentWidget() : this;
  // Order matters: setParent() hides a widget, so visibility is set last, and stackUnder() works
  // between siblings, so it follows the move to the parent. Lying under the popup lets the arrow
  // paint over the card's edge.
  if (_scroller->parentWidget() != home) _scroller->setParent(home);
  if (home != this) _scroller->stackUnder(this);
  // isHidden() reflects the popup's own state and not that of its ancestors, so a hidden window
  // does not mark the scroller as hidden itself.
  _scroller->setVisible(!isHidden());
}

// A sibling does not follow the popup by itself, so changes of parent, stacking, visibility and
// position are passed on here. The event then still goes to QWidget.
bool StormPopup::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ParentChange:
    case QEvent::ZOrderChange:
    case QEvent::Show:
    case QEvent::Hide:
      _follow();
      if (e->type() != QEvent::Hide) relayout();
      break;
    case QEvent::Move:
      relayout();
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

// The size limits come from the popup's size, so the card is measured again before it is placed.
void StormPopup::resizeEvent(QResizeEvent*) {
  _measure();
  relayout();
}
