#pragma once
// The GPU probe: draws a synthetic reflectivity sweep with a fragment shader into a
// 1024 x 1024 picture, compares it with the CPU reference picture, times both, and
// keeps the outcome in the preference store until the toolkit or renderer changes.

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_label.h"
#include "core/instant.h"

class OvPrefs;
class RadarSweep;

enum class GpuProbeOutcome { passed, compileFailed, renderFailed, disagreed };
inline constexpr std::array<OvEnumEntry<GpuProbeOutcome>, 4> kGpuProbeOutcomes{{
    {GpuProbeOutcome::passed, "passed", "GPU path available"},
    {GpuProbeOutcome::compileFailed, "compileFailed", "Shader would not compile"},
    {GpuProbeOutcome::renderFailed, "renderFailed", "Shader would not render"},
    {GpuProbeOutcome::disagreed, "disagreed", "GPU render disagrees with the CPU"},
}};
constexpr const auto& ovEnumTable(GpuProbeOutcome) { return kGpuProbeOutcomes; }
static_assert(ovEnumTableInOrder(kGpuProbeOutcomes));
std::string toString(GpuProbeOutcome o);  // "GpuProbeOutcome." + name

struct GpuProbeComparison {
  int pixels = 0;
  int differing = 0;
  int over = 0;
  int maxDiff = 0;

  bool agrees() const { return pixels > 0 && double(over) / pixels <= 0.005; }
  std::string toString() const;
  nlohmann::ordered_json toJson() const;
  // Throws GpuProbeFormatError on a value of the wrong kind.
  static GpuProbeComparison fromJson(const nlohmann::json& value);
  bool operator==(const GpuProbeComparison&) const = default;
};

struct GpuProbeResult {
  GpuProbeOutcome outcome = GpuProbeOutcome::renderFailed;
  std::string identity;
  OvInstant at;
  int size = 1024;
  std::optional<GpuProbeComparison> comparison;
  std::optional<long long> gpuMicros;
  std::optional<long long> cpuMicros;
  std::optional<std::string> detail;

  // A GPU slower than the CPU gains nothing; its verdict reads "did not win on time".
  bool useGpu() const {
    return outcome == GpuProbeOutcome::passed &&
           !(gpuMicros && cpuMicros && *gpuMicros > *cpuMicros);
  }
  bool isCurrent() const;
  std::string toString() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<GpuProbeResult> fromJson(const nlohmann::json& value);
};

inline constexpr const char* kGpuProbeKey = "ov.level2.gpu.probe.v1";
inline constexpr const char* kGpuProbeShader = ":/assets/shaders/level2_probe.frag";
inline constexpr int kGpuProbeSize = 1024;

namespace GpuProbeMemory {
// The stored result; none without a store, a value, or a readable one.
QCoro::Task<std::optional<GpuProbeResult>> load(OvPrefs* prefs = nullptr);
// Failures are ignored: the probe simply runs again next time.
QCoro::Task<void> save(const GpuProbeResult& result, OvPrefs* prefs = nullptr);
}  // namespace GpuProbeMemory

std::string gpuProbeIdentity();
std::string gpuProbeIdentity(bool defaultGpu);
GpuProbeComparison gpuProbeCompare(const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b);
RadarSweep gpuProbeSweep();
std::vector<std::uint8_t> gpuProbeDataTexture(const RadarSweep& sweep);      // 256 x 720 RGBA
std::vector<std::uint8_t> gpuProbePaletteTexture(const RadarSweep& sweep);   // 256 x 1 RGBA
std::vector<std::uint8_t> gpuProbeReferenceRaster(const RadarSweep& sweep);  // 1024 x 1024 RGBA
// The median of runs 2 to 5 (the first is dropped): the upper of the two middle values.
long long gpuProbeMedianMicros(std::vector<long long> runs);

// The GPU side of one probe, replaceable in tests.
struct GpuProbeRenderer {
  virtual ~GpuProbeRenderer() = default;
  // Loads and compiles the fragment program; throws with the failure's text.
  virtual void load(const std::string& fragmentSource) = 0;
  // Uploads the two textures; throws on failure.
  virtual void setTextures(const std::vector<std::uint8_t>& data,
                           const std::vector<std::uint8_t>& palette) = 0;
  // Arms a fresh shader, renders the 1024 x 1024 picture and reads it back as RGBA
  // rows from the top; empty when it would not read back. Throws on failure.
  virtual std::vector<std::uint8_t> render() = 0;
};

namespace GpuProbe {
// The stored result when current; otherwise probes, stores and gives the new result.
QCoro::Task<GpuProbeResult> ensure();
// Never fails: every failure becomes an outcome.
QCoro::Task<GpuProbeResult> run();
// The same with a given renderer (none: the OpenGL one), identity and store.
QCoro::Task<GpuProbeResult> runWith(GpuProbeRenderer* renderer, std::string identity);
QCoro::Task<GpuProbeResult> ensureWith(std::function<QCoro::Task<GpuProbeResult>()> probe,
                                       std::string identity, OvPrefs* prefs);
}  // namespace GpuProbe
