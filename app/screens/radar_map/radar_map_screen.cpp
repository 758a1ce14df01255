/*
 * Builds the radar map screen and its wide layout and keeps them in step with the radar console. A
 * console notification asks _refreshOnce for a refresh, which runs on whichever layout is up; that
 * layout reads the console again and updates its widgets. Taps go the other way: callbacks change
 * the console or move the map controller. In _MapRegion a changed child leads to restack(), which
 * sets stacking and Tab order, then place(), which sets geometry and has weighMapStops drop
 * covered controls from the Tab cycle. The screen makes one ConsoleMap and hands it to either
 * layout.
 */
#include "screens/radar_map/radar_map_screen.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "core/spawn.h"
#include "mapkit/map_controller.h"
#include "mapkit/map_view.h"
#include "screens/radar_map/console_map.h"
#include "screens/radar_map/phone_layout.h"
#include "screens/radar_map/widgets/alert_detail.h"
#include "screens/radar_map/layers/report_layers.h"
#include "screens/radar_map/widgets/follow_location_button.h"
#include "screens/radar_map/widgets/layer_bar.h"
#include "screens/radar_map/widgets/layers_dialog.h"
#include "screens/radar_map/widgets/map_cards.h"
#include "screens/radar_map/widgets/map_chrome.h"
#include "screens/radar_map/widgets/map_controls.h"
#include "screens/radar_map/widgets/map_picker.h"
#include "screens/radar_map/widgets/side_list.h"
#include "screens/radar_map/widgets/spotter_position_card.h"
#include "screens/radar_map/widgets/storm_popup.h"
#include "state/map_follow.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/shadow.h"
#include "theme/touch.h"
#include "widgets/drawer.h"
#include "widgets/focus_ring.h"
#include "widgets/keyboard_reach.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/theme_toggle.h"

namespace {
constexpr int kFollowInset = 14;

// Paints a fixed fill with a one-pixel line on one side.
class _Band : public QWidget {
 public:
  // The line colour comes as a function and is called in each paint, so a palette change shows at
  // the next repaint. Only Qt::BottomEdge and Qt::RightEdge draw a line; another edge gives the
  // plain fill.
  _Band(Qt::Edge edge, std::function<QColor()> line, QWidget* parent)
      : QWidget(parent), _edge(edge), _line(std::move(line)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ovWithAlpha(OvColors::surface(), 0.96));
    const QColor c = _line();
    if (_edge == Qt::BottomEdge) p.fillRect(QRect(0, height() - 1, width(), 1), c);
    if (_edge == Qt::RightEdge) p.fillRect(QRect(width() - 1, 0, 1, height()), c);
  }

 private:
  Qt::Edge _edge;
  std::function<QColor()> _line;
};

