// orvanta: creates the window, registers the platform plugins, loads the app
// library from the data folder and runs the event loop.
#include <QApplication>
#include <QFileInfo>
#include <QLibrary>
#include <cstdio>

#include "engine_project.h"
#include "host_platform.h"
#include "host_window.h"
#include "platform/app_entry.h"
#include "platform/plugin_registry.h"
#include "plugins/qt_window_manager.h"

int main(int argc, char** argv) {
  HostPlatform::attachConsole();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("Orvanta");
  QApplication::setOrganizationName("Orvanta");

  const EngineProject project =
      EngineProject::fromExecutable(QCoreApplication::applicationDirPath(), qapp.arguments());

  QLibrary library(project.appLibraryPath);
  auto entry = reinterpret_cast<OvAppEntry>(library.resolve(OV_APP_ENTRY_SYMBOL));
  if (!entry) {
    std::fprintf(stderr, "Failed to create view controller.\n");
    return 1;
  }

  HostWindow window;
  QtWindowManager windowManager(&window);
  OvPluginRegistry registry;
  registry.registerPlugin(&windowManager);

  QList<QByteArray> utf8;
  for (const QString& a : project.arguments) utf8.push_back(a.toUtf8());
  std::vector<const char*> args;
  for (const QByteArray& a : utf8) args.push_back(a.constData());
  if (entry(int(args.size()), args.data(), &registry) != 0) return 1;

  return qapp.exec();
}
