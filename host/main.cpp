// orvanta: prepares the process, opens the main window (which starts the app
// from the data folder with its platform plugins) and runs the event loop until
// the window is destroyed.
#include <QApplication>
#include <memory>

#include "engine_project.h"
#include "host_platform.h"
#include "host_window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// Mesa unloads its OpenGL driver when the display closes, and what the driver's own
// globals still hold then reads to LeakSanitizer as leaked from an unknown module. One more
// reference to each loaded driver keeps it mapped.
void keepGlDriversMapped() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const char* name = info->dlpi_name;
        if (name && std::strstr(name, "/dri/") && std::strstr(name, "_dri.so"))
          static_cast<std::vector<std::string>*>(out)->emplace_back(name);
        return 0;
      },
      &drivers);
  for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}
}  // namespace
#endif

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
#if defined(__SANITIZE_ADDRESS__)
  keepGlDriversMapped();
#endif
  HostPlatform::leaveApartment();
  window.reset();
  return rc;
}
