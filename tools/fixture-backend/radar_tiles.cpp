/*
 * Draws map tiles of radar reflectivity from recorded files. Attaching reads the product and site
 * catalogues and the list of recordings, but decodes nothing; a recording is decoded when a tile
 * near its radar first needs it. A path names either a mosaic, drawn from every recording that
 * covers the tile, or one site's product. The sweeps are rasterised onto the tile's box, merged by
 * the strongest echo and encoded as PNG. Finished tiles are cached per attached server, decoded
 * sweeps for the whole process.
 */
#include "radar_tiles.h"

#include <malloc.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "data/level2/decode_worker.h"
#include "data/level2/sweep_geometry.h"
#include "data/level2/sweep_raster.h"
#include "drawn_tiles.h"
#include "fixture_server.h"

namespace {

constexpr int kMaxZoom = 12;
// Beyond any radar's last gate (a NEXRAD reflectivity sweep reaches 460 km): a tile farther
// than this from a radar's catalogue place never needs its recording decoded.
constexpr double kReachMetres = 500000;

// The comparisons are strict, so boxes that only share an edge, as neighbouring tiles do, do not
// overlap.
bool overlaps(const SweepBox& a, const SweepBox& b) {
  return a.west < b.east && b.west < a.east && a.south < b.north && b.south < a.north;
}

// The lowest reflectivity sweep of one recording, in the store that decoded it, and the box of
// the ground it covers.
struct DecodedSweep {
  // Owns what sweep points into, so the two must stay together. Moving a DecodedSweep leaves the
  // store at its address on the heap, and the pointer stays good.
  std::unique_ptr<SweepStore> store;
  const RadarSweep* sweep = nullptr;
  // Set only when sweep is not null; test that first.
  SweepBox disc;
};

// Cut 1 is the first sweep at the lowest elevation in every coverage pattern.
const SweepKey kLowestReflectivity{1, "REF"};

// Decodes the files in order through the app's decode worker, as the app ingests chunks.
DecodedSweep decodeLowestReflectivity(const std::string& site, const QStringList& files) {
  Level2DecodeWorker worker;
  bool stop = false;
  Level2Message want = {1, "want", site,
                        Level2Message::array({level2form::key(kLowestReflectivity)})};
  worker.handle(want, stop);
  // Counts the files handed over, not those listed: one that cannot be opened takes no number, and
  // the next continues without a gap, from 1 upwards.
  int number = 0;
  for (const QString& file : files) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
      qWarning("radar tiles: cannot read %s", qPrintable(file));
      continue;
    }
    const QByteArray bytes = f.readAll();
    Level2Message ingest = {2, "ingest", site,
                            Level2Message::array({Level2Message::binary(std::vector<std::uint8_t>(
                                                      bytes.constBegin(), bytes.constEnd())),
                                                  ++number, false})};
    const std::optional<Level2Message> reply = worker.handle(ingest, stop);
    // An error is reported and the loop goes on, so one bad file does not cost the rest of the
    // recording.
    if (reply && reply->contains("error") && !(*reply)["error"].is_null())
      qWarning("radar tiles: %s: %s", qPrintable(file),
               (*reply)["error"].get<std::string>().c_str());
  }
  DecodedSweep d;
  // The store moves out of the worker, which goes with its buffers; the gate words stay put.
  if (SweepStore* store = worker.stores()[site])
    d.store = std::make_unique<SweepStore>(std::move(*store));
  // Looked up after the store has moved, so that the pointer refers to the store kept here and not
  // to the one left in the worker.
  d.sweep = d.store ? d.store->sweep(kLowestReflectivity) : nullptr;
  // A sweep with nothing filled or without constants counts as absent: the radar's position,
  // needed just below, comes from the constants.
  if (d.sweep && (d.sweep->filled == 0 || !d.sweep->constants)) d.sweep = nullptr;
  if (d.sweep)
    d.disc = sweepDiscBox(d.sweep->constants->latitude, d.sweep->constants->longitude,
                          GateLookup::build(*d.sweep).maxGround);
  return d;
}

