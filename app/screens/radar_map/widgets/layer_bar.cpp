/*
 * Builds the bar once, then keeps it in step with the console by giving the existing buttons new
 * looks instead of rebuilding them. A console notification requests a refresh, which sets
 * visibility and looks and then, after the layout has settled, measures how many active layers are
 * out of view. That count feeds the "All layers" button, so a changed count causes one more
 * refresh. Scrolling and resizing lead to the same measurement. The spotter button follows its own
 * hub, apart from the console, and refresh only moves its point.
 */
#include "screens/radar_map/widgets/layer_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/spawn.h"
#include "screens/radar_map/layer_catalogue.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/radar_transport.h"
#include "screens/spotter/report_button.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "widgets/bar_button.h"
#include "widgets/keyboard_reach.h"
#include "widgets/scopes.h"
#include "widgets/side_scroll.h"

namespace {

constexpr QRgb kRadarColor = 0xFF2FD36B;
// Beyond the widest faded end (20 px) with room for the ring.
constexpr int kFadeClear = 24;

// The bar's fill with a one-pixel line on top, and the fixed part's line on its left.
class _Lines : public QWidget {
 public:
  _Lines(bool top, std::function<QColor()> fill, QWidget* parent)
      : QWidget(parent), _top(top), _fill(std::move(fill)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The fixed part passes no fill, so the body's ground shows through behind it. A fill is
    // called on each paint, so it gives the colour current at that moment.
    if (_fill) p.fillRect(rect(), _fill());
    const QColor line = OvColors::neutral800();
    if (_top)
      p.fillRect(QRect(0, 0, width(), 1), line);
    else
      p.fillRect(QRect(0, 0, 1, height()), line);
  }

 private:
  bool _top;
  std::function<QColor()> _fill;
};

// One end of the strip: the bar's ground, from opaque at the edge to clear inside.
class _FadeEdge : public QWidget {
 public:
  _FadeEdge(bool left, std::function<QColor()> ground, QWidget* parent)
      : QWidget(parent), _left(left), _ground(std::move(ground)) {
    // The edges lie over the outermost buttons, so presses must pass through to them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Both stops share one colour and differ only in alpha, so the strip fades into the bar
    // without a change of hue.
    QColor clear = _ground();
    clear.setAlpha(0);
    QLinearGradient g(QPointF(0, 0), QPointF(width(), 0));
    g.setColorAt(0, _left ? _ground() : clear);
    g.setColorAt(1, _left ? clear : _ground());
    p.fillRect(rect(), g);
  }

 private:
  bool _left;
  std::function<QColor()> _ground;
};

}  // namespace

QColor LayerBar::_ground() const {
  // The wide bar's 0.95 surface over the screen's ground.
  if (_compact) return OvColors::surface();
  // The body paints this surface translucent. The edges need the resulting colour as a solid one,
  // or buttons would show through at the very ends.
  return ovAlphaBlend(ovWithAlpha(OvColors::surface(), 0.95), OvColors::bg());
}

