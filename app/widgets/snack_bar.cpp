/*
 * Shows short messages one at a time along the bottom of a navigator. The host queues each bar and
 * builds a view for the front one when none is up; the timer, the close button and the action all
 * end in hideCurrent(), which drops that view and brings up the next. The view cuts its text to
 * the width it is given and reports the height it needs, from which the host places it. Colours
 * and fonts are read from the theme in force, not stored.
 */
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "core/clock.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/theme.h"
#include "theme/theme_host.h"
#include "widgets/elide.h"
#include "widgets/focus_controls.h"
#include "widgets/navigator.h"

namespace {
constexpr char32_t kCloseIcon = 58614;
constexpr int kPadX = 16, kPadY = 8, kTextPadY = 6;

OvSnackBarTheme currentLook() { return ovTheme(OvColors::current()).snackBar; }
}  // namespace

OvSnackBarView::OvSnackBarView(const OvSnackBar& bar, std::function<void()> close, QWidget* parent)
    : QWidget(parent), _text(bar.text) {
  setObjectName(QStringLiteral("snackBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPadX, kPadY, 6, kPadY);
  row->setSpacing(4);
  _label = new QLabel(this);
  _label->setObjectName(QStringLiteral("snackText"));
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  _label->setContentsMargins(0, kTextPadY, 0, kTextPadY);
  row->addWidget(_label, 1);
  if (bar.action) {
    auto* action = new OvFocusPushButton(bar.action->label, this);
    action->setFocusRingRadius(6);
    _action = action;
    _action->setObjectName(QStringLiteral("snackAction"));
    _action->setCursor(Qt::PointingHandCursor);
    // close() reaches hideCurrent(), which only schedules this view's deletion, so the button
    // outlives its own click. A bar already waiting comes up before one the action shows.
    connect(_action, &QPushButton::clicked, this, [run = bar.action->onPressed, close] {
      close();  // first: the action may show the next bar
      if (run) run();
    });
    row->addWidget(_action, 0, Qt::AlignVCenter);
  }
  // Decided once, at construction: a later theme change restyles the buttons but neither adds nor
  // removes one.
  if (currentLook().showClose) {
    auto* closeButton = new OvFocusPushButton(Ph::glyph(kCloseIcon), this);
    closeButton->setFocusRingRadius(18);
    _close = closeButton;
    _close->setObjectName(QStringLiteral("snackClose"));
    _close->setToolTip(QStringLiteral("Dismiss"));
    _close->setAccessibleName(QStringLiteral("Dismiss"));
    _close->setCursor(Qt::PointingHandCursor);
    _close->setFixedSize(36, 36);
    connect(_close, &QPushButton::clicked, this, [close] { close(); });
    row->addWidget(_close, 0, Qt::AlignVCenter);
  }
  restyle();
}

QString OvSnackBarView::text() const { return _text; }

// Sets the text and size for this width and returns the height. The 16, 6 and 4 repeat the row's
// margins and spacing from the constructor, so change them together. At width 400 with only the 36
// wide close button, the text gets 400 - 16 - 6 - 40 = 338.
int OvSnackBarView::layoutFor(int width) {
  // The text gets what the buttons leave; past two lines it is cut, whole in the tooltip.
  int room = width - kPadX - 6;
  if (_action) room -= _action->sizeHint().width() + 4;
  if (_close) room -= _close->width() + 4;
  room = std::max(0, room);
  const QString shown = ovElideLines(_text, _label->font(), room, kMaxLines);
  _label->setText(shown);
  _label->setToolTip(shown == _text ? QString() : _text);
  const int textH = _label->heightForWidth(room);
  // The tallest of text and buttons sets the height: with the close button it is at least 36 + 16
  // = 52.
  const int h =
      std::max({textH, _close ? _close->height() : 0, _action ? _action->sizeHint().height() : 0}) +
      2 * kPadY;
  resize(std::max(0, width), h);
  return h;
}

// The style sheets hold colours as fixed text, so they must be rebuilt on each theme change.
void OvSnackBarView::restyle() {
  const OvSnackBarTheme look = currentLook();
  QFont f = look.contentFont;
  _label->setFont(f);
  QPalette p = _label->palette();
  p.setColor(QPalette::WindowText, look.contentText);
  _label->setPalette(p);
  if (_action) {
    QFont af = f;
    af.setWeight(QFont::Medium);
    _action->setFont(af);
    _action->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                       " padding: 8px 12px; }"
                       "QPushButton:hover { background: %2; border-radius: 6px; }")
            .arg(look.actionText.name(QColor::HexArgb),
                 OvColors::accentRow().name(QColor::HexArgb)));
  }
  if (_close) {
    _close->setFont(Ph::font(18));
    _close->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                       "QPushButton:hover { background: %2; border-radius: 18px; }")
            .arg(look.closeIcon.name(QColor::HexArgb),
                 OvColors::accentRow().name(QColor::HexArgb)));
  }
  update();
}

