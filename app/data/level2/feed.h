#pragma once
// Level2Feed: keeps one radar site's Level II chunks flowing into a decode worker. Pointed at
// a site, it attaches a decoder, backfills the newest volume from the edge listing and follows
// the site's chunk notices on the broker; every chunk goes through the feed's chunk cache to
// the decoder, and the sweeps it touched wait in `dirty` for the radar console.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>
#include <set>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/mqtt.h"
#include "core/notifier.h"
#include "data/level2/chunk_cache.h"
#include "data/level2/decode_host.h"
#include "data/level2/notice.h"

class OvClock;
class OvTimer;

enum class FeedState { off, connecting, waiting, streaming, failed };

struct Level2FeedOptions {
  // Empty: the configured broker ("wss://host" + "/mqtt") and edge.
  QString brokerUri;
  QString edgeBase;
  std::chrono::milliseconds connectTimeout{15000};
  // Pacing of the broker's automatic reconnection once a connection was made.
  std::chrono::seconds reconnectFirstWait{1};
  std::chrono::seconds reconnectLastWait{30};
  // Pacing of new attempts while no connection was ever made: doubles up to the last.
  std::chrono::milliseconds firstAttemptRetry{2000};
  std::chrono::milliseconds lastAttemptRetry{60000};
  OvClock* clock = nullptr;  // none: the system clock
};

class Level2Feed : public OvNotifier {
  Q_OBJECT
 public:
  using Fetch = Level2ChunkCache::Fetch;
  using List = std::function<QCoro::Task<std::vector<Level2Notice>>(QString site)>;
  using Attach =
      std::function<QCoro::Task<std::shared_ptr<Level2Decoder>>(QString site, SweepKeys wanted)>;

  static constexpr int kLiveDownloads = 3;
  static constexpr int kBackfillWorkers = 2;
  static constexpr int kBackfillCap = 70;
  static constexpr int kYoungVolume = 35;
  static constexpr int kQueueLimit = 128;

  Level2Feed(Fetch fetch, List list, Attach attach, Level2FeedOptions options = {},
             QObject* parent = nullptr);
  ~Level2Feed() override;

  // Points the feed at a site (3 or 4 letters or digits; anything else is refused) and the
  // sweeps to decode.
  QCoro::Task<> watch(QString site, SweepKeys wanted);
  SweepKeys takeDirty();
  // Expires radials older than 12 minutes in the decoder.
  QCoro::Task<> sweepStale();
  void dispose();

  const QString& site() const { return _site; }
  std::shared_ptr<Level2Decoder> decoder() const { return _decoder; }
  const std::vector<RadarCut>& cuts() const { return _cuts; }
  FeedState state() const { return _state; }
  int ingested() const { return _ingested; }
  int failures() const { return _failures; }
  int dropped() const { return _dropped; }
  int backfilled() const { return _backfilled; }
  const std::optional<QString>& backfillFailure() const { return _backfillFailure; }
  bool disposed() const { return _disposed; }

  qint64 cacheBudget() const { return _cache.budget(); }
  void setCacheBudget(qint64 bytes) { _cache.setBudget(bytes); }
  const Level2ChunkCache& cache() const { return _cache; }

  // The topic filter asked for, and whether the broker has acknowledged it.
  const QString& topic() const { return _topic; }
  bool subscribed() const;
  const QString& clientId() const { return _clientId; }

 private:
  struct Backfill;

  QCoro::Task<> _connect();
  QCoro::Task<> _attempt();
  void _onConnected();
  void _onDisconnected();
  void _resubscribe();
  void _onMessages(const QList<OvMqttMessage>& messages);
  void _offer(Level2Notice notice);
  void _pump();
  QCoro::Task<> _run(Level2Notice notice);
  QCoro::Task<> _backfill(QString site, quint64 generation);
  QCoro::Task<> _backfillWorker(std::shared_ptr<Backfill> run);
  void _accept(const IngestResult& result);
  // Whether the chunk is new to the decoder; marks it read.
  bool _firstRead(const Level2Notice& notice);
  void _notify();

  Fetch _fetch;
  List _list;
  Attach _attachDecoder;
  Level2FeedOptions _options;
  QString _brokerUri;
  QString _edgeBase;
  OvClock& _clock;

  QString _site;
  SweepKeys _wanted;
  std::shared_ptr<Level2Decoder> _decoder;
  QPointer<OvMqtt> _client;
  QString _clientId;
  QString _topic;
  OvTimer* _retryTimer = nullptr;
  std::chrono::milliseconds _retryWait;
  FeedState _state = FeedState::off;
  bool _disposed = false;
  quint64 _generation = 0;
  std::deque<Level2Notice> _queue;
  int _inFlight = 0;
  std::vector<RadarCut> _cuts;
  SweepKeys _dirty;
  int _ingested = 0;
  int _failures = 0;
  int _dropped = 0;
  int _backfilled = 0;
  std::optional<QString> _backfillFailure;
  // The chunks (volume, number) handed to the decoder: a backfill and the live notices can
  // name the same chunk, which is read once.
  std::set<std::pair<int, int>> _read;
  Level2ChunkCache _cache;
};

// What a backfill reads, in order: the newest volume (or, while it is young, the end of the
// whole listing), at most 70 chunks, its last start chunk first.
std::vector<Level2Notice> level2BackfillPlan(const std::vector<Level2Notice>& listing);
// The plan's last start chunk first; when the rest holds no end chunk, the listing's last end
// chunk second.
std::vector<Level2Notice> level2PlanFirst(std::vector<Level2Notice> plan,
                                          const std::vector<Level2Notice>& listing);
// Bounds the queue at `limit`: older volumes go first, then non-start chunks from the front.
// Yields how many were dropped.
int level2TrimQueue(std::deque<Level2Notice>& queue, int limit = Level2Feed::kQueueLimit);

// A failure in words for the user.
QString level2DescribeFetchFailure(const QString& text);
QString level2DescribeFetchFailure(std::exception_ptr error);

// Whether a broker notice's chunk address may be fetched: on the edge (https, or http when the
// edge itself is a loopback address), one file directly under "/nexrad/<site>/".
bool level2NoticeUrlOk(const QString& url, const QString& site, const QString& edgeBase);
