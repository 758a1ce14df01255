/*
 * Posts work to the context's event loop as queued calls; a shared flag folds repeated requests
 * into one call until it runs.
 */
#include "core/after_frame.h"

void ovAfterFrame(QObject* context, std::function<void()> fn) {
  if (!context) return;
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

OvAfterFrameOnce::OvAfterFrameOnce(QObject* context, std::function<void()> fn)
    : _context(context), _fn(std::move(fn)) {}

void OvAfterFrameOnce::request() {
  if (*_pending || !_context) return;
  *_pending = true;
  ovAfterFrame(_context, [weak = std::weak_ptr<bool>(_pending), this] {
    const std::shared_ptr<bool> pending = weak.lock();
    if (!pending) return;  // its owner went first
    *pending = false;
    // The flag is down already, so fn may request another run.
    _fn();
  });
}
