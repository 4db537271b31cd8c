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

// A point `side` across at fraction t, on the chord between the two asphalt rows around t.
Vec3 onChord(const RoadStrip& r, float t, float side, float lift) {
    const int rows = rowsOf(r);
    t = std::clamp(t, 0.0f, 1.0f);
    int i = std::min(rows - 1, int(t * float(rows)));
    float t0 = rowT(i, rows), t1 = rowT(i + 1, rows);
    float u = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0f;
    Vec3 a = roadPoint(r, t0, side, lift), b = roadPoint(r, t1, side, lift);
    return a + (b - a) * u;
}

// A painted band `side` ± half across, from fraction t0 to t1, with a vertex on every asphalt row
// in between.
void stripe(Mesh& m, const RoadStrip& r, float side, float half, float t0, float t1, float lift,
            Color c) {
    const int rows = rowsOf(r);
    std::vector<float> ts{t0};
    for (int i = 1; i < rows; ++i) {
        float t = rowT(i, rows);
        if (t > t0 && t < t1) ts.push_back(t);
    }
    ts.push_back(t1);
    auto base = uint32_t(m.positions.size());
    for (float t : ts) {
        m.positions.push_back(onChord(r, t, side - half, lift));
        m.positions.push_back(onChord(r, t, side + half, lift));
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
    float paint = std::min(1.0f, m.dashLength / length * float(n)) * period;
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
