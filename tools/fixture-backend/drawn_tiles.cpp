/*
 * Common groundwork for serving tiles: reading z/x/y addresses and locating them on the globe,
 * writing PNG images, and keeping finished bodies in a cache limited by bytes. cachedTile ties the
 * serving together: it looks in the cache, calls the given draw function on a miss, and stores the
 * result if drawing succeeds. The cache locks inside its own methods, so drawing runs without the
 * lock. readObject stands apart and loads a JSON object from a file.
 */
#include "drawn_tiles.h"

#include <zlib.h>

#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QtEndian>
#include <cmath>
#include <exception>
#include <vector>

namespace {

// Inverse Web Mercator; the row may be fractional. Row 0 is about 85.05° N and row 2^z its
// southern mirror; at zoom 1, row 1 is the equator.
double latitudeOfRow(double row, int z) {
  const double n = std::exp2(z);
  return std::atan(std::sinh(M_PI * (1 - 2 * row / n))) * 180 / M_PI;
}

// The length counts the data alone, while the checksum covers the kind and the data but not the
// length, hence start. The kind must be four characters.
void pngChunk(QByteArray& out, const char* kind, const QByteArray& data) {
  uchar length[4];
  qToBigEndian(quint32(data.size()), length);
  out.append(reinterpret_cast<const char*>(length), 4);
  const qsizetype start = out.size();
  out.append(kind, 4);
  out.append(data);
  uchar crc[4];
  qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start),
                             uInt(out.size() - start))),
               crc);
  out.append(reinterpret_cast<const char*>(crc), 4);
}

}  // namespace

// Expects the extension without its dot: "3/5/2.mvt" gives 3, 5 and 2. Numbers too large for an
// int are refused as well.
std::optional<TileAddress> TileAddress::parse(QStringView path, QStringView extension,
                                              int maxZoom) {
  const qsizetype dot = path.lastIndexOf('.');
  if (dot < 0 || path.mid(dot + 1) != extension) return std::nullopt;
  const auto parts = path.left(dot).split('/');
  if (parts.size() != 3) return std::nullopt;
  int values[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    values[i] = parts[i].toInt(&ok);
    // Digits only: no sign, no blank.
    if (!ok || parts[i].isEmpty() || !parts[i].front().isDigit()) return std::nullopt;
  }
  const TileAddress a{values[0], values[1], values[2]};
  if (a.z < 0 || a.z > maxZoom) return std::nullopt;
  // The zoom is checked first so that the shift stays in range. At zoom 3 there are 8 tiles a
  // side, so x and y run from 0 to 7.
  const int n = 1 << a.z;
  if (a.x < 0 || a.x >= n || a.y < 0 || a.y >= n) return std::nullopt;
  return a;
}

double TileAddress::north() const { return latitudeOfRow(y, z); }
double TileAddress::south() const { return latitudeOfRow(y + 1, z); }
// exp2 returns a double, so this is no integer division: x = 1 at zoom 2 gives 0.25 * 360 - 180 =
// -90.
double TileAddress::west() const { return x / std::exp2(z) * 360 - 180; }
double TileAddress::east() const { return (x + 1) / std::exp2(z) * 360 - 180; }
double TileAddress::latitudeAt(double down) const { return latitudeOfRow(y + down, z); }
double TileAddress::longitudeAt(double across) const {
  return (x + across) / std::exp2(z) * 360 - 180;
}

// Needs width * height * 4 bytes, rows from the top with no padding between them.
QByteArray encodeRgbaPng(const unsigned char* pixels, int width, int height) {
  // Each row behind a filter byte of 0 (none).
  QByteArray raw;
  raw.reserve(qsizetype(height) * (qsizetype(width) * 4 + 1));
  for (int row = 0; row < height; ++row) {
    raw.append('\0');
    raw.append(reinterpret_cast<const char*>(pixels) + qsizetype(row) * width * 4,
               qsizetype(width) * 4);
  }
  // Room for the worst case. compress2 takes this as the capacity and overwrites it with the size
  // used, which truncate then applies.
  uLongf packedSize = compressBound(uLong(raw.size()));
  QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 6);
  packed.truncate(qsizetype(packedSize));

  // The last three bytes stay 0: standard compression, standard filtering, no interlacing.
  QByteArray header(13, '\0');
  qToBigEndian(quint32(width), header.data());
  qToBigEndian(quint32(height), header.data() + 4);
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  pngChunk(out, "IHDR", header);
  pngChunk(out, "IDAT", packed);
  pngChunk(out, "IEND", {});
  return out;
}

// Encoded on the first call and then shared; the static initialiser is thread-safe.
const QByteArray& transparentTile() {
  static const QByteArray empty = [] {
    const std::vector<unsigned char> clear(std::size_t(kTileSide) * kTileSide * 4, 0);
    return encodeRgbaPng(clear.data(), kTileSide, kTileSide);
  }();
  return empty;
}

// Hands out its own QByteArray, so a later clear on another thread does not affect the caller.
std::optional<QByteArray> TileBodyCache::find(const QString& path) const {
  QMutexLocker lock(&_mutex);
  const auto it = _bodies.constFind(path);
  if (it == _bodies.cend()) return std::nullopt;
  return *it;
}

void TileBodyCache::insert(const QString& path, const QByteArray& body) {
  QMutexLocker lock(&_mutex);
  // When the new body would not fit, everything is dropped rather than the oldest entries. A body
  // larger than the limit is still stored.
  if (_bytes + body.size() > _limit) {
    _bodies.clear();
    _bytes = 0;
  }
  _bodies.insert(path, body);
  _bytes += body.size();
}

// Two threads that miss on the same path may both draw it. A failure is logged and answered with
// 500 but not cached, so the next request tries again.
FixtureResponse cachedTile(TileBodyCache& cache, const QString& path, const QByteArray& contentType,
                           const std::function<QByteArray()>& draw) {
  FixtureResponse response;
  response.contentType = contentType;
  if (std::optional<QByteArray> cached = cache.find(path)) {
    response.body = *cached;
    return response;
  }
  try {
    response.body = draw();
  } catch (const std::exception& e) {
    qWarning("%s: %s", qPrintable(path), e.what());
    return FixtureResponse::json(R"({"detail":"Internal Server Error"})", 500);
  }
  cache.insert(path, response.body);
  return response;
}

// Sets *error only on failure. Valid JSON whose top level is an array is refused too.
std::optional<QJsonObject> readObject(const QString& file, QString* error) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = file + ": cannot be read";
    return std::nullopt;
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
  if (!doc.isObject()) {
    *error = file + ": not a JSON object (" + parseError.errorString() + ")";
    return std::nullopt;
  }
  return doc.object();
}
