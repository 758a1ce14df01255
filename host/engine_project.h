#pragma once
// Where the host finds the app: its data folder, the app library in it, and the
// arguments the app receives (every argument after the program name).

#include <QString>
#include <QStringList>

struct EngineProject {
  QString dataFolder;
  QString appLibraryPath;
  QStringList arguments;

  static EngineProject fromExecutable(const QString& executableDir, const QStringList& argv);
};
