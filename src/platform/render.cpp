/*
 * Builds triangle meshes from shape descriptions and keeps the tables behind them: shape types,
 * decal builders, shared materials and one ground painter. Shape types enter the registry through
 * static initialisers; Codec<MeshShape>::read then looks a name up, fills that type's settings,
 * runs its check and wraps the result in a MeshShape whose key is fixed at construction.
 * MeshFilter::onCreate hands the shape to meshes::build, which returns the live mesh with the same
 * key or runs the type's builder. The builders here start with fresh() and end with finish(),
 * after which the mesh is handed out as const.
 */
#include "platform/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>

#include "platform/object.h"
#include "platform/physics.h"

namespace rv {

// ---- Mesh ---------------------------------------------------------------------------------

uint64_t Mesh::newId() {
    // Counting starts at 1 so that 0 stays the mark of a mesh given no id. Relaxed order is
    // enough, since ids only have to differ and order no other memory.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void Mesh::computeBounds() {
    if (positions.empty()) {
        boundsMin = boundsMax = {};
        return;
    }
    // Seeding with a real vertex rather than zero keeps the origin out of the box when the mesh
    // lies away from it.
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
        // Triangles with a bad index are skipped and the loop bound drops a trailing partial one,
        // so this can run on a mesh that problem() would reject.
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
        // A vertex used by no triangle, or whose faces cancel out, has no direction to normalise.
        // It gets up, as does a NaN sum, because NaN > 0 is false.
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

// Pass normals = false when the builder wrote its own. Recomputing would split the cylinder's
// smooth shading at its seam, where two vertices share a point but not their triangles.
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
    // Sizes are taken as absolute because a negative half-extent on one axis would mirror the
    // corners and turn the winding inward.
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
            // The corner is found on a cube of half-size 1 and then scaled. For size (2, 1, 4), h
            // is (1, 0.5, 2), and the first corner of the +x face goes from (1, -1, -1) to (1,
            // -0.5, -2).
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
    // Direct callers get a count forced into range, while content with the same count is refused
    // by the CylinderShape check. Keep the two ranges equal.
    segments = std::clamp(segments, 3, 1024);
    float r = std::fabs(radius), hw = std::fabs(width) * 0.5f;
    auto ring = [&](int i) {
        double a = 2.0 * std::numbers::pi * double(i) / double(segments);
        return Vec3{0, float(std::cos(a)) * r, float(std::sin(a)) * r};
    };
    // Side: its own vertices so the rim stays sharp.
    for (int i = 0; i <= segments; ++i) {
        // The loop runs to i == segments, so the first pair of vertices is repeated at the end and
        // the side quads need no wrap-around.
        Vec3 p = ring(i);
        Vec3 n = Vec3{0, p.y, p.z}.normalized();
        m->positions.push_back({-hw, p.y, p.z});
        m->normals.push_back(n);
        m->positions.push_back({hw, p.y, p.z});
        m->normals.push_back(n);
    }
    for (int i = 0; i < segments; ++i) {
        // Each step pushed two vertices, the even index at -hw and the odd one at +hw. Step i
        // therefore starts at 2 * i, and step i + 1 at a + 2.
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
            // The rim wraps with a modulo here, as all vertices of a cap share one normal. With 16
            // segments, i = 15 joins rim vertex 15 to rim vertex 0.
            uint32_t a = centre + 1 + uint32_t(i), b = centre + 1 + uint32_t((i + 1) % segments);
            // The ring turns from +y towards +z, which is anticlockwise about +x, so centre, a, b
            // faces +x and the other cap needs the reverse order.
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
            // Squared cosines make the slope level out at both the border and the top. With size.y
            // = 4, u = -0.5 and v = 0 the height is 4 * 0.5 * 1 = 2. Only an even segment count
            // puts a vertex at the centre; with 1 segment all four vertices lie on the border and
            // the mesh is flat.
            m->positions.push_back({float(u * 0.5 * size.x), float(size.y * cu * cu * cv * cv),
                                    float(v * 0.5 * size.z)});
        }
    for (int iz = 0; iz < segments; ++iz)
        for (int ix = 0; ix < segments; ++ix) {
            // Vertices are stored row by row along x, n to a row. With 2 segments n is 3, so cell
            // (1, 1) has a = 4 and corners 4, 7, 8, 5.
            auto a = uint32_t(iz * n + ix);
            // back-left, front-left, front-right, back-right seen from above
            quad(*m, a, a + uint32_t(n), a + uint32_t(n) + 1, a + 1);
        }
    return finish(m);
}

MeshRef build(const MeshShape& s) {
    if (s.empty() || !s.type()->build || s.problem()) return nullptr;
    // Equal descriptions share one mesh while any copy is alive.
    static std::map<std::string, std::weak_ptr<const Mesh>, std::less<>> cache;
    // The cache holds weak references, so it keeps no mesh alive; once the last user lets go, the
    // next request builds a new one.
    auto& slot = cache[s.key()];
    if (MeshRef m = slot.lock()) return m;
    MeshRef m = s.type()->build(s.settingsData());
    slot = m;
    // Only expired entries are swept, so the map can stay above 256 while that many meshes are in
    // use. m still holds the new mesh, which keeps its entry from being swept.
    if (cache.size() > 256)
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.expired() ? cache.erase(it) : ++it;
    return m;
}

namespace {
std::map<std::string, DecalBuilder, std::less<>>& decalBuilders() {
    static std::map<std::string, DecalBuilder, std::less<>> b;
    return b;
}
}  // namespace

MeshRef decal(const MeshShape& s) {
    if (s.empty() || s.problem()) return nullptr;
    auto& builders = decalBuilders();
    auto b = builders.find(s.name());
    if (b == builders.end() || !b->second) return nullptr;
    // Every copy of a tile shares one decal. Held here, since only the window asks for them
    // and it asks every frame; a few kinds of tile make a handful of entries.
    static std::map<std::string, MeshRef, std::less<>> cache;
    // A found entry is returned even when it holds null, so a builder that answered null is not
    // run again for that key while the entry stays.
    if (auto it = cache.find(s.key()); it != cache.end()) return it->second;
    // Clearing drops only this cache's references; a decal held elsewhere lives on, and later
    // requests build a new mesh.
    if (cache.size() >= 256) cache.clear();
    MeshRef m = b->second(s);
    cache.emplace(s.key(), m);
    return m;
}

}  // namespace meshes

