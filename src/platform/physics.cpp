// The physics world on Bullet: registration, lazy placement of colliders into bodies, the bodies
// themselves and the step (push, simulate, pull). Shapes, queries, triggers and wheels live in
// their own files.
#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics_internal.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace rv {

static_assert(sizeof(btScalar) == sizeof(float), "the float build of Bullet");

namespace {

// Template prototypes have no scene, so enabling a component there must not reach for a physics
// world.
bool hasWorld(const Component& c) {
    return c.object().scene() && c.object().scene()->hasEngine();
}

// `point` in t's local frame, taken up the parent chain to `stop`'s local frame (world when stop
// is null), composing local values so the result does not depend on where `stop` is.
void chainPose(const Transform& t, const Transform* stop, Vec3 point, Vec3& pos, Quat& rot) {
    pos = point;
    rot = Quat::identity();
    for (const Transform* p = &t; p && p != stop; p = p->parent()) {
        // Scale, then rotate, then move, one parent at a time. A centre of (0,1,0) under scale 2
        // at position (0,0,3), unrotated, becomes (0,2,3).
        pos = p->localPosition() + p->localRotation() * Vec3::scale(p->localScale(), pos);
        rot = p->localRotation() * rot;
    }
    // The loop ends before applying anything of stop's own. Bullet bodies carry no scale, so
    // stop's world scale is multiplied in here, while its position and rotation stay out.
    if (stop) pos = Vec3::scale(stop->lossyScale(), pos);
}

// Bullet keeps its own copy of contact normals on triangle meshes; smoothing them along internal
// edges keeps boxes and chassis from catching on the seams between a mesh's triangles.
bool adjustInternalEdges(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                         const btCollisionObjectWrapper* w1, int part1, int index1) {
    const btCollisionShape* shape = w1->getCollisionObject()->getCollisionShape();
    const int type = shape->getShapeType();
    if (type == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        shape = static_cast<const btScaledBvhTriangleMeshShape*>(shape)->getChildShape();
    else if (type != TRIANGLE_MESH_SHAPE_PROXYTYPE)
        return false;
    // A mesh's edge table is made the first time anything touches it.
    auto* mesh = static_cast<const btBvhTriangleMeshShape*>(shape);
    // Edge tables are built on first contact, so meshes that are never touched don't pay for one.
    if (!mesh->getTriangleInfoMap() && mesh->getUserPointer())
        static_cast<SharedMesh*>(mesh->getUserPointer())->makeEdges();
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    return false;
}

}  // namespace

// ---- world --------------------------------------------------------------------------------

PhysicsWorld::Impl::Impl(Engine& e, std::unique_ptr<btDefaultCollisionConfiguration> pools)
    : engine(e),
      config(pools ? std::move(pools) : std::make_unique<btDefaultCollisionConfiguration>()) {
    world.setGravity(toBt(appliedGravity));
    // Static tiles never move by themselves; their boxes are updated when we move them.
    world.setForceUpdateAllAabbs(false);
    // A moving body's box in the broadphase reaches half its size ahead in the way it moves, so
    // a car at speed is refiled among its neighbours every few steps rather than every step.
    broadphase.m_prediction = 1;
    // This hook is one global for the whole process. Bullet calls it just for contacts where an
    // object has CF_CUSTOM_MATERIAL_CALLBACK, which placeStatic() sets on concave meshes.
    gContactAddedCallback = adjustInternalEdges;
    pairBudget.cache = broadphase.getOverlappingPairCache();
    pairBudget.limit = kMaxOverlappingPairs;
    // The filter is asked before a pair is stored, so the limit acts during the step;
    // checkBudget() then reads how many were refused.
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&pairBudget);
}

PhysicsWorld::Impl::~Impl() {
    clearAll();
}

void PhysicsWorld::Impl::warn(const std::string& message) {
    engine.log().warn(message);
}

// Empties the world in dependency order: objects leave Bullet first, then the raw pointers in the
// queues go, then the owners are freed, and shapes and meshes last because bodies and colliders
// point at them.
void PhysicsWorld::Impl::clearAll() {
    pairs.clear();
    for (auto& b : bodies) {
        if (b->inWorld) world.removeRigidBody(b->body.get());
        b->inWorld = false;
        // A component can be gone before its record, so life is checked first. Clearing impl makes
        // a later onDisable() or onDestroy() do nothing.
        if (b->life.get()) b->owner->impl = nullptr;
    }
    for (auto& c : colliders) {
        if (c->object && c->inWorld) world.removeCollisionObject(c->object.get());
        c->inWorld = false;
        if (c->life.get()) {
            c->owner->impl = nullptr;
            // Balances the watch() in addCollider(); without it the transform would go on queueing
            // itself as moved for a collider that no longer exists.
            c->transform->unwatch();
        }
    }
    queue.clear();
    waitingList.clear();
    scene = nullptr;
    for (auto& w : wheels)
        if (w->life.get()) w->owner->impl = nullptr;
    colliders.clear();
    bySerial.clear();
    wheels.clear();
    bodies.clear();
    retiredShapes.clear();
    retiredMeshes.clear();
    meshCache.clear();
}

