#pragma once
// The UI-thread side of the decode workers: a pool that starts workers on demand
// and spreads sites over them, one host per worker that matches replies to
// requests by id, and one decoder handle per attached site.

#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/level2/decode_worker.h"

class Level2DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one ingested chunk gives the feed.
struct IngestResult {
  std::string site;
  SweepKeys touched;
  std::optional<std::string> volume;
  std::vector<int> tilts;
  long long retained = 0;
  std::vector<RadarCut> available;
  VolumeStatus status;
  std::optional<std::string> error;

  // Throws on a reply of the wrong shape.
  static IngestResult fromReply(const Level2Message& reply);
};

// The processors minus one, at most 4, with more than 2 processors; else 1.
int recommendedDecodeWorkers(int processors);
int recommendedDecodeWorkers();

class Level2Decoder;

class Level2DecodeHost : public QObject {
  Q_OBJECT
 public:
  ~Level2DecodeHost() override;

  // The worker inflates a chunk's records side by side on the pool, when given one.
  static QCoro::Task<std::unique_ptr<Level2DecodeHost>> spawn(
      std::string debugName = "level2-decode",
      std::shared_ptr<Level2InflatePool> inflatePool = {});

  QCoro::Task<std::shared_ptr<Level2Decoder>> attach(std::string site, SweepKeys wanted);
  QCoro::Task<void> detach(std::string site);
  int attachedRadars() const { return int(_attached.size()); }
  bool closed() const { return _closed; }
  const std::string& debugName() const { return _debugName; }
  void dispose();

  // Sends one request; gives the reply payload. Fails with "decoder is closed" on a
  // closed host, and with "decoder closed" when the host closes first.
  QCoro::Task<Level2Message> send(std::string command, std::string site, Level2Message payload);

 private:
  Level2DecodeHost(std::string debugName);
  void drainReplies();

  std::string _debugName;
  std::shared_ptr<Level2Port> _workerPort;
  std::shared_ptr<Level2Port> _replyPort;
  std::thread _thread;
  std::map<std::int64_t, std::shared_ptr<QPromise<Level2Message>>> _pending;
  std::int64_t _nextId = 1;
  bool _closed = false;
  std::set<std::string> _attached;
};

class Level2Decoder {
 public:
  Level2Decoder(QPointer<Level2DecodeHost> host, std::string site);

  const std::string& site() const { return _site; }
  bool closed() const { return _closed; }

  QCoro::Task<IngestResult> ingest(std::vector<std::uint8_t> chunk, std::optional<int> chunkNumber,
                                   bool merge = false);
  QCoro::Task<void> want(SweepKeys keys);
  QCoro::Task<std::optional<SweepRaster>> render(SweepKey key, bool codes,
                                                 std::optional<SweepBox> window,
                                                 std::optional<SweepBox> view);
  // Bins 12 minutes old or older.
  QCoro::Task<void> expire();
  void dispose();
  // How many renders were asked of this decoder.
  int renders() const { return _renders; }

  static constexpr int kSideBudget = 1024;
  static constexpr long long kExpireMs = 720000;

 private:
  QCoro::Task<Level2Message> send(std::string command, Level2Message payload);
  QPointer<Level2DecodeHost> _host;
  std::string _site;
  bool _closed = false;
  int _renders = 0;
};

class Level2DecodeHostPool : public QObject {
  Q_OBJECT
 public:
  explicit Level2DecodeHostPool(int maxWorkers = recommendedDecodeWorkers(),
                                QObject* parent = nullptr);
  ~Level2DecodeHostPool() override;

  QCoro::Task<std::shared_ptr<Level2Decoder>> attach(std::string site, SweepKeys wanted);
  void dispose();

  int maxWorkers() const { return _maxWorkers; }
  bool closed() const { return _closed; }
  // Shared by the pool's workers; its threads end with dispose().
  const std::shared_ptr<Level2InflatePool>& inflatePool() const { return _inflatePool; }
  const std::vector<std::unique_ptr<Level2DecodeHost>>& hosts() const { return _hosts; }

 private:
  int _maxWorkers;
  std::shared_ptr<Level2InflatePool> _inflatePool;
  std::vector<std::unique_ptr<Level2DecodeHost>> _hosts;
  std::vector<std::unique_ptr<Level2DecodeHost>> _retired;  // closed, kept until the pool goes
  bool _closed = false;
};
