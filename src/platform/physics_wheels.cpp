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
// the root for every wheel, the raycaster keeps what lies around all four rays: the static road
// and props from one box query, a little larger than the rays need, kept for as long as nothing
// static is added, removed or moved and the rays stay inside that box (a car at speed crosses it
// in a few steps); and whatever moves by itself (cars, kinematic props) looked up afresh each
// vehicle update, from the world's short list of moving bodies. Each ray then tests those with
// the same ray-box test against their tree leaves and the same narrow-phase call a full ray test
// makes, nearest hit first: static ones first, in the tree walk's order, then moving ones in the
// world's order.
class WheelRaycaster final : public btVehicleRaycaster {
  public:
    WheelRaycaster(WatchedBroadphase& broadphase, btDiscreteDynamicsWorld& world,
                   const btCollisionObject* self)
        : broadphase_(broadphase), world_(world), self_(self) {
        // Room for what a car meets around its wheels, so the steps that follow allocate nothing.
        fixed_.reserve(64);
        moving_.reserve(16);
    }
    // Before each vehicle update: the moving bodies have moved since the last one.
    void begin(const btRaycastVehicle* vehicle) {
        vehicle_ = vehicle;
        movingGathered_ = false;
        if (fixedVersion_ != broadphase_.fixedVersion()) fixedValid_ = false;
    }

    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override {
        if (!fixedValid_ || !inside(from) || !inside(to)) gatherFixed(from, to);
        if (!movingGathered_) gatherMoving();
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
        auto test = [&](const std::vector<btDbvtProxy*>& proxies) {
            for (btDbvtProxy* proxy : proxies) {
                if (ray.m_closestHitFraction == btScalar(0)) return;
                btVector3 bounds[2] = {proxy->leaf->volume.Mins(), proxy->leaf->volume.Maxs()};
                btScalar tmin = 1;
                if (!btRayAabb2(from, inverse, signs, bounds, tmin, 0, lambdaMax)) continue;
                auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
                if (!ray.needsCollision(object->getBroadphaseHandle())) continue;
                rayTestObject(fromT, toT, *object, ray);
            }
        };
        test(fixed_);
        test(moving_);
        if (!ray.hasHit()) return nullptr;
        btVector3 n = ray.m_hitNormalWorld;
        result.m_hitNormalInWorld = n.length2() > 0 ? n.normalized() : btVector3(0, 1, 0);
        result.m_hitPointInWorld = ray.m_hitPointWorld;
        result.m_distFraction = ray.m_closestHitFraction;
        return const_cast<btCollisionObject*>(ray.m_collisionObject);
    }

  private:
    // How far the kept box reaches beyond the rays: a step at 216 km/h is 1.2 m.
    static constexpr btScalar kSpare = 2.5f;

    bool inside(const btVector3& p) const {
        return p.x() >= lo_.x() && p.y() >= lo_.y() && p.z() >= lo_.z() && p.x() <= hi_.x() &&
               p.y() <= hi_.y() && p.z() <= hi_.z();
    }
    // The box around this ray and the vehicle's wheel rays.
    void raysBox(const btVector3& from, const btVector3& to, btVector3& lo, btVector3& hi) const {
        lo = from;
        hi = from;
        lo.setMin(to);
        hi.setMax(to);
        if (vehicle_)
            for (int i = 0; i < vehicle_->getNumWheels(); ++i) {
                const btWheelInfo& w = vehicle_->getWheelInfo(i);
                const btVector3& top = w.m_raycastInfo.m_hardPointWS;
                const btVector3 end = top + w.m_raycastInfo.m_wheelDirectionWS *
                                                (w.getSuspensionRestLength() + w.m_wheelsRadius);
                lo.setMin(top);
                hi.setMax(top);
                lo.setMin(end);
                hi.setMax(end);
            }
    }
    // Everything static whose tree leaf touches the rays' box grown by kSpare.
    void gatherFixed(const btVector3& from, const btVector3& to) {
        raysBox(from, to, lo_, hi_);
        const btVector3 spare(kSpare, kSpare, kSpare);
        lo_ -= spare;
        hi_ += spare;
        proxiesInBox(broadphase_, lo_, hi_, fixed_);
        // Moving ones are looked up each update; a mesh with nothing under the whole box is out
        // for every ray inside it.
        std::erase_if(fixed_, [this](btDbvtProxy* p) {
            return WatchedBroadphase::movesByItself(p) ||
                   !boxMayHit(*static_cast<const btCollisionObject*>(p->m_clientObject), lo_, hi_);
        });
        fixedVersion_ = broadphase_.fixedVersion();
        fixedValid_ = true;
    }
    // The moving bodies whose tree leaf touches the kept box.
    void gatherMoving() {
        moving_.clear();
        const auto& bodies = world_.getNonStaticRigidBodies();
        for (int i = 0; i < bodies.size(); ++i) {
            btRigidBody* body = bodies[i];
            auto* proxy = static_cast<btDbvtProxy*>(body->getBroadphaseHandle());
            if (body == self_ || !proxy || !proxy->leaf) continue;
            const btDbvtVolume& v = proxy->leaf->volume;
            const btVector3 &vlo = v.Mins(), &vhi = v.Maxs();
            if (vlo.x() > hi_.x() || vlo.y() > hi_.y() || vlo.z() > hi_.z() ||
                vhi.x() < lo_.x() || vhi.y() < lo_.y() || vhi.z() < lo_.z())
                continue;
            moving_.push_back(proxy);
        }
        movingGathered_ = true;
    }

