#pragma once
// OvInstant, a moment in UTC to the microsecond, and its one ISO-8601 parser and formatter.

#include <chrono>

using OvInstant = std::chrono::sys_time<std::chrono::microseconds>;
