// libFuzzer target: any bytes as a Level II chunk (inflate, decode, store,
// grade), and the same bytes as an already inflated buffer, since random
// input rarely gets past bzip2.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "data/level2/archive2.h"
#include "data/level2/sweep_store.h"
#include "data/level2/vcp.h"
#include "data/level2/volume_status.h"

namespace {

void ingest(InflatedChunk chunk, bool merge) {
  SweepStore store("KTST");
  SweepKeys keys;
  for (int cut = 1; cut <= 3; ++cut)
    for (const char* m : {"REF", "VEL", "ZDR"}) keys.insert({cut, m});
  store.want(keys);
  DecodedChunk decoded = decodeBody(std::move(chunk), store.moments());
  const bool ended = decoded.ended;
  store.ingest(decoded, merge, std::nullopt);
  VolumeTracker tracker;
  tracker.note(ended, 1, store.volumeTime(), store.volumeId());
  const OvInstant now{};
  VolumeStatus status = tracker.assess(store, now);
  if (decodeVolumeStatus(encodeVolumeStatus(status)) != status) __builtin_trap();
  status.describe();
  for (const RadarCut& c : store.availableCuts()) c.toString();
  if (store.retainedBytes() > 9 * std::size_t(kSweepBins) * kMaxGates * 2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    ingest(inflateChunk(bytes), size % 2 == 1);
  } catch (const Level2FormatException&) {
  } catch (const std::range_error&) {
  }
  try {
    InflatedChunk raw;
    raw.bytes = InflatedBytes(bytes);
    raw.header = VolumeHeader::tryRead(bytes);
    ingest(std::move(raw), false);
  } catch (const std::range_error&) {
  }
  return 0;
}
