/*
 * Arranges the map, its controls and a draggable list sheet in one area above a layer bar, with an
 * alert's detail as a second sheet in front. A few values drive it: stops, stopIndex and, during a
 * drag, dragHeight, which current() turns into one sheet height. refresh() works out the stops
 * from the area's size, brings the widgets in line with the console and ends in place(), which
 * sets the geometries and passes the sheet's height through placeSheet() to applySheet(), at once
 * or by animation. Gestures on the grab row come back as callbacks that change those values and
 * refresh, while a drag step moves just the sheet and the cards on it. The stops must be filled
 * before place() runs, because it reads the first and the last.
 */
#include "screens/radar_map/phone_layout.h"

#include <QAccessible>
#include <QApplication>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "core/spawn.h"
#include "mapkit/map_controller.h"
#include "screens/radar_map/console_map.h"
#include "screens/radar_map/widgets/alert_detail.h"
#include "screens/radar_map/widgets/follow_location_button.h"
#include "screens/radar_map/widgets/layer_bar.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/map_chrome.h"
#include "screens/radar_map/widgets/map_controls.h"
#include "screens/radar_map/widgets/map_picker.h"
#include "screens/radar_map/widgets/storm_popup.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/shadow.h"
#include "theme/text_scale.h"
#include "theme/text_styles.h"
#include "widgets/keyboard_reach.h"
#include "widgets/nav_scaffold.h"
#include "widgets/location_search.h"
#include "widgets/navigator.h"
#include "widgets/theme_toggle.h"

namespace {
constexpr int kSide = 10;
constexpr int kHeaderTop = 8;
constexpr int kShadeHeight = 64;
// Also the top of the credits panel and the picker's top inset, so moving the button moves those
// too.
constexpr int kFollowTop = 60;
constexpr int kFollowSize = 38;
constexpr int kCardMargin = 12;
constexpr int kPickerWidth = 236;
const QString kGrabText = QStringLiteral("Alerts and storm cells");

// A box with its top corners rounded.
QPainterPath topRounded(const QRectF& r, double radius) {
  QPainterPath path;
  path.moveTo(r.left(), r.bottom());
  path.lineTo(r.left(), r.top() + radius);
  // Qt's arc angles run anticlockwise from three o'clock: 180 is the left end of the corner, and
  // the sweep of -90 turns clockwise up to its top.
  path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
  path.lineTo(r.right() - radius, r.top());
  path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
  path.lineTo(r.right(), r.bottom());
  path.closeSubpath();
  return path;
}

// The shade over the top edge that keeps the bar legible; it takes no input.
class TopShade : public QWidget {
 public:
  explicit TopShade(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, ovWithAlpha(OvColors::bg(), 0.92));
    // With a shade 64 px high this stop lies at about 40 px, near the lower edge of the bar, which
    // spans 8 to 44 px; the fade to nothing happens below that.
    g.setColorAt(0.62, ovWithAlpha(OvColors::bg(), 0.55));
    g.setColorAt(1, ovWithAlpha(OvColors::bg(), 0));
    p.fillRect(rect(), g);
  }
};

// The grab row reads as one button with an expanded state.
class GrabRowAccessible : public QAccessibleWidget {
 public:
  explicit GrabRowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button, kGrabText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return kGrabText;
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    // The cast holds because the factory below builds this interface for the _GrabRow key alone.
    s.expanded = static_cast<const _GrabRow*>(widget())->expanded();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // click() emits clicked, so a press from assistive technology takes the same path as the
    // keyboard's.
    if (name == pressAction()) static_cast<_GrabRow*>(widget())->click();
  }
};

// Qt passes a class name as the key, so the string has to match the class name exactly. Null for
// other keys leaves those widgets to Qt's other factories.
QAccessibleInterface* grabRowAccessible(const QString& key, QObject* object) {
  if (key == QLatin1String("_GrabRow") && object && object->isWidgetType())
    return new GrabRowAccessible(static_cast<QWidget*>(object));
  return nullptr;
}
}  // namespace

