#pragma once
// The tile template files `rovantis road tiles` writes from the road's tile table.
#include "platform/registry.h"
#include "road/road_tiles.h"

namespace rv::roadtiles {

// The template file content of one tile: asphalt and shoulders described by the tile's numbers,
// its "roadEndCoords" at the strip's end pose, and the lane markers.
json tileJson(const TileSpec& s);

}  // namespace rv::roadtiles
