#pragma once
// The program's top-level windows on the X display, found from outside as a user's tools
// see them, and a size given to one the way a window manager would.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "support/program_screen.h"

inline QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Top-level windows of the display whose name is `name` and whose class is the program's,
// with their map state. (A tray icon not docked yet is a top-level window of the same name.)
struct XWindowBox {
  xcb_window_t id = 0;
  QRect box;
};
struct XWindow {
  xcb_window_t id = 0;
  bool viewable = false;
  QSize size;
  // Larger than any tray icon: a docked icon is a window of the same name and class, and a
  // close or a size sent to it would go to the icon.
  bool isMainWindow() const { return viewable && size.width() > 64 && size.height() > 64; }
};
inline QList<XWindow> windowsNamed(const QString& name) {
  QList<XWindow> out;
  const QString tree = run("xwininfo", {"-root", "-tree"});
  static const QRegularExpression line(
      QStringLiteral(R"re(^\s*(0x[0-9a-f]+) "([^"]*)": \("orvanta" "[^"]*"\)\s+(\d+)x(\d+))re"),
      QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(tree); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(2) != name) continue;
    XWindow w;
    w.id = xcb_window_t(m.captured(1).toUInt(nullptr, 16));
    w.viewable = run("xwininfo", {"-id", m.captured(1)}).contains("IsViewable");
    w.size = QSize(m.captured(3).toInt(), m.captured(4).toInt());
    out << w;
  }
  return out;
}

// Sends one request on a connection of its own and waits until the server has handled it
// before hanging up: a server that sees the hang-up first drops what it had not read yet (on a
// busy machine most such requests went, and the window stayed as it was).
template <class Send>
void ovSendOnce(Send send) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!xcb_connection_has_error(c)) free(xcb_request_check(c, send(c)));
  xcb_disconnect(c);
}

// What a window manager sends a top-level window for its title bar's close button.
inline void ovCloseWindow(xcb_window_t id) {
  ovSendOnce([id](xcb_connection_t* c) {
    const auto atom = [c](const char* name) {
      auto* r =
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
      const xcb_atom_t a = r ? r->atom : 0;
      free(r);
      return a;
    };
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = id;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    return xcb_send_event_checked(c, 0, id, XCB_EVENT_MASK_NO_EVENT,
                                  reinterpret_cast<const char*>(&e));
  });
}

// Gives a top-level window a new size (no window manager runs under the test's server).
inline void ovResizeWindow(xcb_window_t id, int width, int height) {
  ovSendOnce([=](xcb_connection_t* c) {
    const uint32_t size[] = {uint32_t(width), uint32_t(height)};
    return xcb_configure_window_checked(c, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                        size);
  });
}

// The program's window made `width` x 860 as a window manager would; asked again while the
// program may still be placing its window itself, or slow to draw on a loaded machine.
// `screen` and `window` hold the last look.
[[nodiscard]] inline bool ovNarrowWindow(int width, QImage& screen, QRect& window) {
  return QTest::qWaitFor(
      [&] {
        for (const XWindow& w : windowsNamed(QStringLiteral("Orvanta")))
          if (w.isMainWindow()) ovResizeWindow(w.id, width, 860);
        QTest::qWait(300);
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        window = ovWindowOn(screen);
        return window.width() <= width + 2;
      },
      40000);
}
