#pragma once
// Tells the user once, in a dialog over whatever is shown, about a filed report that failed
// later in the outbox: refused, dropped after a day, or no longer retried. It draws its
// child unchanged and opens at most one of its own dialogs at a time.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include "core/after_frame.h"
#include "data/spotter_session.h"
#include "screens/spotter/outbox_screen.h"

class OvRoute;

// The notice of a refused (or expired) report; closes with no value.
class OutboxRefusalDialog : public SpotterNoticeDialog {
  Q_OBJECT
 public:
  explicit OutboxRefusalDialog(const OvOutboxRefusal& refusal, QWidget* parent = nullptr);
  // The muted paragraph for the refusal's reason.
  static QString reasonText(const OvOutboxRefusal& refusal);
};

// The notice of a report the outbox stopped retrying; closes with true ("Open the
// outbox") or false ("OK").
class OutboxStuckDialog : public SpotterNoticeDialog {
  Q_OBJECT
 public:
  OutboxStuckDialog(const OvSpotterDraft& draft, const OvOutboxDelivery& delivery,
                    QWidget* parent = nullptr);
  static QString titleFor(const OvSpotterDraft& draft);
};

class SpotterNoticeHost : public QWidget {
  Q_OBJECT
 public:
  SpotterNoticeHost(OvSpotterSession* session, QWidget* child, QWidget* parent = nullptr);

  OvSpotterSession* session() const { return _session; }
  // The route of the notice on screen, or null.
  OvRoute* openDialog() const { return _open; }
  // The one check: opens the next due notice when none of ours is open.
  void _sync();

 private:
  QCoro::Task<void> _showRefusal(OvOutboxRefusal refusal);
  QCoro::Task<void> _showStuck(OvSpotterDraft draft);

  QPointer<OvSpotterSession> _session;
  QPointer<OvRoute> _open;
  bool _opening = false;
  OvAfterFrameOnce _syncSoon;
};