// Works out the sheet's resting heights, lowest first; the list has at least one entry, which
// callers rely on for front() and back(). Example: H 800, bar 60, h 740 and peek 60 give full =
// 704 - 60 = 644 and middle = round(379.96) = 380, so the stops are 60, 380 and 644. With H 300,
// bar 60 and h 240, full is 204 and middle 120; that is only 60 above the low stop, so just 60 and
// 204 remain.
std::vector<double> sheetStops(double h, double bar, double peek, double H) {
  // A peek taller than the map area leaves no room for a clamp: the one stop h.
  if (peek > h) return {std::max(0.0, h)};
  const double full = std::clamp(0.88 * H - bar, peek, h);
  const double low = std::min(peek, full);
  const double middle = std::round(0.59 * full);  // halves away from zero
  std::vector<double> out{low};
  if (middle - low > 80 && full - middle > 80) out.push_back(middle);
  if (full - low > 80) out.push_back(full);
  return out;
}

// ---- sheet ground and shadow ----

_SheetGround::_SheetGround(QWidget* parent) : QWidget(parent) {}

// Takes the child over by making itself its parent, and drops an earlier one. Null leaves the
// ground empty.
void _SheetGround::setChild(QWidget* child) {
  if (_child && _child != child) _child->deleteLater();
  _child = child;
  if (!child) return;
  child->setParent(this);
  child->setGeometry(rect());
  // Called directly to set the mask, since the ground itself may not change size here and would
  // then get no event. The handler doesn't read its argument, so null will do.
  resizeEvent(nullptr);
  child->show();
}

void _SheetGround::resizeEvent(QResizeEvent*) {
  if (!_child) return;
  _child->setGeometry(rect());
  // The content keeps to the rounded top corners.
  _child->setMask(QRegion(topRounded(QRectF(rect()), kRadius).toFillPolygon().toPolygon()));
}

void _SheetGround::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the 1 px border on whole pixels. The bottom keeps its full extent
  // because no border runs there.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0);
  p.fillPath(topRounded(r, kRadius), OvColors::surface());
  // The 1 px border follows the top edge and its corners.
  QPainterPath top;
  // This path stays open at both ends, so the stroke leaves the sides and the bottom without a
  // line.
  top.moveTo(r.left(), r.top() + kRadius);
  top.arcTo(QRectF(r.left(), r.top(), 2 * kRadius, 2 * kRadius), 180, -90);
  top.lineTo(r.right() - kRadius, r.top());
  top.arcTo(QRectF(r.right() - 2 * kRadius, r.top(), 2 * kRadius, 2 * kRadius), 90, -90);
  p.strokePath(top, QPen(OvColors::neutral800(), 1));
}

_SheetShadow::_SheetShadow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void _SheetShadow::follow(const QRect& sheet) {
  // Only the band above the sheet and its corners shows; the sheet covers the rest.
  if (sheet.height() <= 0) {
    hide();
    return;
  }
  // Starts kReach above the sheet and reaches just past its rounded corners, where the ground
  // leaves gaps that the shadow has to fill.
  setGeometry(sheet.left(), sheet.top() - kReach, sheet.width(),
              kReach + std::min(sheet.height(), int(_SheetGround::kRadius) + 2));
  show();
}

void _SheetShadow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The shape runs 200 px past the widget's height, which keeps the shadow of its bottom edge out
  // of sight.
  ovPaintShadows(p, QRectF(0, kReach, width(), height() + 200), _SheetGround::kRadius,
                 OvShadow::sheet());
}

// ---- grab row ----

_GrabRow::_GrabRow(std::function<void()> onCycle, std::function<void()> onDragStart,
                   std::function<void(double)> onDragUpdate, std::function<void()> onDragEnd,
                   QWidget* parent)
    : OvFocusButton(parent),
      _onCycle(std::move(onCycle)),
      _onDragStart(std::move(onDragStart)),
      _onDragUpdate(std::move(onDragUpdate)),
      _onDragEnd(std::move(onDragEnd)) {
  // The static initialiser runs once per process, so further grab rows don't install the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(grabRowAccessible);
    return true;
  }();
  (void)installed;
  setText(kGrabText);
  setAccessibleName(kGrabText);
  setCursor(Qt::OpenHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // The keyboard's press taps like a click.
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Mouse taps don't come this way: the mouse handlers below replace the button's own without
    // calling them, and the release handler calls _onCycle itself. One tap therefore cycles once.
    if (_onCycle) _onCycle();
  });
}

