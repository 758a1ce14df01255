#pragma once
// The one request a feed has in flight: a new load cancels the old one, and an answer is
// applied only while its token is still the current, live one.

#include <optional>

#include "core/cancel_token.h"

class OvFeedRequest {
 public:
  // Cancels the request in flight and starts tracking a new one.
  OvCancelToken renew() {
    cancel();
    _token = OvCancelToken();
    return *_token;
  }
  // Cancels and forgets the request in flight.
  void cancel() {
    if (_token) _token->cancel();
    _token.reset();
  }
  bool isCurrent(const OvCancelToken& token) const {
    return _token && *_token == token && !token.isCancelled();
  }
  bool inFlight() const { return _token.has_value(); }

 private:
  std::optional<OvCancelToken> _token;
};
