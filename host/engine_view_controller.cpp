/*
 * Loads the app library, finds its entry point and makes the empty view the app will fill. The
 * constructor cannot return a failure, so it leaves the entry pointer and the view null; callers
 * ask hasEngine before using the view. run then hands the app its arguments and the plugin
 * registry, so plugins must be registered before it is called.
 */
#include "engine_view_controller.h"

#include <QVBoxLayout>
#include <cstdio>

EngineViewController::EngineViewController(int width, int height, const EngineProject& project)
    : _project(project) {
  _library.setFileName(project.appLibraryPath);
  const QByteArray symbol = project.entryPointName.isEmpty() ? QByteArray(OV_APP_ENTRY_SYMBOL)
                                                             : project.entryPointName.toUtf8();
  if (_library.load()) _entry = reinterpret_cast<OvAppEntry>(_library.resolve(symbol.constData()));
  if (!_entry) {
    std::fprintf(stderr, "orvanta: cannot start %s: %s\n", qPrintable(project.appLibraryPath),
                 qPrintable(_library.errorString()));
    std::fprintf(stderr, "Failed to create view controller.\n");
    return;
  }
  _view = std::make_unique<QWidget>();
  _view->setObjectName(QStringLiteral("engineView"));
  auto* layout = new QVBoxLayout(_view.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  _view->resize(width, height);
}

EngineViewController::~EngineViewController() {
  // The app's widgets go with the view. The library stays mapped until the
  // process ends: app objects outside the view may still run code from it.
  _view.reset();
}

bool EngineViewController::run() {
  if (!_entry) return false;
  std::vector<const char*> argv;
  for (const std::string& a : _project.entryPointArguments) argv.push_back(a.c_str());
  // The list ends with a null that the count leaves out; the pointers borrow from _project's
  // strings.
  argv.push_back(nullptr);
  if (_entry(int(argv.size() - 1), argv.data(), &_registry) != 0) {
    std::fprintf(stderr, "Failed to create view controller.\n");
    return false;
  }
  return true;
}
