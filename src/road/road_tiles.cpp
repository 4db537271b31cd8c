#include "road/road_tiles.h"

#include <cmath>

#include "platform/render.h"

namespace rv::roadtiles {

// Hard and extreme curves lean into the bend by 6 degrees and leave the road rolled; the two
// banked tiles take 3 off each. The override fires on the two tiles after a rolled one, so a
// rolled curve is brought back to level by exactly two banked tiles. Positive bank raises the
// right edge, so right curves bank negative. Banks and turns are kept moderate because a tile
// laid on a rolled road turns about a tilted axis, which tips the road's heading up or down.
const std::vector<TileSpec>& specs() {
    static const std::vector<TileSpec> s{
        {"road_straight", "roadPref_Straight", 40, 0, 0, 0, 4},
        {"road_right_light", "roadPrefR_Light", 40, 5, 0, 0, 6},
        {"road_left_light", "roadPrefL_Light", 40, -5, 0, 0, 6},
        {"road_right_easy", "roadPrefR_Easy", 40, 10, 0, 0, 8},
        {"road_left_easy", "roadPrefL_Easy", 40, -10, 0, 0, 8},
        {"road_right_medium", "roadPrefR_Medium", 40, 15, 0, 0, 8},
        {"road_left_medium", "roadPrefL_Medium", 40, -15, 0, 0, 8},
        {"road_right_hard", "roadPrefR_Hard", 40, 20, 0, -6, 10},
        {"road_left_hard", "roadPrefL_Hard", 40, -20, 0, 6, 10},
        {"road_right_extreme", "roadPrefR_Extreme", 40, 26, 0, -6, 12},
        {"road_left_extreme", "roadPrefL_Extreme", 40, -26, 0, 6, 12},
        {"road_up", "roadPref_Up", 40, 0, 4, 0, 10},
        {"road_down", "roadPref_Down", 40, 0, -4, 0, 10},
        {"road_lean_right", "roadPref_LeanR", 20, 0, 0, -3, 4},
        {"road_lean_left", "roadPref_LeanL", 20, 0, 0, 3, 4},
    };
    return s;
}

std::string templatePath(const TileSpec& s) {
    return std::string("templates/") + s.name;
}

namespace {

meshes::RoadStrip stripOf(const TileSpec& s) {
    meshes::RoadStrip r;
    r.length = s.length;
    r.turn = s.turn;
    r.climb = s.climb;
    r.bank = s.bank;
    r.roadWidth = kRoadWidth;
    r.shoulder = kShoulder;
    r.segments = s.segments;
    return r;
}

// Four decimals keep the files readable; the markers stay within 0.1 mm of the mesh.
double tidy(float v) {
    double r = std::round(double(v) * 10000.0) / 10000.0;
    return r == 0 ? 0.0 : r;
}

json vec(Vec3 v) {
    return json::array({tidy(v.x), tidy(v.y), tidy(v.z)});
}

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
    meshes::RoadStrip strip = stripOf(s);
    Vec3 endPos, endEuler;
    meshes::roadEnd(strip, endPos, endEuler);
    json children = json::array();
    children.push_back(
        surface(s, "asphalt", "asphalt", "road_asphalt_mat", {0.24f, 0.24f, 0.26f, 1}));
    children.push_back(surface(s, "shoulders", "shoulders", "grass_mat", {0.34f, 0.52f, 0.22f, 1}));
    children.push_back(
        {{"name", "roadEndCoords"}, {"position", vec(endPos)}, {"rotation", vec(endEuler)}});
    // One waypoint per lane at the middle of the tile, on the surface.
    children.push_back(
        {{"name", "laneR1"}, {"position", vec(meshes::roadPoint(strip, 0.5f, kLaneOffset))}});
    children.push_back(
        {{"name", "laneL1"}, {"position", vec(meshes::roadPoint(strip, 0.5f, -kLaneOffset))}});
    return {{"name", s.name},
            {"components", json::array({{{"type", "roadDestruction"}, {"destroyInMeters", 300}}})},
            {"children", children}};
}

}  // namespace rv::roadtiles
