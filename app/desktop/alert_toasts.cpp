/*
 * Turns changes of the alert feed into desktop notifications. After start(), each change of the
 * console runs _onChanged(), which takes the first loaded feed as known and later passes unseen
 * warnings and watches that the settings allow to _show(). That posts them and keeps each alert
 * under a fresh identifier, by which a click or a close finds it again.
 */
#include "desktop/alert_toasts.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUuid>

#include "data/settings.h"
#include "desktop/alert_arrival_host.h"

Q_LOGGING_CATEGORY(lcOvToasts, "orvanta.desktop.toasts")

QString toastBody(const ScopedAlert& scoped, OvInstant now) {
  std::optional<QString> label;
  if (scoped.place) label = scoped.place->chipLabel();
  // arrivalLine() reads only the alert and the label, so the source given here has no effect on
  // the text.
  const QString line = arrivalLine(AlertArrival{scoped.alert, ArrivalSource::sweep, label}, now);
  const QString headline = scoped.alert.headline.value_or(QString());
  if (headline.isEmpty()) return line;
  if (line.isEmpty()) return headline;
  return line + QLatin1Char('\n') + headline;
}

OvAlertToasts::OvAlertToasts(AlertsConsole* alerts, std::function<void(const ScopedAlert&)> open,
                             OvSettings* settings, OvLocalNotifier* notifier, QObject* parent)
    : QObject(parent),
      alerts(alerts),
      open(std::move(open)),
      settings(settings),
      notifier(notifier) {}

OvAlertToasts::~OvAlertToasts() {
  if (notifier && started) notifier->removeListener(this);
}

void OvAlertToasts::start() {
  if (started || disposed) return;
  started = true;
  if (notifier) notifier->addListener(this);
  if (alerts) _listening = connect(alerts, &OvNotifier::changed, this, &OvAlertToasts::_onChanged);
  // Run at once, so a feed that is already loaded becomes the baseline without waiting for a
  // change.
  _onChanged();
}

void OvAlertToasts::dispose() {
  disposed = true;
  disconnect(_listening);
}

void OvAlertToasts::_onChanged() {
  // Before loading nothing is primed; an empty early feed would otherwise make every existing
  // alert look new.
  if (disposed || !alerts || !alerts->loaded()) return;
  std::vector<ScopedAlert> list = alerts->feed();
  ovSortByRank(list);

  if (!primed) {
    primed = true;
    for (const ScopedAlert& s : list) known.insert(s.alert.id);
    return;
  }

  for (const ScopedAlert& s : list) {
    if (known.contains(s.alert.id)) continue;
    // Marked before the filters, so an alert held back by its kind or the settings is not posted
    // when the settings change later.
    known.insert(s.alert.id);
    const AlertKind kind = s.alert.kind();
    if (kind != AlertKind::warning && kind != AlertKind::watch) continue;
    const OvAlertFacts facts{s.alert.event, s.alert.phenomena.value_or(QString()),
                             s.alert.significance.value_or(QString())};
    const std::optional<qint64> placeId =
        s.place ? std::optional<qint64>(s.place->id) : std::nullopt;
    if (settings && !settings->shouldAnnounce(facts, placeId)) continue;
    _show(s);
  }

  // An id that left both the feed and the recently expired list may be posted again.
  QSet<long long> keep;
  for (const ScopedAlert& s : list) keep.insert(s.alert.id);
  for (const ScopedAlert& s : alerts->expired()) keep.insert(s.alert.id);
  // With 1, 2 and 3 known, 2 in the feed and 3 expired, 1 is forgotten.
  known.intersect(keep);
}

void OvAlertToasts::_show(const ScopedAlert& scoped) {
  if (!notifier) {
    qCDebug(lcOvToasts).noquote()
        << "Orvanta: could not post a desktop notification: no notification service";
    return;
  }
  OvLocalNotification n;
  n.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
  n.title = scoped.alert.event;
  n.body = toastBody(scoped, alerts->now());
  // Stored before posting, so a failure reported during the call still finds the entry to remove.
  _posted.insert(n.identifier, scoped);
  QPointer<OvAlertToasts> self(this);
  const QString identifier = n.identifier;
  notifier->notify(n, [self, identifier](OvPluginStatus status) {
    if (status.ok()) return;
    qCDebug(lcOvToasts).noquote() << "Orvanta: could not post a desktop notification: " +
                                         status.message;
    if (self) self->_posted.remove(identifier);
  });
}

void OvAlertToasts::onNotificationClick(const QString& identifier) {
  const auto it = _posted.constFind(identifier);
  if (it == _posted.cend()) return;
  // Copied, and guarded by the pointer above, because the callback may change the table or delete
  // this object.
  const ScopedAlert scoped = it.value();
  QPointer<OvAlertToasts> self(this);
  if (open) open(scoped);
  if (!self) return;
  _posted.remove(identifier);
  if (notifier) notifier->close(identifier);
}

void OvAlertToasts::onNotificationClose(const QString& identifier, const QString&) {
  // A click has already removed its entry before closing, so a close reported for it stops here.
  if (!_posted.remove(identifier)) return;
  if (notifier) notifier->close(identifier);
}
