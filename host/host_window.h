#pragma once
// The host's one top-level window. It opens hidden at a logical position and
// size (Qt scales them for the display), starts the app in its content, registers
// the platform plugins, shows itself after the app's first frame and, when told
// to, ends the event loop once destroyed.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "engine_project.h"

class EngineViewController;
class OvPlatformPlugin;
class OvPluginRegistry;

class HostWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HostWindow(EngineProject project);
  ~HostWindow() override;

  // Creates the native window hidden and starts the app in it; false when the
  // app cannot be started.
  bool open(const QString& title, QPoint origin, QSize size);
  void setQuitWhenClosed(bool on) { _quitWhenClosed = on; }
  bool isDestroyed() const { return _destroyed; }

  // The registered plugins (empty before open).
  const OvPluginRegistry* registry() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
#ifdef _WIN32
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

 private:
  bool afterOpen();
  void registerPlatformPlugins(OvPluginRegistry& registry);
  void setContent(QWidget* view);
  void setNextFrameCallback(std::function<void()> callback);
  // The native window goes; the loop ends when quitWhenClosed is set.
  void destroyWindow();

  EngineProject _project;
  bool _quitWhenClosed = false;
  bool _destroyed = false;
  // Declared before the controller: the app's view goes first, then the plugins.
  std::vector<std::unique_ptr<OvPlatformPlugin>> _plugins;
  std::unique_ptr<EngineViewController> _controller;
};
