// Collision shapes built from the colliders' settings: boxes, spheres, capsules, convex hulls,
// shared triangle meshes (with their internal-edge info) and height fields.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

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

// ---- ground plans of meshes ----------------------------------------------------------------

namespace {

// The cell a coordinate (in cells from the grid's corner) falls in, clamped to 0..n-1 before the
// conversion: far points' cell numbers need not fit an int.
int cellOf(float f, int n) {
    if (!(f > 0)) return 0;
    if (f >= float(n - 1)) return n - 1;
    return int(f);
}

}  // namespace

void MeshPlan::build(const Mesh& mesh, btBvhTriangleMeshShape* shape) {
    everywhere_ = true;
    filled_.clear();
    tree_ = nullptr;
    leaves_.clear();
    cellStart_.clear();
    cellLeaves_.clear();
    const auto& pos = mesh.positions;
    const auto& idx = mesh.indices;
    if (pos.empty() || idx.size() < 3) return;
    for (uint32_t i : idx)
        if (i >= pos.size()) return;
    float lx = pos[0].x, hx = lx, lz = pos[0].z, hz = lz;
    for (const Vec3& p : pos) {
        if (!finite(p)) return;
        lx = std::min(lx, p.x);
        hx = std::max(hx, p.x);
        lz = std::min(lz, p.z);
        hz = std::max(hz, p.z);
    }
    // At most 32 cells a side, none smaller than a metre: a wheel's ray meets one to four.
    const float extent = std::max(hx - lx, hz - lz);
    if (!(extent < 1e6f)) return;
    cell_ = std::max(extent / 32.0f, 1.0f);
    inverseCell_ = 1.0f / cell_;
    x0_ = lx - cell_;
    z0_ = lz - cell_;
    nx_ = int((hx - x0_) * inverseCell_) + 2;
    nz_ = int((hz - z0_) * inverseCell_) + 2;
    filled_.assign(size_t(nx_) * size_t(nz_), 0);
    // (cell, triangle) for every mark, for the cells' triangle lists; past a million marks (8 MB
    // while building) the lists are left out and rays go to Bullet's walk.
    constexpr size_t kMostMarks = size_t(1) << 20;
    std::vector<uint64_t> marks;
    bool listing = shape != nullptr && idx.size() / 3 < (size_t(1) << 21);
    int64_t budget = 4'000'000;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vec3 a = pos[idx[t]], b = pos[idx[t + 1]], c = pos[idx[t + 2]];
        // Bullet lets a hit lie outside a triangle by a ten-thousandth of its size; a hundredth
        // of its longest edge and a centimetre more keep every such hit inside the marked cells.
        const float edge =
            std::sqrt(std::max({(b - a).sqrLength(), (c - b).sqrLength(), (a - c).sqrLength()}));
        const float m = edge * 0.01f + 0.01f;
        const float ax = std::min({a.x, b.x, c.x}) - m, bx = std::max({a.x, b.x, c.x}) + m;
        const float az = std::min({a.z, b.z, c.z}) - m, bz = std::max({a.z, b.z, c.z}) + m;
        const int i0 = cellOf((ax - x0_) * inverseCell_, nx_);
        const int i1 = cellOf((bx - x0_) * inverseCell_, nx_);
        const int k0 = cellOf((az - z0_) * inverseCell_, nz_);
        const int k1 = cellOf((bz - z0_) * inverseCell_, nz_);
        // Bounded work for any mesh: past the budget every ray is simply left to Bullet.
        budget -= int64_t(i1 - i0 + 1) * int64_t(k1 - k0 + 1);
        if (budget < 0) {
            filled_.clear();
            return;
        }
        // The triangle's outline in the plan: a cell is left out only when one of the three
        // edges has the whole cell (grown by the margin) on its outer side.
        const float area = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
        const bool flatOutline = std::fabs(area) <= 1e-6f * (edge * edge + 1e-6f);
        for (int i = i0; i <= i1; ++i)
            for (int k = k0; k <= k1; ++k) {
                bool outside = false;
                if (!flatOutline) {
                    const float cx0 = x0_ + float(i) * cell_ - m, cx1 = cx0 + cell_ + 2 * m;
                    const float cz0 = z0_ + float(k) * cell_ - m, cz1 = cz0 + cell_ + 2 * m;
                    const Vec3 v[3] = {a, b, c};
                    for (int e = 0; e < 3 && !outside; ++e) {
                        const Vec3 p = v[e], q = v[(e + 1) % 3];
                        // Inward normal of edge p->q for the triangle's winding in the plan.
                        float nx = -(q.z - p.z), nz = q.x - p.x;
                        if (area < 0) nx = -nx, nz = -nz;
                        // The cell corner furthest inward still outside: the whole cell is out.
                        const float fx = nx > 0 ? cx1 : cx0, fz = nz > 0 ? cz1 : cz0;
                        if ((fx - p.x) * nx + (fz - p.z) * nz < 0) outside = true;
                    }
                }
                if (outside) continue;
                const size_t at = size_t(k) * size_t(nx_) + size_t(i);
                filled_[at] = 1;
                if (listing) {
                    if (marks.size() == kMostMarks) {
                        listing = false;
                        marks = {};
                    } else {
                        marks.push_back(uint64_t(at) << 32 | uint64_t(t / 3));
                    }
                }
            }
    }
    everywhere_ = false;
    if (listing) index(mesh, *shape, marks);
}

