#pragma once
// Where the host finds the app: its data folder, the app library in it, the
// entry point and the arguments the app receives (every argument after the
// program name, as UTF-8).

#include <QString>
#include <string>
#include <vector>

struct EngineProject {
  QString dataFolder;
  QString assetFolder;
  QString appLibraryPath;
  QString entryPointName;  // empty: the app's default entry point
  std::vector<std::string> entryPointArguments;

  // The project for the folder `folderName` beside the executable.
  static EngineProject fromFolder(const QString& executableDir, const QString& folderName);
};
