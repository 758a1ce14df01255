#pragma once
// Stand-in: the connection state of the lightning feed, as the navigation reads it.

#include <QString>
#include <optional>

#include "core/notifier.h"

class LightningFeed : public OvNotifier {
  Q_OBJECT
 public:
  using OvNotifier::OvNotifier;
  bool enabled() const { return _enabled; }
  bool connected() const { return _connected; }
  std::optional<QString> error() const { return _error; }

  // Test and stand-in controls.
  void setState(bool enabled, bool connected, std::optional<QString> error = std::nullopt) {
    _enabled = enabled;
    _connected = connected;
    _error = std::move(error);
    notifyListeners();
  }

 private:
  bool _enabled = false;
  bool _connected = false;
  std::optional<QString> _error;
};
