/*
 * Builds the meshes of roadside props in code and offers them to content by shape name. A
 * registration pairs a settings struct with a check on its values and a function that builds the
 * mesh. The tree component takes the same route when it starts: it hashes its world position,
 * fills tree settings from the hash and asks for the mesh by name, so the same spot gives the same
 * tree. The skirt round a hill is registered separately, as a decal of the hill shape.
 */
#include "strewer/prop_looks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/mesh_build.h"
#include "platform/object.h"
#include "platform/scene.h"
#include "strewer/strewer_area.h"

namespace rv {

namespace {
const Color kBark{0.38f, 0.26f, 0.16f, 1};
const Color kBirchBark{0.85f, 0.84f, 0.8f, 1};

// Hashes the raw bits of the coordinates, so an equal position gives an equal result while a tiny
// move usually gives an unrelated one; 0 and -0 count as different.
uint32_t hashOf(Vec3 p) {
    uint32_t h = 2166136261u;
    for (float f : {p.x, p.y, p.z}) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        h = (h ^ u) * 16777619u;
        h ^= h >> 15;
    }
    return h;
}
}  // namespace

// The foot stands at y = 0 and the sizes are fractions of the height, so a tree keeps its
// proportions. A kind other than pine or birch gets the round tree.
MeshRef propTreeMesh(const PropTreeShape& s) {
    MeshBuilder b(("tree " + s.kind).c_str());
    const float h = s.height;
    const auto seed = uint32_t(s.seed);
    if (s.kind == "pine") {
        b.cylinderY({0, 0, 0}, h * 0.3f, h * 0.045f, h * 0.035f, 7, kBark);
        const Color needles[] = {{0.1f, 0.3f, 0.14f, 1}, {0.12f, 0.34f, 0.16f, 1}, {0.14f, 0.38f, 0.18f, 1}};
        for (int k = 0; k < 3; ++k) {
            // Stacked cones, each upper one starting below the tip of the one under it: they span
            // 0.2 to 0.62, 0.42 to 0.78 and 0.64 to 0.94 of the height, with foot radii of 0.3,
            // 0.225 and 0.15.
            float y = h * (0.2f + 0.22f * float(k)), r = h * (0.3f - 0.075f * float(k));
            b.cylinderY({0, y, 0}, h * (0.42f - 0.06f * float(k)), r, 0, 9, needles[k]);
        }
    } else if (s.kind == "birch") {
        b.cylinderY({0, 0, 0}, h * 0.6f, h * 0.03f, h * 0.022f, 7, kBirchBark);
        b.lumpyBall({0, h * 0.68f, 0}, h * 0.2f, {0.85f, 1.4f, 0.85f}, 0.18f, seed,
                    {0.42f, 0.6f, 0.22f, 1});
    } else {
        b.cylinderY({0, 0, 0}, h * 0.5f, h * 0.06f, h * 0.045f, 8, kBark);
        b.lumpyBall({0, h * 0.62f, 0}, h * 0.3f, {1.05f, 0.85f, 1.05f}, 0.22f, seed,
                    {0.2f, 0.45f, 0.17f, 1});
        b.lumpyBall({h * 0.14f, h * 0.78f, h * 0.05f}, h * 0.17f, {1, 0.9f, 1}, 0.2f, seed + 7,
                    {0.24f, 0.5f, 0.19f, 1});
    }
    return b.finish();
}

