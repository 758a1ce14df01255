/*
 * Carries requests from the host's thread to decode workers and brings their answers back as
 * awaitable results. A decoder packs its arguments into a JSON array; the host numbers the
 * request, parks a promise under that number and posts it to the worker's port. A reply wakes the
 * host through a queued call, and draining the reply port settles the matching promise, which
 * resumes the waiting coroutine. The pending map, attached sets and closed flags have no lock, so
 * these methods belong on the thread the objects live on; only the ports are shared with the
 * worker.
 */
#include "data/level2/decode_host.h"

#include <qcoro/qcorofuture.h>

#include <QMetaObject>
#include <QThread>
#include <algorithm>

#include "core/spawn.h"

using json = nlohmann::json;

// The floor of 1 also covers a count of 0 or less. For example 3 processors give 2 workers, and 8
// give min(7, 4) = 4.
int recommendedDecodeWorkers(int processors) {
  return processors > 2 ? std::min(processors - 1, 4) : 1;
}

int recommendedDecodeWorkers() { return recommendedDecodeWorkers(QThread::idealThreadCount()); }

// A missing key throws from at() and a value of the wrong kind from get(), besides the explicit
// checks here.
IngestResult IngestResult::fromReply(const Level2Message& m) {
  if (!m.is_object()) throw Level2DecodeError("ingest reply is not a map");
  IngestResult r;
  r.site = m.at("site").get<std::string>();
  for (const json& k : m.at("touched")) r.touched.insert(level2form::keyFrom(k));
  // Checked for shape only: neither this count nor the ended flag is kept in the result.
  if (!m.at("radials").is_number_integer())
    throw Level2DecodeError("ingest reply radials is not an int");
  if (!m.at("ended").is_boolean()) throw Level2DecodeError("ingest reply ended is not a bool");
  if (!m.at("volume").is_null()) r.volume = m.at("volume").get<std::string>();
  r.tilts = m.at("tilts").get<std::vector<int>>();
  const json& available = m.at("available");
  // Anything but a list leaves the available cuts empty instead of failing the whole reply.
  if (available.is_array())
    for (const json& c : available) r.available.push_back(level2form::cutFrom(c));
  r.retained = m.at("retained").get<long long>();
  r.status = decodeVolumeStatus(m.at("status"));
  if (!m.at("error").is_null()) r.error = m.at("error").get<std::string>();
  return r;
}

// ---- host

Level2DecodeHost::Level2DecodeHost(std::string debugName)
    : _debugName(std::move(debugName)),
      _workerPort(std::make_shared<Level2Port>()),
      _replyPort(std::make_shared<Level2Port>()) {}

// dispose() has to come first: it posts the shutdown that gets the worker out of its blocking
// take(), without which the join would wait forever. The join still waits for requests queued
// before the shutdown.
Level2DecodeHost::~Level2DecodeHost() {
  dispose();
  if (_thread.joinable()) _thread.join();
}

QCoro::Task<std::unique_ptr<Level2DecodeHost>> Level2DecodeHost::spawn(
    std::string debugName, std::shared_ptr<Level2InflatePool> inflatePool) {
  std::unique_ptr<Level2DecodeHost> host(new Level2DecodeHost(debugName));
  Level2DecodeHost* receiver = host.get();
  // Set before the thread starts, so that no reply can be posted while there is no hook to
  // announce it.
  host->_replyPort->setWakeUp([receiver] {
    // Runs on the worker thread under the port's lock, which dispose() takes to close
    // the port before the host can go: only schedules the drain on the host's thread
    // (Qt drops the event should the host be gone by then).
    QMetaObject::invokeMethod(
        receiver, [receiver] { receiver->drainReplies(); }, Qt::QueuedConnection);
  });
  host->_thread =
      startLevel2Worker(debugName, host->_workerPort, host->_replyPort, std::move(inflatePool));
  co_return host;
}

