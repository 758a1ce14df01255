/*
 * Shows the queue's head arrival as a dialog card and feeds the user's answer back to the queue.
 * Queue changes, the host's show event and a call after the first frame all run _sync(), which
 * compares the head's serial with the card on screen and opens, replaces or removes the route.
 * Closing the current route ends in _closed(), which dismisses the arrival; the view button goes
 * through _view(), which also hands the arrival to the callback. Both, like a replacement in
 * _sync(), clear the host's route before going on, and that decides whether a closed signal counts
 * as a dismissal.
 */
#include "desktop/alert_arrival_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "core/time_text.h"
#include "data/settings.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/shadow.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/elide.h"
#include "widgets/focus_controls.h"
#include "widgets/navigator.h"

namespace {

constexpr char32_t kWarningIcon = 58596;
constexpr char32_t kOtherIcon = 58592;
constexpr int kCardPadding = 20;
constexpr int kTitleInset = 4;  // room for the title's ring round its text

// The alert's name, where the focus lands as the dialog opens: its ring hugs the text.
class _Title : public OvFocusRinged<QLabel> {
 public:
  _Title(const QString& text, QWidget* parent) : OvFocusRinged<QLabel>(text, parent) {
    setFocusPolicy(Qt::TabFocus);
    setContentsMargins(kTitleInset, kTitleInset, kTitleInset, kTitleInset);
  }

 protected:
  OvRingShape focusRingShape() const override {
    const QRect inner = contentsRect();
    const QRect text = fontMetrics().boundingRect(inner, Qt::TextWordWrap, this->text());
    // A wrapped title can be much narrower than its label: text 100 wide gives a ring of 100 + 2 *
    // 4 = 108, capped at the label's own width.
    const int w = std::min(width(), text.width() + 2 * kTitleInset);
    return {QRectF(0, 0, w, height()), 6};
  }
};
constexpr double kCardRadius = 14;

void styleCardLabel(QLabel* label, const OvTextStyle& style) { style.applyTo(label); }

QString colorCss(const QColor& c) { return c.name(QColor::HexArgb); }

}  // namespace

QString arrivalLine(const AlertArrival& arrival, OvInstant now) {
  // A missing or empty part is left out together with its separator. With neither a label nor an
  // end the result is empty, and rebuild() then hides the line.
  QStringList parts;
  if (arrival.placeLabel && !arrival.placeLabel->isEmpty()) parts << *arrival.placeLabel;
  if (const auto end = arrival.alert.end())
    parts << QStringLiteral("until ") + ovLocalWhen(*end, now, OvSettings::displayClock24());
  return parts.join(QStringLiteral(" \u00b7 "));
}

// ---------------------------------------------------------------------------------------------

AlertArrivalDialog::AlertArrivalDialog(AlertArrival arrival, AlertArrivals* arrivals,
                                       std::function<void()> onView,
                                       std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), _arrival(std::move(arrival)), _arrivals(arrivals) {
  setObjectName(QStringLiteral("arrivalDialog"));
  // At most this wide: a narrow window's dialog frame gives less.
  setMaximumWidth(kWidth);
  // A missing severity or significance goes in as an empty string. The colour is picked once here
  // and reused by restyle() and paintEvent(), so a theme change keeps it.
  _color = OvSignificance::of(_arrival.alert.severity.value_or(QString()),
                              _arrival.alert.significance.value_or(QString()));

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, 12);
  col->setSpacing(8);

  auto* header = new QHBoxLayout;
  // The title's own inset makes up the rest of the gap: 6 of spacing plus 4 of inset puts the text
  // 10 from the icon.
  header->setSpacing(10 - kTitleInset);
  _icon = new QLabel(
      Ph::glyph(_arrival.alert.kind() == AlertKind::warning ? kWarningIcon : kOtherIcon), this);
  // The title takes the focus as the dialog opens, never an action.
  _event = new _Title(_arrival.alert.event, this);
  _event->setObjectName(QStringLiteral("event"));
  _event->setWordWrap(true);
  // Level with the title's text, which sits inside its ring's room.
  _icon->setContentsMargins(0, kTitleInset, 0, 0);
  header->addWidget(_icon, 0, Qt::AlignTop);
  header->addWidget(_event, 1);
  col->addLayout(header);

  _line = new QLabel(this);
  _line->setObjectName(QStringLiteral("line"));
  _headline = new QLabel(this);
  _headline->setObjectName(QStringLiteral("headline"));
  _headline->setWordWrap(true);
  _ended = new QLabel(QStringLiteral("No longer in effect."), this);
  _ended->setObjectName(QStringLiteral("ended"));
  _waiting = new QLabel(this);
  _waiting->setObjectName(QStringLiteral("waiting"));
  _event->setTextFormat(Qt::PlainText);
  // Alert text comes from outside the program; as plain text, any markup in it shows literally
  // instead of being rendered.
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
  auto* dismiss = new OvFocusPushButton(QStringLiteral("Dismiss"), this);
  dismiss->setFocusRingRadius(8);
  _dismiss = dismiss;
  _dismiss->setObjectName(QStringLiteral("dismiss"));
  auto* view = new OvFocusPushButton(QStringLiteral("View alert"), this);
  view->setFocusRingRadius(8);
  _view = view;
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

  if (_arrivals) _arrivals->addListener(this, [this] { rebuild(); });
  // Fonts go on first, because rebuild() ends in _fit(), which measures the labels with them.
  restyle();
  rebuild();
}

