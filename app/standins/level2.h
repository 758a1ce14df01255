#pragma once
// Stand-in: the Level II pieces the entry point and the composition root touch:
// the GPU probe, the tier session and the access-token slot.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>

struct GpuProbeResult {
  bool useGpu = false;
};

struct Level2GpuVerdict {
  bool useGpu = false;
};

namespace GpuProbe {
// The stand-in probes nothing and answers "no GPU".
inline QCoro::Task<GpuProbeResult> ensure() { co_return GpuProbeResult{}; }
}  // namespace GpuProbe

inline Level2GpuVerdict verdictFrom(const GpuProbeResult& r) { return {r.useGpu}; }

// Holds the probe verdict until the render tier takes it over.
class Level2ProbeVerdicts {
 public:
  static Level2ProbeVerdicts& instance() {
    static Level2ProbeVerdicts session;
    return session;
  }
  void recordVerdict(const Level2GpuVerdict& v) { verdict = v; }
  std::optional<Level2GpuVerdict> verdict;
};

// Yields the account's access token for Level II downloads; empty until the root sets it.
using Level2TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
inline Level2TokenSource& level2AccessToken() {
  static Level2TokenSource source;
  return source;
}
