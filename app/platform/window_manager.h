#pragma once
// The window manager plugin as the app sees it: the host's main window, sized
// and placed in logical pixels, and its events.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

#include "platform/plugin_registry.h"

class QWidget;

enum class OvWindowEvent {
  close,
  focus,
  blur,
  maximize,
  unmaximize,
  minimize,
  restore,
  resize,
  move,
  enterFullScreen,
  leaveFullScreen,
};

class OvWindowListener {
 public:
  virtual ~OvWindowListener() = default;
  virtual void onWindowEvent(OvWindowEvent event) = 0;
};

class OvWindowManager : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "window_manager";
  std::string channel() const override { return kChannel; }

  // Where the app puts its root view.
  virtual QWidget* viewContainer() = 0;

  // Runs `ready` once the native window exists and can be shown (on a later
  // turn of the event loop, never inside this call).
  virtual void waitUntilReadyToShow(std::function<void()> ready) = 0;

  virtual bool isFullScreen() const = 0;
  virtual void setFullScreen(bool on) = 0;
  virtual bool isMaximized() const = 0;
  virtual void unmaximize() = 0;
  virtual bool isMinimized() const = 0;
  virtual void restore() = 0;

  virtual QRect bounds() const = 0;
  virtual void setSize(QSize size) = 0;
  virtual void setPosition(QPoint topLeft) = 0;
  virtual void setMinimumSize(QSize size) = 0;
  virtual void setTitle(const QString& title) = 0;
  virtual bool isVisible() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;

  // With prevent-close on, the close button only reports a close event.
  virtual void setPreventClose(bool on) = 0;
  virtual bool isPreventClose() const = 0;
  // Destroys the window; the host then leaves its event loop.
  virtual void destroy() = 0;

  virtual void addListener(OvWindowListener* listener) = 0;
  virtual void removeListener(OvWindowListener* listener) = 0;
};