bool OvSnackBarView::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) restyle();
  return QWidget::event(e);
}

void OvSnackBarView::paintEvent(QPaintEvent*) {
  const OvSnackBarTheme look = currentLook();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half pixel inset centres the 1 pixel border on whole pixels and keeps it inside the
  // widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look.radius, look.radius);
  p.fillPath(path, look.background);
  p.setPen(QPen(look.border, 1));
  p.drawPath(path);
}

// ---------------------------------------------------------------------------------------------

OvSnackBarHost::OvSnackBarHost(QWidget* navigator, OvClock& clock)
    : QObject(navigator), _navigator(navigator), _clock(clock), _timer(clock.createTimer(this)) {
  _timer->setSingleShot(true);
  connect(_timer, &OvTimer::timeout, this, &OvSnackBarHost::hideCurrent);
}

OvSnackBarHost::~OvSnackBarHost() = default;

// Null when there is no view or no navigator above it, so callers must check.
OvSnackBarHost* OvSnackBarHost::of(const QWidget* view) {
  OvNavigator* nav = view ? OvNavigator::maybeOf(view) : nullptr;
  if (!nav) {
    qCDebug(lcOvNav) << "snack bar failed: no navigator above the view";
    return nullptr;
  }
  return nav->snackBars();
}

void OvSnackBarHost::show(OvSnackBar bar) {
  _queue.push_back(std::move(bar));
  if (!_view) showNext();
}

void OvSnackBarHost::hideCurrent() {
  // Stopped first, or a bar dismissed early would leave its countdown to cut the next one short.
  _timer->stop();
  if (_view) {
    _view->hide();
    _view->deleteLater();
    // Must be null before showNext(), which returns at once while a view is set.
    _view = nullptr;
  }
  showNext();
  emit currentChanged();
}

void OvSnackBarHost::clear() {
  // Emptied first, because hideCurrent() would otherwise show the next waiting bar.
  _queue.clear();
  hideCurrent();
}

void OvSnackBarHost::showNext() {
  if (_view || _queue.empty() || !_navigator) return;
  const OvSnackBar bar = std::move(_queue.front());
  _queue.pop_front();
  // The view belongs to the navigator, not the host, so its callback checks that the host still
  // exists.
  QPointer<OvSnackBarHost> self(this);
  auto* view = new OvSnackBarView(
      bar,
      [self] {
        if (self) self->hideCurrent();
      },
      _navigator);
  _view = view;
  place();
  view->show();
  if (auto* nav = qobject_cast<OvNavigator*>(_navigator.data())) nav->restack();
  // A sticky bar gets no timer and stays until something calls hideCurrent().
  if (!bar.sticky) _timer->start(bar.duration);
}

void OvSnackBarHost::place() {
  if (!_view || !_navigator) return;
  const QMargins in = ovTheme(OvColors::current()).snackBar.inset;
  const QRect all = _navigator->rect();
  const int w = std::max(0, all.width() - in.left() - in.right());
  // The height depends on the width, so this comes before the move. In a 600 high navigator with a
  // bottom inset of 16, a 52 high bar lands at 532.
  const int h = _view->layoutFor(w);
  _view->move(in.left(), std::max(0, all.height() - in.bottom() - h));
}
