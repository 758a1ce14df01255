/*
 * Turns the state of the saved places, alerts and conditions into an icon, tooltip, title and menu
 * for the tray plug-in. After start(), a change signal or a new window visibility goes through
 * _onChanged(), which queues one _runUpdate(); _update() takes a snapshot, compares it with the
 * last one and draws only if they differ. Clicks come back through the listener methods, and menu
 * items find their callbacks by id in _actions. Failures are thrown up to _runUpdate(), which logs
 * them. dispose() ends it for good: the disposed flag stops later updates and clicks.
 */
#include "desktop/tray.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

#include "data/saved_locations.h"
#include "state/conditions_console.h"

Q_LOGGING_CATEGORY(lcOvTray, "orvanta.desktop.tray")

namespace {

const QString kDot = QStringLiteral(" \u00b7 ");

// Tooltip and title: a platform without them is no failure.
void optionalCall(const OvPluginStatus& status) {
  if (status.ok() || status.notImplemented()) return;
  throw std::runtime_error(status.message.toStdString());
}

// For calls the tray cannot do without, the icon and the menu: here even "not implemented" counts
// as a failure.
void requiredCall(const OvPluginStatus& status) {
  if (status.ok()) return;
  throw std::runtime_error(status.message.toStdString());
}

void logFailure(const QString& error) {
  qCDebug(lcOvTray).noquote() << "Orvanta: could not update the tray: " + error;
}

std::optional<QString> significanceOf(const std::optional<ScopedAlert>& s) {
  if (!s) return std::nullopt;
  return s->alert.significance;
}

}  // namespace

bool _TraySnapshot::operator==(const _TraySnapshot& o) const {
  // When just one side has a top alert the first test already fails, so o.top is read only when
  // both are set.
  const bool sameTop =
      top.has_value() == o.top.has_value() &&
      (!top || (top->alert.id == o.top->alert.id && significanceOf(top) == significanceOf(o.top)));
  return place == o.place && temperature == o.temperature && sky == o.sky && sameTop &&
         windowVisible == o.windowVisible && ids == o.ids && checking == o.checking &&
         unreached == o.unreached && notUpdating == o.notUpdating;
}

// Has to use the same fields as operator==, with the top alert reduced to id and significance, or
// equal snapshots could hash differently. An absent text is hashed as a control character, which
// sets it apart from an empty one.
size_t qHash(const _TraySnapshot& s, size_t seed) {
  QtPrivate::QHashCombine combine;
  const auto text = [](const std::optional<QString>& t) { return t ? *t : QStringLiteral("\x01"); };
  seed = combine(seed, text(s.place));
  seed = combine(seed, text(s.temperature));
  seed = combine(seed, text(s.sky));
  seed = combine(seed, s.top ? s.top->alert.id : -1);
  seed = combine(seed, text(significanceOf(s.top)));
  for (const long long id : s.ids) seed = combine(seed, id);
  seed = combine(seed, s.checking);
  seed = combine(seed, s.unreached);
  seed = combine(seed, s.notUpdating);
  return combine(seed, s.windowVisible);
}

QString trayBareNumber(const QString& label) {
  // Digits stop at the first other character, so "72.5" gives "72". A label with no leading
  // number, such as a dash, comes back whole.
  static const QRegularExpression leading(QStringLiteral("^-?\\d+"));
  const QRegularExpressionMatch m = leading.match(label);
  return m.hasMatch() ? m.captured(0) : label;
}

// Kinds are listed in the fixed order below, and those with no alerts are left out. Expects a
// non-empty list, since an empty one would leave only the closing words; _tooltip() checks that
// first.
QString trayAlertCountLine(const std::vector<ScopedAlert>& alerts) {
  QStringList parts;
  for (const AlertKind kind :
       {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement}) {
    const auto n = std::count_if(alerts.begin(), alerts.end(),
                                 [kind](const ScopedAlert& s) { return s.alert.kind() == kind; });
    if (n == 0) continue;
    const QString text = n == 1 ? label(kind) : alertKindPlural(kind);
    parts << QString::number(n) + QLatin1Char(' ') + text.toLower();
  }
  return parts.join(QStringLiteral(", ")) + QStringLiteral(" in effect");
}