// The logo of the palette's brightness, scaled to the header's logo width.
class _Logo : public QWidget {
 public:
  explicit _Logo(QWidget* parent) : QWidget(parent) { setFixedSize(DesktopLayout::kLogoWidth, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Chosen in each paint rather than kept, so a switch between dark and light needs only a
    // repaint.
    const QPixmap logo(OvColors::current().isDark() ? ":/assets/images/logo-dark.png"
                                                    : ":/assets/images/logo-light.png");
    if (logo.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = logo.size();
    // Fits the image into the box without distortion, then sets it at the left and centres it
    // vertically. A 400 by 100 image in a box 200 by 40 becomes 160 by 40; at 200 by 20 it would
    // start at y 10.
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    p.drawPixmap(QRectF(QPointF(0, (height() - size.height()) / 2), size), logo, logo.rect());
  }
};

// The detail frame's large shadow, under the frame.
class _ShadowUnder : public QWidget {
 public:
  explicit _ShadowUnder(QWidget* parent) : QWidget(parent) {
    // This widget is laid over the whole region, above the map and cards, so without the attribute
    // it would swallow every click meant for them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The frame's box in this widget's own coordinates. They equal the region's, since place() gives
  // the shadow the region's full rect.
  QRect box;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (box.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ovPaintShadows(p, QRectF(box), 8, OvShadow::lg());
  }
};
}  // namespace

// ---- the Tab cycle over the map ----

namespace {

// Index of the topmost cover that is `w` or holds it, or -1 when `w` stands in none. Covers are
// listed bottom to top, hence the search from the end; callers rely on index + 1 being the first
// cover above `w`, which for -1 is 0, that is, all of them.
int coverOf(const QWidget* w, const std::vector<MapCover>& covers) {
  for (int i = int(covers.size()) - 1; i >= 0; --i)
    if (covers[size_t(i)].widget &&
        (covers[size_t(i)].widget == w || covers[size_t(i)].widget->isAncestorOf(w)))
      return i;
  return -1;
}

// Where `w` will stand in `area`: inside a cover, at its place in the box the cover heads for
// (a rising sheet is still low now).
QRect boxIn(const QWidget* w, const QWidget* area, const std::vector<MapCover>& covers) {
  const int cover = coverOf(w, covers);
  if (cover < 0) return QRect(w->mapTo(area, QPoint(0, 0)), w->size());
  const MapCover& c = covers[size_t(cover)];
  // The offset inside the cover is added to the target box, not to the cover's present position. A
  // button at (10, 20) in a sheet heading for a box at (0, 300) counts as standing at (10, 320),
  // even while the sheet is still at y 600.
  return QRect(w->mapTo(c.widget, QPoint(0, 0)) + c.box.topLeft(), w->size());
}

// A scroll area's viewport is its direct child, so looking at the parent is enough. A widget
// without a parent gives false.
bool isViewport(const QWidget* w) {
  const auto* scroll = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
  return scroll && scroll->viewport() == w;
}

// The part of `w` that shows in `area`: cut by the box its cover heads for and by the views of
// scroll areas; inside a scroll area whose view shows whole, all of `w` counts as shown (Tab
// scrolls it in).
QRect shownPart(const QWidget* w, const QWidget* area, const std::vector<MapCover>& covers) {
  // Starts from the full box and narrows it on the way up to `area`. The caller compares the
  // result with that full box, so a control cut by even one pixel counts as not shown.
  const QRect own = boxIn(w, area, covers);
  QRect shown = own & area->rect();
  for (const QWidget* p = w->parentWidget(); p && p != area; p = p->parentWidget()) {
    if (isViewport(p)) {
      const QRect view = boxIn(p, area, covers);
      // The recursive call asks whether the viewport itself is whole, which also takes in outer
      // scroll areas and covers. If it is, a row scrolled out of sight still counts as shown; if a
      // sheet's edge cuts the view, only the slice really in view counts.
      if (shownPart(p, area, covers) == view) return own;
      shown &= view;
      continue;
    }
    const int cover = coverOf(p, covers);
    // Applies once per cover, at the cover's own widget. In a sheet heading for a height of 300, a
    // row at 320 to 360 keeps nothing and so leaves the Tab cycle.
    if (cover >= 0 && covers[size_t(cover)].widget == p) shown &= covers[size_t(cover)].box;
  }
  return shown;
}

}  // namespace

// Goes through the focusable controls in `area`, takes out of the Tab cycle those that are covered
// or cut off, puts back the others, then moves the focus if its holder was among those taken out.
// `covers` must be ordered bottom to top and carry the boxes the covers are heading for. Controls
// in `kept` are excused from the test for being cut off, but not from the one for being covered.
void weighMapStops(QWidget* area, const std::vector<MapCover>& covers,
                   const std::vector<QWidget*>& kept) {
  if (!area) return;
  // A focused control that a cover comes over, or that its own sheet cuts away.
  QWidget* lost = nullptr;
  int lostUnder = -1;
  for (QWidget* w : area->findChildren<QWidget*>()) {
    // Controls already taken out are looked at too; skipping them would leave them out for good
    // once the cover has gone.
    if (!((w->focusPolicy() & Qt::TabFocus) || ovOutOfTabCycle(w))) continue;
    // Separate windows are not placed in the area, and hidden controls cannot take Tab anyway.
    // isVisibleTo asks about visibility within the area, so this also works before the area itself
    // is on screen.
    if (w->isWindow() || !w->isVisibleTo(area)) continue;
    // The map view and its site stops are weighed by the map itself, by what shows of them.
    bool inMap = false;
    for (const QWidget* p = w; p && p != area && !inMap; p = p->parentWidget())
      inMap = qobject_cast<const ConsoleMap*>(p);
    if (inMap) continue;
    const QRect own = boxIn(w, area, covers);
    const int cover = coverOf(w, covers);
    bool covered = false;
    // Only covers above the control's own count, so a sheet never covers its own buttons. Any
    // overlap is enough: a control half under a sheet leaves the cycle.
    for (size_t i = size_t(cover + 1); i < covers.size(); ++i)
      if (covers[i].widget && covers[i].widget->isVisibleTo(area) && covers[i].box.intersects(own))
        covered = true;
    bool keep = false;
    for (const QWidget* k : kept)
      if (k && (k == w || k->isAncestorOf(w))) keep = true;
    const bool shows = keep || shownPart(w, area, covers) == own;
    ovSetOutOfTabCycle(w, covered || !shows);
    if ((covered || !shows) && w->hasFocus()) {
      // Only one widget can hold the focus, so this is set at most once in the walk. The focus is
      // moved after the loop, when all controls have been weighed and the new holder is known to
      // be in the cycle.
      lost = w;
      // Looks from the top down for the first visible cover that meets the control's box. It stays
      // at -1 when none does, for example when the control lies wholly below the part of its sheet
      // that shows.
      for (size_t i = covers.size(); i-- > 0 && lostUnder < 0;)
        if (covers[i].widget && covers[i].widget->isVisibleTo(area) && covers[i].box.intersects(own))
          lostUnder = int(i);
    }
  }
  if (!lost) return;
  // It hands the focus to the nearest stop that shows: the map while its middle shows, else the
  // first stop of what covers it (a raised sheet's handle).
  QWidget* to = nullptr;
  if (auto* map = area->findChild<ConsoleMap*>(); map && map->view()->isVisible()) {
    const QPoint middle = map->view()->mapTo(area, map->view()->rect().center());
    const bool hidden = std::any_of(covers.begin(), covers.end(), [&](const MapCover& c) {
      return c.widget && c.widget->isVisibleTo(area) && c.box.contains(middle);
    });
    if (!hidden) to = map->view();
  }
  if (!to && lostUnder >= 0) to = ovFirstStopWithin(covers[size_t(lostUnder)].widget);
  // With no candidate the focus stays where it is, and handing it to the control that just lost
  // its place is ruled out.
  if (to && to != lost) ovHandFocusBack(to);
}

// ---- detail frame ----

_DetailFrame::_DetailFrame(const QString& key, QWidget* parent) : QWidget(parent), _key(key) {
  setObjectName(key);
}

// Takes over `content` as a child and schedules the one before for deletion, so pass a new widget
// each time. Null only removes the old one. The mask cuts the content's corners to 7, the frame's
// 8 less its one-pixel border, so that it does not paint over the rounded line.
void _DetailFrame::setContent(QWidget* content) {
  if (_content) _content->deleteLater();
  _content = content;
  if (!content) return;
  content->setParent(this);
  content->setGeometry(rect().adjusted(1, 1, -1, -1));
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
  content->setMask(QRegion(path.toFillPolygon().toPolygon()));
  content->show();
  // Made after the frame took its place in the Tab order: its stops go where the frame is.
  ovTabOrderAfter(this, {content});
}

// A widget's mask does not follow its size, so it is cut again at each resize; with the old one a
// grown panel would stay clipped to its former box.
void _DetailFrame::resizeEvent(QResizeEvent*) {
  if (!_content) return;
  _content->setGeometry(rect().adjusted(1, 1, -1, -1));
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, _content->width(), _content->height()), 7, 7);
  _content->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void _DetailFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(ovWithAlpha(OvColors::surface(), 0.96));
  // The half-pixel inset puts the one-pixel pen on pixel centres, which keeps the straight sides
  // sharp under antialiasing.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- map region ----

_MapRegion::_MapRegion(QWidget* parent) : QWidget(parent), _shadow(new _ShadowUnder(this)) {
  _shadow->hide();
}

// Unlike the setters for cards, popup and picker, this one does not delete the map it held,
// because the same map moves between layouts. Null just drops the pointer; the map stays this
// region's child until someone gives it another parent.
void _MapRegion::setMap(QWidget* map) {
  _map = map;
  if (map) map->setParent(this);
  restack();
}

void _MapRegion::setFollowButton(QWidget* button) {
  _follow = button;
  if (button) button->setParent(this);
  restack();
}

void _MapRegion::setCorner(QWidget* corner) {
  if (_corner && _corner != corner) _corner->deleteLater();
  _corner = corner;
  if (corner) corner->setParent(this);
  restack();
}

// Setting the card already in the slot does nothing. A replaced card goes through deleteLater, so
// it lives until control is back in the event loop, even if its own button led here. Null empties
// the slot.
void _MapRegion::setCard(Card kind, QWidget* card) {
  QPointer<QWidget>& slot = _cards[kind];
  if (slot == card) return;
  if (slot) slot->deleteLater();
  slot = card;
  if (card) card->setParent(this);
  restack();
}

// Uses find because operator[] would add an empty slot, which a const method cannot do. A kind
// never set gives null.
QWidget* _MapRegion::card(Card kind) const {
  const auto it = _cards.find(kind);
  return it == _cards.end() ? nullptr : it->second.data();
}

void _MapRegion::setPopup(QWidget* popup) {
  if (_popup && _popup != popup) _popup->deleteLater();
  _popup = popup;
  if (popup) popup->setParent(this);
  restack();
}

// Makes `key` the alert on show and returns its frame, or null for an empty key. The same key
// gives back the standing frame with its content; a new key gives an empty frame that the caller
// must fill.
_DetailFrame* _MapRegion::showDetail(const QString& key) {
  if (_detail && _detail->key() == key) return _detail;
  if (_detail) {
    // deleteLater acts only later, so the old frame is hidden at once and dropped from _detail
    // before restack(), which would otherwise raise and place it again.
    _detail->hide();
    _detail->deleteLater();
    _detail = nullptr;
  }
  // Another alert gets a fresh panel, at its top.
  if (!key.isEmpty()) _detail = new _DetailFrame(key, this);
  restack();
  return _detail;
}

void _MapRegion::setPicker(QWidget* picker) {
  if (_picker && _picker != picker) _picker->deleteLater();
  _picker = picker;
  if (picker) picker->setParent(this);
  restack();
}

// Raises each present widget in turn, so the last one added ends on top; the order of the add
// calls is the stacking order. It runs after every change of a child because a newly parented
// widget lands on top of its siblings and starts hidden.
void _MapRegion::restack() {
  // Bottom to top: map, corner, follow, cards (station above flash), popup, detail, picker.
  std::vector<QWidget*> order;
  const auto add = [&order](QWidget* w) {
    if (w) order.push_back(w);
  };
  add(_map);
  add(_corner);
  add(_follow);
  add(card(Card::strike));
  add(_popup);
  add(card(Card::storm));
  add(card(Card::report));
  add(card(Card::lsr));
  add(card(Card::spotterPosition));
  add(card(Card::station));
  // The shadow goes directly below the frame, above cards and popup, so that it falls on them.
  if (_detail) add(_shadow);
  add(_detail);
  add(_picker);
  for (QWidget* w : order) {
    w->raise();
    // The picker shows itself only while picks wait.
    if (w != _picker) w->show();
  }
  _shadow->setVisible(bool(_detail));
  // Cards, popups and the detail are made later than the region's own controls: their Tab
  // stops come after those, before the layer bar's.
  if (_tabEnd) {
    QList<QWidget*> late;
    for (QWidget* w : order)
      if (w != _map && w != _corner && w != _follow && w != _shadow) late << w;
    // The map, corner and follow button keep their place in the Tab order, and the shadow takes no
    // focus. The others go before _tabEnd in stacking order.
    ovTabOrderBefore(_tabEnd, late);
  }
  place();
}

// Until this is called restack() leaves the Tab order alone. The layout calls it last, once the
// layer bar exists, and the restack here then sorts what is already in the region.
void _MapRegion::setTabEnd(QWidget* next) {
  _tabEnd = next;
  restack();
}

// Sets all geometry from the region's present size. It can be called at any time, and is needed
// when a child's size hint changes without a resize of the region.
void _MapRegion::place() {
  const QRect r = rect();
  if (_map) _map->setGeometry(r);
  if (_popup) _popup->setGeometry(r);
  if (_picker) _picker->setGeometry(r);
  if (_follow) _follow->move(kFollowInset, kFollowInset);
  if (_corner) {
    // Anchored at the bottom left and sized by its hint, so it grows upwards as its content grows.
    const QSize s = _corner->sizeHint();
    _corner->setGeometry(kCardMargin, r.height() - kCardMargin - s.height(), s.width(), s.height());
  }
  for (auto& [kind, card] : _cards) {
    // The storm slot is not placed here; in the wide layout the storm card arrives inside the
    // popup, through setPopup().
    if (!card || kind == Card::storm) continue;
    // A card with wrapped text reports its height for the fixed width, others use their hint, and
    // neither goes below the minimum height. The cards share one bottom right corner, so the
    // stacking order decides which is seen.
    const int h = std::max(
        card->hasHeightForWidth() ? card->heightForWidth(kCardWidth) : card->sizeHint().height(),
        card->minimumHeight());
    card->setGeometry(r.width() - kCardMargin - kCardWidth, r.height() - kCardMargin - h,
                      kCardWidth, h);
  }
  if (_detail) {
    // Fixed width at the right, full height less both margins. The max keeps the height at 0 when
    // the region is lower than the two margins together, as it can be early in layout.
    const QRect box(r.width() - kDetailMargin - kDetailWidth, kDetailMargin, kDetailWidth,
                    std::max(0, r.height() - 2 * kDetailMargin));
    _detail->setGeometry(box);
    _shadow->setGeometry(r);
    static_cast<_ShadowUnder*>(_shadow)->box = box;
    _shadow->update();
  }
  // What the alert's panel covers leaves the Tab cycle while it stands.
  std::vector<MapCover> covers;
  if (_detail) covers.push_back({_detail, _detail->geometry()});
  // Runs with an empty list too: that is what puts the controls back into the Tab cycle after the
  // panel has closed.
  weighMapStops(this, covers);
}

void _MapRegion::resizeEvent(QResizeEvent*) { place(); }

// ---- wide layout ----

DesktopLayout::DesktopLayout(RadarConsole* console, mapkit::MapController* controller,
                             MapFollow* follow, ConsoleMap* map, QWidget* parent)
    : QWidget(parent), _console(console), _controller(controller) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _header = new _Band(
      Qt::BottomEdge, [] { return OvColors::neutral900(); }, this);
  _header->setFixedHeight(kHeaderHeight);
  auto* headerRow = new QHBoxLayout(_header);
  headerRow->setContentsMargins(14, 0, 14, 0);
  headerRow->setSpacing(0);
  headerRow->addWidget(new _Logo(_header));
  headerRow->addStretch(1);
  _chipSlot = new QWidget(_header);
  auto* chipRow = new QHBoxLayout(_chipSlot);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->addWidget(new ActiveCountChip(console, true, _chipSlot));
  headerRow->addWidget(_chipSlot);
  headerRow->addSpacing(6);
  headerRow->addWidget(new OvThemeToggle(_header));
  column->addWidget(_header);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  column->addLayout(body, 1);

