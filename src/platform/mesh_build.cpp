/*
 * Turns simple shapes into one flat-shaded mesh. Boxes, prisms, cylinders and balls are cut into
 * convex polygons that end in face(), which appends corners, normals, colours and triangle indices
 * to the builder's mesh. Shapes hand over a point inside themselves and face() turns the polygon
 * away from it, so corners must go round in order but may go either way round. Call finish() after
 * the last shape: it works out the bounds and returns the mesh itself, not a copy, so later faces
 * would leave those bounds stale.
 */
#include "platform/mesh_build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace rv {

MeshBuilder::MeshBuilder(const char* name) : m_(std::make_shared<Mesh>()) {
    m_->name = name;
    m_->id = Mesh::newId();
}

void MeshBuilder::face(const std::vector<Vec3>& corners, Color c, Vec3 inside) {
    if (corners.size() < 3) return;
    Vec3 mid{};
    for (Vec3 p : corners) mid += p;
    mid = mid * (1.0f / float(corners.size()));
    // Summing the cross products of the fan gives a normal weighted by area, so three corners in a
    // line at the start don't spoil it. Its length is twice the polygon's area.
    Vec3 n{};
    for (size_t i = 1; i + 1 < corners.size(); ++i)
        n += Vec3::cross(corners[i] - corners[0], corners[i + 1] - corners[0]);
    if (n.sqrLength() < 1e-12f) return;  // no area, nothing to see
    n = n.normalized();
    bool flip = Vec3::dot(n, mid - inside) < 0;
    if (flip) n = n * -1.0f;
    // Corners are copied per face, not shared with neighbours; shared ones would need a single
    // normal and colour, and edges would lose their crease.
    auto base = uint32_t(m_->positions.size());
    for (Vec3 p : corners) {
        m_->positions.push_back(p);
        m_->normals.push_back(n);
        m_->colors.push_back(c);
    }
    for (uint32_t i = 1; i + 1 < uint32_t(corners.size()); ++i) {
        // Winding has to agree with the normal, so a flipped face swaps the last two indices. With
        // base 8, a quad gives 8,9,10 and 8,10,11, or flipped 8,10,9 and 8,11,10.
        if (flip)
            m_->indices.insert(m_->indices.end(), {base, base + i + 1, base + i});
        else
            m_->indices.insert(m_->indices.end(), {base, base + i, base + i + 1});
    }
}

void MeshBuilder::box(Vec3 c, Vec3 s, Color col) {
    const float x = s.x * 0.5f, y = s.y * 0.5f, z = s.z * 0.5f;
    auto p = [&](float a, float b, float d) { return c + Vec3{a * x, b * y, d * z}; };
    quad(p(-1, -1, 1), p(1, -1, 1), p(1, 1, 1), p(-1, 1, 1), col, c);
    quad(p(-1, -1, -1), p(1, -1, -1), p(1, 1, -1), p(-1, 1, -1), col, c);
    quad(p(1, -1, -1), p(1, 1, -1), p(1, 1, 1), p(1, -1, 1), col, c);
    quad(p(-1, -1, -1), p(-1, 1, -1), p(-1, 1, 1), p(-1, -1, 1), col, c);
    quad(p(-1, 1, -1), p(1, 1, -1), p(1, 1, 1), p(-1, 1, 1), col, c);
    quad(p(-1, -1, -1), p(1, -1, -1), p(1, -1, 1), p(-1, -1, 1), col, c);
}