LayerBar::LayerBar(RadarConsole* console, bool compact, QWidget* parent)
    : QWidget(parent),
      _console(console),
      _compact(compact),
      _refreshOnce(this, [this] { refresh(); }) {
  setObjectName(QStringLiteral("layerBar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _transport = new RadarTransport(console, compact, this);
  // Hidden until refresh() finds that the console wants the loop controls shown.
  _transport->hide();
  column->addWidget(_transport);

  _body = new _Lines(
      true,
      [compact] {
        return compact ? OvColors::surface() : ovWithAlpha(OvColors::surface(), 0.95);
      },
      this);
  auto* bodyRow = new QHBoxLayout(_body);
  // The one-pixel top margin keeps the strip and the fixed part off the line painted there.
  bodyRow->setContentsMargins(0, 1, 0, 0);
  bodyRow->setSpacing(0);
  column->addWidget(_body);

  // The strip: one top-aligned row of buttons, 4 apart, scrolling sideways.
  _strip = new QScrollArea;
  _strip->setObjectName(QStringLiteral("layerStrip"));
  _strip->setFrameShape(QFrame::NoFrame);
  _strip->setWidgetResizable(true);
  _strip->viewport()->setAutoFillBackground(false);
  _strip->setAutoFillBackground(false);
  auto* side = new OvSideScroll(_strip, _body);
  _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _row = new QWidget;
  _row->setAutoFillBackground(false);
  auto* buttons = new QHBoxLayout(_row);
  // The buttons keep room for their badge above the circle.
  buttons->setContentsMargins(16, 12 - BarButton::kOverflow, 12, 12);
  buttons->setSpacing(4);
  buttons->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  _strip->setWidget(_row);
  // The strip fades out over its ends: edges painted in the bar's own ground over it.
  for (QWidget*& edge : _edges) {
    // The loop variable is a reference, so each pointer lands in the array and its address tells
    // the left edge from the right. The edges belong to the viewport, not the row, so they stay
    // put while the buttons scroll beneath them.
    edge = new _FadeEdge(
        &edge == &_edges[0], [this] { return _ground(); }, _strip->viewport());
    edge->raise();
  }
  _strip->viewport()->installEventFilter(this);
  // A button the keyboard reaches shows whole, clear of the faded ends.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The signal covers the whole application, so focus landing outside the row is ignored.
    if (!now || !_row->isAncestorOf(now)) return;
    const int left = now->mapTo(_strip->viewport(), QPoint(0, 0)).x();
    const int right = left + now->width();
    const int room = _strip->viewport()->width();
    // A button starting at 10 scrolls back by 14 and then starts at 24. In a 300-wide viewport,
    // one ending at 290 scrolls on by 14 and ends at 276. The scroll bar clamps the value at
    // either end of its range.
    QScrollBar* bar = _strip->horizontalScrollBar();
    if (left < kFadeClear)
      bar->setValue(bar->value() - (kFadeClear - left));
    else if (right > room - kFadeClear)
      bar->setValue(bar->value() + (right - (room - kFadeClear)));
  });
  connect(_strip->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { _measure(); });
  bodyRow->addWidget(side, 1);

  const std::vector<MapLayer>& layers = mapLayers();
  const auto layerButton = [&](const MapLayer& layer) {
    auto* b = new BarButton(BarButtonLook{}, _row);
    b->setObjectName(QStringLiteral("bar-") + layer.key);
    _buttons[layer.key] = b;
    buttons->addWidget(b, 0, Qt::AlignTop);
  };
  // The first layer stands before radar and playback and the others follow them, so the catalogue
  // must hold at least one layer.
  layerButton(layers.front());
  _radar = new BarButton(BarButtonLook{}, _row);
  _radar->setObjectName(QStringLiteral("bar-radar"));
  buttons->addWidget(_radar, 0, Qt::AlignTop);
  _playback = new BarButton(BarButtonLook{}, _row);
  _playback->setObjectName(QStringLiteral("bar-playback"));
  buttons->addWidget(_playback, 0, Qt::AlignTop);
  for (std::size_t i = 1; i < layers.size(); ++i) layerButton(layers[i]);

  _fixed = new _Lines(false, {}, _body);
  auto* fixedRow = new QHBoxLayout(_fixed);
  // The extra pixel on the left makes room for the dividing line.
  fixedRow->setContentsMargins(12 + 1, 12 - BarButton::kOverflow, 16, 12);
  fixedRow->setSpacing(0);
  fixedRow->setAlignment(Qt::AlignTop);
  // The slot carries the 4-pixel gap to "All layers" as its own margin, so hiding it removes the
  // gap as well.
  _spotterSlot = new QWidget(_fixed);
  auto* slotRow = new QHBoxLayout(_spotterSlot);
  slotRow->setContentsMargins(0, 0, 4, 0);
  slotRow->setSpacing(0);
  _spotterSlot->hide();
  fixedRow->addWidget(_spotterSlot, 0, Qt::AlignTop);
  _all = new BarButton(BarButtonLook{}, _fixed);
  _all->setObjectName(QStringLiteral("bar-all"));
  fixedRow->addWidget(_all, 0, Qt::AlignTop);
  bodyRow->addWidget(_fixed, 0);

  // Requests are gathered, so a burst of notifications need not refresh the bar each time.
  if (console) console->addListener(this, [this] { _refreshOnce.request(); });
  // Must come after the slot and "All layers" are built, because offering the spotter button uses
  // both.
  _followSpotter();
  refresh();
}

SpotterReportButton* LayerBar::spotterButton() const { return _spotter; }

