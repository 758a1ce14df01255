#pragma once
// The app library and the view it draws into. Loading the library is the
// engine; the view is the widget the host puts in its window, which the app
// fills with its root view when its entry point runs.

#include <QLibrary>
#include <QWidget>
#include <memory>

#include "engine_project.h"
#include "platform/app_entry.h"
#include "platform/plugin_registry.h"

class EngineViewController {
 public:
  // Loads the app library of `project`; on failure writes the reason and
  // "Failed to create view controller." to standard error and has no engine.
  EngineViewController(int width, int height, const EngineProject& project);
  ~EngineViewController();

  bool hasEngine() const { return _entry != nullptr; }
  QWidget* view() const { return _view.get(); }
  OvPluginRegistry& registry() { return _registry; }

  // Calls the app's entry point with the project's arguments; false when the
  // app refused to start.
  bool run();

 private:
  EngineProject _project;
  QLibrary _library;
  OvAppEntry _entry = nullptr;
  std::unique_ptr<QWidget> _view;
  OvPluginRegistry _registry;
};
