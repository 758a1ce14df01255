#pragma once
// Work deferred to the end of the current event-loop turn (after the frame being built):
// one call, or one merged call however often it is asked within the turn.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

// Runs `fn` once the event being handled now is done (after the frame being built),
// never once `context` is gone.
void ovAfterFrame(QObject* context, std::function<void()> fn);

// Runs `fn` after the current turn however often it is asked within that turn: merges a
// burst of notifications into one refresh.
class OvAfterFrameOnce {
 public:
  OvAfterFrameOnce(QObject* context, std::function<void()> fn);
  void request();
  bool pending() const { return *_pending; }

 private:
  QPointer<QObject> _context;
  std::function<void()> _fn;
  std::shared_ptr<bool> _pending = std::make_shared<bool>(false);
};
