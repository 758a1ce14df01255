#pragma once
// The window's one page stack: pages, dialogs and sheets pushed over the screens as
// in-window layers, each awaited until it closes, and the back request (Escape, the
// mouse Back button, Alt+Left) that closes the drawer, the top route or asks the screen.

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QColor>
#include <QLoggingCategory>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "core/after_frame.h"
#include "widgets/scopes.h"

Q_DECLARE_LOGGING_CATEGORY(lcOvNav)

// Layers that cover what lies under them (a route's page, the barrier of a dialog or sheet, the
// drawer's scrim, a sheet over a screen) and the Tab cycle:
// - a layer is no stop of any Tab cycle: it shows nothing of its own to act on. A click and code
//   can still give it the focus.
// - it takes the focus as it opens, unless the focus is inside it already: opened by a key, on
//   its first control, with the ring; else the layer holds it until one of its controls takes
//   it (Tab moves to its first control), so no key reaches what lies under it.
// - a layer that holds the cycle as a dialog does (routes, the open drawer) sends Tab and
//   Backtab round its own controls only, in the window's focus chain order (the order the
//   controls were made in, or an explicit tab order), never sorted by position.

// Takes `layer` out of every Tab cycle, keeping click and programmatic focus.
void ovMakeFocusLayer(QWidget* layer);

// Gives `layer` (or, after a key, its first control) the focus as it opens, unless the focus is
// inside it already.
void ovFocusLayerOpened(QWidget* layer);
// Set true on a layer, or on a route's content, that gives the focus to a control of its own
// choosing once laid out (a wizard's first control as drawn): until then the layer holds it,
// however it opened.
inline constexpr char kOvPlacesOwnFocus[] = "ovPlacesOwnFocus";

// Whether `w` is a Tab stop now: takes Tab focus, is enabled and shown, and is no focus proxy's
// owner (its proxy is the stop).
bool ovIsTabStop(const QWidget* w);

// The stop after (`next`) or before the focused widget among those inside `scope`, in the
// window's focus chain, wrapping round; from a focus outside `scope` (or on `scope` itself), its
// first or last stop. Null when `scope` holds no stop.
QWidget* ovStopWithin(QWidget* scope, bool next);

// Tab (`next`) or Backtab kept inside `scope`: moves the focus to ovStopWithin with the Tab or
// Backtab reason. Always true, as a focusNextPrevChild that holds the cycle returns: with no stop
// inside, the focus stays where it is.
bool ovCycleFocusWithin(QWidget* scope, bool next);

// The first stop inside `scope` in the window's focus chain, wherever the focus is; null when it
// holds none.
QWidget* ovFirstStopWithin(QWidget* scope);

class OvClock;
class OvNavigator;
class OvScreen;
class OvSnackBarHost;
class QScrollArea;
class QVariantAnimation;

enum class OvRouteKind { page, dialog, sheet };

// How a dialog sits over the window; every field has the usual default.
struct OvDialogOptions {
  std::optional<QColor> barrier;    // none: the palette's scrim
  QMargins margin{24, 24, 24, 24};  // the least room kept around the dialog
  bool dismissible = true;          // a tap on the barrier closes it with none
};

// How a sheet sits at the window's foot.
struct OvSheetOptions {
  std::optional<QColor> background;  // none: the palette's surface
  std::optional<QColor> barrier;     // none: the palette's scrim
  bool fullHeight = false;           // else at most 9/16 of the window high
  bool dismissible = true;           // barrier tap or drag down past half closes it with none
};

// Where an awaited route's result lands; it outlives the route.
class OvRouteEnd : public QObject {
  Q_OBJECT
 public:
  bool finished = false;
  std::any value;
 signals:
  void done();
};

// One layer of the stack covering the whole navigator: an opaque page, or a barrier with a
// dialog in its middle or a sheet at its foot. The top route holds the keyboard.
class OvRoute : public QWidget {
  Q_OBJECT
 public:
  OvRoute(OvRouteKind kind, QWidget* content, OvDialogOptions dialog = {},
          OvSheetOptions sheet = {});
  ~OvRoute() override;

  // The route `view` sits in, or null.
  static OvRoute* of(const QWidget* view);

  OvRouteKind kind() const { return _kind; }
  QWidget* content() const { return _content; }
  // The dialog's or sheet's box inside the route (the whole route for a page).
  QRect panelGeometry() const;
  // False once closed (the widget itself goes on the next turn).
  bool active() const { return !_closed; }
  // Takes the route off the stack, wherever it is, completing its push with `result`.
  void close(std::any result = {});
  // What a back request does while this route is on top; by default it closes with none.
  void setBackHandler(std::function<void()> handler) { _onBack = std::move(handler); }
  void back();
  // Ends the entry transition at once (tests, screenshots).
  void settle();

 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  friend class OvNavigator;
  void place();
  QColor barrier() const;
  void finish();

