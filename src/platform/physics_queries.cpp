// Queries against the physical world: ray tests, answered with the collider, its object and
// the hit point, after a sync so they see this frame's moves.
#include <algorithm>
#include <cmath>

#include "platform/object.h"
#include "platform/physics_internal.h"

namespace rv {

namespace {

struct ClosestHit : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    int part = -1, index = -1;
    // A mesh the ray cannot hit is left out before Bullet walks its triangles.
    bool needsCollision(btBroadphaseProxy* p) const override {
        if (!ClosestRayResultCallback::needsCollision(p)) return false;
        auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
        return !o || rayMayHit(*o, m_rayFromWorld, m_rayToWorld);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r,
                             bool normalInWorldSpace) override {
        part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : -1;
        index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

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
    w.world.rayTest(from, to, cb);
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
