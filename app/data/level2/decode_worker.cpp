/*
 * Does the decoding side of the exchange on a thread of its own. The worker loop takes one request
 * at a time from its inbox port, runs it against the sweep store and volume tracker of the
 * request's site, and posts the answer under the same id. Chunks go into an empty store record by
 * record where possible, and otherwise are inflated whole and then decoded. The form functions
 * turn structs into positional JSON arrays or keyed objects and back, so each pair has to change
 * together. The stores carry no lock and belong to the worker's thread, while the ports are
 * guarded by a mutex.
 */
#include "data/level2/decode_worker.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <set>
#include <thread>
#include <utility>

#include "data/level2/archive2.h"
#include "data/level2/palette.h"
#include "data/level2/sweep_geometry.h"

using json = nlohmann::json;

// ---- port

void Level2Port::post(Level2Message message) {
  // A message for a closed port is dropped without notice to the sender.
  std::lock_guard lock(_mutex);
  if (_closed) return;
  _queue.push_back(std::move(message));
  _ready.notify_one();
  // Called with the lock held, so close() waits for a hook under way and none starts after it. The
  // hook must not call this port, as the mutex is not recursive.
  if (_wake) _wake();
}

// Closing does not discard the queue: what was posted before is still handed out, and none is
// returned only when the port is both closed and empty.
std::optional<Level2Message> Level2Port::take() {
  std::unique_lock lock(_mutex);
  _ready.wait(lock, [this] { return _closed || !_queue.empty(); });
  if (_queue.empty()) return std::nullopt;
  Level2Message m = std::move(_queue.front());
  _queue.pop_front();
  return m;
}

std::optional<Level2Message> Level2Port::tryTake() {
  std::lock_guard lock(_mutex);
  if (_queue.empty()) return std::nullopt;
  Level2Message m = std::move(_queue.front());
  _queue.pop_front();
  return m;
}

// True for a closed port as well, since take() would then return without blocking.
bool Level2Port::waiting() const {
  std::lock_guard lock(_mutex);
  return _closed || !_queue.empty();
}

void Level2Port::close() {
  std::lock_guard lock(_mutex);
  _closed = true;
  // Dropping the hook also releases whatever it captured.
  _wake = nullptr;
  _ready.notify_all();
}

bool Level2Port::closed() const {
  std::lock_guard lock(_mutex);
  return _closed;
}

// The hook is called by post() alone, so messages already queued are not announced to it.
void Level2Port::setWakeUp(std::function<void()> wake) {
  std::lock_guard lock(_mutex);
  if (!_closed) _wake = std::move(wake);
}

// ---- stores

