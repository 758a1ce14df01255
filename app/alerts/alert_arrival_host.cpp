/*
 * Shows the head of the arrival queue as a card over the whole window, one alert at a time. The
 * host wraps the page and listens to the queue; its _sync() compares the head's serial with the
 * card on screen and takes down, puts up or swaps the card as needed. The card sits in a route
 * that covers the window, paints the scrim, holds the keyboard and reports its end once through
 * ended(). A card closed by the user is dismissed from the queue, while one the host replaces is
 * not.
 */
#include "alerts/alert_arrival_host.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include "data/settings.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/shadow.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"

namespace {

constexpr char32_t kWarningIcon = 58596;
constexpr char32_t kOtherIcon = 58592;
constexpr int kPadding = 20;
constexpr double kRadius = 14;

void styleLabel(QLabel* label, const OvTextStyle& style) {
  label->setFont(style.font());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, style.color);
  label->setPalette(p);
}

// `text` cut to `maxLines` lines of `width`, the last one ending in an ellipsis when cut.
QString elideLines(const QString& text, const QFont& font, int width, int maxLines) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  int lastStart = 0;
  int lines = 0;
  bool more = false;
  // Each line needs its width before the next createLine(), which starts where this one ended.
  // With maxLines 3, lastStart is taken at the third line, and a fourth valid line proves that the
  // text is cut and stops the loop.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (lines == maxLines - 1) lastStart = line.textStart();
    if (++lines > maxLines) {
      more = true;
      break;
    }
  }
  layout.endLayout();
  if (!more) return text;
  // simplified() turns line breaks in the remainder into spaces, so it can be elided as the one
  // last line. The text before it is kept unchanged.
  return text.left(lastStart) +
         QFontMetrics(font).elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
}

QString colorCss(const QColor& c) { return c.name(QColor::HexArgb); }

}  // namespace

// Joins only the parts that are known: place "Home" with an end time gives "Home · until " plus
// the local time. With neither, the result is empty and rebuild() hides the label.
QString arrivalLine(const AlertArrival& arrival) {
  QStringList parts;
  if (arrival.placeLabel && !arrival.placeLabel->isEmpty()) parts << *arrival.placeLabel;
  if (const auto end = arrival.alert.end())
    parts << QStringLiteral("until ") + ovClock(ovToDateTime(*end).toLocalTime());
  return parts.join(QStringLiteral(" \u00b7 "));
}

// ---------------------------------------------------------------------------------------------

AlertArrivalDialog::AlertArrivalDialog(AlertArrival arrival, AlertArrivals* arrivals,
                                       std::function<void()> onView,
                                       std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), _arrival(std::move(arrival)), _arrivals(arrivals) {
  setObjectName(QStringLiteral("arrivalDialog"));
  setFixedWidth(kWidth);
  _color = OvSignificance::of(_arrival.alert.severity.value_or(QString()),
                              _arrival.alert.significance.value_or(QString()));

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(kPadding, kPadding, kPadding, 12);
  col->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  _icon = new QLabel(
      Ph::glyph(_arrival.alert.kind() == AlertKind::warning ? kWarningIcon : kOtherIcon), this);
  _event = new QLabel(_arrival.alert.event, this);
  _event->setObjectName(QStringLiteral("event"));
  _event->setWordWrap(true);
  header->addWidget(_icon, 0, Qt::AlignTop);
  header->addWidget(_event, 1);
  col->addLayout(header);

  _line = new QLabel(arrivalLine(_arrival), this);
  _line->setObjectName(QStringLiteral("line"));
  _headline = new QLabel(this);
  _headline->setObjectName(QStringLiteral("headline"));
  _headline->setWordWrap(true);
  _ended = new QLabel(QStringLiteral("No longer in effect."), this);
  _ended->setObjectName(QStringLiteral("ended"));
  _waiting = new QLabel(this);
  _waiting->setObjectName(QStringLiteral("waiting"));
  _event->setTextFormat(Qt::PlainText);
  for (QLabel* l : {_line, _headline, _ended, _waiting}) {
    l->setTextFormat(Qt::PlainText);
    col->addWidget(l);
  }

  auto* divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);
  col->addSpacing(4);
  col->addWidget(divider);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  _dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
  _dismiss->setObjectName(QStringLiteral("dismiss"));
  _view = new QPushButton(QStringLiteral("View alert"), this);
  _view->setObjectName(QStringLiteral("view"));
  for (QPushButton* b : {_dismiss, _view}) {
    b->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(b);
  }
  _view->setDefault(true);
  connect(_dismiss, &QPushButton::clicked, this, [onDismiss] {
    if (onDismiss) onDismiss();
  });
  connect(_view, &QPushButton::clicked, this, [onView] {
    if (onView) onView();
  });
  col->addLayout(buttons);

  // A queue change can alter the waiting count and whether this alert has ended. restyle() runs
  // before rebuild(), because label heights are measured with the fonts it sets.
  if (_arrivals) _arrivals->addListener(this, [this] { rebuild(); });
  restyle();
  rebuild();
}

