#pragma once
// Level II that arrives as if live: real chunk sets replayed on the edge paths the fetcher
// reads ("/nexrad/", "/nexrad/SITE/", "/nexrad/SITE/<volume>-<chunk name>") with each
// chunk's notice published on the broker at a fixed gap. Names and times are shifted so the
// replay's first volume (already whole when it starts) has just ended; the next volume
// starts then, and when one ends the next begins (looping), each with the next volume number.
//
// Described by a JSON file (tools/fixture-backend/level2/sites.json):
//   {"sites": [{"site": "TORD", "chunks": ["folder", ...], "volume": 185},
//              {"site": "KICT", "listing": 404}]}
// "chunks" are folders (relative to the JSON file's) of chunk files named as the feed names
// them ("YYYYMMDD-HHMMSS-NNN-K"), replayed in chunk number order; "volume" the number of the
// replay's first volume; "listing" a status the site's listing answers instead.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "fixture_server.h"

class QNetworkAccessManager;
class QTimer;

class Level2Replay : public QObject {
  Q_OBJECT
 public:
  struct Chunk {
    int number = 0;
    QChar kind;  // 'S', 'I' or 'E'
    QByteArray bytes;
  };
  struct Site {
    QString id;
    int volume = 1;        // volume number of the replay's first volume
    int listingStatus = 200;
    QList<Chunk> chunks;  // in publication order
    qint64 recordedStartMs = 0;  // the volume start its start chunk's header names
  };
  // One chunk of one volume of the replay.
  struct Entry {
    const Site* site = nullptr;
    int loop = 0;     // -1: the volume already whole at the start
    int index = 0;    // into site->chunks
    qint64 publishedMs = 0;
    int volume = 0;
    QString chunkName;  // "YYYYMMDD-HHMMSS-NNN-K"
    QString fileName() const { return QString::number(volume) + '-' + chunkName; }
  };

  explicit Level2Replay(QObject* parent = nullptr);
  ~Level2Replay() override;

  // Reads the description; false with a reason in *error when it cannot be used.
  bool load(const QString& jsonFile, QString* error);
  const QList<Site>& sites() const { return _sites; }

  // Answers the edge paths on `server` and publishes notices from `startMs` (milliseconds
  // since the epoch; none: now) every `gap`. Notices go to the broker's HTTP publish hook
  // at brokerHttp ("http://127.0.0.1:PORT"); an empty one publishes nothing.
  void start(FixtureServer& server, const QString& brokerHttp, std::chrono::milliseconds gap,
             std::optional<qint64> startMs = std::nullopt);

  // The chunks of a site on the edge at time nowMs (listing order), and a named one.
  QList<Entry> listed(const Site& site, qint64 nowMs) const;
  std::optional<Entry> find(const Site& site, const QString& fileName, qint64 nowMs) const;
  // An entry's bytes: the recorded chunk, its volume header (start chunks) naming the entry's
  // volume number and start time, every message and radial inside moved by the same time.
  QByteArray bytesOf(const Entry& entry) const;
  // The notice JSON the broker carries for one entry.
  QByteArray notice(const Entry& entry) const;
  static QString topicFor(const Entry& entry);

 signals:
  void published(const QString& topic);

 private:
  std::optional<FixtureResponse> answer(const FixtureRequest& request) const;
  Entry entry(const Site& site, int loop, int index) const;
  // The whole second a volume starts at, offsetMs after the replay's start.
  qint64 volumeStart(qint64 offsetMs) const;
  void publishDue();
  void scheduleNext();

  QList<Site> _sites;
  qint64 _startMs = 0;
  qint64 _gapMs = 2000;
  QString _edge;
  QString _brokerHttp;
  qint64 _nextSlot = 0;  // publication slot (loop * chunks + index) next due
  mutable QHash<QString, QList<QByteArray>> _shifted;  // "SITE loop" -> chunks
  QNetworkAccessManager* _network = nullptr;
  QTimer* _timer = nullptr;
};

// A Level II chunk whose volume header (when it has one) names `volume`, with that header's
// start time and the stamps of every message inside (radial collection times too) moved by
// shiftMs. Each LDM record is inflated, stamped and compressed again; a record that does not
// inflate is kept as it was, so a damaged chunk stays damaged the same way.
QByteArray level2ShiftChunk(const QByteArray& chunk, qint64 shiftMs, int volume);

// "Tue, 21 May 2024 20:30:12 GMT"
QString level2HttpDate(qint64 ms);
