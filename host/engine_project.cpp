#include "engine_project.h"

#include <QDir>

EngineProject EngineProject::fromFolder(const QString& executableDir, const QString& folderName) {
  EngineProject p;
  // Loaded by absolute path so the current folder never decides which library runs.
  p.dataFolder = QDir(executableDir).absoluteFilePath(folderName);
  p.assetFolder = QDir(p.dataFolder).absoluteFilePath(QStringLiteral("assets"));
#ifdef _WIN32
  p.appLibraryPath = QDir(p.dataFolder).absoluteFilePath(QStringLiteral("app.dll"));
#else
  p.appLibraryPath = QDir(p.dataFolder).absoluteFilePath(QStringLiteral("libapp.so"));
#endif
  return p;
}