void MeshBuilder::bevelPrism(const std::vector<Vec2>& profile, float hw, float bevel, Color c,
                             float xc) {
    const size_t n = profile.size();
    if (n < 3 || !(hw > 0)) return;
    Vec2 mid{};
    for (Vec2 p : profile) mid = mid + p;
    mid = mid * (1.0f / float(n));
    // Capping at nine tenths keeps some straight side: hw 1 with bevel 2 becomes 0.9 and leaves xo
    // at 0.1.
    bevel = std::clamp(bevel, 0.0f, hw * 0.9f);
    // The outline pulled in by the bevel toward its middle, for the flat sides.
    std::vector<Vec2> in(n);
    for (size_t i = 0; i < n; ++i) {
        Vec2 d = profile[i] - mid;
        float len = d.length();
        // A corner 1 from the middle with bevel 0.1 moves to 0.9. Corners nearer than 1.5 bevels
        // shrink to about a third instead, which avoids crossing the middle or dividing by zero.
        in[i] = len > bevel * 1.5f ? mid + d * ((len - bevel) / len) : mid + d * 0.33f;
    }
    const Vec3 inside{xc, mid.y, mid.x};
    const float xo = hw - bevel;
    auto at = [&](float x, Vec2 p) { return Vec3{xc + x, p.y, p.x}; };
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        quad(at(-xo, profile[i]), at(xo, profile[i]), at(xo, profile[j]), at(-xo, profile[j]), c,
             inside);
        // Sloping strips join the sides to the smaller caps. With no bevel they have no area and
        // face() drops them.
        for (float s : {-1.0f, 1.0f})
            quad(at(s * xo, profile[i]), at(s * hw, in[i]), at(s * hw, in[j]),
                 at(s * xo, profile[j]), c, inside);
    }
    for (float s : {-1.0f, 1.0f}) {
        std::vector<Vec3> cap;
        for (Vec2 p : in) cap.push_back(at(s * hw, p));
        face(cap, c, inside);
    }
}

void MeshBuilder::cylinderY(Vec3 base, float height, float r0, float r1, int sides, Color c) {
    sides = std::clamp(sides, 3, 64);
    const Vec3 inside = base + Vec3{0, height * 0.5f, 0};
    auto ring = [&](int k, float r, float y) {
        float a = 6.2831853f * float(k) / float(sides);
        return base + Vec3{std::cos(a) * r, y, std::sin(a) * r};
    };
    for (int k = 0; k < sides; ++k) {
        // A top radius near zero makes a point: triangles replace the quads, and the top cap is
        // left out.
        if (r1 > 1e-4f)
            quad(ring(k, r0, 0), ring(k + 1, r0, 0), ring(k + 1, r1, height), ring(k, r1, height),
                 c, inside);
        else
            face({ring(k, r0, 0), ring(k + 1, r0, 0), base + Vec3{0, height, 0}}, c, inside);
    }
    std::vector<Vec3> bottom, top;
    for (int k = 0; k < sides; ++k) {
        bottom.push_back(ring(k, r0, 0));
        if (r1 > 1e-4f) top.push_back(ring(k, r1, height));
    }
    face(bottom, c, inside);
    if (!top.empty()) face(top, c, inside);
}

void MeshBuilder::lumpyBall(Vec3 centre, float radius, Vec3 scale, float bumpiness, uint32_t seed,
                            Color c) {
    const float t = 1.6180340f;
    std::vector<Vec3> v = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0},
                           {0, -1, t},  {0, 1, t},  {0, -1, -t}, {0, 1, -t},
                           {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                         {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    std::map<std::pair<int, int>, int> halves;
    // Returns the index of an edge's midpoint, made once per edge. Two triangles share it;
    // separate copies would get different bumps and open a crack.
    auto half = [&](int a, int b) {
        auto key = std::minmax(a, b);
        auto it = halves.find(key);
        if (it != halves.end()) return it->second;
        v.push_back((v[size_t(a)] + v[size_t(b)]) * 0.5f);
        return halves[key] = int(v.size()) - 1;
    };
    std::vector<std::array<int, 3>> split;
    for (auto& tri : f) {
        int ab = half(tri[0], tri[1]), bc = half(tri[1], tri[2]), ca = half(tri[2], tri[0]);
        split.push_back({tri[0], ab, ca});
        split.push_back({tri[1], bc, ab});
        split.push_back({tri[2], ca, bc});
        split.push_back({ab, bc, ca});
    }
    uint32_t h = seed * 2654435761u + 1;
    for (Vec3& p : v) {
        h ^= h << 13, h ^= h >> 17, h ^= h << 5;
        // The factor runs from 1 - bumpiness to just under 1 + bumpiness: with bumpiness 0.2, a
        // remainder of 250 gives 0.9.
        float bump = 1 + bumpiness * (float(h % 1000) / 500.0f - 1);
        p = p.normalized() * (radius * bump);
        p = {p.x * scale.x, p.y * scale.y, p.z * scale.z};
    }
    for (auto& tri : split)
        face({centre + v[size_t(tri[0])], centre + v[size_t(tri[1])], centre + v[size_t(tri[2])]},
             c, centre);
}

MeshRef MeshBuilder::finish() {
    m_->computeBounds();
    return m_;
}

}  // namespace rv
