// Wheel colliders: one raycast vehicle per body, one wheel per WheelCollider below it.
#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics_internal.h"
#include "platform/scene.h"

namespace rv {

namespace {

// Bullet's own raycaster stops at triggers and at the car's own chassis; ours looks past both.
// The wheels of one car are all near each other, so rather than walk both broadphase trees from
// the root for every wheel, one box query per vehicle update collects what lies around all of
// its rays; each ray then tests those few, with the same box test against the same tree leaves
// and the same narrow-phase call a full ray test makes, so every wheel sees the same hit.
class WheelRaycaster : public btVehicleRaycaster {
  public:
    WheelRaycaster(btDbvtBroadphase& broadphase, const btCollisionObject* self)
        : broadphase_(broadphase), self_(self) {}
    // Before each vehicle update: the world may have moved since the last one.
    void begin(const btRaycastVehicle* vehicle) {
        vehicle_ = vehicle;
        gathered_ = false;
    }

    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override {
        if (!gathered_ || !inside(from) || !inside(to)) gather(from, to);
        struct Ray : btCollisionWorld::ClosestRayResultCallback {
            using ClosestRayResultCallback::ClosestRayResultCallback;
            const btCollisionObject* self = nullptr;
            bool needsCollision(btBroadphaseProxy* p) const override {
                return p->m_clientObject != self && ClosestRayResultCallback::needsCollision(p);
            }
        } ray(from, to);
        ray.self = self_;
        ray.m_collisionFilterGroup = kGroupDynamic;
        ray.m_collisionFilterMask = kGroupSolid;

        // The ray as a full ray test sets it up for its tree walk.
        btVector3 dir = to - from;
        dir.normalize();
        btVector3 inverse;
        unsigned signs[3];
        for (int i = 0; i < 3; ++i) {
            inverse[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
            signs[i] = inverse[i] < btScalar(0);
        }
        const btScalar lambdaMax = dir.dot(to - from);
        btTransform fromT = btTransform::getIdentity(), toT = btTransform::getIdentity();
        fromT.setOrigin(from);
        toT.setOrigin(to);
        for (btDbvtProxy* proxy : candidates_) {
            if (ray.m_closestHitFraction == btScalar(0)) break;
            btVector3 bounds[2] = {proxy->leaf->volume.Mins(), proxy->leaf->volume.Maxs()};
            btScalar tmin = 1;
            if (!btRayAabb2(from, inverse, signs, bounds, tmin, 0, lambdaMax)) continue;
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (!ray.needsCollision(object->getBroadphaseHandle())) continue;
            rayTestObject(fromT, toT, *object, ray);
        }
        if (!ray.hasHit()) return nullptr;
        btVector3 n = ray.m_hitNormalWorld;
        result.m_hitNormalInWorld = n.length2() > 0 ? n.normalized() : btVector3(0, 1, 0);
        result.m_hitPointInWorld = ray.m_hitPointWorld;
        result.m_distFraction = ray.m_closestHitFraction;
        return const_cast<btCollisionObject*>(ray.m_collisionObject);
    }

  private:
    bool inside(const btVector3& p) const {
        return p.x() >= lo_.x() && p.y() >= lo_.y() && p.z() >= lo_.z() && p.x() <= hi_.x() &&
               p.y() <= hi_.y() && p.z() <= hi_.z();
    }
    // Everything whose tree leaf touches the box around this ray and the vehicle's wheel rays.
    void gather(const btVector3& from, const btVector3& to) {
        lo_ = from;
        hi_ = from;
        auto grow = [this](const btVector3& p) {
            lo_.setMin(p);
            hi_.setMax(p);
        };
        grow(to);
        if (vehicle_)
            for (int i = 0; i < vehicle_->getNumWheels(); ++i) {
                const btWheelInfo& w = vehicle_->getWheelInfo(i);
                const btVector3& top = w.m_raycastInfo.m_hardPointWS;
                grow(top);
                grow(top + w.m_raycastInfo.m_wheelDirectionWS *
                               (w.getSuspensionRestLength() + w.m_wheelsRadius));
            }
        proxiesInBox(broadphase_, lo_, hi_, candidates_);
        // A mesh with nothing under the whole box is out for every ray inside it.
        std::erase_if(candidates_, [this](btDbvtProxy* p) {
            return !boxMayHit(*static_cast<const btCollisionObject*>(p->m_clientObject), lo_, hi_);
        });
        gathered_ = true;
    }

    btDbvtBroadphase& broadphase_;
    const btCollisionObject* self_;
    const btRaycastVehicle* vehicle_ = nullptr;
    std::vector<btDbvtProxy*> candidates_;  // kept between updates, so a step allocates nothing
    btVector3 lo_{0, 0, 0}, hi_{0, 0, 0};
    bool gathered_ = false;
};

// Sideways grip at the contact turns the body less than a real tyre would; a tenth keeps cars
// from rolling over in hard turns.
constexpr float kRollInfluence = 0.1f;

bool isBelow(const Transform& t, const Transform& ancestor) {
    for (const Transform* p = &t; p; p = p->parent())
        if (p == &ancestor) return true;
    return false;
}

// Top of the suspension in the body's centre-of-mass frame.
btVector3 connection(const RigidBody::Impl& b, const WheelCollider::Impl& w) {
    Vec3 p{};
    const Transform& body = *b.transform;
    for (const Transform* t = w.transform; t && t != &body; t = t->parent())
        p = t->localPosition() + t->localRotation() * Vec3::scale(t->localScale(), p);
    p = Vec3::scale(body.lossyScale(), p) - b.com;
    return toBt(p);
}

float orZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

void PhysicsWorld::Impl::resolveWheel(WheelCollider::Impl& w) {
    w.resolveDirty = false;
    RigidBody::Impl* nb = nearestBody(w.owner->transform());
    if (nb == w.body) return;
    if (w.body) {
        std::erase(w.body->wheels, &w);
        w.body->wheelsDirty = true;
    }
    w.body = nb;
    w.index = -1;
    w.grounded = false;
    if (nb) {
        insertBySerial(nb->wheels, &w);
        nb->wheelsDirty = true;
    }
}

void PhysicsWorld::Impl::rebuildVehicle(RigidBody::Impl& b) {
    if (b.vehicle) {
        b.vehicle.reset();
        b.raycaster.reset();
    }
    b.wheelsDirty = false;
    for (auto* w : b.wheels) {
        w->index = -1;
        w->grounded = false;
    }
    // A kinematic body has no mass for the springs to carry.
    if (b.wheels.empty() || b.kinematic) return;
    b.raycaster = std::make_unique<WheelRaycaster>(broadphase, b.body.get());
    btRaycastVehicle::btVehicleTuning tuning;
    b.vehicle = std::make_unique<btRaycastVehicle>(tuning, b.body.get(), b.raycaster.get());
    b.vehicle->setCoordinateSystem(0, 1, 2);
    for (size_t i = 0; i < b.wheels.size(); ++i) {
        WheelCollider& wc = *b.wheels[i]->owner;
        float rest = std::clamp(orZero(wc.suspensionDistance), 0.0f, 10.0f);
        float radius = std::max(orZero(wc.radius), 0.01f);
        // Axle -x: Bullet takes forward as up × axle, and ours is +z.
        b.vehicle->addWheel(connection(b, *b.wheels[i]), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                            rest, radius, tuning, false);
        b.wheels[i]->index = int(i);
        b.wheels[i]->lastRotation = 0;
        b.wheels[i]->rpm = 0;
    }
    b.vehicle->resetSuspension();
    b.body->setActivationState(DISABLE_DEACTIVATION);
}

void PhysicsWorld::Impl::applyWheelInputs(float dt) {
    for (auto& bp : bodies) {
        RigidBody::Impl& b = *bp;
        if (!b.vehicle) continue;
        float mass = b.mass;
        const btTransform& T = b.body->getWorldTransform();
        for (auto* w : b.wheels) {
            if (w->index < 0 || w->index >= b.vehicle->getNumWheels()) continue;
            WheelCollider& wc = *w->owner;
            if (!isBelow(*w->transform, *b.transform)) {
                w->resolveDirty = true;
                anyResolve = true;
            }
            btWheelInfo& info = b.vehicle->getWheelInfo(w->index);
            float radius = std::max(orZero(wc.radius), 0.01f);
            float rest = std::clamp(orZero(wc.suspensionDistance), 0.0f, 10.0f);
            info.m_wheelsRadius = radius;
            info.m_suspensionRestLength1 = rest;
            info.m_maxSuspensionTravelCm = rest * 100.0f;
            // Bullet's springs and dampers are per unit of chassis mass.
            info.m_suspensionStiffness = std::max(orZero(wc.springStiffness), 0.0f) / mass;
            info.m_wheelsDampingCompression = std::max(orZero(wc.damper), 0.0f) / mass;
            info.m_wheelsDampingRelaxation = info.m_wheelsDampingCompression;
            info.m_frictionSlip = std::max(orZero(wc.friction), 0.0f);
            info.m_maxSuspensionForce = 1e7f;
            info.m_rollInfluence = kRollInfluence;
            info.m_chassisConnectionPointCS = connection(b, *w);

            float steer = std::clamp(orZero(wc.steerAngle), -89.0f, 89.0f);
            b.vehicle->setSteeringValue(steer * kDeg2Rad, w->index);

            // Torques become forces at the tyre. Bullet lets a brake act only on a wheel with no
            // drive force, so a brake and a motor together are netted here.
            float drive = orZero(wc.motorTorque) / radius;
            float brake = std::max(orZero(wc.brakeTorque), 0.0f) / radius;
            float engineForce = drive, brakeImpulse = 0;
            if (brake > 0) {
                if (drive == 0) {
                    engineForce = 0;
                    brakeImpulse = brake * dt;
                } else {
                    btVector3 forward = T.getBasis() * btVector3(std::sin(steer * kDeg2Rad), 0,
                                                                 std::cos(steer * kDeg2Rad));
                    btVector3 at =
                        T(info.m_chassisConnectionPointCS) - b.body->getCenterOfMassPosition();
                    float rolling = b.body->getVelocityInLocalPoint(at).dot(forward);
                    float against = std::fabs(rolling) > 0.01f ? (rolling > 0 ? -1.0f : 1.0f)
                                                               : (drive > 0 ? -1.0f : 1.0f);
                    float net = drive + against * brake;
                    if ((net > 0) != (drive > 0) || net == 0) {
                        engineForce = 0;  // the brake wins and holds the wheel
                        brakeImpulse = (brake - std::fabs(drive)) * dt;
                    } else {
                        engineForce = net;
                    }
                }
            }
            b.vehicle->applyEngineForce(engineForce, w->index);
            b.vehicle->setBrake(brakeImpulse, w->index);
        }
        // Run before the step rather than as Bullet's after-step action, so the velocity read
        // between steps is the step's own and not tomorrow's suspension impulse (a car at rest
        // would otherwise read 0.2 m/s upward).
        static_cast<WheelRaycaster*>(b.raycaster.get())->begin(b.vehicle.get());
        b.vehicle->updateVehicle(dt);
    }
}

// ---- the component ------------------------------------------------------------------------

RigidBody* WheelCollider::attachedRigidbody() const {
    return impl && impl->body ? impl->body->owner : nullptr;
}

void WheelCollider::getWorldPose(Vec3& position, Quat& rotation) const {
    const RigidBody::Impl* b = impl ? impl->body : nullptr;
    if (!b || !b->vehicle || impl->index < 0 || impl->index >= b->vehicle->getNumWheels()) {
        position = transform().position();
        rotation = transform().rotation();
        return;
    }
    const btWheelInfo& info = b->vehicle->getWheelInfo(impl->index);
    const btTransform& T = b->body->getWorldTransform();
    btVector3 top = T(info.m_chassisConnectionPointCS);
    btVector3 down = T.getBasis() * info.m_wheelDirectionCS;
    position = fromBt(top + down * info.m_raycastInfo.m_suspensionLength);
    float spin = std::fmod(info.m_rotation, 2.0f * kPi) * kRad2Deg;
    rotation = fromBt(T.getRotation()) * Quat::angleAxis(info.m_steering * kRad2Deg, Vec3::up()) *
               Quat::angleAxis(spin, Vec3::right());
}

bool WheelCollider::isGrounded() const {
    return impl && impl->body && impl->grounded;
}
float WheelCollider::rpm() const {
    return impl && impl->body ? impl->rpm : 0.0f;
}

bool WheelCollider::groundHit(Vec3& point, Vec3& normal) const {
    if (!isGrounded()) return false;
    point = impl->contactPoint;
    normal = impl->contactNormal;
    return true;
}

static bool wheelHasWorld(const Component& c) {
    return c.object().scene() && c.object().scene()->hasEngine();
}

void WheelCollider::onCreate() {}
void WheelCollider::onEnable() {
    if (wheelHasWorld(*this)) physics().impl().addWheel(*this);
}
void WheelCollider::onDisable() {
    if (impl) impl->world->removeWheel(*this);
}
void WheelCollider::onDestroy() {
    if (impl) impl->world->removeWheel(*this);
}

}  // namespace rv