namespace {
std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char may hold, hence the cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// The base is built first, while both strings are still whole; only then are they moved into the
// members.
SiteMismatch::SiteMismatch(std::string site_, std::string chunkSite_)
    : std::runtime_error("chunk is for " + chunkSite_ + " and this store is for " + site_),
      site(std::move(site_)),
      chunkSite(std::move(chunkSite_)) {}

RadarStores::RadarStores(Factory factory) : _factory(std::move(factory)) {
  if (!_factory)
    _factory = [](const std::string& site) { return std::make_unique<SweepStore>(site); };
}

// Creates the store on first use. Should the factory throw, the empty slot stays, reads as no
// store in operator[], and is filled by the next call.
SweepStore& RadarStores::forSite(const std::string& site) {
  auto& slot = _stores[site];
  if (!slot) slot = _factory(site);
  return *slot;
}

VolumeTracker& RadarStores::trackerFor(const std::string& site) { return _trackers[site]; }

// Looks up without creating, so that asking about an unknown site leaves no store behind.
SweepStore* RadarStores::operator[](const std::string& site) const {
  const auto it = _stores.find(site);
  return it == _stores.end() ? nullptr : it->second.get();
}

// The result speaks of the store only; a tracker is dropped either way.
bool RadarStores::forget(const std::string& site) {
  _trackers.erase(site);
  return _stores.erase(site) > 0;
}

// Unlike forget(), this empties the objects and keeps them, so references to them stay valid.
void RadarStores::clearSite(const std::string& site) {
  if (SweepStore* s = (*this)[site]) s->clear();
  const auto t = _trackers.find(site);
  if (t != _trackers.end()) t->second.reset();
}

SweepKeys RadarStores::ingest(const std::string& site, const DecodedChunk& chunk, bool merge,
                              const std::optional<VolumeCoveragePattern>& pattern,
                              std::optional<int> chunkNumber) {
  // Checked before forSite(), so a chunk of another site neither creates nor changes a store. Case
  // is ignored, and a chunk without a header is taken as it is.
  if (chunk.header && upper(chunk.header->icao) != upper(site))
    throw SiteMismatch(site, chunk.header->icao);
  SweepStore& store = forSite(site);
  SweepKeys touched = store.ingest(chunk, merge, pattern);
  // Noted after the store has taken the chunk, because the volume time and id passed on are read
  // from the store.
  if (chunkNumber)
    trackerFor(site).note(chunk.ended, *chunkNumber, store.volumeTime(), store.volumeId());
  return touched;
}

// ---- a chunk ingested as its records land

std::optional<LandedChunk> ingestAsRecordsLand(std::span<const std::uint8_t> bytes,
                                               SweepStore& store, bool merge,
                                               Level2InflatePool* pool) {
  // Each early return comes before the store is changed, so the caller can still decode the whole
  // chunk the other way. This path is for an empty store and at least two records.
  if (!store.sweeps().empty()) return std::nullopt;
  const ChunkRecords framed = frameChunk(bytes);
  if (framed.records.size() < 2) return std::nullopt;
  // Left to the other path, which reports the mismatch by throwing.
  if (framed.header && upper(framed.header->icao) != upper(store.site())) return std::nullopt;

  LandedChunk out;
  out.ended = framed.ended;
  // Radials reach the store while later records may still fail, so its state is kept for the
  // roll-back.
  SweepStore::VolumeState before = store.volumeState();
  MomentFilter filter(store.moments());
  std::optional<VolumeCoveragePattern> vcp;
  std::set<int> elevationNumbers;
  std::vector<Radial> radials;
  bool begun = false;
  bool stopped = false;  // a frame ended the walk, as it ends a walk of the whole chunk
  // A radial came before any usable pattern, or asked about bytes still to
  // come: the rest of the chunk is decoded once it is all in.
  bool holding = false;
  std::exception_ptr dateError;  // the first radial with an impossible date
  InflatedBytes carry;  // undecoded bytes from the frame under way on

  // Decodes the frames of w from its start, as a walk over the whole chunk
  // would; gives the bytes used. `last`: w runs to the chunk's end.
  auto decodeFrames = [&](std::span<const std::uint8_t> w, bool last) -> std::size_t {
    // Moves on only once a frame is dealt with. A break leaves it in front of the frame that must
    // be read again, and the caller keeps the bytes from there on.
    std::size_t at = 0;
    MessageWalk walk(w);
    while (!stopped && !dateError && !holding) {
      const std::optional<MessageSpan> span = walk.next();
      if (!span || !span->complete) {
        // A frame cut short waits for the next record; one too short to be a
        // frame ends the walk.
        stopped = last || (span && span->length <= 12);
        break;
      }
      const int type = span->type;
      const std::size_t body = span->bodyOffset;
      // The first usable pattern wins: one that cannot be parsed leaves vcp empty for a later
      // message, and once it is set further ones are ignored.
      if (type == 5) {
        // A whole frame holds every byte a pattern is read from.
        if (!vcp) vcp = VolumeCoveragePattern::parseAt(w, body);
      } else if (type == 31) {
        // The store is given the pattern once, when the ingest begins, so feeding this radial now
        // would begin it without one. At the chunk's end there is nothing more to wait for.
        if (!vcp && !last) {
          holding = true;
          break;
        }
        Radial& radial = radials.emplace_back();
        // The elevation number is the byte at body + 22, so at least 23 bytes are needed. With
        // body at 40 that is 63: a window of 60 bytes holds the radial back until more has landed.
        std::uint64_t reach = body + 23;
        bool decoded = false;
        std::exception_ptr error;
        try {
          decoded = decodeMessage31Into(radial, w, body, filter, &reach);
        } catch (const std::range_error&) {
          error = std::current_exception();
        }
        // Tested before the error, because a decode that looked past the window may have failed
        // only for want of bytes still to come.
        if (reach > w.size() && !last) {
          radials.pop_back();
          holding = true;
          break;
        }
        // Recorded even when the radial itself is then dropped, as finishIngest() gets every
        // elevation number seen.
        if (body + 23 <= w.size()) elevationNumbers.insert(w[body + 22]);
        if (error) {
          radials.pop_back();
          // Ends the decoding but not the inflating; it is thrown again once all the records are
          // in.
          dateError = error;
          break;
        }
        if (!decoded) radials.pop_back();
      }
      at = walk.offset();
    }
    return at;
  };
  // Begins the ingest with the first radials rather than at the start, by which time the pattern
  // has been looked for. Clearing the list keeps its memory for the next record.
  auto feed = [&] {
    if (radials.empty()) return;
    if (!begun) store.beginIngest(framed.header, merge, vcp);
    begun = true;
    store.feedIngest(radials, merge, out.written);
    out.radials += int(radials.size());
    radials.clear();
  };
  auto append = [&](std::span<const std::uint8_t> more) {
    const std::size_t size = carry.size() + more.size();
    // Growing to at least twice the capacity keeps repeated appends cheap: with room for 1000
    // bytes, 900 in use and 200 to add, it reserves 2000.
    if (size > carry.capacity()) carry.reserveExactly(std::max(size, carry.capacity() * 2));
    carry.makeResidentTo(size);
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (!more.empty()) std::memcpy(carry.data() + carry.size(), more.data(), more.size());
    carry.setSize(size);
  };
  // Gets the records in chunk order. They are counted even after the walk has ended, so the totals
  // cover the whole chunk.
  auto land = [&](std::span<const std::uint8_t> record) {
    ++out.records;
    out.inflated += record.size();
    if (stopped || dateError) return;
    // Bytes left over belong in front of this record, as a frame may run across the boundary, so
    // both are decoded as one piece.
    if (holding || !carry.empty()) {
      append(record);
      if (holding) return;
      const std::size_t used = decodeFrames(carry, false);
      feed();
      // Source and target can overlap, hence memmove. With 5000 bytes carried and 4600 used, the
      // last 400 move to the front.
      std::memmove(carry.data(), carry.data() + used, carry.size() - used);
      carry.setSize(carry.size() - used);
      return;
    }
    // Records mostly end on a frame's end: decoded where they landed, no copy.
    const std::size_t used = decodeFrames(record, false);
    feed();
    append(record.subspan(used));
  };

  // With lanes to spare, the store's fresh pages are made resident on them.
  std::optional<GatePageForecast> forecast;
  std::function<void(std::span<const std::uint8_t>)> look;
  if (pool && pool->lanes() > 1) {
    forecast.emplace(store);
    look = [&forecast](std::span<const std::uint8_t> record) { forecast->look(record); };
  }

  try {
    inflateRecordsInOrder(framed, pool, land, look);
    if (!stopped && !dateError) {
      // The chunk is complete, so held radials are now decoded, with or without a pattern, and a
      // frame cut short ends the walk.
      holding = false;
      decodeFrames(carry, true);
      feed();
    }
    // Thrown only now, so a record that cannot be inflated is reported first, as when the whole
    // chunk is inflated before decoding.
    if (dateError) std::rethrow_exception(dateError);
    // A chunk without radials still passes its header and pattern to the store.
    if (!begun) store.beginIngest(framed.header, merge, vcp);
    store.finishIngest(framed.ended, elevationNumbers);
  } catch (...) {
    // Takes back radials already fed, so a failed chunk leaves no part of itself behind.
    store.rollBack(std::move(before));
    throw;
  }
  return out;
}

// ---- forms

namespace level2form {

namespace {
// Unset travels as null, which keeps it apart from a real 0.0.
json optDouble(const std::optional<double>& v) { return v ? json(*v) : json(); }
json names(const MomentNames& n) {
  json out = json::array();
  for (const std::string& s : n) out.push_back(s);
  return out;
}
MomentNames namesFrom(const json& form) {
  MomentNames out;
  for (const json& s : form) out.insert(s.get<std::string>());
  return out;
}
}  // namespace

Level2Message key(const SweepKey& k) { return json::array({k.cut, k.moment}); }

SweepKey keyFrom(const Level2Message& form) {
  return SweepKey{form.at(0).get<int>(), form.at(1).get<std::string>()};
}

// cutFrom() reads these seven items by position. The state goes as its enum number, which has to
// stay 1 for confirmed and 2 for missed.
Level2Message cut(const RadarCut& c) {
  return json::array({c.number, optDouble(c.measuredElevation), optDouble(c.patternElevation),
                      names(c.moments), names(c.expected), int(c.state),
                      c.supplementalOf ? json(*c.supplementalOf) : json()});
}

RadarCut cutFrom(const Level2Message& form) {
  RadarCut c;
  c.number = form.at(0).get<int>();
  if (!form.at(1).is_null()) c.measuredElevation = form.at(1).get<double>();
  if (!form.at(2).is_null()) c.patternElevation = form.at(2).get<double>();
  c.moments = namesFrom(form.at(3));
  c.expected = namesFrom(form.at(4));
  const int state = form.at(5).get<int>();
  // Any other number is read as awaited.
  c.state = state == 1 ? CutState::confirmed : state == 2 ? CutState::missed : CutState::awaited;
  if (!form.at(6).is_null()) c.supplementalOf = form.at(6).get<int>();
  return c;
}

Level2Message box(const std::optional<SweepBox>& b) {
  if (!b) return nullptr;
  return json::array({b->north, b->south, b->west, b->east});
}

// A missing or short list means no box, while an item that is not a number throws.
std::optional<SweepBox> boxFrom(const Level2Message& form) {
  if (!form.is_array() || form.size() < 4) return std::nullopt;
  return SweepBox{form[0].get<double>(), form[1].get<double>(), form[2].get<double>(),
                  form[3].get<double>()};
}

// Fractions of a millisecond are cut off, so an instant does not come back exactly: 1999.6 ms
// returns as 1999.
Level2Message millis(const std::optional<OvInstant>& t) {
  if (!t) return nullptr;
  return std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch()).count();
}

std::optional<OvInstant> instantFrom(const Level2Message& form) {
  if (form.is_null()) return std::nullopt;
  return OvInstant(std::chrono::milliseconds(form.get<std::int64_t>()));
}

// Uses the raster up: the pixels are moved out of the shared buffer, so anyone else holding that
// buffer sees it emptied.
Level2Message raster(SweepRaster&& r) {
  json m = json::object();
  m["pixels"] = json::binary(r.pixels ? std::move(*r.pixels) : std::vector<std::uint8_t>{});
  r.pixels.reset();
  m["width"] = r.width;
  m["height"] = r.height;
  m["north"] = r.north;
  m["south"] = r.south;
  m["west"] = r.west;
  m["east"] = r.east;
  m["moment"] = r.moment;
  m["elevation"] = r.elevation;
  m["site"] = r.site;
  m["filled"] = r.filled;
  m["newest"] = millis(r.newest);
  m["codes"] = r.holdsCodes;
  m["scale"] = r.scale;
  m["offset"] = r.offset;
  m["bits"] = r.bits;
  m["lat"] = r.lat;
  m["lon"] = r.lon;
  if (r.beam)
    m["beam"] = json::array(
        {json(std::move(r.beam->heights)), json(std::move(r.beam->widths)), r.beam->density});
  else
    m["beam"] = nullptr;
  return m;
}

// Moves the pixels out of the message instead of copying them, so a message can be read only once.
SweepRaster rasterFrom(Level2Message& m) {
  SweepRaster r;
  auto& bin = m.at("pixels").get_binary();
  r.pixels = std::make_shared<std::vector<std::uint8_t>>(
      std::move(static_cast<std::vector<std::uint8_t>&>(bin)));
  r.width = m.at("width").get<int>();
  r.height = m.at("height").get<int>();
  r.north = m.at("north").get<double>();
  r.south = m.at("south").get<double>();
  r.west = m.at("west").get<double>();
  r.east = m.at("east").get<double>();
  r.moment = m.at("moment").get<std::string>();
  r.elevation = m.at("elevation").get<double>();
  r.site = m.at("site").get<std::string>();
  r.filled = m.at("filled").get<int>();
  r.newest = instantFrom(m.at("newest"));
  r.holdsCodes = m.at("codes").get<bool>();
  r.scale = m.at("scale").get<double>();
  r.offset = m.at("offset").get<double>();
  r.bits = m.at("bits").get<int>();
  r.lat = m.at("lat").get<double>();
  r.lon = m.at("lon").get<double>();
  const json& beam = m.at("beam");
  if (!beam.is_null()) {
    BeamProfile b;
    b.heights = beam.at(0).get<std::vector<float>>();
    b.widths = beam.at(1).get<std::vector<float>>();
    b.density = beam.at(2).get<double>();
    r.beam = std::move(b);
  }
  // Two bytes for a code, four for a coloured pixel: 100 by 50 needs 10000 or 20000. Negative
  // sides count as 0, as the conversion to an unsigned size would make them huge.
  const std::size_t need = std::size_t(std::max(r.width, 0)) * std::size_t(std::max(r.height, 0)) *
                           (r.holdsCodes ? 2 : 4);
  // Refused here so that users of the raster can index the pixels by width and height.
  if (r.pixels->size() != need)
    throw std::runtime_error("raster reply has " + std::to_string(r.pixels->size()) +
                             " pixel bytes, expected " + std::to_string(need));
  return r;
}

}  // namespace level2form

