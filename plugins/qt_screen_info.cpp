/*
 * Copies what Qt knows about screens and the cursor into plain values, so callers hold no QScreen
 * pointer that could dangle when a monitor is unplugged.
 */
#include "qt_screen_info.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {
OvDisplay displayOf(QScreen* s) {
  OvDisplay d;
  // primaryScreen is null when no screen is connected; the caller then gets a default display.
  if (!s) return d;
  d.id = s->name();
  d.name = s->model().isEmpty() ? s->name() : s->model();
  d.frame = s->geometry();
  d.visibleFrame = s->availableGeometry();
  d.scaleFactor = s->devicePixelRatio();
  return d;
}
}  // namespace

std::vector<OvDisplay> QtScreenInfo::allDisplays() const {
  std::vector<OvDisplay> out;
  for (QScreen* s : QGuiApplication::screens()) out.push_back(displayOf(s));
  return out;
}

OvDisplay QtScreenInfo::primaryDisplay() const {
  return displayOf(QGuiApplication::primaryScreen());
}

QPoint QtScreenInfo::cursorScreenPoint() const { return QCursor::pos(); }