// One call empties the port, so when several replies were announced the later queued calls may
// find nothing left to do.
void Level2DecodeHost::drainReplies() {
  while (std::optional<Level2Message> message = _replyPort->tryTake()) {
    if (!message->is_array() || message->size() < 2 || !(*message)[0].is_number_integer()) continue;
    const auto it = _pending.find((*message)[0].get<std::int64_t>());
    // An id no longer in the map has no one waiting for it.
    if (it == _pending.end()) continue;
    // The entry leaves the map before the promise is settled, so code that reacts by sending or
    // disposing finds _pending already up to date.
    std::shared_ptr<QPromise<Level2Message>> promise = std::move(it->second);
    _pending.erase(it);
    // A string in third place marks a failure: [7, null, "text"] fails request 7, while [7,
    // payload] answers it.
    if (message->size() >= 3 && (*message)[2].is_string())
      promise->setException(
          std::make_exception_ptr(Level2DecodeError((*message)[2].get<std::string>())));
    else
      promise->addResult(std::move((*message)[1]));
    promise->finish();
  }
}

// The part up to the first co_await runs at once in the caller, so requests reach the worker in
// the order of the calls.
QCoro::Task<Level2Message> Level2DecodeHost::send(std::string command, std::string site,
                                                  Level2Message payload) {
  if (_closed) throw Level2DecodeError("decoder is closed");
  const std::int64_t id = _nextId++;
  auto promise = std::make_shared<QPromise<Level2Message>>();
  promise->start();
  QFuture<Level2Message> future = promise->future();
  _pending[id] = promise;
  _workerPort->post(json::array({id, std::move(command), std::move(site), std::move(payload)}));
  // Awaiting the future itself would copy the reply (raster pixels included) out
  // of it: wait for the end (which rethrows a failure), then take the reply over.
  co_await QFuture<void>(future);
  // A cancelled future ends with neither a result nor an exception, and takeResult() needs a
  // result to take.
  if (future.resultCount() == 0) throw Level2DecodeError("decoder closed");
  co_return future.takeResult();
}

QCoro::Task<std::shared_ptr<Level2Decoder>> Level2DecodeHost::attach(std::string site,
                                                                     SweepKeys wanted) {
  if (_closed) throw Level2DecodeError("decoder is closed");
  // Counted before the answer is in, so the pool already sees this host's load when it places
  // another site meanwhile.
  _attached.insert(site);
  json keys = json::array();
  for (const SweepKey& k : wanted) keys.push_back(level2form::key(k));
  // The host may be destroyed during the wait; the decoder then gets a null pointer and refuses to
  // send.
  QPointer<Level2DecodeHost> self(this);
  co_await send("attach", site, std::move(keys));
  co_return std::make_shared<Level2Decoder>(self, site);
}

QCoro::Task<void> Level2DecodeHost::detach(std::string site) {
  _attached.erase(site);
  co_await send("detach", std::move(site), nullptr);
}

// Safe to repeat. It does not wait for the thread, which the destructor joins.
void Level2DecodeHost::dispose() {
  if (_closed) return;
  // Set first, so that a send() from here on is refused and adds nothing to the map emptied below.
  _closed = true;
  _attached.clear();
  // Real ids start at 1, so 0 matches no promise; a shutdown gets no reply anyway.
  _workerPort->post(json::array({0, "shutdown", "", nullptr}));
  _replyPort->close();
  // Settled from a local map, so nothing that runs in response can change the map under the loop.
  auto pending = std::move(_pending);
  _pending.clear();
  for (auto& [id, promise] : pending) {
    promise->setException(std::make_exception_ptr(Level2DecodeError("decoder closed")));
    promise->finish();
  }
}

// ---- decoder

Level2Decoder::Level2Decoder(QPointer<Level2DecodeHost> host, std::string site)
    : _host(std::move(host)), _site(std::move(site)) {}

QCoro::Task<Level2Message> Level2Decoder::send(std::string command, Level2Message payload) {
  // _host turns null by itself once the host is destroyed, so a decoder may outlive it.
  if (_closed || !_host) throw Level2DecodeError("decoder is closed");
  co_return co_await _host->send(std::move(command), _site, std::move(payload));
}

// A chunk that fails to decode does not throw here: its text comes back in the result's error
// field. Without a chunk number the worker leaves the volume tracker alone.
QCoro::Task<IngestResult> Level2Decoder::ingest(std::vector<std::uint8_t> chunk,
                                                std::optional<int> chunkNumber, bool merge) {
  json payload = json::array(
      {json::binary(std::move(chunk)), chunkNumber ? json(*chunkNumber) : json(), merge});
  const Level2Message reply = co_await send("ingest", std::move(payload));
  co_return IngestResult::fromReply(reply);
}

