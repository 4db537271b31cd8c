#pragma once
// The road tiles as a few numbers each, from the tile table (road_tile_kinds.h). The tile
// templates in assets/templates are written from these (rovantis road tiles), so every
// "roadEndCoords" marker sits exactly where the tile's own road mesh ends.
#include <string>
#include <vector>

#include "road/road_strip.h"
#include "road/road_tile_kinds.h"

namespace rv::roadtiles {

constexpr float kRoadWidth = 8;   // two lanes of 4
constexpr float kShoulder = 16;   // grass verge each side: room to run wide and come back
constexpr float kLaneOffset = 2;  // lane markers from the centre line

struct TileSpec {
    const char* name;   // template file name, e.g. "road_straight"
    const char* field;  // the roadGenerate field it belongs in
    TileRole role;      // when the generator lays it
    float length, turn, climb, bank;
    int segments;
};

// In the tile table's order, which is the generator's field order.
const std::vector<TileSpec>& specs();

// Scene-file path of a tile template, "templates/road_straight".
std::string templatePath(const TileSpec& s);
// The strip a tile's asphalt and shoulders are built from.
RoadStrip stripOf(const TileSpec& s);

}  // namespace rv::roadtiles
