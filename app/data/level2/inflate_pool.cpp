#include "data/level2/inflate_pool.h"

#include <pthread.h>

#include <algorithm>

#include "data/level2/archive2.h"

struct Level2InflatePool::Batch {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* work = nullptr;
  std::size_t next = 0;       // the next item to claim
  std::size_t delivered = 0;  // items given to done
  std::size_t ahead = 0;      // items claimed at most this far past the delivered ones
  std::vector<char> finished;
  int helpersInside = 0;
  bool stopped = false;  // no more claims: done threw
};

Level2InflatePool::Level2InflatePool(int lanes) {
  const int helpers = std::clamp(lanes, 1, 64) - 1;
  _helpers.reserve(std::size_t(helpers));
  // Between them the helpers ready, before the first volume, what the lanes
  // hold at once: a set of libbz2's tables per lane and a record buffer for
  // each record a batch may have in hand.
  const std::size_t n = std::size_t(helpers) + 1;
  auto share = [&](std::size_t total, int i) {
    return total / std::size_t(helpers) + (std::size_t(i) < total % std::size_t(helpers));
  };
  for (int i = 0; i < helpers; ++i)
    _helpers.emplace_back(
        [this, sets = share(n, i), buffers = share(kAheadPerLane * n + 1, i)] {
          pthread_setname_np(pthread_self(), "level2-inflate");
          readyToInflate(sets, buffers);
          helperLoop();
        });
}

Level2InflatePool::~Level2InflatePool() { dispose(); }

void Level2InflatePool::dispose() {
  std::vector<std::thread> helpers;
  {
    std::lock_guard lock(_mutex);
    _closed = true;
    helpers = std::move(_helpers);
    _helpers.clear();
  }
  _work.notify_all();
  for (std::thread& t : helpers)
    if (t.joinable()) t.join();
  if (!helpers.empty()) releaseInflateMemory();
}

bool Level2InflatePool::disposed() const {
  std::lock_guard lock(_mutex);
  return _closed;
}

void Level2InflatePool::helperLoop() {
  std::unique_lock lock(_mutex);
  // The first batch with an item to claim within its window; drops the batches
  // with none left.
  auto claimable = [this]() -> Batch* {
    std::erase_if(_batches, [](Batch* b) { return b->stopped || b->next >= b->count; });
    for (Batch* b : _batches)
      if (b->next < b->delivered + b->ahead) return b;
    return nullptr;
  };
  for (;;) {
    Batch* batch = nullptr;
    _work.wait(lock, [&] { return _closed || (batch = claimable()) != nullptr; });
    if (_closed) return;
    const std::size_t i = batch->next++;
    ++batch->helpersInside;
    lock.unlock();
    (*batch->work)(i);
    lock.lock();
    batch->finished[i] = 1;
    --batch->helpersInside;
    _finished.notify_all();
  }
}

void Level2InflatePool::forEachInOrder(std::size_t n,
                                       const std::function<void(std::size_t)>& work,
                                       const std::function<void(std::size_t)>& done) {
  if (n == 0) return;
  Batch batch;
  batch.count = n;
  batch.work = &work;
  batch.finished.assign(n, 0);
  std::unique_lock lock(_mutex);
  // Items finish ahead of the one done waits for; bounding how far keeps the
  // memory of a batch in flight to a few items per lane.
  batch.ahead = kAheadPerLane * (_helpers.size() + 1);
  const bool shared = !_closed && !_helpers.empty() && n > 1;
  if (shared) {
    _batches.push_back(&batch);
    _work.notify_all();
  }
  // However this ends, no helper may touch the batch (it lives on this stack) after.
  struct Leave {
    Level2InflatePool& pool;
    Batch& batch;
    std::unique_lock<std::mutex>& lock;
    ~Leave() {
      if (!lock.owns_lock()) lock.lock();
      batch.stopped = true;
      std::erase(pool._batches, &batch);
      pool._finished.wait(lock, [this] { return batch.helpersInside == 0; });
    }
  } leave{*this, batch, lock};

  std::size_t delivered = 0;
  while (delivered < n) {
    if (batch.finished[delivered]) {
      lock.unlock();
      done(delivered);
      lock.lock();
      batch.delivered = ++delivered;
      if (shared) _work.notify_all();
    } else if (batch.next < n && batch.next < delivered + batch.ahead) {
      const std::size_t i = batch.next++;
      lock.unlock();
      work(i);
      lock.lock();
      batch.finished[i] = 1;
    } else {
      _finished.wait(lock);
    }
  }
}
