#pragma once
// The fifteen road tiles as a few numbers each. The tile templates in assets/templates are
// written from this table (rovantis road tiles), so every "roadEndCoords" marker sits exactly
// where the tile's own road mesh ends.
#include <string>
#include <vector>

#include "platform/registry.h"

namespace rv::roadtiles {

constexpr float kRoadWidth = 8;   // two lanes of 4
constexpr float kShoulder = 16;   // grass verge each side: room to run wide and come back
constexpr float kLaneOffset = 2;  // lane markers from the centre line

struct TileSpec {
    const char* name;   // template file name, e.g. "road_straight"
    const char* field;  // the roadGenerate field it belongs in
    float length, turn, climb, bank;
    int segments;
};

// In the generator's field order: straight, curves by grade right/left, up, down, lean R, lean L.
const std::vector<TileSpec>& specs();

// The template file content of one tile.
json tileJson(const TileSpec& s);
// Scene-file path of a tile template, "templates/road_straight".
std::string templatePath(const TileSpec& s);

}  // namespace rv::roadtiles
