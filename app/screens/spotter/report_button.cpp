/*
 * Takes a spotter from the map's button to a filed report and says how it went. The button redraws
 * itself from the session hub whenever the hub notifies it or its place among the widgets changes,
 * and a press starts one coroutine that reads the standing, may ask through the mode sheet, and
 * then awaits the page it leads to. Each choice in the sheet closes the route with a value, which
 * that coroutine receives as its answer. Since the button can vanish during those waits, whatever
 * is needed afterwards is fetched before the first one.
 */
#include "screens/spotter/report_button.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "data/spotter_session.h"
#include "screens/spotter/outbox_screen.h"
#include "screens/spotter/profile_screen.h"
#include "screens/spotter/report_screen.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/theme_host.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"
#include "widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

constexpr char32_t kOwnIcon = 0xE220;      // an eye
constexpr char32_t kRelayIcon = 0xE0F2;    // broadcast waves
constexpr char32_t kOutboxIcon = 0xE4AA;   // a tray
constexpr char32_t kStuckIcon = 0xE4E0;    // a warning sign

const QString kProfileFirst = QStringLiteral(
    "Finish your spotter profile first. It takes a minute and is attached to everything you "
    "file afterwards.");

// Starts with a full stop because it is appended to the tooltip to make the spoken label: with two
// waiting, "File a spotter report. 2 reports waiting to send". With none waiting it adds nothing.
QString waitingSpoken(int waiting) {
  if (waiting <= 0) return {};
  if (waiting == 1) return QStringLiteral(". 1 report waiting to send");
  return QStringLiteral(". ") + QString::number(waiting) + QStringLiteral(" reports waiting to send");
}

}  // namespace

// ---- the button

SpotterReportButton::SpotterReportButton(std::optional<LatLng> point, bool compact, QWidget* parent)
    : BarButton(BarButtonLook{}, parent), _point(point), _compact(compact) {
  setObjectName(QStringLiteral("bar-spotter"));
  _listen();
  refresh();
}

// A blocked certification is tested before the hub's own answer, so the button stays visible even
// where the hub would not offer reporting; pressing it then explains why. Without a standing the
// hub alone decides, and without a hub there is no button.
bool SpotterReportButton::offeredIn(const QWidget* view) {
  const OvSpotterSession* hub = view ? OvSpotterScope::maybeOf(view) : nullptr;
  if (!hub) return false;
  const std::shared_ptr<const OvSpotterStanding> standing = hub->standing();
  if (standing && standing->certificationBlocked()) return true;
  return hub->mayOffer();
}

// Keeps one subscription, to the hub currently found from this widget. Finding the same hub again
// changes nothing, so repeated show events do not stack up listeners; a different hub, or none,
// first drops the old connection.
void SpotterReportButton::_listen() {
  OvSpotterSession* hub = OvSpotterScope::maybeOf(this);
  if (hub == _hub) return;
  disconnect(_listener);
  _hub = hub;
  if (hub) _listener = hub->addListener(this, [this] { refresh(); });
}

void SpotterReportButton::refresh() {
  if (!offeredIn(this)) {
    // Nothing to draw: an empty box of no size.
    setFixedSize(0, 0);
    return;
  }
  // The hub can be dereferenced without a check because offeredIn() returns true only when it
  // found one from this same widget.
  OvSpotterSession& hub = *OvSpotterScope::maybeOf(this);
  const std::shared_ptr<const OvSpotterStanding> standing = hub.standing();
  const bool blocked = standing && standing->certificationBlocked();
  const int waiting = int(hub.queue().waiting().size());
  const bool stuck = !hub.queue().stuck().empty();
  const QString tooltip = blocked ? QStringLiteral("Spotter reports need a current certification")
                                  : QStringLiteral("File a spotter report");
  // Not a toggle and never on, yet ring and glyph drawn in its colour as a lit button's are.
  setLook(BarButtonLook{BarGlyph::pinAdd, QStringLiteral("File report"), std::nullopt, false,
                        [this] { ovSpawn(this, _open()); }, tooltip, tooltip + waitingSpoken(waiting),
                        QColor::fromRgba(kColor), false, true, waiting,
                        QColor::fromRgba(stuck ? kStuckBadge : kWaitingBadge), _compact});
  // Undoes the fixed size of zero from the branch above, which pins both minimum and maximum.
  // Without this a button that was once withdrawn would stay invisible when it is offered again.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  updateGeometry();
}

