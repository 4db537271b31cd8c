// Queries against the physical world: ray tests, answered with the collider, its object and
// the hit point, after a sync so they see this frame's moves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/object.h"
#include "platform/physics_internal.h"

namespace rv {

void proxiesInBox(btDbvtBroadphase& broadphase, const btVector3& lo, const btVector3& hi,
                  std::vector<btDbvtProxy*>& out) {
    struct Collect : btBroadphaseAabbCallback {
        std::vector<btDbvtProxy*>* out = nullptr;
        bool process(const btBroadphaseProxy* p) override {
            out->push_back(static_cast<btDbvtProxy*>(const_cast<btBroadphaseProxy*>(p)));
            return true;
        }
    } collect;
    out.clear();
    collect.out = &out;
    broadphase.aabbTest(lo, hi, collect);
}

namespace {

struct ClosestHit : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    int part = -1, index = -1;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r,
                             bool normalInWorldSpace) override {
        part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : -1;
        index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

// The broadphase's ray walk as Bullet's world ray test sets it up, with each object it meets
// tested through rayTestObject, so a static mesh is answered from its plan.
struct BroadphaseRay : btBroadphaseRayCallback {
    BroadphaseRay(const btVector3& from, const btVector3& to,
                  btCollisionWorld::RayResultCallback& result)
        : result(result) {
        fromT.setIdentity();
        fromT.setOrigin(from);
        toT.setIdentity();
        toT.setOrigin(to);
        btVector3 dir = to - from;
        dir.normalize();
        for (int i = 0; i < 3; ++i) {
            m_rayDirectionInverse[i] =
                dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < btScalar(0);
        }
        m_lambda_max = dir.dot(to - from);
    }
    bool process(const btBroadphaseProxy* proxy) override {
        if (result.m_closestHitFraction == btScalar(0)) return false;
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (result.needsCollision(object->getBroadphaseHandle()))
            rayTestObject(fromT, toT, *object, result);
        return true;
    }
    // The same walk for a short ray, from one box query: the query walks the same two trees
    // depth first in the same order as the ray walk, so of the leaves it finds, those whose box
    // the ray passes (the same test the ray walk makes) come in the ray walk's order. The box
    // is grown a little so that it holds every leaf that test can pass.
    void walkBox(btDbvtBroadphase& broadphase, std::vector<btDbvtProxy*>& found) {
        const btVector3& from = fromT.getOrigin();
        const btVector3& to = toT.getOrigin();
        btVector3 lo = from, hi = from;
        lo.setMin(to);
        hi.setMax(to);
        const btVector3 size = lo.absolute() + hi.absolute();
        const btScalar grow = btScalar(0.01) + btScalar(1e-5) * size[size.maxAxis()];
        lo -= btVector3(grow, grow, grow);
        hi += btVector3(grow, grow, grow);
        proxiesInBox(broadphase, lo, hi, found);
        for (btDbvtProxy* proxy : found) {
            const btVector3 bounds[2] = {proxy->leaf->volume.Mins(), proxy->leaf->volume.Maxs()};
            btScalar tmin = 1;
            if (!btRayAabb2(from, m_rayDirectionInverse, m_signs, bounds, tmin, 0, m_lambda_max))
                continue;
            if (!process(proxy)) break;
        }
    }
    btTransform fromT, toT;
    btCollisionWorld::RayResultCallback& result;
};

// Rays up to this long (the dust probe's 10 m, a wheel's reach) find what they may hit with a
// box query, cheaper per tree node than the ray walk; longer ones walk, so that a long ray's
// box does not gather half the road.
constexpr float kBoxQueryRay = 20.0f;

}  // namespace

Collider::Impl* PhysicsWorld::Impl::colliderOf(const btCollisionObject* o, int part,
                                               int index) const {
    if (!o) return nullptr;
    if (o->getUserIndex() == kOwnerCollider)
        return static_cast<Collider::Impl*>(o->getUserPointer());
    if (o->getUserIndex() != kOwnerBody) return nullptr;
    auto* b = static_cast<RigidBody::Impl*>(o->getUserPointer());
    if (b->children.empty()) return nullptr;
    if (b->children.size() == 1) return b->children.front();
    // A compound reports its child's index, unless the child is a mesh that reported a triangle.
    if (part == -1 && index >= 0 && size_t(index) < b->children.size())
        return b->children[size_t(index)];
    for (auto* c : b->children)
        if (c->concave) return c;
    return b->children.front();
}

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance,
                           bool hitTriggers) {
    hit = RaycastHit{};
    Vec3 d = direction.normalized();
    if (!finite(origin) || !finite(d) || d.sqrLength() == 0 || !(maxDistance > 0)) return false;
    maxDistance = std::min(maxDistance, kUnlimitedRay);
    Impl& w = *impl_;
    w.sync();
    btVector3 from = toBt(origin), to = toBt(origin + d * maxDistance);
    ClosestHit cb(from, to);
    cb.m_collisionFilterGroup = kGroupDynamic;
    cb.m_collisionFilterMask = hitTriggers ? kGroupAll : kGroupSolid;
    // Too short to have a direction: Bullet's walk gets no number out of it and meets nothing.
    if (!((to - from).length2() > 0)) return false;
    BroadphaseRay walk(from, to, cb);
    if (maxDistance <= kBoxQueryRay)
        walk.walkBox(w.broadphase, w.rayScratch);
    else
        w.broadphase.rayTest(from, to, walk);
    if (!cb.hasHit()) return false;
    Collider::Impl* c = w.colliderOf(cb.m_collisionObject, cb.part, cb.index);
    if (!c || !c->life.get()) return false;
    hit.collider = c->owner;
    hit.object = &c->owner->object();
    hit.rigidbody = c->body ? c->body->owner : nullptr;
    hit.distance = cb.m_closestHitFraction * maxDistance;
    hit.point = origin + d * hit.distance;
    Vec3 n = fromBt(cb.m_hitNormalWorld).normalized();
    hit.normal = n.sqrLength() > 0 ? n : -d;
    hit.triangleIndex = c->concave && cb.part >= 0 ? cb.index : -1;
    return true;
}

}  // namespace rv
