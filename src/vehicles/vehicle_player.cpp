/*
 * Turns input into motor torque and steering for the player's car, and holds the wheel, dust and
 * content-check functions that the traffic car calls too. In a physics step the axes are read
 * once, each axle's colliders get their values, the wheel meshes follow, and the dust is updated
 * last. Steps keep no state here: what persists lives in the colliders and the emitter, so a value
 * not written in a step stays as it was.
 */
#include "vehicles/vehicle_player.h"

#include "platform/run_report.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace rv {

// checkAxles spells "leftWheel" and "rightWheel" again in its error paths, so a renamed key must
// change in both places.
void AxleInfo::describe(RecordBuilder<AxleInfo>& b) {
    b.field("leftWheel", &AxleInfo::leftWheel);
    b.field("rightWheel", &AxleInfo::rightWheel);
    b.field("motor", &AxleInfo::motor);
    b.field("steering", &AxleInfo::steering);
}

float dustRate(float speed) {
    // Kept as separate statements so each product is rounded to float before the next.
    float kmh = std::fabs(speed) * 3.6f;
    float tenths = kmh * 10.0f;
    float rounded = math::roundHalfEven(tenths);
    float km = rounded * 0.1f;
    return km * 0.5f;
}

void applyDust(ParticleEmitter& dust, const RaycastHit* hit, float speed) {
    if (!hit || !hit->object) return;
    auto* renderer = hit->object->getComponent<MeshRenderer>();
    if (!renderer) return;
    // The whole name must match, suffix included; a renderer whose material has any other name
    // counts as loose ground.
    if (renderer->material().name == kAsphaltInstance) {
        dust.emitting = false;
    } else {
        dust.emitting = true;
        dust.rateOverTime = dustRate(speed);
    }
}

void updateDust(ParticleEmitter* dust, const RigidBody* body) {
    if (!dust || !dust->object().scene()) return;
    // Dust is only ever drawn: where no frame is, the probe (a ray test a car a frame) is saved.
    if (const Engine* e = dust->object().engine(); e && !e->config().drawsFrames) return;
    RaycastHit hit;
    bool found =
        dust->physics().raycast(dust->transform().position(), -Vec3::up(), hit, kDustReach);
    applyDust(*dust, found ? &hit : nullptr, body ? body->speed() : 0.0f);
}

void placeWheelVisual(WheelCollider* collider) {
    if (!collider) return;
    if (const Engine* e = collider->object().engine(); e && !e->config().drawsFrames) return;
    Transform* visual = collider->transform().child(0);
    if (!visual) return;
    Vec3 position;
    Quat rotation;
    collider->getWorldPose(position, rotation);
    // The pose is in world space, so it is set as such and not as an offset from the collider, the
    // mesh's parent.
    visual->setPositionAndRotation(position, rotation);
}

// Each wheel is tested on its own, under a path with the axle's index; an empty list passes.
void checkAxles(const std::vector<AxleInfo>& axles, const ReadCtx& ctx) {
    for (size_t i = 0; i < axles.size(); ++i) {
        ReadCtx at = ctx.at("axleInfos").at(i);
        if (!axles[i].leftWheel)
            at.at("leftWheel").fail("a wheel collider (the axle has no left wheel)");
        if (!axles[i].rightWheel)
            at.at("rightWheel").fail("a wheel collider (the axle has no right wheel)");
    }
}

void checkCarBody(const Component& car, const ReadCtx& ctx) {
    // Only the component's own object is searched, the same one onPhysicsStep takes the body from
    // for the dust speed.
    if (!car.object().getComponent<RigidBody>())
        ctx.fail("a RigidBody on \"" + car.object().name() + "\", the object that carries " +
                 car.typeName());
}

void vehiclePlayerScript::onStart() {
    // Runners and tools follow the car the player drives, whichever scene it is in.
    report().track(object(), "player");
}

void vehiclePlayerScript::onPhysicsStep() {
    float torque = maxMotorTorque * input().getAxis("Vertical");
    float steer = maxSteeringAngle * input().getAxis("Horizontal");
    // An axle may both steer and drive, or do neither; its wheel meshes are placed either way.
    for (AxleInfo& axle : axleInfos) {
        WheelCollider* left = axle.leftWheel.get();
        WheelCollider* right = axle.rightWheel.get();
        if (axle.steering) {
            if (left) left->steerAngle = steer;
            if (right) right->steerAngle = steer;
        }
        if (axle.motor) {
            if (left) left->motorTorque = torque;
            if (right) right->motorTorque = torque;
        }
        ApplyLocalPositionToVisuals(left);
        ApplyLocalPositionToVisuals(right);
    }
    updateDust(dustGenerator.get(), object().getComponent<RigidBody>());
}

void vehiclePlayerScript::ApplyLocalPositionToVisuals(WheelCollider* collider) {
    placeWheelVisual(collider);
}

RV_COMPONENT(vehiclePlayerScript, t) {
    t.field("axleInfos", &vehiclePlayerScript::axleInfos);
    t.field("maxMotorTorque", &vehiclePlayerScript::maxMotorTorque);
    t.field("maxSteeringAngle", &vehiclePlayerScript::maxSteeringAngle);
    t.field("dustGenerator", &vehiclePlayerScript::dustGenerator);
    t.validate([](const vehiclePlayerScript& car, const ReadCtx& ctx) {
        checkAxles(car.axleInfos, ctx);
        checkCarBody(car, ctx);
    });
}

}  // namespace rv
