/*
 * Follows the desktop's light or dark preference over the D-Bus session bus. One object subscribes
 * to the portal's change signal and asks once for the current value; both answers go through
 * unwrap into apply, which stores the brightness and emits changed only when it differs. Until a
 * reply arrives, brightness() answers light.
 */
#include "theme/platform_brightness.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOvBrightness, "orvanta.theme.brightness")

namespace {
constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";
constexpr auto kInterface = "org.freedesktop.portal.Settings";
constexpr auto kNamespace = "org.freedesktop.appearance";
constexpr auto kKey = "color-scheme";

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant v) {
  // A value that does not convert to a number becomes 0 here, which apply treats as light.
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    v = v.value<QDBusVariant>().variant();
  return v.toUInt();
}

// Reads the portal once (without blocking) and follows its change signal.
class OvPortalBrightness : public OvPlatformBrightness {
  Q_OBJECT
 public:
  explicit OvPortalBrightness(QObject* parent) : OvPlatformBrightness(parent) {
    auto bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is connected or asked, so the object stays on light.
    if (!bus.isConnected()) return;
    // Subscribing before the read means a change made while the read is pending is still heard.
    // The slot is matched by its text at run time, so a renamed or retyped onSettingChanged would
    // compile and hear nothing.
    bus.connect(kService, kPath, kInterface, "SettingChanged", this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
    msg << QString(kNamespace) << QString(kKey);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      QDBusPendingReply<QVariant> reply = *w;
      // An error, including the 2000 ms timeout, leaves _b as it was.
      if (reply.isError()) {
        qCDebug(lcOvBrightness) << "Reading the colour scheme failed:" << reply.error().message();
        return;
      }
      apply(unwrap(reply.value()));
    });
  }
  OvBrightness brightness() const override { return _b; }

 private slots:
  void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    // The signal covers every portal setting, so both namespace and key must match.
    if (ns == kNamespace && key == kKey) apply(unwrap(value.variant()));
  }

 private:
  // 1 asks for dark; 0 (no preference) and 2 (light) mean light.
  void apply(uint scheme) {
    const OvBrightness b = scheme == 1 ? OvBrightness::dark : OvBrightness::light;
    if (b == _b) return;
    _b = b;
    emit changed();
  }
  OvBrightness _b = OvBrightness::light;
};
}  // namespace

OvPlatformBrightness* OvPlatformBrightness::system() {
  static OvPlatformBrightness* instance = new OvPortalBrightness(QCoreApplication::instance());
  return instance;
}

#include "platform_brightness.moc"