PhysicsWorld::PhysicsWorld(Engine& engine)
    : impl_(std::make_unique<Impl>(engine)), engine_(engine) {
    impl_->owner = this;
}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::clear() {
    impl_->clearAll();
    // A new Bullet world as well: an emptied one keeps its broadphase's tree-balancing cursor,
    // pair-cleaning cursor and proxy ids, so the next scene's contacts would be found, and
    // solved, in another order than in a fresh world.
    // The pools go on to the new world; the old one, emptied above, has nothing left in them
    // and is gone before the new one is used.
    std::unique_ptr<btDefaultCollisionConfiguration> pools = std::move(impl_->config);
    impl_ = std::make_unique<Impl>(engine_, std::move(pools));
    // sync() reads gravity through owner, so a new Impl must have it before its first step.
    impl_->owner = this;
}
size_t PhysicsWorld::bodyCount() const {
    return impl_->bodies.size();
}
size_t PhysicsWorld::colliderCount() const {
    return impl_->colliders.size();
}
size_t PhysicsWorld::triggerPairCount() const {
    return impl_->pairs.size();
}

// Runs one step, in an order that matters: sync() brings Bullet up to date with the scene, wheel
// inputs go in, Bullet simulates, and pull() writes poses back before triggers are reported. A
// zero, negative, NaN or infinite dt does nothing at all.
void PhysicsWorld::step(float dt) {
    if (!(dt > 0) || !std::isfinite(dt)) return;
    Impl& w = *impl_;
    w.sync();
    w.applyWheelInputs(dt);
    // Zero substeps makes Bullet advance by exactly dt in one go, with no leftover time saved and
    // no interpolated poses.
    w.world.stepSimulation(dt, 0);
    // This may throw, which leaves the step before its poses are copied to the scene.
    w.checkBudget();
    w.pull(dt);
    w.gatherImpacts();
    w.reportTriggers();
}

// The reference points into the current Impl: the next step refills the list and clear() destroys
// it.
const std::vector<PhysicsWorld::Impact>& PhysicsWorld::impacts() const {
    return impl_->impacts;
}

// Reads what the solver left in the contact manifolds; nothing in Bullet is touched.
void PhysicsWorld::Impl::gatherImpacts() {
    impacts.clear();
    // Finds the object behind one side of a contact. A body's user pointer is its own record;
    // otherwise colliderOf() uses the part and index. Null means the component has since gone.
    auto objectOf = [this](const btCollisionObject* o, int part, int index) -> GameObject* {
        if (o && o->getUserIndex() == kOwnerBody) {
            auto* b = static_cast<RigidBody::Impl*>(o->getUserPointer());
            return b && b->life.get() ? &b->owner->object() : nullptr;
        }
        Collider::Impl* c = colliderOf(o, part, index);
        return c && c->life.get() ? &c->owner->object() : nullptr;
    };
    const int n = dispatcher.getNumManifolds();
    // Takes at most one impact per manifold, its strongest new contact, and stops looking once
    // kMaxImpacts are collected, so the list's size is bounded.
    for (int m = 0; m < n && impacts.size() < PhysicsWorld::kMaxImpacts; ++m) {
        const btPersistentManifold* pm = dispatcher.getManifoldByIndexInternal(m);
        const btManifoldPoint* best = nullptr;
        for (int i = 0; i < pm->getNumContacts(); ++i) {
            // Writing the impulse test as a negated >= also throws out NaN.
            const btManifoldPoint& p = pm->getContactPoint(i);
            // A point the step before did not have: Bullet counts a point's steps from 1.
            if (p.getLifeTime() > 1 || !(p.getAppliedImpulse() >= PhysicsWorld::kMinImpulse)) continue;
            if (!best || p.getAppliedImpulse() > best->getAppliedImpulse()) best = &p;
        }
        if (!best) continue;
        GameObject* a = objectOf(pm->getBody0(), best->m_partId0, best->m_index0);
        GameObject* b = objectOf(pm->getBody1(), best->m_partId1, best->m_index1);
        if (!a || !b) continue;
        impacts.push_back({Ref<GameObject>(a), Ref<GameObject>(b),
                           fromBt(best->getPositionWorldOnB()), best->getAppliedImpulse()});
    }
}

void PhysicsWorld::Impl::checkBudget() {
    const int pairsNow = broadphase.getOverlappingPairCache()->getNumOverlappingPairs();
    const int manifolds = dispatcher.getNumManifolds();
    // Peaks are recorded before the early return and the throw, so they include the step that went
    // over.
    peakPairs = std::max(peakPairs, pairsNow);
    peakManifolds = std::max(peakManifolds, manifolds);
    // Refused pairs mean some contacts are missing, so even one ends the run. Manifolds may reach
    // the limit exactly; one more throws.
    if (pairBudget.refused == 0 && manifolds <= kMaxContactManifolds) return;
    const std::string sceneName = engine.scene().name();
    std::string what = pairBudget.refused
                           ? "more than " + std::to_string(kMaxOverlappingPairs) + " overlapping pairs of colliders at once"
                           : std::to_string(manifolds) + " contact manifolds, more than " +
                                 std::to_string(kMaxContactManifolds) + " at once";
    throw ContentError("scenes/" + sceneName + ".json", "", "the physics was asked for " + what + " (" +
                       std::to_string(bodies.size()) + " rigid bodies, " + std::to_string(colliders.size()) +
                       " colliders): spread the bodies out or use fewer; stopped rather than run out of memory");
}

// ---- registration -------------------------------------------------------------------------

void PhysicsWorld::Impl::addCollider(Collider& c) {
    // Registering twice is harmless. No shape or Bullet object is made here: the collider is
    // marked, and resolveCollider() does the work in the next sync().
    if (c.impl) return;
    auto ci = std::make_unique<Collider::Impl>();
    ci->world = this;
    ci->owner = &c;
    ci->transform = &c.transform();
    // The raw owner pointer may outlive the component; life is what tells the code whether it can
    // still be followed.
    ci->life = Ref<Component>(&c);
    // Colliders, bodies and wheels draw from one counter. sync() sorts by it, so Bullet receives
    // changes in registration order and not in the order things happened to move.
    ci->serial = nextSerial++;
    c.impl = ci.get();
    bySerial[ci->serial] = ci.get();
    scene = c.object().scene();
    c.transform().watch();
    touch(*ci);
    // Moving the unique_ptr leaves the record where it is, so the raw pointers stored above stay
    // good.
    colliders.push_back(std::move(ci));
}