QCoro::Task<void> Level2Decoder::want(SweepKeys keys) {
  json list = json::array();
  for (const SweepKey& k : keys) list.push_back(level2form::key(k));
  co_await send("want", std::move(list));
}

QCoro::Task<std::optional<SweepRaster>> Level2Decoder::render(SweepKey key, bool codes,
                                                              std::optional<SweepBox> window,
                                                              std::optional<SweepBox> view) {
  ++_renders;
  // The worker reads these by position, and view goes before window, the reverse of this method's
  // parameters.
  json payload = json::array({level2form::key(key), kSideBudget, Declutter::defaults().encode(),
                              level2form::box(view), level2form::box(window), codes});
  Level2Message reply = co_await send("render", std::move(payload));
  // Null means there was nothing to draw, such as a sweep the worker does not hold.
  if (reply.is_null()) co_return std::nullopt;
  co_return level2form::rasterFrom(reply);
}

QCoro::Task<void> Level2Decoder::expire() { co_await send("expire", kExpireMs); }

namespace {
// Takes the task by value so that it lives as long as the wait, and drops its failure, since no
// one awaits the outcome.
QCoro::Task<void> quietly(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
}
}  // namespace

void Level2Decoder::dispose() {
  if (_closed) return;
  _closed = true;
  if (_host && !_host->closed()) {
    // Started now (the request is posted before the first suspension); its answer is not awaited.
    ovSpawn(_host.data(), quietly(_host->detach(_site)));
  }
}

// ---- pool

Level2DecodeHostPool::Level2DecodeHostPool(int maxWorkers, QObject* parent)
    : QObject(parent),
      _maxWorkers(std::max(maxWorkers, 1)),
      // Sized for the machine, not per worker: four sites never start sixteen threads.
      _inflatePool(std::make_shared<Level2InflatePool>(recommendedDecodeWorkers())) {}

Level2DecodeHostPool::~Level2DecodeHostPool() { dispose(); }

QCoro::Task<std::shared_ptr<Level2Decoder>> Level2DecodeHostPool::attach(std::string site,
                                                                         SweepKeys wanted) {
  if (_closed) throw Level2DecodeError("decode pool is closed");
  // Closed hosts stop counting towards the limit but are not destroyed here, as their destructor
  // would block this thread on the join.
  for (auto it = _hosts.begin(); it != _hosts.end();) {
    if ((*it)->closed()) {
      _retired.push_back(std::move(*it));
      it = _hosts.erase(it);
    } else {
      ++it;
    }
  }
  Level2DecodeHost* host = nullptr;
  // The host with the fewest sites wins, and the earliest one on a tie.
  for (const auto& h : _hosts)
    if (!host || h->attachedRadars() < host->attachedRadars()) host = h.get();
  // An idle host is used before a new one starts. With a limit of 2, the first two sites get a
  // worker each and the third shares the first.
  if ((!host || host->attachedRadars() > 0) && int(_hosts.size()) < _maxWorkers) {
    QPointer<Level2DecodeHostPool> self(this);
    std::unique_ptr<Level2DecodeHost> started =
        co_await Level2DecodeHost::spawn("level2-decode-" + std::to_string(_hosts.size() + 1),
                                         _inflatePool);
    // self is tested first because reading _closed needs a pool that still exists.
    if (!self || _closed) {
      started->dispose();
      if (self) _retired.push_back(std::move(started));
      throw Level2DecodeError("decode pool is closed");
    }
    host = started.get();
    _hosts.push_back(std::move(started));
  }
  co_return co_await host->attach(std::move(site), std::move(wanted));
}

// Closes the hosts without destroying them, so their threads are joined only when the pool itself
// goes.
void Level2DecodeHostPool::dispose() {
  if (_closed) return;
  _closed = true;
  for (const auto& h : _hosts) h->dispose();
  // A worker still inflating finishes its chunk on its own thread.
  _inflatePool->dispose();
}