  _list = new _Band(
      Qt::RightEdge, [] { return OvColors::neutral800(); }, this);
  _list->setFixedWidth(kListWidth);
  auto* listColumn = new QVBoxLayout(_list);
  // The one pixel at the right stays free for the band's line, which the list would otherwise
  // paint over.
  listColumn->setContentsMargins(0, 0, 1, 0);
  listColumn->setSpacing(0);
  // The callbacks below hold the console weakly, since they can be called after it has gone.
  const QPointer<RadarConsole> c(console);
  _head = new ConsoleListHead(
      console,
      [this, c](LatLng point, double zoom) {
        if (_controller) _controller->moveTo(point, zoom);
        if (c) c->clearSelection();
      },
      nullptr, false, _list);
  listColumn->addWidget(_head);
  _sourceRow = new ListSourceRow(
      console, [this] { _openTypes(); }, false, ovTouch(this), _list);
  listColumn->addWidget(_sourceRow);
  _consoleList = new ConsoleList(
      console,
      [this, c](const OvStormCell& cell) {
        // The map moves first, then the cell is selected in the console; the popup follows with
        // the refresh that the change brings.
        if (_controller) _controller->moveTo(cell.position, 10);
        if (c) c->showCell(cell.stormId);
      },
      false, !ovTouch(this), _list);
  listColumn->addWidget(_consoleList, 1);
  body->addWidget(_list);