OvTray::OvTray(AlertsConsole* alerts, ConditionsConsole* conditions, SavedLocations* locations,
               Action hide, std::function<void(const ScopedAlert&)> open, Action quit,
               Action refresh, Action show, OvTrayManager* plugin, QObject* parent)
    : QObject(parent),
      _alerts(alerts),
      _conditions(conditions),
      _locations(locations),
      _hide(std::move(hide)),
      _quit(std::move(quit)),
      _refresh(std::move(refresh)),
      _show(std::move(show)),
      _open(std::move(open)),
      _plugin(plugin) {}

// Covers a tray deleted without dispose(). After dispose() both steps are skipped, because the
// listener and the icon file are already gone.
OvTray::~OvTray() {
  if (_plugin && started && !disposed) _plugin->removeListener(this);
  if (iconFile && !disposed) iconFile->dispose();
}

QCoro::Task<void> OvTray::start() {
  // Runs once. Without a plug-in the tray stays unstarted, and _onChanged() then ignores every
  // change.
  if (started || disposed || !_plugin) co_return;
  started = true;
  iconFile = TrayIconFile::open();
  _plugin->addListener(this);
  for (OvNotifier* source : std::initializer_list<OvNotifier*>{_locations, _alerts, _conditions})
    if (source)
      _listening.push_back(connect(source, &OvNotifier::changed, this, &OvTray::_onChanged));
  // Draws the first state at once instead of waiting for a change signal.
  _runUpdate(true);
  co_return;
}

void OvTray::setWindowVisible(bool visible) {
  if (visible == windowVisible) return;
  windowVisible = visible;
  _onChanged();
}

QCoro::Task<void> OvTray::dispose() {
  if (disposed) co_return;
  // Set before anything is torn down, so an update already queued finds the flag and draws
  // nothing.
  disposed = true;
  for (const auto& c : _listening) disconnect(c);
  _listening.clear();
  if (_plugin && started) {
    _plugin->removeListener(this);
    const OvPluginStatus destroyed = _plugin->destroy();
    if (!destroyed.ok()) logFailure(destroyed.message);
  }
  if (iconFile) iconFile->dispose();
  co_return;
}

void OvTray::_onChanged() {
  // While an update is queued, further changes need no call of their own: the snapshot is taken
  // when it runs and so includes them.
  if (disposed || !started || _queued) return;
  _queued = true;
  QPointer<OvTray> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        // Cleared before the update, so that a change made while it runs queues another one.
        self->_queued = false;
        self->_runUpdate(false);
      },
      Qt::QueuedConnection);
}

void OvTray::_runUpdate(bool force) {
  // This runs from the event loop, and Qt does not support exceptions passing through it, so they
  // end here as a log line.
  try {
    _update(force);
  } catch (const std::exception& e) {
    logFailure(QString::fromUtf8(e.what()));
  }
}

_TraySnapshot OvTray::_snapshot() const {
  _TraySnapshot s;
  s.windowVisible = windowVisible;
  const std::optional<SavedLocation> primary =
      _locations ? _locations->primary() : std::optional<SavedLocation>();
  // With no primary place, the place, temperature and sky stay unset, which the tooltip reads as
  // "no saved places yet".
  if (primary) {
    s.place = primary->chipLabel();
    if (_conditions) {
      if (const auto c = _conditions->conditionsFor(primary->id)) {
        s.temperature = c->temperatureShort();
        s.sky = c->sky;
      }
    }
  }
  if (_alerts) {
    const std::vector<ScopedAlert> all = _alerts->all();
    if (!all.empty()) s.top = all.front();
    // Ids are kept in list order, so a mere reordering of the alerts also counts as a change.
    for (const ScopedAlert& a : all) s.ids.push_back(a.alert.id);
    // At most one of the two flags is set: unanswered and stale gives unreached, unanswered and
    // not stale gives checking, and once answered both are false.
    const bool answered = _alerts->answeredForSaved();
    s.unreached = !answered && _alerts->stale();
    s.checking = !answered && !s.unreached;
    s.notUpdating = _alerts->notUpdating();
  }
  return s;
}