void MeshPlan::index(const Mesh& mesh, btBvhTriangleMeshShape& shape,
                     std::vector<uint64_t>& marks) {
    btOptimizedBvh* tree = shape.getOptimizedBvh();
    if (!tree || !tree->isQuantized()) return;
    // A tree over n triangles has 2n - 1 nodes, which its walk visits in array order; its
    // leaves, in that order, are the order in which a ray meets the triangles.
    const size_t triangles = mesh.indices.size() / 3;
    const QuantizedNodeArray& nodes = tree->getQuantizedNodeArray();
    const size_t used = 2 * triangles - 1;
    if (size_t(nodes.size()) < used) return;
    std::vector<uint32_t> order(triangles, ~0u);
    std::vector<Leaf> leaves;
    leaves.reserve(triangles);
    for (size_t n = 0; n < used; ++n) {
        const btQuantizedBvhNode& node = nodes[int(n)];
        if (!node.isLeafNode()) continue;
        const int part = node.getPartId(), t = node.getTriangleIndex();
        if (part != 0 || t < 0 || size_t(t) >= triangles || order[size_t(t)] != ~0u) return;
        order[size_t(t)] = uint32_t(leaves.size());
        Leaf l;
        for (int j = 0; j < 3; ++j) {
            const Vec3 p = mesh.positions[mesh.indices[3 * size_t(t) + size_t(j)]];
            l.v[3 * j] = p.x;
            l.v[3 * j + 1] = p.y;
            l.v[3 * j + 2] = p.z;
        }
        const btVector3 lo = tree->unQuantize(node.m_quantizedAabbMin);
        const btVector3 hi = tree->unQuantize(node.m_quantizedAabbMax);
        for (int j = 0; j < 3; ++j) {
            l.lo[j] = lo[j];
            l.hi[j] = hi[j];
            l.qlo[j] = node.m_quantizedAabbMin[j];
            l.qhi[j] = node.m_quantizedAabbMax[j];
        }
        l.part = part;
        l.triangle = t;
        leaves.push_back(l);
    }
    if (leaves.size() != triangles) return;
    // Each cell's leaves in the walk's order.
    for (uint64_t& mark : marks) mark = (mark >> 32) << 32 | order[size_t(mark & 0xffffffffu)];
    std::sort(marks.begin(), marks.end());
    const size_t cells = size_t(nx_) * size_t(nz_);
    cellStart_.assign(cells + 1, 0);
    cellLeaves_.resize(marks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        ++cellStart_[size_t(marks[i] >> 32) + 1];
        cellLeaves_[i] = uint32_t(marks[i] & 0xffffffffu);
    }
    for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
    leaves_ = std::move(leaves);
    tree_ = tree;
}

MeshPlan::Cover MeshPlan::cover(float lx, float hx, float lz, float hz, int most, int& i0,
                                int& i1, int& k0, int& k1) const {
    if (everywhere_) return Cover::unknown;
    // A margin for the rounding between this and Bullet's own move of the ray into mesh space.
    const float slack = 0.01f + 1e-5f * (std::fabs(lx) + std::fabs(lz));
    lx -= slack;
    hx += slack;
    lz -= slack;
    hz += slack;
    if (!(lx == lx) || !(lz == lz) || !(hx == hx) || !(hz == hz)) return Cover::unknown;
    const float fx0 = (lx - x0_) * inverseCell_, fx1 = (hx - x0_) * inverseCell_;
    const float fz0 = (lz - z0_) * inverseCell_, fz1 = (hz - z0_) * inverseCell_;
    if (fx1 < 0 || fz1 < 0 || fx0 >= float(nx_) || fz0 >= float(nz_)) return Cover::none;
    i0 = cellOf(fx0, nx_);
    i1 = cellOf(fx1, nx_);
    k0 = cellOf(fz0, nz_);
    k1 = cellOf(fz1, nz_);
    return (i1 - i0 + 1) * (k1 - k0 + 1) > most ? Cover::unknown : Cover::cells;
}