    WatchedBroadphase& broadphase_;
    btDiscreteDynamicsWorld& world_;
    const btCollisionObject* self_;
    const btRaycastVehicle* vehicle_ = nullptr;
    // Kept between updates, so a step allocates nothing.
    std::vector<btDbvtProxy*> fixed_, moving_;
    btVector3 lo_{0, 0, 0}, hi_{0, 0, 0};
    uint64_t fixedVersion_ = 0;
    bool fixedValid_ = false, movingGathered_ = false;
};

// The raycast vehicle's update, done in one pass over the wheels. It is the same model as
// Bullet's: a spring and damper along each wheel's ray, a sideways impulse that stops the contact
// from sliding, rolling friction or the drive force along the wheel, both cut back together when
// the tyre's grip is exceeded, and the wheel spun by the ground speed under it. Two things make it
// cheaper. The ground under a wheel is always the static world (Bullet's update also treats every
// ground so), so nothing is pushed back on it. And the wheel's full turned-and-spun frame is never
// built: the friction needs only the axle, which spinning leaves where it is and steering turns
// about the wheel's up axis.
class WheelSet final : public btRaycastVehicle {
  public:
    WheelSet(const btVehicleTuning& tuning, btRigidBody* body, WheelRaycaster& rays)
        : btRaycastVehicle(tuning, body, &rays), rays_(rays) {}

    void updateVehicle(btScalar dt) override;

  private:
    void castWheel(btWheelInfo& w, const btVector3& com);
    void suspend(btWheelInfo& w, btScalar mass) const;

    WheelRaycaster& rays_;
    // Per wheel, for the friction pass.
    struct Grip {
        btVector3 axle, forward;
        btScalar side = 0, along = 0;
    };
    btAlignedObjectArray<Grip> grip_;
};

void WheelSet::castWheel(btWheelInfo& w, const btVector3& com) {
    btWheelInfo::RaycastInfo& r = w.m_raycastInfo;
    const btScalar rest = w.getSuspensionRestLength();
    const btScalar reach = rest + w.m_wheelsRadius;
    const btVector3 target = r.m_hardPointWS + r.m_wheelDirectionWS * reach;
    btVehicleRaycaster::btVehicleRaycasterResult hit;
    void* ground = rays_.castRay(r.m_hardPointWS, target, hit);
    r.m_groundObject = ground;
    r.m_isInContact = ground != nullptr;
    if (!ground) {
        // Hanging free: the spring at rest, pushing nothing.
        r.m_contactPointWS = target;
        r.m_suspensionLength = rest;
        r.m_contactNormalWS = -r.m_wheelDirectionWS;
        w.m_suspensionRelativeVelocity = 0;
        w.m_clippedInvContactDotSuspension = 1;
        return;
    }
    r.m_contactNormalWS = hit.m_hitNormalInWorld;
    r.m_contactPointWS = hit.m_hitPointInWorld;
    const btScalar travel = w.m_maxSuspensionTravelCm * btScalar(0.01);
    r.m_suspensionLength =
        std::clamp(hit.m_distFraction * reach - w.m_wheelsRadius, rest - travel, rest + travel);
    const btScalar along = r.m_contactNormalWS.dot(r.m_wheelDirectionWS);
    if (along >= btScalar(-0.1)) {
        // The ground is nearly edge-on to the ray: no damping, and the spring's push capped.
        w.m_suspensionRelativeVelocity = 0;
        w.m_clippedInvContactDotSuspension = 10;
    } else {
        const btScalar inv = btScalar(-1) / along;
        const btVector3 v = getRigidBody()->getVelocityInLocalPoint(r.m_contactPointWS - com);
        w.m_suspensionRelativeVelocity = r.m_contactNormalWS.dot(v) * inv;
        w.m_clippedInvContactDotSuspension = inv;
    }
}

