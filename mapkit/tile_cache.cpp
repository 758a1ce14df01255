/*
 * A hash finds entries and a list orders their keys by use; each entry holds its list iterator, so
 * both change together without a search.
 */
#include "mapkit/tile_cache.h"

namespace mapkit {

TileCache::TileCache(qint64 budgetBytes) : _budget(budgetBytes) {}

TileCache& TileCache::shared() {
  static TileCache cache;
  return cache;
}

TileDataPtr TileCache::find(const QString& key) {
  auto it = _entries.find(key);
  if (it == _entries.end()) return nullptr;
  // Splicing relinks the node without copying it, so the stored iterator stays valid.
  _uses.splice(_uses.begin(), _uses, it->use);
  return it->data;
}

void TileCache::insert(const QString& key, TileDataPtr data) {
  if (!data) return;
  remove(key);
  const qint64 cost = data->byteCost();
  // A tile bigger than the whole budget is not kept, though the older entry under its key is
  // already gone.
  if (cost > _budget) return;
  _uses.push_front(key);
  _entries.insert(key, Entry{std::move(data), cost, _uses.begin()});
  _bytes += cost;
  trim();
}

void TileCache::remove(const QString& key) {
  auto it = _entries.find(key);
  if (it == _entries.end()) return;
  _bytes -= it->cost;
  _uses.erase(it->use);
  _entries.erase(it);
}

void TileCache::clear() {
  _entries.clear();
  _uses.clear();
  _bytes = 0;
}

void TileCache::setBudget(qint64 bytes) {
  _budget = bytes;
  trim();
}

void TileCache::trim() {
  while (_bytes > _budget && !_uses.empty()) remove(_uses.back());
}

}  // namespace mapkit
