// libFuzzer target: any bytes fed to the NMEA decoder, whole and split in two.
#include "data/nmea_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  OvNmeaDecoder whole;
  whole.addBytes(bytes);
  OvNmeaDecoder split;
  const size_t cut = size ? data[0] % size : 0;
  split.addBytes(bytes.substr(0, cut));
  split.addBytes(bytes.substr(cut));
  // Framing must not depend on where the chunks break.
  if (!(whole.stats() == split.stats())) __builtin_trap();
  if (whole.pending().size() > OvNmeaDecoder::kMaxPending) __builtin_trap();
  return 0;
}
