#pragma once
// The real program on the recorded world (scripts/run) with one saved place at Norman, in a
// home folder of its own; the world stops when this goes.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "core/prefs.h"
#include "support/program_environment.h"
#include "support/saved_places.h"

struct OvNormanWorld {
  QTemporaryDir home;
  QString log = home.filePath("world.log");
  QProcess script;
  bool started = false;

  OvNormanWorld() {
    if (!home.isValid()) return;
    {
      OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
      if (!ovPlantPlaces(prefs, {ovNormanPlace()})) return;
    }
    ovStartWorld(script, home, log);
    started = script.waitForStarted();
  }
  ~OvNormanWorld() {
    script.terminate();
    if (!script.waitForFinished(15000)) script.kill();
  }
};
