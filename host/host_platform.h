#pragma once
// The operating-system steps the host takes around the engine. Windows has real
// ones (console, COM, theme registry); elsewhere most are no-ops.

class HostPlatform {
 public:
  static void attachConsole();
  static bool prefersDarkTheme();
};