// ---- worker

Level2DecodeWorker::Level2DecodeWorker(std::function<OvInstant()> now,
                                       std::shared_ptr<Level2InflatePool> inflatePool)
    : _now(std::move(now)), _inflatePool(std::move(inflatePool)) {
  if (!_now)
    _now = [] {
      return std::chrono::time_point_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now());
    };
}

namespace {
SweepKeys keysFrom(const json& list) {
  SweepKeys keys;
  if (list.is_array())
    for (const json& k : list) keys.insert(level2form::keyFrom(k));
  return keys;
}
}  // namespace

// None means that no reply is sent, a null value that the request is acknowledged, and an
// exception becomes an error reply in run().
std::optional<Level2Message> Level2DecodeWorker::handle(Level2Message& request, bool& stop) {
  // Without an integer id there is no request to answer, so the message is skipped.
  if (!request.is_array() || request.empty() || !request[0].is_number_integer())
    return std::nullopt;
  if (request.size() < 3 || !request[1].is_string() || !request[2].is_string())
    throw std::invalid_argument("malformed request");
  const std::string command = request[1].get<std::string>();
  const std::string site = request[2].get<std::string>();
  json empty;
  json& payload = request.size() > 3 ? request[3] : empty;
  if (command == "shutdown") {
    stop = true;
    return std::nullopt;
  }
  if (command == "attach" || command == "want") {
    _stores.forSite(site).want(keysFrom(payload));
    // Picked up by run() after the reply is posted, so preparing pages does not delay the answer.
    _readyFor = site;
    return json();
  }
  if (command == "detach") {
    _stores.forget(site);
    return json();
  }
  if (command == "ingest") return ingest(site, payload);
  if (command == "render") return render(site, payload);
  if (command == "expire") {
    // Looked up without creating, so expiring an unknown site does nothing.
    if (SweepStore* s = _stores[site])
      s->expire(std::chrono::milliseconds(payload.get<std::int64_t>()), _now());
    return json();
  }
  if (command == "clear") {
    _stores.clearSite(site);
    return json();
  }
  if (command == "probe") return probe(site, payload);
  // An unknown command is still answered, so the sender's wait ends.
  return json();
}

