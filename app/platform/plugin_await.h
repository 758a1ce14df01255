#pragma once
// Awaits a plugin call that answers through a callback:
//
//   std::optional<QString> path = co_await ovPluginCall<std::optional<QString>>(
//       [&](auto done) { selector->openFile(types, dir, label, done); });

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QPromise>
#include <functional>
#include <memory>

template <class T, class Call>
QCoro::Task<T> ovPluginCall(Call call) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> future = promise->future();
  call([promise](T value) {
    promise->addResult(std::move(value));
    promise->finish();
  });
  co_return co_await future;
}

template <class Call>
QCoro::Task<void> ovPluginCallVoid(Call call) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  call([promise] { promise->finish(); });
  co_await future;
}
