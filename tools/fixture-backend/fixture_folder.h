#pragma once
// Serving a folder of recorded bodies: the file layout is described in
// tools/fixture-backend/README.md.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class FixtureServer;

// Adds one route per path found under folder and fills in relative times
// when serving; returns how many routes, or -1 when the folder cannot be read.
// Files that fit no route are named in warnings.
int loadFixtureFolder(FixtureServer& server, const QString& folder, QStringList* warnings);

// Replaces "${now}", "${now+N}" and "${now-N}" (N seconds) by that UTC time
// as ISO-8601 text, so recorded alerts stay current whenever they are served.
QByteArray fillRelativeTimes(const QByteArray& body, const QDateTime& now);
