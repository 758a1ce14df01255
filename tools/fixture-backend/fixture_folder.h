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
// Files that fit no route are named in warnings. A folder with live/ also gets the
// recorded world's live answers (world_answers.h).
int loadFixtureFolder(FixtureServer& server, const QString& folder, QStringList* warnings);

// Replaces "${now}", "${now+N}" and "${now-N}" (N seconds) by that UTC time
// as ISO-8601 text, so recorded alerts stay current whenever they are served;
// "${now+N@-06:00}" writes the instant on that offset's clock ("...T17:04:00-06:00"),
// and "${today+D@-06:00}" the date D days after today on that clock ("2024-05-22").
QByteArray fillRelativeTimes(const QByteArray& body, const QDateTime& now);