// A kind that is not crate, rock or barrel falls through to the billboard, so the kind check in
// the registration is what catches a misspelt name.
MeshRef propMesh(const PropShape& s) {
    MeshBuilder b(("prop " + s.kind).c_str());
    const Vec3 z = s.size;
    const float hx = z.x * 0.5f, hy = z.y * 0.5f, hz = z.z * 0.5f;
    const Color light{1, 1, 1, 1}, shade{0.72f, 0.72f, 0.72f, 1}, dark{0.45f, 0.45f, 0.45f, 1};
    if (s.kind == "crate") {
        // Boards inside a frame of battens along every edge, two seams across each side.
        const float t = std::min({z.x, z.y, z.z}) * 0.09f;
        // The boards are t smaller overall, so they lie t / 2 behind the battens, whose outer
        // faces are flush with the box.
        b.box({0, 0, 0}, {z.x - t, z.y - t, z.z - t}, light);
        for (int axis = 0; axis < 3; ++axis)
            for (float u : {-1.0f, 1.0f})
                for (float v : {-1.0f, 1.0f}) {
                    Vec3 c, size;
                    if (axis == 0) c = {0, u * (hy - t * 0.5f), v * (hz - t * 0.5f)}, size = {z.x, t, t};
                    if (axis == 1) c = {u * (hx - t * 0.5f), 0, v * (hz - t * 0.5f)}, size = {t, z.y, t};
                    if (axis == 2) c = {u * (hx - t * 0.5f), v * (hy - t * 0.5f), 0}, size = {t, t, z.z};
                    b.box(c, size, shade);
                }
        // Two thin slabs right through the crate, at one and two thirds of its height. Their edges
        // stand 0.3 t in front of the boards but stay behind the battens.
        for (float y : {-z.y / 6, z.y / 6})
            b.box({0, y, 0}, {z.x - t * 0.4f, t * 0.35f, z.z - t * 0.4f}, dark);
    } else if (s.kind == "rock") {
        // Dividing the half sizes by r gives the ball the box's proportions: a size of 2, 1, 4
        // gives r = 2 and half extents of 0.95, 0.5 and 1.9 before lumps. The size must be above
        // zero, since r divides.
        const float r = std::max({hx, hy, hz});
        const auto seed = uint32_t(s.seed);
        b.lumpyBall({0, -hy * 0.1f, 0}, r, {hx / r * 0.95f, hy / r * 1.0f, hz / r * 0.95f}, 0.16f,
                    seed, light);
        b.lumpyBall({hx * 0.45f, -hy * 0.45f, -hz * 0.35f}, r * 0.42f, {1, 0.7f, 1}, 0.2f,
                    seed + 11, shade);
    } else if (s.kind == "barrel") {
        const float r = std::min(hx, hz), h = z.y;
        b.cylinderY({0, -hy, 0}, h, r * 0.97f, r * 0.97f, 14, light);
        for (float f : {0.02f, 0.3f, 0.68f, 0.96f})
            b.cylinderY({0, -hy + h * (f - 0.02f), 0}, h * 0.05f, r, r, 14, dark);
        b.cylinderY({0, hy, 0}, h * 0.01f, r * 0.8f, r * 0.8f, 14, shade);  // the lid
    } else {
        // Billboard: a dark frame round a poster on each face, a walkway under it.
        const float f = std::min(z.y, z.z) * 0.06f;
        b.box({0, 0, 0}, {z.x, z.y, z.z}, dark);
        for (float sx : {-1.0f, 1.0f}) {
            // Sits 0.005 in front of the box, because coplanar surfaces would flicker. The lifts
            // stack the layers further out: ground at 0, band at 0.004, emblem and lettering at
            // 0.008.
            const float x = sx * (hx + 0.005f);
            const Vec3 in{0, 0, 0};
            auto panel = [&](float y0, float y1, float z0, float z1, Color c, float lift) {
                const float px = x + sx * lift;
                b.quad({px, y0, z0}, {px, y0, z1}, {px, y1, z1}, {px, y1, z0}, c, in);
            };
            panel(-hy + f, hy - f, -hz + f, hz - f, light, 0);  // the poster's ground
            panel(-hy + f, -hy + f + (z.y - 2 * f) * 0.3f, -hz + f, hz - f, {0.85f, 0.18f, 0.12f, 1},
                  0.004f);  // a red band along its foot
            // A round emblem and three lines of lettering.
            std::vector<Vec3> disc;
            const float cy = hy * 0.25f, cz = -hz * 0.55f, rr = z.y * 0.22f;
            for (int i = 0; i < 16; ++i) {
                // The factor sx reverses the order of the points on the -x face, so seen from in
                // front the ring runs the same way round on both faces.
                float a = float(i) / 16 * 2 * kPi * sx;
                disc.push_back({x + sx * 0.008f, cy + std::sin(a) * rr, cz + std::cos(a) * rr});
            }
            b.face(disc, {0.95f, 0.55f, 0.1f, 1}, in);
            for (int k = 0; k < 3; ++k) {
                float y = hy * (0.5f - 0.28f * float(k));
                panel(y - z.y * 0.05f, y + z.y * 0.05f, -hz * 0.15f, hz * (0.8f - 0.2f * float(k)),
                      {0.1f, 0.1f, 0.12f, 1}, 0.008f);
            }
        }
        b.box({0, -hy - f * 0.5f, 0}, {z.x + 0.6f, f * 0.4f, z.z}, shade);
    }
    return b.finish();
}