// The payload is [bytes, chunk number or null, merge]. Items of the wrong kind fall back to no
// bytes, no number and false.
Level2Message Level2DecodeWorker::ingest(const std::string& site, Level2Message& payload) {
  SweepStore& store = _stores.forSite(site);
  VolumeTracker& tracker = _stores.trackerFor(site);
  std::vector<std::uint8_t> bytes;
  if (payload.is_array() && !payload.empty() && payload[0].is_binary())
    bytes = std::move(static_cast<std::vector<std::uint8_t>&>(payload[0].get_binary()));
  std::optional<int> chunkNumber;
  bool merge = false;
  if (payload.is_array() && payload.size() > 1 && payload[1].is_number_integer())
    chunkNumber = payload[1].get<int>();
  if (payload.is_array() && payload.size() > 2 && payload[2].is_boolean())
    merge = payload[2].get<bool>();

  json touched = json::array();
  int radials = 0;
  bool ended = false;
  json error;
  try {
    if (auto landed = ingestAsRecordsLand(bytes, store, merge, _inflatePool.get())) {
      bytes = {};
      // The record-by-record path bypasses RadarStores::ingest(), which does this for the other
      // path, so the tracker is told here.
      if (chunkNumber)
        tracker.note(landed->ended, *chunkNumber, store.volumeTime(), store.volumeId());
      for (const SweepKey& k : landed->written) touched.push_back(level2form::key(k));
      radials = landed->radials;
      ended = landed->ended;
    } else {
      DecodedChunk chunk =
          decodeBody(inflateChunk(bytes, _inflatePool.get(), &_inflateBuffer), store.moments());
      bytes = {};
      struct GiveBack {  // the buffer goes back for the next chunk, even when ingest throws
        InflateBuffer& buffer;
        DecodedChunk& chunk;
        ~GiveBack() {
          // The radials go before the bytes they were decoded from are handed back for reuse.
          chunk.radials.clear();
          buffer.keep(std::move(chunk.bytes));
        }
      } giveBack{_inflateBuffer, chunk};
      prepareGateWords(store, chunk, merge, _inflatePool.get());
      const SweepKeys keys = _stores.ingest(site, chunk, merge, chunk.vcp, chunkNumber);
      for (const SweepKey& k : keys) touched.push_back(level2form::key(k));
      // Read inside this block because giveBack clears the radials when it ends.
      radials = int(chunk.radials.size());
      ended = chunk.ended;
    }
  } catch (const std::exception& e) {
    // A failure travels as a field of a normal reply, so the feed still learns the store's cuts,
    // tilts and status. The touched keys are emptied, as the chunk counts as not taken.
    error = e.what();
    touched = json::array();
  }
  json available = json::array();
  for (const RadarCut& c : store.availableCuts()) available.push_back(level2form::cut(c));
  json m = json::object();
  m["site"] = store.site();
  m["touched"] = std::move(touched);
  m["radials"] = radials;
  m["ended"] = ended;
  m["volume"] = store.volumeId() ? json(*store.volumeId()) : json();
  m["tilts"] = store.tilts();
  m["available"] = std::move(available);
  m["retained"] = store.retainedBytes();
  m["status"] = encodeVolumeStatus(tracker.assess(store, _now()));
  m["error"] = std::move(error);
  return m;
}

