#pragma once
// mapkit: the tiled map view toolkit (camera, gestures, tile layers, shapes, markers).
// It knows no app code; the app supplies tiles through TileFetcher.

#include "mapkit/camera.h"
#include "mapkit/frame_clock.h"
#include "mapkit/geo.h"
#include "mapkit/image_overlay_layer.h"
#include "mapkit/layer.h"
#include "mapkit/layer_host.h"
#include "mapkit/map_controller.h"
#include "mapkit/map_input.h"
#include "mapkit/map_painter.h"
#include "mapkit/map_view.h"
#include "mapkit/marker_layer.h"
#include "mapkit/raster_tile_layer.h"
#include "mapkit/shape_layers.h"
#include "mapkit/style.h"
#include "mapkit/tile_cache.h"
#include "mapkit/tile_fetcher.h"
#include "mapkit/tile_grid.h"
#include "mapkit/vector_renderer.h"
#include "mapkit/vector_tile.h"
#include "mapkit/vector_tile_layer.h"