bool SpotterReportButton::event(QEvent* e) {
  // The hub is looked up from the widget's position, so a new parent can mean another hub, and a
  // button built without a parent may find its first one here. Listening comes before the refresh,
  // so that later changes arrive too.
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) {
    _listen();
    refresh();
  }
  return BarButton::event(e);
}

// An outcome without a filed report yields only its own message, or an empty text. Otherwise the
// sentence about the map comes first and the photo's fate is appended: a public report whose photo
// failed through a server fault reads "Filed. It is on the map." followed by the server sentence.
// No photo adds nothing.
QString SpotterReportButton::_say(const OvFileOutcome& outcome) {
  if (!outcome.filed) return outcome.message.value_or(QString());
  QString text = outcome.filed->isPublic()
                     ? QStringLiteral("Filed. It is on the map.")
                     : QStringLiteral(
                           "Filed. It has gone to the forecast office but is not on the public "
                           "map yet.");
  switch (outcome.photo) {
    case OvPhotoOutcome::none:
      break;
    case OvPhotoOutcome::attached:
      text += QStringLiteral(" Your photo went with it. Photos are not shown publicly yet.");
      break;
    case OvPhotoOutcome::failed:
      text +=
          outcome.photoServerFault
              ? QStringLiteral(" The server failed to take the photo   the report is unaffected.")
              : QStringLiteral(" The photo did not go up   the report is unaffected.");
      break;
    case OvPhotoOutcome::refused:
      text += QStringLiteral(" The photo was not accepted   the report is unaffected.");
      break;
  }
  return text;
}

QCoro::Task<void> SpotterReportButton::openSpotterOutbox(QWidget* view) {
  auto page = ovPushPage(view, new SpotterOutboxScreen);
  co_await page;
}

