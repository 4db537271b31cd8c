#pragma once
// The road's tile kinds, one row each. The roadGenerate template fields, their registration and
// names, the tile templates (`rovantis road tiles`) and every choice the generator makes between
// kinds are all derived from this table, so a new kind is one row here plus the template file the
// tool writes for it.
//
//   X(roadGenerate field, template name, role, length, turn, climb, bank, rows of quads)
//
// The role says when the generator lays a kind:
//   FlatPick  drawn by roadHardess; the flat picks' order in the table is their pick number
//             (the straight, then the curves by grade, right before left)
//   RampUp    a ramp while the road is below its height band or the coin says up
//   RampDown  a ramp while the road is above it or the coin says down
//   Bank      laid in place of any tile while the road is rolled: a negative bank brings back a
//             road rolled one way, a positive one the other
//
// Hard and extreme curves lean into the bend by 6 degrees and leave the road rolled; the two
// banked tiles take 3 off each. The override fires on the two tiles after a rolled one, so a
// rolled curve is brought back to level by exactly two banked tiles. Positive bank raises the
// right edge, so right curves bank negative. Banks and turns are kept moderate because a tile
// laid on a rolled road turns about a tilted axis, which tips the road's heading up or down.

namespace rv {
enum class TileRole { FlatPick, RampUp, RampDown, Bank };
}

#define RV_ROAD_TILE_KINDS(X)                                             \
    X(roadPref_Straight, road_straight, FlatPick, 40, 0, 0, 0, 4)         \
    X(roadPrefR_Light, road_right_light, FlatPick, 40, 5, 0, 0, 6)        \
    X(roadPrefL_Light, road_left_light, FlatPick, 40, -5, 0, 0, 6)        \
    X(roadPrefR_Easy, road_right_easy, FlatPick, 40, 10, 0, 0, 8)         \
    X(roadPrefL_Easy, road_left_easy, FlatPick, 40, -10, 0, 0, 8)         \
    X(roadPrefR_Medium, road_right_medium, FlatPick, 40, 15, 0, 0, 8)     \
    X(roadPrefL_Medium, road_left_medium, FlatPick, 40, -15, 0, 0, 8)     \
    X(roadPrefR_Hard, road_right_hard, FlatPick, 40, 20, 0, -6, 10)       \
    X(roadPrefL_Hard, road_left_hard, FlatPick, 40, -20, 0, 6, 10)        \
    X(roadPrefR_Extreme, road_right_extreme, FlatPick, 40, 26, 0, -6, 12) \
    X(roadPrefL_Extreme, road_left_extreme, FlatPick, 40, -26, 0, 6, 12)  \
    X(roadPref_Up, road_up, RampUp, 40, 0, 4, 0, 10)                      \
    X(roadPref_Down, road_down, RampDown, 40, 0, -4, 0, 10)               \
    X(roadPref_LeanR, road_lean_right, Bank, 20, 0, 0, -3, 4)             \
    X(roadPref_LeanL, road_lean_left, Bank, 20, 0, 0, 3, 4)
