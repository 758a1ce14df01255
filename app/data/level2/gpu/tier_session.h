#pragma once
// The Level II GPU setting and the process-wide tier session: how sweeps would be
// drawn (GPU shader, legacy GPU shader or CPU rasteriser) from the setting, the
// renderer in force, the GPU probe's verdict and any fall-back after a failed
// render, with the lines the settings card shows. The tier is reported only:
// sweeps are always drawn by the CPU rasteriser.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/instant.h"
#include "core/notifier.h"
#include "models/level2_gpu_setting.h"

struct GpuProbeResult;

enum class Level2Tier { gpuShader, gpuShaderLegacy, cpu };
std::string_view name(Level2Tier t);
int tierNumber(Level2Tier t);
std::string_view label(Level2Tier t);
std::string toString(Level2Tier t);  // "Level2Tier." + name

enum class Level2TierBlock { none, forcedOff, fellBack, probeRefused, notProbed };
std::string_view name(Level2TierBlock b);
std::string toString(Level2TierBlock b);

struct Level2GpuVerdict {
  OvInstant at;
  bool usable = false;
  bool compiled = false;
  bool matched = false;
  std::optional<std::chrono::microseconds> gpuTime;
  std::optional<std::chrono::microseconds> cpuTime;
  int size = 1024;
  std::optional<std::string> detail;

  std::string phrase() const;
  std::string numbers() const;
  std::string toString() const;
};

Level2GpuVerdict verdictFrom(const GpuProbeResult& result);

struct Level2Fallback {
  Level2Tier from = Level2Tier::cpu;
  Level2Tier to = Level2Tier::cpu;
  std::string reason;

  std::string line() const;
  std::string toString() const;
};

struct Level2TierChoice {
  Level2GpuSetting setting = Level2GpuSetting::automatic;
  bool defaultGpu = false;
  std::optional<Level2GpuVerdict> verdict;
  std::optional<Level2Fallback> fallback;

  Level2Tier tier() const;
  Level2TierBlock block() const;
  std::string reason() const;
  std::string probeLine() const;
  std::optional<std::string> warning() const;
  static std::string _capital(std::string text);
};

class Level2TierSession : public OvNotifier {
  Q_OBJECT
 public:
  static Level2TierSession& instance();
  // A fresh session (tests); `defaultGpu` as the toolkit would report it.
  explicit Level2TierSession(bool defaultGpu, QObject* parent = nullptr);

  Level2GpuSetting setting() const { return _setting; }
  bool defaultGpu() const { return _defaultGpu; }
  const std::optional<Level2GpuVerdict>& verdict() const { return _verdict; }
  const std::optional<Level2Fallback>& fallback() const { return _fallback; }
  bool fellBack() const { return _fallback.has_value(); }

  Level2TierChoice choice() const;
  Level2Tier tier() const { return choice().tier(); }

  // A different setting is stored, clears the recorded fallback and notifies; an equal one
  // changes nothing.
  void setSetting(Level2GpuSetting setting);
  void recordVerdict(const Level2GpuVerdict& verdict);
  void noteRenderFailure(const std::string& failure);
  void dispose();

 private:
  void fallBack(const std::string& reason);
  void notify();

  Level2GpuSetting _setting = Level2GpuSetting::automatic;
  bool _defaultGpu = false;
  std::optional<Level2GpuVerdict> _verdict;
  std::optional<Level2Fallback> _fallback;
  bool _disposed = false;
};

// Whether the toolkit's default GPU renderer is in force in this process.
bool level2DefaultGpuInForce();
