#pragma once
// The operating-system steps the host takes around the engine. Windows has real
// ones (console, COM apartment, theme registry value, dark title bar); on Linux
// the console steps are no-ops and the theme comes from the desktop's
// colour-scheme setting.

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace HostPlatform {

// Attaches to the parent's console; under a debugger without one, opens a console.
void attachConsole();
// Enters the UI thread's apartment (COM on Windows).
void enterApartment();
void leaveApartment();
// The arguments after the program name, as UTF-8 (`argc`/`argv` as main got them).
std::vector<std::string> commandLineArguments(int argc, char** argv);
// Whether the desktop asks apps for a dark look; none when it does not say.
std::optional<bool> prefersDarkTheme();
// Makes the window's title bar follow prefersDarkTheme (left alone when unknown).
void applyTitleBarTheme(QWidget* window);

}  // namespace HostPlatform