bool LayerBar::event(QEvent* e) {
  // The bar is often built before it joins the app's scopes: look for the hub once shown.
  if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange) _followSpotter();
  return QWidget::event(e);
}

void LayerBar::_followSpotter() {
  OvSpotterSession* hub = OvSpotterScope::maybeOf(this);
  // Listening changes only when the hub does, so repeated show events add no second listener. The
  // old connection is dropped first, and a null hub leaves none.
  if (hub != _hub) {
    disconnect(_hubListener);
    _hub = hub;
    // The hub passes on every change of its outbox too.
    if (hub) _hubListener = hub->addListener(this, [this] { _offerSpotter(); });
  }
  _offerSpotter();
}

void LayerBar::_offerSpotter() {
  const bool offered = SpotterReportButton::offeredIn(this);
  if (offered && !_spotter) {
    _spotter = new SpotterReportButton(_console ? _console->center() : std::nullopt, _compact,
                                       _spotterSlot);
    _spotterSlot->layout()->addWidget(_spotter);
    // Made when the hub first offers it, long after the bar: in the Tab order it stands where
    // it shows, before "All layers".
    ovTabOrderBefore(_all, {_spotter});
  } else if (!offered && _spotter) {
    // It may be the button being pressed now: out of the bar at once, deleted next turn.
    _spotter->hide();
    _spotterSlot->layout()->removeWidget(_spotter);
    _spotter->setParent(nullptr);
    _spotter->deleteLater();
    _spotter = nullptr;
  }
  // The slot shows only while it holds a button, so an empty one takes no room.
  _spotterSlot->setVisible(_spotter != nullptr);
}

BarButton* LayerBar::button(const QString& key) const {
  const auto it = _buttons.find(key);
  return it == _buttons.end() ? nullptr : it->second;
}

