// libFuzzer target: any bytes as a Level II chunk through the decode worker (frame,
// inflate, decode, store, grade, and a render of each sweep the chunk touched), and
// the same bytes as an already inflated record through the store and the rasteriser,
// since random input rarely gets past bzip2. The last 36 bytes, where there are that
// many, also pick what is wanted and how it is drawn: the moments and cuts, the
// declutter, codes or colours, the side budget, and a window or view box (NaN and
// infinity included). Each sweep is drawn once, so an input costs about what its
// gates cost.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "data/level2/archive2.h"
#include "data/level2/decode_worker.h"
#include "data/level2/sweep_raster.h"
#include "data/level2/sweep_store.h"
#include "data/level2/vcp.h"
#include "data/level2/volume_status.h"

namespace {

using json = nlohmann::json;

constexpr std::size_t kTrailer = 36;

struct Render {
  SweepKeys wanted;
  std::optional<Declutter> declutter;
  bool codes = false;
  int side = 64;
  std::optional<SweepBox> window;
  std::optional<SweepBox> view;
};

// Without a trailer: the base reflectivity cut and its masks, drawn small with the
// map's declutter over the whole disc.
Render renderFrom(const std::uint8_t* data, std::size_t size) {
  Render r;
  if (size < kTrailer) {
    for (const char* m : {"REF", "ZDR", "RHO"}) r.wanted.insert({1, m});
    r.declutter = Declutter::defaults();
    return r;
  }
  const std::uint8_t* t = data + size - kTrailer;
  static const char* const kMoments[] = {"REF", "VEL", "SW", "ZDR", "RHO", "PHI"};
  const int firstCut = 1 + (t[1] >> 4), cuts = 1 + (t[1] & 3);
  const int moments = (t[0] & 0x3f) ? t[0] : 1;
  for (int i = 0; i < 6; ++i)
    if (moments & (1 << i))
      for (int c = firstCut; c < firstCut + cuts; ++c) r.wanted.insert({c, kMoments[i]});
  if (!(t[2] & 1)) {
    Declutter d;
    if (t[2] & 2) d.cc = 0.9;
    if (t[2] & 4) d.zdr = 4.0;
    if (t[2] & 8) d.sdPhi = 12.0;
    if (t[2] & 16) d.dbz = 10.0;
    d.despeckle = t[2] & 32;
    if (t[2] & 64) d.keep = 1e300;
    r.declutter = d;
  }
  r.codes = t[3] & 1;
  r.side = 16 + 4 * (t[3] >> 3);  // up to 140: the pixels stay a small part
  double v[4];
  std::memcpy(v, t + 4, 32);
  const SweepBox box{v[0], v[1], v[2], v[3]};
  if (t[3] & 2) r.window = box;
  if (t[3] & 4) r.view = box;
  return r;
}

void checkStatus(const VolumeTracker& tracker, const SweepStore& store) {
  VolumeStatus status = tracker.assess(store, OvInstant{});
  if (decodeVolumeStatus(encodeVolumeStatus(status)) != status) __builtin_trap();
  status.describe();
  for (const RadarCut& c : store.availableCuts()) c.toString();
  if (store.retainedBytes() > store.wanted().size() * std::size_t(kSweepBins) * kMaxGates * 2)
    __builtin_trap();
}

// The bytes as one inflated record, through the store and the rasteriser.
void ingestRaw(std::span<const std::uint8_t> bytes, const Render& r) {
  InflatedChunk raw;
  raw.bytes = InflatedBytes(bytes);
  raw.header = VolumeHeader::tryRead(bytes);
  SweepStore store("KTST");
  store.want(r.wanted);
  DecodedChunk decoded = decodeBody(std::move(raw), store.moments());
  const SweepKeys touched = store.ingest(decoded, false, std::nullopt);
  VolumeTracker tracker;
  tracker.note(decoded.ended, 1, store.volumeTime(), store.volumeId());
  checkStatus(tracker, store);
  for (const SweepKey& key : touched) {
    const RadarSweep* sweep = store.sweep(key);
    if (!sweep) __builtin_trap();
    MaskSweeps masks;
    if (r.declutter)
      for (const std::string& m : r.declutter->maskMoments())
        if (const RadarSweep* mask = store.sweep({key.cut, m})) masks[m] = mask;
    try {
      auto raster = rasteriseSweep(*sweep, r.codes, r.window, r.declutter, masks, r.side, r.view);
      if (!raster || !r.codes) continue;
      RasterBytes buffer;
      (void)combineSweepRasters({*raster, *raster}, buffer, SweepCombine::strongest);
    } catch (const std::invalid_argument&) {  // a window that is not finite
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const Render r = renderFrom(data, size);

  // Through the worker's own commands, as the feed drives it.
  Level2DecodeWorker worker([] { return OvInstant{}; });
  bool stop = false;
  json keys = json::array();
  for (const SweepKey& k : r.wanted) keys.push_back(level2form::key(k));
  json attach = json::array({1, "attach", "KTST", keys});
  worker.handle(attach, stop);
  json ingest = json::array(
      {2, "ingest", "KTST",
       json::array({json::binary(std::vector<std::uint8_t>(data, data + size)), 1, false})});
  const auto reply = worker.handle(ingest, stop);
  if (!reply || !reply->is_object()) __builtin_trap();
  for (const json& key : (*reply)["touched"]) {
    json render =
        json::array({3, "render", "KTST",
                     json::array({key, r.side, r.declutter ? r.declutter->encode() : json(),
                                  level2form::box(r.view), level2form::box(r.window), r.codes})});
    try {
      worker.handle(render, stop);
    } catch (const std::invalid_argument&) {
    }
  }

  try {
    ingestRaw(bytes, r);
  } catch (const std::range_error&) {
  }
  return 0;
}