void WheelSet::suspend(btWheelInfo& w, btScalar mass) const {
    if (!w.m_raycastInfo.m_isInContact) {
        w.m_wheelsSuspensionForce = 0;
        return;
    }
    const btScalar compressed = w.getSuspensionRestLength() - w.m_raycastInfo.m_suspensionLength;
    btScalar force = w.m_suspensionStiffness * compressed * w.m_clippedInvContactDotSuspension;
    const btScalar rate = w.m_suspensionRelativeVelocity;
    force -= (rate < 0 ? w.m_wheelsDampingCompression : w.m_wheelsDampingRelaxation) * rate;
    w.m_wheelsSuspensionForce = std::max(force * mass, btScalar(0));
}

void WheelSet::updateVehicle(btScalar dt) {
    btRigidBody& body = *getRigidBody();
    const int n = getNumWheels();
    if (n == 0) return;
    const btTransform& T = body.getCenterOfMassTransform();
    const btMatrix3x3& B = T.getBasis();
    const btVector3 com = T.getOrigin();

    // Where each wheel's ray starts and which way it points, all before the first ray: the
    // raycaster gathers what lies around every wheel at once.
    for (int i = 0; i < n; ++i) {
        btWheelInfo& w = m_wheelInfo[i];
        w.m_raycastInfo.m_hardPointWS = T(w.m_chassisConnectionPointCS);
        w.m_raycastInfo.m_wheelDirectionWS = B * w.m_wheelDirectionCS;
        w.m_raycastInfo.m_wheelAxleWS = B * w.m_wheelAxleCS;
    }
    const btVector3 forwardW = B.getColumn(getForwardAxis());

    for (int i = 0; i < n; ++i) castWheel(m_wheelInfo[i], com);

    const btScalar mass = btScalar(1) / body.getInvMass();
    for (int i = 0; i < n; ++i) {
        btWheelInfo& w = m_wheelInfo[i];
        suspend(w, mass);
        if (!w.m_raycastInfo.m_isInContact) continue;
        const btScalar force = std::min(w.m_wheelsSuspensionForce, w.m_maxSuspensionForce);
        body.applyImpulse(w.m_raycastInfo.m_contactNormalWS * force * dt,
                          w.m_raycastInfo.m_contactPointWS - com);
    }

    // Friction, worked out for every wheel before any of it is applied.
    grip_.resize(n);
    int onGround = 0;
    for (int i = 0; i < n; ++i) onGround += m_wheelInfo[i].m_raycastInfo.m_isInContact ? 1 : 0;
    bool sliding = false;
    for (int i = 0; i < n; ++i) {
        btWheelInfo& w = m_wheelInfo[i];
        Grip& g = grip_[i];
        g.side = g.along = 0;
        w.m_skidInfo = 1;
        if (!w.m_raycastInfo.m_isInContact) continue;
        const btVector3& normal = w.m_raycastInfo.m_contactNormalWS;
        const btVector3 at = w.m_raycastInfo.m_contactPointWS - com;
        // Steering turns the axle about the wheel's up axis, away from the chassis' own.
        const btVector3& right = w.m_raycastInfo.m_wheelAxleWS;
        btVector3 axle = right;
        if (w.m_steering != 0) {
            const btVector3 ahead = (-w.m_raycastInfo.m_wheelDirectionWS).cross(right);
            axle = right * std::cos(w.m_steering) + ahead * std::sin(w.m_steering);
        }
        axle -= normal * axle.dot(normal);
        const btScalar len = axle.length();
        if (!(len > SIMD_EPSILON)) continue;  // the ground stands on edge under this wheel
        g.axle = axle / len;
        g.forward = normal.cross(g.axle);
        g.forward.normalize();

        // Sideways: a fifth of what would stop the contact sliding, as a bilateral contact
        // against the static ground.
        const btScalar sideways = g.axle.dot(body.getVelocityInLocalPoint(at));
        g.side = btScalar(-0.2) * sideways /
                 body.computeImpulseDenominator(w.m_raycastInfo.m_contactPointWS, g.axle);
        // Along: the drive force, or else rolling friction up to the brake's impulse.
        if (w.m_engineForce != 0) {
            g.along = w.m_engineForce * dt;
        } else if (w.m_brake != 0) {
            const btScalar rolling = g.forward.dot(body.getVelocityInLocalPoint(at));
            const btScalar stop = -rolling /
                                  body.computeImpulseDenominator(w.m_raycastInfo.m_contactPointWS,
                                                                 g.forward) /
                                  btScalar(onGround);
            const btScalar cap = std::fabs(w.m_brake);
            g.along = std::clamp(stop, -cap, cap);
        }
        // The tyre holds up to its grip times the load on it; past that both impulses shrink.
        const btScalar most = w.m_wheelsSuspensionForce * dt * w.m_frictionSlip;
        const btScalar x = g.along * btScalar(0.5), y = g.side;
        const btScalar asked = x * x + y * y;
        if (asked > most * most) {
            sliding = true;
            w.m_skidInfo = most / std::sqrt(asked);
        }
    }
    const btVector3 up = B.getColumn(getUpAxis());
    for (int i = 0; i < n; ++i) {
        btWheelInfo& w = m_wheelInfo[i];
        Grip& g = grip_[i];
        if (sliding && g.side != 0 && w.m_skidInfo < 1) {
            g.along *= w.m_skidInfo;
            g.side *= w.m_skidInfo;
        }
        btVector3 at = w.m_raycastInfo.m_contactPointWS - com;
        if (g.along != 0) body.applyImpulse(g.forward * g.along, at);
        if (g.side != 0) {
            // Pushed sideways nearer the centre's height, so the car leans rather than rolls.
            at -= up * (up.dot(at) * (1 - w.m_rollInfluence));
            body.applyImpulse(g.axle * g.side, at);
        }
    }

    // Each wheel turns with the ground going by under it, and coasts down when in the air.
    for (int i = 0; i < n; ++i) {
        btWheelInfo& w = m_wheelInfo[i];
        if (w.m_raycastInfo.m_isInContact) {
            const btVector3& normal = w.m_raycastInfo.m_contactNormalWS;
            btVector3 ahead = forwardW - normal * forwardW.dot(normal);
            const btVector3 vel = body.getVelocityInLocalPoint(w.m_raycastInfo.m_hardPointWS - com);
            w.m_deltaRotation = ahead.dot(vel) * dt / w.m_wheelsRadius;
        }
        w.m_rotation += w.m_deltaRotation;
        w.m_deltaRotation *= btScalar(0.99);
    }
}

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
    b.raycaster = std::make_unique<WheelRaycaster>(broadphase, world, b.body.get());
    btRaycastVehicle::btVehicleTuning tuning;
    auto& rays = static_cast<WheelRaycaster&>(*b.raycaster);
    if (bulletsOwnVehicle)
        b.vehicle = std::make_unique<btRaycastVehicle>(tuning, b.body.get(), &rays);
    else
        b.vehicle = std::make_unique<WheelSet>(tuning, b.body.get(), rays);
    b.vehicle->setCoordinateSystem(0, 1, 2);
    for (size_t i = 0; i < b.wheels.size(); ++i) {
        WheelCollider& wc = *b.wheels[i]->owner;
        float rest = std::clamp(orZero(wc.suspensionDistance), 0.0f, 10.0f);
        float radius = std::max(orZero(wc.radius), 0.01f);
        // Axle -x: Bullet takes forward as up × axle, and ours is +z.
        b.vehicle->addWheel(connection(b, *b.wheels[i]), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                            rest, radius, tuning, false);
        b.wheels[i]->index = int(i);
        b.wheels[i]->placedAt = ~uint64_t(0);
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
            btWheelInfo& info = b.vehicle->getWheelInfo(w->index);
            // Where the wheel sits on the body, worked out again only when something other than
            // the body's own motion moved it (or the body's centre of mass moved).
            const uint64_t now = w->transform->changeCount();
            if (now != w->placedAt || !(b.com == w->placedCom)) {
                if (isBelow(*w->transform, *b.transform)) {
                    w->placedAt = now;
                    w->placedCom = b.com;
                } else {
                    w->resolveDirty = true;  // it has left this body; looked at until resolved
                    anyResolve = true;
                }
                info.m_chassisConnectionPointCS = connection(b, *w);
            }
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

GameObject* WheelCollider::groundObject() const {
    return isGrounded() ? impl->ground.get() : nullptr;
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
