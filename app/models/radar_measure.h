#pragma once
// What a radar product measures: the map's colour scale and legend follow it.

enum class RadarMeasure { reflectivity, velocity };