void PhysicsWorld::Impl::removeCollider(Collider& c) {
    Collider::Impl* ci = c.impl;
    if (!ci) return;
    // Cleared first, so a second call from onDestroy(), or from a handler run below, returns at
    // once.
    c.impl = nullptr;
    auto it =
        std::find_if(colliders.begin(), colliders.end(), [&](auto& p) { return p.get() == ci; });
    if (it == colliders.end()) return;
    // Keeps the record alive to the end of the function; detaching, removing the object and
    // dropping trigger pairs still use it.
    std::unique_ptr<Collider::Impl> hold = std::move(*it);
    colliders.erase(it);
    bySerial.erase(ci->serial);
    c.transform().unwatch();
    // Both lists hold raw pointers, and sync() would follow a freed one.
    if (ci->queued) std::erase(queue, ci);
    if (ci->waitListed) std::erase(waitingList, ci);
    // Out of Bullet first, so whatever the leave handlers do sees a world without it.
    if (RigidBody::Impl* b = ci->body) {
        detachCollider(*ci);
        // The body's compound still contains this collider's shape, so it is rebuilt now instead
        // of waiting for the next sync().
        if (b->inWorld) rebuildBody(*b);
    }
    removeObject(*ci);
    dropPairsOf(*ci);
}

void PhysicsWorld::Impl::addBody(RigidBody& b) {
    if (b.impl) return;
    auto bi = std::make_unique<RigidBody::Impl>();
    bi->world = this;
    bi->owner = &b;
    bi->transform = &b.transform();
    bi->life = Ref<Component>(&b);
    bi->serial = nextSerial++;
    // Placeholder mass, shape and inertia: applyBodySettings() and rebuildBody() put in the real
    // ones at the first sync, and until then the body is not in the world. There is no motion
    // state, so poses are copied by hand in pushBodyPose() and pull().
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &bi->empty, btVector3(1, 1, 1));
    bi->body = std::make_unique<btRigidBody>(info);
    bi->body->setUserPointer(bi.get());
    bi->body->setUserIndex(kOwnerBody);
    Transform& t = b.transform();
    // Bullet puts a body's origin at its centre of mass, so the offset, turned by the object's
    // rotation, is added on the way in and taken off again in pull().
    btTransform start(toBt(t.rotation()), toBt(t.position() + t.rotation() * b.centerOfMass));
    bi->body->setWorldTransform(start);
    bi->body->setInterpolationWorldTransform(start);
    b.impl = bi.get();
    bodies.push_back(std::move(bi));
    // Lets the next sync() look through the wheels for those marked resolveDirty; without this
    // flag it skips them.
    anyResolve = true;
}

void PhysicsWorld::Impl::removeBody(RigidBody& b) {
    RigidBody::Impl* bi = b.impl;
    if (!bi) return;
    b.impl = nullptr;
    auto it = std::find_if(bodies.begin(), bodies.end(), [&](auto& p) { return p.get() == bi; });
    if (it == bodies.end()) return;
    // The body must outlive its removal: waking the neighbours reads its shape and pose, and the
    // triggers' ignore entries name it.
    std::unique_ptr<RigidBody::Impl> hold = std::move(*it);
    bodies.erase(it);
    if (bi->inWorld) {
        world.removeRigidBody(bi->body.get());
        wakeAround(*bi->body);
    }
    bi->inWorld = false;
    // Its colliders fall to an ancestor's body or become static at the next sync.
    for (auto* c : bi->colliders) {
        c->body = nullptr;
        c->resolveDirty = true;
        touch(*c);
    }
    for (auto* c : bi->triggers) {
        if (c->object) c->object->setIgnoreCollisionCheck(bi->body.get(), false);
        // The trigger's object was made as a moving, kinematic one. If it stayed, placeStatic()
        // would find it and just shift it, leaving it in the wrong collision group.
        removeObject(*c);
        c->body = nullptr;
        c->resolveDirty = true;
        touch(*c);
    }
    for (auto* w : bi->wheels) {
        w->body = nullptr;
        // pull() skips wheels with a negative index, so none reads from a vehicle that has gone.
        w->index = -1;
        w->grounded = false;
        w->resolveDirty = true;
    }
    anyResolve = true;
}

void PhysicsWorld::Impl::addWheel(WheelCollider& w) {
    if (w.impl) return;
    auto wi = std::make_unique<WheelCollider::Impl>();
    wi->world = this;
    wi->owner = &w;
    wi->transform = &w.transform();
    wi->life = Ref<Component>(&w);
    wi->serial = nextSerial++;
    w.impl = wi.get();
    wheels.push_back(std::move(wi));
    anyResolve = true;
}

void PhysicsWorld::Impl::removeWheel(WheelCollider& w) {
    WheelCollider::Impl* wi = w.impl;
    if (!wi) return;
    w.impl = nullptr;
    if (RigidBody::Impl* b = wi->body) {
        // Taken off the body's list before the rebuild, so the new vehicle is made without it; the
        // record itself is freed last.
        std::erase(b->wheels, wi);
        // The vehicle goes now: its wheel indices no longer match.
        rebuildVehicle(*b);
    }
    std::erase_if(wheels, [&](auto& p) { return p.get() == wi; });
}