void OvTray::_update(bool force) {
  if (disposed) return;
  const _TraySnapshot snapshot = _snapshot();
  if (!force && last && *last == snapshot) return;
  // Kept even when drawing fails: the same state is not drawn again.
  last = snapshot;
  _drawIcon(snapshot);
  if (disposed) return;
  // Tooltip and title may be unsupported and are then passed over, so the menu below is still set.
  // Any other failure throws and ends the update here.
  optionalCall(_plugin->setToolTip(_tooltip(snapshot)));
  optionalCall(_plugin->setTitle(snapshot.temperature.value_or(QString())));
  requiredCall(_plugin->setContextMenu(_menu()));
}

void OvTray::_drawIcon(const _TraySnapshot& snapshot) {
  const TrayColors colors = TrayGlyph::forAlert(
      snapshot.top ? std::optional<OvAlert>(snapshot.top->alert) : std::nullopt);
  // An en dash stands in for a missing temperature. For "72°F" the small images show "72" and the
  // large ones the full label.
  const QString label = snapshot.temperature.value_or(QStringLiteral("\u2013"));
  const QByteArray ico =
      TrayGlyph::paintIco(colors.background, colors.text, trayBareNumber(label), label);
  if (disposed) return;
  const QString path = iconFile->write(ico);
  // Checked again after each step, because dispose() removes the icon file and its folder, and the
  // plug-in should not be given a path into them.
  if (disposed) return;
  requiredCall(_plugin->setIcon(path));
}

QString OvTray::_tooltip(const _TraySnapshot& s) const {
  QStringList lines;
  if (!s.place) {
    lines << QStringLiteral("Orvanta: no saved places yet");
  } else {
    lines << (s.temperature ? *s.place + kDot + *s.temperature : *s.place);
    if (s.sky) lines << *s.sky;
  }
  // The count line needs the whole list, which the snapshot does not hold, so the alerts are read
  // again here.
  const std::vector<ScopedAlert> all = _alerts ? _alerts->all() : std::vector<ScopedAlert>();
  // "No active alerts" only once an answer backs it and while it is renewed.
  lines << (!all.empty()    ? trayAlertCountLine(all)
            : s.notUpdating ? AlertsConsole::kNoneInLastSet
            : s.unreached   ? QStringLiteral("Alerts for your places not reached. Trying again.")
            : s.checking    ? QStringLiteral("Checking alerts for your places…")
                            : QStringLiteral("No active alerts for your places"));
  // The alerts above come from an older set in this case, so the extra line says that they are not
  // being renewed.
  if (!all.empty() && s.notUpdating) lines << QStringLiteral("Alerts not updating. Trying again.");
  return lines.join(QLatin1Char('\n'));
}

OvTrayMenuItem OvTray::_item(const QString& label, Action action, bool disabled,
                             const QString& toolTip) {
  OvTrayMenuItem item;
  // The counter is not reset between menus, so an id from an earlier menu cannot match an item of
  // the current one and run the wrong action.
  item.id = QStringLiteral("tray-item-%1").arg(++_nextItem);
  item.label = label;
  item.toolTip = toolTip;
  item.disabled = disabled;
  if (action) _actions.insert(item.id, std::move(action));
  return item;
}