MeshRef propSignMesh(const PropSignShape& s) {
    // A yellow board with a black rim and a black arrow pointing along +z (its right seen from
    // the road); the board faces -x and +x alike. The post is the template's own.
    MeshBuilder b("warning sign");
    const float w = s.size.x, h = s.size.y, t = 0.06f;
    const Color yellow{0.98f, 0.8f, 0.1f, 1}, black{0.04f, 0.04f, 0.04f, 1};
    b.box({0, 0, 0}, {t, h, w}, black);
    b.box({0, 0, 0}, {t + 0.01f, h * 0.86f, w * 0.92f}, yellow);
    for (float sx : {-1.0f, 1.0f}) {
        const float x = sx * (t * 0.5f + 0.012f);
        const Vec3 in{0, 0, 0};
        // Shaft and head of the arrow.
        b.quad({x, -h * 0.1f, -w * 0.34f}, {x, -h * 0.1f, w * 0.08f}, {x, h * 0.1f, w * 0.08f},
               {x, h * 0.1f, -w * 0.34f}, black, in);
        b.face({{x, -h * 0.32f, w * 0.06f}, {x, 0, w * 0.38f}, {x, h * 0.32f, w * 0.06f}}, black, in);
    }
    return b.finish();
}

MeshRef hillApron(Vec3 size, int segments) {
    auto m = std::make_shared<Mesh>();
    m->name = "hill apron";
    m->id = Mesh::newId();
    // A multiple of four puts a sample exactly on each corner. The clamp bounds the vertex count
    // and keeps n from being zero.
    const int n = std::clamp(segments, 1, 512) * 4;
    const float hx = size.x * 0.5f, hz = size.z * 0.5f, out = 0.45f, drop = 12;
    const Color ground{0.34f, 0.52f, 0.22f, 1};  // the shoulders' grass, which it continues
    // Round the rim of the hill's square base, then out and down.
    auto rim = [&](int k) {
        // The whole part of a picks the side and the rest the place along it: with 2 segments n is
        // 8, and k = 3 gives a = 1.5, the middle of the +x side.
        float a = float(k) / float(n) * 4;
        int side = int(a) % 4;
        float f = a - float(int(a));
        switch (side) {
            case 0: return Vec3{-hx + 2 * hx * f, 0, -hz};
            case 1: return Vec3{hx, 0, -hz + 2 * hz * f};
            case 2: return Vec3{hx - 2 * hx * f, 0, hz};
            default: return Vec3{-hx, 0, hz - 2 * hz * f};
        }
    };
    for (int k = 0; k < n; ++k) {
        Vec3 p = rim(k);
        Vec3 o{p.x * (1 + out), -drop, p.z * (1 + out)};
        for (Vec3 q : {p, o}) {
            m->positions.push_back(q);
            m->normals.push_back(Vec3::up());
            m->colors.push_back(ground);
        }
    }
    for (int k = 0; k < n; ++k) {
        auto a = uint32_t(2 * k), b = uint32_t(2 * ((k + 1) % n));
        m->indices.insert(m->indices.end(), {a, b, a + 1, b, b + 1, a + 1});
    }
    // Lit as the flat ground it stands in for (its normals stay up), in the shoulders' grass, so
    // where it shows beyond a raised tile it reads as the verge running on and not as a darker
    // band along the hill's foot.
    m->computeBounds();
    return m;
}