// ---- placement ----------------------------------------------------------------------------

RigidBody::Impl* PhysicsWorld::Impl::nearestBody(const Transform& t) const {
    // The search starts at the object itself, so a body beside the collider wins over one on a
    // parent. Bodies without impl, such as disabled ones, are passed over.
    for (const Transform* p = &t; p; p = p->parent())
        for (auto& comp : p->object().components())
            if (auto* rb = componentAs<RigidBody>(comp.get()); rb && rb->impl) return rb->impl;
    return nullptr;
}

void PhysicsWorld::Impl::detachCollider(Collider::Impl& c) {
    RigidBody::Impl* b = c.body;
    if (!b) return;
    // Solid colliders are part of the body's compound, so losing one calls for a rebuild. Triggers
    // are separate objects and just need their ignore entry lifted.
    if (std::erase(b->colliders, &c)) b->shapeDirty = true;
    if (std::erase(b->triggers, &c) && c.object)
        c.object->setIgnoreCollisionCheck(b->body.get(), false);
    c.body = nullptr;
}

void PhysicsWorld::Impl::removeObject(Collider::Impl& c) {
    if (!c.object) return;
    if (c.inWorld) {
        if (auto* rb = btRigidBody::upcast(c.object.get()))
            world.removeRigidBody(rb);
        else
            world.removeCollisionObject(c.object.get());
        // Sleeping bodies don't notice that their support has gone, so the neighbours are woken. A
        // trigger holds nothing up and can go quietly.
        if (!c.builtTrigger) wakeAround(*c.object);
    }
    c.inWorld = false;
    c.object.reset();
}

// Wakes the dynamic bodies whose broadphase boxes overlap this object's box. It works after the
// object has left the world too, since it needs just its shape and pose.
void PhysicsWorld::Impl::wakeAround(const btCollisionObject& o) {
    if (!o.getCollisionShape()) return;
    btVector3 lo, hi;
    o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
    struct Wake : btBroadphaseAabbCallback {
        const btCollisionObject* self;
        bool process(const btBroadphaseProxy* p) override {
            auto* other = static_cast<btCollisionObject*>(p->m_clientObject);
            if (other && other != self && !other->isStaticOrKinematicObject())
                other->activate(true);
            // True tells Bullet to keep going; false would end the search at the first neighbour.
            return true;
        }
    } wake;
    wake.self = &o;
    // Resting bodies may sit slightly apart, so the box grows a little: a top at y 1 reaches up to
    // 1.1.
    btVector3 pad(0.1f, 0.1f, 0.1f);
    broadphase.aabbTest(lo - pad, hi + pad, wake);
}

// Puts a collider that has no body into the world, or moves the object it already has. Without a
// shape, for instance while a mesh is awaited, it is taken out.
void PhysicsWorld::Impl::placeStatic(Collider::Impl& c) {
    Collider& col = *c.owner;
    if (!c.shape) {
        removeObject(c);
        return;
    }
    Transform& t = col.transform();
    btTransform pose;
    if (dynamic_cast<TerrainCollider*>(&col)) {
        // Terrain follows the object's position and ignores its rotation and scale.
        pose = btTransform(btQuaternion::getIdentity(), toBt(t.position() + c.heightOffset));
    } else {
        Vec3 p;
        Quat q;
        chainPose(t, nullptr, col.center, p, q);
        pose = btTransform(toBt(q), toBt(p));
    }
    if (c.object) {
        // An unchanged pose is left alone; otherwise bodies resting on it would be woken for
        // nothing.
        if (!(c.object->getWorldTransform() == pose)) {
            // Woken at the old place, so that what rested there falls, and again at the new place,
            // so that what is there now gets pushed.
            wakeAround(*c.object);
            c.object->setWorldTransform(pose);
            // Automatic box updates are off for sleeping and static objects, so without this the
            // broadphase would still find the collider at its old position.
            world.updateSingleAabb(c.object.get());
            wakeAround(*c.object);
        }
        return;
    }
    if (c.builtTrigger) {
        c.object = std::make_unique<btCollisionObject>();
        c.object->setCollisionShape(c.shape);
        c.object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                    btCollisionObject::CF_STATIC_OBJECT);
        // Like static bodies: its box is only refreshed when we move it.
        c.object->setActivationState(ISLAND_SLEEPING);
    } else {
        // Mass 0 is how Bullet marks a body as static.
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, c.shape);
        info.m_friction = col.friction;
        info.m_restitution = col.restitution;
        c.object = std::make_unique<btRigidBody>(info);
        if (c.concave && c.shape->getShapeType() != TERRAIN_SHAPE_PROXYTYPE)
            c.object->setCollisionFlags(c.object->getCollisionFlags() |
                                        btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    }
    // Contacts and queries get back from a Bullet object to its collider through this pointer; the
    // index says which kind of record it is.
    c.object->setUserPointer(&c);
    c.object->setUserIndex(kOwnerCollider);
    c.object->setWorldTransform(pose);
    if (auto* rb = btRigidBody::upcast(c.object.get()))
        world.addRigidBody(rb, kGroupStatic, kGroupDynamic | kGroupTriggerMoving);
    else
        world.addCollisionObject(c.object.get(), kGroupTriggerStatic,
                                 kGroupDynamic | kGroupKinematic);
    c.inWorld = true;
    wakeAround(*c.object);
}