// The order of the checks matters: a blocked certification ends in the training card, then an
// incomplete profile ends in the profile page, and only after both does filing begin. With no
// standing both checks are passed over and relaying is not allowed. Neither detour continues to
// the wizard when it closes; the user presses the button again.
QCoro::Task<void> SpotterReportButton::_open() {
  OvSpotterSession& hub = OvSpotterScope::of(this);
  const std::shared_ptr<const OvSpotterStanding> standing = hub.standing();
  // Taken now: the snack bar after the wizard goes here even when the button has gone.
  const QPointer<OvSnackBarHost> snacks = OvSnackBarHost::of(this);
  const QPointer<OvNavigator> navigator = OvNavigator::maybeOf(this);
  const OvShownGuard shown(this);

  if (standing && standing->certificationBlocked()) {
    auto* card = new SpotterTrainingCard(standing->certificationExpired()
                                             ? SpotterTrainingNeed::renewal
                                             : SpotterTrainingNeed::certification);
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("spotter-training-sheet"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 20, 20, 24);
    column->addWidget(card);
    OvSheetOptions options;
    options.background = OvColors::bg();
    options.fullHeight = true;
    auto sheet = ovShowSheet(this, frame, options);
    co_await sheet;
    co_return;
  }

  if (standing && !standing->profileComplete) {
    if (snacks) snacks->show(OvSnackBar{kProfileFirst, 4s});
    auto page = ovPushPage(this, new SpotterProfileScreen);
    co_await page;
    co_return;
  }

  OvReportMode mode = OvReportMode::self;
  const bool relayAllowed = standing && standing->canRelay;
  const int waiting = int(hub.queue().waiting().size());
  // The sheet appears only when there is something to choose. A spotter who may not relay and has
  // nothing waiting goes straight to the wizard with an own report; one waiting draft is enough to
  // bring up the sheet, with the outbox as second choice.
  if (relayAllowed || waiting > 0) {
    OvSheetOptions options;
    options.background = OvColors::bg();
    auto sheet = ovShowSheet<_Pick>(
        this, new _ModeSheet(relayAllowed, waiting, int(hub.queue().stuck().size())), options);
    const std::optional<_Pick> pick = co_await sheet;
    // No value means the sheet was closed without a choice. The guard covers the button having
    // gone while the sheet was open, since the pages below are opened from this widget.
    if (!pick || !shown) co_return;
    if (*pick == _Pick::outbox) {
      auto outbox = openSpotterOutbox(this);
      co_await outbox;
      co_return;
    }
    mode = *pick == _Pick::relay ? OvReportMode::relay : OvReportMode::self;
  }

  if (!shown) co_return;
  auto report = SpotterReportScreen::open(this, _point, mode);
  const std::optional<OvFileOutcome> outcome = co_await report;
  // From here on only locals and the static _say() are used, never a member, because the button
  // may have been destroyed while the wizard was open. An empty outcome means there is nothing to
  // report.
  if (!outcome || !snacks) co_return;
  OvSnackBar bar{_say(*outcome), 6s};
  if (outcome->queued) {
    // The action may be pressed long after this coroutine has finished, so it holds the navigator
    // weakly and tests it at that moment, and it opens the outbox from the navigator instead of
    // the button.
    bar.action = OvSnackBarAction{QStringLiteral("Outbox"), [navigator] {
                                    if (navigator)
                                      ovSpawn(navigator.data(), openSpotterOutbox(navigator));
                                  }};
    bar.sticky = true;
  }
  snacks->show(std::move(bar));
}

// ---- the mode sheet