const RadarSweep* Level2DecodeWorker::siblingSweep(const SweepStore& store, int cut,
                                                   const std::string& moment) const {
  const std::vector<RadarCut> cuts = store.availableCuts();
  const auto self =
      std::find_if(cuts.begin(), cuts.end(), [cut](const RadarCut& c) { return c.number == cut; });
  if (self == cuts.end()) return nullptr;
  const double elevation = self->elevation();
  const RadarCut* best = nullptr;
  double bestGap = 0;
  for (const RadarCut& c : cuts) {
    if (c.number == cut || !c.moments.contains(moment)) continue;
    const double gap = std::abs(c.elevation() - elevation);
    if (gap > 0.1) continue;
    if (!best || gap <= bestGap) {
      best = &c;
      bestGap = gap;
    }
  }
  return best ? store.sweep({best->number, moment}) : nullptr;
}

// The payload is [key, side, declutter, view, window, codes]. Only the key is required; a bad one
// throws and so gives an error reply, while an absent store or sweep gives null.
Level2Message Level2DecodeWorker::render(const std::string& site, const Level2Message& payload) {
  const SweepKey key = level2form::keyFrom(payload.at(0));
  const int side =
      payload.size() > 1 && payload[1].is_number_integer() ? payload[1].get<int>() : 1024;
  const std::optional<Declutter> declutter =
      payload.size() > 2 ? Declutter::decode(payload[2]) : std::nullopt;
  const std::optional<SweepBox> view =
      payload.size() > 3 ? level2form::boxFrom(payload[3]) : std::nullopt;
  const std::optional<SweepBox> window =
      payload.size() > 4 ? level2form::boxFrom(payload[4]) : std::nullopt;
  const bool codes = payload.size() > 5 && payload[5].is_boolean() && payload[5].get<bool>();
  const SweepStore* store = _stores[site];
  if (!store) return json();
  const RadarSweep* sweep = store->sweep(key);
  if (!sweep) return json();
  // Points at sweeps owned by the store, which stay put during the render because this thread
  // handles one request at a time.
  MaskSweeps masks;
  if (declutter)
    for (const std::string& m : declutter->maskMoments()) {
      const RadarSweep* mask = store->sweep({key.cut, m});
      // The sweep's own cut is preferred; a moment found in neither place is simply left out of
      // the masks.
      if (!mask) mask = siblingSweep(*store, key.cut, m);
      if (mask) masks[m] = mask;
    }
  // The side budget comes from outside the thread: keep it within the raster's limits.
  std::optional<SweepRaster> r =
      rasteriseSweep(*sweep, codes, window, declutter, masks, std::clamp(side, 16, 4096), view);
  if (!r) return json();
  return level2form::raster(std::move(*r));
}

