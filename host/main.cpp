// orvanta: prepares the process, opens the main window (which starts the app
// from the data folder with its platform plugins) and runs the event loop until
// the window is destroyed.
#include <QApplication>
#include <memory>

#include "engine_project.h"
#include "host_platform.h"
#include "host_window.h"
#include "keep_gl_drivers.h"

int main(int argc, char** argv) {
  HostPlatform::attachConsole();
  HostPlatform::enterApartment();
  // Taken before Qt sees them: the app gets every argument exactly as given.
  std::vector<std::string> arguments = HostPlatform::commandLineArguments(argc, argv);

  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvanta"));
  QApplication::setOrganizationName(QStringLiteral("Orvanta"));
  // The window's end is the program's end, whatever else is open.
  QApplication::setQuitOnLastWindowClosed(false);

  EngineProject project =
      EngineProject::fromFolder(QCoreApplication::applicationDirPath(), QStringLiteral("data"));
  project.entryPointArguments = std::move(arguments);

  auto window = std::make_unique<HostWindow>(project);
  if (!window->open(QStringLiteral("Orvanta"), QPoint(10, 10), QSize(1280, 720))) {
    window.reset();
    return 1;
  }
  window->setQuitWhenClosed(true);
  const int rc = qapp.exec();
  keepGlDriversMapped();
  HostPlatform::leaveApartment();
  window.reset();
  return rc;
}