void _GrabRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  OvTextStyle s{{OvText::kSans}, 14 * ovTextScale(), 400, 0.5, 1.2, OvColors::neutral500()};
  const double line = s.lineHeight();
  // The pill, 10 px, the text: centred as one block.
  const double block = 4 + 10 + line;
  // A row lower than the block starts it at the top edge instead of above it.
  const double top = std::max(0.0, (height() - block) / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(OvColors::neutral700());
  p.drawRoundedRect(QRectF((width() - 28) / 2.0, top, 28, 4), 2, 2);
  p.setFont(s.font());
  p.setPen(s.color);
  // The offset of 14 is the pill's 4 px plus the 10 px gap counted in the block above.
  p.drawText(QRectF(0, top + 14, width(), line), Qt::AlignHCenter | Qt::AlignVCenter, kGrabText);
}

void _GrabRow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  _pressed = true;
  _dragging = false;
  _lastY = e->globalPosition().y();
  e->accept();
}

// Reports each vertical move as the difference from the last one, positive downwards. The first
// move that isn't zero starts the drag, however small; whether it was really a tap is decided in
// PhoneLayout::_dragEnd() from the distance travelled.
void _GrabRow::mouseMoveEvent(QMouseEvent* e) {
  if (!_pressed) return;
  // Screen coordinates: the row itself moves with the sheet it drags.
  const double y = e->globalPosition().y();
  const double dy = y - _lastY;
  if (dy == 0) return;
  _lastY = y;
  if (!_dragging) {
    _dragging = true;
    if (_onDragStart) _onDragStart();
  }
  if (_onDragUpdate) _onDragUpdate(dy);
}

// A drag ends wherever the pointer is let go, but a press without movement counts as a tap only
// inside the row. The flags are cleared before the callbacks run, so the row is already idle if
// they lead back to it.
void _GrabRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !_pressed) return;
  _pressed = false;
  if (_dragging) {
    _dragging = false;
    if (_onDragEnd) _onDragEnd();
  } else if (rect().contains(e->position().toPoint())) {
    if (_onCycle) _onCycle();
  }
}

// ---- list sheet ----

_ListSheet::_ListSheet(RadarConsole* console, Actions a, QWidget* parent)
    : QWidget(parent), _ground(new _SheetGround(this)) {
  setObjectName(QStringLiteral("phone/list-sheet"));
  // Has no parent until setChild() below hands it to the ground, which then owns the whole column.
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _grab = new _GrabRow(a.onCycle, a.onDragStart, a.onDragUpdate, a.onDragEnd, content);
  column->addWidget(_grab);
  _head = new ConsoleListHead(console, a.onPlace, a.onSearchFocus, true, content);
  column->addWidget(_head);
  _sourceRow = new ListSourceRow(console, a.onOpenTypes, true, false, content);
  column->addWidget(_sourceRow);
  _list = new ConsoleList(console, a.onCell, true, false, content);
  column->addWidget(_list, 1);
  _ground->setChild(content);
}

// Gives the ground the height of the highest stop, whatever height the sheet has now; the sheet
// clips what hangs below it. With stops 60, 380 and 644 the ground is 644 high and the grab row
// 60, so the lowest stop shows the grab row alone.
void _ListSheet::setBuild(double fullHeight, bool expanded, double handleHeight) {
  _grab->setExpanded(expanded);
  _grab->setFixedHeight(int(std::round(handleHeight)));
  // Guards against a full height below the handle's, which would squeeze the fixed grab row.
  const int full = std::max(int(std::round(handleHeight)), int(std::round(fullHeight)));
  if (full != _fullHeight || _ground->width() != width()) {
    _fullHeight = full;
    _ground->setGeometry(0, 0, width(), _fullHeight);
  }
}

void _ListSheet::resizeEvent(QResizeEvent* e) {
  // A drag step changes only the height: the content keeps its full-height layout.
  if (e->size().width() != e->oldSize().width()) _ground->setGeometry(0, 0, width(), _fullHeight);
}

void _ListSheet::refresh() {
  _head->refresh();
  _sourceRow->refresh();
  _list->refresh();
}

// ---- top bar ----