  auto* mapColumn = new QVBoxLayout;
  mapColumn->setContentsMargins(0, 0, 0, 0);
  mapColumn->setSpacing(0);
  _region = new _MapRegion(this);
  mapColumn->addWidget(_region, 1);
  body->addLayout(mapColumn, 1);

  if (map) {
    // The same insets the screen gives the map when making it. They are set again because one map
    // serves both layouts in turn, and so may arrive here from the narrow one.
    map->setInsets(mapkit::Insets{48, 48, 48, 96}, mapkit::Insets{60, 60, 436, 60});
    map->setHover(!ovTouch(this));
  }
  _region->setMap(map);
  // On touch the button is 48 instead of 34, to suit a finger.
  _followButton = new FollowLocationButton(
      follow, ovTouch(this) ? 48 : 34,
      [c] {
        if (c) c->openReceiverSettings();
      },
      _region);
  _region->setFollowButton(_followButton);
  // The credits stand in the corner, in place of the legend keys, while shown.
  _region->setCorner(new MapCorner(console, controller,
                                   ovTouch(this) ? std::optional<double>(48) : std::nullopt, 300,
                                   360));
  _picker = new MapPicker(console, {}, 236);
  _region->setPicker(_picker);
  // Made after the map's own controls: the Tab order follows what the user reads, the map
  // region above the bar under it.
  _layerBar = new QWidget(this);
  auto* barRow = new QVBoxLayout(_layerBar);
  barRow->setContentsMargins(0, 0, 0, 0);
  barRow->addWidget(new LayerBar(console, false, _layerBar));
  mapColumn->addWidget(_layerBar);
  // Has to come after the layer bar is made, since the region needs it as the end mark for its Tab
  // order.
  _region->setTabEnd(_layerBar);
  refresh();
}

