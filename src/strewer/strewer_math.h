#pragma once
// Planar geometry for polygons on the ground. Vec3 arguments use x and z only; Vec2 arguments
// x and y. Pure functions.
#include <vector>

#include "platform/math.h"

namespace rv {

class Math {
  public:
    // Twice the signed area of (p1, p2, p3) on the ground.
    static float Sign(Vec3 p1, Vec3 p2, Vec3 p3);
    // Inside or on the edge of a triangle of positive winding, strictly inside one of the other
    // winding: true when the three edge signs agree on being below 0.
    static bool IsPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2);
    static float Determinant(Vec2 u, Vec2 v);
    // Strictly inside a triangle of positive winding; edges and corners are outside.
    static bool CollisionTrianglePoint(Vec2 a, Vec2 b, Vec2 c, Vec2 point);
    // True when the three points, in order, wind with a sum of (dx * (z + z')) at or above 0.
    static bool CheckTriangleFacing(Vec3 v0, Vec3 v1, Vec3 v2);
    // The same over a closed polygon; an empty one answers true.
    static bool CheckPolygonFacing(std::vector<Vec3>& vertices);
};

}  // namespace rv
