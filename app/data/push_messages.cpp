/*
 * Turns the data map of a push message into an alert record, asks the user's settings whether to
 * announce it, and posts a local notification. Messages that already carry a notification, name no
 * event or fail the settings rule end without a sound or an error. Failures to post are thrown out
 * of the handler, and the background entry point catches and logs them. The notifier installed for
 * the process is the one piece of shared state.
 */
#include "data/push_messages.h"

#include <QLoggingCategory>
#include <exception>

#include "core/log.h"
#include "core/prefs.h"
#include "data/saved_locations.h"
#include "data/settings.h"
#include "platform/local_notifier.h"
#include "platform/plugin_await.h"

namespace {
// Returns a reference to the static pointer, so setNotifier can assign through the same function
// that _plugin reads. It is null until something is installed.
OvLocalNotifier*& installedNotifier() {
  static OvLocalNotifier* notifier = nullptr;
  return notifier;
}

// The value as text, or none when it is absent or not a text.
std::optional<QString> textOf(const QVariantMap& data, const QString& key) {
  const auto it = data.constFind(key);
  if (it == data.constEnd() || it->typeId() != QMetaType::QString) return std::nullopt;
  return it->toString();
}

// The text form of any value ("" when absent).
QString textFormOf(const QVariantMap& data, const QString& key) {
  return data.value(key).toString();
}

// The saved places, read afresh from the preference store.
QCoro::Task<std::vector<std::pair<qint64, QString>>> savedPlaceNames(OvPrefs* prefs) {
  SavedLocations store(nullptr, prefs);
  co_await store.load();
  std::vector<std::pair<qint64, QString>> names;
  for (const SavedLocation& place : store.places()) names.emplace_back(place.id, place.name);
  co_return names;
}

// Owns its text, so the pointer from what() stays valid as long as the exception does.
class HandlingFailed : public std::exception {
 public:
  explicit HandlingFailed(QByteArray what) : _what(std::move(what)) {}
  const char* what() const noexcept override { return _what.constData(); }

 private:
  QByteArray _what;
};
}  // namespace

OvPushMessages::OvPushMessages(OvPrefs* prefs, OvLocalNotifier* notifier, PlaceNames placeNames)
    : _prefs(prefs), _notifier(notifier), _placeNames(std::move(placeNames)) {
  if (!_placeNames) _placeNames = [prefs] { return savedPlaceNames(prefs); };
}

void OvPushMessages::setNotifier(OvLocalNotifier* notifier) { installedNotifier() = notifier; }

// Once found, the notifier is kept: a later setNotifier does not reach an object that has already
// taken one. While none is installed, each call looks again.
OvLocalNotifier* OvPushMessages::_plugin() {
  if (!_notifier) _notifier = installedNotifier();
  return _notifier;
}

std::optional<OvAlert> OvPushMessages::_alertFrom(const QVariantMap& data) {
  const std::optional<QString> event = textOf(data, QStringLiteral("event"));
  if (!event) return std::nullopt;
  bool ok = false;
  long long id = textFormOf(data, QStringLiteral("alert_id")).toLongLong(&ok);
  // An alert_id such as "12345" is used as the number; one that is not a whole number, or is
  // absent, gives way to a hash of the event text. The explicit seed makes equal events get equal
  // ids.
  if (!ok) id = static_cast<long long>(qHash(*event, 0));
  nlohmann::json properties = nlohmann::json::object();
  properties["event"] = event->toStdString();
  // An absent key is left out of the properties instead of being written as an empty value. The
  // names can differ: "area" is filled from "place".
  const auto put = [&](const char* key, const char* from) {
    const auto it = data.constFind(QString::fromLatin1(from));
    if (it == data.constEnd()) return;
    // A value of another type reaches the record reader as it is and is refused there.
    properties[key] = it->typeId() == QMetaType::QString
                          ? nlohmann::json(it->toString().toStdString())
                          : nlohmann::json(it->toDouble());
  };
  put("phenomena", "phenomena");
  put("significance", "significance");
  put("area", "place");
  put("headline", "headline");
  put("ends", "ends");
  return OvAlert::fromProperties(properties, nullptr, id);
}