// The region forgets the map but remains its Qt parent. The map must get a new parent before this
// layout is destroyed, or it is deleted with it.
void DesktopLayout::releaseMap() { _region->setMap(nullptr); }

// Brings the whole layout in line with the console. It is safe to repeat: panels, popup and cards
// that already show the right thing are kept, so their state survives.
void DesktopLayout::refresh() {
  if (!_console) return;
  _head->refresh();
  _sourceRow->refresh();
  _consoleList->refresh();
  RadarConsole& c = *_console;
  // Alert 42 gives "cap/42"; no open detail gives an empty key, which closes the panel in
  // showDetail().
  const QString key = c.detailOpen() && c.selected()
                          ? QStringLiteral("cap/") + QString::number(c.selected()->id)
                          : QString();
  // The alert's panel closed with a key from inside it: its row in the list takes the focus and
  // the ring.
  _DetailFrame* was = _region->detail();
  // Must be worked out before showDetail(), which hides the old frame and so takes the focus out
  // of it. It asks for three things: the panel is about to go, the last input was a key, and the
  // focus was inside.
  const bool keyClosed = was && was->key() != key && ovLastInputWasKey() &&
                         was->isAncestorOf(QApplication::focusWidget());
  const QString closed = was ? was->key() : QString();
  if (_DetailFrame* frame = _region->showDetail(key)) {
    if (auto* detail = qobject_cast<AlertDetail*>(frame->content())) {
      // The same alert is updated in its standing panel; a rebuilt one would lose its scroll
      // position and focus.
      detail->setAlert(*c.selected());
    } else {
      const QPointer<RadarConsole> console(_console);
      auto* fresh = new AlertDetail(
          *c.selected(),
          [console] {
            if (console) console->clearSelection();
          },
          [console] {
            if (console) console->go(OvDestination::locations);
          },
          false);
      fresh->setObjectName(key);
      frame->setContent(fresh);
    }
  }
  // If the closed alert no longer has a row in the list, no row matches and the focus is left
  // alone.
  if (keyClosed)
    for (AlertRow* row : _consoleList->alertRows())
      if (QStringLiteral("cap/") + QString::number(row->alert().id) == closed) {
        ovGiveKeyboardFocus(row);
        break;
      }
  _picker->refresh();
  refreshStormPopup(_console, _controller, _MapRegion::kCardWidth,
                    QMargins(_MapRegion::kCardMargin, _MapRegion::kCardMargin,
                             _MapRegion::kCardMargin, _MapRegion::kCardMargin),
                    _region->popup(), [this](QWidget* popup) { _region->setPopup(popup); });
  refreshMapCards(_console, _MapRegion::kCardWidth,
                  {[this](_MapRegion::Card k) { return _region->card(k); },
                   [this](_MapRegion::Card k, QWidget* card) { _region->setCard(k, card); }});
  _region->place();  // the corner group grows and shrinks with the drawn layers
}

