// The GPU probe against a real OpenGL driver (Mesa under a virtual X server).
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>

#include "core/prefs.h"
#include "data/level2/gpu/gpu_probe.h"
#include "data/level2/gpu/tier_session.h"

namespace {

QCoro::Task<void> capture(QCoro::Task<GpuProbeResult> task, std::optional<GpuProbeResult>* out) {
  *out = co_await std::move(task);
}

TEST(GpuProbeGl, ShaderDrawsTheReferencePicture) {
  std::optional<GpuProbeResult> result;
  auto running = capture(GpuProbe::run(), &result);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 120000));
  EXPECT_EQ(result->outcome, GpuProbeOutcome::passed) << result->toString();
  ASSERT_TRUE(result->comparison);
  EXPECT_EQ(result->comparison->pixels, 1048576);
  EXPECT_TRUE(result->comparison->agrees()) << result->comparison->toString();
  EXPECT_TRUE(result->gpuMicros && result->cpuMicros);
  EXPECT_TRUE(result->isCurrent());
  const Level2GpuVerdict v = verdictFrom(*result);
  EXPECT_TRUE(v.compiled && v.matched);
  // Used only where it is not the slower path; Mesa's software driver often is.
  EXPECT_EQ(v.usable, *result->gpuMicros <= *result->cpuMicros);
}

}  // namespace
