#pragma once
// A memory-only cache of decoded tiles with a byte budget, shared by all tile layers of the
// process. Entries are kept least recently used first out; layers hold their own handles,
// so an evicted tile never leaves a layer that still shows it.

#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <memory>

namespace mapkit {

// A decoded tile of any kind (raster image now, vector tile data later).
class TileData {
 public:
  virtual ~TileData() = default;
  virtual qint64 byteCost() const = 0;
};

class RasterTileData final : public TileData {
 public:
  explicit RasterTileData(QImage image) : image(std::move(image)) {}
  qint64 byteCost() const override { return image.sizeInBytes() + 64; }
  QImage image;
};

using TileDataPtr = std::shared_ptr<const TileData>;

class TileCache {
 public:
  explicit TileCache(qint64 budgetBytes = 128ll << 20);
  // The process-wide cache.
  static TileCache& shared();

  TileDataPtr find(const QString& key);
  void insert(const QString& key, TileDataPtr data);
  void remove(const QString& key);
  void clear();

  qint64 bytes() const { return _bytes; }
  qint64 budget() const { return _budget; }
  void setBudget(qint64 bytes);
  int count() const { return int(_entries.size()); }

 private:
  struct Entry {
    TileDataPtr data;
    qint64 cost = 0;
    std::list<QString>::iterator use;
  };
  void trim();

  qint64 _budget;
  qint64 _bytes = 0;
  QHash<QString, Entry> _entries;
  std::list<QString> _uses;  // most recent first
};

}  // namespace mapkit