Level2Message Level2DecodeWorker::probe(const std::string& site, const Level2Message& payload) {
  const SweepStore* store = _stores[site];
  if (!store) return json();
  const RadarSweep* sweep = store->sweep(level2form::keyFrom(payload.at(0)));
  if (!sweep) return json();
  const auto hit = gateAtPoint(*sweep, payload.at(1).get<double>(), payload.at(2).get<double>());
  // Bins are half a degree wide, so 720 of them, 0 to 719, make the full circle.
  if (!hit || hit->bin < 0 || hit->bin > 719 || hit->gate >= sweep->gates) return json();
  const int code = sweepCode(*sweep, hit->bin, hit->gate);
  // Codes 0 and 1 carry no measured value, and a scale of 0 would divide by zero below.
  if (code <= 1 || sweep->scale == 0) return json();
  const auto place = gatePosition(*sweep, hit->bin, hit->gate);
  if (!place) return json();
  const MomentPalette* palette = MomentPalette::forMoment(sweep->moment);
  json m = json::object();
  // For example code 130 with offset 66 and scale 2 gives (130 - 66) / 2 = 32.
  m["value"] = (code - sweep->offset) / sweep->scale;
  m["moment"] = sweep->moment;
  m["unit"] = palette ? palette->unit : std::string();
  m["lat"] = place->lat;
  m["lon"] = place->lon;
  m["height"] = place->height;
  m["range"] = sweep->firstGate + double(hit->gate) * sweep->gateSpacing;
  // The middle of the bin: bin 180 spans 90.0 to 90.5 degrees and gives 90.25.
  m["azimuth"] = (hit->bin + 0.5) * 0.5;
  m["elevation"] = sweep->elevation;
  m["at"] = level2form::millis(sweep->times[std::size_t(hit->bin)]);
  return m;
}

