#pragma once
// The Firebase core plugin. No push service exists on this desktop, so the host
// registers a stand-in that initialises nothing; the app never calls it.

#include "platform/plugin_registry.h"

class OvFirebaseCore : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "firebase_core";
  std::string channel() const override { return kChannel; }

  virtual OvPluginStatus initializeCore() = 0;
};
