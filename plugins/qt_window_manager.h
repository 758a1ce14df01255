/*
 * Declares the window plugin, which is both the app's command interface and an event filter on the
 * host's window. It owns neither widget. Listeners are raw pointers, so each must be removed
 * before it is deleted.
 */
#pragma once
// Window manager plugin over the host's top-level Qt window.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/window_manager.h"

class QtWindowManager : public QObject, public OvWindowManager {
  Q_OBJECT
 public:
  // `destroyWindow` ends the window the host's way (the host then leaves its loop).
  QtWindowManager(QWidget* window, QWidget* content, std::function<void()> destroyWindow);
  ~QtWindowManager() override;

  QWidget* viewContainer() override;
  void waitUntilReadyToShow(std::function<void()> ready) override;
  bool isFullScreen() const override;
  void setFullScreen(bool on) override;
  bool isMaximized() const override;
  void unmaximize() override;
  bool isMinimized() const override;
  void restore() override;
  QRect bounds() const override;
  void setSize(QSize size) override;
  void setPosition(QPoint topLeft) override;
  void setMinimumSize(QSize size) override;
  void setTitle(const QString& title) override;
  bool isVisible() const override;
  void show() override;
  void hide() override;
  void focus() override;
  void setPreventClose(bool on) override;
  bool isPreventClose() const override;
  void destroy() override;
  void addListener(OvWindowListener* listener) override;
  void removeListener(OvWindowListener* listener) override;

 protected:
  // Sees events before the window does; its return value decides whether the window gets them at
  // all.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void emitEvent(OvWindowEvent event);

  // QPointer turns null when the host deletes the widget, which is what the null checks in the
  // methods rely on.
  QPointer<QWidget> _window;
  QPointer<QWidget> _content;
  std::function<void()> _destroyWindow;
  bool _preventClose = false;
  // Set by the first destroy and not reset, so the host's callback runs at most once.
  bool _destroyed = false;
  std::vector<OvWindowListener*> _listeners;
};