void Level2DecodeWorker::run(Level2Port& inbox, Level2Port& replies) {
  while (std::optional<Level2Message> request = inbox.take()) {
    bool stop = false;
    // Copied before handle(), which may move parts out of the request, and needed again if it
    // throws.
    const json id = request->is_array() && !request->empty() ? (*request)[0] : json();
    try {
      std::optional<Level2Message> reply = handle(*request, stop);
      if (reply) replies.post(json::array({id, std::move(*reply)}));
    } catch (const std::exception& e) {
      // The null keeps the error text in third place, where the host looks for it.
      if (id.is_number_integer()) replies.post(json::array({id, nullptr, std::string(e.what())}));
    }
    if (stop) break;
    // A watch that attached or wants new sweeps now waits for their chunks to
    // download: the pages those sweeps take are made resident meanwhile, up to
    // the moment a request comes in.
    if (std::optional<std::string> site = std::exchange(_readyFor, std::nullopt))
      if (const SweepStore* store = _stores[*site])
        readyWantedGateWords(*store, [&] { return !inbox.waiting(); });
  }
  // Requests posted from now on are dropped instead of piling up with no one to take them.
  inbox.close();
}

std::thread startLevel2Worker(const std::string& debugName, std::shared_ptr<Level2Port> inbox,
                              std::shared_ptr<Level2Port> replies,
                              std::shared_ptr<Level2InflatePool> inflatePool) {
  // The thread holds its own shares of the ports and the pool, so they last until it ends,
  // whatever the starter does with its own.
  return std::thread([debugName, inbox = std::move(inbox), replies = std::move(replies),
                      inflatePool = std::move(inflatePool)]() mutable {
    // Linux allows 15 characters and refuses a longer name outright; "level2-decode-1" just fits.
    pthread_setname_np(pthread_self(), debugName.substr(0, 15).c_str());
    // Built on this thread, so the stores are created, used and destroyed here. The empty function
    // selects the system clock.
    Level2DecodeWorker worker({}, std::move(inflatePool));
    worker.run(*inbox, *replies);
  });
}
