/*
 * Supplies the Linux side of the host's platform steps. The dark or light preference is asked of
 * the desktop portal over D-Bus, and applyTitleBarTheme writes the answer as a property on the X11
 * window. Whenever a link in that chain gives no answer, the window is left as it is.
 */
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QWidget>
#include <cstring>

#include "../command_line.h"
#include "../host_platform.h"

namespace HostPlatform {

void attachConsole() {}  // a terminal's streams are already ours

void enterApartment() {}

void leaveApartment() {}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // The leading :: picks the global function; without it this one would call itself without end.
  return ::commandLineArguments(argc, argv);
}

std::optional<bool> prefersDarkTheme() {
  // The desktop portal's appearance setting: 1 prefers dark, 2 prefers light.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  // Blocks the calling thread, so the wait is limited to 500 ms if the portal does not answer.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::nullopt;
  QVariant v = reply.arguments().first();
  // The value comes wrapped in one or two variants.
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    v = v.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = v.toUInt(&ok);
  // 0 states no preference, and values above 2 are unknown; both count as no answer.
  if (!ok || scheme == 0 || scheme > 2) return std::nullopt;
  return scheme == 1;
}

void applyTitleBarTheme(QWidget* window) {
  if (!window) return;
  const std::optional<bool> dark = prefersDarkTheme();
  if (!dark) return;
  // Null when Qt runs on something other than X11, such as Wayland.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  // Window managers that draw GTK-style decorations read this hint.
  xcb_connection_t* c = x11->connection();
  static const char kName[] = "_GTK_THEME_VARIANT";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(kName), kName), nullptr);
  xcb_intern_atom_reply_t* utf8 =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "UTF8_STRING"), nullptr);
  // Either reply may be null after a failed request; free accepts null, so both are released on
  // every path from here.
  if (atom && utf8) {
    const char* value = *dark ? "dark" : "light";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom->atom,
                        utf8->atom, 8, std::strlen(value), value);
    // xcb buffers requests, so without a flush the property could reach the server late.
    xcb_flush(c);
  }
  std::free(atom);
  std::free(utf8);
}

}  // namespace HostPlatform
