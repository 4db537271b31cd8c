/*
 * Turns a strip's few numbers into points, rotations and meshes by evaluating one curve at
 * fractions of its length. roadPoint adds an offset, rotated by roadFrame, to the centre line; the
 * end pose and the mesh bands both sample it, so a tile's end marker meets its drawn edge. The
 * shape registration ties content settings, with their limits, to the asphalt or the shoulder
 * builder.
 */
#include "road/road_strip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rv {

namespace {

// Has zero slope at 0 and 1; t = 0.25 gives 0.0625 * 2.5 = 0.15625. Callers clamp t first, because
// the cubic turns back outside that range.
double smoothStep(double t) {
    return t * t * (3.0 - 2.0 * t);
}

// Centre line at fraction t, in double so long chains stay tight.
void centre(const RoadStrip& r, double t, double& x, double& y, double& z) {
    double theta = double(r.turn) * std::numbers::pi / 180.0;
    double L = double(r.length);
    // A straight has no finite radius, and L / theta would divide by zero.
    if (std::fabs(theta) < 1e-9) {
        x = 0;
        z = L * t;
    } else {
        // R takes the sign of theta, so a left turn gives negative x, while in z the two signs
        // cancel. With length 40 and turn 20, R is about 114.6 and the strip ends near x 6.9, z
        // 39.2.
        double R = L / theta;
        x = R * (1.0 - std::cos(theta * t));
        z = R * std::sin(theta * t);
    }
    y = double(r.climb) * smoothStep(t);
}

}  // namespace

Quat roadFrame(const RoadStrip& r, float t) {
    double tt = std::clamp(double(t), 0.0, 1.0);
    float heading = float(double(r.turn) * tt);
    float roll = float(double(r.startBank) + double(r.bank) * smoothStep(tt));
    return Quat::euler(0, heading, roll);
}

Vec3 roadPoint(const RoadStrip& r, float t, float side, float up) {
    double tt = std::clamp(double(t), 0.0, 1.0);
    double x, y, z;
    centre(r, tt, x, y, z);
    // The offset is rotated by the local frame, so on a banked strip moving sideways also changes
    // height.
    Vec3 off = roadFrame(r, float(tt)) * Vec3{side, up, 0};
    return {float(x + double(off.x)), float(y + double(off.y)), float(z + double(off.z))};
}

void roadEnd(const RoadStrip& r, Vec3& position, Vec3& euler) {
    position = roadPoint(r, 1, 0);
    // startBank is left out: a caller whose strip starts rolled adds it itself, as roadTileFit
    // does.
    euler = {0, r.turn, r.bank};
}

void roadEnd(const RoadStrip& r, Vec3& position, Quat& rotation) {
    Vec3 e;
    roadEnd(r, position, e);
    rotation = Quat::euler(e);
}

namespace {

std::shared_ptr<Mesh> fresh(const char* name) {
    auto m = std::make_shared<Mesh>();
    m->name = name;
    m->id = Mesh::newId();
    return m;
}

// One band of the cross-section from `from` to `to` (lateral offsets, left to right).
void band(Mesh& m, const RoadStrip& r, float from, float to) {
    int rows = std::clamp(r.segments, 1, 4096);
    // Indices count from the vertices already in the mesh, so the shoulders can append a second
    // band. With 8 rows a band adds 18 vertices and 16 triangles.
    auto base = uint32_t(m.positions.size());
    for (int i = 0; i <= rows; ++i) {
        float t = i == rows ? 1.0f : float(i) / float(rows);
        m.positions.push_back(roadPoint(r, t, from));
        m.positions.push_back(roadPoint(r, t, to));
    }
    for (int i = 0; i < rows; ++i) {
        uint32_t a = base + uint32_t(2 * i);
        // left now, left next, right next, right now: cross(b - a, c - a) faces up
        m.indices.insert(m.indices.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
}

MeshRef finish(std::shared_ptr<Mesh> m) {
    m->computeNormals();
    m->computeBounds();
    return m;
}

}  // namespace

MeshRef roadAsphalt(const RoadStrip& r) {
    auto m = fresh("road asphalt");
    float h = std::fabs(r.roadWidth) * 0.5f;
    band(*m, r, -h, h);
    return finish(m);
}

MeshRef roadShoulders(const RoadStrip& r) {
    auto m = fresh("road shoulders");
    float h = std::fabs(r.roadWidth) * 0.5f, s = std::fabs(r.shoulder);
    // Both bands go left to right; swapping a band's offsets would turn its faces downward.
    band(*m, r, -h - s, -h);
    band(*m, r, h, h + s);
    return finish(m);
}

RV_MESH_SHAPE(RoadShape, "road", t) {
    t.field("length", &RoadShape::length);
    t.field("turn", &RoadShape::turn);
    t.field("climb", &RoadShape::climb);
    t.field("bank", &RoadShape::bank);
    t.field("startBank", &RoadShape::startBank);
    t.field("roadWidth", &RoadShape::roadWidth);
    t.field("shoulder", &RoadShape::shoulder);
    t.field("segments", &RoadShape::segments);
    t.field("part", &RoadShape::part);
    t.check([](const RoadShape& s) -> ShapeProblem {
        auto finite = [](float v) { return std::isfinite(v); };
        // The negated comparisons below also reject NaN, for which every ordered comparison is
        // false.
        if (!(s.length > 0)) return {"length", "a length above 0"};
        if (!finite(s.turn) || std::fabs(s.turn) > 360)
            return {"turn", "a turn between -360 and 360 degrees"};
        if (!finite(s.climb)) return {"climb", "a finite climb"};
        if (!finite(s.bank) || std::fabs(s.bank) > 90)
            return {"bank", "a bank between -90 and 90 degrees"};
        if (!finite(s.startBank) || std::fabs(s.startBank) > 90)
            return {"startBank", "a start bank between -90 and 90 degrees"};
        if (!(s.roadWidth > 0)) return {"roadWidth", "a road width above 0"};
        if (!(s.shoulder >= 0)) return {"shoulder", "a shoulder of zero or more"};
        if (s.segments < 1 || s.segments > 4096) return {"segments", "1 to 4096 segments"};
        if (s.part != "asphalt" && s.part != "shoulders")
            return {"part", "\"asphalt\" or \"shoulders\""};
        return {};
    });
    t.build([](const RoadShape& s) {
        return s.part == "shoulders" ? roadShoulders(s) : roadAsphalt(s);
    });
}

}  // namespace rv
