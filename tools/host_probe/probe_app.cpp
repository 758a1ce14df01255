// A stand-in for the app library, used by the host tests: it writes what the
// host handed it (arguments, plugin channels, the window's physical geometry
// before the first frame, visibility around that frame) to the file named by
// ORVANTA_PROBE_OUT, then destroys the window so the host ends.
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "platform/app_entry.h"
#include "platform/plugin_registry.h"
#include "platform/window_manager.h"

namespace {

// Stays open until the process ends and is not deleted, so line() must flush after each write or
// buffered text could be lost.
QFile* g_out = nullptr;

void line(const QByteArray& text) {
  if (!g_out) return;
  g_out->write(text + "\n");
  g_out->flush();
}

// Asks the X server for "x,y,width,height" in physical pixels; QWidget::geometry() would give
// sizes already divided by the scale factor.
QByteArray physicalGeometry(QWidget* window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return "no-x11";
  xcb_connection_t* c = x11->connection();
  // winId() creates the native window if there is none yet, so this works before the window is
  // shown.
  const auto id = xcb_window_t(window->winId());
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  if (!g) return "no-geometry";
  // The geometry reply's x and y are relative to the parent window, so the origin is translated to
  // root coordinates: at 0,0 inside a frame at 100,80 it becomes 100,80.
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, g->root, 0, 0), nullptr);
  QByteArray out = QByteArray::number(t ? t->dst_x : g->x) + "," +
                   QByteArray::number(t ? t->dst_y : g->y) + "," + QByteArray::number(g->width) +
                   "," + QByteArray::number(g->height);
  std::free(t);
  std::free(g);
  return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ovAppMain(int argc, const char* const* argv,
                                                                OvPluginRegistry* registry) {
  g_out = new QFile(qEnvironmentVariable("ORVANTA_PROBE_OUT"));
  if (!g_out->open(QIODevice::WriteOnly)) return 1;
  // Hex keeps spaces and newlines inside an argument from breaking the line format: "a b" is
  // written as 612062.
  for (int i = 0; i < argc; ++i) line("arg " + QByteArray(argv[i]).toHex());
  if (argv[argc] != nullptr) line("argv not terminated");
  QByteArray channels;
  for (const std::string& c : registry->channels()) channels += " " + QByteArray(c.c_str());
  line("channels" + channels);
  auto* wm = registry->get<OvWindowManager>();
  if (!wm) return 1;
  QWidget* window = wm->viewContainer()->window();
  line("title " + window->windowTitle().toUtf8());
  line("geometry " + physicalGeometry(window));
  line("visible-at-entry " + QByteArray::number(window->isVisible()));
  if (qEnvironmentVariable("ORVANTA_PROBE_MODE") == "fail") return 1;
  // Runs only once the event loop turns after this function returns; the nested timer waits for a
  // later pass.
  QTimer::singleShot(0, window, [wm, window] {
    line("visible-before-frame " + QByteArray::number(window->isVisible()));
    QTimer::singleShot(0, window, [wm, window] {
      line("visible-after-frame " + QByteArray::number(window->isVisible()));
      wm->destroy();
    });
  });
  return 0;
}
