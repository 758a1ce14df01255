#pragma once
// Command-line arguments as the app receives them: UTF-8, with anything that is
// not valid text replaced by an empty string in its place.

#include <string>
#include <vector>

// The longest argument passed on, in UTF-16 units (longer ones are cut there).
inline constexpr std::size_t kMaxArgumentUnits = 32767;

// UTF-16 text (zero-terminated, or null) as UTF-8; empty for null or for text
// holding an unpaired surrogate.
std::string utf8FromWide(const char16_t* text);

// One argument's bytes as the system gave them: the same bytes when they are
// valid UTF-8 (cut at kMaxArgumentUnits UTF-16 units), else an empty string.
std::string utf8FromArgument(const char* bytes);

// The arguments after the program name.
std::vector<std::string> commandLineArguments(int argc, char** argv);
