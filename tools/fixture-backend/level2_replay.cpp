/*
 * Replays recorded radar volumes in an endless loop as if they were being received now. Time is
 * cut into slots of one gap each, counted from the start time; a slot number divided by a site's
 * chunk count gives the loop and the chunk within it. From that, entry derives names, volume
 * numbers and publishing times, while bytesOf rewrites the recorded time stamps to match and
 * caches the result per site and loop. HTTP answers work out the current slot from the clock on
 * each request, and a timer posts a notice to the broker for each slot as it comes due. Sites are
 * loaded first, then start sets the clock that everything else counts from.
 */
#include "level2_replay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QUrlQuery>
#include <algorithm>
#include <bzlib.h>
#include <cstring>
#include <optional>

namespace {

// Reads an unsigned big-endian number of up to 4 bytes. The caller checks that the bytes exist.
// The cast to quint8 keeps bytes above 127 from being sign-extended.
quint32 get(const QByteArray& b, qsizetype at, int width) {
  quint32 v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | quint8(b[at + i]);
  return v;
}

// The counterpart of get: fills from the last byte backwards, and bits that do not fit in the
// width are dropped.
void put(QByteArray& b, qsizetype at, int width, quint32 v) {
  for (int i = width - 1; i >= 0; --i, v >>= 8) b[at + i] = char(v & 0xff);
}

// A Julian day (1 = 1970-01-01) and milliseconds of the day, moved by shiftMs.
void shiftStamp(QByteArray& b, qsizetype dateAt, int dateWidth, qsizetype msAt, qint64 shiftMs) {
  const qint64 date = get(b, dateAt, dateWidth);
  if (date == 0) return;  // no time given
  // Day and milliseconds are joined so that a shift can cross midnight: day 2 at 86399000 ms moved
  // by 2000 ms gives 172801000, written back as day 3 at 1000 ms.
  const qint64 total = (date - 1) * 86400000 + get(b, msAt, 4) + shiftMs;
  // A time before day 1 cannot be written in these fields, so the stamp stays as recorded.
  if (total < 0) return;
  put(b, dateAt, dateWidth, quint32(total / 86400000 + 1));
  put(b, msAt, 4, quint32(total % 86400000));
}

}  // namespace

namespace {

std::optional<QByteArray> inflateRecord(const char* data, int size) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return std::nullopt;
  QByteArray out;
  char buffer[1 << 16];
  s.next_in = const_cast<char*>(data);
  s.avail_in = unsigned(size);
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    s.next_out = buffer;
    s.avail_out = sizeof buffer;
    rc = BZ2_bzDecompress(&s);
    out.append(buffer, qsizetype(sizeof buffer - s.avail_out));
    // With no input left and room still in the output, the decompressor would keep returning BZ_OK
    // without progress, and the loop would not end.
    if (rc == BZ_OK && s.avail_in == 0 && s.avail_out != 0) rc = BZ_DATA_ERROR;  // cut short
  }
  BZ2_bzDecompressEnd(&s);
  if (rc != BZ_STREAM_END) return std::nullopt;
  return out;
}

std::optional<QByteArray> compressRecord(const QByteArray& bytes) {
  // Room for data that does not shrink: bzip2 can need 1% plus 600 bytes more than its input, so
  // 10000 bytes get a buffer of 10700.
  QByteArray out(bytes.size() + bytes.size() / 100 + 600, Qt::Uninitialized);
  unsigned length = unsigned(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(bytes.constData()),
                               unsigned(bytes.size()), 9, 0, 0) != BZ_OK)
    return std::nullopt;
  out.truncate(qsizetype(length));
  return out;
}

