#pragma once
// The platform plugins the host registers, by channel name, in registration order.
// Plain virtual interfaces: the app library and the host share no RTTI, so
// lookups go by channel name and a static cast, never dynamic_cast.

#include <string>
#include <utility>
#include <vector>

class OvPlatformPlugin {
 public:
  virtual ~OvPlatformPlugin() = default;
  virtual std::string channel() const = 0;
};

class OvPluginRegistry {
 public:
  void registerPlugin(OvPlatformPlugin* plugin) { _plugins.push_back(plugin); }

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
