#pragma once
// The Firebase core plugin on a desktop without the Firebase kit: registered so
// the channel exists, it initialises nothing.

#include "platform/firebase_core.h"

class FirebaseCoreStandIn : public OvFirebaseCore {
 public:
  OvPluginStatus initializeCore() override { return OvPluginStatus::success(); }
};
