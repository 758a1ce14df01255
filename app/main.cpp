// The app library's exported entry point: starts the app on the host's event
// loop and returns at once. The app reads no command-line arguments.
#include <QCoreApplication>

#include "app_main.h"
#include "core/spawn.h"
#include "platform/app_entry.h"
#include "platform/plugin_registry.h"
#include "platform/window_manager.h"

extern "C" __attribute__((visibility("default"))) int ovAppMain(int argc, const char* const* argv,
                                                                OvPluginRegistry* registry) {
  (void)argc;
  (void)argv;
  if (!registry || !registry->get<OvWindowManager>()) return 1;
  ovSpawn(QCoreApplication::instance(), ovMain(*registry));
  return 0;
}