// Brings one collider up to date in three stages: rebuild its shape if what it was built from has
// changed, find the body it belongs to, then place it as part of that body, as a moving trigger,
// or as a static object.
void PhysicsWorld::Impl::resolveCollider(Collider::Impl& c) {
    Collider& col = *c.owner;
    Transform& t = col.transform();
    bool terrain = dynamic_cast<TerrainCollider*>(&col) != nullptr;
    RigidBody::Impl* nb = terrain ? nullptr : nearestBody(t);
    auto* mc = dynamic_cast<MeshCollider*>(&col);
    // Bullet does not simulate triangle meshes as moving dynamic shapes, so under a non-kinematic
    // body a mesh is wrapped in a hull even when convex is off.
    bool wantHull = mc && (mc->convex || (nb && !nb->owner->isKinematic));
    // The last test catches a mesh built in the wrong form: a hull is wanted while the shape is
    // concave, or triangles are wanted while it is a hull.
    if (c.shapeDirty || col.isTrigger != c.builtTrigger ||
        (!terrain && !(t.lossyScale() == c.builtScale)) || (mc && c.shape && wantHull == c.concave))
        buildShape(c);

    // A changed body means a different kind of Bullet object, so the old one is dropped before a
    // new one is made.
    if (nb != c.body) {
        detachCollider(c);
        removeObject(c);
    }
    if (nb) {
        Vec3 p;
        Quat q;
        chainPose(t, &nb->owner->transform(), col.center, p, q);
        // Child poses are measured from the centre of mass: a collider at (0,1,0) with the centre
        // at (0,0.5,0) gets (0,0.5,0).
        btTransform local(toBt(q), toBt(p - nb->owner->centerOfMass));
        if (c.body != nb) {
            c.body = nb;
            if (c.builtTrigger) {
                // Kept in serial order, so the lists don't depend on which collider was resolved
                // first.
                insertBySerial(nb->triggers, &c);
            } else {
                insertBySerial(nb->colliders, &c);
                nb->shapeDirty = true;
            }
        } else if (!(local == c.local) && !c.builtTrigger) {
            // A solid collider that moved within its body changes the compound and its inertia; a
            // trigger is simply given its new pose below.
            nb->shapeDirty = true;
        }
        c.local = local;
        if (c.builtTrigger && c.shape && !c.object) {
            c.object = std::make_unique<btCollisionObject>();
            c.object->setCollisionShape(c.shape);
            c.object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                        btCollisionObject::CF_KINEMATIC_OBJECT);
            // A moving trigger must not fall asleep, or it could miss another sleeping body that
            // it is carried into.
            c.object->setActivationState(DISABLE_DEACTIVATION);
            c.object->setUserPointer(&c);
            c.object->setUserIndex(kOwnerCollider);
            // A trigger on a car would otherwise overlap the car itself the whole time.
            c.object->setIgnoreCollisionCheck(nb->body.get(), true);
            c.object->setWorldTransform(nb->body->getWorldTransform() * c.local);
            world.addCollisionObject(c.object.get(), kGroupTriggerMoving, kGroupSolid);
            c.inWorld = true;
        } else if (c.builtTrigger && c.object) {
            c.object->setWorldTransform(nb->body->getWorldTransform() * c.local);
            world.updateSingleAabb(c.object.get());
        }
    } else {
        placeStatic(c);
    }
    // Remembers the change count this placement was made from, so sync() can skip the collider
    // until its transform changes again.
    c.seen = t.changeCount();
    c.resolveDirty = false;
}

// ---- bodies -------------------------------------------------------------------------------

void PhysicsWorld::Impl::applyBodySettings(RigidBody::Impl& b) {
    RigidBody& rb = *b.owner;
    // Every sync (each ray test too) comes here for every body; most find nothing changed.
    const RigidBody::Impl::Fields now{rb.mass,         rb.drag,        rb.angularDrag,
                                      rb.useGravity,   rb.isKinematic, rb.freezeRotation,
                                      rb.centerOfMass, appliedGravity};
    // The world's gravity is one of the compared fields, so a gravity change gets past this return
    // even when the body's own settings are the same.
    if (b.applied && now == b.read) return;
    b.read = now;
    // Zero mass would turn the body static in Bullet, so small and negative values become 0.0001;
    // NaN and infinity become 1.
    float mass = std::isfinite(rb.mass) ? std::max(rb.mass, 1e-4f) : 1.0f;
    Vec3 com = finite(rb.centerOfMass) ? rb.centerOfMass : Vec3{};
    // These changes need the body rebuilt by rebuildBody(). Drag and gravity can be set on the
    // live body further down.
    bool structural = !b.applied || mass != b.mass || rb.isKinematic != b.kinematic ||
                      rb.freezeRotation != b.freeze || !(com == b.com);
    if (structural) {
        if (b.applied && rb.isKinematic != b.kinematic) {
            // Mesh colliders swap between triangles and hulls; vehicles only sit on dynamic bodies.
            for (auto* c : b.colliders) {
                c->resolveDirty = true;
                touch(*c);
            }
            b.wheelsDirty = true;
        }
        if (b.applied && !(com == b.com)) {
            // Child poses are stored relative to the centre of mass, so moving it puts them all
            // out of date.
            for (auto* c : b.colliders) {
                c->resolveDirty = true;
                touch(*c);
            }
            for (auto* c : b.triggers) {
                c->resolveDirty = true;
                touch(*c);
            }
            // Keep the object where it is: the body's frame moves with the centre of mass.
            btTransform T = b.body->getWorldTransform();
            Quat q = fromBt(T.getRotation());
            // Worked without rotation: origin (0,1,0) less the old centre (0,1,0) puts the object
            // at 0; with a new centre of (0,0.5,0) the origin becomes (0,0.5,0) and the object has
            // not moved.
            Vec3 objectPos = fromBt(T.getOrigin()) - q * b.com;
            T.setOrigin(toBt(objectPos + q * com));
            b.body->setWorldTransform(T);
            b.body->setInterpolationWorldTransform(T);
            // Recording the new pose as already pulled stops pull() from taking this shift for
            // simulated movement.
            b.pulled = T;
            anyResolve = true;
        }
        b.mass = mass;
        b.kinematic = rb.isKinematic;
        b.freeze = rb.freezeRotation;
        b.com = com;
        b.shapeDirty = true;
    }
    if (!b.applied || rb.drag != b.drag || rb.angularDrag != b.angularDrag) {
        b.drag = rb.drag;
        b.angularDrag = rb.angularDrag;
        auto damping = [](float d) {
            // Bullet multiplies speed by (1 - damping)^dt, so this conversion gives a decay of
            // e^(-drag * dt) whatever the step length. Drag 1 becomes 0.632 and slows a body by
            // about 2% in 0.02 s. Negative and non-finite drag count as none.
            return std::isfinite(d) ? std::clamp(1.0f - std::exp(-std::max(d, 0.0f)), 0.0f, 1.0f)
                                    : 0.0f;
        };
        b.body->setDamping(damping(rb.drag), damping(rb.angularDrag));
    }
    Vec3 g = rb.useGravity ? appliedGravity : Vec3{};
    if (!b.applied || rb.useGravity != b.useGravity || !(g == b.gravity)) {
        b.useGravity = rb.useGravity;
        b.gravity = g;
        int flags = b.body->getFlags();
        // Without this flag Bullet would give the body the world's gravity again when it is added
        // or when the world's gravity changes.
        b.body->setFlags(rb.useGravity ? flags & ~BT_DISABLE_WORLD_GRAVITY
                                       : flags | BT_DISABLE_WORLD_GRAVITY);
        b.body->setGravity(toBt(g));
    }
    b.applied = true;
}