QString AlertArrivalDialog::waitingNote(int waiting) {
  // An empty result makes rebuild() hide the label: 0 gives nothing, 1 the singular sentence, 3
  // gives "3 more alerts after this."
  if (waiting <= 0) return {};
  if (waiting == 1) return QStringLiteral("One more alert after this.");
  return QString::number(waiting) + QStringLiteral(" more alerts after this.");
}

void AlertArrivalDialog::rebuild() {
  // Time is taken from the queue while it exists, so the line and the queue share one clock; the
  // system clock is only the fallback.
  const QString line =
      arrivalLine(_arrival, _arrivals ? _arrivals->now() : OvClock::system().now());
  _line->setText(line);
  _line->setVisible(!line.isEmpty());
  // Visibility is settled before _fit() runs, since _fit() reads it to decide whether the headline
  // needs a height.
  _headline->setVisible(!_arrival.alert.headline.value_or(QString()).trimmed().isEmpty());
  _ended->setVisible(_arrivals && _arrivals->hasEnded(_arrival));
  const QString waiting = waitingNote(_arrivals ? _arrivals->waiting() : 0);
  _waiting->setText(waiting);
  _waiting->setVisible(!waiting.isEmpty());
  _fit();
}

void AlertArrivalDialog::_fit() {
  // At the full width of 420 this leaves 420 - 2 * 20 = 380 for text; the clamp to 0 covers a card
  // narrower than its padding.
  const int textWidth = std::max(0, std::min(width(), kWidth) - 2 * kCardPadding);
  const QString headline = _arrival.alert.headline.value_or(QString()).trimmed();
  // The cut starts from the alert's full headline each time, not from the label's text, so a card
  // that widens again gets its lines back.
  _headline->setText(ovElideLines(headline, OvText::body().font(), textWidth, kHeadlineLines));
  // Wrapped labels get no height-for-width inside the dialog's frame: give it them.
  _event->setMinimumHeight(
      _event->heightForWidth(textWidth - _icon->sizeHint().width() - (10 - kTitleInset)));
  // isVisibleTo() answers for the label within the card, so it is already right before the card
  // itself is on screen, when isVisible() would still be false.
  const bool headlineShown = _headline->isVisibleTo(this);
  _headline->setMinimumHeight(headlineShown ? _headline->heightForWidth(textWidth) : 0);
  updateGeometry();
}

QSize AlertArrivalDialog::sizeHint() const { return {kWidth, QWidget::sizeHint().height()}; }

void AlertArrivalDialog::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The headline's lines are cut, and the labels' heights counted, at the width it has.
  if (e->oldSize().width() != width()) _fit();
}

bool AlertArrivalDialog::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) {
    // New fonts change line breaks and heights, so the texts are fitted again after the restyle.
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
  styleCardLabel(_event, OvText::panelTitle().withSize(16));
  styleCardLabel(_line, OvText::rowMeta());
  styleCardLabel(_headline, OvText::body());
  styleCardLabel(_ended, OvText::note().withColor(OvSignificance::inkFor(_color)));
  styleCardLabel(_waiting, OvText::note());
  // The divider is found by the object name set in the constructor, and the result is used without
  // a null check: the two names must stay the same.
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
  // White on the alert's colour, the dialog's surface around it: the ring takes an ink seen
  // against both.
  static_cast<OvFocusPushButton*>(_view)->setFocusRingFill(_color, Qt::white, OvColors::surface());
  update();
}

void AlertArrivalDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inward puts the 1-pixel outline on whole pixels and keeps it inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, kCardRadius, kCardRadius);
  p.fillPath(path, OvColors::surface());
  QColor outline = _color;
  outline.setAlphaF(0.6f);
  p.setPen(QPen(outline, 1));
  p.drawPath(path);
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
  ovAfterFrame(this, [this] { _sync(); });
}

AlertArrivalHost::~AlertArrivalHost() {
  // A card on screen stays with its window; it no longer reports to this host.
  if (_listener) disconnect(_listener);
  // Drops every connection from the route to this host, so a later close does not reach _closed()
  // during or after destruction.
  if (_route) disconnect(_route, nullptr, this, nullptr);
}

void AlertArrivalHost::setArrivals(AlertArrivals* arrivals) {
  // The listener is part of the test so that the same queue is listened to again when no
  // connection is held; otherwise a repeated call would only add a second one.
  if (_arrivals == arrivals && _listener) return;
  if (_listener) disconnect(_listener);
  _arrivals = arrivals;
  if (_arrivals) _listener = _arrivals->addListener(this, [this] { _sync(); });
}

OvRoute* AlertArrivalHost::route() const { return _route; }

void AlertArrivalHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _sync();
}

void AlertArrivalHost::_sync() {
  if (!_arrivals) return;
  const AlertArrival* head = _arrivals->current();
  // Safe to call repeatedly: the serial tells whether the head is the one on screen, so a change
  // further back in the queue leaves the card alone.
  if (head && _shown == head->serial && _route) return;
  if (!head && !_route) return;
  if (_route) {
    // The members are emptied before the close, so the closed signal finds a route that is no
    // longer current and _closed() returns without dismissing the new head.
    QPointer<OvRoute> old = _route;
    _route = nullptr;
    _card = nullptr;
    _shown.reset();
    // Its head changed on its own: taking the card down dismisses nothing.
    if (old->active()) old->close();
  }
  if (!head) return;
  // Until the window is on screen the card waits for the host's show event.
  OvNavigator* nav = OvNavigator::maybeOf(this);
  // Returning here leaves _shown empty, so the next sync tries the same head again.
  if (!nav || !window()->isVisible()) return;

  // A copy, because the head belongs to the queue and the button callbacks outlive this call.
  const AlertArrival arrival = *head;
  _shown = arrival.serial;
  QPointer<AlertArrivalHost> self(this);
  auto* card = new AlertArrivalDialog(
      arrival, _arrivals,
      [self, arrival] {
        if (self) self->_view(self->_route, arrival);
      },
      [self] {
        // Dismiss only closes the route; the arrival leaves the queue in _closed(), the same path
        // as any other closing of the dialog.
        if (self && self->_route) self->_route->close();
      });
  auto* route = new OvRoute(OvRouteKind::dialog, card);
  // Set before the push, so a sync arriving while the route opens sees this serial as already
  // shown and does not open a second card.
  _route = route;
  _card = card;
  connect(route, &OvRoute::closed, this, [this, route] { _closed(route); });
  // The closing is heard through `closed`; the result carries nothing.
  nav->push(route);
  // It came by itself: the focus on its title, ringed only when the user's latest input was a key.
  ovHandFocusBack(card->title());
}

void AlertArrivalHost::_closed(OvRoute* route) {
  // Passes only the route currently held; one that _sync() replaced or _view() has taken over no
  // longer matches.
  if (!route || route != _route) return;
  _route = nullptr;
  _card = nullptr;
  _shown.reset();
  // Dismissed last, with the state already cleared, so a sync that follows from it can open the
  // next arrival.
  if (_arrivals) _arrivals->dismiss();
}

void AlertArrivalHost::_view(OvRoute* route, const AlertArrival& arrival) {
  if (!route || route != _route) return;
  // Cleared before the close, as otherwise _closed() would dismiss once and the call below a
  // second time, dropping the next arrival unseen.
  _route = nullptr;
  _card = nullptr;
  _shown.reset();
  if (route->active()) route->close();
  if (_arrivals) _arrivals->dismiss();
  if (_onOpen) _onOpen(arrival);
}