// Moves the stamps of every whole message in an inflated record: each message header's, and a
// digital radial's collection time.
void shiftMessages(QByteArray& b, qint64 shiftMs) {
  qsizetype at = 0;
  while (at + 28 <= b.size()) {
    const int type = quint8(b[at + 15]);
    // Type 31 states its length in 2-byte units and leaves out the first 12 bytes, so a count of
    // 1000 means 2012 bytes. Other types fill a fixed 2432.
    const qsizetype length = type == 31 ? qsizetype(get(b, at + 12, 2)) * 2 + 12 : 2432;
    // Stops at a message cut off by the end of the record, or at a length no longer than the
    // header. Messages before that point keep their new stamps.
    if (length <= 28 || at + length > b.size()) break;
    shiftStamp(b, at + 18, 2, at + 20, shiftMs);
    // Here the milliseconds come first, at byte 32 of the message, and the 2-byte day follows at
    // byte 36. The length check covers both fields.
    if (type == 31 && length >= 28 + 10) shiftStamp(b, at + 28 + 8, 2, at + 28 + 4, shiftMs);
    at += length;
  }
}

}  // namespace

// Returns a changed copy of a chunk: an optional 24-byte volume header, then records that each
// have a 4-byte size and a bzip2 stream. Each record is inflated, restamped and compressed again,
// so sizes may differ from the recording. Later chunks of a volume have no header and start
// directly with a record.
QByteArray level2ShiftChunk(const QByteArray& chunk, qint64 shiftMs, int volume) {
  QByteArray out;
  qsizetype offset = 0;
  if (chunk.startsWith("AR2V") && chunk.size() >= 24) {
    out = chunk.left(24);
    // The header holds exactly three digits, so 7 is written as "007" and the bytes after it do
    // not move.
    const QByteArray number = QByteArray::number(volume % 1000).rightJustified(3, '0');
    std::memcpy(out.data() + 9, number.constData(), 3);
    shiftStamp(out, 12, 4, 16, shiftMs);
    offset = 24;
  }
  while (offset + 4 <= chunk.size()) {
    const qint32 stated = qint32(get(chunk, offset, 4));
    // The size may be negative, and its magnitude is the length. Widening before the sign change
    // keeps the lowest 32-bit value from overflowing.
    const qint64 length = stated < 0 ? -qint64(stated) : stated;
    std::optional<QByteArray> inflated;
    if (length > 0 && offset + 4 + length <= chunk.size())
      inflated = inflateRecord(chunk.constData() + offset + 4, int(length));
    std::optional<QByteArray> record;
    if (inflated) {
      shiftMessages(*inflated, shiftMs);
      record = compressRecord(*inflated);
    }
    if (!record) {  // kept as recorded, and everything after it too
      out.append(chunk.mid(offset));
      return out;
    }
    QByteArray size(4, Qt::Uninitialized);
    // The new size takes the sign of the old one: a record stated as -5000 that now takes 5100
    // bytes is written as -5100.
    put(size, 0, 4, quint32(stated < 0 ? -qint32(record->size()) : qint32(record->size())));
    out.append(size).append(*record);
    // Steps by the recorded length, since the offset runs through the input and not the output.
    offset += 4 + length;
  }
  out.append(chunk.mid(offset));
  return out;
}

namespace {

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero: -1 by
// 4 gives -1, not 0. Slots before the start time depend on this to fall into loop -1.
qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

QString chunkStamp(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyyMMdd-HHmmss");
}

}  // namespace

// The C locale keeps day and month names English whatever the system's language, as HTTP dates
// require.
QString level2HttpDate(qint64 ms) {
  return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC),
                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

Level2Replay::Level2Replay(QObject* parent) : QObject(parent) {}

Level2Replay::~Level2Replay() = default;

