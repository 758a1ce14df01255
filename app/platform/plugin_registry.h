#pragma once
// The platform plugins the host registers, by channel name, in registration order.
// Plain virtual interfaces: the app library and the host share no RTTI (the app
// hides its symbols), so lookups go by channel name and a static cast, never
// dynamic_cast, and nothing thrown crosses the boundary: calls report through
// OvPluginStatus or callbacks.

#include <QString>
#include <string>
#include <utility>
#include <vector>

class OvPlatformPlugin {
 public:
  virtual ~OvPlatformPlugin() = default;
  virtual std::string channel() const = 0;
};

// The outcome of one plugin call.
struct OvPluginStatus {
  enum class Code { ok, notImplemented, failed };
  Code code = Code::ok;
  QString message;

  static OvPluginStatus success() { return {}; }
  static OvPluginStatus missing(QString what) { return {Code::notImplemented, std::move(what)}; }
  static OvPluginStatus failure(QString why) { return {Code::failed, std::move(why)}; }
  bool ok() const { return code == Code::ok; }
  bool notImplemented() const { return code == Code::notImplemented; }
};

class OvPluginRegistry {
 public:
  void registerPlugin(OvPlatformPlugin* plugin) {
    if (plugin) _plugins.push_back(plugin);
  }

  OvPlatformPlugin* find(const std::string& channel) const {
    for (auto* p : _plugins)
      if (p->channel() == channel) return p;
    return nullptr;
  }

  // The plugin registered under `channel`, as the interface that channel implies.
  template <class T>
  T* get() const {
    return static_cast<T*>(find(T::kChannel));
  }

  std::vector<std::string> channels() const {
    std::vector<std::string> out;
    for (auto* p : _plugins) out.push_back(p->channel());
    return out;
  }

 private:
  std::vector<OvPlatformPlugin*> _plugins;
};
