#pragma once
// The real program on the recorded world (scripts/run) with one saved place at Norman, in a
// home folder of its own; the world stops when this goes.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

#include "core/prefs.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/saved_places.h"

struct OvNormanWorld {
  QTemporaryDir home;
  QString log = home.filePath("world.log");
  QProcess script;
  bool started = false;

  // `prepare` writes what else the program finds in its preferences (map view, layers);
  // `extra` goes into the environment of scripts/run and the program.
  explicit OvNormanWorld(const std::function<bool(OvIniPrefs&)>& prepare = {},
                         const QProcessEnvironment& extra = {}) {
    if (!home.isValid()) return;
    {
      OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
      if (!ovPlantPlaces(prefs, {ovNormanPlace()})) return;
      if (prepare && !prepare(prefs)) return;
    }
    ovStartWorld(script, home, log, extra);
    started = script.waitForStarted();
  }
  ~OvNormanWorld() {
    script.terminate();
    if (!script.waitForFinished(15000)) script.kill();
  }

  QString text() const { return ovReadText(log); }
  // Until the log holds every one of `lines`.
  [[nodiscard]] bool waitFor(const QStringList& lines, int timeoutMs = 30000) const {
    return QTest::qWaitFor(
        [&] {
          const QString t = text();
          for (const QString& line : lines)
            if (!t.contains(line)) return false;
          return true;
        },
        timeoutMs);
  }
  // The program is up once it asks the world for its place's alerts.
  [[nodiscard]] bool waitForFirstPoll() const { return waitFor({QStringLiteral("GET /alerts/at")}); }
};

// Where the program opens its map: the saved layers and, if given, the centre and zoom.
struct OvMapView {
  double lat, lon, zoom;
};
[[nodiscard]] inline bool ovPlantMap(OvIniPrefs& prefs, const QStringList& layers,
                                     std::optional<OvMapView> view = std::nullopt) {
  return prefs.setStringList(QStringLiteral("ov.map.layers"), layers) &&
         (!view || (prefs.setDouble(QStringLiteral("ov.map.lat"), view->lat) &&
                    prefs.setDouble(QStringLiteral("ov.map.lon"), view->lon) &&
                    prefs.setDouble(QStringLiteral("ov.map.zoom"), view->zoom)));
}