// Sweeps by recording, decoded once for the whole process: every server of a test binary
// shares them.
const DecodedSweep& decodedSweep(const QString& site, const QStringList& files) {
  static std::mutex mutex;
  static std::map<QString, DecodedSweep> decoded;
  const QString key = site + '\n' + files.join('\n');
  std::lock_guard lock(mutex);
  auto it = decoded.find(key);
  if (it != decoded.end()) return it->second;
  DecodedSweep d = decodeLowestReflectivity(site.toStdString(), files);
  // The decode's big buffers are gone: give their pages back.
  malloc_trim(0);
  return decoded.emplace(key, std::move(d)).first->second;
}

struct Recording {
  QString site;  // upper case
  QStringList files;
  std::optional<SweepBox> reach;  // around the catalogue's place of the radar
};

// The network ties a site to the product that may show it.
struct SiteEntry {
  QString network;
  double lat = 0;
  double lon = 0;
};

class RadarTiles {
 public:
  QSet<QString> mosaics;
  QHash<QString, QString> siteProducts;  // slug -> network
  QHash<QString, SiteEntry> sites;       // upper-case id
  QList<Recording> recordings;
  TileBodyCache cache{32 << 20};

  std::optional<FixtureResponse> answer(const FixtureRequest& request);

 private:
  QByteArray draw(const TileAddress& a, const QString& site);
};

// "/SLUG/4/3/5.png" is a mosaic tile if the slug is a mosaic's; for a site product the site comes
// next, as in "/SLUG/tord/7/33/47.png", and is matched in upper case. Anything else returns
// nothing.
std::optional<FixtureResponse> RadarTiles::answer(const FixtureRequest& request) {
  if (request.method != "GET") return std::nullopt;
  const QStringView path(request.path);
  if (!path.startsWith('/')) return std::nullopt;
  const qsizetype slash = path.indexOf('/', 1);
  if (slash < 0) return std::nullopt;
  const QString slug = path.mid(1, slash - 1).toString();
  QStringView rest = path.mid(slash + 1);
  QString site;  // empty: the mosaic
  if (!mosaics.contains(slug)) {
    const auto product = siteProducts.constFind(slug);
    if (product == siteProducts.cend()) return std::nullopt;
    const qsizetype next = rest.indexOf('/');
    if (next < 0) return std::nullopt;
    site = rest.left(next).toString().toUpper();
    const auto entry = sites.constFind(site);
    // A site is answered only under the product of its own network.
    if (entry == sites.cend() || entry->network != *product) return std::nullopt;
    rest = rest.mid(next + 1);
  }
  const std::optional<TileAddress> a = TileAddress::parse(rest, u"png", kMaxZoom);
  if (!a) return std::nullopt;

  // A catalogued site without a recording gets this far too and is answered with a transparent
  // tile.
  return cachedTile(cache, request.path, "image/png", [&] { return draw(*a, site); });
}