std::vector<OvTrayMenuItem> OvTray::_menu() {
  // Drops the callbacks of the previous menu, along with the alerts they hold.
  _actions.clear();
  std::vector<OvTrayMenuItem> items;
  const auto separator = [this] {
    // Separators take an id too, but have no action stored under it.
    OvTrayMenuItem item = _item(QString(), {}, true);
    item.type = QStringLiteral("separator");
    return item;
  };

  const std::optional<SavedLocation> primary =
      _locations ? _locations->primary() : std::optional<SavedLocation>();
  if (!primary) {
    items.push_back(_item(QStringLiteral("No saved places yet"), {}, true));
  } else {
    const std::optional<OvConditions> c =
        _conditions ? _conditions->conditionsFor(primary->id) : std::nullopt;
    const std::optional<QString> temperature = c ? c->temperatureShort() : std::nullopt;
    const QString label = primary->chipLabel();
    items.push_back(
        _item(temperature ? label + QStringLiteral("  ") + *temperature : label, {}, true));
    if (c) {
      QStringList parts;
      if (c->sky) parts << *c->sky;
      if (const auto wind = c->windLine()) parts << *wind;
      if (!parts.isEmpty()) items.push_back(_item(parts.join(kDot), {}, true));
    }
  }
  items.push_back(separator());

  const std::vector<ScopedAlert> all = _alerts ? _alerts->all() : std::vector<ScopedAlert>();
  // Taken for its alert flags only, so that the menu and the tooltip word the same state by the
  // same rules.
  const _TraySnapshot state = _snapshot();
  // Heads the section, over the last set's alerts or in place of "none".
  if (state.notUpdating) items.push_back(_item(QStringLiteral("Alerts not updating"), {}, true));
  if (all.empty()) {
    if (!state.notUpdating)
      items.push_back(_item(state.unreached  ? QStringLiteral("Alerts not reached")
                            : state.checking ? QStringLiteral("Checking alerts…")
                                             : QStringLiteral("No active alerts"),
                            {}, true));
  } else {
    // With 11 alerts the menu lists the first 8 and then "and 3 more".
    const size_t shown = std::min<size_t>(all.size(), kMenuAlerts);
    for (size_t i = 0; i < shown; ++i) {
      const ScopedAlert& s = all[i];
      QString label = s.alert.event;
      if (s.place) label += kDot + s.place->chipLabel();
      // The callback holds its own copy of the alert, so a click opens what the menu showed even
      // if the list has changed since.
      items.push_back(_item(
          label,
          [this, s] {
            if (_open) _open(s);
          },
          false, s.alert.headline.value_or(QString())));
    }
    if (all.size() > shown)
      items.push_back(_item(QStringLiteral("and %1 more").arg(all.size() - shown), {}, true));
  }
  items.push_back(separator());

  // Offers only the step that makes sense now. A change of visibility is part of the snapshot, so
  // it leads to a new menu.
  if (windowVisible)
    items.push_back(_item(QStringLiteral("Hide window"), [this] {
      if (_hide) _hide();
    }));
  else
    items.push_back(_item(QStringLiteral("Open Orvanta"), [this] {
      if (_show) _show();
    }));
  items.push_back(_item(QStringLiteral("Refresh now"), [this] {
    if (_refresh) _refresh();
  }));
  items.push_back(separator());
  items.push_back(_item(QStringLiteral("Quit Orvanta"), [this] {
    if (_quit) _quit();
  }));
  return items;
}

void OvTray::onTrayIconMouseDown() {
  if (disposed) return;
  // The flag is not flipped here: the owner changes it through setWindowVisible() once it has
  // shown or hidden the window.
  if (windowVisible) {
    if (_hide) _hide();
  } else if (_show) {
    _show();
  }
}

void OvTray::onTrayIconRightMouseDown() {
  if (disposed || !_plugin) return;
  try {
    optionalCall(_plugin->popUpContextMenu());
  } catch (const std::exception& e) {
    logFailure(QString::fromUtf8(e.what()));
  }
}

void OvTray::onTrayMenuItemClick(const OvTrayMenuItem& item) {
  // value() gives an empty function for an unknown id, so clicks on headings, separators or items
  // of a replaced menu do nothing.
  if (disposed) return;
  // The action may rebuild the menu: run a copy.
  const Action action = _actions.value(item.id);
  if (action) action();
}
