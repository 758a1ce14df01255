// fixture-backend: serves a folder of recorded backend answers on 127.0.0.1,
// so the app runs without the real servers. See README.md beside this file.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <chrono>
#include <unistd.h>

#include "basemap_tiles.h"
#include "fixture_folder.h"
#include "fixture_server.h"
#include "level2_replay.h"
#include "obsfield_tiles.h"
#include "radar_tiles.h"
#include "sign_in_provider.h"

// Sets up one local server, hangs the answering parts on it and then runs the event loop. The
// recorded folder is loaded and the port opened first; the tile drawers, the sign-in provider and
// the Level II replay are attached to the same server after that. Arguments that cannot be used
// end the process with 2, and an unreadable folder, port or replay description with 1, while tiles
// that cannot be attached cost only a warning. Everything attached lives in main's scope, so it
// lasts until the loop returns.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("fixture-backend");

  QCommandLineParser parser;
  parser.setApplicationDescription("Serves recorded backend answers on 127.0.0.1.");
  parser.addHelpOption();
  parser.addPositionalArgument("port", "Port on 127.0.0.1 (0 picks a free one).");
  QCommandLineOption dataOption({"d", "data"}, "Folder of recorded answers.", "folder",
                                QStringLiteral(FIXTURE_BACKEND_DATA));
  QCommandLineOption quietOption({"q", "quiet"}, "Do not print each request.");
  QCommandLineOption level2Option(
      "level2", "Level II replay description (\"none\": no Level II edge).", "file",
      QStringLiteral(FIXTURE_BACKEND_LEVEL2));
  QCommandLineOption brokerOption(
      "broker", "Publish Level II chunk notices through the test broker on this port.", "port");
  QCommandLineOption gapOption("level2-gap", "Seconds between two Level II chunks (default 2).",
                               "seconds", QStringLiteral("2"));
  QCommandLineOption radarOption(
      "radar", "Level II recordings the radar tiles are drawn from (\"none\": no radar tiles).",
      "file", QStringLiteral(FIXTURE_BACKEND_RADAR));
  QCommandLineOption basemapOption(
      "basemap", "Folder of the atlas packages basemap tiles are made from (\"none\": none).",
      "folder", QStringLiteral(FIXTURE_BACKEND_ATLAS));
  QCommandLineOption stdinOption("exit-with-stdin", "Quit when standard input closes.");
  QCommandLineOption signInOption(
      "sign-in", "Also be the OpenID provider the app signs in to (one made-up spotter).");
  parser.addOption(dataOption);
  parser.addOption(quietOption);
  parser.addOption(level2Option);
  parser.addOption(brokerOption);
  parser.addOption(gapOption);
  parser.addOption(radarOption);
  parser.addOption(basemapOption);
  parser.addOption(stdinOption);
  parser.addOption(signInOption);
  parser.process(app);

  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList args = parser.positionalArguments();
  // portOk answers two questions in turn: is there exactly one positional argument, and did it
  // parse as a number. With no argument args[0] is not read. The range needs its own test because
  // toUInt accepts more than a port holds: 70000 parses, and the cast to quint16 below would turn
  // it into 4464.
  bool portOk = args.size() == 1;
  const uint port = portOk ? args[0].toUInt(&portOk) : 0;
  if (!portOk || port > 65535) {
    err << "usage: fixture-backend PORT [--data FOLDER] [--broker PORT] ...\n";
    return 2;
  }

  FixtureServer server;
  server.setLogRequests(false);  // printed below as they come, never read again
  QStringList warnings;
  const QString folder = parser.value(dataOption);
  const int routes = loadFixtureFolder(server, folder, &warnings);
  for (const QString& w : warnings) err << "warning: " << w << '\n';
  // Only a negative count is a failure; a folder that yields no routes is still served. The
  // warnings are printed first, so they show even when the start ends here.
  if (routes < 0) {
    err << "cannot read " << folder << '\n';
    return 1;
  }
  if (!server.listen(quint16(port))) {
    err << "cannot listen on 127.0.0.1:" << port << '\n';
    return 1;
  }
  // Tiles are drawn when asked for: nothing is read here but the descriptions.
  QString tilesError;
  if (parser.value(radarOption) != QLatin1String("none") &&
      !attachRadarTiles(server, folder, parser.value(radarOption), &tilesError))
    err << "warning: no radar tiles: " << tilesError << '\n';
  if (parser.value(basemapOption) != QLatin1String("none") &&
      !attachBasemapTiles(server, parser.value(basemapOption), &tilesError))
    err << "warning: no basemap tiles: " << tilesError << '\n';
  // False can also mean that the tiles are attached but the station counts disagree, so this
  // warning does not say there are none.
  if (!attachObsFieldTiles(server, folder, &tilesError))
    err << "warning: observation-field tiles: " << tilesError << '\n';
  SignInProvider signIn;
  if (parser.isSet(signInOption)) signIn.attach(server);
  // Declared outside the block below because the replay has to outlive it.
  Level2Replay level2;
  if (parser.value(level2Option) != QLatin1String("none")) {
    QString error;
    bool gapOk = false;
    const double gap = parser.value(gapOption).toDouble(&gapOk);
    // Without --broker this starts out true and the port stays 0, which becomes an empty address
    // below, so no notices are published.
    bool brokerOk = !parser.isSet(brokerOption);
    const uint brokerPort = brokerOk ? 0 : parser.value(brokerOption).toUInt(&brokerOk);
    if (!gapOk || gap <= 0 || !brokerOk || brokerPort > 65535) {
      err << "--level2-gap needs a positive number of seconds, --broker a port\n";
      return 2;
    }
    if (!level2.load(parser.value(level2Option), &error)) {
      err << error << '\n';
      return 1;
    }
    level2.start(server,
                 brokerPort ? QStringLiteral("http://127.0.0.1:%1").arg(brokerPort) : QString(),
                 std::chrono::milliseconds(qint64(gap * 1000)));
  }
  if (parser.isSet(stdinOption)) {
    // Whoever started us holds our stdin; when it goes, so do we.
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
      char buffer[256];
      // The bytes are thrown away, but they must be read or the notifier would keep firing for
      // them. Zero means the other end closed and a negative result an error; both quit. A closed
      // input stays readable, hence the notifier is switched off first.
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
        notifier->setEnabled(false);
        QCoreApplication::quit();
      }
    });
  }
  if (!parser.isSet(quietOption)) {
    // The lambda holds out by reference; out is declared before server and so is destroyed after
    // it. Qt::endl flushes, which shows each request at once even through a pipe.
    QObject::connect(&server, &FixtureServer::requestReceived, [&out](const FixtureRequest& r) {
      out << r.method << ' ' << r.rawPath << (r.rawQuery.isEmpty() ? "" : "?") << r.rawQuery
          << Qt::endl;
    });
  }
  // The address comes from the server, not from the argument, because with port 0 the number is
  // known only after listening.
  out << "Serving " << routes << " paths from " << folder << " on " << server.baseUrl() << Qt::endl;
  return app.exec();
}
