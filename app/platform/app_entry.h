#pragma once
// The one function the host calls in the app library, after the window exists and
// the plugins are registered. It returns at once; the app runs on the host's loop.

class OvPluginRegistry;

#define OV_APP_ENTRY_SYMBOL "ovAppMain"
using OvAppEntry = int (*)(int argc, const char* const* argv, OvPluginRegistry* registry);