bool MeshPlan::mayHit(const btVector3& from, const btVector3& to) const {
    if (everywhere_) return true;
    return mayHitArea(std::min(from.x(), to.x()), std::max(from.x(), to.x()),
                      std::min(from.z(), to.z()), std::max(from.z(), to.z()));
}

bool MeshPlan::mayHitArea(float lx, float hx, float lz, float hz) const {
    int i0 = 0, i1 = 0, k0 = 0, k1 = 0;
    // A long ray across many cells is left to Bullet.
    const Cover c = cover(lx, hx, lz, hz, 64, i0, i1, k0, k1);
    if (c != Cover::cells) return c == Cover::unknown;
    for (int k = k0; k <= k1; ++k)
        for (int i = i0; i <= i1; ++i)
            if (filled_[size_t(k) * size_t(nx_) + size_t(i)]) return true;
    return false;
}

namespace {

// Hands a triangle's hit on as Bullet's own ray test of a concave shape does: the normal turned
// into the world, the part and the triangle's index.
struct MeshRayHits : btTriangleRaycastCallback {
    MeshRayHits(const btVector3& from, const btVector3& to,
                btCollisionWorld::RayResultCallback& result, const btCollisionObject& object)
        : btTriangleRaycastCallback(from, to, result.m_flags), result(result), object(object) {}
    btScalar reportHit(const btVector3& normal, btScalar fraction, int part,
                       int triangle) override {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = part;
        info.m_triangleIndex = triangle;
        const btVector3 world = object.getWorldTransform().getBasis() * normal;
        btCollisionWorld::LocalRayResult hit(&object, &info, world, fraction);
        return result.addSingleResult(hit, true);
    }
    btCollisionWorld::RayResultCallback& result;
    const btCollisionObject& object;
};

}  // namespace

bool MeshPlan::rayTest(const btTransform& fromWorld, const btTransform& toWorld,
                       const btCollisionObject& object,
                       btCollisionWorld::RayResultCallback& result) const {
    if (!tree_) return false;
    // Into mesh space the way Bullet's ray test moves it.
    const btTransform toLocal = object.getWorldTransform().inverse();
    const btVector3 from = toLocal * fromWorld.getOrigin(), to = toLocal * toWorld.getOrigin();
    int i0 = 0, i1 = 0, k0 = 0, k1 = 0;
    // A wheel's ray or the dust probe meets one cell, two or four at a cell's edge.
    const Cover c = cover(std::min(from.x(), to.x()), std::max(from.x(), to.x()),
                          std::min(from.z(), to.z()), std::max(from.z(), to.z()), 4, i0, i1, k0,
                          k1);
    if (c != Cover::cells) return c == Cover::none;
    // The leaves of those cells, each once, in the walk's order.
    constexpr size_t kMostLeaves = 256;
    uint32_t gathered[kMostLeaves];
    const uint32_t* first = nullptr;
    size_t count = 0;
    if (i0 == i1 && k0 == k1) {
        const size_t at = size_t(k0) * size_t(nx_) + size_t(i0);
        first = cellLeaves_.data() + cellStart_[at];
        count = cellStart_[at + 1] - cellStart_[at];
    } else {
        for (int k = k0; k <= k1; ++k)
            for (int i = i0; i <= i1; ++i) {
                const size_t at = size_t(k) * size_t(nx_) + size_t(i);
                const size_t n = cellStart_[at + 1] - cellStart_[at];
                if (count + n > kMostLeaves) return false;
                std::copy_n(cellLeaves_.data() + cellStart_[at], n, gathered + count);
                count += n;
            }
        std::sort(gathered, gathered + count);
        count = size_t(std::unique(gathered, gathered + count) - gathered);
        first = gathered;
    }
    // Nothing under the ray. A ray too short to have a direction hits nothing either: Bullet's
    // walk gets no number out of it and so tests no triangle.
    if (count == 0 || !((to - from).length2() > 0)) return true;

    // The ray as Bullet's walk of the tree sets it up.
    btVector3 direction = to - from;
    direction.normalize();
    const btScalar lambdaMax = direction.dot(to - from);
    btVector3 inverse;
    unsigned signs[3];
    for (int j = 0; j < 3; ++j) {
        inverse[j] = direction[j] == btScalar(0) ? btScalar(BT_LARGE_FLOAT)
                                                 : btScalar(1) / direction[j];
        signs[j] = inverse[j] < btScalar(0);
    }
    btVector3 boxLo = from, boxHi = from;
    boxLo.setMin(to);
    boxHi.setMax(to);
    unsigned short qlo[3], qhi[3];
    tree_->quantizeWithClamp(qlo, boxLo, 0);
    tree_->quantizeWithClamp(qhi, boxHi, 1);

    MeshRayHits hits(from, to, result, object);
    hits.m_hitFraction = result.m_closestHitFraction;
    for (size_t n = 0; n < count; ++n) {
        const Leaf& l = leaves_[first[n]];
        // The walk's two tests of a leaf; a leaf that passes them also passes its ancestors'
        // (their boxes hold it), so it is exactly the set of leaves the walk hands on.
        if (!testQuantizedAabbAgainstQuantizedAabb(qlo, qhi, l.qlo, l.qhi)) continue;
        const btVector3 bounds[2] = {btVector3(l.lo[0], l.lo[1], l.lo[2]),
                                     btVector3(l.hi[0], l.hi[1], l.hi[2])};
        btScalar tmin = 1;
        if (!btRayAabb2(from, inverse, signs, bounds, tmin, 0, lambdaMax)) continue;
        btVector3 triangle[3] = {btVector3(l.v[0], l.v[1], l.v[2]),
                                 btVector3(l.v[3], l.v[4], l.v[5]),
                                 btVector3(l.v[6], l.v[7], l.v[8])};
        hits.processTriangle(triangle, l.part, l.triangle);
    }
    return true;
}

