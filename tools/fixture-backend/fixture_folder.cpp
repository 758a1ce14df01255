/*
 * Turns a directory tree into the route table of a FixtureServer. A file's name is split into
 * method, path and place in a sequence, bodies are gathered per route, and each route is then
 * registered with its bodies in order. Relative times are not filled in at load: a filter
 * installed on the server does that as a body is written, so a long-running server keeps giving
 * current times. A name that fits no route or a file that cannot be read becomes a warning and
 * does not stop the load.
 */
#include "fixture_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include "fixture_server.h"
#include "world_answers.h"

namespace {

QByteArray contentTypeFor(const QString& extension) {
  if (extension == QLatin1String("json") || extension == QLatin1String("geojson"))
    return "application/json";
  if (extension == QLatin1String("txt")) return "text/plain; charset=utf-8";
  if (extension == QLatin1String("png")) return "image/png";
  return "application/octet-stream";
}

struct Entry {
  QByteArray method = "GET";
  QString path;
  int index = 0;  // 0: a single body; 1, 2, ...: a sequence
};

// "alerts/at.2.json" -> GET /alerts/at, second body;
// "notifications/places.POST.json" -> POST /notifications/places.
bool parseName(const QString& relative, Entry* entry, QString* extension) {
  // The path group is lazy, so a trailing method and number go to the optional groups:
  // "a/b.POST.2.json" gives path a/b, POST and 2. Other dots stay in the path, as in "v1.x.json".
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(.+?)(?:\.(GET|POST|PUT|PATCH|DELETE))?(?:\.(\d+))?\.([A-Za-z0-9]+)$)"));
  const auto m = pattern.match(relative);
  if (!m.hasMatch()) return false;
  entry->path = '/' + m.captured(1);
  if (!m.captured(2).isEmpty()) entry->method = m.captured(2).toLatin1();
  if (!m.captured(3).isEmpty()) {
    entry->index = m.captured(3).toInt();
    // 0 is kept for the plain body, so a written 0 is refused. A number too large for int ends
    // here too, because toInt gives 0 for it.
    if (entry->index <= 0) return false;
  }
  *extension = m.captured(4).toLower();
  return true;
}

}  // namespace

int loadFixtureFolder(FixtureServer& server, const QString& folder, QStringList* warnings) {
  const QDir root(folder);
  if (!root.exists()) return -1;
  // route key -> index -> response
  QMap<QString, QMap<int, FixtureResponse>> routes;
  QHash<QString, Entry> entries;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString relative = root.relativeFilePath(file);
    if (relative.section('/', -1).startsWith(QLatin1String("README"))) continue;
    if (relative.startsWith(QLatin1String("live/"))) continue;  // read by the live answers
    Entry entry;
    QString extension;
    if (!parseName(relative, &entry, &extension)) {
      if (warnings) warnings->append(relative + ": name fits no route");
      continue;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
      if (warnings) warnings->append(relative + ": cannot be read");
      continue;
    }
    FixtureResponse response;
    response.body = f.readAll();
    response.contentType = contentTypeFor(extension);
    const QString key = QString::fromLatin1(entry.method) + ' ' + entry.path;
    // The inner map sorts by index, so bodies come out in number order whatever order the iterator
    // finds the files in. Gaps close up: files 1 and 3 become the first and second answers.
    routes[key].insert(entry.index, response);
    entries.insert(key, entry);
  }
  for (auto r = routes.cbegin(); r != routes.cend(); ++r) {
    const Entry& entry = entries[r.key()];
    QMap<int, FixtureResponse> bodies = r.value();
    if (bodies.size() > 1 && bodies.contains(0)) {
      if (warnings) warnings->append(r.key() + ": numbered bodies given, the plain one is ignored");
      bodies.remove(0);
    }
    server.setSequence(entry.method, entry.path, bodies.values());
  }
  if (root.exists(QStringLiteral("live"))) attachWorldAnswers(server, folder, warnings);
  server.setBodyFilter([](const QByteArray& body) {
    return fillRelativeTimes(body, QDateTime::currentDateTimeUtc());
  });
  return int(routes.size());
}

QByteArray fillRelativeTimes(const QByteArray& body, const QDateTime& now) {
  // ${now±N}, ${now±N@±hh:mm} (that instant on a clock of that offset) and
  // ${today±D@±hh:mm} (the calendar date D days on, on that clock).
  static const QRegularExpression pattern(
      QStringLiteral(R"(\$\{(now|today)(?:([+-])(\d{1,9}))?(?:@([+-])(\d{2}):(\d{2}))?\})"));
  // Bodies without a marker go back byte for byte. This matters for images, whose bytes would not
  // survive the trip through UTF-8 text below.
  if (!body.contains("${now") && !body.contains("${today")) return body;
  QString text = QString::fromUtf8(body);
  QString out;
  qsizetype last = 0;
  auto matches = pattern.globalMatch(text);
  while (matches.hasNext()) {
    const auto m = matches.next();
    const bool today = m.captured(1) == QLatin1String("today");
    const bool zoned = m.capturedLength(4) > 0;
    out += QStringView(text).mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    if (today && !zoned) {
      out += m.captured(0);  // a date needs its clock: left as written
      continue;
    }
    // With no number the capture is empty and reads as 0, so "${now}" is the current instant.
    qint64 step = m.captured(3).toLongLong();
    if (m.captured(2) == QLatin1String("-")) step = -step;
    int offset = 0;
    if (zoned) {
      offset = m.captured(5).toInt() * 3600 + m.captured(6).toInt() * 60;
      if (m.captured(4) == QLatin1String("-")) offset = -offset;
    }
    const QDateTime utc = now.toUTC();
    if (today) {
      // The clock is changed before the date is taken: at 2024-05-22T03:00Z the date at -06:00 is
      // still 2024-05-21, so "${today+1@-06:00}" gives 2024-05-22.
      out += utc.toOffsetFromUtc(offset).date().addDays(step).toString(Qt::ISODate);
    } else if (zoned) {
      out += utc.addSecs(step).toOffsetFromUtc(offset).toString(Qt::ISODate);
    } else {
      out += utc.addSecs(step).toString(Qt::ISODate);
    }
  }
  out += QStringView(text).mid(last);
  return out.toUtf8();
}
