/*
 * Runs push registration passes one at a time and lets overlapping callers wait for the same loop.
 * The first sync starts the loop; later ones only set a flag that makes it go round again, and
 * they are all woken when it ends.
 */
#include "data/push.h"

#include <QLoggingCategory>
#include <QPointer>
#include <exception>

#include "core/log.h"
#include "core/spawn.h"
#include "data/api.h"

namespace {
class DesktopPushPlatform final : public OvPushPlatform {
 public:
  QCoro::Task<void> registrationPass() override { co_return; }
  QCoro::Task<bool> beacon() override { co_return false; }
};
}  // namespace

std::unique_ptr<OvPushPlatform> ovDesktopPushPlatform() {
  return std::make_unique<DesktopPushPlatform>();
}

// Shared by the loop and its waiters, so the end can still be signalled after the OvPush itself is
// gone.
struct OvPush::_Pass {
  OvNotifier done;
  bool finished = false;
};

OvPush::OvPush(std::unique_ptr<OvPushPlatform> platform, QObject* parent)
    : OvNotifier(parent), _platform(std::move(platform)), _api(new OvApi(QString(), {}, this)) {}

OvPush::~OvPush() = default;

QCoro::Task<void> OvPush::sync() {
  std::shared_ptr<_Pass> pass = _running;
  if (pass) {
    _again = true;
  } else {
    // Stored before the loop starts, because a QCoro task runs at once and may finish inside this
    // call; the loop must find its own pass in _running to clear it. The finished check below then
    // avoids waiting for a signal that has already fired.
    pass = std::make_shared<_Pass>();
    _running = pass;
    ovSpawn(this, _loop(pass));
  }
  if (!pass->finished) co_await qCoro(&pass->done, &OvNotifier::changed);
}

QCoro::Task<void> OvPush::_loop(std::shared_ptr<_Pass> pass) {
  QPointer<OvPush> self(this);
  do {
    // Cleared before the pass, so a request made during it survives to the loop test. Three such
    // calls still cause one more pass.
    _again = false;
    try {
      co_await _platform->registrationPass();
    } catch (const std::exception& e) {
      // A failed pass is only logged; the waiters see a normal end.
      ovLogFailure(lcOvCore(), QStringLiteral("Push registration"), QString::fromUtf8(e.what()));
    }
  } while (self && _again);
  // Cleared before the waiters wake, so a sync called by one of them starts a new loop.
  if (self && _running == pass) _running.reset();
  pass->finished = true;
  pass->done.notifyListeners();
}

QCoro::Task<bool> OvPush::beacon() { co_return co_await _platform->beacon(); }