void registerDecal(std::string_view shapeName, DecalBuilder build) {
    meshes::decalBuilders()[std::string(shapeName)] = std::move(build);
}

// ---- mesh shapes --------------------------------------------------------------------------

MeshShapeRegistry& MeshShapeRegistry::global() {
    // Built on first use, because RV_MESH_SHAPE calls this from static initialisers, whose order
    // across source files is not defined.
    static MeshShapeRegistry r;
    return r;
}

const MeshShapeType* MeshShapeRegistry::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

MeshShapeType& MeshShapeRegistry::add(MeshShapeType t) {
    if (byName_.count(t.name)) {
        // Content naming the shape could not say which one it means.
        std::fprintf(stderr, "rovantis: mesh shape \"%s\" is registered twice\n", t.name.c_str());
        std::abort();
    }
    // The slot is made while t.name is still intact, before t is moved from. The type sits behind
    // a unique_ptr, so its address holds for the MeshShapes that point to it and for
    // registerMeshShape, which fills in fields, check and build after this returns.
    auto& slot = byName_[t.name];
    slot = std::make_unique<MeshShapeType>(std::move(t));
    return *slot;
}

std::vector<std::string> MeshShapeRegistry::names() const {
    std::vector<std::string> out;
    for (auto& [n, t] : byName_) out.push_back(n);
    return out;
}

MeshShape::MeshShape(const MeshShapeType* type, std::shared_ptr<const void> settings) {
    if (!type || !settings) return;
    auto d = std::make_shared<Data>();
    d->type = type;
    d->settings = std::move(settings);
    d->key = type->name;
    // The zero byte ends the name before the raw field bytes begin. With 4-byte float and int, a
    // cylinder key is 8 + 1 + 12 = 21 bytes. The key is made once, so the settings must not change
    // afterwards.
    d->key += '\0';
    for (auto& k : type->keys) k(d->settings.get(), d->key);
    data_ = std::move(d);
}

const std::string& MeshShape::name() const {
    static const std::string none;
    return data_ ? data_->type->name : none;
}

const std::string& MeshShape::key() const {
    static const std::string none;
    return data_ ? data_->key : none;
}

ShapeProblem MeshShape::problem() const {
    if (!data_ || !data_->type->check) return {};
    return data_->type->check(data_->settings.get());
}

void Codec<MeshShape>::read(const json& j, MeshShape& v, const ReadCtx& c) {
    if (!j.is_object()) c.fail("a mesh shape {\"shape\": name, its settings...}");
    std::string name;
    auto named = j.find("shape");
    if (named != j.end()) Codec<std::string>::read(*named, name, c.at("shape"));
    // Only an object with nothing besides an empty "shape" counts as none. {"size": [1, 1, 1]} has
    // one member and no shape, so it goes on to the lookup with an empty name instead of being
    // dropped silently.
    if (name.empty() && j.size() == (named != j.end() ? 1u : 0u)) {
        v = MeshShape();
        return;
    }
    const MeshShapeType* type = MeshShapeRegistry::global().find(name);
    if (!type) {
        std::string known;
        for (auto& n : MeshShapeRegistry::global().names()) known += "\"" + n + "\", ";
        if (!known.empty()) known.resize(known.size() - 2);
        // The lines below dereference type, so they rely on fail() not returning.
        c.at("shape").fail("one of " + known + " or \"\" (there is no shape \"" + name + "\")");
    }
    // Settings start as default-constructed, so a field left out of the content keeps its default.
    std::shared_ptr<void> settings = type->make();
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it == named) continue;
        const std::string& key = it.key();
        const FieldDesc* f = nullptr;
        for (auto& fd : type->fields)
            if (fd.name == key) f = &fd;
        // An unknown key is an error, so a misspelt setting cannot quietly leave the default in
        // place.
        if (!f)
            c.at(key).fail("a setting of shape \"" + name + "\" (there is no field \"" + key +
                           "\")");
        f->read(settings.get(), it.value(), c.at(key));
    }
    MeshShape shape(type, std::move(settings));
    // The check runs after all fields are read, since it may compare several of them, and v is
    // assigned only after that.
    if (ShapeProblem p = shape.problem()) c.at(p.field).fail(p.expected);
    v = std::move(shape);
}

