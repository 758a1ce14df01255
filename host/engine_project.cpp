#include "engine_project.h"

#include <QDir>

EngineProject EngineProject::fromExecutable(const QString& executableDir,
                                            const QStringList& argv) {
  EngineProject p;
  p.dataFolder = QDir(executableDir).absoluteFilePath("data");
  p.appLibraryPath = QDir(p.dataFolder).absoluteFilePath("libapp.so");
  p.arguments = argv.mid(1);
  return p;
}
