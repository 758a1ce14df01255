#pragma once
// OvTray: the icon in the notification area, kept in step with the primary place's
// reading and the active alerts (badge, tooltip, title and context menu); a left click
// toggles the window. Redraws only when what it shows changed.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/tray_glyph.h"
#include "platform/tray.h"
#include "state/alerts_console.h"

class ConditionsConsole;
class SavedLocations;

// The values that decide whether the tray must be redrawn.
struct _TraySnapshot {
  std::optional<QString> place;
  std::optional<QString> temperature;
  std::optional<QString> sky;
  std::optional<ScopedAlert> top;
  std::vector<long long> ids;
  bool windowVisible = true;
  // Some saved place has no answer yet: the texts say so instead of "No active alerts",
  // checking until a refresh fails, then not reached.
  bool checking = false;
  bool unreached = false;
  // The latest refresh failed after a set had arrived: the alerts shown are that set.
  bool notUpdating = false;

  // The top alerts count as equal by id and significance alone.
  bool operator==(const _TraySnapshot& other) const;
};
size_t qHash(const _TraySnapshot& snapshot, size_t seed = 0);

// The leading number of a label ("72" of "72°F", "-3" of "-3°C"), else the label itself.
QString trayBareNumber(const QString& label);
// "2 warnings, 1 watch in effect".
QString trayAlertCountLine(const std::vector<ScopedAlert>& alerts);

class OvTray : public QObject, public OvTrayListener {
  Q_OBJECT
 public:
  using Action = std::function<void()>;
  static constexpr int kMenuAlerts = 8;

  OvTray(AlertsConsole* alerts, ConditionsConsole* conditions, SavedLocations* locations,
         Action hide, std::function<void(const ScopedAlert&)> open, Action quit, Action refresh,
         Action show, OvTrayManager* plugin, QObject* parent = nullptr);
  ~OvTray() override;

  QCoro::Task<void> start();
  void setWindowVisible(bool visible);
  QCoro::Task<void> dispose();

  // Queues one update after the current turn; a burst of changes makes one update.
  void _onChanged();
  // Throws what a plugin call or the icon file failed with.
  void _update(bool force = false);
  _TraySnapshot _snapshot() const;
  QString _tooltip(const _TraySnapshot& snapshot) const;
  // The items in order; each selectable one's action is kept under its id.
  std::vector<OvTrayMenuItem> _menu();

  void onTrayIconMouseDown() override;
  void onTrayIconRightMouseDown() override;
  void onTrayMenuItemClick(const OvTrayMenuItem& item) override;

  std::unique_ptr<TrayIconFile> iconFile;
  std::optional<_TraySnapshot> last;
  bool windowVisible = true;
  bool started = false;
  bool disposed = false;

 private:
  void _drawIcon(const _TraySnapshot& snapshot);
  // Runs the update, logging its failure.
  void _runUpdate(bool force);
  OvTrayMenuItem _item(const QString& label, Action action, bool disabled = false,
                       const QString& toolTip = {});

  AlertsConsole* _alerts;
  ConditionsConsole* _conditions;
  SavedLocations* _locations;
  Action _hide, _quit, _refresh, _show;
  std::function<void(const ScopedAlert&)> _open;
  OvTrayManager* _plugin;
  QHash<QString, Action> _actions;
  quint64 _nextItem = 0;
  bool _queued = false;
  std::vector<QMetaObject::Connection> _listening;
};