// The engine's own shapes.

RV_MESH_SHAPE(BoxShape, "box", t) {
    t.field("size", &BoxShape::size);
    t.check([](const BoxShape& s) -> ShapeProblem {
        // Written as a negated >= so that NaN, which fails every comparison, is refused too. Zero
        // passes and gives a flat box.
        if (!(s.size.x >= 0 && s.size.y >= 0 && s.size.z >= 0))
            return {"size", "a size of zero or more on each axis"};
        return {};
    });
    t.build([](const BoxShape& s) { return meshes::box(s.size); });
}

RV_MESH_SHAPE(CylinderShape, "cylinder", t) {
    t.field("radius", &CylinderShape::radius);
    t.field("width", &CylinderShape::width);
    t.field("segments", &CylinderShape::segments);
    t.check([](const CylinderShape& s) -> ShapeProblem {
        if (!(s.radius > 0)) return {"radius", "a radius above 0"};
        if (!(s.width >= 0)) return {"width", "a width of zero or more"};
        if (s.segments < 3 || s.segments > 1024) return {"segments", "3 to 1024 segments"};
        return {};
    });
    t.build([](const CylinderShape& s) { return meshes::cylinder(s.radius, s.width, s.segments); });
}

RV_MESH_SHAPE(HillShape, "hill", t) {
    t.field("size", &HillShape::size);
    t.field("segments", &HillShape::segments);
    t.check([](const HillShape& s) -> ShapeProblem {
        // Height only has to be finite: zero gives a flat sheet and a negative value a hollow.
        if (!(s.size.x > 0 && s.size.z > 0 && std::isfinite(s.size.y)))
            return {"size", "a width and depth above 0"};
        if (s.segments < 1 || s.segments > 512) return {"segments", "1 to 512 segments"};
        return {};
    });
    t.build([](const HillShape& s) { return meshes::hill(s.size, s.segments); });
}

// ---- materials ----------------------------------------------------------------------------

static std::map<std::string, MaterialRef>& materials() {
    static std::map<std::string, MaterialRef> m;
    return m;
}

MaterialRef sharedMaterial(const std::string& name) {
    auto& m = materials()[name];
    // The first mention of a name creates a white material, so objects may refer to it before
    // defineMaterial runs.
    if (!m) m = std::make_shared<Material>(Material{name, Color::white()});
    return m;
}

void defineMaterial(const std::string& name, Color color) {
    // Writes into the existing object, so everyone holding the shared material sees the new
    // colour. Copies already made by MeshRenderer::material() do not.
    sharedMaterial(name)->color = color;
}

// ---- components ---------------------------------------------------------------------------

void MeshFilter::onCreate() {
    // A mesh set before creation wins over the shape.
    if (!mesh) mesh = meshes::build(shape);
}

void MeshFilter::setMesh(MeshRef m) {
    mesh = std::move(m);
    // Colliders with a mesh of their own do not depend on this one and are left alone.
    for (auto* c : object().getComponents<MeshCollider>())
        if (!c->mesh) c->markDirty();
}

MaterialRef MeshRenderer::sharedMaterial() const {
    // materialName is a public field that can change at any time, so the cached handle is checked
    // against the name it was fetched for.
    if (!shared_ || sharedName_ != materialName) {
        shared_ = rv::sharedMaterial(materialName);
        sharedName_ = materialName;
    }
    return shared_;
}

Material& MeshRenderer::material() {
    // The copy is taken once; later changes to materialName or to the shared material do not reach
    // it.
    if (!instance_) {
        instance_ = std::make_shared<Material>(*sharedMaterial());
        instance_->name = sharedMaterial()->name + " (Instance)";
    }
    return *instance_;
}

void MeshRenderer::onCreate() {}

namespace {
GroundPainter& groundPainter() {
    static GroundPainter p;
    return p;
}
}  // namespace

void registerGroundPainter(GroundPainter painter) { groundPainter() = std::move(painter); }

GroundSampler groundSamplerFor(Scene& scene) {
    // An empty std::function throws when called, so the painter is tested first. Callers must
    // likewise test the returned sampler, which can be empty.
    return groundPainter() ? groundPainter()(scene) : GroundSampler{};
}

}  // namespace rv
