/*
 * Checks whether the GPU draws a radar sweep as the CPU does, and remembers the verdict. ensure()
 * returns the stored result while its identity matches the running build; otherwise it runs the
 * probe and saves the outcome. The probe draws a synthetic sweep through the shader, compares the
 * picture with gpuProbeReferenceRaster pixel by pixel, and times both paths. A renderer has to be
 * called in the order load, setTextures, render. The sweep's layout, the reference raster and the
 * shader uniforms share fixed sizes that must change together.
 */
#include "data/level2/gpu/gpu_probe.h"

#include <QFile>
#include <QLibraryInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "core/clock.h"
#include "core/json_parse.h"
#include "core/number_text.h"
#include "core/prefs.h"
#include "data/level2/gpu/tier_session.h"
#include "data/level2/palette.h"
#include "data/level2/sweep_store.h"

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

// Thrown for a comparison field of the wrong type; GpuProbeResult::fromJson catches it and
// discards the whole record.
class GpuProbeFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int truncated(const json& v) { return int(std::trunc(v.get<double>())); }

std::string oneDecimalMillis(long long micros) {
  return ovFixed(double(micros) / 1000, 1).toStdString();
}

}  // namespace

std::string toString(GpuProbeOutcome o) { return "GpuProbeOutcome." + std::string(name(o)); }

// ---- records

std::string GpuProbeComparison::toString() const {
  return "max " + std::to_string(maxDiff) + " of 255, " + std::to_string(over) + " of " +
         std::to_string(pixels) + " pixels over tolerance";
}

ordered_json GpuProbeComparison::toJson() const {
  return ordered_json{
      {"pixels", pixels}, {"differing", differing}, {"over", over}, {"maxDiff", maxDiff}};
}

GpuProbeComparison GpuProbeComparison::fromJson(const json& v) {
  GpuProbeComparison c;
  auto field = [&v](const char* key) {
    const auto it = v.find(key);
    // A missing count reads as 0, while one that is present but not a number throws.
    if (it == v.end()) return 0;
    if (!it->is_number()) throw GpuProbeFormatError(std::string(key) + " is not a number");
    return truncated(*it);
  };
  c.pixels = field("pixels");
  c.differing = field("differing");
  c.over = field("over");
  c.maxDiff = field("maxDiff");
  return c;
}

bool GpuProbeResult::isCurrent() const { return identity == gpuProbeIdentity(); }

std::string GpuProbeResult::toString() const {
  std::vector<std::string> parts{label(outcome).toStdString()};
  // Timings are printed only as a pair, since one without the other gives nothing to compare.
  if (gpuMicros && cpuMicros)
    parts.push_back("GPU " + oneDecimalMillis(*gpuMicros) + " ms, CPU " +
                    oneDecimalMillis(*cpuMicros) + " ms at " + std::to_string(size) + " square");
  if (comparison) parts.push_back(comparison->toString());
  if (detail) parts.push_back(*detail);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ". " : "") + parts[i];
  return out;
}

ordered_json GpuProbeResult::toJson() const {
  ordered_json j;
  j["outcome"] = std::string(name(outcome));
  j["identity"] = identity;
  j["at"] = ovIso8601Utc(at).toStdString();
  j["size"] = size;
  // Optional values are left out when unset rather than written as null, because fromJson rejects
  // a null in these places.
  if (comparison) j["comparison"] = comparison->toJson();
  if (gpuMicros) j["gpuMicros"] = *gpuMicros;
  if (cpuMicros) j["cpuMicros"] = *cpuMicros;
  if (detail) j["detail"] = *detail;
  return j;
}

