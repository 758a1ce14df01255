/*
 * Checks the probe that decides whether the GPU may draw sweeps: it renders a synthetic sweep,
 * compares the picture with a CPU reference and stores the verdict under an identity of the
 * system. The tests go from the comparison and the stored form, through the textures and
 * reference, to whole runs. A fake renderer stands in for the GPU there, and in-memory preferences
 * for the saved settings.
 */
#include "data/level2/gpu/gpu_probe.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>

#include "core/prefs.h"
#include "data/level2/sweep_store.h"

namespace {

template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out) {
  *out = co_await std::move(task);
}

template <class T>
T await(QCoro::Task<T> task) {
  // The outer optional says only that the task has finished. When T is itself an optional, as with
  // GpuProbeMemory::load, an empty answer still counts as finished.
  std::optional<T> out;
  auto running = capture(std::move(task), &out);
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 20000));
  return std::move(*out);
}

TEST(GpuProbeCompare, ToleranceEdges) {
  const std::size_t pixels = 1024 * 1024;
  std::vector<std::uint8_t> a(pixels * 4, 100);
  auto b = a;
  // The limit is 0.5% of 1048576 pixels, or 5242.88, so 5242 pixels pass and 5243 do not. A
  // difference of 5 is just over the channel tolerance of 4.
  for (std::size_t p = 0; p < 5242; ++p) b[p * 4 + 1] = 105;
  GpuProbeComparison c = gpuProbeCompare(a, b);
  EXPECT_EQ(c.pixels, 1048576);
  EXPECT_EQ(c.over, 5242);
  EXPECT_EQ(c.maxDiff, 5);
  EXPECT_TRUE(c.agrees());
  // One more pixel, this time below the reference: |95 - 100| = 5 counts just as 105 does.
  b[5242 * 4 + 2] = 95;
  EXPECT_FALSE(gpuProbeCompare(a, b).agrees());
  EXPECT_EQ(gpuProbeCompare(a, b).toString(),
            "max 5 of 255, 5243 of 1048576 pixels over tolerance");

  std::vector<std::uint8_t> four = a;
  // All four channels of one pixel change, yet differing is 1, because pixels are counted and not
  // channels. A difference of exactly 4 is within tolerance.
  for (int k = 0; k < 4; ++k) four[std::size_t(k)] = 104;
  c = gpuProbeCompare(a, four);
  EXPECT_EQ(c.differing, 1);
  EXPECT_EQ(c.over, 0);
  EXPECT_EQ(c.maxDiff, 4);

  // Buffers of unequal size give no pixels and the largest difference, so they cannot agree. Two
  // empty buffers do not agree either: a comparison of nothing proves nothing.
  EXPECT_EQ(gpuProbeCompare(a, {}), (GpuProbeComparison{0, 0, 0, 255}));
  EXPECT_FALSE(gpuProbeCompare({}, {}).agrees());
}

