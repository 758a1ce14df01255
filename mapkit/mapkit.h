#pragma once
// mapkit: the tiled map view toolkit (camera, tile layers, vector tiles, shapes).
// It knows no app code; the app supplies tiles through small interfaces.
namespace mapkit {}