bool Level2Replay::load(const QString& jsonFile, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = jsonFile + ": " + why;
    return false;
  };
  QFile file(jsonFile);
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot be read"));
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  // Text that is not valid JSON gives an empty object here, so it is reported as having no sites.
  const QJsonArray sites = doc.object().value(QStringLiteral("sites")).toArray();
  if (sites.isEmpty()) return fail(QStringLiteral("no \"sites\""));
  static const QRegularExpression chunkName(QStringLiteral(R"(^\d{8}-\d{6}-(\d+)-([SIE])$)"));
  _sites.clear();
  for (const QJsonValue& value : sites) {
    const QJsonObject o = value.toObject();
    Site site;
    site.id = o.value(QStringLiteral("site")).toString().toUpper();
    if (site.id.size() != 4) return fail(QStringLiteral("a site needs a 4-letter \"site\""));
    site.volume = o.value(QStringLiteral("volume")).toInt(1);
    site.listingStatus = o.value(QStringLiteral("listing")).toInt(200);
    // A site with another listing status has no chunks read. Its listing and files are answered
    // with that status, and no notices are sent for it.
    if (site.listingStatus == 200) {
      for (const QJsonValue& folder : o.value(QStringLiteral("chunks")).toArray()) {
        const QDir dir(QFileInfo(jsonFile).dir().filePath(folder.toString()));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
          const auto m = chunkName.match(name);
          if (!m.hasMatch()) continue;
          QFile f(dir.filePath(name));
          if (!f.open(QIODevice::ReadOnly)) return fail(dir.filePath(name) + " cannot be read");
          site.chunks.append(Chunk{m.captured(1).toInt(), m.captured(2).at(0), f.readAll()});
        }
      }
      if (site.chunks.isEmpty()) return fail(site.id + ": no chunks");
      // Orders by the number in the name, across all folders of the site, because a chunk's
      // position decides when it is published. Chunks with equal numbers keep the order they were
      // read in.
      std::stable_sort(site.chunks.begin(), site.chunks.end(),
                       [](const Chunk& a, const Chunk& b) { return a.number < b.number; });
      const QByteArray& first = site.chunks.first().bytes;
      // The volume header gives the recorded start, from which the shift of every loop is
      // measured.
      if (!first.startsWith("AR2V") || first.size() < 24)
        return fail(site.id + ": the first chunk has no volume header");
      site.recordedStartMs = (qint64(get(first, 12, 4)) - 1) * 86400000 + get(first, 16, 4);
    }
    _sites.append(site);
  }
  return true;
}

// Chunk names carry whole seconds, so the start is rounded down to one: 12345 ms becomes 12000.
// Names and rewritten stamps both use this value and so agree.
qint64 Level2Replay::volumeStart(qint64 offsetMs) const {
  return floorDiv(_startMs + offsetMs, 1000) * 1000;
}

// Gives the restamped bytes of one chunk, making its whole volume on the first request for that
// site and loop. Both the sizes in listings and notices and the served body come from here, so
// they match.
QByteArray Level2Replay::bytesOf(const Entry& e) const {
  const QString key = e.site->id + ' ' + QString::number(e.loop);
  auto it = _shifted.find(key);
  if (it == _shifted.end()) {
    // Keep the volumes a listing can name.
    for (auto old = _shifted.begin(); old != _shifted.end();) {
      // Only this site's older loops go: making loop 5 drops those below 2.
      if (old.key().startsWith(e.site->id + ' ') &&
          old.key().section(' ', 1).toInt() < e.loop - 3)
        old = _shifted.erase(old);
      else
        ++old;
    }
    // One shift serves the whole volume, so the recorded time between its messages is kept.
    const qint64 shift =
        volumeStart(e.loop * qint64(e.site->chunks.size()) * _gapMs) - e.site->recordedStartMs;
    // A listing names every chunk's size, so a volume is stamped at once; each chunk is
    // inflated and compressed again, on all cores.
    const int volume = e.volume;
    // Waits for all chunks to finish. Results come in the order of the input, which lets the chunk
    // index be used on them directly.
    it = _shifted.insert(key, QtConcurrent::blockingMapped(
                                  e.site->chunks, [shift, volume](const Chunk& c) {
                                    return level2ShiftChunk(c.bytes, shift, volume);
                                  }));
  }
  return it->at(e.index);
}

