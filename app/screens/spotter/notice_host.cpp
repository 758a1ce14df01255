/*
 * Shows a dialog for each report that the outbox refused or stopped retrying, and records in the
 * queue that it was shown. Building the host or a change in the session requests a check after the
 * frame; _sync then takes the first unseen refusal or, if there is none, the first unnoticed stuck
 * report. The coroutine it starts waits for the dialog to close, marks the report and calls _sync
 * again, so several due notices follow one another. The _opening flag holds back further checks in
 * the meantime.
 */
#include "screens/spotter/notice_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "core/time_text.h"
#include "data/settings.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "widgets/navigator.h"

namespace {

// Does nothing for a view that sits in no route.
void closeRoute(QWidget* view, std::any result = {}) {
  if (OvRoute* route = OvRoute::of(view)) route->close(std::move(result));
}

}  // namespace

QString OutboxRefusalDialog::reasonText(const OvOutboxRefusal& refusal) {
  // Expiry is tested first, so it decides the text even if the other test would hold as well.
  if (refusal.expired())
    return QStringLiteral("It waited in the outbox and never went. Nothing was published.");
  if (refusal.remarksRejected())
    return QStringLiteral(
        "It waited in the outbox and was checked when it went. Nothing was published. File it "
        "again without those words.");
  return QStringLiteral(
      "It waited in the outbox and was refused when it went. Nothing was published.");
}

static QList<QPushButton*> refusalActions(const OvOutboxRefusal& refusal) {
  QList<QPushButton*> actions;
  // Without remarks there is nothing to copy, and the dialog has only "OK".
  if (!refusal.sentRemarks().isEmpty())
    actions << SpotterNoticeDialog::action(QStringLiteral("Copy the notes"));
  actions << SpotterNoticeDialog::action(QStringLiteral("OK"), OvColors::text());
  return actions;
}

OutboxRefusalDialog::OutboxRefusalDialog(const OvOutboxRefusal& refusal, QWidget* parent)
    : SpotterNoticeDialog(Ph::kWarning, OvColors::current().watchInk, refusal.headline(),
                          {paragraph(refusal.explanation()), paragraph(reasonText(refusal), true)},
                          refusalActions(refusal), QStringLiteral("outbox-refusal-dialog"),
                          parent) {
  // The click handler keeps its own copy, so it does not depend on the refusal reference after
  // construction.
  const QString remarks = refusal.sentRemarks();
  for (QPushButton* b : actions()) {
    // Buttons are told apart by their text, which must match the one in refusalActions; a
    // differing text would make the button close without copying.
    if (b->text() == QLatin1String("Copy the notes")) {
      connect(b, &QPushButton::clicked, this, [this, remarks] {
        QGuiApplication::clipboard()->setText(remarks);
        closeRoute(this);
      });
    } else {
      connect(b, &QPushButton::clicked, this, [this] { closeRoute(this); });
    }
  }
}

QString OutboxStuckDialog::titleFor(const OvSpotterDraft& draft) {
  const QTime at = ovToDateTime(draft.occurredAt).toLocalTime().time();
  return QStringLiteral("Your ") + label(draft.eventType).toLower() +
         QStringLiteral(" report from ") + ovTimeOfDay(at, OvSettings::displayClock24()) +
         QStringLiteral(" has not gone");
}

OutboxStuckDialog::OutboxStuckDialog(const OvSpotterDraft& draft, const OvOutboxDelivery& delivery,
                                     QWidget* parent)
    : SpotterNoticeDialog(
          Ph::kWarning, OvColors::current().watchInk, titleFor(draft),
          {paragraph(QStringLiteral("The server failed it %1 times in a row, so the app has "
                                    "stopped trying on its own. It is still saved on this phone.")
                         .arg(delivery.serverErrors)),
           paragraph(QStringLiteral("Open the outbox to send it again or delete it."), true)},
          {action(QStringLiteral("Open the outbox")),
           action(QStringLiteral("OK"), OvColors::text())},
          QStringLiteral("outbox-stuck-dialog"), parent) {
  // The indexes follow the order of the action list above. The dialog only returns the choice;
  // _showStuck opens the outbox.
  connect(actions()[0], &QPushButton::clicked, this, [this] { closeRoute(this, true); });
  connect(actions()[1], &QPushButton::clicked, this, [this] { closeRoute(this, false); });
}

