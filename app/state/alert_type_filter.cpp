/*
 * Keeps the kinds that are shown and the hazards that are hidden; an alert passes when its kind is
 * in the first list and its hazard key is not in the second. Edits end in _changed(), which starts
 * a save and tells the listeners. restore() fills the same lists from the store and only notifies,
 * so loading does not write back.
 */
#include "state/alert_type_filter.h"

#include <QPointer>
#include <algorithm>

#include "core/spawn.h"
#include "data/map_memory.h"
#include "models/alert_catalogue.h"

namespace {

const char* pluralOf(AlertKind kind) {
  switch (kind) {
    case AlertKind::warning:
      return "warnings";
    case AlertKind::watch:
      return "watches";
    case AlertKind::advisory:
      return "advisories";
    case AlertKind::statement:
      return "statements";
  }
  // Reached only by a value outside the enumerators.
  return "statements";
}

// Started and not awaited; a store that cannot be written is not the user's concern here.
QCoro::Task<void> persist(QStringList hidden, QStringList kinds) {
  // The lists are taken by value, so the coroutine owns its copies while the filter goes on
  // changing.
  try {
    co_await MapMemory::saveAlertTypes(std::move(hidden), std::move(kinds));
  } catch (...) {
  }
}

}  // namespace

AlertTypeFilter::AlertTypeFilter(QObject* parent)
    : OvNotifier(parent), _kinds(kAllKinds.begin(), kAllKinds.end()) {}

QCoro::Task<void> AlertTypeFilter::restore() {
  QPointer<AlertTypeFilter> self(this);
  std::optional<MapMemoryAlertTypes> stored;
  try {
    stored = co_await MapMemory::loadAlertTypes();
  } catch (...) {
  }
  // `self` is tested first because reading `_disposed` needs a living object. A failed or empty
  // load leaves the lists as they were.
  if (!self || _disposed || !stored) co_return;
  _kinds.clear();
  // Keeps the stored order and drops unknown names and repeats; an empty stored list shows no kind
  // at all.
  for (const QString& n : stored->kinds)
    for (AlertKind kind : kAllKinds)
      if (n == QLatin1String(name(kind)) && !_shows(kind)) _kinds.push_back(kind);
  _hidden = ovKnownHazards(stored->hidden);
  notifyListeners();
}

bool AlertTypeFilter::_shows(AlertKind kind) const {
  return std::find(_kinds.begin(), _kinds.end(), kind) != _kinds.end();
}

bool AlertTypeFilter::matches(const OvAlert& alert) const {
  const OvAlertFacts facts{alert.event, alert.phenomena.value_or(QString()),
                           alert.significance.value_or(QString())};
  // The hazard key is read only when some hazard is hidden: it is the costly part.
  return _shows(ovKindOf(facts)) && (_hidden.isEmpty() || !_hidden.contains(ovHazardKeyOf(facts)));
}

bool AlertTypeFilter::wide() const {
  // Comparing sizes is enough because every path that adds a kind keeps `_kinds` free of repeats.
  return _kinds.size() == kAllKinds.size() && _hidden.isEmpty();
}

// Each hidden key counts as one catalogue entry, so the keys given to setHazards() should come
// from ovHazardKeys().
int AlertTypeFilter::shownTypes() const { return int(ovHazardKeys().size()) - int(_hidden.size()); }

QString AlertTypeFilter::summary() const {
  if (wide()) return QStringLiteral("Every alert type");
  if (_kinds.empty()) return QStringLiteral("No warning, watch, advisory or statement selected");
  QStringList parts;
  if (_kinds.size() < kAllKinds.size()) {
    QStringList shown;
    for (AlertKind kind : kAllKinds)
      if (_shows(kind)) shown << QLatin1String(pluralOf(kind));
    parts << shown.join(QStringLiteral(" and "));
  }
  if (!_hidden.isEmpty())
    parts << QStringLiteral("%1 of %2 types").arg(shownTypes()).arg(ovHazardKeys().size());
  QString out = parts.join(QStringLiteral(", "));
  // With warnings and watches shown and 3 of 40 hazards hidden, the text is "Warnings and watches,
  // 37 of 40 types". A leading digit stays as it is.
  if (!out.isEmpty()) out[0] = out[0].toUpper();
  return out;
}

bool AlertTypeFilter::onlyKind(AlertKind kind) const {
  return _kinds.size() == 1 && _kinds.front() == kind;
}

void AlertTypeFilter::toggleKind(AlertKind kind) {
  const auto it = std::find(_kinds.begin(), _kinds.end(), kind);
  if (it != _kinds.end())
    _kinds.erase(it);
  else
    _kinds.push_back(kind);
  _changed();
}

void AlertTypeFilter::setKinds(const std::vector<AlertKind>& kinds) {
  _kinds.clear();
  for (AlertKind kind : kinds)
    if (!_shows(kind)) _kinds.push_back(kind);
  _changed();
}

void AlertTypeFilter::setHazards(const QStringList& keys, bool show) {
  for (const QString& key : keys) {
    if (show)
      _hidden.removeAll(key);
    else if (!_hidden.contains(key))
      _hidden << key;
  }
  // Called once after the loop, so a batch of keys costs one save and one notification.
  _changed();
}

void AlertTypeFilter::reset() {
  _kinds.assign(kAllKinds.begin(), kAllKinds.end());
  _hidden.clear();
  _changed();
}

// A restore() still waiting for the store sees the flag and drops its result.
void AlertTypeFilter::dispose() { _disposed = true; }

void AlertTypeFilter::_changed() {
  QStringList kinds;
  for (AlertKind kind : _kinds) kinds << QLatin1String(name(kind));
  // The save is not awaited; listeners are told at once, whether or not it succeeds.
  ovSpawn(this, persist(_hidden, kinds));
  notifyListeners();
}