// Derives everything about one slot from its loop and index alone, so listings, notices and file
// requests name a chunk alike. The entry points into the site list and is valid only while that
// list is unchanged.
Level2Replay::Entry Level2Replay::entry(const Site& site, int loop, int index) const {
  const qint64 n = site.chunks.size();
  Entry e;
  e.site = &site;
  e.loop = loop;
  e.index = index;
  e.publishedMs = _startMs + (loop * n + index) * _gapMs;
  // Volume numbers run 1 to 999 on the edge.
  e.volume = int(((site.volume - 1 + loop + 1) % 999 + 999) % 999) + 1;
  const Chunk& c = site.chunks[index];
  e.chunkName = chunkStamp(volumeStart(loop * n * _gapMs)) + '-' +
                QStringLiteral("%1").arg(c.number, 3, 10, QLatin1Char('0')) + '-' + c.kind;
  return e;
}

QList<Level2Replay::Entry> Level2Replay::listed(const Site& site, qint64 nowMs) const {
  QList<Entry> out;
  const qint64 n = site.chunks.size();
  // A site without chunks has no slots, and its count of 0 must not reach the divisions below.
  if (n == 0) return out;
  const qint64 lastSlot = floorDiv(nowMs - _startMs, _gapMs);
  // The volume under way and the two before it (the first one always).
  const qint64 firstSlot = std::max<qint64>(-n, (floorDiv(lastSlot, n) - 2) * n);
  for (qint64 s = firstSlot; s <= lastSlot; ++s)
    out.append(entry(site, int(floorDiv(s, n)), int(s - floorDiv(s, n) * n)));
  return out;
}

std::optional<Level2Replay::Entry> Level2Replay::find(const Site& site, const QString& fileName,
                                                      qint64 nowMs) const {
  // Searching the listing means that a chunk not yet published, or one too old to be listed, is
  // not found.
  for (const Entry& e : listed(site, nowMs))
    if (e.fileName() == fileName) return e;
  return std::nullopt;
}

QString Level2Replay::topicFor(const Entry& e) {
  return QStringLiteral("orvanta/nexrad/v1/chunk/") + e.site->id + '/' + e.fileName();
}