_Header::_Header(RadarConsole* console, std::function<void()> onMenu, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  _menu = new OvIconButton(RadarMapScreen::kMenuGlyph, std::move(onMenu), QStringLiteral("Menu"),
                           std::nullopt, 36, 18, this);
  ovMarkMenuButton(_menu);
  row->addWidget(_menu, 0, Qt::AlignVCenter);
  row->addStretch(1);
  // Filled by the map chrome: the count chip ("active") and the account button (36).
  _chipSlot = new QWidget(this);
  auto* chipRow = new QHBoxLayout(_chipSlot);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->addWidget(new ActiveCountChip(console, false, _chipSlot));
  row->addWidget(_chipSlot, 0, Qt::AlignVCenter);
  row->addSpacing(2);
  row->addWidget(new OvThemeToggle(this), 0, Qt::AlignVCenter);
  _accountSlot = new QWidget(this);
  auto* accountRow = new QHBoxLayout(_accountSlot);
  accountRow->setContentsMargins(0, 0, 0, 0);
  accountRow->addWidget(new AccountButton(console, _accountSlot));
  row->addWidget(_accountSlot, 0, Qt::AlignVCenter);
  // The same 36 px as the menu button; place() reads this height back when it positions the bar.
  setFixedHeight(36);
}

// ---- layout ----

