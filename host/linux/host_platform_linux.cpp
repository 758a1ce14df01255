#include "../host_platform.h"

void HostPlatform::attachConsole() {}

bool HostPlatform::prefersDarkTheme() { return false; }
