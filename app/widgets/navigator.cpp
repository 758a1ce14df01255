/*
 * Keeps a stack of full-size layers over a home widget and decides which layer gets the keyboard
 * and back requests. A push goes through attach(), which records the focus, stacks and shows the
 * route, then starts its entry animation; close() takes the route off the stack, hands the focus
 * back and queues the completion that resumes the awaiting code. The navigator and the menu keys
 * both listen as application-wide event filters, so they see key presses before the target widget
 * does. The focus helpers walk the window's focus chain but accept stops inside one scope only,
 * which is what confines Tab to the top route and the arrows to an open menu.
 */
#include "widgets/navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <vector>

#include "core/clock.h"
#include "theme/colors.h"
#include "theme/shadow.h"
#include "widgets/app_filter.h"
#include "widgets/drawer.h"
#include "widgets/focus_ring.h"
#include "widgets/menu_keys.h"
#include "widgets/screen.h"
#include "widgets/page_scroll.h"
#include "widgets/snack_bar.h"

Q_LOGGING_CATEGORY(lcOvNav, "orvanta.nav")

namespace {
constexpr int kEnterMs = 180;
constexpr double kDialogRadius = 14;
constexpr double kSheetRadius = 16;
// On a wider window the sheet is centred: 1000 px across leaves (1000 - 640) / 2 = 180 px on
// either side.
constexpr int kSheetMaxWidth = 640;
constexpr int kSheetHandle = 20;  // the strip above a sheet's content with its grab handle

// The search starts at `view` itself, so a view that is already a T is its own answer; a null view
// gives null.
template <class T>
T* ancestor(const QWidget* view) {
  for (const QWidget* w = view; w; w = w->parentWidget())
    if (auto* t = qobject_cast<T*>(const_cast<QWidget*>(w))) return t;
  return nullptr;
}

bool isBackKey(const QKeyEvent* e) {
  // Arrow keys carry the keypad modifier on macOS, so it is masked out; otherwise Alt+Left would
  // not compare equal to Alt alone there.
  const auto mods = e->modifiers() & ~Qt::KeypadModifier;
  if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) return true;
  if (e->key() == Qt::Key_Back) return true;
  return e->key() == Qt::Key_Left && mods == Qt::AltModifier;
}
}  // namespace

// ---------------------------------------------------------------------------------------------

void ovMakeFocusLayer(QWidget* layer) { layer->setFocusPolicy(Qt::ClickFocus); }

// Call this once the layer is shown: a control counts as a stop only while it is visible, so on a
// hidden layer the search for a first control would find none.
void ovFocusLayerOpened(QWidget* layer) {
  QWidget* focus = QApplication::focusWidget();
  if (focus && (focus == layer || layer->isAncestorOf(focus))) return;
  // Opened by a key: its first control takes the focus with the ring, so the next key acts
  // there. Else the layer holds it until one of its controls takes it.
  const auto* route = qobject_cast<OvRoute*>(layer);
  // The property may sit on the layer or, for a route, on its content, because code that builds
  // the content may have no route to mark yet.
  const bool own = layer->property(kOvPlacesOwnFocus).toBool() ||
                   (route && route->content()->property(kOvPlacesOwnFocus).toBool());
  if (!own && ovLastInputWasKey())
    if (QWidget* first = ovFirstStopWithin(layer)) {
      ovGiveKeyboardFocus(first);
      return;
    }
  layer->setFocus(Qt::OtherFocusReason);
}

bool ovIsTabStop(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible() &&
         !w->isWindow() && !w->focusProxy();
}

// With stops A, B, C in `scope` and the focus on C, going forward leaves the scope, passes the
// window's other widgets, wraps round and returns A.
QWidget* ovStopWithin(QWidget* scope, bool next) {
  QWidget* focus = QApplication::focusWidget();
  const bool inside = focus && scope->isAncestorOf(focus);
  QWidget* from = inside ? focus : scope;
  // The chain runs round the whole window: at most once round.
  QWidget* w = from;
  // The walk normally ends on coming back to `from`; the count bounds it should the chain never
  // lead back there.
  for (int guard = 0; guard < 100000; ++guard) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == from) break;
    if (scope->isAncestorOf(w) && ovIsTabStop(w)) return w;
  }
  // A full round found no other stop. A focused widget that is itself a stop is then the answer,
  // so a lone control keeps the focus.
  return inside && ovIsTabStop(focus) ? focus : nullptr;
}