// The outcome, identity and time are required. The other keys may be absent, but one of the wrong
// type voids the whole record, so the caller sees either a usable result or none.
std::optional<GpuProbeResult> GpuProbeResult::fromJson(const json& v) {
  try {
    if (!v.is_object()) return std::nullopt;
    const auto text = [&v](const char* key) -> std::optional<std::string> {
      const auto it = v.find(key);
      if (it == v.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    const auto outcomeText = text("outcome"), identity = text("identity"), atText = text("at");
    if (!outcomeText || !identity || !atText) return std::nullopt;
    const auto outcome = byName<GpuProbeOutcome>(*outcomeText);
    const auto at = ovParseIso8601(*atText);
    if (!outcome || !at) return std::nullopt;
    GpuProbeResult r;
    r.outcome = *outcome;
    r.identity = *identity;
    r.at = *at;
    if (const auto it = v.find("size"); it != v.end()) {
      if (!it->is_number()) return std::nullopt;
      r.size = truncated(*it);
    }
    if (const auto it = v.find("comparison"); it != v.end()) {
      if (!it->is_object()) return std::nullopt;
      r.comparison = GpuProbeComparison::fromJson(*it);
    }
    // Pairs each key with the address of its field in `r`, so both timings go through the same
    // checks.
    for (auto [key, slot] :
         {std::pair{"gpuMicros", &r.gpuMicros}, std::pair{"cpuMicros", &r.cpuMicros}}) {
      const auto it = v.find(key);
      if (it == v.end()) continue;
      if (!it->is_number()) return std::nullopt;
      *slot = (long long)std::trunc(it->get<double>());
    }
    if (const auto it = v.find("detail"); it != v.end()) {
      if (!it->is_string()) return std::nullopt;
      r.detail = it->get<std::string>();
    }
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- memory

namespace GpuProbeMemory {

QCoro::Task<std::optional<GpuProbeResult>> load(OvPrefs* prefs) {
  OvPrefs& store = prefs ? *prefs : OvPrefs::instance();
  const std::optional<QString> text = store.getString(kGpuProbeKey);
  if (!text) co_return std::nullopt;
  const json value = ovParseJsonOrDiscarded(text->toUtf8());
  // Unreadable text counts as no stored result, which makes ensureWith probe again and overwrite
  // it.
  if (value.is_discarded()) co_return std::nullopt;
  co_return GpuProbeResult::fromJson(value);
}

QCoro::Task<void> save(const GpuProbeResult& result, OvPrefs* prefs) {
  OvPrefs& store = prefs ? *prefs : OvPrefs::instance();
  store.setString(kGpuProbeKey, QString::fromStdString(result.toJson().dump()));
  co_return;
}

}  // namespace GpuProbeMemory

// ---- identity, comparison, the probe picture

std::string gpuProbeIdentity(bool defaultGpu) {
  // Both the Qt version compiled against and the one loaded at run time go into the string, with
  // the Qt build text, the compiler version and the GPU setting. A change in any of them makes a
  // stored result stale.
  const QString framework = QLibraryInfo::build();
  return "v1/" + std::string(QT_VERSION_STR) + "/" + std::string(qVersion()) + "/" +
         framework.toStdString() + "/gcc " + std::string(__VERSION__) +
         "/linux/defaultgpu=" + (defaultGpu ? "true" : "false");
}

std::string gpuProbeIdentity() { return gpuProbeIdentity(level2DefaultGpuInForce()); }

GpuProbeComparison gpuProbeCompare(const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b) {
  GpuProbeComparison c;
  // Pictures of different size, or empty ones, have no pixels to compare; they report the largest
  // possible difference with a pixel count of 0.
  if (a.size() != b.size() || a.empty()) {
    c.maxDiff = 255;
    return c;
  }
  // A pixel's difference is that of its worst channel. For (10, 20, 30, 255) against (10, 26, 30,
  // 255) `d` is 6, which counts as both differing and over; a `d` of 4 counts only as differing.
  for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
    int d = 0;
    for (int k = 0; k < 4; ++k)
      d = std::max(d, std::abs(int(a[i + std::size_t(k)]) - int(b[i + std::size_t(k)])));
    if (d > 0) ++c.differing;
    if (d > 4) ++c.over;
    c.maxDiff = std::max(c.maxDiff, d);
  }
  c.pixels = int(a.size() / 4);
  return c;
}

RadarSweep gpuProbeSweep() {
  RadarSweep s("PROBE", "REF", 1, 256, 2125, 250, 8, 2, 66);
  s.elevation = 0;
  for (int i = 0; i < kSweepBins; ++i)
    for (int j = 0; j < 256; ++j) {
      int code;
      // Codes climb with the gate and rise and fall around the circle, so they join up where the
      // bins wrap. Bin 0, gate 0 gives 2; bin 180, gate 112 gives 25 + 100 + 2 = 127; bin 360,
      // gate 223 gives 50 + 199 + 2 = 251, the largest, which still fits a byte. The division is
      // integer division.
      if (j < 224)
        code = (std::min(i, 720 - i) * 50) / 360 + (j * 200) / 224 + 2;
      else if (j < 228)
        code = 0;
      else
        code = 251;
      s.codes[std::size_t(i) * 256 + std::size_t(j)] = std::uint8_t(code);
    }
  return s;
}

// One row per bin and one texel per gate, with the code in red and alpha opaque. The source row
// length is `sweep.gates`, so the sweep needs at least 256 gates or a row would read into the
// next.
std::vector<std::uint8_t> gpuProbeDataTexture(const RadarSweep& sweep) {
  std::vector<std::uint8_t> out(std::size_t(256) * kSweepBins * 4, 0);
  for (int i = 0; i < kSweepBins; ++i)
    for (int j = 0; j < 256; ++j) {
      std::uint8_t* p = &out[(std::size_t(i) * 256 + std::size_t(j)) * 4];
      p[0] = sweep.codes[std::size_t(i) * std::size_t(sweep.gates) + std::size_t(j)];
      p[3] = 255;
    }
  return out;
}

std::vector<std::uint8_t> gpuProbePaletteTexture(const RadarSweep& sweep) {
  const auto table = MomentPalette::forMoment("REF")->lookup(8, sweep.offset, sweep.scale);
  std::vector<std::uint8_t> out(256 * 4);
  // Unpacks each colour from its lowest byte up, so that byte becomes red in the RGBA upload:
  // 0xFF3366CC gives CC, 66, 33, FF.
  for (std::size_t i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) out[i * 4 + std::size_t(k)] = std::uint8_t(table[i] >> (8 * k));
  return out;
}

// Works out on the CPU the picture the shader is expected to draw. Rows run from the top down, the
// order render() also returns.
std::vector<std::uint8_t> gpuProbeReferenceRaster(const RadarSweep& sweep) {
  const int n = kGpuProbeSize;
  const std::vector<std::uint8_t> palette = gpuProbePaletteTexture(sweep);
  std::vector<std::uint8_t> out(std::size_t(n) * n * 4, 0);
  for (int i = 0; i < n; ++i) {
    // Takes the pixel's centre and maps it to -1..1. The literal 512 is half the picture's side,
    // so it fits only a kGpuProbeSize of 1024.
    const double y = (i + 0.5 - 512) / 512;
    for (int j = 0; j < n; ++j) {
      const double x = (j + 0.5 - 512) / 512;
      const double r = std::sqrt(x * x + y * y);
      // Pixels outside the circle stay transparent black, the same value render() clears to.
      if (r > 1) continue;
      // `y` grows downward, so the angle is 0 at the top and increases clockwise. A point due
      // right gives 0.25 and bin 180; one due left gives -0.25, which the floor below wraps to
      // 0.75 and bin 540.
      const double t = std::atan2(x, -y) / 6.28318530718;
      const double f = t - std::floor(t);
      // Rounds to the nearest gate: r = 0.5 gives 112. At r = 1 it reaches gate 224, the first of
      // the zero codes, so the gates past it are not read here.
      const int gate = std::clamp(int(std::floor(r * 224 + 0.5)), 0, 255);
      // Rounding near a full turn can reach 720: f = 0.9995 gives floor(720.14). It is held at bin
      // 719, not wrapped to 0.
      const int bin = std::clamp(int(std::floor(f * 720 + 0.5)), 0, 719);
      const int code = sweep.codes[std::size_t(bin) * std::size_t(sweep.gates) + std::size_t(gate)];
      std::copy_n(&palette[std::size_t(code) * 4], 4,
                  &out[(std::size_t(i) * n + std::size_t(j)) * 4]);
    }
  }
  return out;
}

// Drops the first run as warm-up when there are others, then takes the upper middle one. Runs of
// 900, 210, 190, 250 and 200 leave 190, 200, 210, 250 and yield 210.
long long gpuProbeMedianMicros(std::vector<long long> runs) {
  if (runs.empty()) return 0;
  if (runs.size() > 1) runs.erase(runs.begin());
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// ---- OpenGL

namespace {

const char* kVertexSource = R"(#version 120
attribute vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

// Draws the probe picture off screen in a context of its own. Failures are thrown as
// std::runtime_error, except a GL error while drawing or reading back, which yields an empty
// picture.
class OpenGlProbeRenderer final : public GpuProbeRenderer {
 public:
  ~OpenGlProbeRenderer() override {
    // GL objects can be deleted only while their context is current. If load() never created one,
    // there is nothing to release.
    if (!_context.isValid() || !_context.makeCurrent(&_surface)) return;
    _fbo.reset();
    if (_textures[0]) _context.functions()->glDeleteTextures(2, _textures);
    _context.doneCurrent();
  }

  void load(const std::string& fragmentSource) override {
    _fragment = QString::fromStdString(fragmentSource);
    if (!_context.create()) throw std::runtime_error("no OpenGL context");
    // The surface takes its format from the created context, as the two must be compatible for
    // makeCurrent to work.
    _surface.setFormat(_context.format());
    _surface.create();
    if (!_surface.isValid() || !_context.makeCurrent(&_surface))
      throw std::runtime_error("the OpenGL context cannot be made current");
    arm();  // compiles once so a broken program fails here
  }

  void setTextures(const std::vector<std::uint8_t>& data,
                   const std::vector<std::uint8_t>& palette) override {
    current();
    QOpenGLFunctions* gl = _context.functions();
    // Call this once per renderer: new names overwrite the ones held in `_textures`.
    gl->glGenTextures(2, _textures);
    upload(_textures[0], 256, kSweepBins, data);
    upload(_textures[1], 256, 1, palette);
    if (gl->glGetError() != GL_NO_ERROR) throw std::runtime_error("textures would not upload");
  }

  std::vector<std::uint8_t> render() override {
    current();
    QOpenGLFunctions* gl = _context.functions();
    if (!_fbo) _fbo = std::make_unique<QOpenGLFramebufferObject>(kGpuProbeSize, kGpuProbeSize);
    if (!_fbo->isValid() || !_fbo->bind())
      throw std::runtime_error("no framebuffer to render into");
    // The program is built anew on each call, so the GPU times measured in runWith cover compiling
    // and linking as well as drawing and reading back.
    std::unique_ptr<QOpenGLShaderProgram> program = arm();
    program->bind();
    const float n = float(kGpuProbeSize);
    program->setUniformValue("uWidth", n);
    program->setUniformValue("uHeight", n);
    program->setUniformValue("uGates", 256.0f);
    program->setUniformValue("uBins", float(kSweepBins));
    // The same 224 scales the radius in gpuProbeReferenceRaster; the two must stay equal or the
    // rings shift.
    program->setUniformValue("uRim", 224.0f);
    // Samplers take texture unit numbers, not texture names, and these match the units bound
    // below. They must be set as integers, and the sizes above as floats, for GL to accept them.
    program->setUniformValue("uData", 0);
    program->setUniformValue("uPalette", 1);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, _textures[0]);
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, _textures[1]);
    gl->glViewport(0, 0, kGpuProbeSize, kGpuProbeSize);
    // With blending on, palette entries that are not opaque would be mixed with the background and
    // differ from the reference bytes.
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const int position = program->attributeLocation("position");
    program->enableAttributeArray(position);
    program->setAttributeArray(position, GL_FLOAT, quad, 2);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableAttributeArray(position);
    std::vector<std::uint8_t> rows(std::size_t(kGpuProbeSize) * kGpuProbeSize * 4);
    // Reading into client memory waits for the drawing to finish, so a timer around render()
    // includes the GPU's work.
    gl->glReadPixels(0, 0, kGpuProbeSize, kGpuProbeSize, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const bool failed = gl->glGetError() != GL_NO_ERROR;
    program->release();
    _fbo->release();
    if (failed) return {};
    // OpenGL reads from the bottom row up.
    std::vector<std::uint8_t> out(rows.size());
    const std::size_t stride = std::size_t(kGpuProbeSize) * 4;
    for (int i = 0; i < kGpuProbeSize; ++i)
      std::copy_n(&rows[std::size_t(kGpuProbeSize - 1 - i) * stride], stride,
                  &out[std::size_t(i) * stride]);
    return out;
  }

 private:
  void current() {
    if (!_context.makeCurrent(&_surface)) throw std::runtime_error("the OpenGL context was lost");
  }

  // Throws the compile or link log. From load() that ends as compileFailed in runWith, from
  // render() as renderFailed.
  std::unique_ptr<QOpenGLShaderProgram> arm() {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexSource) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, _fragment) || !program->link())
      throw std::runtime_error(program->log().trimmed().toStdString());
    return program;
  }

  void upload(GLuint texture, int width, int height, const std::vector<std::uint8_t>& rgba) {
    QOpenGLFunctions* gl = _context.functions();
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
    // Texels hold codes, so they must not be blended: halfway between 10 and 200 lies 105, an
    // unrelated colour. The default minifying filter also expects mipmaps, which are not supplied
    // here.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  QOffscreenSurface _surface;
  QOpenGLContext _context;
  QString _fragment;
  // Zero until setTextures() runs; the destructor tests the first to see whether there is anything
  // to delete.
  GLuint _textures[2] = {0, 0};
  std::unique_ptr<QOpenGLFramebufferObject> _fbo;
};

long long microsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

namespace GpuProbe {

// Reports failures of the shader, drawing or comparison through the outcome rather than by
// throwing. A null renderer means a private OpenGL one that lives until the probe ends.
QCoro::Task<GpuProbeResult> runWith(GpuProbeRenderer* renderer, std::string identity) {
  GpuProbeResult result;
  result.identity = std::move(identity);
  result.at = OvClock::system().now();
  result.size = kGpuProbeSize;
  std::unique_ptr<GpuProbeRenderer> own;
  if (!renderer) {
    own = std::make_unique<OpenGlProbeRenderer>();
    renderer = own.get();
  }
  try {
    QFile file(kGpuProbeShader);
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error("the shader asset would not open");
    renderer->load(file.readAll().toStdString());
  } catch (const std::exception& e) {
    result.outcome = GpuProbeOutcome::compileFailed;
    result.detail = e.what();
    co_return result;
  }
  // A separate try block, so that errors after the shader has loaded are reported as renderFailed
  // rather than compileFailed.
  try {
    const RadarSweep sweep = gpuProbeSweep();
    renderer->setTextures(gpuProbeDataTexture(sweep), gpuProbePaletteTexture(sweep));
    const std::vector<std::uint8_t> picture = renderer->render();
    if (picture.empty()) {
      result.outcome = GpuProbeOutcome::renderFailed;
      result.detail = "Rendered image would not read back";
      co_return result;
    }
    const GpuProbeComparison comparison = gpuProbeCompare(picture, gpuProbeReferenceRaster(sweep));
    std::vector<long long> gpuRuns, cpuRuns;
    // Of the five times, the median drops the first and yields the third smallest of the other
    // four. These pictures are only timed; the verdict rests on the one drawn before.
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto image = renderer->render();
      gpuRuns.push_back(microsSince(start));
    }
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto image = gpuProbeReferenceRaster(sweep);
      cpuRuns.push_back(microsSince(start));
    }
    // Filled in only after both timing loops, so an exception during them leaves a renderFailed
    // result without comparison or times.
    result.comparison = comparison;
    result.gpuMicros = gpuProbeMedianMicros(gpuRuns);
    result.cpuMicros = gpuProbeMedianMicros(cpuRuns);
    if (comparison.agrees()) {
      result.outcome = GpuProbeOutcome::passed;
    } else {
      result.outcome = GpuProbeOutcome::disagreed;
      // The tolerances are spelled out as plain text, so a change to the limit in gpuProbeCompare
      // has to be repeated here.
      result.detail =
          "Refused: " + comparison.toString() + ", tolerance 4 per channel and 0.500% of pixels";
    }
  } catch (const std::exception& e) {
    result.outcome = GpuProbeOutcome::renderFailed;
    result.detail = e.what();
  }
  co_return result;
}

QCoro::Task<GpuProbeResult> run() { co_return co_await runWith(nullptr, gpuProbeIdentity()); }

// A stored result is reused whatever its outcome, so a failed probe is not repeated until the
// identity changes. `identity` judges only the stored result; the fresh one is saved with the
// identity the probe gave it, and if the two differ the next call probes again.
QCoro::Task<GpuProbeResult> ensureWith(std::function<QCoro::Task<GpuProbeResult>()> probe,
                                       std::string identity, OvPrefs* prefs) {
  const std::optional<GpuProbeResult> stored = co_await GpuProbeMemory::load(prefs);
  if (stored && stored->identity == identity) co_return *stored;
  QCoro::Task<GpuProbeResult> probing = probe();
  const GpuProbeResult fresh = co_await std::move(probing);
  co_await GpuProbeMemory::save(fresh, prefs);
  co_return fresh;
}

QCoro::Task<GpuProbeResult> ensure() {
  co_return co_await ensureWith(run, gpuProbeIdentity(), nullptr);
}

}  // namespace GpuProbe
