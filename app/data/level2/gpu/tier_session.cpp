/*
 * Folds a probe result, the user's setting and a recorded render failure into one drawing tier,
 * and words that decision for display. verdictFrom reduces a GpuProbeResult to a Level2GpuVerdict,
 * which a caller hands to the session with recordVerdict. The session holds the setting, renderer
 * flag, verdict and fallback, and choice() copies them into a Level2TierChoice that works out the
 * tier and its texts from that copy alone. tier(), block() and reason() test the same conditions
 * in the same precedence, so a change to one has to be made in the others.
 */
#include "data/level2/gpu/tier_session.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>

#include "core/number_text.h"
#include "data/level2/gpu/gpu_probe.h"

std::string_view name(Level2Tier t) {
  switch (t) {
    case Level2Tier::gpuShader:
      return "gpuShader";
    case Level2Tier::gpuShaderLegacy:
      return "gpuShaderLegacy";
    case Level2Tier::cpu:
      return "cpu";
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler can warn
  // when a new tier is left out of the switch.
  return "cpu";
}

int tierNumber(Level2Tier t) {
  return t == Level2Tier::gpuShader ? 1 : t == Level2Tier::gpuShaderLegacy ? 2 : 3;
}

std::string_view label(Level2Tier t) {
  switch (t) {
    case Level2Tier::gpuShader:
      return "GPU shader";
    case Level2Tier::gpuShaderLegacy:
      return "Legacy GPU shader";
    case Level2Tier::cpu:
      return "CPU rasterise";
  }
  return "CPU rasterise";
}

std::string toString(Level2Tier t) { return "Level2Tier." + std::string(name(t)); }

std::string_view name(Level2TierBlock b) {
  switch (b) {
    case Level2TierBlock::none:
      return "none";
    case Level2TierBlock::forcedOff:
      return "forcedOff";
    case Level2TierBlock::fellBack:
      return "fellBack";
    case Level2TierBlock::probeRefused:
      return "probeRefused";
    case Level2TierBlock::notProbed:
      return "notProbed";
  }
  return "none";
}

std::string toString(Level2TierBlock b) { return "Level2TierBlock." + std::string(name(b)); }

// ---- verdict

namespace {
std::string fixed(double v, int decimals) { return ovFixed(v, decimals).toStdString(); }
// Converts to double before dividing so the fraction survives: 1500 microseconds gives "1.5 ms".
std::string millis(std::chrono::microseconds t) {
  return fixed(double(t.count()) / 1000, 1) + " ms";
}
}  // namespace

// The tests run from the earliest stage to the last, so the text names the first stage that
// failed. The closing line is therefore left with one meaning: all stages held, but the time was
// lost.
std::string Level2GpuVerdict::phrase() const {
  if (!compiled) return "the shader did not compile";
  if (!matched) return "the GPU raster did not match the CPU raster";
  if (usable) return "compiled, matched the CPU raster, and won on time";
  return "the shader compiled and matched, but did not win on time";
}

// Empty unless both times are known, and callers use that to leave the figures out. With GPU 2000
// and CPU 24000 microseconds the ratio is 12, giving "GPU 2.0 ms against CPU 24.0 ms at 1024, 12
// times faster". With 30000 against 20000 the ratio is below 1 and is inverted to "1.5 times
// slower".
std::string Level2GpuVerdict::numbers() const {
  if (!gpuTime || !cpuTime) return "";
  std::string suffix;
  // A zero time would make the ratio infinite or zero, so the comparison is dropped and the two
  // times stand alone.
  if (gpuTime->count() > 0 && cpuTime->count() > 0) {
    const double ratio = double(cpuTime->count()) / double(gpuTime->count());
    if (ratio >= 1)
      suffix = ", " + fixed(ratio, ratio >= 10 ? 0 : 1) + " times faster";
    else
      suffix = ", " + fixed(1 / ratio, 1) + " times slower";
  }
  return "GPU " + millis(*gpuTime) + " against CPU " + millis(*cpuTime) + " at " +
         std::to_string(size) + suffix;
}

std::string Level2GpuVerdict::toString() const {
  return "Level2GpuVerdict(" + std::string(usable ? "usable" : "refused") + ", " + phrase() + ")";
}

Level2GpuVerdict verdictFrom(const GpuProbeResult& r) {
  Level2GpuVerdict v;
  v.at = r.at;
  // A passed probe is usable on a tie or with a time missing; only a measured GPU time above the
  // CPU time refuses it.
  v.usable = r.useGpu();
  v.compiled = r.outcome != GpuProbeOutcome::compileFailed;
  // Without a comparison this is false. agrees() allows 0.5 % of pixels over tolerance: of 1048576
  // pixels, 5242 still agree and 5243 do not.
  v.matched = r.comparison && r.comparison->agrees();
  if (r.gpuMicros) v.gpuTime = std::chrono::microseconds(*r.gpuMicros);
  if (r.cpuMicros) v.cpuTime = std::chrono::microseconds(*r.cpuMicros);
  v.size = r.size;
  v.detail = r.detail;
  return v;
}

// Adds the closing full stop itself, so a reason should come without one.
std::string Level2Fallback::line() const {
  return "Dropped from the " + std::string(label(from)) + " to " +
         std::string(label(Level2Tier::cpu)) + ": " + reason + ".";
}

std::string Level2Fallback::toString() const { return "Level2Fallback(" + line() + ")"; }

// ---- choice

Level2Tier Level2TierChoice::tier() const {
  const Level2Tier gpu = defaultGpu ? Level2Tier::gpuShader : Level2Tier::gpuShaderLegacy;
  // Forced off and a recorded fallback outrank everything, even a setting of forced on. After
  // them, automatic needs a usable verdict, while forced on takes the GPU tier whatever the probe
  // said.
  if (setting == Level2GpuSetting::forcedOff || fallback) return Level2Tier::cpu;
  if (setting == Level2GpuSetting::automatic)
    return verdict && verdict->usable ? gpu : Level2Tier::cpu;
  return gpu;
}

Level2TierBlock Level2TierChoice::block() const {
  if (setting == Level2GpuSetting::forcedOff) return Level2TierBlock::forcedOff;
  if (fallback) return Level2TierBlock::fellBack;
  // The missing verdict has to be ruled out first, because the next test dereferences it.
  if (setting == Level2GpuSetting::automatic && !verdict) return Level2TierBlock::notProbed;
  if (setting == Level2GpuSetting::automatic && !verdict->usable)
    return Level2TierBlock::probeRefused;
  return Level2TierBlock::none;
}

std::string Level2TierChoice::reason() const {
  const Level2Tier t = tier();
  const std::string base = std::string(label(t)) + ", tier " + std::to_string(tierNumber(t));
  if (setting == Level2GpuSetting::forcedOff)
    return base + ", switched off in settings rather than measured";
  if (fallback) return base + ". " + fallback->line();
  if (setting == Level2GpuSetting::automatic && !verdict)
    return base +
           ", until the capability probe answers. The GPU path is not refused, it is not measured "
           "yet";
  if (setting == Level2GpuSetting::automatic && !verdict->usable) {
    // The phrase says why the probe refused; the figures follow in brackets only when both times
    // were measured.
    const std::string n = verdict->numbers();
    return base + ": " + verdict->phrase() + (n.empty() ? "" : " (" + n + ")");
  }
  if (setting == Level2GpuSetting::automatic) {
    // For a usable verdict the figures replace the phrase, which serves only when a time is
    // missing.
    const std::string n = verdict->numbers();
    return base + ": " + (n.empty() ? verdict->phrase() : n);
  }
  return base + ", forced on in settings";
}

std::string Level2TierChoice::probeLine() const {
  if (!verdict)
    return "Not measured yet. The probe runs once per install and again when the toolkit or driver "
           "version "
           "changes.";
  const std::string iso = ovIso8601Utc(verdict->at).toStdString();
  // Keeps the date, the part before the 'T'. Without a 'T', find gives npos and substr returns the
  // whole text.
  std::string line =
      "Probed " + iso.substr(0, iso.find('T')) + ": " + _capital(verdict->phrase()) + ".";
  const std::string n = verdict->numbers();
  if (!n.empty()) line += " " + n + ".";
  if (verdict->detail) line += " " + _capital(*verdict->detail) + ".";
  return line;
}

// Needs a verdict that refused: forcing the GPU on before any probe has answered gives no warning.
std::optional<std::string> Level2TierChoice::warning() const {
  if (setting != Level2GpuSetting::forcedOn || !verdict || verdict->usable) return std::nullopt;
  return "Forced on over a probe that refused it. " + _capital(verdict->phrase()) + ". " +
         "If the radar looks wrong, this is the first thing to switch back.";
}

std::string Level2TierChoice::_capital(std::string text) {
  if (!text.empty()) {
    // Upper-cases the first character, which may take more than one byte.
    const QString q = QString::fromStdString(text);
    // left(1) is one UTF-16 unit, so a surrogate pair is split here and rejoined unchanged.
    text = (q.left(1).toUpper() + q.mid(1)).toStdString();
  }
  return text;
}

// ---- session

bool level2DefaultGpuInForce() {
  if (QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL)) return false;
  // The platform name is empty until the application object exists, and offscreen and minimal are
  // platforms without a real display; all three count as no default GPU.
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal" || platform.isEmpty()) return false;
  return QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGL;
}

