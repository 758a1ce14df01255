#pragma once
// The decode worker: a long-lived thread that owns the sweep stores and volume
// trackers of its sites and answers requests from the UI thread. Requests and
// replies are plain values (JSON values; chunk bytes and raster pixels ride as
// moved binary values, never copied or shared).

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/level2/inflate_pool.h"
#include "data/level2/sweep_raster.h"
#include "data/level2/sweep_store.h"
#include "data/level2/volume_status.h"

using Level2Message = nlohmann::json;

// The receiving end of a one-way channel. Any thread may post; the owner takes.
class Level2Port {
 public:
  // Dropped once the port is closed.
  void post(Level2Message message);
  // Blocks until a message arrives; none once the port is closed and drained.
  std::optional<Level2Message> take();
  std::optional<Level2Message> tryTake();
  // True while a message waits to be taken, or once the port is closed.
  bool waiting() const;
  // Later posts are dropped and the wake-up hook is never called again.
  void close();
  bool closed() const;
  // Called (under the port's lock, so it must only schedule work) after each post.
  void setWakeUp(std::function<void()> wake);

 private:
  mutable std::mutex _mutex;
  std::condition_variable _ready;
  std::deque<Level2Message> _queue;
  std::function<void()> _wake;
  bool _closed = false;
};

// A chunk whose volume header names another radar than the store's.
class SiteMismatch : public std::runtime_error {
 public:
  SiteMismatch(std::string site, std::string chunkSite);
  const std::string site;
  const std::string chunkSite;
};

// The stores and trackers of one worker, by site.
class RadarStores {
 public:
  using Factory = std::function<std::unique_ptr<SweepStore>(const std::string& site)>;
  explicit RadarStores(Factory factory = {});

  SweepStore& forSite(const std::string& site);
  VolumeTracker& trackerFor(const std::string& site);
  SweepStore* operator[](const std::string& site) const;
  std::size_t length() const { return _stores.size(); }
  // Drops the tracker and the store; true when a store was dropped.
  bool forget(const std::string& site);
  void clearSite(const std::string& site);
  // Throws SiteMismatch for a chunk of another radar; gives the written keys.
  SweepKeys ingest(const std::string& site, const DecodedChunk& chunk, bool merge,
                   const std::optional<VolumeCoveragePattern>& pattern,
                   std::optional<int> chunkNumber);

 private:
  Factory _factory;
  std::map<std::string, std::unique_ptr<SweepStore>> _stores;
  std::map<std::string, VolumeTracker> _trackers;
};

// What a chunk ingested record by record gave.
struct LandedChunk {
  int records = 0;
  int radials = 0;  // decoded
  bool ended = false;
  std::size_t inflated = 0;  // bytes
  SweepKeys written;         // keys whose sweep gained a bin
};

// Ingests a chunk of several records into a store that holds no sweeps yet,
// each record's radials going in as the record lands, so the chunk's inflated
// bytes are never held whole. Ends as the ingest of the decoded whole chunk
// would: the same store, keys and error text, and a failing chunk leaves the
// store as it was. None, with nothing done, for a chunk that takes the whole
// way: one record, another radar's, or a store with sweeps (writing beside
// them, to keep them should the chunk fail, would cost more than the chunk).
std::optional<LandedChunk> ingestAsRecordsLand(std::span<const std::uint8_t> chunk,
                                               SweepStore& store, bool merge,
                                               Level2InflatePool* pool);

// Plain-value forms shared by both ends.
namespace level2form {
Level2Message key(const SweepKey& key);
SweepKey keyFrom(const Level2Message& form);
Level2Message cut(const RadarCut& cut);
RadarCut cutFrom(const Level2Message& form);
Level2Message box(const std::optional<SweepBox>& box);
std::optional<SweepBox> boxFrom(const Level2Message& form);
Level2Message millis(const std::optional<OvInstant>& t);
std::optional<OvInstant> instantFrom(const Level2Message& form);
// Moves the raster's pixels into the message.
Level2Message raster(SweepRaster&& raster);
SweepRaster rasterFrom(Level2Message& reply);
}  // namespace level2form

// The command handler of one worker; runs on the worker's thread only.
class Level2DecodeWorker {
 public:
  // With an inflate pool, a chunk's records inflate side by side on it.
  explicit Level2DecodeWorker(std::function<OvInstant()> now = {},
                              std::shared_ptr<Level2InflatePool> inflatePool = {});

  // The reply payload of one request; none for "shutdown" (which sets `stop`) and
  // for a message that is not a request. Throws for a failing command.
  std::optional<Level2Message> handle(Level2Message& request, bool& stop);
  // Runs requests from `inbox` until "shutdown", replying on `replies`. A command
  // that throws is answered [id, null, error text], so no request is left waiting.
  void run(Level2Port& inbox, Level2Port& replies);

  RadarStores& stores() { return _stores; }

 private:
  Level2Message ingest(const std::string& site, Level2Message& payload);
  Level2Message render(const std::string& site, const Level2Message& payload);
  Level2Message probe(const std::string& site, const Level2Message& payload);
  const RadarSweep* siblingSweep(const SweepStore& store, int cut, const std::string& moment) const;

  std::function<OvInstant()> _now;
  std::shared_ptr<Level2InflatePool> _inflatePool;
  InflateBuffer _inflateBuffer;  // reused from chunk to chunk
  RadarStores _stores;
  std::optional<std::string> _readyFor;  // the site a watch attached to or re-wanted
};

// Starts a worker thread with a debug name; it ends after "shutdown" or when its
// inbox closes. The caller joins the thread.
std::thread startLevel2Worker(const std::string& debugName, std::shared_ptr<Level2Port> inbox,
                              std::shared_ptr<Level2Port> replies,
                              std::shared_ptr<Level2InflatePool> inflatePool = {});
