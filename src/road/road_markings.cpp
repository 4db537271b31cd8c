#include "road/road_markings.h"

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

int rowsOf(const RoadStrip& r) {
    return std::clamp(r.segments, 1, 4096);  // as the asphalt is built
}

float rowT(int i, int rows) {
    return i == rows ? 1.0f : float(i) / float(rows);
}

// The point `side` across at fraction t on the asphalt as it is drawn: each row of the strip is
// two triangles, (left now, left next, right next) and (left now, right next, right now), so the
// surface between rows is flat on either side of that diagonal, not the ideal curve.
Vec3 onSurface(const RoadStrip& r, float t, float side) {
    const int rows = rowsOf(r);
    t = std::clamp(t, 0.0f, 1.0f);
    int i = std::min(rows - 1, int(t * float(rows)));
    float t0 = rowT(i, rows), t1 = rowT(i + 1, rows);
    float v = t1 > t0 ? std::clamp((t - t0) / (t1 - t0), 0.0f, 1.0f) : 0.0f;
    float h = std::max(std::fabs(r.roadWidth) * 0.5f, 1e-6f);
    float u = std::clamp((side + h) / (2 * h), 0.0f, 1.0f);
    Vec3 l0 = roadPoint(r, t0, -h), r0 = roadPoint(r, t0, h);
    Vec3 l1 = roadPoint(r, t1, -h), r1 = roadPoint(r, t1, h);
    if (u <= v) return l0 + (l1 - l0) * v + (r1 - l1) * u;
    return l0 + (r0 - l0) * u + (r1 - r0) * v;
}

Vec3 painted(const RoadStrip& r, float t, float side, float lift) {
    return onSurface(r, t, side) + roadFrame(r, t) * Vec3{0, lift, 0};
}

// A painted band `side` ± half across, from fraction t0 to t1. It has a vertex on every asphalt
// row in between and where either of its edges crosses a row's diagonal, so both edges follow the
// surface's folds.
void stripe(Mesh& m, const RoadStrip& r, float side, float half, float t0, float t1, float lift,
            Color c) {
    const int rows = rowsOf(r);
    const float h = std::max(std::fabs(r.roadWidth) * 0.5f, 1e-6f);
    std::vector<float> ts{t0, t1};
    for (int i = 0; i < rows; ++i) {
        float a = rowT(i, rows), b = rowT(i + 1, rows);
        for (float u : {0.0f, (side - half + h) / (2 * h), (side + half + h) / (2 * h)}) {
            float t = a + (b - a) * std::clamp(u, 0.0f, 1.0f);
            if (t > t0 && t < t1) ts.push_back(t);
        }
    }
    std::sort(ts.begin(), ts.end());
    ts.erase(std::unique(ts.begin(), ts.end(), [](float x, float y) { return y - x < 1e-6f; }),
             ts.end());
    auto base = uint32_t(m.positions.size());
    for (float t : ts) {
        m.positions.push_back(painted(r, t, side - half, lift));
        m.positions.push_back(painted(r, t, side + half, lift));
        m.colors.push_back(c);
        m.colors.push_back(c);
    }
    for (size_t i = 0; i + 1 < ts.size(); ++i) {
        uint32_t a = base + uint32_t(2 * i);
        // left now, left next, right next, right now: faces up, as the asphalt does
        m.indices.insert(m.indices.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
}

}  // namespace

std::vector<Dash> dashesAlong(float length, const RoadMarkings& m) {
    std::vector<Dash> out;
    if (!(length > 0) || !(m.dashPeriod > 0) || !(m.dashLength > 0)) return out;
    int n = std::max(1, int(std::lround(length / m.dashPeriod)));
    n = std::min(n, 4096);
    float period = 1.0f / float(n);
    // Paint and gap keep their proportion on every tile, so the line looks the same throughout.
    float paint = std::min(1.0f, m.dashLength / m.dashPeriod) * period;
    for (int k = 0; k < n; ++k) {
        float mid = (float(k) + 0.5f) * period;
        out.push_back({mid - paint * 0.5f, mid + paint * 0.5f});
    }
    return out;
}

MeshRef roadMarkings(const RoadStrip& r, const RoadMarkings& mk) {
    auto m = std::make_shared<Mesh>();
    m->name = "road markings";
    m->id = Mesh::newId();
    const float halfRoad = std::fabs(r.roadWidth) * 0.5f;
    const float half = std::fabs(mk.lineWidth) * 0.5f;
    if (halfRoad > mk.edgeInset + half) {
        for (float side : {-(halfRoad - mk.edgeInset), halfRoad - mk.edgeInset})
            stripe(*m, r, side, half, 0, 1, mk.lift, mk.edgeColor);
    }
    for (const Dash& d : dashesAlong(std::fabs(r.length), mk))
        stripe(*m, r, 0, half, d.from, d.to, mk.lift, mk.middleColor);
    m->computeNormals();
    m->computeBounds();
    return m;
}

namespace {
// The asphalt of every road tile carries its lines; the verges none.
[[maybe_unused]] const bool kMarkingsRegistered = [] {
    registerDecal("road", [](const MeshShape& s) -> MeshRef {
        const RoadShape* road = s.settings<RoadShape>();
        if (!road || road->part != "asphalt") return nullptr;
        return roadMarkings(*road);
    });
    return true;
}();
}  // namespace

}  // namespace rv
