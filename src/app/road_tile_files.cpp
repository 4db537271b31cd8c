/*
 * Turns one TileSpec into the JSON of a tile template. tileJson derives a RoadStrip from the spec
 * and places the end marker and both lane waypoints from it, while `surface` writes the same
 * spec's numbers into the two mesh children, so markers and meshes describe one shape.
 */
#include "app/road_tile_files.h"

#include <cmath>

namespace rv::roadtiles {

namespace {

// Four decimals keep the files readable; the markers stay within 0.1 mm of the mesh.
double tidy(float v) {
    double r = std::round(double(v) * 10000.0) / 10000.0;
    // Also true for negative zero: -0.00001 rounds to -0.0 and would otherwise be written with its
    // sign.
    return r == 0 ? 0.0 : r;
}

json vec(Vec3 v) {
    return json::array({tidy(v.x), tidy(v.y), tidy(v.z)});
}

// The two surfaces differ only in name, part, material and colour; their shape numbers must stay
// equal for the edges to meet.
json surface(const TileSpec& s, const char* name, const char* part, const char* material, Color c) {
    json shape = {{"shape", "road"},       {"length", s.length},     {"turn", s.turn},
                  {"climb", s.climb},      {"bank", s.bank},         {"roadWidth", kRoadWidth},
                  {"shoulder", kShoulder}, {"segments", s.segments}, {"part", part}};
    return {{"name", name},
            {"components", json::array({{{"type", "MeshFilter"}, {"shape", shape}},
                                        {{"type", "MeshRenderer"},
                                         {"materialName", material},
                                         {"color", {tidy(c.r), tidy(c.g), tidy(c.b), tidy(c.a)}}},
                                        {{"type", "MeshCollider"}}})}};
}

}  // namespace

json tileJson(const TileSpec& s) {
    RoadStrip strip = stripOf(s);
    Vec3 endPos, endEuler;
    roadEnd(strip, endPos, endEuler);
    json children = json::array();
    children.push_back(
        surface(s, "asphalt", "asphalt", "road_asphalt_mat", {0.24f, 0.24f, 0.26f, 1}));
    children.push_back(surface(s, "shoulders", "shoulders", "grass_mat", {0.34f, 0.52f, 0.22f, 1}));
    children.push_back(
        {{"name", "roadEndCoords"}, {"position", vec(endPos)}, {"rotation", vec(endEuler)}});
    // One waypoint per lane at the middle of the tile, on the surface.
    children.push_back(
        {{"name", "laneR1"}, {"position", vec(roadPoint(strip, 0.5f, kLaneOffset))}});
    // The mirror of laneR1: same point along the tile, opposite sign across it.
    children.push_back(
        {{"name", "laneL1"}, {"position", vec(roadPoint(strip, 0.5f, -kLaneOffset))}});
    return {{"name", s.name},
            {"components", json::array({json{{"type", "roadTileFit"}},
                                         json{{"type", "roadDestruction"}, {"destroyInMeters", 300}}})},
            {"children", children}};
}

}  // namespace rv::roadtiles