void PhysicsWorld::Impl::rebuildBody(RigidBody::Impl& b) {
    btRigidBody& body = *b.body;
    // The body leaves the world while its shape, mass and group change, since Bullet files its
    // pairs and its static or moving state when the body is added.
    if (b.inWorld) {
        world.removeRigidBody(&body);
        b.inWorld = false;
    }
    auto compound = std::make_unique<btCompoundShape>(true, int(b.colliders.size()));
    // children runs parallel to the compound's shapes: child i of the compound belongs to
    // children[i]. Colliders without a shape are left out of both.
    b.children.clear();
    for (auto* c : b.colliders)
        if (c->shape) {
            compound->addChildShape(c->local, c->shape);
            b.children.push_back(c);
        }
    body.setCollisionShape(b.children.empty() ? static_cast<btCollisionShape*>(&b.empty)
                                              : compound.get());
    // The old compound is freed here, after the body has been pointed at its new shape; the other
    // way round the body would briefly hold a dangling pointer.
    b.compound = std::move(compound);

    if (b.kinematic) {
        body.setMassProps(0, btVector3(0, 0, 0));
        // setMassProps() with mass 0 sets the static flag, so it has to be cleared afterwards for
        // the body to count as kinematic.
        body.setCollisionFlags((body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT) &
                               ~btCollisionObject::CF_STATIC_OBJECT);
        body.setActivationState(DISABLE_DEACTIVATION);
    } else {
        btVector3 inertia(b.mass * 0.1f, b.mass * 0.1f, b.mass * 0.1f);
        if (!b.children.empty()) b.compound->calculateLocalInertia(b.mass, inertia);
        body.setMassProps(b.mass, inertia);
        body.setCollisionFlags(body.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT |
                                                            btCollisionObject::CF_STATIC_OBJECT));
        // Bullet's ordinary setter won't leave DISABLE_DEACTIVATION, so a body that was kinematic
        // has to be forced back to normal sleeping. Bodies with a vehicle keep the state they
        // have.
        if (body.getActivationState() == DISABLE_DEACTIVATION && !b.vehicle)
            body.forceActivationState(ACTIVE_TAG);
        body.activate(true);
    }
    body.setAngularFactor(b.freeze ? 0.0f : 1.0f);
    body.updateInertiaTensor();
    // A compound has one friction; its first collider's stands for all.
    if (!b.children.empty()) {
        // Colliders are kept in serial order, so this is the earliest registered one that has a
        // shape.
        body.setFriction(b.children.front()->owner->friction);
        body.setRestitution(b.children.front()->owner->restitution);
    }
    // Kinematic bodies meet dynamic ones and triggers, but not static colliders or each other.
    if (b.kinematic)
        world.addRigidBody(&body, kGroupKinematic, kGroupDynamic | kGroupTriggers);
    else
        world.addRigidBody(&body, kGroupDynamic, kGroupAll);
    // addRigidBody hands out the world's gravity; ours may differ.
    body.setGravity(toBt(b.gravity));
    b.inWorld = true;
    b.shapeDirty = false;
}

// Copies the transform into Bullet if it changed since the last push or pull. seen is the change
// count at that moment, and it stops a body's own simulated motion from being pushed back as if
// someone had moved it.
void PhysicsWorld::Impl::pushBodyPose(RigidBody::Impl& b) {
    Transform& t = *b.transform;
    uint64_t seen = t.changeCount();
    if (seen == b.seen) return;
    Quat q = t.rotation();
    btTransform T(toBt(q), toBt(t.position() + q * b.com));
    b.body->setWorldTransform(T);
    // A dynamic body is moved outright, with no speed gained from the jump. A kinematic one keeps
    // its old interpolation pose, because Bullet works out its velocity from the difference and
    // uses it to push other bodies.
    if (!b.kinematic) {
        b.body->setInterpolationWorldTransform(T);
        b.body->activate(true);
    }
    if (b.inWorld) world.updateSingleAabb(b.body.get());
    b.pulled = T;
    b.seen = seen;
    followBody(b);
}