// Unlike ovStopWithin, the walk starts at `scope` whatever has the focus, so the result does not
// depend on where the user was.
QWidget* ovFirstStopWithin(QWidget* scope) {
  QWidget* w = scope;
  for (int guard = 0; guard < 100000; ++guard) {
    w = w->nextInFocusChain();
    if (!w || w == scope) break;
    if (scope->isAncestorOf(w) && ovIsTabStop(w)) return w;
  }
  return nullptr;
}

bool ovCycleFocusWithin(QWidget* scope, bool next) {
  if (QWidget* to = ovStopWithin(scope, next))
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

namespace {

// The menus open now and their keys, over the application's key presses.
class MenuKeys : public QObject {
 public:
  MenuKeys() : QObject(QCoreApplication::instance()) {}
  void add(QWidget* menu, std::function<void()> dismiss) {
    _menus.push_back({menu, std::move(dismiss)});
  }

 protected:
  // Returning false lets the key go on to the focused widget; true consumes it. With nested menus
  // open, the one added first that contains the focus handles the key.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    QWidget* focus = QApplication::focusWidget();
    // Once, as the key reaches the focus (not again as it goes up to the parents).
    if (!focus || watched != focus) return false;
    // Destroyed menus are dropped here, before the loop below dereferences the entries.
    std::erase_if(_menus, [](const Menu& m) { return !m.menu; });
    for (const Menu& m : _menus)
      if (m.menu->isVisible() && (focus == m.menu || m.menu->isAncestorOf(focus)))
        return key(m, focus, static_cast<QKeyEvent*>(e));
    return false;
  }

 private:
  struct Menu {
    QPointer<QWidget> menu;
    std::function<void()> dismiss;
  };

  // Keys with Shift, Ctrl, Alt or Meta are left alone; the keypad modifier is ignored so that the
  // keypad's Enter counts too.
  static bool key(const Menu& m, QWidget* focus, const QKeyEvent* e) {
    if ((e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (e->key()) {
      case Qt::Key_Down:
      case Qt::Key_Up:
        // The arrows wrap at both ends, as ovStopWithin does, and are consumed even when the menu
        // has no stop to move to.
        if (QWidget* to = ovStopWithin(m.menu, e->key() == Qt::Key_Down)) ovGiveKeyboardFocus(to);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        // The menu itself has the focus, so there is no choice to press and the key goes on.
        if (focus == m.menu) return false;
        // Holding Enter acts once: the repeats are swallowed rather than pressing the choice
        // again.
        if (e->isAutoRepeat()) return true;
        // A choice acts on Space as its click does: Enter is that Space.
        const QPointer<QWidget> choice(focus);
        // The Space press comes back through this same filter, where it matches no case in the
        // switch and passes on to the choice.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(choice, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // Handling the press may destroy the choice, which clears the pointer; the release is then
        // skipped.
        if (choice) QCoreApplication::sendEvent(choice, &release);
        return true;
      }
      case Qt::Key_Escape:
        // Without a dismiss function Escape stays unconsumed, so it can still become a back
        // request.
        if (!m.dismiss) return false;
        // A copy is called, not the stored function: dismissing may open another menu, and adding
        // to the vector can move or free the entry that `m` refers to.
        if (const std::function<void()> fn = m.dismiss) fn();
        return true;
      default:
        return false;
    }
  }

  std::vector<Menu> _menus;
};

}  // namespace

// The entry, with whatever `dismiss` captures, outlives the menu until the next key press that
// reaches a focused widget clears it out.
void ovMenuKeys(QWidget* menu, std::function<void()> dismiss) {
  if (menu) ovAppFilter<MenuKeys>().add(menu, std::move(dismiss));
}

void ovMenuOpened(QWidget* current) {
  if (current && ovLastInputWasKey()) ovGiveKeyboardFocus(current);
}

// ---------------------------------------------------------------------------------------------

OvRoute::OvRoute(OvRouteKind kind, QWidget* content, OvDialogOptions dialog, OvSheetOptions sheet)
    : _kind(kind), _content(content), _dialog(dialog), _sheet(sheet) {
  setObjectName(QStringLiteral("route"));
  ovMakeFocusLayer(this);
  setAttribute(Qt::WA_NoSystemBackground);
  // The rest of the class uses the content without checking it, so a null one is replaced by an
  // empty widget.
  if (!_content) _content = new QWidget;
  if (_kind == OvRouteKind::page) {
    _content->setParent(this);
  } else {
    _frame = new QScrollArea(this);
    _frame->setObjectName(QStringLiteral("routeFrame"));
    _frame->setFrameShape(QFrame::NoFrame);
    _frame->setWidgetResizable(true);
    _frame->viewport()->setAutoFillBackground(false);
    _frame->setWidget(_content);
    // This has to follow setWidget(), which turns the content's background fill on; left on, it
    // would cover the panel painted by paintEvent().
    _content->setAutoFillBackground(false);
    _frame->setFocusPolicy(Qt::NoFocus);
    // Never sideways; up and down only when the content is taller than the room (place()).
    _frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _frame->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // Lets eventFilter() hear when the content's layout changes, so that a dialog or sheet can be
  // sized again.
  _content->installEventFilter(this);
  _enter = new QVariantAnimation(this);
  _enter->setStartValue(0.0);
  _enter->setEndValue(1.0);
  _enter->setDuration(kEnterMs);
  _enter->setEasingCurve(QEasingCurve::OutCubic);
  connect(_enter, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _t = v.toDouble();
    place();
    // place() returns early for a page without asking for a repaint, so the fading background
    // needs this one.
    update();
  });
}

// A route destroyed without close(), for instance along with its navigator, still completes its
// push, with no value.
OvRoute::~OvRoute() {
  _closed = true;
  finish();
}

OvRoute* OvRoute::of(const QWidget* view) { return ancestor<OvRoute>(view); }

// The barrier fades in with the entry: a colour of alpha 0.5 is painted at 0.25 when `_t` is 0.5.
QColor OvRoute::barrier() const {
  const std::optional<QColor>& c = _kind == OvRouteKind::sheet ? _sheet.barrier : _dialog.barrier;
  QColor out = c.value_or(OvColors::scrim());
  out.setAlphaF(out.alphaF() * float(_t));
  return out;
}

QRect OvRoute::panelGeometry() const {
  // A page has no frame, so its content is the panel.
  if (!_frame) return _content->geometry();
  QRect r = _frame->geometry();
  // The grab handle's strip lies above the frame but belongs to the panel, so a press on it starts
  // a drag instead of dismissing the sheet.
  if (_kind == OvRouteKind::sheet) r.setTop(r.top() - kSheetHandle);
  return r;
}

void OvRoute::place() {
  const QRect all = rect();
  if (_kind == OvRouteKind::page) {
    // A page rises into place while it fades in: 24 px low at `_t` = 0, 12 px at 0.5, in place at
    // 1.
    _content->setGeometry(all.translated(0, int((1 - _t) * 24)));
    return;
  }
  // What the content asks for, never more than it can fill (a wrapped label hints wider than
  // the box it sits in), with room for a vertical scroll bar when it must scroll.
  const QSize hint =
      _content->sizeHint().expandedTo(_content->minimumSize()).boundedTo(_content->maximumSize());
  const auto heightAt = [this, &hint](int w) {
    const int h = _content->hasHeightForWidth() ? _content->heightForWidth(w) : -1;
    return std::min(std::max(h >= 0 ? h : hint.height(), _content->minimumHeight()),
                    _content->maximumHeight());
  };
  const int bar = _frame->verticalScrollBar()->sizeHint().width();
  if (_kind == OvRouteKind::dialog) {
    const QRect room = all.marginsRemoved(_dialog.margin);
    const int roomW = std::max(0, room.width()), roomH = std::max(0, room.height());
    int w = std::min(hint.width(), roomW);
    int h = heightAt(w);
    const bool scrolls = h > roomH;
    // In a 400 x 300 window with 24 px margins the room is 352 x 252. Content of 300 x 400
    // scrolls: with a 15 px bar the frame becomes 315 x 252, placed at (42, 24).
    if (scrolls) {
      w = std::min(w + bar, roomW);
      h = roomH;
    }
    _frame->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _frame->setGeometry(std::max(0, (all.width() - w) / 2), std::max(0, (all.height() - h) / 2), w,
                        h);
  } else {
    const int w = std::min(all.width(), kSheetMaxWidth);
    // The cap covers the handle too. In a window 900 px high, 900 * 9 / 16 = 506, less 20 leaves
    // 486 for the content.
    const int most =
        std::max(0, (_sheet.fullHeight ? all.height() : all.height() * 9 / 16) - kSheetHandle);
    const int wanted = heightAt(w);
    const int h = std::min(wanted, most);
    _frame->setVerticalScrollBarPolicy(wanted > most ? Qt::ScrollBarAsNeeded
                                                     : Qt::ScrollBarAlwaysOff);
    // At `_t` = 0 the sheet is pushed down by its height plus the handle, so even the strip starts
    // just below the lower edge. With h = 486 of 900, y goes from 920 to 414.
    const int y = all.height() - h + _drag + int((1 - _t) * (h + kSheetHandle));
    _frame->setGeometry((all.width() - w) / 2, y, w, h);
  }
  update();
}

void OvRoute::resizeEvent(QResizeEvent*) { place(); }

bool OvRoute::eventFilter(QObject* watched, QEvent* e) {
  // Queued, because this filter runs before the content has handled the request itself; placing it
  // later measures the finished layout. The pending call is dropped if the route is destroyed
  // first.
  if (watched == _content && e->type() == QEvent::LayoutRequest && _frame)
    QMetaObject::invokeMethod(this, &OvRoute::place, Qt::QueuedConnection);
  return QWidget::eventFilter(watched, e);
}

void OvRoute::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (_kind == OvRouteKind::page) {
    QColor bg = OvColors::bg();
    bg.setAlphaF(float(_t));
    // The whole route is filled, not just the content's box, since the content sits lower during
    // the entry and would leave a gap at the top.
    p.fillRect(rect(), bg);
    return;
  }
  p.fillRect(rect(), barrier());
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF panel = panelGeometry();
  QPainterPath path;
  if (_kind == OvRouteKind::dialog) {
    ovPaintShadows(p, panel, kDialogRadius, OvShadow::md());
    path.addRoundedRect(panel, kDialogRadius, kDialogRadius);
    p.fillPath(path, OvColors::surface());
  } else {
    // Rounded at the top only: the lower corners run off the window.
    const QRectF box = panel.adjusted(0, 0, 0, kSheetRadius);
    ovPaintShadows(p, box, kSheetRadius, OvShadow::sheet());
    path.addRoundedRect(box, kSheetRadius, kSheetRadius);
    p.fillPath(path, _sheet.background.value_or(OvColors::surface()));
    p.setPen(Qt::NoPen);
    p.setBrush(OvColors::neutral700());
    // The handle is 32 x 4, centred, 8 px below the panel's top, so it ends at 12 px, inside the
    // 20 px strip.
    p.drawRoundedRect(QRectF(panel.center().x() - 16, panel.top() + 8, 32, 4), 2, 2);
  }
}

