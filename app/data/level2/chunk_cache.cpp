/*
 * Serves chunk bytes by URL from memory, from a download already running, or from a new one. A
 * finished download leaves the pending table, is stored, and only then wakes its waiters. Storing
 * evicts from the oldest end; a hit does not renew an entry's place.
 */
#include "data/level2/chunk_cache.h"

#include <qcoro/qcorosignal.h>

#include <exception>
#include <optional>

// Every co_return below hands out a copy: QCoro moves from a plain lvalue it is given.
QCoro::Task<QByteArray> Level2ChunkCache::fetchCached(Level2Notice notice, Fetch fetch) {
  const QString url = notice.url;
  const auto hit = _index.constFind(url);
  if (hit != _index.constEnd()) co_return QByteArray((*hit)->bytes);

  std::shared_ptr<Level2PendingChunk> running = _pending.value(url);
  if (running) {
    if (!running->done) {
      auto finished = qCoro(running.get(), &Level2PendingChunk::finished);
      co_await std::move(finished);
    }
    if (running->error) std::rethrow_exception(running->error);
    co_return QByteArray(running->bytes);
  }

  const auto pending = std::make_shared<Level2PendingChunk>();
  _pending.insert(url, pending);
  // The cache may be destroyed while the download is suspended; the coroutine shares this flag, so
  // it can be read before any member is touched.
  const std::shared_ptr<bool> alive = _alive;
  const quint64 epoch = _epoch;
  try {
    auto download = fetch(std::move(notice));
    pending->bytes = co_await std::move(download);
  } catch (...) {
    pending->error = std::current_exception();
  }
  if (*alive) {
    // After clear() a newer download of the same URL may hold this slot, so it is removed only if
    // still ours.
    if (_pending.value(url) == pending) _pending.remove(url);
    if (!pending->error && epoch == _epoch) store(url, pending->bytes);
  }
  pending->finish();
  if (pending->error) std::rethrow_exception(pending->error);
  co_return QByteArray(pending->bytes);
}

void Level2ChunkCache::store(const QString& url, const QByteArray& bytes) {
  if (bytes.size() > _budget || _index.contains(url)) return;
  // List iterators survive other insertions and erasures, so the index can hold them.
  _entries.push_back({url, bytes});
  _index.insert(url, std::prev(_entries.end()));
  _total += bytes.size();
  evict();
}

void Level2ChunkCache::setBudget(qint64 budget) {
  if (budget == _budget) return;
  _budget = budget;
  evict();
}

void Level2ChunkCache::evict() {
  while (_total > _budget && !_entries.empty()) {
    _total -= _entries.front().bytes.size();
    _index.remove(_entries.front().url);
    _entries.pop_front();
  }
}

void Level2ChunkCache::clear() {
  _entries.clear();
  _index.clear();
  _pending.clear();
  _total = 0;
  ++_epoch;
}