// Whatever may be missing from the crown is looked up before anything changes, so an early return
// leaves the template's crown and trunk as they were.
void treeLook::onStart() {
    Transform* c = transform().find(crown);
    if (!c) return;
    const uint32_t h = hashOf(transform().position());
    static const char* kinds[] = {"round", "pine", "birch"};
    PropTreeShape s;
    // Kind, height and seed come from differently shifted hashes. A hash of 1000 gives 1000 % 3 =
    // 1, a pine; 1000 >> 4 = 62, a height of 5.936; and 1000 >> 12 = 0, seed 0. Heights run from
    // 4.2 to just under 7.
    s.kind = kinds[h % 3];
    s.height = 4.2f + float((h >> 4) % 100) / 100.0f * 2.8f;
    s.seed = int((h >> 12) % 1000);
    MeshRef mesh = meshes::build(MeshShape::make("propTree", s));
    if (!mesh) return;
    auto* mf = c->object().getComponent<MeshFilter>();
    auto* mr = c->object().getComponent<MeshRenderer>();
    if (!mf || !mr) return;
    mf->shape = MeshShape();
    mf->setMesh(mesh);
    // The mesh carries its own colours, and white leaves them untinted.
    mr->color = Color::white();
    // The mesh has its foot at its origin and its height built in, so the offset and scale the
    // template gave the crown are cleared.
    c->setLocalPosition({0, 0, 0});
    c->setLocalScale({1, 1, 1});
    if (object().getComponent<FlaggedByStrewer>()) {
        c->setLocalRotation(Quat::identity());
    } else {
        // Upright in the world, keeping only the heading of the tile it was put on.
        Vec3 f = transform().forward();
        f.y = 0;
        // A tile facing straight up or down has no heading left; +z stands in, which avoids
        // normalising a zero vector.
        if (f.sqrLength() < 1e-6f) f = {0, 0, 1};
        c->setRotation(Quat::lookRotation(f.normalized(), Vec3::up()));
    }
    // The new mesh has a trunk of its own, so the template's is hidden.
    if (Transform* t = transform().find(trunk))
        if (auto* r = t->object().getComponent<MeshRenderer>()) r->visible = false;
}

RV_COMPONENT(treeLook, t) {
    t.field("crown", &treeLook::crown);
    t.field("trunk", &treeLook::trunk);
}

RV_MESH_SHAPE(PropTreeShape, "propTree", t) {
    t.field("kind", &PropTreeShape::kind);
    t.field("height", &PropTreeShape::height);
    t.field("seed", &PropTreeShape::seed);
    t.check([](const PropTreeShape& s) -> ShapeProblem {
        if (s.kind != "round" && s.kind != "pine" && s.kind != "birch")
            return {"kind", "\"round\", \"pine\" or \"birch\""};
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(s.height > 0.1f && s.height < 200)) return {"height", "0.1 to 200 units"};
        return {};
    });
    t.build([](const PropTreeShape& s) { return propTreeMesh(s); });
}

RV_MESH_SHAPE(PropSignShape, "propSign", t) {
    t.field("size", &PropSignShape::size);
    t.check([](const PropSignShape& s) -> ShapeProblem {
        if (!(s.size.x > 0.05f && s.size.x < 50 && s.size.y > 0.05f && s.size.y < 50))
            return {"size", "two sizes from 0.05 to 50 units"};
        return {};
    });
    t.build([](const PropSignShape& s) { return propSignMesh(s); });
}

RV_MESH_SHAPE(PropShape, "prop", t) {
    t.field("kind", &PropShape::kind);
    t.field("size", &PropShape::size);
    t.field("seed", &PropShape::seed);
    t.check([](const PropShape& s) -> ShapeProblem {
        if (s.kind != "crate" && s.kind != "rock" && s.kind != "barrel" && s.kind != "billboard")
            return {"kind", "\"crate\", \"rock\", \"barrel\" or \"billboard\""};
        for (float v : {s.size.x, s.size.y, s.size.z})
            if (!(v > 0.05f && v < 100)) return {"size", "three sizes from 0.05 to 100 units"};
        return {};
    });
    t.build([](const PropShape& s) { return propMesh(s); });
}

// Initialising this constant is what runs the registration; its value does not matter. Settings
// that are not a HillShape yield no apron.
[[maybe_unused]] const bool kApron = [] {
    registerDecal("hill", [](const MeshShape& s) -> MeshRef {
        const HillShape* h = s.settings<HillShape>();
        return h ? hillApron(h->size, h->segments) : nullptr;
    });
    return true;
}();

}  // namespace rv