void OvRoute::mousePressEvent(QMouseEvent* e) {
  // Other buttons (Back) travel on to the window, where the navigator hears them.
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  // Accepting the press keeps it from travelling up to the navigator.
  e->accept();
  if (_kind == OvRouteKind::page) return;
  if (!panelGeometry().contains(e->position().toPoint())) {
    const bool dismissible = _kind == OvRouteKind::sheet ? _sheet.dismissible : _dialog.dismissible;
    if (dismissible) close();
    return;
  }
  if (_kind == OvRouteKind::sheet) {
    // Positions are relative to the route, which stays still while the frame moves, so the
    // distance dragged is not disturbed by the sheet's own movement.
    _dragFrom = int(e->position().y());
    _drag = 0;
  }
}

void OvRoute::mouseMoveEvent(QMouseEvent* e) {
  if (!_dragFrom) return;
  // Dragging above the starting point counts as 0: a sheet can be pulled down but not up.
  _drag = std::max(0, int(e->position().y()) - *_dragFrom);
  place();
}

void OvRoute::mouseReleaseEvent(QMouseEvent* e) {
  if (!_dragFrom) return;
  _drag = std::max(0, int(e->position().y()) - *_dragFrom);
  _dragFrom.reset();
  // Half of the content's height, without the handle: a 486 px frame closes from 244 px down.
  const bool past = _drag > _frame->height() / 2;
  // Cleared before the choice below, so a sheet that stays open springs back to its resting place.
  _drag = 0;
  if (past && _sheet.dismissible) {
    close();
    return;
  }
  place();
}

