// libFuzzer target: any bytes as a Level II chunk through the decode worker
// (inflate, decode, store, grade, then a small render of every sweep in a window
// taken from the last 32 bytes, NaN and infinity included), and the same bytes
// as an already inflated buffer, since random input rarely gets past bzip2.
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

SweepKeys wanted() {
  SweepKeys keys;
  for (int cut = 1; cut <= 3; ++cut)
    for (const char* m : {"REF", "VEL", "ZDR", "RHO"}) keys.insert({cut, m});
  return keys;
}

std::optional<SweepBox> windowFrom(const std::uint8_t* data, std::size_t size) {
  if (size < 32) return std::nullopt;
  double v[4];
  std::memcpy(v, data + size - 32, 32);
  return SweepBox{v[0], v[1], v[2], v[3]};
}

// Every sweep of the store drawn small as codes over its disc, merged with
// itself (the worker's path below draws the given window).
void renderAll(const SweepStore& store) {
  const MaskSweeps masks;
  for (const RadarCut& cut : store.availableCuts())
    for (const std::string& moment : cut.moments) {
      const RadarSweep* sweep = store.sweep({cut.number, moment});
      if (!sweep) continue;
      auto disc = rasteriseSweep(*sweep, true, std::nullopt, Declutter::defaults(), masks, 64,
                                 std::nullopt);
      if (!disc) continue;
      RasterBytes buffer;
      (void)combineSweepRasters({*disc, *disc}, buffer, SweepCombine::strongest);
    }
}

void ingestRaw(InflatedChunk chunk) {
  SweepStore store("KTST");
  store.want(wanted());
  DecodedChunk decoded = decodeBody(std::move(chunk), store.moments());
  const bool ended = decoded.ended;
  store.ingest(decoded, false, std::nullopt);
  VolumeTracker tracker;
  tracker.note(ended, 1, store.volumeTime(), store.volumeId());
  VolumeStatus status = tracker.assess(store, OvInstant{});
  if (decodeVolumeStatus(encodeVolumeStatus(status)) != status) __builtin_trap();
  status.describe();
  for (const RadarCut& c : store.availableCuts()) c.toString();
  if (store.retainedBytes() > 12 * std::size_t(kSweepBins) * kMaxGates * 2) __builtin_trap();
  renderAll(store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::optional<SweepBox> window = windowFrom(data, size);

  // Through the worker's own commands, as the feed drives it.
  Level2DecodeWorker worker([] { return OvInstant{}; });
  bool stop = false;
  json keys = json::array();
  for (const SweepKey& k : wanted()) keys.push_back(level2form::key(k));
  json attach = json::array({1, "attach", "KTST", keys});
  worker.handle(attach, stop);
  json ingest = json::array(
      {2, "ingest", "KTST",
       json::array({json::binary(std::vector<std::uint8_t>(data, data + size)), 1, false})});
  const auto reply = worker.handle(ingest, stop);
  if (!reply || !reply->is_object()) __builtin_trap();
  for (const json& key : (*reply)["touched"]) {
    json render = json::array({3, "render", "KTST",
                               json::array({key, 64, Declutter::defaults().encode(), nullptr,
                                            window ? level2form::box(*window) : json(), false})});
    try {
      worker.handle(render, stop);
    } catch (const std::invalid_argument&) {
    }
  }

  try {
    InflatedChunk raw;
    raw.bytes = InflatedBytes(bytes);
    raw.header = VolumeHeader::tryRead(bytes);
    ingestRaw(std::move(raw));
  } catch (const std::range_error&) {
  }
  return 0;
}