TEST(GpuProbeResult, StoredForm) {
  GpuProbeResult r;
  r.outcome = GpuProbeOutcome::disagreed;
  r.identity = "v1/x";
  r.at = *ovParseIso8601(std::string_view("2026-12-14T17:00:00Z"));
  r.comparison = GpuProbeComparison{4, 2, 1, 9};
  r.gpuMicros = 2100;
  r.cpuMicros = 35250;
  r.detail = "Refused";
  const std::string text = r.toJson().dump();
  // Compared as text, so the order of the keys is pinned along with their values.
  EXPECT_EQ(text.rfind(R"({"outcome":"disagreed","identity":"v1/x","at":"2026-12-14T17:00:00)", 0),
            0u)
      << text;
  EXPECT_NE(
      text.find(
          R"("size":1024,"comparison":{"pixels":4,"differing":2,"over":1,"maxDiff":9},"gpuMicros":2100)"),
      std::string::npos);
  const auto back = GpuProbeResult::fromJson(nlohmann::json::parse(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->comparison, r.comparison);
  EXPECT_EQ(back->at, r.at);
  // 35250 microseconds are exactly 35.25 ms, and the text must say 35.3: the half is rounded up,
  // where rounding to even would print 35.2.
  EXPECT_EQ(r.toString(),
            "GPU render disagrees with the CPU. GPU 2.1 ms, CPU 35.3 ms at 1024 square. max 9 of "
            "255, 1 of 4 pixels "
            "over tolerance. Refused");

  auto parsed = [](const char* json) {
    return GpuProbeResult::fromJson(nlohmann::json::parse(json));
  };
  const auto noSize = parsed(R"({"outcome":"passed","identity":"i","at":"2026-12-14T17:00:00Z"})");
  ASSERT_TRUE(noSize);
  EXPECT_EQ(noSize->size, 1024);
  EXPECT_TRUE(noSize->useGpu());
  // One bad field rejects the whole result: an unknown outcome, an unreadable time, a number held
  // as a string, or a comparison that is not an object.
  EXPECT_FALSE(parsed(R"({"outcome":"won","identity":"i","at":"2026-12-14T17:00:00Z"})"));
  EXPECT_FALSE(parsed(R"({"outcome":"passed","identity":"i","at":"yesterday"})"));
  EXPECT_FALSE(
      parsed(R"({"outcome":"passed","identity":"i","at":"2026-12-14T17:00:00Z","gpuMicros":"5"})"));
  EXPECT_FALSE(parsed(
      R"({"outcome":"passed","identity":"i","at":"2026-12-14T17:00:00Z","comparison":[1]})"));
  EXPECT_FALSE(parsed(R"([1, 2])"));
  // Fractions are cut off, not rounded: 512.9 becomes 512 and 3.7 becomes 3. Counters missing from
  // the comparison read as 0.
  const auto truncatedSize =
      parsed(R"({"outcome":"passed","identity":"i","at":"2026-12-14T17:00:00Z","size":512.9,
      "comparison":{"pixels":3.7}})");
  EXPECT_EQ(truncatedSize->size, 512);
  EXPECT_EQ(truncatedSize->comparison, (GpuProbeComparison{3, 0, 0, 0}));
}

TEST(GpuProbe, MedianDropsTheFirstRun) {
  // Without the leading 900 the sorted rest is 400, 500, 600, 700. Of the two middle values the
  // upper one is returned, not their mean of 550.
  EXPECT_EQ(gpuProbeMedianMicros({900, 400, 500, 600, 700}), 600);
}

TEST(GpuProbe, IdentityNamesTheSystemAndRenderer) {
  const std::string id = gpuProbeIdentity(true);
  EXPECT_EQ(id.rfind("v1/", 0), 0u);
  EXPECT_NE(id.find("/linux/defaultgpu=true"), std::string::npos);
  // The flag has to change the identity, or a verdict reached with one renderer would be reused
  // for the other.
  EXPECT_NE(gpuProbeIdentity(false), id);
}

TEST(GpuProbe, SweepTexturesAndReference) {
  const RadarSweep s = gpuProbeSweep();
  EXPECT_EQ(s.codes[0], 2);                           // bin 0, gate 0
  // Codes are stored bin by bin with 256 gates each, so a gate's index is bin * 256 + gate.
  EXPECT_EQ(s.codes[360 * 256 + 223], 50 + 199 + 2);  // bin 360, gate 223: the ramp's top
  EXPECT_EQ(s.codes[225], 0);
  EXPECT_EQ(s.codes[230], 251);
  const auto data = gpuProbeDataTexture(s);
  EXPECT_EQ(data.size(), 256u * 720 * 4);
  // Each gate takes four bytes, with the code in the first and 255 in the last.
  EXPECT_EQ(data[(360 * 256 + 223) * 4], 251);
  EXPECT_EQ(data[3], 255);
  const auto palette = gpuProbePaletteTexture(s);
  EXPECT_EQ(palette.size(), 1024u);
  // The palette has 256 entries of four bytes, indexed by code: code 76 is (76 - 66) / 2 = 5 dBZ,
  // and + 1 picks its second channel.
  EXPECT_EQ(palette[76 * 4 + 1], 233);  // 5 dBZ
  const auto ref = gpuProbeReferenceRaster(s);
  EXPECT_EQ(ref[0], 0);  // a corner lies outside the disc
  // Straight up from the centre near the rim: bin 0, gate about 220 -> code 198 (66 dBZ).
  const std::size_t at = (std::size_t(20) * 1024 + 512) * 4;
  EXPECT_EQ(ref[at + 3], 255);
}