// Tab and Shift+Tab cycle inside the top route: what lies under it takes no keyboard.
bool OvRoute::focusNextPrevChild(bool next) { return ovCycleFocusWithin(this, next); }

// A handler replaces the default entirely: unless it calls close(), the route stays open.
void OvRoute::back() {
  if (_onBack)
    _onBack();
  else
    close();
}

// The animation is stopped first, or its next step would overwrite the final value.
void OvRoute::settle() {
  _enter->stop();
  _t = 1;
  place();
  update();
}

void OvRoute::close(std::any result) {
  if (_closed) return;
  // Set before anything else runs, so a second close() made from the calls below does nothing and
  // top() already passes over this route.
  _closed = true;
  if (_end && !_end->finished) _end->value = std::move(result);
  // Read before hide(), because hiding a widget moves the focus out of it.
  const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
  hide();
  // The navigator first gives the focus to the route now on top; the widget remembered at the
  // push, if still visible, then takes it over.
  if (auto* nav = qobject_cast<OvNavigator*>(parentWidget())) nav->removed(this);
  if (hadFocus && _focusBefore && _focusBefore->isVisible()) {
    // Closed by a key: the focus goes back with its ring.
    ovHandFocusBack(_focusBefore);
  }
  finish();
  emit closed();
  // Deletion waits for the event loop, since close() may be running inside one of this route's own
  // event handlers.
  deleteLater();
}

