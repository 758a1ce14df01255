// libFuzzer target: any bytes as a wind grid document and as an observation-field manifest.
// A wrongly typed value may throw OvFormatError; nothing else may escape, and every grid that
// parses must sample without reading outside its arrays.
#include <cstddef>
#include <cstdint>

#include "core/json_reader.h"
#include "data/obs_field.h"
#include "data/wind_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    if (const auto grid = parseWindGrid(text)) {
      if (std::size_t(grid->nx()) * std::size_t(grid->ny()) != grid->u().size()) __builtin_trap();
      WindSample s;
      for (double f : {0.0, 0.37, 0.5, 1.0}) {
        const double lon = grid->lo1() + f * (grid->nx() - 1) * grid->dx();
        const double lat = grid->la1() + f * (grid->ny() - 1) * grid->dy();
        (void)grid->sampleInto(s, lon, lat);
      }
    }
  } catch (const OvFormatError&) {
  }
  try {
    const nlohmann::json doc = ovParseJson(text);
    if (const auto m = ObsFieldManifest::fromJson(doc)) {
      for (const auto& [key, entry] : m->fields) {
        const auto converted =
            entry.inUnit(QStringLiteral("F"), QStringLiteral("inHg"), QStringLiteral("kt"));
        for (const auto& stop : converted.stops)
          (void)obsFieldValueLabel(stop.value, converted.unit);
      }
    }
  } catch (const OvFormatError&) {
  }
  return 0;
}
