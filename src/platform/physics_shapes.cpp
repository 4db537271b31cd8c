// Collision shapes built from the colliders' settings: boxes, spheres, capsules, convex hulls,
// shared triangle meshes (with their internal-edge info) and height fields.
#include <algorithm>
#include <cmath>

#include "platform/object.h"
#include "platform/physics_internal.h"
#include "platform/terrain.h"

namespace rv {

static_assert(sizeof(Vec3) == 3 * sizeof(float), "Bullet reads mesh positions in place");

namespace {

Vec3 absScale(Vec3 s) {
    return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}

}  // namespace

SharedMesh::~SharedMesh() {
    shape.reset();
    edges.reset();
    arrays.reset();
}

std::shared_ptr<SharedMesh> PhysicsWorld::Impl::sharedMesh(const MeshRef& m) {
    if (auto it = meshCache.find(m.get()); it != meshCache.end())
        if (auto sm = it->second.lock()) return sm;
    auto sm = std::make_shared<SharedMesh>();
    sm->mesh = m;
    btIndexedMesh part;
    part.m_numTriangles = int(m->triangleCount());
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m->indices.data());
    part.m_triangleIndexStride = int(3 * sizeof(uint32_t));
    part.m_numVertices = int(m->positions.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(m->positions.data());
    part.m_vertexStride = int(sizeof(Vec3));
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    sm->arrays = std::make_unique<btTriangleIndexVertexArray>();
    sm->arrays->addIndexedMesh(part, PHY_INTEGER);
    sm->shape = std::make_unique<btBvhTriangleMeshShape>(sm->arrays.get(), true, true);
    sm->edges = std::make_unique<btTriangleInfoMap>();
    btGenerateInternalEdgeInfo(sm->shape.get(), sm->edges.get());
    if (meshCache.size() > 64) std::erase_if(meshCache, [](auto& e) { return e.second.expired(); });
    meshCache[m.get()] = sm;
    return sm;
}

void PhysicsWorld::Impl::buildShape(Collider::Impl& c) {
    Collider& col = *c.owner;
    // The old shape may still sit in a compound until that body is rebuilt later in this sync.
    if (c.own) retiredShapes.push_back(std::move(c.own));
    if (c.mesh) retiredMeshes.push_back(std::move(c.mesh));
    detachCollider(c);
    removeObject(c);
    c.shape = nullptr;
    c.concave = false;
    c.waiting = false;
    c.shapeDirty = false;
    c.resolveDirty = true;
    c.builtTrigger = col.isTrigger;
    Vec3 s = absScale(col.transform().lossyScale());
    if (!finite(s)) s = Vec3::one();
    c.builtScale = col.transform().lossyScale();
    std::string problem;

    if (auto* box = dynamic_cast<BoxCollider*>(&col)) {
        Vec3 h = absScale(Vec3::scale(box->size, s)) * 0.5f;
        if (!finite(h)) h = {0.5f, 0.5f, 0.5f};
        h = {std::max(h.x, 1e-4f), std::max(h.y, 1e-4f), std::max(h.z, 1e-4f)};
        auto shape = std::make_unique<btBoxShape>(toBt(h));
        shape->setMargin(std::min(0.04f, std::min({h.x, h.y, h.z})));
        c.own = std::move(shape);
    } else if (auto* sphere = dynamic_cast<SphereCollider*>(&col)) {
        float r = std::fabs(sphere->radius) * std::max({s.x, s.y, s.z});
        c.own = std::make_unique<btSphereShape>(std::isfinite(r) ? std::max(r, 1e-4f) : 0.5f);
    } else if (auto* cap = dynamic_cast<CapsuleCollider*>(&col)) {
        int axis = std::clamp(cap->direction, 0, 2);
        float along = axis == 0 ? s.x : axis == 1 ? s.y : s.z;
        float across = axis == 0   ? std::max(s.y, s.z)
                       : axis == 1 ? std::max(s.x, s.z)
                                   : std::max(s.x, s.y);
        float r = std::max(std::fabs(cap->radius) * across, 1e-4f);
        float h = std::max(std::fabs(cap->height) * along - 2 * r, 0.0f);
        if (!std::isfinite(r) || !std::isfinite(h)) r = 0.5f, h = 1.0f;
        if (axis == 0)
            c.own = std::make_unique<btCapsuleShapeX>(r, h);
        else if (axis == 1)
            c.own = std::make_unique<btCapsuleShape>(r, h);
        else
            c.own = std::make_unique<btCapsuleShapeZ>(r, h);
    } else if (auto* mc = dynamic_cast<MeshCollider*>(&col)) {
        MeshRef m = mc->effectiveMesh();
        RigidBody::Impl* host = nearestBody(col.transform());
        bool hull = mc->convex || (host && !host->owner->isKinematic);
        if (!m) {
            c.waiting = true;  // a mesh filter may get its mesh later
        } else if (std::string p = m->problem(); !p.empty()) {
            problem = "mesh \"" + m->name + "\" " + p;
        } else if (m->triangleCount() == 0) {
            c.waiting = true;
        } else if (hull) {
            auto shape = std::make_unique<btConvexHullShape>();
            for (const Vec3& p : m->positions) shape->addPoint(toBt(Vec3::scale(p, s)), false);
            shape->recalcLocalAabb();
            shape->optimizeConvexHull();
            shape->setMargin(0.01f);
            c.own = std::move(shape);
        } else {
            c.mesh = sharedMesh(m);
            c.concave = true;
            if (s.x != 1 || s.y != 1 || s.z != 1)
                c.own =
                    std::make_unique<btScaledBvhTriangleMeshShape>(c.mesh->shape.get(), toBt(s));
            else
                c.shape = c.mesh->shape.get();
        }
    } else if (dynamic_cast<TerrainCollider*>(&col)) {
        Terrain* t = col.object().getComponent<Terrain>();
        if (!t) {
            problem = "needs a Terrain on the same object";
        } else if (std::string p = t->problem(); !p.empty()) {
            problem = "terrain " + p;
        } else {
            int res = t->resolution;
            c.heights.assign(size_t(res) * size_t(res), 0.0f);
            if (!t->heights.empty())
                std::copy(t->heights.begin(), t->heights.end(), c.heights.begin());
            auto [lo, hi] = std::minmax_element(c.heights.begin(), c.heights.end());
            float minH = *lo, maxH = *hi;
            auto shape = std::make_unique<btHeightfieldTerrainShape>(res, res, c.heights.data(),
                                                                     minH, maxH, 1, false);
            shape->setLocalScaling(
                btVector3(t->size.x / float(res - 1), 1, t->size.z / float(res - 1)));
            // Bullet centres the field on its middle and on the middle of its height range.
            c.heightOffset = {t->size.x * 0.5f, (minH + maxH) * 0.5f, t->size.z * 0.5f};
            c.concave = true;
            c.own = std::move(shape);
        }
    }
    if (c.own) c.shape = c.own.get();
    if (problem != c.problem && !problem.empty())
        warn(col.object().path() + ": " + col.typeName() + " has no shape: " + problem);
    c.problem = problem;
}

MeshRef MeshCollider::effectiveMesh() const {
    if (mesh) return mesh;
    auto* filter = object().getComponent<MeshFilter>();
    return filter ? filter->mesh : nullptr;
}

}  // namespace rv