// Does nothing for a route that was never pushed or has already completed. The queued call holds a
// share of the end object, which keeps it alive until done() is emitted even when the route is
// gone.
void OvRoute::finish() {
  std::shared_ptr<OvRouteEnd> end = _end;
  if (!end || end->finished) return;
  end->finished = true;
  // The awaiting code resumes on the next turn, never inside a destructor.
  QMetaObject::invokeMethod(
      end.get(), [end] { emit end->done(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------

OvNavigator::OvNavigator(QWidget* home, QWidget* parent)
    : OvNavigator(home, OvClock::system(), parent) {}

OvNavigator::OvNavigator(QWidget* home, OvClock& clock, QWidget* parent)
    : QWidget(parent), _home(home ? home : new QWidget) {
  setObjectName(QStringLiteral("navigator"));
  OvScope<OvNavigator, kOvNavigatorKey>::provide(this, this);
  _home->setParent(this);
  _snackBars = new OvSnackBarHost(this, clock);
  // Listening on the application lets the navigator catch back keys before the focused widget
  // does; eventFilter() narrows this to its own window.
  qApp->installEventFilter(this);
  ovInstallScrollFocusRule();
}

OvNavigator::~OvNavigator() = default;

std::shared_ptr<OvRouteEnd> OvNavigator::attach(OvRoute* route) {
  route->_end = std::make_shared<OvRouteEnd>();
  QWidget* focus = QApplication::focusWidget();
  // Taken before the route is shown and given the focus. A focus outside the navigator is not
  // remembered, so closing does not return there.
  route->_focusBefore = focus && isAncestorOf(focus) ? focus : nullptr;
  route->setParent(this);
  route->setGeometry(rect());
  _routes.append(route);
  restack();
  // Setting a parent hides the widget, so it must be shown again, and before ovFocusLayerOpened(),
  // which looks for visible controls.
  route->show();
  route->place();
  ovFocusLayerOpened(route);
  route->_enter->start();
  return route->_end;
}

void OvNavigator::removed(OvRoute* route) {
  _routes.removeAll(route);
  restack();
  // Changes nothing when the focus is already inside the top route, as when a route beneath it
  // closes.
  if (OvRoute* t = top()) ovFocusLayerOpened(t);
}

void OvNavigator::restack() {
  // Entries of destroyed routes go first, as the loop below uses each pointer unchecked.
  _routes.removeAll(nullptr);
  _home->lower();
  OvRoute* firstBarrier = nullptr;
  for (const QPointer<OvRoute>& r : std::as_const(_routes)) {
    // Raising from oldest to newest makes the widgets' stacking match the list, the last one on
    // top.
    r->raise();
    if (!firstBarrier && r->kind() != OvRouteKind::page) firstBarrier = r;
  }
  // The snack bar floats over pages, under barriers.
  if (QWidget* bar = _snackBars->current()) {
    // Under the lowest barrier: with a page, a dialog and another page stacked, the snack bar lies
    // over the first page but beneath the dialog.
    if (firstBarrier)
      bar->stackUnder(firstBarrier);
    else
      bar->raise();
  }
}

OvRoute* OvNavigator::top() const {
  for (auto it = _routes.crbegin(); it != _routes.crend(); ++it)
    if (*it && (*it)->active()) return *it;
  return nullptr;
}

QList<OvRoute*> OvNavigator::routes() const {
  QList<OvRoute*> out;
  for (const QPointer<OvRoute>& r : _routes)
    if (r && r->active()) out << r;
  return out;
}

void OvNavigator::pop(std::any result) {
  if (OvRoute* t = top()) t->close(std::move(result));
}

bool OvNavigator::maybePop() {
  OvRoute* t = top();
  if (!t) return false;
  t->back();
  return true;
}

bool OvNavigator::back() {
  OvRoute* t = top();
  // The drawer of the top layer: the top route's, else the screens'.
  QWidget* layer = t ? static_cast<QWidget*>(t) : _home;
  for (OvDrawerOverlay* d : layer->findChildren<OvDrawerOverlay*>())
    if (d->isOpen()) {
      d->close();
      return true;
    }
  if (t) {
    t->back();
    return true;
  }
  QList<OvScreen*> screens = _home->findChildren<OvScreen*>();
  // findChildren() leaves out the object it is called on, so a home that is itself a screen is
  // added by hand, and asked first.
  if (auto* s = qobject_cast<OvScreen*>(_home)) screens.prepend(s);
  // Visibility is judged relative to the navigator, so a hidden window does not rule its screens
  // out. The first screen to accept ends the search.
  for (OvScreen* s : screens)
    if (!s->dropped() && s->isVisibleTo(this) && s->handleBack()) return true;
  return false;
}

void OvNavigator::watchWindow() { _window = window(); }

bool OvNavigator::event(QEvent* e) {
  // The top-level window is known only once the navigator has been placed in one and can change
  // with a new parent; until then eventFilter() lets everything pass.
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchWindow();
  return QWidget::event(e);
}

// Escape counts only once no widget took it (it reached the window); Alt+Left, the Back key
// and the mouse Back button count wherever they land, before a focused button turns an
// arrow into focus movement. Popups are windows of their own and keep their keys.
bool OvNavigator::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // The filter hears events for the whole application; those for other windows, or for objects
  // that are not widgets, are left alone.
  if (!w || !_window || w->window() != _window) return false;
  if (type == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(e)->button() != Qt::BackButton) return false;
    back();
    return true;
  }
  auto* key = static_cast<QKeyEvent*>(e);
  // Tab with nothing focused reaches the window: with a route up, it goes round the route's
  // controls, never to the screens under it.
  if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && w == _window) {
    if (OvRoute* t = top()) {
      const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
      ovCycleFocusWithin(t, !back);
      return true;
    }
  }
  if (!isBackKey(key)) return false;
  // An Escape that a widget ignores climbs to its parents and passes here again at each step; it
  // is acted on when it arrives at the window.
  if (key->key() == Qt::Key_Escape && w != _window) return false;
  // The result is ignored: the key is consumed even when nothing took the request.
  back();
  return true;
}

void OvNavigator::resizeEvent(QResizeEvent*) {
  _home->setGeometry(rect());
  // A new size makes each route lay itself out again through its own resizeEvent().
  for (const QPointer<OvRoute>& r : std::as_const(_routes))
    if (r) r->setGeometry(rect());
  _snackBars->place();
}

// ---------------------------------------------------------------------------------------------

OvShownGuard::OvShownGuard(const QWidget* view)
    : _view(view), _route(OvRoute::of(view)), _screen(ancestor<OvScreen>(view)) {
  // A null pointer alone could mean either that there never was a route or that it has been
  // destroyed. These flags record which, so shown() fails only in the second case.
  _inRoute = _route;
  _inScreen = _screen;
}

bool OvShownGuard::shown() const {
  if (!_view) return false;
  if (_inRoute && (!_route || !_route->active())) return false;
  if (_inScreen && (!_screen || _screen->dropped())) return false;
  return true;
}