QByteArray RadarTiles::draw(const TileAddress& a, const QString& site) {
  const QByteArray& empty = transparentTile();
  const SweepBox box{a.north(), a.south(), a.west(), a.east()};
  std::vector<SweepRaster> rasters;
  for (const Recording& r : recordings) {
    if (!site.isEmpty() && r.site != site) continue;
    // The catalogue's place is tested before decodedSweep is called, because that call may decode
    // a whole recording. The sweep's real extent is tested after it, and only what passes both is
    // rasterised.
    if (r.reach && !overlaps(*r.reach, box)) continue;
    const DecodedSweep& d = decodedSweep(r.site, r.files);
    if (!d.sweep || !overlaps(d.disc, box)) continue;
    if (auto raster =
            rasteriseSweep(*d.sweep, true, box, std::nullopt, {}, kTileSide, std::nullopt))
      rasters.push_back(std::move(*raster));
  }
  if (rasters.empty()) return empty;
  RasterBytes buffer;
  // Where several radars cover the same ground, the strongest echo is the one shown.
  const std::optional<SweepRaster> merged =
      combineSweepRasters(rasters, buffer, SweepCombine::strongest);
  if (!merged || !merged->pixels) return empty;
  // The raster's grid is the tile's (a square in Web Mercator) give or take a rounding; read
  // it onto the tile's pixels.
  std::vector<unsigned char> tile(std::size_t(kTileSide) * kTileSide * 4, 0);
  const unsigned char* from = merged->pixels->data();
  bool any = false;
  for (int row = 0; row < kTileSide; ++row) {
    // Each tile row reads one raster row, rounded down: from a raster twice as high, row 3 reads
    // row 6. The upper limit keeps the index inside the raster.
    const int r = std::min(row * merged->height / kTileSide, merged->height - 1);
    for (int column = 0; column < kTileSide; ++column) {
      const int c = std::min(column * merged->width / kTileSide, merged->width - 1);
      const unsigned char* p = from + (std::size_t(r) * std::size_t(merged->width) + c) * 4;
      // Transparent pixels are left as the zeros the tile began with. If no other kind turns up,
      // the shared transparent tile is returned and nothing is encoded.
      if (p[3] == 0) continue;
      std::memcpy(&tile[(std::size_t(row) * kTileSide + column) * 4], p, 4);
      any = true;
    }
  }
  return any ? encodeRgbaPng(tile.data(), kTileSide, kTileSide) : empty;
}

}  // namespace

// The fallback is added as the last step, so whenever this returns false the server is left as it
// was.
bool attachRadarTiles(FixtureServer& server, const QString& catalogueFolder,
                      const QString& recordingsFile, QString* error) {
  auto tiles = std::make_shared<RadarTiles>();
  const QDir folder(catalogueFolder);
  const std::optional<QJsonObject> products =
      readObject(folder.filePath("products.json.json"), error);
  const std::optional<QJsonObject> sites = readObject(folder.filePath("sites.json.json"), error);
  const std::optional<QJsonObject> recordings = readObject(recordingsFile, error);
  if (!products || !sites || !recordings) return false;

  // Slugs are stored in lower case and site ids in upper case; lookups depend on that.
  for (const QJsonValue& p : (*products)["products"].toArray())
    tiles->mosaics.insert(p["slug"].toString().toLower());
  for (const QJsonValue& p : (*products)["site_products"].toArray())
    tiles->siteProducts.insert(p["slug"].toString().toLower(), p["network"].toString());
  for (const QJsonValue& s : (*sites)["sites"].toArray())
    tiles->sites.insert(s["id"].toString().toUpper(),
                        {s["network"].toString(), s["lat"].toDouble(), s["lon"].toDouble()});

  const QDir base = QFileInfo(recordingsFile).absoluteDir();
  for (const QJsonValue& r : (*recordings)["recordings"].toArray()) {
    Recording recording;
    recording.site = r["site"].toString().toUpper();
    for (const QJsonValue& f : r["files"].toArray()) {
      // Relative names are resolved against the folder of the recordings file, not the working
      // directory.
      const QFileInfo info(base.filePath(f.toString()));
      // A folder stands for its files in name order, which becomes the decode order, so the names
      // have to sort as the chunks were recorded.
      if (info.isDir()) {
        const QDir dir(info.absoluteFilePath());
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
          recording.files.append(dir.filePath(name));
      } else if (info.isFile()) {
        recording.files.append(info.absoluteFilePath());
      } else {
        *error = recordingsFile + ": " + f.toString() + " is missing";
        return false;
      }
    }
    if (recording.site.isEmpty() || recording.files.isEmpty()) {
      *error = recordingsFile + ": a recording needs a site and files";
      return false;
    }
    // A radar missing from the catalogue keeps an empty reach. It cannot be ruled out by distance,
    // so the first mosaic tile asked for, wherever it lies, decodes its recording.
    const auto place = tiles->sites.constFind(recording.site);
    if (place != tiles->sites.cend())
      recording.reach = sweepDiscBox(place->lat, place->lon, kReachMetres);
    tiles->recordings.append(recording);
  }
  server.addFallback([tiles](const FixtureRequest& r) { return tiles->answer(r); });
  return true;
}