namespace {
// An unset value gives an empty string, which keeps it apart from a 0. QString::number writes six
// significant digits, so 1013.254 becomes "1013.25" and a smaller change does not alter the
// signature.
QString number(std::optional<double> v) { return v ? QString::number(*v) : QString(); }

QString stationSignature(const OvStation& s) {
  // Joins the station's values into one string that changes when any of them does. The separator
  // keeps fields apart: a temperature of 5 without a dewpoint differs from a dewpoint of 5 without
  // a temperature. A value newly shown on the card must be added here too, or the card will not be
  // rebuilt when it changes.
  return QStringList{s.stationId,
                     s.network.value_or(QString()),
                     s.name.value_or(QString()),
                     s.ageSeconds ? QString::number(*s.ageSeconds) : QString(),
                     number(s.temperature),
                     number(s.dewpoint),
                     number(s.relativeHumidity),
                     number(s.windDirection),
                     number(s.windSpeed),
                     number(s.windGust),
                     number(s.pressureSeaLevel),
                     number(s.precip1h),
                     number(s.waterTemperature),
                     number(s.waveHeight),
                     s.raw.value_or(QString())}
      .join(QChar(0x1f));
}
}  // namespace

// Compares, for each kind of card, what the console holds with what the slot shows, and builds a
// new card only on a difference. It reaches the cards only through `cardSlots`, so it does not
// depend on how a layout places them.
void refreshMapCards(RadarConsole* console, std::optional<int> width, const MapCardSlots& cardSlots) {
  using Card = _MapRegion::Card;
  if (!console) return;
  RadarConsole& c = *console;
  const QPointer<RadarConsole> guard(console);
  OvClock& clock = c.clock();
  // Read once, so that the ages in all signatures of this pass are measured from the same moment.
  const OvInstant now = clock.now();
  // `signature`: what the card shows; none clears the slot.
  const auto fill = [&](Card kind, const std::optional<QString>& signature, auto make) {
    QWidget* shown = cardSlots.shown(kind);
    if (!signature) {
      if (shown) cardSlots.set(kind, nullptr);
      return;
    }
    // An unchanged signature keeps the card as it is. The signature is stored on the card itself
    // as a property, so it disappears together with the card.
    if (shown && shown->property("ov-shows").toString() == *signature) return;
    QWidget* card = make();
    card->setProperty("ov-shows", *signature);
    cardSlots.set(kind, card);
  };
  // Wraps a clearing action as a close callback that does nothing once the console has gone.
  // Closing only changes the console; the slot is emptied by the refresh after it.
  const auto close = [guard](auto clear) {
    return [guard, clear] {
      if (guard) clear(*guard);
    };
  };

  const std::optional<OvFlash> flash = c.strike();
  // The age is part of the signature, so the card is replaced when the age text moves on, even
  // though the flash is the same.
  fill(Card::strike, flash ? std::optional(flash->key + strikeAge(*flash, now)) : std::nullopt,
       [&] {
         return new StrikeCard(*flash, close([](RadarConsole& r) { r.showStrike(std::nullopt); }),
                               width, clock);
       });

  const std::optional<OvStation> station = c.station();
  const QString unit = c.stationUnit(), unitLabel = c.stationUnitLabel();
  const std::optional<QString> speedUnit = c.stationSpeedUnit();
  // The units are included because the station's raw values stay equal when the user picks another
  // unit, while the card's text does not.
  fill(Card::station,
       station ? std::optional(stationSignature(*station) + unit + unitLabel +
                               speedUnit.value_or(QString()))
               : std::nullopt,
       [&] {
         return new StationCard(*station, unitLabel, unit,
                                close([](RadarConsole& r) { r.showStation(std::nullopt); }),
                                width, speedUnit);
       });

  // Looked up by id at each refresh. A report that has dropped out of the data gives null, so its
  // card closes although the id is still selected.
  const OvLsrReport* lsr = c.lsrId() ? c.lsr()->byId(c.lsrId()) : nullptr;
  fill(Card::lsr,
       lsr ? std::optional(QString::number(lsr->id) + lsr->headline() + lsr->place() +
                           lsr->localWhen(now, false) + lsr->remarks.value_or(QString()))
           : std::nullopt,
       [&] {
         return new LsrCard(*lsr, close([](RadarConsole& r) { r.showLsr(std::nullopt); }), width,
                            clock);
       });

  const OvSpotterReport* report =
      c.reportRef() ? c.spotterReports()->byRef(c.reportRef()) : nullptr;
  fill(Card::report,
       report ? std::optional(report->ref + spotterCardHeadline(*report) + report->age(now) +
                              report->remarks.value_or(QString()) + report->confidence())
              : std::nullopt,
       [&] {
         return new SpotterReportCard(
             *report, close([](RadarConsole& r) { r.showReport(std::nullopt); }), width, clock);
       });

  const std::optional<OvSpotterPosition> position = c.spotterPosition();
  // A spotter who moves, changes the photo or gets a new "seen" text gets a new card.
  fill(Card::spotterPosition,
       position ? std::optional(position->handle + position->callsign.value_or(QString()) +
                                position->photoUrl.value_or(QString()) +
                                QString::number(position->position.latitude) +
                                QString::number(position->position.longitude) +
                                position->seenText(now))
                : std::nullopt,
       [&] {
         return new SpotterPositionCard(
             *position, close([](RadarConsole& r) { r.showSpotterPosition(std::nullopt); }),
             width, ConsoleMap::photosOf(console), clock);
       });
}

