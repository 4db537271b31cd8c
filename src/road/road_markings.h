#pragma once
// Paint on a road strip's asphalt: a solid line near each edge and a dashed line down the middle,
// so the lanes and the road's course read at a glance. The window draws it as the decal of every
// "road" shape whose part is the asphalt; nothing in the game's physics or logic sees it.
#include "platform/render.h"
#include "road/road_strip.h"

namespace rv {

struct RoadMarkings {
    float edgeInset = 0.35f;  // units from the asphalt's edge to the middle of an edge line
    float lineWidth = 0.16f;  // units across a line
    float lift = 0.03f;       // units above the surface, against flicker at a distance
    float dashLength = 3.0f;  // units of paint per dash of the middle line, in every dashPeriod
    float dashPeriod = 8.0f;  // units from one dash to the next; both are stretched a little so a
                              // strip holds whole periods
    Color edgeColor{0.93f, 0.93f, 0.9f, 1};
    Color middleColor{0.95f, 0.85f, 0.35f, 1};
};

// The lines of one strip in its own frame, `lift` above the asphalt's own triangles (roadAsphalt:
// rows of two triangles), so the paint follows the drawn surface rather than the ideal curve it
// approximates, which on a banked tile lies centimetres off. Dashes are centred in periods that
// divide the strip exactly, so they run on evenly from one tile to the next.
MeshRef roadMarkings(const RoadStrip& r, const RoadMarkings& m = {});

// Where the middle line's dashes lie along a strip of `length`, as fractions [from, to] of it.
struct Dash {
    float from, to;
};
std::vector<Dash> dashesAlong(float length, const RoadMarkings& m = {});

}  // namespace rv