SpotterNoticeHost::SpotterNoticeHost(OvSpotterSession* session, QWidget* child, QWidget* parent)
    : QWidget(parent), _session(session), _syncSoon(this, [this] { _sync(); }) {
  setObjectName(QStringLiteral("spotterNoticeHost"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(child);
  // Checks run after the frame: a dialog is never pushed from inside a paint or layout.
  if (session) connect(session, &OvNotifier::changed, this, [this] { _syncSoon.request(); });
  // Catches notices that were already due before this host began to listen.
  _syncSoon.request();
}

// A check that returns early is not queued: the next session change or the end of the open notice
// brings another one.
void SpotterNoticeHost::_sync() {
  if (!OvShownGuard(this) || _opening || !_session) return;
  if (!OvNavigator::maybeOf(this)) return;
  OvSpotterQueue& queue = _session->queue();
  // Refusals go before stuck reports, and only the front one is taken; the rest wait for the _sync
  // that follows its dialog.
  if (const auto refusals = queue.unseenRefusals(); !refusals.empty()) {
    ovSpawn(this, _showRefusal(refusals.front()));
  } else if (const auto stuck = queue.unnoticedStuck(); !stuck.empty()) {
    ovSpawn(this, _showStuck(stuck.front()));
  }
}

// The refusal is taken by value because the coroutine outlives the list in _sync from which it
// came.
QCoro::Task<void> SpotterNoticeHost::_showRefusal(OvOutboxRefusal refusal) {
  _opening = true;
  // The host can be destroyed while the dialog is open, so after each wait it is reached only
  // through this pointer. The queue has its own pointer, so marking does not need the host.
  QPointer<SpotterNoticeHost> self(this);
  QPointer<OvSpotterQueue> queue = &_session->queue();
  auto* route = new OvRoute(OvRouteKind::dialog, new OutboxRefusalDialog(refusal));
  _open = route;
  auto shown = ovPushRoute(this, route);
  co_await shown;
  // The notice counts as seen however it closed, also when this host has gone meanwhile.
  if (queue) {
    // Has to finish before the next _sync, which would otherwise find the same refusal unseen and
    // open it again.
    auto mark = queue->markRefusalSeen(refusal.draft.submissionKey);
    co_await mark;
  }
  if (!self) co_return;
  _opening = false;
  _sync();
}

QCoro::Task<void> SpotterNoticeHost::_showStuck(OvSpotterDraft draft) {
  _opening = true;
  QPointer<SpotterNoticeHost> self(this);
  QPointer<OvSpotterQueue> queue = &_session->queue();
  // Fetched before the wait, since the host may no longer exist when the outbox page is to be
  // opened.
  QPointer<OvNavigator> navigator = OvNavigator::maybeOf(this);
  auto* route = new OvRoute(OvRouteKind::dialog,
                            new OutboxStuckDialog(draft, queue->deliveryOf(draft.submissionKey)));
  _open = route;
  auto shown = ovPushRoute<bool>(this, route);
  // Empty if the dialog closed without a choice. The report is then marked like the others, but
  // the comparison with true fails and no page opens.
  const std::optional<bool> answer = co_await shown;
  // A tap outside counts as noticed too.
  if (queue) {
    auto mark = queue->markStuckNoticed(draft.submissionKey);
    co_await mark;
  }
  if (self) _opening = false;
  if (answer == true && navigator && queue) {
    // The page is no dialog of ours: a notice due meanwhile opens over it.
    auto page = ovPushPage(navigator, new SpotterOutboxScreen(queue));
    co_await page;
  }
  if (!self) co_return;
  _opening = false;
  _sync();
}
