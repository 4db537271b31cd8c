#include "platform/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

#include "platform/object.h"
#include "platform/physics.h"

namespace rv {

// ---- Mesh ---------------------------------------------------------------------------------

uint64_t Mesh::newId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void Mesh::computeBounds() {
    if (positions.empty()) {
        boundsMin = boundsMax = {};
        return;
    }
    boundsMin = boundsMax = positions.front();
    for (const Vec3& p : positions) {
        boundsMin = {std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y),
                     std::min(boundsMin.z, p.z)};
        boundsMax = {std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y),
                     std::max(boundsMax.z, p.z)};
    }
}

void Mesh::computeNormals() {
    std::vector<Vec3> sum(positions.size());
    const size_t n = positions.size();
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= n || b >= n || c >= n) continue;
        // Unnormalised: the cross product's length is twice the area, which is the weight.
        Vec3 f = Vec3::cross(positions[b] - positions[a], positions[c] - positions[a]);
        sum[a] += f;
        sum[b] += f;
        sum[c] += f;
    }
    normals.resize(n);
    for (size_t i = 0; i < n; ++i) {
        Vec3 v = sum[i].normalized();
        normals[i] = v.sqrLength() > 0 ? v : Vec3::up();
    }
}

std::string Mesh::problem() const {
    if (indices.size() % 3 != 0)
        return "has " + std::to_string(indices.size()) + " indices, not a multiple of 3";
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] >= positions.size())
            return "index " + std::to_string(i) + " is " + std::to_string(indices[i]) +
                   ", past its " + std::to_string(positions.size()) + " vertices";
    for (size_t i = 0; i < positions.size(); ++i)
        if (!std::isfinite(positions[i].x) || !std::isfinite(positions[i].y) ||
            !std::isfinite(positions[i].z))
            return "vertex " + std::to_string(i) + " is not a finite point";
    return {};
}