PhoneLayout::PhoneLayout(RadarConsole* console, mapkit::MapController* controller,
                         std::function<void()> openMenu, MapFollow* follow, ConsoleMap* map,
                         QWidget* parent)
    : QWidget(parent),
      _console(console),
      _controller(controller),
      _map(map),
      _animation(new QVariantAnimation(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _area = new QWidget(this);
  column->addWidget(_area, 1);

  if (map) {
    map->setParent(_area);
    map->setHover(false);
    map->show();
  }
  _shade = new TopShade(_area);
  _header = new _Header(console, std::move(openMenu), _area);
  // The callbacks below hold this guarded pointer, so they skip the console's part once it has
  // been destroyed.
  const QPointer<RadarConsole> c(console);
  _followButton = new FollowLocationButton(
      follow, kFollowSize,
      [c] {
        if (c) c->openReceiverSettings();
      },
      _area);
  // Made in the order the user reads them, which is their Tab order: the corner above the
  // sheet, the sheet, the layer bar below.
  _corner = new MapCorner(console, controller, std::nullopt, 0, 0, _area);
  _sheetShadow = new _SheetShadow(_area);
  _ListSheet::Actions actions;
  actions.onCycle = [this] { _cycle(); };
  actions.onDragStart = [this] { _dragStart(); };
  actions.onDragUpdate = [this](double dy) { _dragUpdate(dy); };
  actions.onDragEnd = [this] { _dragEnd(); };
  actions.onSearchFocus = [this] { _raiseFull(); };
  actions.onOpenTypes = [this] { _openTypes(); };
  actions.onPlace = [this, c](LatLng point, double zoom) {
    if (_controller) _controller->moveTo(point, zoom);
    if (c) c->clearSelection();
  };
  actions.onCell = [this, c](const OvStormCell& cell) {
    if (_controller) _controller->moveTo(cell.position, 10);
    if (c) c->showCell(cell.stormId);
    // The popup comes into view over the lowered sheet.
    stopIndex = 0;
    refresh();
  };
  _sheet = new _ListSheet(console, std::move(actions), _area);
  _detailShadow = new _SheetShadow(_area);
  _detailShadow->hide();
  _picker = new MapPicker(console, {}, kPickerWidth, _area);
  _layerBar = new LayerBar(console, true, this);
  column->addWidget(_layerBar);
  // Scrolling moves the list's rows in and out of sight without a refresh, so the Tab stops are
  // weighed again here.
  if (QScrollBar* bar = _sheet->consoleList()->scroll()->verticalScrollBar())
    connect(bar, &QScrollBar::valueChanged, this, [this] { _weighStops(); });

  _animation->setDuration(kSheetMs);
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // The curve rises steeply at first and then settles slowly into the stop.
  curve.addCubicBezierSegment(QPointF(0.32, 0.72), QPointF(0.0, 1.0), QPointF(1.0, 1.0));
  _animation->setEasingCurve(curve);
  // Goes straight to applySheet(), because placeSheet() without animation would stop the running
  // glide at its first frame.
  connect(_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { applySheet(v.toDouble()); });

  _area->installEventFilter(this);
  // The widgets were created in Tab order, which isn't their stacking order, so the stacking is
  // set on its own.
  restack();
  refresh();
}

bool PhoneLayout::eventFilter(QObject* watched, QEvent* e) {
  // The stops depend on the area's height, which the column layout sets, so its resize is the one
  // to wait for. The event still goes on to the area.
  if (watched == _area && e->type() == QEvent::Resize) refresh();
  return QWidget::eventFilter(watched, e);
}

// Grows with the text so the grab row keeps room for its label: the second term is 38 at scale 1
// and 58 at scale 2, and kPeek is the floor.
double PhoneLayout::peekHeight() { return std::max(kPeek, 20 * ovTextScale() + 18); }

// The height the sheet should have, not the one a glide is showing, which is _shownHeight. A drag
// takes precedence over the stop; kPeek stands in before the first refresh has filled the stops.
double PhoneLayout::current() const {
  if (dragHeight) return *dragHeight;
  return stops.empty() ? kPeek : stops[size_t(std::clamp<int>(stopIndex, 0, int(stops.size()) - 1))];
}

// Two thirds of the layout, near enough, but never more than the area: a layout 800 high gives
// 528.
double PhoneLayout::detailHeight() const {
  return std::clamp(0.66 * height(), 0.0, double(_area->height()));
}

bool PhoneLayout::detailOpen() const {
  return _console && _console->detailOpen() && _console->selected();
}

// The line the cards and the popup stand on: the top of whichever sheet is in front.
double PhoneLayout::baseLine() const { return detailOpen() ? detailHeight() : current(); }

OvIconButton* PhoneLayout::menuButton() const { return _header->menuButton(); }

AlertDetail* PhoneLayout::alertDetail() const {
  return _detail ? qobject_cast<AlertDetail*>(_detail->child()) : nullptr;
}

void PhoneLayout::refresh() {
  const double H = height();
  const double h = _area->height();
  stops = sheetStops(h, H - h, peekHeight(), H);
  // Fewer stops may remain after a resize: index 2 becomes 1 when three stops shrink to two.
  stopIndex = std::clamp<int>(stopIndex, 0, int(stops.size()) - 1);

  // Every newly opened alert drops the list sheet to its first stop.
  const bool open = detailOpen();
  // Compared with the alert of the last refresh, so refreshing the same alert leaves a sheet the
  // user has raised where it is.
  if (open && _console->selected()->id != detailAlertId) stopIndex = 0;
  detailAlertId = open ? std::optional<long long>(_console->selected()->id) : std::nullopt;

  if (_console) _sheet->refresh();
  // The credits panel stands only while shown: its clock stops with it.
  if (_console && _console->creditsOpen() != bool(_credits))
    setCredits(_console->creditsOpen() ? new CreditsPanel(4096) : nullptr);
  // Identifies the open alert and is empty when none is open. The panel is rebuilt only when this
  // changes.
  const QString key =
      open ? QStringLiteral("cap/") + QString::number(_console->selected()->id) : QString();
  if (key != _detailKey) {
    _detailKey = key;
    // A key that opens an alert from the list, or closes one, hands the focus on with its ring:
    // to the new sheet's first control, or back to the list sheet's grab row.
    QWidget* focused = QApplication::focusWidget();
    // Settled before the old panel is hidden, since hiding a widget that holds the focus moves the
    // focus away.
    const bool byKey = ovLastInputWasKey() && focused &&
                       (_sheet->isAncestorOf(focused) || (_detail && _detail->isAncestorOf(focused)));
    if (_detail) {
      _detail->hide();
      // Deletion waits for the event loop, so a control of the old panel that is still handling an
      // event stays valid.
      _detail->deleteLater();
      _detail = nullptr;
    }
    if (byKey && !open) ovGiveKeyboardFocus(_sheet->grabRow());
    if (open) {
      // A fresh panel for another alert, scrolled to its top with its raw text closed.
      _detail = new _SheetGround(_area);
      _detail->setObjectName(QStringLiteral("phone/cap-sheet"));
      const QPointer<RadarConsole> c(_console);
      auto* detail = new AlertDetail(
          *_console->selected(),
          [c] {
            if (c) c->clearSelection();
          },
          [c] {
            if (c) c->go(OvDestination::locations);
          },
          true);
      detail->setObjectName(key);
      _detail->setChild(detail);
      _detail->show();
      // The front sheet's controls come before the layer bar's.
      ovTabOrderBefore(_layerBar, {_detail});
      restack();
      // Queued so that the focus moves after this refresh has placed the panel. The guarded
      // pointer covers a panel that is gone by then.
      if (byKey)
        QMetaObject::invokeMethod(
            _detail,
            [sheet = QPointer<_SheetGround>(_detail)] {
              if (QWidget* first = sheet ? ovStopWithin(sheet, true) : nullptr)
                ovGiveKeyboardFocus(first);
            },
            Qt::QueuedConnection);
    }
  } else if (AlertDetail* detail = alertDetail()) {
    // The same alert is still open, so its panel stays and just takes the new data.
    detail->setAlert(*_console->selected());
  }
  _picker->refresh();
  refreshStormPopup(_console, _controller, kCardWidthStorm, _popupMargin(),
                    card(_MapRegion::Card::storm),
                    [this](QWidget* popup) { setCard(_MapRegion::Card::storm, popup); });
  refreshMapCards(_console, std::nullopt,
                  {[this](_MapRegion::Card k) { return card(k); },
                   [this](_MapRegion::Card k, QWidget* c) { setCard(k, c); }});
  // setCard() and setCredits() already place when something changed; this call covers the
  // refreshes where neither did.
  place();
}

void PhoneLayout::place() {
  const int W = _area->width();
  const int h = _area->height();
  const double D = detailHeight();
  if (_map && _map->parentWidget() == _area) {
    _map->setGeometry(_area->rect());
    // The insets use the lowest stop and the detail's height, not the current height, so raising
    // or dragging the list sheet leaves them alone.
    _map->setInsets(mapkit::Insets{24, 80, 24, stops.front() + 24},
                    mapkit::Insets{24, 12, 24, D + 12});
  }
  _shade->setGeometry(0, 0, W, kShadeHeight);
  _header->setGeometry(kSide, kHeaderTop, std::max(0, W - 2 * kSide), _header->height());
  _followButton->move(kSide, kFollowTop);
  // Done before the size hint is read below, so the hint can reflect the new width. The cast fails
  // harmlessly for another kind of widget given to setCorner().
  if (auto* corner = dynamic_cast<MapCorner*>(_corner.data())) corner->setKeysWidth(int(0.54 * W));
  if (_corner) {
    const QSize s = _corner->sizeHint();
    // Stands 16 px above the lowest stop and stays there, so a rising sheet slides over it. With
    // an area 740 high, a stop of 60 and a corner 40 high, its top is at 624.
    _corner->setGeometry(11, h - int(std::round(stops.front())) - 16 - s.height(), s.width(),
                         s.height());
  }
  if (_credits) {
    const bool shown = _console && _console->creditsOpen();
    _credits->setVisible(shown);
    if (shown) {
      // Keeps the panel right of the follow button, which ends at 10 + 38 = 48, with 10 px between
      // them. In an area 390 wide the band is 321, and a panel that fills it starts at 390 - 11 -
      // 321 = 58. The 58 has to follow any change to the button's side or size.
      const int band = std::max(0, W - 58 - 11);
      const int w = std::min({_credits->sizeHint().width(), W - 22, band});
      const int ch = _credits->hasHeightForWidth() ? _credits->heightForWidth(w)
                                                   : _credits->sizeHint().height();
      _credits->setGeometry(W - 11 - w, kFollowTop, w, ch);
    }
  }
  placeCards();
  _sheet->setBuild(stops.back(), stopIndex > 0, stops.front());
  // A new stop glides; a drag follows at once, and so does a sheet in an area of another size
  // (its stops moved with the window).
  placeSheet(current(), !dragHeight && _shownHeight >= 0 && _sheetArea == _area->size());
  if (_detail) {
    const QRect box(0, h - int(std::round(D)), W, int(std::round(D)));
    _detail->setGeometry(box);
    _detailShadow->follow(box);
  } else {
    _detailShadow->hide();
  }
  _picker->setGeometry(_area->rect());
  _weighStops();
}

void PhoneLayout::_weighStops() {
  // The list sheet by the stop it heads for, so the next Tab already follows a rising sheet;
  // its search field (the field itself, whose focus raises the sheet) stays a stop while the
  // sheet is down.
  const int shown = int(std::round(current()));
  std::vector<MapCover> covers{{_sheet, QRect(0, _area->height() - shown, _area->width(), shown)}};
  if (_detail) covers.push_back({_detail, _detail->geometry()});
  LocationSearch* search = _sheet->listHead()->search();
  weighMapStops(_area, covers, {search ? static_cast<QWidget*>(search->field()) : nullptr});
}

void PhoneLayout::placeCards() {
  const int W = _area->width();
  const int h = _area->height();
  const double base = baseLine();
  for (auto& [kind, card] : _cards) {
    // The map keeps its entry when a card is destroyed, with the guarded pointer left null.
    if (!card) continue;
    if (kind == _MapRegion::Card::storm) {
      // The storm popup gets the whole area and keeps clear of the bar and sheet by its margin
      // instead of by its geometry.
      card->setGeometry(_area->rect());
      if (auto* popup = qobject_cast<StormPopup*>(card.data())) popup->setMargin(_popupMargin());
      continue;
    }
    const int w = std::max(0, W - 2 * kCardMargin);
    const int ch = std::max(card->hasHeightForWidth() ? card->heightForWidth(w)
                                                      : card->sizeHint().height(),
                            card->minimumHeight());
    // Placed from the bottom up, so a taller card grows upwards. In an area 740 high with the base
    // line at 380, a card 120 high has its top at 740 - 380 - 12 - 120 = 228.
    card->setGeometry(kCardMargin, h - int(std::round(base)) - kCardMargin - ch, w, ch);
  }
  _picker->setInsets(mapkit::Insets{0, double(kFollowTop), 0, base});
}

QMargins PhoneLayout::_popupMargin() const {
  // Clear of the top bar and of the open sheet.
  return QMargins(10, 60, 10, int(std::round(baseLine())) + 12);
}

void PhoneLayout::placeSheet(double height, bool animate) {
  if (animate && std::abs(height - _shownHeight) >= 0.5) {
    // A refresh during a glide to the same height lets it run on; restarting would stretch the
    // movement with each refresh.
    if (_animation->state() == QAbstractAnimation::Running &&
        std::abs(_animation->endValue().toDouble() - height) < 0.5)
      return;
    _animation->stop();
    // Starts from the height on screen, so a change of stop in mid-glide turns round without a
    // jump.
    _animation->setStartValue(_shownHeight);
    _animation->setEndValue(height);
    _animation->start();
    return;
  }
  // Ends any glide first, or its next frame would overwrite the height set here.
  _animation->stop();
  applySheet(height);
}

// The one place that moves the list sheet. It records the height for the next glide's start, and
// the area's size so that place() can tell a window resize from a new stop.
void PhoneLayout::applySheet(double height) {
  const int W = _area->width();
  const int h = _area->height();
  _shownHeight = height;
  _sheetArea = _area->size();
  const int shown = int(std::round(height));
  const QRect box(0, h - shown, W, shown);
  if (_sheet->geometry() != box) _sheet->setGeometry(box);
  _sheetShadow->follow(box);
}

// Jumps to the end of a running glide; without one it does nothing.
void PhoneLayout::finishSheet() {
  if (_animation->state() != QAbstractAnimation::Running) return;
  const double end = _animation->endValue().toDouble();
  _animation->stop();
  placeSheet(end, false);
}

void PhoneLayout::restack() {
  // Bottom to top: map, shade, bar, follow, corner, credits, cards, list sheet, detail, picker.
  std::vector<QWidget*> order;
  const auto add = [&order](QWidget* w) {
    if (w) order.push_back(w);
  };
  add(_map && _map->parentWidget() == _area ? _map.data() : nullptr);
  add(_shade);
  add(_header);
  add(_followButton);
  add(_corner);
  add(_credits);
  for (const auto kind : {_MapRegion::Card::strike, _MapRegion::Card::storm,
                          _MapRegion::Card::report, _MapRegion::Card::lsr,
                          _MapRegion::Card::spotterPosition, _MapRegion::Card::station})
    add(card(kind));
  add(_sheetShadow);
  add(_sheet);
  add(_detailShadow);
  add(_detail);
  add(_picker);
  // Each raise puts its widget on top of the others, so the last in the list ends up in front
  // whatever the stacking was before.
  for (QWidget* w : order) w->raise();
}

void PhoneLayout::setCard(_MapRegion::Card kind, QWidget* card) {
  QPointer<QWidget>& slot = _cards[kind];
  // Also ends the call when an empty slot is given null, which spares a restack and a placement.
  if (slot == card) return;
  if (slot) slot->deleteLater();
  slot = card;
  if (card) {
    card->setParent(_area);
    card->show();
    // A card stands over the sheet: its controls come before the sheet's.
    ovTabOrderBefore(_sheet, {card});
  }
  restack();
  place();
}

QWidget* PhoneLayout::card(_MapRegion::Card kind) const {
  const auto it = _cards.find(kind);
  return it == _cards.end() ? nullptr : it->second.data();
}

void PhoneLayout::setCorner(QWidget* corner) {
  if (_corner && _corner != corner) _corner->deleteLater();
  _corner = corner;
  if (corner) {
    corner->setParent(_area);
    corner->show();
  }
  restack();
  place();
}

void PhoneLayout::setCredits(QWidget* credits) {
  if (_credits && _credits != credits) {
    _credits->hide();
    _credits->deleteLater();
  }
  _credits = credits;
  // Not shown here: place() below makes it visible, and only while the console reports the credits
  // as open.
  if (credits) credits->setParent(_area);
  restack();
  place();
}

// ---- sheet gestures ----

void PhoneLayout::_snap(double height) {
  // Picks the nearest stop, and the lower one on a tie because the comparison is strict. With
  // stops 60, 380 and 644, a height of 500 goes to 380 and one of 220 to 60.
  size_t chosen = 0;
  for (size_t i = 1; i < stops.size(); ++i)
    if (std::abs(stops[i] - height) < std::abs(stops[chosen] - height)) chosen = i;
  stopIndex = int(chosen);
  // Must come before the refresh, so that current() returns the stop again and place() lets the
  // sheet glide there.
  dragHeight.reset();
  refresh();
}

void PhoneLayout::_cycle() {
  // Steps up through the stops and wraps from the last to the first: 0, 1, 2, 0. The lower bound
  // of 1 avoids a division by zero.
  stopIndex = (stopIndex + 1) % std::max<int>(1, int(stops.size()));
  refresh();
}

void PhoneLayout::_raiseFull() {
  const int last = int(stops.size()) - 1;
  if (stopIndex == last) return;
  stopIndex = last;
  refresh();
}

void PhoneLayout::_openTypes() {
  if (!_console) return;
  // The alert polygons come on first (which saves the layer set), then their types' pane.
  if (!_console->bordersOn()) _console->toggleBorders();
  ovSpawn(this, openLayersDialog(this, _console, QStringLiteral("polygons")));
}

void PhoneLayout::_dragStart() {
  // From here until it is reset, current() returns this value and place() moves the sheet without
  // a glide.
  dragHeight = current();
  dragTravel = 0;
}

void PhoneLayout::_dragUpdate(double dy) {
  // Adds up movement in both directions, so 30 px up and 30 px back counts as 60 and not as a
  // tap's near-zero shift.
  dragTravel += std::abs(dy);
  const double from = dragHeight.value_or(current());
  // Downward movement is positive and lowers the sheet, hence the subtraction: from 380, a dy of
  // -20 gives 400. The sheet can't be dragged beyond its outer stops.
  dragHeight = std::clamp(from - dy, stops.front(), stops.back());
  // Only the sheet moves, and the cards that stand on it.
  placeSheet(*dragHeight, false);
  // With the detail open the cards stand on its top edge, which a drag of the list sheet doesn't
  // move.
  if (!detailOpen()) placeCards();
  _weighStops();
}

void PhoneLayout::_dragEnd() {
  if (dragTravel >= kDragSnapTravel) {
    _snap(dragHeight.value_or(current()));
    return;
  }
  // A short gesture counts as a tap.
  dragHeight.reset();
  _cycle();
}
