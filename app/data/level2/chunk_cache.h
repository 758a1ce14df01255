#pragma once
// The raw chunk bytes of one feed, by URL, within a byte budget; the first stored entry is the
// first evicted. One download runs per URL: a second request for a chunk that is still on its
// way waits for the same download instead of fetching (and counting) it again.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <list>
#include <memory>

#include "data/level2/notice.h"

// One download that several callers wait for.
class Level2PendingChunk : public QObject {
  Q_OBJECT
 public:
  bool done = false;
  QByteArray bytes;
  std::exception_ptr error;

  void finish() {
    done = true;
    emit finished();
  }
 signals:
  void finished();
};

class Level2ChunkCache {
 public:
  using Fetch = std::function<QCoro::Task<QByteArray>(Level2Notice)>;

  static constexpr qint64 kDefaultBudget = 50331648;  // 48 MiB

  Level2ChunkCache() = default;
  Level2ChunkCache(const Level2ChunkCache&) = delete;
  Level2ChunkCache& operator=(const Level2ChunkCache&) = delete;

  // The chunk's bytes from memory, or from `fetch` (shared with a download of the same URL
  // already running). A chunk larger than the whole budget is returned but not kept.
  QCoro::Task<QByteArray> fetchCached(Level2Notice notice, Fetch fetch);

  qint64 budget() const { return _budget; }
  // A different value evicts at once; the same value does nothing.
  void setBudget(qint64 budget);
  qint64 total() const { return _total; }
  int size() const { return int(_entries.size()); }
  bool contains(const QString& url) const { return _index.contains(url); }

  void evict();
  // Drops every entry; downloads still running are not stored when they finish.
  void clear();

 private:
  void store(const QString& url, const QByteArray& bytes);

  struct Entry {
    QString url;
    QByteArray bytes;
  };
  std::list<Entry> _entries;  // oldest first
  QHash<QString, std::list<Entry>::iterator> _index;
  QHash<QString, std::shared_ptr<Level2PendingChunk>> _pending;
  qint64 _total = 0;
  qint64 _budget = kDefaultBudget;
  quint64 _epoch = 0;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

 public:
  ~Level2ChunkCache() { *_alive = false; }
};
