#pragma once
// Ear clipping of a marker polygon in the horizontal plane, as SoilgridArea::Generate does it,
// without the scene: the map tool and the component share it.
#include <cstdint>
#include <vector>

#include "platform/math.h"

namespace rv::soilgrid_area {

// 2D cross product of (x, z) vectors: u.x * v.z - u.z * v.x.
inline float determinant(Vec2 u, Vec2 v) { return u.x * v.y - u.y * v.x; }
inline Vec2 flat(Vec3 v) { return {v.x, v.z}; }

// Sum of (next.x - this.x) * (next.z + this.z) over the closed polygon is at or above 0.
bool isClockwise(const std::vector<Vec3>& vertices);

// Strictly inside the positively wound triangle a, b, c; edges and corners are outside.
bool collisionTrianglePoint(Vec2 a, Vec2 b, Vec2 c, Vec2 point);

// From the ground positions of the markers in order: drops exact duplicates, puts the polygon
// into the winding the clipper expects and cuts ears, first ear of each pass only. Clears and
// fills both lists; `triangles` gets three indexes into `vertices` per ear, each of negative
// winding. Stops early, without error, when a pass finds no ear.
void triangulate(const std::vector<Vec3>& groundPositions, std::vector<Vec3>& vertices,
                 std::vector<std::int32_t>& triangles);

}  // namespace rv::soilgrid_area