// The renderer check runs once, on the first call, and its answer is kept. That call must come
// after the QGuiApplication is built, or the flag stays false for the whole process.
Level2TierSession& Level2TierSession::instance() {
  static Level2TierSession* session =
      new Level2TierSession(level2DefaultGpuInForce());  // lives as long as the process
  return *session;
}

Level2TierSession::Level2TierSession(bool defaultGpu, QObject* parent)
    : OvNotifier(parent), _defaultGpu(defaultGpu) {}

Level2TierChoice Level2TierSession::choice() const {
  // Aggregate initialisation: the order must match the field order of Level2TierChoice.
  return {_setting, _defaultGpu, _verdict, _fallback};
}

void Level2TierSession::notify() {
  // After dispose() the setters still change the state, but listeners are no longer told.
  if (!_disposed) notifyListeners();
}

void Level2TierSession::setSetting(Level2GpuSetting setting) {
  if (setting == _setting) return;
  _setting = setting;
  // A new setting gives the GPU another chance; nothing else in the session clears a fallback.
  _fallback.reset();
  notify();
}

// Leaves any fallback in place, so a good verdict after a failed render does not lift the tier
// from CPU.
void Level2TierSession::recordVerdict(const Level2GpuVerdict& verdict) {
  _verdict = verdict;
  notify();
}

void Level2TierSession::noteRenderFailure(const std::string& failure) {
  fallBack("the render threw: " + failure);
}

void Level2TierSession::fallBack(const std::string& reason) {
  const Level2Tier current = tier();
  // Once a fallback is recorded the tier is CPU, so later failures stop here and the first reason
  // is kept. A failure reported while the CPU tier is already chosen is not recorded either.
  if (current == Level2Tier::cpu) return;
  _fallback = Level2Fallback{current, Level2Tier::cpu, reason};
  notify();
}

void Level2TierSession::dispose() { _disposed = true; }
