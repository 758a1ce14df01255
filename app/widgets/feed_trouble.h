#pragma once
// Sentences about live feeds that are not working, and about a preference store that cannot
// keep changes, for the navigation to show.

#include <QColor>
#include <QStringList>

class RadarConsole;

// In order: stale alerts, a lightning feed that is on but not connected, then the process's
// preference store when its last write failed.
QStringList feedTrouble(const RadarConsole& console);

// The dot before a trouble sentence: the same amber in both palettes.
inline constexpr QRgb kOvTroubleDot = 0xFFE79C3C;