// Keeps one popup for the selected storm cell: cleared when the cell is gone, updated in place
// while it stands, made anew otherwise. `set` receives the new popup, or null to remove the shown
// one.
void refreshStormPopup(RadarConsole* console, mapkit::MapController* controller, int width,
                       QMargins margin, QWidget* shown, const std::function<void(QWidget*)>& set) {
  const OvStormCell* cell = console ? console->storms()->byId(console->stormId()) : nullptr;
  auto* popup = qobject_cast<StormPopup*>(shown);
  if (!cell) {
    if (shown) set(nullptr);
    return;
  }
  if (popup) {
    popup->setMargin(margin);
    // The card is touched only when the cell's data differ, so refreshes for other reasons leave
    // it alone.
    if (popup->card() && popup->card()->cell() != *cell) popup->setCell(*cell);
    return;
  }
  const QPointer<RadarConsole> guard(console);
  auto* card = new StormCard(
      *cell, console->api(),
      [guard] {
        if (guard) guard->showCell(std::nullopt);
      },
      width, console->clock());
  set(new StormPopup(controller, *cell, card, margin));
}

// The light path for a hover change: only the list rows are brought up to date, without cards,
// popup or placing.
void DesktopLayout::refreshHover() { _consoleList->refreshHover(); }

void DesktopLayout::_openTypes() {
  if (!_console) return;
  // The alert polygons come on first (which saves the layer set), then their types' pane.
  if (!_console->bordersOn()) _console->toggleBorders();
  ovSpawn(this, openLayersDialog(this, _console, QStringLiteral("polygons")));
}

