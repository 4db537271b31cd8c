#pragma once
// Road strips: the geometry every road tile is built from, and the "road" mesh shape through
// which content describes one ({"shape": "road", "length": 40, "turn": 5, ...}).
#include <string>

#include "platform/math.h"
#include "platform/render.h"

namespace rv {

// A road strip, built in the frame of its start: the centre line starts at the origin heading +z
// and turns at a steady rate by `turn` degrees about y over `length` units of horizontal arc
// (positive turns right, toward +x), gains `climb` units of height on a smooth step (level at
// both ends, so ramps end level), and rolls from `startBank` to `startBank + bank` degrees about
// its heading on the same smooth step (positive raises the right edge, Euler z). The asphalt spans
// roadWidth across the centre line; a shoulder of `shoulder` units lies on each side.
//
// Chaining: a strip placed at the end pose (roadEnd) of the previous one, with the same
// startBank (normally 0), continues it without a gap, a kink in heading or a step in roll. The
// end pose carries the roll gained, so rolls add up along a chain of markers.
struct RoadStrip {
    float length = 20;    // units of horizontal arc, above 0
    float turn = 0;       // degrees about y over the length, -360..360, positive right
    float climb = 0;      // units of height gained
    float bank = 0;       // degrees of roll gained, -90..90
    float startBank = 0;  // degrees of roll at the start, -90..90
    float roadWidth = 8;  // units of asphalt across the centre line
    float shoulder = 3;   // units of verge on each side
    int segments = 8;     // rows of quads along the length (at least 1)
};

// Pose of a road strip's end relative to its start: position, and Euler angles (0, turn, bank)
// as given (not wrapped), for the "roadEndCoords" marker.
void roadEnd(const RoadStrip& r, Vec3& position, Vec3& euler);
void roadEnd(const RoadStrip& r, Vec3& position, Quat& rotation);
// A point at lateral offset `side` (right positive) and `up` above the surface, at fraction t
// (clamped to [0, 1]) along the strip; roadPoint(r, t, 0) is the centre line.
Vec3 roadPoint(const RoadStrip& r, float t, float side, float up = 0);
// Rotation of the cross-section at fraction t: heading, then roll.
Quat roadFrame(const RoadStrip& r, float t);
MeshRef roadAsphalt(const RoadStrip& r);
MeshRef roadShoulders(const RoadStrip& r);

// Settings of the "road" mesh shape: a strip and the part of its cross-section to build.
struct RoadShape : RoadStrip {
    RoadShape() { segments = 16; }  // what content gets when it leaves the rows out
    std::string part = "asphalt";   // "asphalt" or "shoulders"
};

}  // namespace rv
