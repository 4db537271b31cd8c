#pragma once
// The road's tile kinds, one row each. The roadGenerate template fields, their registration and
// names, and the tile templates (`rovantis road tiles`) are all derived from this table, so a new
// kind is one row here plus the template file the tool writes for it.
//
//   X(roadGenerate field, template name, length, turn, climb, bank, rows of quads)
//
// Rows are in the generator's pick order: 0..10 are the flat picks by roadHardess (the straight,
// then the curves by grade, right before left), then the ramps and the two banked tiles.
//
// Hard and extreme curves lean into the bend by 6 degrees and leave the road rolled; the two
// banked tiles take 3 off each. The override fires on the two tiles after a rolled one, so a
// rolled curve is brought back to level by exactly two banked tiles. Positive bank raises the
// right edge, so right curves bank negative. Banks and turns are kept moderate because a tile
// laid on a rolled road turns about a tilted axis, which tips the road's heading up or down.
#define RV_ROAD_TILE_KINDS(X)                                   \
    X(roadPref_Straight, road_straight, 40, 0, 0, 0, 4)         \
    X(roadPrefR_Light, road_right_light, 40, 5, 0, 0, 6)        \
    X(roadPrefL_Light, road_left_light, 40, -5, 0, 0, 6)        \
    X(roadPrefR_Easy, road_right_easy, 40, 10, 0, 0, 8)         \
    X(roadPrefL_Easy, road_left_easy, 40, -10, 0, 0, 8)         \
    X(roadPrefR_Medium, road_right_medium, 40, 15, 0, 0, 8)     \
    X(roadPrefL_Medium, road_left_medium, 40, -15, 0, 0, 8)     \
    X(roadPrefR_Hard, road_right_hard, 40, 20, 0, -6, 10)       \
    X(roadPrefL_Hard, road_left_hard, 40, -20, 0, 6, 10)        \
    X(roadPrefR_Extreme, road_right_extreme, 40, 26, 0, -6, 12) \
    X(roadPrefL_Extreme, road_left_extreme, 40, -26, 0, 6, 12)  \
    X(roadPref_Up, road_up, 40, 0, 4, 0, 10)                    \
    X(roadPref_Down, road_down, 40, 0, -4, 0, 10)               \
    X(roadPref_LeanR, road_lean_right, 20, 0, 0, -3, 4)         \
    X(roadPref_LeanL, road_lean_left, 20, 0, 0, 3, 4)