// Triggers are objects of their own and not compound children, so Bullet doesn't carry them along;
// they are re-posed whenever the body's pose is pushed or pulled.
void PhysicsWorld::Impl::followBody(RigidBody::Impl& b) {
    for (auto* c : b.triggers)
        if (c->object) {
            c->object->setWorldTransform(b.body->getWorldTransform() * c->local);
            if (c->inWorld) world.updateSingleAabb(c->object.get());
        }
}

// ---- the step -----------------------------------------------------------------------------

void PhysicsWorld::Impl::sync() {
    // Gravity with a NaN or infinite part is ignored, and the last good value stays in force.
    if (!(owner->gravity == appliedGravity) && finite(owner->gravity)) {
        appliedGravity = owner->gravity;
        world.setGravity(toBt(appliedGravity));
    }
    // Body settings go first: they can mark colliders for another look and change the centre of
    // mass that resolveCollider() measures from.
    for (auto& b : bodies) {
        applyBodySettings(*b);
        if (b->needsSubtreeResolve) {
            b->needsSubtreeResolve = false;
            GameObject& o = b->owner->object();
            // Colliders below the body may now belong to it. Inactive children are searched too,
            // but the ones without impl are skipped because they aren't registered.
            for (auto* c : o.getComponentsInChildren<Collider>(true))
                if (c->impl) {
                    c->impl->resolveDirty = true;
                    touch(*c->impl);
                }
            for (auto* w : o.getComponentsInChildren<WheelCollider>(true))
                if (w->impl) w->impl->resolveDirty = true;
        }
    }
    // Only what moved or was marked: in registration order, as a walk over every collider
    // would meet them, so Bullet sees the same sequence of changes.
    if (scene)
        scene->takeMoved([this](Transform& t) {
            for (auto& comp : t.object().components())
                if (auto* col = componentAs<Collider>(comp.get()); col && col->impl) touch(*col->impl);
        });
    // Colliders waiting for a mesh are checked again at each sync and queued once it has
    // triangles. A finished entry is replaced by the last one, so i stays put to look at the
    // newcomer.
    for (size_t i = 0; i < waitingList.size();) {
        Collider::Impl& c = *waitingList[i];
        if (!c.waiting) {
            c.waitListed = false;
            waitingList[i] = waitingList.back();
            waitingList.pop_back();
            continue;
        }
        auto* mc = componentAs<MeshCollider>(c.owner);
        if (MeshRef m = mc ? mc->effectiveMesh() : nullptr; m && m->triangleCount() > 0) {
            c.shapeDirty = true;
            touch(c);
        }
        ++i;
    }
    if (queue.size() > 1)
        std::sort(queue.begin(), queue.end(),
                  [](const Collider::Impl* a, const Collider::Impl* b) { return a->serial < b->serial; });
    for (size_t i = 0; i < queue.size(); ++i) {
        Collider::Impl& c = *queue[i];
        c.queued = false;
        // A collider can be queued although its count already matches, for instance after pull()
        // moved it with its body; then there is nothing to do.
        if (c.shapeDirty || c.resolveDirty || c.seen != c.transform->changeCount()) resolveCollider(c);
        if (c.waiting && !c.waitListed) {
            c.waitListed = true;
            waitingList.push_back(&c);
        }
    }
    queue.clear();
    // Wheels come after the colliders and before the bodies, so a vehicle marked dirty here is
    // rebuilt in the loop below.
    if (anyResolve) {
        anyResolve = false;
        for (auto& w : wheels)
            if (w->resolveDirty) resolveWheel(*w);
    }
    for (auto& b : bodies) {
        bool fresh = !b->inWorld;
        if (b->shapeDirty || fresh) rebuildBody(*b);
        // No real change count reaches this value, so pushBodyPose() is sure to copy the pose of a
        // body that has just entered the world.
        if (fresh) b->seen = ~uint64_t(0);
        pushBodyPose(*b);
        if (b->wheelsDirty) rebuildVehicle(*b);
    }
    // Replaced shapes are held until here because compounds may use them up to the rebuild above.
    retiredShapes.clear();
    retiredMeshes.clear();
}