namespace {

const MeshPlan* planOf(const btCollisionObject& o) {
    if (o.getUserIndex() != kOwnerCollider) return nullptr;
    const auto* c = static_cast<const Collider::Impl*>(o.getUserPointer());
    if (!c || !c->mesh || c->shape != c->mesh->shape.get()) return nullptr;
    return &c->mesh->plan;
}

}  // namespace

void rayTestObject(const btTransform& from, const btTransform& to, btCollisionObject& o,
                   btCollisionWorld::RayResultCallback& result) {
    if (const MeshPlan* plan = planOf(o)) {
        if (plan->rayTest(from, to, o, result)) return;
        const btTransform& T = o.getWorldTransform();
        if (!plan->mayHit(T.invXform(from.getOrigin()), T.invXform(to.getOrigin()))) return;
    }
    btCollisionWorld::rayTestSingle(from, to, &o, o.getCollisionShape(), o.getWorldTransform(),
                                    result);
}

bool boxMayHit(const btCollisionObject& o, const btVector3& lo, const btVector3& hi) {
    const MeshPlan* plan = planOf(o);
    if (!plan) return true;
    // The box's extent along the mesh's local x and z: its half sizes through the rotation.
    const btTransform& T = o.getWorldTransform();
    const btVector3 centre = T.invXform((lo + hi) * 0.5f), half = (hi - lo) * 0.5f;
    const btMatrix3x3& R = T.getBasis();
    const float ex = std::fabs(R[0][0]) * half.x() + std::fabs(R[1][0]) * half.y() +
                     std::fabs(R[2][0]) * half.z();
    const float ez = std::fabs(R[0][2]) * half.x() + std::fabs(R[1][2]) * half.y() +
                     std::fabs(R[2][2]) * half.z();
    return plan->mayHitArea(centre.x() - ex, centre.x() + ex, centre.z() - ez, centre.z() + ez);
}

void SharedMesh::makeEdges() {
    if (edges || !shape) return;
    edges = std::make_unique<btTriangleInfoMap>();
    btGenerateInternalEdgeInfo(shape.get(), edges.get());
}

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
    const btIndexedMesh part = bulletPartOf(*m);
    sm->arrays = std::make_unique<btTriangleIndexVertexArray>();
    sm->arrays->addIndexedMesh(part, PHY_INTEGER);
    sm->shape = std::make_unique<btBvhTriangleMeshShape>(sm->arrays.get(), true, true);
    sm->shape->setUserPointer(sm.get());  // for the contact callback's makeEdges()
    sm->plan.build(*m, sm->shape.get());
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
