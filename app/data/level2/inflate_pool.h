#pragma once
// A small pool of helper threads that the decode workers of one process share
// to inflate the bzip2 records of a chunk side by side. The calling worker takes
// part in its own batch, so a batch always finishes, even with every helper busy
// elsewhere or the pool disposed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Level2InflatePool {
 public:
  // `lanes` threads inflate at once: the caller and lanes - 1 helpers.
  explicit Level2InflatePool(int lanes);
  ~Level2InflatePool();
  Level2InflatePool(const Level2InflatePool&) = delete;
  Level2InflatePool& operator=(const Level2InflatePool&) = delete;

  int lanes() const { return int(_helpers.size()) + 1; }

  // How many items per lane a batch runs ahead of the one done waits for. The
  // calling thread delivers nothing while it works on an item itself, and a
  // slow record takes as long as three quick ones: with two per lane the
  // helpers ran out of window and stood idle.
  static constexpr std::size_t kAheadPerLane = 3;

  // Runs work(i) for every i in [0, n) on the helpers and the calling thread,
  // and done(i) on the calling thread in the order 0, 1, ... as soon as i has
  // finished; an item starts at most kAheadPerLane * lanes() items past the last
  // one done. work must not throw. Should done throw, the items not yet started
  // are skipped and the call returns (rethrowing) once no helper still works on
  // them.
  void forEachInOrder(std::size_t n, const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& done);

  // Stops and joins the helpers (each finishes the item in hand); later batches
  // run on their calling thread alone.
  void dispose();
  bool disposed() const;

 private:
  struct Batch;
  void helperLoop();

  mutable std::mutex _mutex;
  std::condition_variable _work;      // a batch was queued, or the pool closed
  std::condition_variable _finished;  // an item finished
  std::deque<Batch*> _batches;
  std::vector<std::thread> _helpers;
  bool _closed = false;
};
