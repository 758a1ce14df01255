/*
 * Checks how a Level2TierSession picks between GPU shader and CPU rasterising, and the exact text
 * it shows for that choice. A session starts on the CPU, takes a probe verdict through
 * recordVerdict() and a user setting through setSetting(), and noteRenderFailure() can push it
 * back to the CPU. Order matters in these tests, because the session keeps its latest verdict,
 * setting and fallback between calls. The last test covers how a raw probe result becomes a
 * verdict.
 */
#include "data/level2/gpu/tier_session.h"

#include <gtest/gtest.h>

#include "data/level2/gpu/gpu_probe.h"

namespace {

using std::chrono::microseconds;

// Times are in microseconds, and an absent one stays unset in the verdict. The flags are taken as
// given, so a test can combine them freely without running a probe.
Level2GpuVerdict verdict(bool usable, bool compiled, bool matched, std::optional<long long> gpu,
                         std::optional<long long> cpu,
                         std::optional<std::string> detail = std::nullopt) {
  Level2GpuVerdict v;
  // A fixed date, because the probe line prints it as 2026-12-14.
  v.at = *ovParseIso8601(std::string_view("2026-12-14T17:00:00Z"));
  v.usable = usable;
  v.compiled = compiled;
  v.matched = matched;
  if (gpu) v.gpuTime = microseconds(*gpu);
  if (cpu) v.cpuTime = microseconds(*cpu);
  v.detail = std::move(detail);
  return v;
}

TEST(Level2Tier, FreshStartBeforeTheProbe) {
  Level2TierSession s(true);
  // With no verdict and the setting untouched, the session stays on the CPU and names the missing
  // probe as the block, which is distinct from a refusal.
  const Level2TierChoice c = s.choice();
  EXPECT_EQ(c.tier(), Level2Tier::cpu);
  EXPECT_EQ(c.block(), Level2TierBlock::notProbed);
  EXPECT_EQ(c.reason(),
            "CPU rasterise, tier 3, until the capability probe answers. The GPU path is not "
            "refused, it is not "
            "measured yet");
  EXPECT_EQ(c.probeLine(),
            "Not measured yet. The probe runs once per install and again when the toolkit or "
            "driver version "
            "changes.");
  EXPECT_FALSE(c.warning());
}

TEST(Level2Tier, PassedProbeUnderTheDefaultRenderer) {
  Level2TierSession s(true);
  int notified = 0;
  s.addListener(&s, [&] { ++notified; });
  // 35200 / 2100 is 16.8, shown as 17 without decimals, while the small ratios in the next test
  // keep one decimal.
  s.recordVerdict(verdict(true, true, true, 2100, 35200));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(s.tier(), Level2Tier::gpuShader);
  EXPECT_EQ(s.choice().reason(),
            "GPU shader, tier 1: GPU 2.1 ms against CPU 35.2 ms at 1024, 17 times faster");
  EXPECT_EQ(s.choice().probeLine(),
            "Probed 2026-12-14: Compiled, matched the CPU raster, and won on time. GPU 2.1 ms "
            "against CPU 35.2 ms "
            "at 1024, 17 times faster.");
  // The constructor flag selects the shader variant: the same passing verdict gives the legacy
  // tier when it is false.
  Level2TierSession legacy(false);
  legacy.recordVerdict(verdict(true, true, true, 2100, 35200));
  EXPECT_EQ(legacy.tier(), Level2Tier::gpuShaderLegacy);
}

TEST(Level2Tier, TimingRatios) {
  // The ratio is taken from the larger time over the smaller, and the wording tells the direction:
  // 2540 / 1000 reads as 2.5 times faster, 2000 / 1000 as 2.0 times slower.
  EXPECT_EQ(verdict(true, true, true, 1000, 2540).numbers(),
            "GPU 1.0 ms against CPU 2.5 ms at 1024, 2.5 times faster");
  EXPECT_EQ(verdict(false, true, true, 2000, 1000).numbers(),
            "GPU 2.0 ms against CPU 1.0 ms at 1024, 2.0 times slower");
  // A GPU time of zero allows no ratio, so the times are printed without one. If either time is
  // missing, as in the next case, the text is empty.
  EXPECT_EQ(verdict(false, true, true, 0, 1000).numbers(), "GPU 0.0 ms against CPU 1.0 ms at 1024");
  EXPECT_EQ(verdict(false, true, true, std::nullopt, 1000).numbers(), "");
}

TEST(Level2Tier, RefusedProbeAndSettings) {
  Level2TierSession s(true);
  // The detail shows up in the probe line alone, with a capital and a full stop added; the reason
  // names the mismatch and the times.
  s.recordVerdict(verdict(false, true, false, 3000, 1500, "refused: max 255 of 255"));
  EXPECT_EQ(s.tier(), Level2Tier::cpu);
  EXPECT_EQ(s.choice().reason(),
            "CPU rasterise, tier 3: the GPU raster did not match the CPU raster (GPU 3.0 ms "
            "against CPU 1.5 ms at "
            "1024, 2.0 times slower)");
  EXPECT_EQ(s.choice().probeLine(),
            "Probed 2026-12-14: The GPU raster did not match the CPU raster. GPU 3.0 ms against "
            "CPU 1.5 ms at 1024, "
            "2.0 times slower. Refused: max 255 of 255.");

  // Replaces the earlier refusal, so the warning below speaks of a shader that did not compile and
  // no longer of a mismatch.
  s.recordVerdict(verdict(false, false, false, std::nullopt, std::nullopt));
  // Forcing on beats a refusing verdict, but the choice then carries a warning with the probe's
  // finding.
  s.setSetting(Level2GpuSetting::forcedOn);
  EXPECT_EQ(s.tier(), Level2Tier::gpuShader);
  EXPECT_EQ(s.choice().reason(), "GPU shader, tier 1, forced on in settings");
  EXPECT_EQ(s.choice().warning(),
            "Forced on over a probe that refused it. The shader did not compile. If the radar "
            "looks wrong, this is "
            "the first thing to switch back.");

  // Switching off is the user's own choice, so the refusing verdict brings no warning here.
  s.setSetting(Level2GpuSetting::forcedOff);
  EXPECT_EQ(s.tier(), Level2Tier::cpu);
  EXPECT_EQ(s.choice().reason(),
            "CPU rasterise, tier 3, switched off in settings rather than measured");
  EXPECT_FALSE(s.choice().warning());
  EXPECT_EQ(verdict(true, true, true, 1, 2).toString(),
            "Level2GpuVerdict(usable, compiled, matched the CPU raster, and won on time)");
  EXPECT_EQ(verdict(false, true, true, 1, 2).toString(),
            "Level2GpuVerdict(refused, the shader compiled and matched, but did not win on time)");
}

TEST(Level2Tier, RenderFailuresFallBackUntilTheSettingChanges) {
  Level2TierSession s(true);
  int notified = 0;
  s.addListener(&s, [&] { ++notified; });
  // The session is on the CPU, so there is nothing to fall back from: no fallback is recorded and
  // no listener runs.
  s.noteRenderFailure("boom");  // already on the CPU
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(s.fallback());

  s.setSetting(Level2GpuSetting::forcedOn);
  // Reset after the setting change, so that the count below covers the render failure alone.
  notified = 0;
  s.noteRenderFailure("boom");
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(s.tier(), Level2Tier::cpu);
  EXPECT_EQ(s.choice().reason(),
            "CPU rasterise, tier 3. Dropped from the GPU shader to CPU rasterise: the render "
            "threw: boom.");
  EXPECT_EQ(
      s.fallback()->toString(),
      "Level2Fallback(Dropped from the GPU shader to CPU rasterise: the render threw: boom.)");
  s.recordVerdict(verdict(true, true, true, 1, 2));  // a verdict keeps the fallback
  EXPECT_TRUE(s.fallback());
  // Setting the value already in force is not a change, so the fallback stays.
  s.setSetting(Level2GpuSetting::forcedOn);
  EXPECT_TRUE(s.fallback());
  // A real change clears the fallback. The automatic setting then goes by the passing verdict
  // recorded above, which puts the session back on the GPU.
  s.setSetting(Level2GpuSetting::automatic);
  EXPECT_FALSE(s.fallback());
  EXPECT_EQ(s.tier(), Level2Tier::gpuShader);
  // After dispose() the listener is silent, though the setting can still be assigned.
  s.dispose();
  notified = 0;
  s.setSetting(Level2GpuSetting::forcedOff);
  EXPECT_EQ(notified, 0);
}

TEST(Level2Tier, NamesLabelsAndCapitals) {
  EXPECT_EQ(level2GpuSettingByName("forcedOn"), Level2GpuSetting::forcedOn);
  // Names must match in case as well. Anything unknown, the empty string included, falls back to
  // automatic.
  EXPECT_EQ(level2GpuSettingByName("ForcedOn"), Level2GpuSetting::automatic);
  EXPECT_EQ(level2GpuSettingByName(""), Level2GpuSetting::automatic);
  EXPECT_EQ(level2GpuSettingByName("anything"), Level2GpuSetting::automatic);
  EXPECT_EQ(toString(Level2GpuSetting::forcedOff), "Level2GpuSetting.forcedOff");
  EXPECT_EQ(label(Level2GpuSetting::forcedOn), "Always");
  EXPECT_EQ(description(Level2GpuSetting::forcedOff),
            "Rasterise on the CPU, which is slower and always works");
  EXPECT_EQ(toString(Level2Tier::gpuShaderLegacy), "Level2Tier.gpuShaderLegacy");
  EXPECT_EQ(label(Level2Tier::gpuShaderLegacy), "Legacy GPU shader");
  EXPECT_EQ(toString(Level2TierBlock::probeRefused), "Level2TierBlock.probeRefused");
  EXPECT_EQ(Level2TierChoice::_capital("the shader did not compile"), "The shader did not compile");
  EXPECT_EQ(Level2TierChoice::_capital(""), "");
}

TEST(Level2Tier, VerdictFromAProbeResult) {
  GpuProbeResult r;
  r.outcome = GpuProbeOutcome::passed;
  r.comparison = GpuProbeComparison{1048576, 10, 0, 3};
  r.gpuMicros = 2100;
  r.cpuMicros = 35200;
  r.detail = "fine";
  const Level2GpuVerdict v = verdictFrom(r);
  EXPECT_TRUE(v.usable && v.compiled && v.matched);
  EXPECT_EQ(v.gpuTime, microseconds(2100));
  EXPECT_EQ(v.detail, "fine");
  // Matched but slower than the CPU: not used, and the verdict says why.
  r.gpuMicros = 39400;
  // The outcome is still passed, so the times alone turn usable off: 39400 against 21100
  // microseconds makes the GPU about 1.9 times slower.
  r.cpuMicros = 21100;
  const Level2GpuVerdict slower = verdictFrom(r);
  EXPECT_TRUE(slower.compiled && slower.matched);
  EXPECT_FALSE(slower.usable);
  EXPECT_EQ(slower.phrase(), "the shader compiled and matched, but did not win on time");
  // A shader that fails to compile leaves no comparison and no GPU time. The conversion must cope
  // with both being absent and leave the verdict's GPU time unset.
  r.outcome = GpuProbeOutcome::compileFailed;
  r.comparison.reset();
  r.gpuMicros.reset();
  const Level2GpuVerdict failed = verdictFrom(r);
  EXPECT_FALSE(failed.usable || failed.compiled || failed.matched);
  EXPECT_FALSE(failed.gpuTime);
}

}  // namespace
