/*
 * Answers winding and containment questions on the ground from cross products and edge sums, with
 * no state between calls.
 */
#include "strewer/strewer_math.h"

#include <cstddef>

namespace rv {

float Math::Sign(Vec3 p1, Vec3 p2, Vec3 p3) {
    return (p1.x - p3.x) * (p2.z - p3.z) - (p2.x - p3.x) * (p1.z - p3.z);
}

bool Math::IsPointInTriangle(Vec3 point, Vec3 p0, Vec3 p1, Vec3 p2) {
    const bool b1 = Sign(point, p0, p1) < 0;
    const bool b2 = Sign(point, p1, p2) < 0;
    if (b1 != b2) return false;
    return (Sign(point, p2, p0) < 0) == b2;
}

float Math::Determinant(Vec2 u, Vec2 v) {
    return u.x * v.y - u.y * v.x;
}

bool Math::CollisionTrianglePoint(Vec2 a, Vec2 b, Vec2 c, Vec2 point) {
    return Determinant(b - a, point - a) > 0 && Determinant(c - b, point - b) > 0 &&
           Determinant(a - c, point - c) > 0;
}

bool Math::CheckTriangleFacing(Vec3 v0, Vec3 v1, Vec3 v2) {
    float sum = 0;
    // Each term is twice the signed area under one edge. With x right and z up, clockwise order is
    // positive: (0,0), (0,1), (1,0) sums to 0 + 1 + 0.
    sum += (v1.x - v0.x) * (v1.z + v0.z);
    sum += (v2.x - v1.x) * (v2.z + v1.z);
    sum += (v0.x - v2.x) * (v0.z + v2.z);
    return sum >= 0;
}

bool Math::CheckPolygonFacing(std::vector<Vec3>& vertices) {
    const std::size_t n = vertices.size();
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = vertices[i];
        // The modulo joins the last vertex to the first; with no vertices the loop never reaches
        // it.
        const Vec3& b = vertices[(i + 1) % n];
        sum += (b.x - a.x) * (b.z + a.z);
    }
    return sum >= 0;
}

}  // namespace rv
