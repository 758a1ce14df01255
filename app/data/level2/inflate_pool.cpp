#include "data/level2/inflate_pool.h"

#include <pthread.h>

#include <algorithm>

struct Level2InflatePool::Batch {
  std::size_t count = 0;
  const std::function<void(std::size_t)>* work = nullptr;
  std::size_t next = 0;  // the next item to claim
  std::vector<char> finished;
  int helpersInside = 0;
  bool stopped = false;  // no more claims: done threw
};

Level2InflatePool::Level2InflatePool(int lanes) {
  const int helpers = std::clamp(lanes, 1, 64) - 1;
  _helpers.reserve(std::size_t(helpers));
  for (int i = 0; i < helpers; ++i)
    _helpers.emplace_back([this] {
      pthread_setname_np(pthread_self(), "level2-inflate");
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
}

bool Level2InflatePool::disposed() const {
  std::lock_guard lock(_mutex);
  return _closed;
}

void Level2InflatePool::helperLoop() {
  std::unique_lock lock(_mutex);
  for (;;) {
    _work.wait(lock, [this] { return _closed || !_batches.empty(); });
    if (_closed) return;
    Batch* batch = _batches.front();
    if (batch->stopped || batch->next >= batch->count) {
      _batches.pop_front();
      continue;
    }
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
      ++delivered;
    } else if (batch.next < n) {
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
