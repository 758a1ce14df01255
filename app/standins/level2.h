#pragma once
// Stand-in: the Level II access-token slot the composition root fills.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>

// Yields the account's access token for Level II downloads; empty until the root sets it.
using Level2TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
inline Level2TokenSource& level2AccessToken() {
  static Level2TokenSource source;
  return source;
}