// Writes the simulated poses to the scene and notes the resulting change counts, so the next
// sync() doesn't mistake them for edits. It then refreshes what the wheels report.
void PhysicsWorld::Impl::pull(float dt) {
    for (auto& bp : bodies) {
        RigidBody::Impl& b = *bp;
        if (!b.inWorld) continue;
        if (!b.kinematic) {
            const btTransform& T = b.body->getWorldTransform();
            // A body that did not move, such as a sleeping one, leaves its transform alone, so
            // hasChanged and the caches that follow it stay quiet.
            if (!(T == b.pulled)) {
                b.pulled = T;
                Quat q = fromBt(T.getRotation());
                // A wheel placed on the body before this move is still placed after it.
                for (auto* w : b.wheels) w->carried = w->placedAt == w->transform->changeCount();
                // Moving the body raises the change count of its children as well. The wheels'
                // flags, set just before, tell that apart from a wheel that was moved by hand.
                b.transform->setPositionAndRotation(fromBt(T.getOrigin()) - q * b.com, q);
                for (auto* w : b.wheels)
                    if (w->carried) w->placedAt = w->transform->changeCount();
            }
        }
        b.seen = b.transform->changeCount();
        // These moved along with the body, so their place in it is still right and they need no
        // resolving.
        for (auto* c : b.colliders) c->seen = c->transform->changeCount();
        for (auto* c : b.triggers) c->seen = c->transform->changeCount();
        followBody(b);
        if (b.vehicle) {
            for (size_t i = 0; i < b.wheels.size(); ++i) {
                WheelCollider::Impl& w = *b.wheels[i];
                // A wheel may not have its place in the vehicle yet.
                if (w.index < 0 || w.index >= b.vehicle->getNumWheels()) continue;
                const btWheelInfo& info = b.vehicle->getWheelInfo(w.index);
                w.grounded = info.m_raycastInfo.m_isInContact;
                w.contactPoint = fromBt(info.m_raycastInfo.m_contactPointWS);
                w.contactNormal = fromBt(info.m_raycastInfo.m_contactNormalWS);
                const auto* ground = w.grounded ? static_cast<const btCollisionObject*>(
                                                      info.m_raycastInfo.m_groundObject)
                                                : nullptr;
                // The collider lookup runs when the ground object changes or the remembered one
                // has gone, not at each step on the same ground.
                if (ground != w.groundSeen || (ground && !w.ground)) {
                    w.groundSeen = ground;
                    Collider::Impl* c = ground ? colliderOf(ground, -1, -1) : nullptr;
                    w.ground = c && c->life.get() ? Ref<GameObject>(&c->owner->object()) : nullptr;
                }
                // Radians turned in this step become turns per minute: 0.314 rad in 0.02 s is 15.7
                // rad/s, about 150 rpm. step() has already ruled out a zero dt.
                w.rpm = (info.m_rotation - w.lastRotation) / dt * 60.0f / (2.0f * kPi);
                w.lastRotation = info.m_rotation;
            }
        }
    }
}

// ---- components ---------------------------------------------------------------------------

RigidBody* Collider::attachedRigidbody() const {
    // The resolved body is the quick answer. Before the first sync there is none, so the parents
    // are searched for an enabled body, as nearestBody() would.
    if (impl && impl->body) return impl->body->owner;
    if (dynamic_cast<const TerrainCollider*>(this)) return nullptr;
    for (const Transform* t = &transform(); t; t = t->parent())
        for (auto& comp : t->object().components())
            if (auto* rb = dynamic_cast<RigidBody*>(comp.get()); rb && rb->isActiveAndEnabled())
                return rb;
    return nullptr;
}

void Collider::onCreate() {}
void Collider::onEnable() {
    if (hasWorld(*this)) physics().impl().addCollider(*this);
}
void Collider::onDisable() {
    if (impl) impl->world->removeCollider(*this);
}
// Usually onDisable() has already cleared impl and this does nothing.
void Collider::onDestroy() {
    if (impl) impl->world->removeCollider(*this);
}
void Collider::markDirty() {
    if (impl) {
        // Just marks the shape; several changes between two steps cost one rebuild.
        impl->shapeDirty = true;
        impl->world->touch(*impl);
    }
}

Vec3 RigidBody::velocity() const {
    return impl ? fromBt(impl->body->getLinearVelocity()) : Vec3{};
}
// Ignored for a body outside the world, a kinematic one or a non-finite value: one NaN velocity
// would spread through contacts to other bodies.
void RigidBody::setVelocity(Vec3 v) {
    if (!impl || isKinematic || !finite(v)) return;
    impl->body->setLinearVelocity(toBt(v));
    // Bullet does not wake a sleeping body when its velocity is set, so it would stay where it is.
    impl->body->activate(true);
}
Vec3 RigidBody::angularVelocity() const {
    return impl ? fromBt(impl->body->getAngularVelocity()) : Vec3{};
}
void RigidBody::setAngularVelocity(Vec3 w) {
    if (!impl || isKinematic || !finite(w)) return;
    impl->body->setAngularVelocity(toBt(w));
    impl->body->activate(true);
}
// Forces add up and act over the next step, then Bullet clears them, so a steady push has to be
// given again before each step. addImpulse() changes the velocity at once.
void RigidBody::addForce(Vec3 f) {
    if (!impl || isKinematic || !finite(f)) return;
    impl->body->applyCentralForce(toBt(f));
    impl->body->activate(true);
}
void RigidBody::addImpulse(Vec3 i) {
    if (!impl || isKinematic || !finite(i)) return;
    impl->body->applyCentralImpulse(toBt(i));
    impl->body->activate(true);
}
void RigidBody::addTorque(Vec3 t) {
    if (!impl || isKinematic || !finite(t)) return;
    impl->body->applyTorque(toBt(t));
    impl->body->activate(true);
}
void RigidBody::addForceAtPosition(Vec3 f, Vec3 p) {
    if (!impl || isKinematic || !finite(f) || !finite(p)) return;
    // Bullet wants the point as an offset from the centre of mass, in world axes.
    impl->body->applyForce(toBt(f), toBt(p) - impl->body->getCenterOfMassPosition());
    impl->body->activate(true);
}
void RigidBody::setPose(Vec3 p, Quat q) {
    transform().setPositionAndRotation(p, q);
    // Pushed straight away, so the body has its new pose before the next sync().
    if (impl) impl->world->pushBodyPose(*impl);
}
void RigidBody::onCreate() {}
void RigidBody::onEnable() {
    // The body enters Bullet's world at the next sync(), but velocities and forces given before
    // that already reach it.
    if (hasWorld(*this)) physics().impl().addBody(*this);
}
void RigidBody::onDisable() {
    if (impl) impl->world->removeBody(*this);
}
void RigidBody::onDestroy() {
    if (impl) impl->world->removeBody(*this);
}

}  // namespace rv
