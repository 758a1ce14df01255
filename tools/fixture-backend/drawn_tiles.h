#pragma once
// What the drawn tile layers of the recorded world share: reading their JSON sources and
// "{z}/{x}/{y}.ext" out of a path, a tile's box, PNG bodies, and a bounded cache of the
// bodies already drawn.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

#include "fixture_server.h"

// Drawn raster tiles are this many pixels a side.
inline constexpr int kTileSide = 256;

struct TileAddress {
  int z = 0;
  int x = 0;
  int y = 0;

  // "7/32/47.png" with extension "png": none for another shape, a zoom above maxZoom or a
  // column or row outside the zoom's grid.
  static std::optional<TileAddress> parse(QStringView path, QStringView extension, int maxZoom);
  // Degrees, on the Web Mercator grid.
  double north() const;
  double south() const;
  double west() const;
  double east() const;
  // Degrees at a fraction of the tile's height from its top (0 north, 1 south), or of its width
  // from its west side.
  double latitudeAt(double down) const;
  double longitudeAt(double across) const;
};

// The JSON object in `file`; none, with `error` set, when it cannot be read or is no object.
std::optional<QJsonObject> readObject(const QString& file, QString* error);

// A PNG of 8-bit RGBA pixels, rows from the top.
QByteArray encodeRgbaPng(const unsigned char* pixels, int width, int height);
// The PNG of a wholly transparent tile.
const QByteArray& transparentTile();

// Bodies by path, dropped all at once when they pass `limitBytes` (the world asks for a few
// hundred tiles a run; a fresh start is as good as an order of use). Thread-safe.
class TileBodyCache {
 public:
  explicit TileBodyCache(qsizetype limitBytes) : _limit(limitBytes) {}
  std::optional<QByteArray> find(const QString& path) const;
  void insert(const QString& path, const QByteArray& body);

 private:
  mutable QMutex _mutex;
  QHash<QString, QByteArray> _bodies;
  qsizetype _bytes = 0;
  qsizetype _limit;
};

// The answer for a tile at `path`: its cached body, else the one `draw` makes (then cached).
// A draw that throws is answered 500 and logged.
FixtureResponse cachedTile(TileBodyCache& cache, const QString& path, const QByteArray& contentType,
                           const std::function<QByteArray()>& draw);
