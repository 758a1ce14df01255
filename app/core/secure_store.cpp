/*
 * Answers awaitable reads and writes from one in-memory hash, with no wait inside either.
 */
#include "core/secure_store.h"

#include <utility>

QCoro::Task<std::optional<QString>> OvMemorySecureStore::read(QString key) {
  const auto it = _values.constFind(key);
  // A stored empty text is still returned; only a missing key gives none.
  if (it == _values.constEnd()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<> OvMemorySecureStore::write(QString key, std::optional<QString> value) {
  if (value) {
    _values.insert(key, *value);
  } else {
    // Removing a missing key does nothing.
    _values.remove(key);
  }
  co_return;
}
