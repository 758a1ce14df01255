// fixture-backend: serves a folder of recorded backend answers on 127.0.0.1,
// so the app runs without the real servers. See README.md beside this file.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "fixture_folder.h"
#include "fixture_server.h"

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
  parser.addOption(dataOption);
  parser.addOption(quietOption);
  parser.process(app);

  QTextStream out(stdout);
  QTextStream err(stderr);
  const QStringList args = parser.positionalArguments();
  bool portOk = args.size() == 1;
  const uint port = portOk ? args[0].toUInt(&portOk) : 0;
  if (!portOk || port > 65535) {
    err << "usage: fixture-backend PORT [--data FOLDER]\n";
    return 2;
  }

  FixtureServer server;
  QStringList warnings;
  const QString folder = parser.value(dataOption);
  const int routes = loadFixtureFolder(server, folder, &warnings);
  for (const QString& w : warnings) err << "warning: " << w << '\n';
  if (routes < 0) {
    err << "cannot read " << folder << '\n';
    return 1;
  }
  if (!server.listen(quint16(port))) {
    err << "cannot listen on 127.0.0.1:" << port << '\n';
    return 1;
  }
  if (!parser.isSet(quietOption)) {
    QObject::connect(&server, &FixtureServer::requestReceived, [&out](const FixtureRequest& r) {
      out << r.method << ' ' << r.rawPath << (r.rawQuery.isEmpty() ? "" : "?") << r.rawQuery
          << Qt::endl;
    });
  }
  out << "Serving " << routes << " paths from " << folder << " on " << server.baseUrl() << Qt::endl;
  return app.exec();
}