_ModeOption::_ModeOption(char32_t icon, std::optional<QColor> iconColor, const QString& title,
                         const QString& line, std::function<void()> action, QWidget* parent)
    : _ReportTappable(std::move(action), parent),
      _icon(icon),
      _iconColor(iconColor),
      _title(title),
      _line(line) {
  // Title and line are painted, not held in labels, so assistive tools learn them only from here.
  setAccessibleName(title);
  setAccessibleDescription(line);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

namespace {
constexpr int kOptionPadX = 16, kOptionPadY = 12, kOptionIcon = 22, kOptionGap = 14;

OvTextStyle optionTitle() { return OvText::control().withSize(16).withColor(OvColors::text()); }
}  // namespace

// Must use the same paddings, fonts and gap of 2 as paintEvent(), or the wrapped line gets cut
// off. At a width of 360 the text has 360 - 32 - 22 - 14 = 292 to wrap in, the same width
// paintEvent() arrives at. The floor of 40 keeps the wrapping width positive in a very narrow
// layout.
int _ModeOption::heightForWidth(int width) const {
  const int textW = std::max(40, width - 2 * kOptionPadX - kOptionIcon - kOptionGap);
  const QFontMetrics tm(optionTitle().font());
  const QRect line = QFontMetrics(ovReportHelp().font())
                         .boundingRect(QRect(0, 0, textW, 2000), Qt::TextWordWrap, _line);
  return std::max(kMinHeight, 2 * kOptionPadY + tm.height() + 2 + line.height());
}

QSize _ModeOption::sizeHint() const { return {360, heightForWidth(360)}; }

void _ModeOption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  ovReportBox(p, box, OvColors::surface(), OvColors::neutral800(), 12);
  ovReportHoverTint(p, box, 12, ink());
  const QRect inner = rect().adjusted(kOptionPadX, kOptionPadY, -kOptionPadX, -kOptionPadY);
  p.setFont(Ph::font(kOptionIcon));
  p.setPen(_iconColor.value_or(OvColors::accent300()));
  p.drawText(QRect(inner.left(), inner.top(), kOptionIcon, inner.height()), Qt::AlignCenter,
             Ph::glyph(_icon));
  const QRect text = inner.adjusted(kOptionIcon + kOptionGap, 0, 0, 0);
  const OvTextStyle title = optionTitle();
  const QFontMetrics tm(title.font());
  const QRect line = QFontMetrics(ovReportHelp().font())
                         .boundingRect(QRect(0, 0, text.width(), 2000), Qt::TextWordWrap, _line);
  // Centres title and line as one block. In a tile 64 high, 40 remain inside the padding; a title
  // of 20 and a line of 15 leave 3 over, so the block starts 1 lower. A block that is too tall
  // starts at the padding, not above it.
  const int top = text.top() + std::max(0, (text.height() - tm.height() - 2 - line.height()) / 2);
  p.setFont(title.font());
  p.setPen(title.color);
  p.drawText(QRect(text.left(), top, text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(_title, Qt::ElideRight, text.width()));
  p.setFont(ovReportHelp().font());
  p.setPen(ovReportHelp().color);
  p.drawText(QRect(text.left(), top + tm.height() + 2, text.width(), line.height()),
             Qt::TextWordWrap, _line);
}

QString _ModeSheet::outboxTitle(int waiting) {
  if (waiting == 1) return QStringLiteral("Outbox, 1 waiting to send");
  return QStringLiteral("Outbox, ") + QString::number(waiting) + QStringLiteral(" waiting to send");
}

QString _ModeSheet::outboxLine(int stuck) {
  if (stuck <= 0) return QStringLiteral("Reports saved on this phone that have not gone yet");
  if (stuck == 1) return QStringLiteral("One has stopped retrying and needs you");
  return QString::number(stuck) + QStringLiteral(" have stopped retrying and need you");
}

_ModeSheet::_ModeSheet(bool relayAllowed, int waiting, int stuck, QWidget* parent)
    : QWidget(parent), _title(new QLabel(QStringLiteral("File a report"))) {
  setObjectName(QStringLiteral("spotter-mode-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 24);
  column->setSpacing(10);
  _title->setObjectName(QStringLiteral("title"));
  _title->setTextFormat(Qt::PlainText);
  _title->setAccessibleDescription(QStringLiteral("heading"));
  column->addWidget(_title);
  column->addSpacing(4);

  // Builds a tap handler for each choice. The route is looked up when the tile is tapped, because
  // the sheet is not yet on a route while its constructor runs.
  const auto choose = [this](_Pick pick) {
    return [this, pick] {
      if (OvRoute* route = OvRoute::of(this)) route->close(pick);
    };
  };
  const auto add = [column](_ModeOption* option, const char* key) {
    option->setObjectName(QString::fromLatin1(key));
    column->addWidget(option);
  };
  add(new _ModeOption(kOwnIcon, std::nullopt, QStringLiteral("File my own report"),
                      QStringLiteral("Something you saw yourself"), choose(_Pick::self)),
      "spotter-sheet-self");
  if (relayAllowed)
    add(new _ModeOption(kRelayIcon, std::nullopt, QStringLiteral("Relay a report"),
                        QStringLiteral("Pass on what a spotter said on the net"),
                        choose(_Pick::relay)),
        "spotter-sheet-relay");
  if (waiting > 0) {
    // Stuck drafts change the icon, its colour and the line, while the title still counts what is
    // waiting.
    add(new _ModeOption(stuck > 0 ? kStuckIcon : kOutboxIcon,
                        stuck > 0 ? std::optional(OvSignificance::watchInk()) : std::nullopt,
                        outboxTitle(waiting), outboxLine(stuck), choose(_Pick::outbox)),
        "spotter-sheet-outbox");
  }
  _restyle();
}

void _ModeSheet::_restyle() {
  ovReportHeadline().applyTo(_title);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, OvColors::bg());
  setPalette(pal);
}

bool _ModeSheet::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  return QWidget::event(e);
}
