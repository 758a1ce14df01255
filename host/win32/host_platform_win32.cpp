#include "../host_platform.h"

#include <windows.h>

void HostPlatform::attachConsole() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) ::AllocConsole();
}

bool HostPlatform::prefersDarkTheme() {
  DWORD value = 1;
  DWORD size = sizeof(value);
  const LSTATUS rc = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return rc == ERROR_SUCCESS && value == 0;
}
