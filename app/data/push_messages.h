#pragma once
// OvPushMessages turns a data-only push message about an alert into a local notification,
// after the announcement rule of the desktop notifications. Only a platform with a push
// service hands it messages (through backgroundHandler); the desktop build never does.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "models/alert.h"

class OvLocalNotifier;
class OvPrefs;

// One push message: whether it carries a notification part, and its data map.
struct OvPushMessage {
  bool hasNotification = false;
  QVariantMap data;
};

class OvPushMessages {
 public:
  // The saved places as (id, name), read afresh for each message; by default from the
  // saved places store over `prefs`.
  using PlaceNames = std::function<QCoro::Task<std::vector<std::pair<qint64, QString>>>()>;

  // Null `prefs`: the process's preference store. Null `notifier`: the one installed with
  // setNotifier, taken on first use.
  explicit OvPushMessages(OvPrefs* prefs = nullptr, OvLocalNotifier* notifier = nullptr,
                          PlaceNames placeNames = {});

  // Where a platform with a push service installs its local notification service.
  static void setNotifier(OvLocalNotifier* notifier);

  QCoro::Task<void> handle(OvPushMessage message);

  static std::optional<OvAlert> _alertFrom(const QVariantMap& data);
  QCoro::Task<std::optional<qint64>> _placeIdFor(std::optional<QString> name);
  static QString _body(const QVariantMap& data);
  static bool _isCritical(const QVariantMap& data);

 private:
  QCoro::Task<void> _show(QString alertId, OvAlert alert, QString body, bool critical);
  OvLocalNotifier* _plugin();

  OvPrefs* _prefs;
  OvLocalNotifier* _notifier;
  PlaceNames _placeNames;
};

// The entry point for push messages that arrive in the background; never fails.
QCoro::Task<void> backgroundHandler(OvPushMessage message);