namespace meshes {

namespace {

std::shared_ptr<Mesh> fresh(std::string name) {
    auto m = std::make_shared<Mesh>();
    m->name = std::move(name);
    m->id = Mesh::newId();
    return m;
}

MeshRef finish(std::shared_ptr<Mesh> m, bool normals = true) {
    if (normals) m->computeNormals();
    m->computeBounds();
    return m;
}

void quad(Mesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // a b c d go round the quad so that cross(b - a, c - a) faces out.
    m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
}

}  // namespace

MeshRef box(Vec3 size) {
    auto m = fresh("box");
    Vec3 h{std::fabs(size.x) * 0.5f, std::fabs(size.y) * 0.5f, std::fabs(size.z) * 0.5f};
    // Each face: outward normal and two in-plane axes u, v with cross(v, u) = normal, so the
    // corners -u-v, -u+v, +u+v, +u-v wind outward.
    struct Face {
        Vec3 n, u, v;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Face& f : faces) {
        auto base = uint32_t(m->positions.size());
        auto corner = [&](float su, float sv) {
            Vec3 p = f.n + f.u * su + f.v * sv;
            m->positions.push_back(Vec3::scale(p, h));
            m->normals.push_back(f.n);
        };
        corner(-1, -1);
        corner(-1, 1);
        corner(1, 1);
        corner(1, -1);
        quad(*m, base, base + 1, base + 2, base + 3);
    }
    return finish(m, false);
}

MeshRef cylinder(float radius, float width, int segments) {
    auto m = fresh("cylinder");
    segments = std::clamp(segments, 3, 1024);
    float r = std::fabs(radius), hw = std::fabs(width) * 0.5f;
    auto ring = [&](int i) {
        double a = 2.0 * std::numbers::pi * double(i) / double(segments);
        return Vec3{0, float(std::cos(a)) * r, float(std::sin(a)) * r};
    };
    // Side: its own vertices so the rim stays sharp.
    for (int i = 0; i <= segments; ++i) {
        Vec3 p = ring(i);
        Vec3 n = Vec3{0, p.y, p.z}.normalized();
        m->positions.push_back({-hw, p.y, p.z});
        m->normals.push_back(n);
        m->positions.push_back({hw, p.y, p.z});
        m->normals.push_back(n);
    }
    for (int i = 0; i < segments; ++i) {
        auto a = uint32_t(2 * i);
        quad(*m, a, a + 2, a + 3, a + 1);
    }
    // Caps: a centre and a fan on each end.
    for (int side : {-1, 1}) {
        auto centre = uint32_t(m->positions.size());
        Vec3 n{float(side), 0, 0};
        m->positions.push_back({hw * float(side), 0, 0});
        m->normals.push_back(n);
        for (int i = 0; i < segments; ++i) {
            Vec3 p = ring(i);
            m->positions.push_back({hw * float(side), p.y, p.z});
            m->normals.push_back(n);
        }
        for (int i = 0; i < segments; ++i) {
            uint32_t a = centre + 1 + uint32_t(i), b = centre + 1 + uint32_t((i + 1) % segments);
            if (side > 0)
                m->indices.insert(m->indices.end(), {centre, a, b});
            else
                m->indices.insert(m->indices.end(), {centre, b, a});
        }
    }
    return finish(m, false);
}

MeshRef hill(Vec3 size, int segments) {
    auto m = fresh("hill");
    segments = std::clamp(segments, 1, 512);
    const int n = segments + 1;
    for (int iz = 0; iz < n; ++iz)
        for (int ix = 0; ix < n; ++ix) {
            double u = double(ix) / segments * 2 - 1, v = double(iz) / segments * 2 - 1;
            double cu = std::cos(u * std::numbers::pi * 0.5),
                   cv = std::cos(v * std::numbers::pi * 0.5);
            m->positions.push_back({float(u * 0.5 * size.x), float(size.y * cu * cu * cv * cv),
                                    float(v * 0.5 * size.z)});
        }
    for (int iz = 0; iz < segments; ++iz)
        for (int ix = 0; ix < segments; ++ix) {
            auto a = uint32_t(iz * n + ix);
            // back-left, front-left, front-right, back-right seen from above
            quad(*m, a, a + uint32_t(n), a + uint32_t(n) + 1, a + 1);
        }
    return finish(m);
}

// ---- road strips --------------------------------------------------------------------------

namespace {

double smoothStep(double t) {
    return t * t * (3.0 - 2.0 * t);
}

// Centre line at fraction t, in double so long chains stay tight.
void centre(const RoadStrip& r, double t, double& x, double& y, double& z) {
    double theta = double(r.turn) * std::numbers::pi / 180.0;
    double L = double(r.length);
    if (std::fabs(theta) < 1e-9) {
        x = 0;
        z = L * t;
    } else {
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
    Vec3 off = roadFrame(r, float(tt)) * Vec3{side, up, 0};
    return {float(x + double(off.x)), float(y + double(off.y)), float(z + double(off.z))};
}

void roadEnd(const RoadStrip& r, Vec3& position, Vec3& euler) {
    position = roadPoint(r, 1, 0);
    euler = {0, r.turn, r.bank};
}

void roadEnd(const RoadStrip& r, Vec3& position, Quat& rotation) {
    Vec3 e;
    roadEnd(r, position, e);
    rotation = Quat::euler(e);
}

namespace {

// One band of the cross-section from `from` to `to` (lateral offsets, left to right).
void band(Mesh& m, const RoadStrip& r, float from, float to) {
    int rows = std::clamp(r.segments, 1, 4096);
    auto base = uint32_t(m.positions.size());
    for (int i = 0; i <= rows; ++i) {
        float t = i == rows ? 1.0f : float(i) / float(rows);
        m.positions.push_back(roadPoint(r, t, from));
        m.positions.push_back(roadPoint(r, t, to));
    }
    for (int i = 0; i < rows; ++i) {
        uint32_t a = base + uint32_t(2 * i);
        // left now, left next, right next, right now
        quad(m, a, a + 2, a + 3, a + 1);
    }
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
    band(*m, r, -h - s, -h);
    band(*m, r, h, h + s);
    return finish(m);
}

namespace {

std::string key(const MeshShape& s) {
    std::ostringstream k;
    k.precision(9);
    k << s.shape << '|' << s.size.x << ',' << s.size.y << ',' << s.size.z << '|' << s.radius << '|'
      << s.width << '|' << s.segments << '|' << s.length << '|' << s.turn << '|' << s.climb << '|'
      << s.bank << '|' << s.startBank << '|' << s.roadWidth << '|' << s.shoulder << '|' << s.part;
    return k.str();
}

MeshRef buildNew(const MeshShape& s) {
    if (s.shape == "box") return box(s.size);
    if (s.shape == "cylinder") return cylinder(s.radius, s.width, s.segments);
    if (s.shape == "hill") return hill(s.size, s.segments);
    RoadStrip r{s.length,    s.turn,      s.climb,    s.bank,
                s.startBank, s.roadWidth, s.shoulder, s.segments};
    return s.part == "shoulders" ? roadShoulders(r) : roadAsphalt(r);
}

}  // namespace

MeshRef build(const MeshShape& s) {
    if (s.shape.empty() || !s.problem().empty()) return nullptr;
    // Equal descriptions share one mesh while any copy is alive.
    static std::map<std::string, std::weak_ptr<const Mesh>> cache;
    std::string k = key(s);
    auto& slot = cache[k];
    if (MeshRef m = slot.lock()) return m;
    MeshRef m = buildNew(s);
    slot = m;
    if (cache.size() > 256)
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.expired() ? cache.erase(it) : ++it;
    return m;
}

}  // namespace meshes

std::string MeshShape::problem(std::string* field) const {
    auto fail = [&](const char* f, std::string what) {
        if (field) *field = f;
        return what;
    };
    auto finite = [](float v) { return std::isfinite(v); };
    if (shape.empty()) return {};
    if (shape == "box") {
        if (!(size.x >= 0 && size.y >= 0 && size.z >= 0))
            return fail("size", "a size of zero or more on each axis");
    } else if (shape == "cylinder") {
        if (!(radius > 0)) return fail("radius", "a radius above 0");
        if (!(width >= 0)) return fail("width", "a width of zero or more");
        if (segments < 3 || segments > 1024) return fail("segments", "3 to 1024 segments");
    } else if (shape == "hill") {
        if (!(size.x > 0 && size.z > 0 && finite(size.y)))
            return fail("size", "a width and depth above 0");
        if (segments < 1 || segments > 512) return fail("segments", "1 to 512 segments");
    } else if (shape == "road") {
        if (!(length > 0)) return fail("length", "a length above 0");
        if (!finite(turn) || std::fabs(turn) > 360)
            return fail("turn", "a turn between -360 and 360 degrees");
        if (!finite(climb)) return fail("climb", "a finite climb");
        if (!finite(bank) || std::fabs(bank) > 90)
            return fail("bank", "a bank between -90 and 90 degrees");
        if (!finite(startBank) || std::fabs(startBank) > 90)
            return fail("startBank", "a start bank between -90 and 90 degrees");
        if (!(roadWidth > 0)) return fail("roadWidth", "a road width above 0");
        if (!(shoulder >= 0)) return fail("shoulder", "a shoulder of zero or more");
        if (segments < 1 || segments > 4096) return fail("segments", "1 to 4096 segments");
        if (part != "asphalt" && part != "shoulders")
            return fail("part", "\"asphalt\" or \"shoulders\"");
    } else {
        return fail("shape", "one of \"box\", \"cylinder\", \"hill\", \"road\" or \"\"");
    }
    return {};
}

// ---- materials ----------------------------------------------------------------------------

static std::map<std::string, MaterialRef>& materials() {
    static std::map<std::string, MaterialRef> m;
    return m;
}

MaterialRef sharedMaterial(const std::string& name) {
    auto& m = materials()[name];
    if (!m) m = std::make_shared<Material>(Material{name, Color::white()});
    return m;
}

void defineMaterial(const std::string& name, Color color) {
    sharedMaterial(name)->color = color;
}

// ---- components ---------------------------------------------------------------------------

void MeshFilter::onCreate() {
    if (!mesh) mesh = meshes::build(shape);
}

void MeshFilter::setMesh(MeshRef m) {
    mesh = std::move(m);
    for (auto* c : object().getComponents<MeshCollider>())
        if (!c->mesh) c->markDirty();
}

MaterialRef MeshRenderer::sharedMaterial() const {
    if (!shared_ || sharedName_ != materialName) {
        shared_ = rv::sharedMaterial(materialName);
        sharedName_ = materialName;
    }
    return shared_;
}

Material& MeshRenderer::material() {
    if (!instance_) {
        instance_ = std::make_shared<Material>(*sharedMaterial());
        instance_->name = sharedMaterial()->name + " (Instance)";
    }
    return *instance_;
}

void MeshRenderer::onCreate() {}

}  // namespace rv
