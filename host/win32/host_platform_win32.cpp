// The Windows side of the host's platform steps. Built only on Windows.
#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <QWidget>
#include <cstdio>
#include <iostream>

#include "../command_line.h"
#include "../host_platform.h"

namespace {

// A console for a process started from the desktop under a debugger.
void openDebugConsole() {
  // Fails when the process already has a console, and the streams are then left alone.
  if (!::AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
}

}  // namespace

namespace HostPlatform {

void attachConsole() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) openDebugConsole();
}

// Single-threaded, as OLE services such as the clipboard and drag and drop require of a UI thread.
void enterApartment() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void leaveApartment() { ::CoUninitialize(); }

// Ignores main's argv, which is in the ANSI code page and can lose characters, and splits the wide
// command line instead.
std::vector<std::string> commandLineArguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args) return out;
  // Starts at 1 to skip the program name. The strings are copied out first, because the array and
  // its text are one block released just below.
  for (int i = 1; i < count; ++i)
    out.push_back(utf8FromWide(reinterpret_cast<const char16_t*>(args[i])));
  ::LocalFree(args);
  return out;
}

std::optional<bool> prefersDarkTheme() {
  DWORD value = 1;
  DWORD size = sizeof(value);
  // The type filter makes a value that is not a DWORD fail like a missing one, giving no answer.
  const LSTATUS rc = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  // The setting says whether apps use the light theme, so 0 means dark.
  return value == 0;
}

void applyTitleBarTheme(QWidget* window) {
  if (!window) return;
  const std::optional<bool> dark = prefersDarkTheme();
  if (!dark) return;
  // The attribute is read as a four-byte BOOL, so a C++ bool would have the wrong size.
  const BOOL on = *dark ? TRUE : FALSE;
  constexpr DWORD kUseImmersiveDarkMode = 20;
  ::DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), kUseImmersiveDarkMode, &on,
                          sizeof(on));
}

}  // namespace HostPlatform