// ---- screen ----

RadarMapScreen::RadarMapScreen(RadarConsole* console, MapFollow* follow, int warningCount,
                               QWidget* parent, OvAppLifecycle* lifecycle)
    : OvScreen(parent),
      radar(console),
      follow(follow),
      controller(new mapkit::MapController(this)),
      map(new ConsoleMap(console, controller, follow, LatLng{39.5, -98.35}, 4.2,
                         mapkit::Insets{48, 48, 48, 96}, mapkit::Insets{60, 60, 436, 60},
                         !ovTouch(), this)),
      _follow(follow),
      _warningCount(warningCount),
      _refreshOnce(this, [this] { _refresh(); }) {
  const QPointer<RadarConsole> c(console);
  map->setLifecycle(lifecycle);
  // The rail shows no count here; the drawer does.
  _nav = new OvNavScaffold(
      console, std::nullopt,
      [this, console, follow](bool wide) -> QWidget* {
        // Both branches pass the same map, so its view and loaded state carry over when the window
        // crosses the width limit.
        if (wide) return new DesktopLayout(console, controller, follow, map);
        // The menu callback reads _nav when tapped, not when the layout is built: _nav gets its
        // value only after the scaffold's constructor has returned.
        return new PhoneLayout(console, controller, [this] { _nav->openDrawer(); }, follow, map);
      },
      false, this);
  if (OvDrawer* drawer = _nav->drawer()->drawer()) drawer->setWarningCount(warningCount);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_nav);
  if (console)
    console->addListener(this, [this] {
      if (!radar) return;
      // A hover alone repaints the rows; anything else refreshes once this turn.
      if (radar->hovered() != _hoverShown && !_refreshOnce.pending()) {
        // Done at once so the highlight keeps up with the pointer. With a refresh already pending
        // this step is skipped, as that refresh covers the rows as well.
        _hoverShown = radar->hovered();
        if (DesktopLayout* d = desktop()) d->refreshHover();
      }
      _refreshOnce.request();
    });
  _hoverShown = console ? console->hovered() : std::nullopt;
}

RadarMapScreen::~RadarMapScreen() {
  leaving();
  // The map view goes before the controller it draws from.
  const QPointer<ConsoleMap> view(map);
  // The layout may be the map's parent, in which case the map dies with _nav; the QPointer is then
  // null and the next delete does nothing. If the map has another parent, it is deleted there
  // explicitly.
  delete _nav;
  delete view.data();
  delete controller;
}

void RadarMapScreen::leaving() {
  // Lets the screen be left first and destroyed later: the destructor calls this again, and the
  // second call must not disengage a follow that has been started elsewhere since.
  if (_left) return;
  _left = true;
  // Follow-my-location ends whenever the map is left.
  if (_follow) _follow->disengage();
}

void RadarMapScreen::setWarningCount(int count) {
  _warningCount = count;
  if (OvDrawer* drawer = _nav->drawer()->drawer()) drawer->setWarningCount(count);
}

bool RadarMapScreen::wide() const { return _nav->wide(); }

// Null while the narrow layout is up, as narrow() is while this one is; callers must check.
DesktopLayout* RadarMapScreen::desktop() const {
  return qobject_cast<DesktopLayout*>(_nav->content());
}

PhoneLayout* RadarMapScreen::narrow() const {
  return qobject_cast<PhoneLayout*>(_nav->content());
}

// At most one of the two calls runs, since the scaffold's content is one layout or the other.
// Noting the hover afterwards stops the listener from repainting the rows for a hover already
// shown.
void RadarMapScreen::_refresh() {
  if (DesktopLayout* d = desktop()) d->refresh();
  if (PhoneLayout* p = narrow()) p->refresh();
  _hoverShown = radar ? radar->hovered() : std::nullopt;
}

void RadarMapScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OvColors::bg());
}

// _layerBar is only the plain widget around the bar, so the bar itself is looked up among its
// children.
LayerBar* DesktopLayout::layerBar() const { return _layerBar->findChild<LayerBar*>(); }