QString AlertArrivalDialog::waitingNote(int waiting) {
  if (waiting <= 0) return {};
  if (waiting == 1) return QStringLiteral("One more alert after this.");
  return QString::number(waiting) + QStringLiteral(" more alerts after this.");
}

void AlertArrivalDialog::rebuild() {
  const QString line = arrivalLine(_arrival);
  _line->setText(line);
  _line->setVisible(!line.isEmpty());
  const QString headline = _arrival.alert.headline.value_or(QString()).trimmed();
  const int textWidth = kWidth - 2 * kPadding;
  _headline->setText(elideLines(headline, OvText::body().font(), textWidth, kHeadlineLines));
  _headline->setVisible(!headline.isEmpty());
  _ended->setVisible(_arrivals && _arrivals->hasEnded(_arrival));
  const QString waiting = waitingNote(_arrivals ? _arrivals->waiting() : 0);
  _waiting->setText(waiting);
  _waiting->setVisible(!waiting.isEmpty());
  // Wrapped labels get no height-for-width inside a fixed-width box: give it them.
  _event->setMinimumHeight(_event->heightForWidth(textWidth - _icon->sizeHint().width() - 10));
  _headline->setMinimumHeight(_headline->isVisible() ? _headline->heightForWidth(textWidth) : 0);
  // The layout must take in the new visibility and minimum heights before sizeHint() is read. A
  // change of size then reaches the route's event filter, which centres the card again.
  if (layout()) layout()->activate();
  resize(kWidth, sizeHint().height());
}

bool AlertArrivalDialog::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) {
    restyle();
    rebuild();
  }
  return QWidget::event(e);
}

void AlertArrivalDialog::restyle() {
  _icon->setFont(Ph::font(18));
  QPalette p = _icon->palette();
  p.setColor(QPalette::WindowText, _color);
  _icon->setPalette(p);
  styleLabel(_event, OvText::panelTitle().withSize(16));
  styleLabel(_line, OvText::rowMeta());
  styleLabel(_headline, OvText::body());
  styleLabel(_ended, OvText::note().withColor(OvSignificance::inkFor(_color)));
  styleLabel(_waiting, OvText::note());
  findChild<QFrame*>(QStringLiteral("divider"))
      ->setStyleSheet(QStringLiteral("background: %1;").arg(colorCss(OvColors::neutral700())));
  const QFont control = OvText::control().font();
  _dismiss->setFont(control);
  _view->setFont(control);
  _dismiss->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                     " padding: 8px 14px; }"
                     "QPushButton:hover { background: %2; border-radius: 8px; }")
          .arg(colorCss(OvColors::text()), colorCss(OvColors::accentRow())));
  QColor hover = _color.lighter(112);
  _view->setStyleSheet(QStringLiteral("QPushButton { border: none; background: %1; color: %2;"
                                      " padding: 8px 16px; border-radius: 8px; }"
                                      "QPushButton:hover { background: %3; }")
                           .arg(colorCss(_color), colorCss(QColor(Qt::white)), colorCss(hover)));
  update();
}

void AlertArrivalDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A 1-pixel pen straddles its path, so the half-pixel inset keeps the outline inside the widget:
  // at width 100 the path runs from 0.5 to 99.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, kRadius, kRadius);
  p.fillPath(path, OvColors::surface());
  QColor outline = _color;
  outline.setAlphaF(0.6f);
  p.setPen(QPen(outline, 1));
  p.drawPath(path);
}

// ---------------------------------------------------------------------------------------------

OvArrivalRoute::OvArrivalRoute(QWidget* window, AlertArrivalDialog* card)
    : QWidget(window), _card(card) {
  setObjectName(QStringLiteral("arrivalRoute"));
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  // Reparenting hands the card to the route, which deletes it along with itself. place() comes
  // before show(), so the card is already centred in the first frame.
  card->setParent(this);
  window->installEventFilter(this);
  card->installEventFilter(this);
  place();
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

// The flag makes a second call do nothing, so ended() is emitted a single time. Deletion is
// deferred because the call may come from a button inside the card, whose click handler is still
// running.
void OvArrivalRoute::pop() {
  if (_popped) return;
  _popped = true;
  hide();
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  emit ended();
  deleteLater();
}

void OvArrivalRoute::place() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  // max() keeps the top of the card in view in a low window: height 300 with a card of 360 gives
  // -30, held at 0.
  _card->move((width() - _card->width()) / 2, std::max(0, (height() - _card->height()) / 2));
}

bool OvArrivalRoute::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == parentWidget() || watched == _card) && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

// Tab and Shift+Tab cycle through the card's controls: the page under the scrim
// takes no keyboard focus while the card is up.
bool OvArrivalRoute::focusNextPrevChild(bool next) {
  QList<QWidget*> chain;
  for (QWidget* w : _card->findChildren<QWidget*>())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) chain << w;
  // Returning true tells Qt the key was handled, so focus stays off the page even when the card
  // has nothing to focus.
  if (chain.isEmpty()) return true;
  const qsizetype at = chain.indexOf(QApplication::focusWidget());
  const qsizetype n = chain.size();
  // With two buttons, Tab from the second gives (1 + 1) % 2 = 0 and Shift+Tab from the first gives
  // (0 + 1) % 2 = 1; adding n - 1 steps back without going negative. If focus is outside the
  // chain, Tab takes the first control and Shift+Tab the last.
  const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void OvArrivalRoute::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OvColors::scrim());
  p.setRenderHint(QPainter::Antialiasing);
  // A child cannot paint outside its own rectangle, so the route draws the card's shadow. The 14
  // has to match kRadius.
  ovPaintShadows(p, QRectF(_card->geometry()), 14, OvShadow::md());
}

void OvArrivalRoute::mousePressEvent(QMouseEvent* event) {
  // A tap on the barrier outside the card closes it like "Dismiss".
  event->accept();
  pop();
}

// Keys that the card's controls leave unhandled arrive here; accepting them stops Qt from passing
// them on to the window.
void OvArrivalRoute::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    pop();
    return;
  }
  event->accept();
}

// ---------------------------------------------------------------------------------------------

