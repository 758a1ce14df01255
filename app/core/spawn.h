#pragma once
// Starts a task without waiting for it: an exception it throws is logged, never fatal.
//
//   ovSpawn(this, refresh());                       // fire and forget
//   ovSpawn(this, fetch(), [this](Answer a) {...}); // callback only while `this` lives
//
// The task keeps running when the context dies (a coroutine cannot be stopped from
// outside); the coroutine itself still checks its own guard after every co_await.
// Spawn member or free coroutines that take their arguments by value, never a capturing
// lambda coroutine: the lambda dies at the first suspension and its captures with it.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

namespace ov_detail {
void logEscapedException(const char* contextName, std::exception_ptr error);

template <typename T, typename F>
QCoro::Task<void> spawnRun(QPointer<QObject> context, const char* contextName, QCoro::Task<T> task,
                           F onDone) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      if (context) onDone();
    } else {
      T value = co_await task;
      if (context) onDone(std::move(value));
    }
  } catch (...) {
    logEscapedException(contextName, std::current_exception());
  }
}
}  // namespace ov_detail

template <typename T, typename F>
void ovSpawn(QObject* context, QCoro::Task<T> task, F onDone) {
  const char* name = context ? context->metaObject()->className() : "task";
  // The wrapper's Task is dropped at once: QCoro then frees the frame when it finishes.
  ov_detail::spawnRun(QPointer<QObject>(context), name, std::move(task), std::move(onDone));
}

template <typename T>
void ovSpawn(QObject* context, QCoro::Task<T> task) {
  if constexpr (std::is_void_v<T>) {
    ovSpawn(context, std::move(task), [] {});
  } else {
    ovSpawn(context, std::move(task), [](T) {});
  }
}