QByteArray Level2Replay::notice(const Entry& e) const {
  const Chunk& c = e.site->chunks[e.index];
  QJsonObject o{
      {"site", e.site->id},
      {"volume", e.volume},
      {"chunk", e.chunkName},
      {"type", QString(c.kind)},
      {"url", _edge + "/nexrad/" + e.site->id + '/' + e.fileName()},
      {"bytes", qint64(bytesOf(e).size())},
      {"cached_at", QDateTime::fromMSecsSinceEpoch(e.publishedMs, Qt::UTC)
                        .toString(Qt::ISODateWithMs)},
      {"l2_version", "V06"},
  };
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<FixtureResponse> Level2Replay::answer(const FixtureRequest& request) const {
  // None passes the request on to the server's next source of answers.
  if (request.method != "GET" || !request.path.startsWith(QLatin1String("/nexrad/")))
    return std::nullopt;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Drops the 8 characters of "/nexrad/". "KABC/" splits into the site and an empty name, which
  // asks for the listing; "KABC" without the slash is one part and is not answered here.
  const QStringList parts = request.path.mid(8).split('/');
  // The site directory.
  if (request.path == QLatin1String("/nexrad/")) {
    QJsonArray dir;
    for (const Site& site : _sites) {
      const QList<Entry> entries = listed(site, now);
      // A site without a listing stopped sending a while ago.
      const qint64 mtime = entries.isEmpty() ? _startMs - 3600000 : entries.last().publishedMs;
      dir.append(QJsonObject{
          {"type", "directory"}, {"name", site.id}, {"mtime", level2HttpDate(mtime)}});
    }
    return FixtureResponse::json(QJsonDocument(dir).toJson(QJsonDocument::Compact));
  }
  const Site* site = nullptr;
  for (const Site& s : _sites)
    if (s.id == parts.value(0)) site = &s;
  if (!site || parts.size() != 2) return std::nullopt;
  if (site->listingStatus != 200)
    return FixtureResponse::json(R"({"detail":"Not Found"})", site->listingStatus);
  // The site's listing.
  if (parts[1].isEmpty()) {
    QJsonArray listing;
    for (const Entry& e : listed(*site, now)) {
      listing.append(QJsonObject{{"type", "file"},
                                 {"name", e.fileName()},
                                 {"size", qint64(bytesOf(e).size())},
                                 {"mtime", level2HttpDate(e.publishedMs)}});
    }
    return FixtureResponse::json(QJsonDocument(listing).toJson(QJsonDocument::Compact));
  }
  // One chunk, once it is on the edge.
  const auto e = find(*site, parts[1], now);
  if (!e) return FixtureResponse::json(R"({"detail":"Not Found"})", 404);
  FixtureResponse r;
  r.body = bytesOf(*e);
  r.contentType = "application/octet-stream";
  r.headers.append(std::make_pair(QByteArray("Last-Modified"),
                                  level2HttpDate(e->publishedMs).toLatin1()));
  r.headers.append(std::make_pair(QByteArray("Cache-Control"),
                                  QByteArray("public, max-age=86400, immutable")));
  return r;
}

void Level2Replay::start(FixtureServer& server, const QString& brokerHttp,
                         std::chrono::milliseconds gap, std::optional<qint64> startMs) {
  // The gap is a divisor when slots are computed, so it is at least 1 ms.
  _gapMs = std::max<qint64>(1, gap.count());
  _startMs = startMs ? *startMs : QDateTime::currentMSecsSinceEpoch();
  // The address contains the port, so the server has to be listening before this call.
  _edge = server.baseUrl();
  _brokerHttp = brokerHttp;
  _nextSlot = 0;
  // The responder holds a pointer to this object, which therefore has to outlive the server's use
  // of it.
  server.addResponder([this](const FixtureRequest& r) { return answer(r); });
  if (_brokerHttp.isEmpty()) return;
  _network = new QNetworkAccessManager(this);
  _timer = new QTimer(this);
  _timer->setSingleShot(true);
  _timer->setTimerType(Qt::PreciseTimer);
  connect(_timer, &QTimer::timeout, this, &Level2Replay::publishDue);
  scheduleNext();
}

void Level2Replay::scheduleNext() {
  const qint64 due = _startMs + _nextSlot * _gapMs;
  // An overdue slot fires at once. A distant one is waited for in steps of at most an hour, which
  // also keeps the delay within int; publishDue then finds nothing due and schedules again.
  _timer->start(int(std::clamp<qint64>(due - QDateTime::currentMSecsSinceEpoch(), 0, 3600000)));
}

void Level2Replay::publishDue() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Catches up on every slot due by now, so a late timer or a start time in the past sends several
  // notices in a row and skips none.
  while (_startMs + _nextSlot * _gapMs <= now) {
    for (const Site& site : _sites) {
      const qint64 n = site.chunks.size();
      if (n == 0) continue;
      // The slot counter starts at 0 and only grows, so plain division is enough here. Sites with
      // different chunk counts share it, and each wraps at its own length.
      const Entry e = entry(site, int(_nextSlot / n), int(_nextSlot % n));
      QUrl url(_brokerHttp + QStringLiteral("/publish"));
      url.setQuery(QUrlQuery{{QStringLiteral("topic"), topicFor(e)}});
      QNetworkRequest request(url);
      request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
      QNetworkReply* reply = _network->post(request, notice(e));
      connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
      // Emitted once the request is handed over, without waiting for the broker's reply.
      emit published(topicFor(e));
    }
    ++_nextSlot;
  }
  scheduleNext();
}
