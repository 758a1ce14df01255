#pragma once
// OvInstant alone, for code that must not pull in Qt (the Level II decoders).
// core/instant.h adds its parser and formatter.

#include <chrono>

using OvInstant = std::chrono::sys_time<std::chrono::microseconds>;