void LayerBar::refresh() {
  if (!_console) return;
  RadarConsole& c = *_console;
  const bool shown = c.transportShown();
  // Asks whether the controls would show if the bar did, so the comparison also holds while the
  // bar itself is hidden.
  if (_transport->isVisibleTo(this) != shown) {
    _transport->setVisible(shown);
    if (shown) _transport->refresh();
  }

  // The tap actions hold this guarded pointer, so a tap after the console is gone does nothing.
  const QPointer<RadarConsole> console(_console);
  for (const MapLayer& layer : mapLayers()) {
    BarButton* b = _buttons.at(layer.key);
    const bool offered = layer.shownIn(c);
    b->setVisible(offered);
    // A layer not offered keeps its old look; it gets a current one in the refresh that shows it
    // again.
    if (!offered) continue;
    const bool on = layer.isOn(c);
    const MapLayer* entry = &layer;
    // A layer's caution, when it has one, takes the place of its title here. The entry pointer
    // outlives this loop inside the action, so the catalogue's entries must stay where they are.
    b->setLook(BarButtonLook{layer.glyph, layer.shortLabel, std::nullopt, on,
                             [console, entry] {
                               if (console) entry->toggle(*console);
                             },
                             layer.caution.value_or(layer.title),
                             (on ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + layer.title,
                             layer.color, true, false, 0, std::nullopt, _compact});
  }

  const QString source = radarSourceLabel(c);
  _radar->setLook(BarButtonLook{
      BarGlyph::radar, QStringLiteral("NEXRAD"), source, c.radarOn(),
      [this] { _open(QStringLiteral("radar")); }, QStringLiteral("Radar source and product"),
      QStringLiteral("Radar source and product, currently ") + source,
      QColor::fromRgba(kRadarColor), false, false, 0, std::nullopt, _compact});
  // The hint tests radar first: with radar off it tells of turning radar on, even if a Level II
  // product is selected.
  _playback->setLook(BarButtonLook{
      BarGlyph::play, QStringLiteral("Playback"), std::nullopt, shown,
      [console] {
        if (console) console->togglePlayback();
      },
      !c.radarOn()        ? QStringLiteral("Turns radar on, then opens the loop")
      : c.level2Product() ? QStringLiteral("No loop for Level II")
                          : QStringLiteral("The radar loop"),
      shown ? QStringLiteral("Hide the radar loop") : QStringLiteral("Show the radar loop"),
      std::nullopt, false, false, 0, std::nullopt, _compact});
  // The count comes from the last measurement, so it may lag behind the looks set above until the
  // next one runs.
  _all->setLook(BarButtonLook{
      BarGlyph::stack, QStringLiteral("All layers"), std::nullopt, false,
      [this] { _open(std::nullopt); }, QStringLiteral("All layers and their settings"),
      _hidden > 0 ? QStringLiteral("All layers and their settings. ") + QString::number(_hidden) +
                        QStringLiteral(" on and scrolled out of view")
                  : QStringLiteral("All layers and their settings"),
      std::nullopt, false, false, _hidden, std::nullopt, _compact});
  if (_spotter) _spotter->setPoint(c.center());
  // The height follows the row's current hint, since new looks and visibility can change it.
  _strip->setFixedHeight(_row->sizeHint().height());
  // Measured once the new layout has been laid out.
  ovAfterFrame(this, [this] { _measure(); });
}

// Counts the layers that are on and offered but less than half visible. Nothing is counted while
// the bar is hidden or the viewport has no size, so the previous count stands.
void LayerBar::_measure() {
  ++_counted;
  if (!_console || !isVisible()) return;
  QWidget* viewport = _strip->viewport();
  if (viewport->width() <= 0 || viewport->height() <= 0) return;
  // Applies any pending layout now, so the positions read below are current.
  _row->layout()->activate();
  const double left = 0, right = viewport->width();
  int count = 0;
  for (const MapLayer& layer : mapLayers()) {
    if (!layer.isOn(*_console) || !layer.shownIn(*_console)) continue;
    BarButton* b = button(layer.key);
    // A layer that is on but has no laid-out button can't be seen, so it counts as out of view.
    if (!b || b->isHidden() || b->width() <= 0) {
      ++count;
      continue;
    }
    const double x = b->mapTo(viewport, QPoint(0, 0)).x();
    const double width = b->width();
    const double visible = std::min(right, x + width) - std::max(left, x);
    // With a 60-wide button at x = -35, 25 pixels remain visible, less than 30, so it counts; at x
    // = -30 exactly half remains and it doesn't. A button wholly outside gives zero or less and
    // counts too.
    if (visible < width / 2) ++count;
  }
  // This ends the cycle: refresh() schedules another measurement, which stops here once the count
  // is unchanged.
  if (count == _hidden) return;
  _hidden = count;
  refresh();
}

void LayerBar::_open(std::optional<QString> key) {
  if (!_console) return;
  ovSpawn(this, openLayersDialog(this, _console, std::move(key)));
}

std::array<double, 4> LayerBar::fadeStops() const {
  const double w = _strip->viewport()->width();
  // Without a width the divisions below have no meaning, so the stops collapse onto the two ends.
  if (w <= 0) return {0, 0, 1, 1};
  // At 400 wide the stops are 0.035 and 0.95. At 20 wide, 0.7 and 0 are both clamped to 0.5, so
  // the edges meet and never overlap.
  return {0, std::clamp(14 / w, 0.0, 0.5), std::clamp(1 - 20 / w, 0.5, 1.0), 1};
}

void LayerBar::_fade() {
  QWidget* viewport = _strip->viewport();
  const double w = viewport->width();
  if (w <= 0) return;
  const auto stops = fadeStops();
  const int h = viewport->height();
  // 14 px in at the left, 20 px out at the right; on a narrow strip they meet in the middle.
  _edges[0]->setGeometry(0, 0, int(std::round(stops[1] * w)), h);
  const int right = int(std::round(stops[2] * w));
  // The right edge takes the remainder after rounding, so it ends exactly at the viewport's
  // border: at 400 wide it starts at 380 and is 20 wide.
  _edges[1]->setGeometry(right, 0, int(w) - right, h);
  for (QWidget* edge : _edges) edge->raise();
}

bool LayerBar::eventFilter(QObject* watched, QEvent* e) {
  if (watched == _strip->viewport() && e->type() == QEvent::Resize) {
    // A new viewport width moves the edges at once, but the count waits until the buttons have
    // been laid out again.
    _fade();
    ovAfterFrame(this, [this] { _measure(); });
  }
  return QWidget::eventFilter(watched, e);
}

// The bar paints nothing itself; the body draws the ground and the lines.
void LayerBar::paintEvent(QPaintEvent*) {}

void LayerBar::resizeEvent(QResizeEvent*) { _fade(); }
