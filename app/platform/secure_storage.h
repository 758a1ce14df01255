#pragma once
// The secure storage plugin: text values by key in the desktop's keychain.
// Every call answers through its callback on the UI thread.

#include <QString>
#include <functional>
#include <optional>

#include "platform/plugin_registry.h"

class OvSecureStorage : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "secure_storage";
  std::string channel() const override { return kChannel; }

  // The value, none when the key is absent, or the failure.
  using ReadDone = std::function<void(std::optional<QString> value, OvPluginStatus status)>;
  using Done = std::function<void(OvPluginStatus status)>;

  virtual void read(const QString& key, ReadDone done) = 0;
  virtual void write(const QString& key, const QString& value, Done done) = 0;
  virtual void remove(const QString& key, Done done) = 0;
};
