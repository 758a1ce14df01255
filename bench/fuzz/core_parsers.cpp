// libFuzzer target: any bytes through the ISO-8601, number and JSON readers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/instant.h"
#include "core/json_reader.h"
#include "core/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto t = ovParseIsoTime(text); t && t->offset) {
    // A time written with a zone prints back to the same instant.
    if (ovParseIso8601(ovIso8601Utc(t->instant)) != t->instant) __builtin_trap();
  }
  if (const auto d = ovParseDouble(text)) {
    if (!std::isfinite(*d) || ovParseDouble(ovShortest(*d)) != *d) __builtin_trap();
    (void)ovFixed(*d, size % 21);
  }
  (void)ovParseInt(text);
  try {
    const nlohmann::json doc = ovParseJson(text);
    for (const char* key : {"a", "b", "t"}) {
      (void)ovLenientInt(doc, key);
      (void)ovLenientInstant(doc, key);
      (void)ovLenientStringList(doc, key);
      try {
        (void)ovStrictInt(doc, key);
        (void)ovStrictString(doc, key);
        (void)ovStrictList(doc, key);
      } catch (const OvFormatError&) {
      }
    }
  } catch (const OvFormatError&) {
  }
  return 0;
}
