/*
 * Expands the tile table into run-time rows and derives each tile's template path and strip from
 * its row.
 */
#include "road/road_tiles.h"

#include "road/road_tile_kinds.h"

namespace rv::roadtiles {

const std::vector<TileSpec>& specs() {
#define RV_TILE_SPEC(member, name, role, length, turn, climb, bank, rows) \
    {#name, #member, TileRole::role, length, turn, climb, bank, rows},
    // Built on the first call and kept until exit, so references to the rows stay valid.
    static const std::vector<TileSpec> s{RV_ROAD_TILE_KINDS(RV_TILE_SPEC)};
#undef RV_TILE_SPEC
    return s;
}

std::string templatePath(const TileSpec& s) {
    return std::string("templates/") + s.name;
}

RoadStrip stripOf(const TileSpec& s) {
    RoadStrip r;
    r.length = s.length;
    r.turn = s.turn;
    r.climb = s.climb;
    r.bank = s.bank;
    r.roadWidth = kRoadWidth;
    r.shoulder = kShoulder;
    r.segments = s.segments;
    return r;
}

}  // namespace rv::roadtiles