// Matches without regard to case. An absent or blank name gives none before the places are read,
// and so does a name shared by two places, since picking one could apply the wrong place's
// choices.
QCoro::Task<std::optional<qint64>> OvPushMessages::_placeIdFor(std::optional<QString> name) {
  if (!name) co_return std::nullopt;
  const QString wanted = name->trimmed().toLower();
  if (wanted.isEmpty()) co_return std::nullopt;
  auto reading = _placeNames();
  const std::vector<std::pair<qint64, QString>> places = co_await std::move(reading);
  std::optional<qint64> found;
  for (const auto& [id, placeName] : places) {
    if (placeName.toLower() != wanted) continue;
    if (found) co_return std::nullopt;  // several: none
    found = id;
  }
  co_return found;
}

// A headline of only spaces counts as absent. Without one, the place "Denver" gives "In effect for
// Denver." and no place gives "In effect for your area."
QString OvPushMessages::_body(const QVariantMap& data) {
  const QString headline = textFormOf(data, QStringLiteral("headline")).trimmed();
  if (!headline.isEmpty()) return headline;
  const std::optional<QString> place = textOf(data, QStringLiteral("place"));
  return QStringLiteral("In effect for ") + (place ? *place : QStringLiteral("your area")) +
         QStringLiteral(".");
}

// A storm message is judged by its rung alone: "80" is critical, "79" is not, and text that is no
// number is not either. The phenomena code is looked at only for other kinds, in upper case, so
// "to" matches "TO".
bool OvPushMessages::_isCritical(const QVariantMap& data) {
  if (textFormOf(data, QStringLiteral("kind")) == QLatin1String("storm")) {
    bool ok = false;
    const int rung = textFormOf(data, QStringLiteral("rung")).toInt(&ok);
    return ok && rung >= 80;
  }
  static const QStringList kCritical{"TO", "SV", "FF", "HU", "SS", "TR"};
  return kCritical.contains(textFormOf(data, QStringLiteral("phenomena")).toUpper());
}

QCoro::Task<void> OvPushMessages::handle(OvPushMessage message) {
  if (message.hasNotification) co_return;  // the platform shows it
  const std::optional<OvAlert> alert = _alertFrom(message.data);
  if (!alert) co_return;
  // Settings are loaded anew for each message and before the rule is asked, so the decision uses
  // what is stored now. A place that could not be matched is passed on as none and does not stop
  // the message.
  OvSettings settings(_prefs);
  co_await settings.load();
  const std::optional<qint64> placeId =
      co_await _placeIdFor(textOf(message.data, QStringLiteral("place")));
  const OvAlertFacts facts{alert->event, alert->phenomena.value_or(QString()),
                           alert->significance.value_or(QString())};
  if (!settings.shouldAnnounce(facts, placeId)) co_return;
  co_await _show(textFormOf(message.data, QStringLiteral("alert_id")), *alert, _body(message.data),
                 _isCritical(message.data));
}

QCoro::Task<void> OvPushMessages::_show(QString alertId, OvAlert alert, QString body,
                                        bool critical) {
  OvLocalNotifier* plugin = _plugin();
  if (!plugin) throw HandlingFailed("no local notification service");
  OvLocalNotification notification;
  // Built from the alert_id text and not from the record's number, so messages with the same
  // alert_id share an identifier.
  notification.identifier = QStringLiteral("push-alert-") + alertId;
  notification.title = alert.event;
  notification.body = body;
  // Critical alerts sound; the rest arrive quietly.
  notification.silent = !critical;
  // Bridges the notifier's completion callback to something that can be awaited. The coroutine
  // stays here until the result arrives, so a refused notification reaches the caller as an
  // exception.
  auto posted = ovPluginCall<OvPluginStatus>(
      [&](auto done) { plugin->notify(notification, std::move(done)); });
  const OvPluginStatus status = co_await std::move(posted);
  if (!status.ok()) throw HandlingFailed(status.message.toUtf8());
}

// Uses the default preference store and the installed notifier. The second catch takes exceptions
// not derived from std::exception, so these do not escape to the platform's caller either.
QCoro::Task<void> backgroundHandler(OvPushMessage message) {
  try {
    OvPushMessages messages;
    co_await messages.handle(std::move(message));
  } catch (const std::exception& e) {
    qCDebug(lcOvCore).noquote() << QStringLiteral("Background push not handled: ") +
                                       QString::fromUtf8(e.what());
  } catch (...) {
    qCDebug(lcOvCore).noquote() << QStringLiteral("Background push not handled: unknown error");
  }
}