AlertArrivalHost::AlertArrivalHost(AlertArrivals* arrivals,
                                   std::function<void(const AlertArrival&)> onOpen, QWidget* child,
                                   QWidget* parent)
    : QWidget(parent), _onOpen(std::move(onOpen)) {
  setObjectName(QStringLiteral("arrivalHost"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  if (child) l->addWidget(child);
  setArrivals(arrivals);
  // Once after the first frame: the window exists by then.
  QMetaObject::invokeMethod(
      this, [this] { _sync(); }, Qt::QueuedConnection);
}

AlertArrivalHost::~AlertArrivalHost() {
  // A card on screen stays with its window; it no longer reports to this host.
  if (_listener) disconnect(_listener);
  if (_route) disconnect(_route, nullptr, this, nullptr);
}

void AlertArrivalHost::setArrivals(AlertArrivals* arrivals) {
  // The connection handle tests true while it is connected, so setting the same queue again keeps
  // the one listener instead of adding a second.
  if (_arrivals == arrivals && _listener) return;
  if (_listener) disconnect(_listener);
  _arrivals = arrivals;
  if (_arrivals) _listener = _arrivals->addListener(this, [this] { _sync(); });
}

void AlertArrivalHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _sync();
}

// Returns the window to put the card on, or null while that window is hidden or is the host
// itself. _sync() then shows nothing and tries again at its next call.
QWidget* AlertArrivalHost::_pageStack() const {
  QWidget* top = window();
  return top && top != this && top->isVisible() ? top : nullptr;
}

// Can run as often as wanted: from the queue's listener, showEvent() and the constructor's queued
// call. With serial 7 on screen, head 7 changes nothing, head 8 swaps the cards, and an empty
// queue only takes the card down.
void AlertArrivalHost::_sync() {
  if (!_arrivals) return;
  const AlertArrival* head = _arrivals->current();
  if (head && _shown == head->serial && _route) return;
  if (!head && !_route) return;
  if (_route) {
    // _route is cleared before pop(), so the _closed() that ended() sets off sees a route that is
    // no longer current and leaves the queue alone.
    QPointer<OvArrivalRoute> old = _route;
    _route = nullptr;
    _shown.reset();
    // Its head changed on its own: taking the card down dismisses nothing.
    if (old->active()) old->pop();
  }
  if (!head) return;
  QWidget* stack = _pageStack();
  if (!stack) return;

  const AlertArrival arrival = *head;
  _shown = arrival.serial;
  // The card must exist before its route, yet its callbacks need the route. Both share this heap
  // pointer, which is filled in below and freed when the route is destroyed.
  auto* routeHolder = new QPointer<OvArrivalRoute>;
  auto* card = new AlertArrivalDialog(
      arrival, _arrivals, [this, routeHolder, arrival] { _view(*routeHolder, arrival); },
      [routeHolder] {
        if (*routeHolder) (*routeHolder)->pop();
      });
  auto* route = new OvArrivalRoute(stack, card);
  *routeHolder = route;
  connect(route, &QObject::destroyed, [routeHolder] { delete routeHolder; });
  _route = route;
  connect(route, &OvArrivalRoute::ended, this, [this, route] { _closed(route); });
  // The card lives on the window, outside the theme host's repaint pass.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* theme = qobject_cast<OvThemeHost*>(w)) {
      // sendEvent() delivers at once, so the card has its new size before the route repaints the
      // shadow around it. With the card as context, the connection ends when the card does.
      connect(theme, &OvThemeHost::paletteChanged, card, [card, route] {
        OvThemeEvent e;
        QApplication::sendEvent(card, &e);
        route->update();
      });
      break;
    }
}

// Reached when the user closes the card without viewing the alert. The fields are cleared before
// dismiss(), so a _sync() it sets off can put up the next arrival.
void AlertArrivalHost::_closed(OvArrivalRoute* route) {
  if (!route || route != _route) return;
  _route = nullptr;
  _shown.reset();
  if (_arrivals) _arrivals->dismiss();
}

// Clearing _route first makes _closed() ignore the pop() below, so dismiss() runs once and not
// twice. `arrival` is the copy held by the card's callback; it outlives this call because the
// route is only deleted later.
void AlertArrivalHost::_view(OvArrivalRoute* route, const AlertArrival& arrival) {
  if (!route || route != _route) return;
  _route = nullptr;
  _shown.reset();
  if (route->active()) route->pop();
  if (_arrivals) _arrivals->dismiss();
  if (_onOpen) _onOpen(arrival);
}
