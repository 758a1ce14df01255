// The app library's exported entry point.
#include "platform/app_entry.h"
#include "platform/plugin_registry.h"
#include "platform/window_manager.h"

extern "C" __attribute__((visibility("default"))) int ovAppMain(int argc, const char* const* argv,
                                                               OvPluginRegistry* registry) {
  (void)argc;
  (void)argv;
  if (!registry) return 1;
  auto* wm = registry->get<OvWindowManager>();
  if (!wm) return 1;
  wm->show();
  return 0;
}
