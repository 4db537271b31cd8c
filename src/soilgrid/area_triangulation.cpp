/*
 * Splits a ground outline into triangles by ear clipping on flattened positions. triangulate drops
 * repeated points, settles the winding with isClockwise, then cuts one corner at a time once
 * collisionTrianglePoint finds no vertex inside it.
 */
#include "soilgrid/area_triangulation.h"

#include <algorithm>

namespace rv::soilgrid_area {

bool isClockwise(const std::vector<Vec3>& vertices) {
    const std::size_t n = vertices.size();
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& here = vertices[i];
        const Vec3& next = vertices[(i + 1) % n];
        // Adds up twice the signed area: (0,0), (0,1), (1,1), (1,0) in x, z gives 2, clockwise. An
        // empty or zero-area outline gives 0 and counts as clockwise.
        sum += (next.x - here.x) * (next.z + here.z);
    }
    return sum >= 0.0f;
}

bool collisionTrianglePoint(Vec2 a, Vec2 b, Vec2 c, Vec2 point) {
    // Strict comparisons leave edge points outside, so a triangle's own corners never block it.
    return determinant(b - a, point - a) > 0.0f && determinant(c - b, point - b) > 0.0f &&
           determinant(a - c, point - c) > 0.0f;
}

void triangulate(const std::vector<Vec3>& groundPositions, std::vector<Vec3>& vertices,
                 std::vector<std::int32_t>& triangles) {
    vertices.clear();
    triangles.clear();
    for (const Vec3& p : groundPositions)
        if (std::find(vertices.begin(), vertices.end(), p) == vertices.end()) vertices.push_back(p);
    // The output indices refer to this deduplicated, possibly reversed order, not to
    // groundPositions.
    if (!isClockwise(vertices)) std::reverse(vertices.begin(), vertices.end());

    std::vector<std::int32_t> work(vertices.size());
    for (std::size_t i = 0; i < work.size(); ++i) work[i] = static_cast<std::int32_t>(i);

    while (work.size() >= 3) {
        bool cut = false;
        for (std::size_t i = 0; i + 2 < work.size(); ++i) {
            const Vec2 a = flat(vertices[static_cast<std::size_t>(work[i])]);
            const Vec2 b = flat(vertices[static_cast<std::size_t>(work[i + 1])]);
            const Vec2 c = flat(vertices[static_cast<std::size_t>(work[i + 2])]);
            if (!(determinant(b - a, c - b) < 0.0f)) continue;
            // Every vertex counts, cut-off corners included, so ears never overlap them.
            const bool blocked = std::any_of(vertices.begin(), vertices.end(), [&](const Vec3& v) {
                // The ear is clockwise, so its corners go in reversed to suit the test's winding.
                return collisionTrianglePoint(c, b, a, flat(v));
            });
            if (blocked) continue;
            triangles.push_back(work[i]);
            triangles.push_back(work[i + 1]);
            triangles.push_back(work[i + 2]);
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            cut = true;
            break;
        }
        // Without an ear the outline can't shrink, so the loop ends and keeps the triangles found
        // so far.
        if (!cut) break;
    }
}

}  // namespace rv::soilgrid_area