  OvRouteKind _kind;
  QWidget* _content;
  QScrollArea* _frame = nullptr;  // dialogs and sheets: scrolls what is taller than the room
  OvDialogOptions _dialog;
  OvSheetOptions _sheet;
  std::shared_ptr<OvRouteEnd> _end;
  std::function<void()> _onBack;
  QPointer<QWidget> _focusBefore;
  QVariantAnimation* _enter;
  double _t = 0;  // entry transition, 0 … 1
  std::optional<int> _dragFrom;
  int _drag = 0;  // a sheet's drag down, in pixels
  bool _closed = false;
};

inline constexpr char kOvNavigatorKey[] = "ovNavigator";

class OvNavigator : public QWidget {
  Q_OBJECT
 public:
  // `home` fills the navigator under every route: the screens.
  explicit OvNavigator(QWidget* home, QWidget* parent = nullptr);
  OvNavigator(QWidget* home, OvClock& clock, QWidget* parent = nullptr);
  ~OvNavigator() override;

  static OvNavigator* maybeOf(const QWidget* view) {
    return OvScope<OvNavigator, kOvNavigatorKey>::maybeOf(view);
  }
  static OvNavigator& of(const QWidget* view) {
    return OvScope<OvNavigator, kOvNavigatorKey>::of(view);
  }

  // Shows `route` on top; completes once, with the value it closed with or none (also when
  // the navigator goes first, or the value is not an R).
  template <class R = std::monostate>
  QCoro::Task<std::optional<R>> push(OvRoute* route) {
    std::shared_ptr<OvRouteEnd> end = attach(route);
    if (!end->finished) co_await qCoro(end.get(), &OvRouteEnd::done);
    co_return resultAs<R>(*end);
  }
  // Closes the top route with `result`; nothing without one.
  void pop(std::any result = {});
  // Runs the top route's back handler; false when there is no route.
  bool maybePop();
  bool canPop() const { return top() != nullptr; }
  OvRoute* top() const;
  QList<OvRoute*> routes() const;
  QWidget* home() const { return _home; }
  OvSnackBarHost* snackBars() const { return _snackBars; }

  // The back request: an open drawer closes, else the top route decides, else the current
  // screen (OvScreen::handleBack); false when nobody took it. The window never closes on it.
  bool back();

  template <class R>
  static std::optional<R> resultAs(const OvRouteEnd& end) {
    if constexpr (std::is_same_v<R, std::monostate>) {
      if (end.value.has_value()) return std::monostate{};
      return std::nullopt;
    } else {
      if (const R* r = std::any_cast<R>(&end.value)) return *r;
      if (end.value.has_value()) qCDebug(lcOvNav) << "route result of another type dropped";
      return std::nullopt;
    }
  }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  friend class OvRoute;
  friend class OvSnackBarHost;
  std::shared_ptr<OvRouteEnd> attach(OvRoute* route);
  void restack();
  void removed(OvRoute* route);
  void watchWindow();

  QWidget* _home;
  OvSnackBarHost* _snackBars;
  QList<QPointer<OvRoute>> _routes;
  QPointer<QWidget> _window;
};

// The helpers screens call: `context` finds the navigator; without one they complete with
// none at once (and log it). The navigator takes `content`.
template <class R = std::monostate>
QCoro::Task<std::optional<R>> ovPushRoute(QWidget* context, OvRoute* route) {
  OvNavigator* nav = context ? OvNavigator::maybeOf(context) : nullptr;
  if (!nav) {
    qCDebug(lcOvNav) << "route failed: no navigator above the view";
    delete route;
    co_return std::nullopt;
  }
  co_return co_await nav->push<R>(route);
}
template <class R = std::monostate>
QCoro::Task<std::optional<R>> ovPushPage(QWidget* context, QWidget* content) {
  return ovPushRoute<R>(context, new OvRoute(OvRouteKind::page, content));
}
template <class R = std::monostate>
QCoro::Task<std::optional<R>> ovShowDialog(QWidget* context, QWidget* content,
                                           OvDialogOptions options = {}) {
  return ovPushRoute<R>(context, new OvRoute(OvRouteKind::dialog, content, options));
}
template <class R = std::monostate>
QCoro::Task<std::optional<R>> ovShowSheet(QWidget* context, QWidget* content,
                                          OvSheetOptions options = {}) {
  return ovPushRoute<R>(context, new OvRoute(OvRouteKind::sheet, content, {}, options));
}

// Taken before a co_await, asked after: whether `view` is still shown, i.e. not destroyed,
// its route not closed and its screen not dropped by the root. Covered or hidden to the
// tray still counts as shown.
class OvShownGuard {
 public:
  explicit OvShownGuard(const QWidget* view);
  bool shown() const;
  explicit operator bool() const { return shown(); }

 private:
  QPointer<const QWidget> _view;
  QPointer<OvRoute> _route;
  QPointer<OvScreen> _screen;
  bool _inRoute = false, _inScreen = false;
};
