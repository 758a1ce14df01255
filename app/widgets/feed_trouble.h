#pragma once
// Sentences about live feeds that are not working, for the navigation to show.

#include <QColor>
#include <QStringList>

class RadarConsole;

// In order: stale alerts, then a lightning feed that is on but not connected.
QStringList feedTrouble(const RadarConsole& console);

// The dot before a trouble sentence: the same amber in both palettes.
inline constexpr QRgb kOvTroubleDot = 0xFFE79C3C;
