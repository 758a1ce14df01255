#include "core/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <thread>

#include "core/log.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, for the handler; -1 while nothing watches.
std::atomic<int> gWriteEnd{-1};
int gReadEnd = -1;
struct sigaction gBefore[std::size(kSignals)];

static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number) {
  // Only what is safe in a handler: one write, errno as it was.
  const int saved = errno;
  const int fd = gWriteEnd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = char(number);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

void setAction(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = handler == onSignal ? SA_RESTART : 0;
  ::sigaction(number, &action, nullptr);
}

// Ends the process as the signal would have without a handler.
[[noreturn]] void endNow(int number) {
  setAction(number, SIG_DFL);
  ::raise(number);
  ::_exit(128 + number);
}

}  // namespace

OvQuitSignals::OvQuitSignals(QObject* parent) : QObject(parent) {
  int ends[2];
  if (gWriteEnd.load() >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    qCWarning(lcOvCore) << "the end signals are not watched";
    return;
  }
  gReadEnd = ends[0];
  gWriteEnd.store(ends[1]);
  _notifier = new QSocketNotifier(gReadEnd, QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, &OvQuitSignals::readPipe);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &gBefore[i]);
    if (gBefore[i].sa_handler == SIG_IGN) continue;
    setAction(kSignals[i], onSignal);
    _watched << kSignals[i];
  }
}

OvQuitSignals::~OvQuitSignals() {
  if (!_notifier) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    if (_watched.contains(kSignals[i])) ::sigaction(kSignals[i], &gBefore[i], nullptr);
  const int writeEnd = gWriteEnd.exchange(-1);
  ::close(writeEnd);
  ::close(gReadEnd);
  gReadEnd = -1;
}

void OvQuitSignals::readPipe() {
  char bytes[16];
  for (;;) {
    const ssize_t n = ::read(gReadEnd, bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const int number = bytes[i];
      if (!_ending)
        begin(number);
      else if (number == SIGINT)
        endNow(SIGINT);
      // A further SIGTERM or SIGHUP waits for the end under way.
    }
  }
}

void OvQuitSignals::begin(int number) {
  _ending = true;
  // From here the kernel decides: a SIGTERM or SIGHUP is ignored and a SIGINT ends the
  // program, even when the main thread is stuck in the end.
  for (const int watched : std::as_const(_watched))
    setAction(watched, watched == SIGINT ? SIG_DFL : SIG_IGN);
  std::thread([number] {
    std::this_thread::sleep_for(kGrace);
    endNow(number);
  }).detach();
  emit endRequested(number);
}
