#pragma once
// The surface wind analysis: the gridded u/v document, its bilinear sampling, the
// manifest's wind entry, the speed bands with their colour ramps, and the wind layer's
// two user choices.

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/enum_label.h"

// One sampled wind: eastward and northward components, m/s. Callers keep one and refill it.
struct WindSample {
  double u = 0;
  double v = 0;
};

// A regular latitude-longitude grid of u and v in m/s; NaN is a missing value. Made once by
// the parser and never changed, so any thread may read it.
class WindGrid {
 public:
  // Documents beyond this many nodes are refused rather than allocated.
  static constexpr long long kMaxNodes = 16'777'216;

  WindGrid(int nx, int ny, double lo1, double la1, double dx, double dy, std::vector<float> u,
           std::vector<float> v);

  // The grid of a decoded velocity document, or nothing when it fails a test of the
  // format. A header value of the wrong JSON type throws OvFormatError.
  static std::optional<WindGrid> fromVelocityJson(const nlohmann::json& document);

  int nx() const { return _nx; }
  int ny() const { return _ny; }
  double lo1() const { return _lo1; }
  double la1() const { return _la1; }
  double dx() const { return _dx; }
  // Negative when the rows run south from la1.
  double dy() const { return _dy; }
  // Row r, column c at r * nx + c.
  std::span<const float> u() const { return _u; }
  std::span<const float> v() const { return _v; }

  // Bilinear sample; false (sample untouched) outside the grid or next to a missing node.
  bool sampleInto(WindSample& sample, double longitude, double latitude) const;
  double colOf(double longitude) const;
  double rowOf(double latitude) const;

 private:
  int _nx;
  int _ny;
  double _lo1;
  double _la1;
  double _dx;
  double _dy;
  std::vector<float> _u;
  std::vector<float> _v;
};

using WindGridPtr = std::shared_ptr<const WindGrid>;

// Decodes and reads a wind document; text that is not JSON, or a document that fails the
// format, gives nothing. Touches no shared state: runs on a worker. A header value of the
// wrong type throws OvFormatError.
std::optional<WindGrid> parseWindGrid(const QByteArray& text);

// The same longitude in -180 (included) to 180 (excluded); NaN stays NaN.
double wrapLongitude(double degrees);

// The manifest's description of the published grid.
struct WindFieldInfo {
  QString path = QStringLiteral("wind.json");  // file name under "/obsfield/", always safe
  long long stations = 0;
  double maxSpeed = 0;

  // Nothing when the entry is not an object or lacks an "nx"/"ny" above 1. A number field
  // of the wrong type throws OvFormatError.
  static std::optional<WindFieldInfo> fromJson(const nlohmann::json& value);
};

// Speed bands: 13 edges in m/s, 14 bands.
inline constexpr int kWindBands = 14;
inline constexpr std::array<double, 13> kWindBandEdges{0.5, 1.0,  1.75, 2.5,  3.75, 5.0, 6.5,
                                                       8.0, 10.0, 12.0, 14.0, 16.0, 18.0};
int windBandOf(double speed);

struct WindRampStop {
  double speed;
  QRgb color;
};
using WindRamp = std::span<const WindRampStop>;
WindRamp windLightRamp();
WindRamp windDarkRamp();
QRgb windRampAt(WindRamp ramp, double speed);
// The 14 band colours of the light-map ramp (light) or the dark-map ramp.
const std::array<QRgb, kWindBands>& windBandColorsFor(bool light);

// A speed already converted to `unit`: "4.4m/s", "12m/s", "13kt".
QString windSpeedLabel(const QString& unit, double value);

// How the wind layer is drawn.
enum class WindStyle { flow, barbs };
// Where barbs come from.
enum class BarbSource { stations, grid };

inline constexpr std::array<OvEnumEntry<WindStyle>, 2> kWindStyles{{
    {WindStyle::flow, "flow", "Flow lines"},
    {WindStyle::barbs, "barbs", "Barbs"},
}};
inline constexpr std::array<OvEnumEntry<BarbSource>, 2> kBarbSources{{
    {BarbSource::stations, "stations", "Stations"},
    {BarbSource::grid, "grid", "Grid"},
}};
constexpr const auto& ovEnumTable(WindStyle) { return kWindStyles; }
constexpr const auto& ovEnumTable(BarbSource) { return kBarbSources; }
static_assert(ovEnumTableInOrder(kWindStyles) && ovEnumTableInOrder(kBarbSources));
QString text(WindStyle value);   // "WindStyle.flow"
QString text(BarbSource value);  // "BarbSource.stations"