// A renderer that plays back a fixed behaviour.
struct FakeRenderer : GpuProbeRenderer {
  // When set, load() throws this text, as a shader that fails to compile would.
  std::optional<std::string> compileError;
  // Returned by each render() call. Left empty, it plays a picture that cannot be read back.
  std::vector<std::uint8_t> picture;
  int renders = 0;
  void load(const std::string& source) override {
    EXPECT_NE(source.find("uPalette"), std::string::npos);
    if (compileError) throw std::runtime_error(*compileError);
  }
  void setTextures(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&) override {}
  std::vector<std::uint8_t> render() override {
    ++renders;
    return picture;
  }
};

TEST(GpuProbe, OutcomesOfARun) {
  FakeRenderer broken;
  broken.compileError = "0:3(1): error: syntax error";
  GpuProbeResult r = await(GpuProbe::runWith(&broken, "id"));
  EXPECT_EQ(r.outcome, GpuProbeOutcome::compileFailed);
  EXPECT_EQ(r.detail, "0:3(1): error: syntax error");
  EXPECT_EQ(r.identity, "id");
  EXPECT_EQ(r.size, 1024);

  FakeRenderer empty;
  r = await(GpuProbe::runWith(&empty, "id"));
  EXPECT_EQ(r.outcome, GpuProbeOutcome::renderFailed);
  EXPECT_EQ(r.detail, "Rendered image would not read back");

  FakeRenderer exact;
  // Handing back the CPU reference itself is the one picture sure to match, so the run has to
  // pass.
  exact.picture = gpuProbeReferenceRaster(gpuProbeSweep());
  r = await(GpuProbe::runWith(&exact, "id"));
  EXPECT_EQ(r.outcome, GpuProbeOutcome::passed);
  EXPECT_EQ(exact.renders, 6);
  EXPECT_TRUE(r.gpuMicros && r.cpuMicros);
  EXPECT_EQ(r.comparison->over, 0);

  FakeRenderer blank;
  // An all-zero picture agrees outside the disc but not where the reference has alpha 255, hence
  // the largest difference of 255.
  blank.picture.assign(1024 * 1024 * 4, 0);
  r = await(GpuProbe::runWith(&blank, "id"));
  EXPECT_EQ(r.outcome, GpuProbeOutcome::disagreed);
  EXPECT_EQ(r.detail->rfind("Refused: max 255 of 255, ", 0), 0u);
  EXPECT_NE(r.detail->find(
                " of 1048576 pixels over tolerance, tolerance 4 per channel and 0.500% of pixels"),
            std::string::npos);
}

TEST(GpuProbe, EnsureProbesOnlyWhenTheStoredResultIsStale) {
  OvMemoryPrefs prefs;
  int probes = 0;
  // The captures live in the lambda object and not in the coroutine, so probe must be a named
  // variable that outlives each task it starts.
  auto probe = [&]() -> QCoro::Task<GpuProbeResult> {
    ++probes;
    GpuProbeResult r;
    r.outcome = GpuProbeOutcome::passed;
    r.identity = gpuProbeIdentity(true);
    r.at = *ovParseIso8601(std::string_view("2026-12-14T17:00:00Z"));
    co_return r;
  };
  GpuProbeResult stale;
  stale.outcome = GpuProbeOutcome::disagreed;
  // Saved under the other renderer's identity, so the stored verdict does not apply and the probe
  // has to run.
  stale.identity = gpuProbeIdentity(false);
  QCoro::Task<void> saving =
      GpuProbeMemory::save(stale, &prefs);  // writes before it first suspends
  ASSERT_TRUE(prefs.contains(kGpuProbeKey));
  GpuProbeResult r = await(GpuProbe::ensureWith(probe, gpuProbeIdentity(true), &prefs));
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(r.outcome, GpuProbeOutcome::passed);
  r = await(GpuProbe::ensureWith(probe, gpuProbeIdentity(true), &prefs));
  EXPECT_EQ(probes, 1);  // stored and current: nothing rendered
  EXPECT_EQ(r.outcome, GpuProbeOutcome::passed);
  // An unterminated string is not valid JSON. It reads as no stored result, which is why the next
  // call probes again and the count reaches 2.
  prefs.setRaw(kGpuProbeKey, "\"not json");
  EXPECT_FALSE(await(GpuProbeMemory::load(&prefs)));
  prefs.setFailWrites(true);
  r = await(
      GpuProbe::ensureWith(probe, gpuProbeIdentity(true), &prefs));  // a refused write is ignored
  EXPECT_EQ(probes, 2);
}

}  // namespace
